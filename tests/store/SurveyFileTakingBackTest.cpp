// What a start that takes back a change cut short tells of the file when it is refused: that it
// left the file as it is only where the file's bytes are as they were before the start, and that it
// wrote to the file as it took the change back only where they are not, whatever step failed.
#include "EngineWrites.h"
#include "FailingDisk.h"
#include "FailingSteps.h"
#include "SurveyFileFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>

namespace {

const QString Wrote =
    QStringLiteral("Kestrova has written to the file as it took back, from the journal beside it, a "
                   "change that was cut short");

// Whether a message tells that the file was left as it was.
bool SaysLeft(const QString &said)
{
    return said.contains("has left it as it is") || said.contains("has left the file as it is") ||
           said.contains("left the file as it was");
}

// What a start tells: the refusal of its opening, or of its check of the whole file, which runs as
// the window comes up; nothing where the survey passed both.
QString StartAndCheck()
{
    try {
        OpenSurveyDatabase();
        StartSurveyCheck();
        RequireIntactSurvey();
    } catch (const StoreError &error) {
        return error.text();
    }
    return QString();
}

// A survey of the entries given and, beside it, the journal of an entry cut short after its first
// write reached the survey; its bytes, to be put back for every case.
class TakingBack : public SurveyFile
{
protected:
    void Prepare(int entries)
    {
        const QString path = SurveyDatabasePath();
        Afresh();
        MakeStore(path, entries);
        // A table of another program's after the survey's, whose page only the check of the whole
        // file reads, and an index of it, under a name one letter from the survey table's.
        {
            sqlite3 *db = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(db,
                                   "CREATE TABLE Other (Note TEXT); CREATE INDEX Survex ON Other (Note); "
                                   "INSERT INTO Other VALUES ('a'), ('b')",
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(db);
        }
        const auto rows = QueryFile(path, "SELECT rootpage FROM sqlite_master WHERE name = 'Other'");
        ASSERT_EQ(rows.size(), 1u);
        otherPage = rows[0][0].toInt();
        ASSERT_GT(otherPage, 2);
        ASSERT_EQ(EndRightAfterTheEntrysFirstWrite(path), QString());
        survey = Contents(path);
        journal = Contents(path + "-journal");
        ASSERT_FALSE(journal.isEmpty());
    }
    // A survey that Kestrova has marked, whose next entry takes a page more, and beside it the
    // journal of that entry cut short once all its writes of the survey were made, the last of them
    // making the survey longer: taking it back cuts the survey and puts its pages back.
    void PrepareGrowing()
    {
        const QString path = SurveyDatabasePath();
        Afresh();
        // How many rows fill the table's pages, so that the next takes a new one.
        const QString scratch = folder.path() + "/scratch.mdb";
        QFile::remove(scratch);
        MakeStore(scratch, 1);
        int rows = 1;
        {
            sqlite3 *db = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(scratch).constData(), &db), SQLITE_OK);
            const auto pages = [db] {
                sqlite3_stmt *count = nullptr;
                sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &count, nullptr);
                sqlite3_step(count);
                const int found = sqlite3_column_int(count, 0);
                sqlite3_finalize(count);
                return found;
            };
            for (const int before = pages(); pages() == before && rows < 10000; ++rows)
                sqlite3_exec(db, "INSERT INTO Survey VALUES ('2026-12-01 08:00:00', 2000)", nullptr, nullptr,
                             nullptr);
            sqlite3_close(db);
        }
        QFile::remove(scratch);
        // One row fewer, then an entry of Kestrova's, which marks the survey.
        MakeStore(path, rows - 2);
        OpenSurveyDatabase();
        StoreEntries({"3000"});
        CloseSurveyStore();
        ASSERT_TRUE(messages.empty());
        const qint64 size = QFileInfo(path).size();
        const QString file = QFileInfo(path).canonicalFilePath();
        ASSERT_EQ(InChild([&] {
                      OpenSurveyDatabase();
                      const EngineWrites ending({}, [&](const QString &written) {
                          if (written == file && EngineWrites::Offset() >= size)
                              _exit(0);
                      });
                      StoreSurveyEntry(QStringLiteral("2000"));
                      return QStringLiteral("not ended");
                  }),
                  QString());
        ASSERT_GT(QFileInfo(path).size(), size);
        survey = Contents(path);
        journal = Contents(path + "-journal");
        ASSERT_FALSE(journal.isEmpty());
    }
    // The survey and its journal as they were prepared; the survey written over in place, as the
    // journal's mark names its file number.
    void PutBack()
    {
        const QString path = SurveyDatabasePath();
        CloseSurveyStore();
        messages.clear();
        for (const QString &name : {path + "-wal", path + "-shm"})
            QFile::remove(name);
        for (const auto &[name, bytes] : {std::pair{path, survey}, std::pair{path + "-journal", journal}}) {
            QFile file(name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(bytes), bytes.size());
        }
    }
    int PageSize() const
    {
        const int size =
            (static_cast<unsigned char>(survey[16]) << 8) | static_cast<unsigned char>(survey[17]);
        return size == 1 ? 65536 : size;
    }

    QByteArray survey;
    QByteArray journal;
    int otherPage = 0;
};

// A start that took back a change cut short and then found a page gone bad that the change never
// touched, or a page that the disk fails to read, has written to the file: it never says it left it
// as it is. So where the survey's table meets it, as the start opens the table, and where only the
// check of the whole file does, a page of another table. Without the journal, the same page leaves
// the file as it is, and the refusal says so.
TEST_F(TakingBack, ACheckRefusingOnceTheChangeIsTakenBackTellsItWroteToTheFile)
{
    const QString path = SurveyDatabasePath();
    Prepare(3000);
    for (const bool ofTheSurvey : {true, false})
        for (const bool unreadable : {false, true})
            for (const bool withJournal : {true, false}) {
                SCOPED_TRACE(std::string(unreadable ? "a page the disk fails to read" : "a page gone bad") +
                             (ofTheSurvey ? " of the survey's table" : " of another table") +
                             (withJournal ? ", with the journal" : ", without it"));
                PutBack();
                if (!withJournal) {
                    ASSERT_TRUE(QFile::remove(path + "-journal"));
                }
                QString said;
                QByteArray after;
                {
                    FailingDisk disk;
                    // The first leaf of the table's 3,000 entries (the entry cut short was appended
                    // after the last), or the other table's only page.
                    const qint64 page = static_cast<qint64>(ofTheSurvey ? 2 : otherPage - 1) * PageSize();
                    if (unreadable)
                        disk.FailReads(path, page + 100, 0);
                    else
                        disk.FailPage(path, page, PageSize());
                    said = StartAndCheck();
                    after = Contents(path);
                }
                ASSERT_TRUE(said.contains(unreadable ? "failed as Kestrova used it" : "is damaged"))
                    << said.toStdString();
                EXPECT_EQ(after != survey, withJournal);
                EXPECT_EQ(said.contains(Wrote), withJournal) << said.toStdString();
                EXPECT_EQ(SaysLeft(said), !withJournal) << said.toStdString();
            }
}

// A disk that fills up part way through a write of the start's taking back: half of the write
// reached the survey before the system refused the rest, and the engine tells the full disk by its
// own code alone. The refusal says the disk is full, and that the start wrote to the file. (Here
// the taking back's only write is of the survey's first page, which the entry cut short had
// written its mark into.)
TEST_F(TakingBack, AWriteOfTheTakingBackThatFillsTheDiskPartWayIsToldAsWritten)
{
    const QString path = SurveyDatabasePath();
    Prepare(30);
    PutBack();
    const QString file = QFileInfo(path).canonicalFilePath();
    QString said;
    QByteArray after;
    int writes = 0;
    {
        const EngineWrites filling([&](const QString &written) {
            if (written == file && writes++ == 0)
                EngineWrites::FillUpInTheNextWrite();
        });
        said = StartAndCheck();
        after = Contents(path);
    }
    // The system's two calls for the one write: its first half, then the rest, refused.
    ASSERT_EQ(writes, 2);
    EXPECT_NE(after, survey);
    EXPECT_TRUE(said.contains("is full")) << said.toStdString();
    EXPECT_TRUE(said.contains(Wrote)) << said.toStdString();
    EXPECT_FALSE(SaysLeft(said)) << said.toStdString();
}

// A survey copied together with its journal, cleared by a run that ended after an entry, holding
// nothing: a copy is a new file, and the journal's mark names the file it was made for. Where it
// has other permissions than the copy (the survey's were changed since), nothing proves it the
// copy's own, and the start is refused, told as what it is, the journal left as it is. Moved, the
// survey keeps its file number, and its journal is taken up.
TEST_F(TakingBack, ACopysClearedJournalOfOtherPermissionsIsToldAsMadeForAnotherFile)
{
    const QString path = SurveyDatabasePath();
    const QString kept = folder.path() + "/kept.mdb";
    for (const bool copied : {true, false}) {
        SCOPED_TRACE(copied ? "copied" : "moved");
        Afresh();
        MakeStore(path, 3);
        ASSERT_EQ(InChild([] {
                      OpenSurveyDatabase();
                      StoreSurveyEntry(QStringLiteral("2000"));
                      _exit(0);
                      return QString();
                  }),
                  QString());
        ASSERT_EQ(Contents(path + "-journal").left(1), QByteArray(1, 0)) << "no cleared journal";
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
        for (const QString &name : {kept, kept + "-journal"})
            QFile::remove(name);
        ASSERT_TRUE(QFile::rename(path, kept));
        ASSERT_TRUE(QFile::rename(path + "-journal", kept + "-journal"));
        if (copied) {
            ASSERT_TRUE(QFile::copy(kept, path));
            ASSERT_TRUE(QFile::copy(kept + "-journal", path + "-journal"));
        } else {
            ASSERT_TRUE(QFile::rename(kept, path));
            ASSERT_TRUE(QFile::rename(kept + "-journal", path + "-journal"));
        }
        const QByteArray journalBefore = Contents(path + "-journal");
        const QFile::Permissions modeBefore = QFileInfo(path + "-journal").permissions();
        const QString said = StartAndCheck();
        CloseSurveyStore();
        if (!copied) {
            EXPECT_EQ(said, QString());
            continue;
        }
        EXPECT_TRUE(
            said.contains("holds no unfinished change: it is a journal that Kestrova's database engine "
                          "cleared as its change ended, but made for another file than"))
            << said.toStdString();
        EXPECT_TRUE(said.contains("moving it out of the folder (or removing it) loses nothing"))
            << said.toStdString();
        EXPECT_EQ(Contents(path + "-journal"), journalBefore);
        EXPECT_EQ(QFileInfo(path + "-journal").permissions(), modeBefore);
    }
}

// The journal's copy of the survey's page number given (the bytes the taking back puts back),
// changed as the function given changes it, with the copy's checksum made anew: the engine takes
// the changed copy back as its own.
void ChangeTakenBackPage(QByteArray &journal, quint32 number, const std::function<void(QByteArray &)> &change)
{
    const auto word = [&journal](qsizetype at) {
        return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(journal.constData() + at));
    };
    const quint32 nonce = word(12);
    const qsizetype sector = word(20);
    const qsizetype pageSize = word(24);
    for (qsizetype at = sector; at + 4 + pageSize + 4 <= journal.size(); at += 4 + pageSize + 4) {
        if (word(at) != number)
            continue;
        QByteArray page = journal.mid(at + 4, pageSize);
        change(page);
        ASSERT_EQ(page.size(), pageSize);
        // The engine's checksum of a page: the journal's nonce and every 200th byte from the end.
        quint32 sum = nonce;
        for (qsizetype i = pageSize - 200; i > 0; i -= 200)
            sum += static_cast<uchar>(page[i]);
        journal.replace(at + 4, pageSize, page);
        qToBigEndian(sum, reinterpret_cast<uchar *>(journal.data() + at + 4 + pageSize));
        return;
    }
    FAIL() << "the journal holds no copy of page " << number;
}

// Each text given replaced by another of its length throughout the page.
std::function<void(QByteArray &)> Replacing(std::vector<std::pair<QByteArray, QByteArray>> texts)
{
    return [texts](QByteArray &page) {
        for (const auto &[from, to] : texts) {
            ASSERT_EQ(from.size(), to.size());
            ASSERT_TRUE(page.contains(from)) << from.toStdString();
            page.replace(from, to);
        }
    };
}

// Each byte given set, at its offset in the page.
std::function<void(QByteArray &)> Setting(std::vector<std::pair<int, uchar>> bytes)
{
    return [bytes](QByteArray &page) {
        for (const auto &[at, byte] : bytes)
            page[at] = static_cast<char>(byte);
    };
}

// Each of the start's checks of what the file holds, refusing a file that the start's own taking
// back has just made: the journal's copy of the survey's first page (its header and its list of
// tables) was changed so that the file the change is taken back to fails that check. The refusal
// tells that the start wrote to the file, which it did. The next start, with no journal left,
// refuses the same file by the same check and tells that it left the file as it is, which it does.
TEST_F(TakingBack, EveryCheckOfTheStartRefusingAfterTheTakingBackIsToldByTheBytes)
{
    const QString path = SurveyDatabasePath();
    struct Check
    {
        const char *what;
        std::function<void(QByteArray &)> change;
        const char *said;
    };
    const std::vector<Check> checks{
        {"a format that the engine cannot read", Setting({{18, 3}, {19, 3}}), "was made by a newer program"},
        {"a format that the engine can read but not write", Setting({{18, 3}}),
         "was made by a newer program"},
        {"a header that no database's holds", Setting({{21, 65}}), "is damaged"},
        {"a header counting more pages than the file has",
         [](QByteArray &page) {
             const quint32 pages =
                 qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(page.constData() + 28));
             qToBigEndian(pages + 5, reinterpret_cast<uchar *>(page.data() + 28));
         },
         "is damaged"},
        {"another program's mark", Setting({{68, 0x12}, {69, 0x34}}), "belongs to another program"},
        {"a survey table lacking a field", Replacing({{"Code SMALLINT", "Cade SMALLINT"}}),
         "holds a survey table that Kestrova cannot use"},
        {"an index with the survey table's name",
         Replacing({{"tableSurveySurvey", "tableSurfeySurfey"},
                    {"TABLE Survey", "TABLE Surfey"},
                    {"indexSurvexOther", "indexSurveyOther"},
                    {"INDEX Survex", "INDEX Survey"}}),
         "gave the table's name to something that is not a table"},
        {"another program's tables and no survey",
         [](QByteArray &page) {
             Setting({{68, 0}, {69, 0}, {70, 0}, {71, 0}})(page);
             Replacing({{"tableSurveySurvey", "tableSurfeySurfey"}, {"TABLE Survey", "TABLE Surfey"}})(page);
         },
         "holds tables of another program and no survey"},
    };
    Prepare(30);
    for (const Check &check : checks) {
        SCOPED_TRACE(check.what);
        PutBack();
        QByteArray changed = journal;
        ChangeTakenBackPage(changed, 1, check.change);
        if (HasFatalFailure())
            return;
        // Written over the journal that was put back.
        {
            QFile file(path + "-journal");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(file.write(changed), changed.size());
        }
        const QString said = StartAndCheck();
        CloseSurveyStore();
        const QByteArray after = Contents(path);
        EXPECT_TRUE(said.contains(check.said)) << said.toStdString();
        EXPECT_NE(after, survey);
        EXPECT_TRUE(said.contains(Wrote)) << said.toStdString();
        EXPECT_FALSE(SaysLeft(said)) << said.toStdString();

        const QString again = StartAndCheck();
        CloseSurveyStore();
        EXPECT_TRUE(again.contains(check.said)) << again.toStdString();
        EXPECT_EQ(Contents(path), after);
        EXPECT_FALSE(again.contains(Wrote)) << again.toStdString();
        EXPECT_TRUE(SaysLeft(again)) << again.toStdString();
    }
}

// Every read, write, cut and sync of the survey and its journal in a start that takes a change back
// and checks the whole file, failing once and for good with the error given (a read with EIO
// alone): every refusal tells that the start wrote to the file exactly where the survey's bytes
// after it are not those before the start, and that it left the file as it is only where they
// are.
class EveryStepOfTheStart : public TakingBack, public testing::WithParamInterface<int>
{};

TEST_P(EveryStepOfTheStart, IsToldByTheBytesItLeft)
{
    const int error = GetParam();
    const QString path = SurveyDatabasePath();
    PrepareGrowing();
    if (HasFatalFailure())
        return;
    const QString file = QFileInfo(path).canonicalFilePath();
    std::vector<FailingSteps::Step> steps;
    {
        PutBack();
        const FailingSteps seeing(file);
        ASSERT_EQ(StartAndCheck(), QString());
        steps = FailingSteps::Seen();
    }

    int refused = 0, wrote = 0, left = 0, opened = 0, ofTheSurvey = 0;
    for (std::size_t at = 0; at < steps.size(); ++at) {
        // A read fails with EIO alone: its cases are taken once, with that error.
        if (steps[at].kind == FailingSteps::Kind::Read && error != EIO)
            continue;
        ofTheSurvey += steps[at].journal ? 0 : 1;
        for (const bool forGood : {false, true}) {
            SCOPED_TRACE(FailingSteps::Name(steps[at]) + ", step " + std::to_string(at + 1) + " of " +
                         std::to_string(steps.size()) + (forGood ? ", for good" : ", once") + ", " +
                         std::strerror(error));
            PutBack();
            QString said;
            QByteArray after;
            {
                const FailingSteps failing(file);
                FailingSteps::Fail(static_cast<int>(at) + 1, forGood, error);
                said = StartAndCheck();
                after = Contents(path);
            }
            if (said.isEmpty()) {
                ++opened;
                continue;
            }
            ++refused;
            if (after != survey) {
                ++wrote;
                EXPECT_TRUE(said.contains(Wrote)) << said.toStdString();
                EXPECT_FALSE(SaysLeft(said)) << said.toStdString();
            } else {
                ++left;
                EXPECT_FALSE(said.contains(Wrote)) << said.toStdString();
            }
            if (HasFailure())
                return;
        }
    }
    CloseSurveyStore();
    std::cout << std::strerror(error) << ": " << steps.size() << " steps (" << ofTheSurvey
              << " of the survey taken), " << refused << " starts refused (" << wrote
              << " after writing to the "
              << "survey, " << left << " leaving it as it was), " << opened << " opened\n";
    // The table covers its ground: refusals both before anything reached the survey and after.
    EXPECT_GT(wrote, 0);
    EXPECT_GT(left, 0);
}

INSTANTIATE_TEST_SUITE_P(Errors, EveryStepOfTheStart, testing::Values(EIO, ENOSPC, EDQUOT, EROFS),
                         [](const testing::TestParamInfo<int> &each) {
                             switch (each.param) {
                             case EIO:
                                 return std::string("EIO");
                             case ENOSPC:
                                 return std::string("ENOSPC");
                             case EDQUOT:
                                 return std::string("EDQUOT");
                             default:
                                 return std::string("EROFS");
                             }
                         });

} // namespace
