// The survey file at the moments nobody watches: a copy put over it while the program writes an
// entry or takes one back, or moved in as the program gives the file the time of its write, the
// file cut short or lengthened then, a header the disk cannot read then, a file system whose times
// are too coarse to tell another's write, a write-ahead log that another tool switched the file
// to, and the journal that a write cut short (by the program's end, or a power cut that takes what
// the system had not synced) leaves beside the file, played at the next start, cut short in its
// turn, or with a backup, another file or a link put in the file's place since.
#include "FailingDisk.h"
#include "MountedFolder.h"
#include "PowerCuts.h"
#include "SurveyFileFixture.h"

#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <ostream>

#include <dlfcn.h>

namespace {

using platform::dao::Database;

// The rows of a survey file as they are, without a journal that beside it would be played into
// it first.
std::vector<int> CodesAsTheyAre(const QString &path)
{
    const QString copy = path + ".as-it-is";
    QFile::remove(copy);
    if (!QFile::copy(path, copy))
        return {-1};
    const std::vector<int> codes = Codes(copy);
    QFile::remove(copy);
    return codes;
}

// A backup copied over the survey, in place, while an entry is being written: before the first
// write of the entry's journal, between any two writes of the entry to the journal or the file,
// after the write that ends the entry's journal. Each time, the program sees the file on the
// disk change beneath what the engine holds of it: the entry is told as not saved, the backup is
// left as it was copied (nothing the engine held of the old file is written into it), and the
// next entry goes into the backup.
TEST_F(SurveyFile, ACopyPutOverTheFileWhileAnEntryIsWrittenIsNeverTakenForTheProgramsWrite)
{
    const QString path = SurveyDatabasePath();
    const QString backup = folder.filePath("backup.mdb");
    const auto begin = [&] { ASSERT_NO_FATAL_FAILURE(BeginWithEntries(backup)); };
    // How many writes an entry makes, to the file and its journal.
    begin();
    const int writes = static_cast<int>(WritesOf([&] { StoreEntries({"3000"}); }).size());
    ASSERT_TRUE(messages.empty());
    ASSERT_GE(writes, 4);
    const std::vector<int> backupCodes = Codes(backup);
    for (int after = 0; after <= writes; ++after) {
        SCOPED_TRACE("the backup copied over after write " + std::to_string(after) + " of " +
                     std::to_string(writes));
        begin();
        QByteArray copied;
        {
            int seen = 0;
            const auto copy = [&] {
                CopyOver(backup, path);
                copied = Contents(backup);
            };
            const EngineWrites copying(
                [&](const QString &) {
                    if (seen == 0 && after == 0)
                        copy();
                },
                [&](const QString &) {
                    if (++seen == after)
                        copy();
                });
            StoreEntries({"3000"});
        }
        ASSERT_EQ(messages.size(), 1u);
        ExpectNotSaved(messages[0], "3000", "was changed by another program");
        // The writes refused on the way are no fault of the disk's.
        EXPECT_FALSE(messages[0].text.contains("I/O error")) << messages[0].text.toStdString();
        EXPECT_EQ(BytesOrMarker(path), copied) << "the backup was written into";
        StoreEntries({"4000"});
        EXPECT_EQ(messages.size(), 1u) << messages.back().text.toStdString();
        CloseSurveyStore();
        EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
        EXPECT_EQ(Codes(path), Joined(backupCodes, {4000}));
        EXPECT_FALSE(QFile::exists(path + "-journal") &&
                     Contents(path + "-journal").startsWith("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7"))
            << "a journal of the write that was refused is left for the backup";
    }
}

// The disk fills up in the middle of the page an entry adds its row to, and the entry's write is
// taken back at once; a backup is copied over the file in place during the sync that ends the
// taking back, before the file's first page is put back. Nothing of the old file is written into
// the backup: the entry is told as not saved, and the next entry goes into the backup.
TEST_F(SurveyFile, ACopyPutOverTheFileWhileAWriteIsTakenBackGetsNothingOfTheOldFile)
{
    const QString path = SurveyDatabasePath();
    const QString backup = folder.filePath("backup.mdb");
    ASSERT_NO_FATAL_FAILURE(BeginWithEntries(backup));
    const std::vector<int> backupCodes = Codes(backup);
    const QString file = QFileInfo(path).canonicalFilePath();
    QByteArray copied;
    {
        bool failed = false;
        int seen = 0;
        const EngineWrites filling([&](const QString &written) {
            if (written == file && ++seen == 2) {
                EngineWrites::FillUpInTheNextWrite();
                failed = true;
            }
        });
        const UnsyncedWrites unsynced(file);
        UnsyncedWrites::AtTheSync([&] {
            if (!failed || !copied.isEmpty())
                return;
            CopyOver(backup, path);
            copied = Contents(path);
        });
        StoreEntries({"3000"});
    }
    ASSERT_FALSE(copied.isEmpty()) << "the file was never synced after the write failed";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith("The postcode 3000 was not saved."))
        << messages[0].text.toStdString();
    EXPECT_EQ(Contents(path), copied) << "the backup was written into";
    StoreEntries({"4000"});
    EXPECT_EQ(messages.size(), 1u) << messages.back().text.toStdString();
    CloseSurveyStore();
    EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
    EXPECT_EQ(Codes(path), Joined(backupCodes, {4000}));
}

// The file cut short or lengthened by another program, by a page or by a single byte, right after
// any of an entry's writes to the file: its header stays as the engine wrote it, and only its
// size tells. The entry is told as not saved, and the file is left as the other program made it
// while the program holds it. Before the entry's last write to the file, it is still the file the
// entry's journal was written for, holding part of the entry: the journal stays beside it, and the
// next start takes the entry back. A file lengthened then holds exactly the entries confirmed
// before, sound (one cut short has lost what the other program cut off).
TEST_F(SurveyFile, AFileCutShortOrLengthenedWhileAnEntryIsWrittenIsToldAndLeftAsItIs)
{
    const QString path = SurveyDatabasePath();
    MakeStore(path, 3000);
    const std::vector<int> confirmed = Joined(Codes(path), {2000});
    const auto begin = [&] { ASSERT_NO_FATAL_FAILURE(BeginWithEntries()); };
    begin();
    const QString file = QFileInfo(path).canonicalFilePath();
    const int pageSize = qFromBigEndian<quint16>(Contents(path).constData() + 16);
    // How many writes an entry makes to the file.
    const std::vector<QString> entryWrites = WritesOf([&] { StoreEntries({"3000"}); });
    const int fileWrites = static_cast<int>(std::count(entryWrites.begin(), entryWrites.end(), file));
    ASSERT_TRUE(messages.empty());
    ASSERT_GE(fileWrites, 1);
    const struct
    {
        const char *name;
        int by; // bytes added to the file's end, or taken from it
    } cases[] = {
        {"cut short by a page", -pageSize},
        {"cut short by a byte", -1},
        {"lengthened by a page", pageSize},
        {"lengthened by a byte", 1},
    };
    for (const auto &c : cases) {
        for (int after = 1; after <= fileWrites; ++after) {
            SCOPED_TRACE(std::string(c.name) + " after write " + std::to_string(after) + " of " +
                         std::to_string(fileWrites) + " to the file");
            begin();
            QByteArray made;
            {
                int seen = 0;
                const EngineWrites changing({}, [&](const QString &written) {
                    if (written != file || ++seen != after)
                        return;
                    const qint64 size = QFileInfo(path).size() + c.by;
                    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), size), 0);
                    made = Contents(path);
                });
                StoreEntries({"3000"});
            }
            ASSERT_FALSE(made.isEmpty());
            EXPECT_EQ(messages.size(), 1u);
            if (!messages.empty())
                ExpectNotSaved(messages[0], "3000", "was changed by another program");
            CloseSurveyStore();
            EXPECT_TRUE(BytesOrMarker(path) == made) << "the file was not left as the other program made it";
            if (c.by < 0 || after == fileWrites)
                continue;
            ExpectOpensSoundWith(confirmed);
        }
    }
}

// The disk fails the reads of the file's header while an entry is written, from after any one of
// the entry's writes on: once, or every read from then on. That is the disk's failure, not another
// program's write. Before its last write to the file, the entry is told as not saved with the disk's
// error, and the write is taken back, at once or from its journal at the next start: the file then
// holds exactly the entries confirmed before, and nothing of the write that was cut short. After it,
// the entry is in the file, and is told as stored, with the disk's failure beside it. Failing once
// and failing from then on are cases of their own, run apart.
struct HeaderReadsFailing
{
    const char *name;
    const char *how;
    int failing; // how many reads fail, as FailingDisk::FailReads takes it
};

void PrintTo(const HeaderReadsFailing &failing, std::ostream *out)
{
    *out << failing.name;
}

class AHeaderThatCannotBeReadWhileAnEntryIsWritten : public SurveyFile,
                                                     public ::testing::WithParamInterface<HeaderReadsFailing>
{};

TEST_P(AHeaderThatCannotBeReadWhileAnEntryIsWritten, IsTheDisksFailure)
{
    const QString path = SurveyDatabasePath();
    // The entries that each case begins with, confirmed.
    MakeStore(path, 3000);
    const std::vector<int> confirmed = Joined(Codes(path), {2000});
    const auto begin = [&] { ASSERT_NO_FATAL_FAILURE(BeginWithEntries()); };
    begin();
    const QString file = QFileInfo(path).canonicalFilePath();
    // How many writes an entry makes, to the file and its journal, and which of them is its last
    // one to the file.
    const std::vector<QString> entryWrites = WritesOf([&] { StoreEntries({"3000"}); });
    const int writes = static_cast<int>(entryWrites.size());
    const int lastToFile =
        static_cast<int>(entryWrites.rend() - std::find(entryWrites.rbegin(), entryWrites.rend(), file));
    ASSERT_TRUE(messages.empty());
    ASSERT_GE(lastToFile, 2);
    const char *how = GetParam().how;
    const int failing = GetParam().failing;
    for (int after = 1; after <= writes; ++after) {
        SCOPED_TRACE(std::string("the header reads after write ") + std::to_string(after) + " of " +
                     std::to_string(writes) + " fail " + how);
        const bool reachedTheFile = after >= lastToFile;
        begin();
        const QByteArray before = Contents(path);
        {
            FailingDisk disk;
            int seen = 0;
            const EngineWrites failingAfter({}, [&](const QString &) {
                if (++seen == after)
                    disk.FailReads(path, 0, 0, failing);
            });
            StoreEntries({"3000"});
            // The failing disk lets the survey go.
        }
        EXPECT_EQ(messages.size(), 1u);
        for (const Message &message : messages) {
            if (reachedTheFile) {
                EXPECT_EQ(message.title, "Entry Stored");
                EXPECT_TRUE(message.text.startsWith("The postcode 3000 was stored.\n\n"))
                    << message.text.toStdString();
                EXPECT_TRUE(message.text.contains("disk I/O error")) << message.text.toStdString();
            } else {
                ExpectNotSaved(message, "3000", "disk I/O error");
            }
            EXPECT_FALSE(message.text.contains("changed by another program")) << message.text.toStdString();
        }
        const bool journalLeft = QFile::exists(path + "-journal") &&
                                 Contents(path + "-journal").startsWith("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7");
        if (!reachedTheFile) {
            EXPECT_TRUE(journalLeft || Contents(path) == before)
                << "what reached the file was not taken back";
        }
        EXPECT_NO_THROW(OpenSurveyDatabase());
        CloseSurveyStore();
        EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
        if (reachedTheFile) {
            EXPECT_EQ(Codes(path), Joined(confirmed, {3000}));
            continue;
        }
        EXPECT_EQ(Codes(path), confirmed);
        EXPECT_TRUE(Contents(path) == before) << "the file holds some of the write that was cut short";
    }
}

INSTANTIATE_TEST_SUITE_P(Failings, AHeaderThatCannotBeReadWhileAnEntryIsWritten,
                         ::testing::Values(HeaderReadsFailing{"Once", "once", 1},
                                           HeaderReadsFailing{"FromThenOn", "from then on",
                                                              FailingDisk::Every}),
                         [](const ::testing::TestParamInfo<HeaderReadsFailing> &instance) {
                             return std::string(instance.param.name);
                         });

// A folder on a file system that keeps a file's times to the second (ext4 with small inodes, as
// a FAT memory stick keeps them to two seconds), under the folder given.
MountedFolder CoarseTimeFolder(const QString &under)
{
    return Ext4Folder(under + "/coarse", {"-I", "128"});
}

struct Times
{
    timespec modified;
    timespec changed;
    bool operator==(const Times &other) const
    {
        return modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

Times TimesOf(const QString &path)
{
    struct stat info = {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return {info.st_mtim, info.st_ctim};
}

// On a file system whose times tell nothing within a second, a copy put over the file in place
// right after an entry (or its header overwritten) is still told from the program's own write:
// the file's header on the disk is not the one the engine holds, since every entry gives it a
// new write mark. The next entry goes into the copy, and nothing of the old file into it.
TEST_F(SurveyFile, AFileWrittenByAnotherIsToldWhereTheFileSystemsTimesTellNothing)
{
    const MountedFolder coarse = CoarseTimeFolder(folder.path());
    if (!coarse.Mounted())
        GTEST_SKIP() << "no file system with coarse times here: " << coarse.WhyNot().toStdString();
    platform::SetAppPath(coarse.Path());
    const QString path = SurveyDatabasePath();
    const QString backup = coarse.Path() + "/backup.mdb";
    const struct
    {
        const char *name;
        std::function<void()> write;
        const char *refusal; // what the clerk is told of the file at the next entry; empty: stored
    } cases[] = {
        {"a backup of the same size copied over", [&] { CopyOver(backup, path); }, ""},
        {"its header overwritten",
         [&] {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             ASSERT_EQ(file.write("Overwritten....."), 16);
         },
         "is not a survey database of Kestrova"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The other write comes within the same second as the program's last one, so that the
        // file's times are left as that write left them; a second that ends in between is tried
        // again.
        bool timesTellNothing = false;
        std::vector<int> backupCodes;
        QByteArray written;
        for (int attempt = 0; attempt < 5 && !timesTellNothing; ++attempt) {
            ASSERT_NO_FATAL_FAILURE(BeginWithEntries(backup));
            backupCodes = Codes(backup);
            const Times before = TimesOf(path);
            c.write();
            timesTellNothing = TimesOf(path) == before;
            written = Contents(path);
        }
        ASSERT_TRUE(timesTellNothing) << "the file system moved the file's times on";
        StoreEntries({"3000"});
        if (*c.refusal) {
            ASSERT_EQ(messages.size(), 1u);
            ExpectNotSaved(messages[0], "3000", c.refusal);
            CloseSurveyStore();
            EXPECT_EQ(Contents(path), written);
            continue;
        }
        EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
        CloseSurveyStore();
        EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
        EXPECT_EQ(Codes(path), Joined(backupCodes, {3000}));
    }
    CloseSurveyStore();
    platform::SetAppPath(folder.path());
}

// A survey that another tool switched to a write-ahead log, with changes still in the log, is
// switched back to a journal when the program opens it, with the log written into the file: no
// log, nor the log's index, is kept beside the file while the program runs. A backup copied over
// it then takes the next entry with its own rows, and none of the old file's log is played into it.
TEST_F(SurveyFile, AWriteAheadLogNeverOutlivesItsFile)
{
    const QString path = SurveyDatabasePath();
    const QString backup = folder.filePath("backup.mdb");
    MakeStore(path, 10);
    MakeStore(backup, 1500);
    const std::vector<int> backupCodes = Codes(backup);
    LeaveAnEntryInALog(path);
    OpenSurveyDatabase();
    EXPECT_FALSE(QFile::exists(path + "-wal"));
    EXPECT_FALSE(QFile::exists(path + "-shm"));
    EXPECT_EQ(Contents(path).mid(18, 2), QByteArray("\x01\x01", 2)) << "the file still keeps a log";
    StoreEntries({"2000"});
    EXPECT_FALSE(QFile::exists(path + "-wal"));
    CopyOver(backup, path);
    StoreEntries({"3000"});
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    CloseSurveyStore();
    EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
    EXPECT_EQ(Codes(path), Joined(backupCodes, {3000}));
}

// What a write cut short leaves: the program ended (or the power went) while it wrote an entry,
// its journal beside the file. Made by another process of the program's, which stores the
// entries given and is ended at the given write of its last entry to the file. The last write
// may be another one of the program's (a table made or dropped): the process then makes it in
// place of the entry. Returns the process's word: empty once ended, "not ended" when the write
// had fewer writes to the file.
QString EndWhileWriting(const QString &folderPath, const std::vector<const char *> &stored,
                        int endAtFileWrite, const std::function<void()> &betweenEntries = {},
                        const std::function<void()> &lastWrite = {})
{
    return InChild([&] {
        platform::SetAppPath(folderPath);
        QString text;
        PostcodeBoxText = [&text] { return text; };
        OpenSurveyDatabase();
        for (const char *code : stored) {
            text = code;
            if (!StoreSurveyEntry(text))
                return QStringLiteral("not stored: ") + code;
        }
        if (betweenEntries) {
            CloseSurveyStore();
            betweenEntries();
            OpenSurveyDatabase();
        }
        int fileWrites = 0;
        const QString file = QFileInfo(SurveyDatabasePath()).canonicalFilePath();
        const EngineWrites ending([&](const QString &written) {
            if (written == file && ++fileWrites == endAtFileWrite)
                _exit(0);
        });
        if (lastWrite)
            lastWrite();
        else
            StoreSurveyEntry(QStringLiteral("9999"));
        return QStringLiteral("not ended");
    });
}

void EndedWhileWriting(const QString &folderPath, const std::vector<const char *> &stored, int endAtFileWrite,
                       const std::function<void()> &betweenEntries = {})
{
    ASSERT_EQ(EndWhileWriting(folderPath, stored, endAtFileWrite, betweenEntries), QString());
}

// Puts beside a survey of 2000 entries, made at path, the journal of another survey's write cut
// short: the other survey is made, and its write ended, in the folder other.
void PutAnotherSurveysJournalBeside(const QString &path, const QString &other)
{
    const QString programFolder = platform::App_Path();
    platform::SetAppPath(other);
    MakeStore(SurveyDatabasePath(), 2100);
    EndedWhileWriting(other, {"2000"}, 1);
    platform::SetAppPath(programFolder);
    MakeStore(path, 2000);
    ASSERT_TRUE(QFile::rename(other + "/PostCodes.mdb-journal", path + "-journal"));
}

QByteArray JournalOf(const QString &path)
{
    return BytesOrMarker(path + "-journal");
}

// The start was refused beside a journal that cannot be shown to be the survey's: the message
// names the journal, says to keep it with its file, as the file may hold a half-done change that
// only the journal takes back, and what to do to go on with a copy or with the file it belongs to.
void ExpectRefusedBesideAJournal(const QString &said)
{
    const QString file = QDir::toNativeSeparators(SurveyDatabasePath());
    const QString journal = file + "-journal";
    for (const QString &words :
         {QStringLiteral("Beside %1 is %2, the unfinished change of a file that Kestrova was writing")
              .arg(file, journal),
          QStringLiteral("Keep the journal, and keep it with the file it belongs to"),
          QStringLiteral("may hold a half-done change that only the journal can take back"),
          QStringLiteral("To go on with a copy put in its place, move the journal alone out of the folder"),
          QStringLiteral("put it back as %1 with the journal beside it").arg(file)})
        EXPECT_TRUE(said.contains(words)) << said.toStdString() << "\nlacks: " << words.toStdString();
}

// A survey as another program makes it: Survey, with 3000 entries, made by the engine with the
// settings given and no mark of Kestrova's.
void MakeAnotherProgramsSurvey(const QString &path, const char *settings)
{
    const QByteArray sql = QByteArray(settings) +
                           "CREATE TABLE Survey (Date DATETIME, Code SMALLINT);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                           "INSERT INTO Survey SELECT '2026-12-01 08:00:00', 800 + i % 9000 FROM n;";
    ExecInFile(path, sql.constData());
}

QStringList Tables(const QString &path)
{
    QStringList tables;
    for (const auto &row :
         QueryFile(path, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))
        tables << row.at(0).toString();
    return tables;
}

// A write cut short recovers by itself at the next start, whether it had reached the file or
// not: no message, every entry confirmed before is there, the one cut short is not; a table that
// the write cut short made or dropped is as it was before. Each write is ended at each of its
// writes to the file in turn. A survey of another program's making takes no write mark, so its
// header changes only as the write changes it: an entry writes one page of it; a table made or
// dropped (the analysis's own) moves its schema cookie, and in a file that vacuums itself, its
// largest root page. Each survey and write is a case of its own, run apart.
enum class Cut { Entry, TableMade, TableDropped };

struct WriteCutShort
{
    const char *name;
    const char *file;
    const char *settings; // another program's survey, made with these; none for Kestrova's own
    Cut cut;
};

void PrintTo(const WriteCutShort &write, std::ostream *out)
{
    *out << write.name;
}

class AWriteCutShort : public SurveyFile, public ::testing::WithParamInterface<WriteCutShort>
{};

TEST_P(AWriteCutShort, RecoversByItselfAtTheNextStart)
{
    const QString path = SurveyDatabasePath();
    const WriteCutShort &c = GetParam();
    const char *write = c.cut == Cut::Entry       ? "an entry"
                        : c.cut == Cut::TableMade ? "the analysis's table made"
                                                  : "the analysis's table dropped";
    const std::function<void()> cut = [&c] {
        if (c.cut == Cut::TableMade)
            CreateTableByScratchDef("Analysis",
                                    {{"Code", platform::dao::dbInteger}, {"Sales", platform::dao::dbLong}});
        else if (c.cut == Cut::TableDropped)
            SurveyDatabase->DeleteTableDef("Analysis");
        else
            StoreSurveyEntry(QStringLiteral("9999"));
    };
    for (int endAt = 1;; ++endAt) {
        SCOPED_TRACE(std::string(c.file) + ", " + write + ", ended at write " + std::to_string(endAt) +
                     " to the file");
        ASSERT_LT(endAt, 50) << "the write is never ended";
        CloseSurveyStore();
        QFile::remove(path);
        QFile::remove(path + "-journal");
        if (c.settings)
            MakeAnotherProgramsSurvey(path, c.settings);
        else
            MakeStore(path, 3000);
        // An earlier analysis left its table.
        if (c.cut == Cut::TableDropped)
            ExecInFile(path, "CREATE TABLE Analysis (Code SMALLINT, Sales INTEGER);");
        const std::vector<int> before = Codes(path);
        const QStringList tables = Tables(path);
        const QString ended = EndWhileWriting(folder.path(), {"2000", "0800"}, endAt, {}, cut);
        if (ended == "not ended" && endAt > 1)
            break;
        ASSERT_EQ(ended, QString());
        ASSERT_TRUE(QFile::exists(path + "-journal"));
        EXPECT_NO_THROW(OpenSurveyDatabase());
        CloseSurveyStore();
        EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
        EXPECT_EQ(Codes(path), Joined(before, {2000, 800}));
        EXPECT_EQ(Tables(path), tables);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writes, AWriteCutShort,
    ::testing::Values(
        WriteCutShort{"AnEntryInOurSurvey", "a survey of Kestrova's making", nullptr, Cut::Entry},
        WriteCutShort{"AnEntryInAnotherProgramsSurvey", "a survey another program made", "", Cut::Entry},
        WriteCutShort{"TheTableMadeInAnotherProgramsSurvey", "a survey another program made", "",
                      Cut::TableMade},
        WriteCutShort{"TheTableDroppedInAnotherProgramsSurvey", "a survey another program made", "",
                      Cut::TableDropped},
        WriteCutShort{"TheTableMadeInAnotherProgramsSurveyVacuumingItself",
                      "a survey another program made, vacuuming itself", "PRAGMA auto_vacuum=FULL;",
                      Cut::TableMade},
        WriteCutShort{"TheTableDroppedInAnotherProgramsSurveyVacuumingItself",
                      "a survey another program made, vacuuming itself", "PRAGMA auto_vacuum=FULL;",
                      Cut::TableDropped}),
    [](const ::testing::TestParamInfo<WriteCutShort> &instance) { return std::string(instance.param.name); });

// A power cut while the program writes an entry, after the entries given, once the entry has
// written the page it adds its row to: the system keeps the pages of a write in any order until
// the write is synced, and the entry's first page, where it has not been synced since it was
// written, is on the disk as it was before the entry, its first lost bytes of it (the whole page,
// or a sector of it where a page is torn, or nothing).
void EndedByAPowerCut(const QString &folderPath, const std::vector<const char *> &stored, int lost = 4096)
{
    const QString path = SurveyDatabasePath();
    const QString keptAt = folderPath + "/lost-writes";
    QFile::remove(keptAt);
    const QString ended = InChild([&] {
        QString text;
        PostcodeBoxText = [&text] { return text; };
        OpenSurveyDatabase();
        for (const char *code : stored) {
            text = code;
            if (!StoreSurveyEntry(text))
                return QStringLiteral("not stored: ") + code;
        }
        const QString file = QFileInfo(path).canonicalFilePath();
        const UnsyncedWrites unsynced(file);
        int fileWrites = 0;
        const EngineWrites ending(
            [&](const QString &written) {
                if (written != file)
                    return;
                ++fileWrites;
                UnsyncedWrites::Before(EngineWrites::Offset(), EngineWrites::Size());
            },
            [&](const QString &written) {
                if (written == file && fileWrites == 2)
                    _exit(UnsyncedWrites::Save(keptAt, [](qint64 offset) { return offset == 0; }) ? 0 : 4);
            });
        StoreSurveyEntry(QStringLiteral("9999"));
        return QStringLiteral("not ended");
    });
    ASSERT_EQ(ended, QString());
    ASSERT_TRUE(QFile::exists(path + "-journal"));
    ASSERT_NO_FATAL_FAILURE(LoseWrites(path, keptAt, lost));
}

// A power cut after an entry has written the page it adds its row to, which takes what was not
// synced of its first page: the next start takes the entry back by itself, with no message, and
// the file holds exactly the entries confirmed before. In a survey that entries have marked, the
// first page is lost, or torn (the sector that holds its header lost); in one that no write of the
// program's has marked yet (made by another tool, or by an older version of the program), the
// first page is lost where the entry had written it, after the write of its first mark alone.
TEST_F(SurveyFile, AnEntryCutShortByAPowerCutRecoversByItself)
{
    const QString path = SurveyDatabasePath();
    const struct
    {
        const char *name;
        std::vector<const char *> stored;
        int lost;
    } cases[] = {
        {"a survey that no write of Kestrova's has marked yet", {}, 4096},
        {"a survey that entries have marked, its first page lost", {"2000", "0800"}, 4096},
        {"a survey that entries have marked, its first page torn", {"2000", "0800"}, 512},
    };
    for (const auto &[name, stored, lost] : cases) {
        SCOPED_TRACE(name);
        const std::vector<int> confirmed = FreshSurveyFor(stored);
        ASSERT_NO_FATAL_FAILURE(EndedByAPowerCut(folder.path(), stored, lost));
        ExpectRecoveredByItself(confirmed);
    }
}

// The program ended, or the power gone, while a start takes back an entry that a power cut cut
// short after the entry had written the page it adds its row to (its journal played into the
// file): the start is ended after each of its writes to the file in turn. The next start takes
// the entry back by itself, with no message, and the file holds exactly the entries confirmed
// before: in a survey that no write of the program's had marked before the entry (the write of its
// first mark alone came first), and in one that entries marked before.
TEST_F(SurveyFile, AStartCutShortWhileItTakesAnEntryBackRecoversByItself)
{
    const QString path = SurveyDatabasePath();
    const std::pair<const char *, std::vector<const char *>> cases[] = {
        {"a survey that no write of Kestrova's has marked yet", {}},
        {"a survey that entries have marked", {"2000", "0800"}},
    };
    for (const auto &[name, stored] : cases) {
        for (int after = 1;; ++after) {
            SCOPED_TRACE(std::string(name) + ", the start ended after its write " + std::to_string(after) +
                         " to the file");
            ASSERT_LT(after, 20) << "the start is never ended";
            const std::vector<int> confirmed = FreshSurveyFor(stored);
            ASSERT_NO_FATAL_FAILURE(EndedByAPowerCut(folder.path(), stored, 0));
            const QString ended = InChild([&] {
                const QString file = QFileInfo(path).canonicalFilePath();
                int fileWrites = 0;
                const EngineWrites ending({}, [&](const QString &written) {
                    if (written == file && ++fileWrites == after)
                        _exit(0);
                });
                OpenSurveyDatabase();
                return QStringLiteral("not ended");
            });
            if (ended == "not ended" && after > 1)
                break;
            ASSERT_EQ(ended, QString());
            ExpectRecoveredByItself(confirmed);
        }
    }
}

// A start that takes back an entry cut short once it had reached the file puts the file's first
// page back last, after a sync of every other page it put back: a taking back cut short leaves the
// file with the mark of the write being taken back.
TEST_F(SurveyFile, ATakingBackPutsTheFirstPageBackOnceTheOthersAreOnTheDisk)
{
    const QString path = SurveyDatabasePath();
    const std::vector<int> confirmed = FreshSurveyFor({"2000", "0800"});
    ASSERT_NO_FATAL_FAILURE(EndedWhileWriting(folder.path(), {"2000", "0800"}, 2));
    const int pageSize = qFromBigEndian<quint16>(Contents(path).constData() + 16);
    const QStringList seen = WritesAndSyncs(path, pageSize, [] { OpenSurveyDatabase(); });
    const qsizetype firstPage = seen.indexOf("w1"), firstSync = seen.indexOf("s");
    EXPECT_GE(firstSync, 1) << seen.join(' ').toStdString();
    EXPECT_GT(firstPage, firstSync) << seen.join(' ').toStdString();
    CloseSurveyStore();
    ExpectRecoveredByItself(confirmed);
}

// A power cut just as a start that takes back such an entry puts the entry's first page back,
// which takes whatever the system had not synced of the other pages put back: the start puts the
// first page back only once every other one is on the disk, and the next start takes the entry
// back by itself, with no message, the file holding exactly the entries confirmed before.
TEST_F(SurveyFile, AStartCutShortAsItPutsTheFirstPageBackRecoversByItself)
{
    const QString path = SurveyDatabasePath();
    const QString keptAt = folder.filePath("lost-writes");
    const std::pair<const char *, std::vector<const char *>> cases[] = {
        {"a survey that no write of Kestrova's has marked yet", {}},
        {"a survey that entries have marked", {"2000", "0800"}},
    };
    for (const auto &[name, stored] : cases) {
        SCOPED_TRACE(name);
        const std::vector<int> confirmed = FreshSurveyFor(stored);
        ASSERT_NO_FATAL_FAILURE(EndedByAPowerCut(folder.path(), stored, 0));
        const QString ended = CutByAPowerCut(keptAt, RightAfterTheFirstPage, [] { OpenSurveyDatabase(); });
        ASSERT_EQ(ended, QString());
        ASSERT_NO_FATAL_FAILURE(LoseWrites(path, keptAt));
        ExpectRecoveredByItself(confirmed);
    }
}

// A write of the program's that a power cut cuts short, and the survey as it is before the write.
class PowerCutInAnyWrite;
struct CutWrite
{
    const char *key; // in the test's name
    const char *write;
    // Makes the survey as it is before the write, and gives the entries it holds then.
    std::vector<int> (*make)(PowerCutInAnyWrite &test);
    void (*work)();
    bool withAnalysis; // whether the survey holds the analysis's table, besides Survey, before the write
};

// What a power cut leaves of the file's first page where the system had not synced it: all of it
// lost, or part of it where the page is torn at a sector.
struct FirstPageTear
{
    const char *key; // in the test's name
    const char *name;
    qint64 bytes;
    qint64 from;
};

void PrintTo(const CutWrite &write, std::ostream *os)
{
    *os << write.key;
}

void PrintTo(const FirstPageTear &tear, std::ostream *os)
{
    *os << tear.key;
}

class PowerCutInAnyWrite : public SurveyFile,
                           public ::testing::WithParamInterface<std::tuple<CutWrite, FirstPageTear>>
{
public:
    // A survey of 3,000 entries, as another tool makes Kestrova's, with no mark of a write; gives
    // its entries. The same bytes every time: made once with the engine, then copied into the
    // program's folder for each cut, as the engine's syncs of a file the test makes show nothing.
    std::vector<int> MadeSurvey()
    {
        const QString made = folder.filePath("survey-as-made");
        if (madeCodes.empty()) {
            MakeStore(made, 3000);
            madeCodes = Codes(made);
        }
        [&] { ASSERT_TRUE(QFile::copy(made, SurveyDatabasePath())); }();
        return madeCodes;
    }

    QString Folder() const { return folder.path(); }

private:
    std::vector<int> madeCodes;
};

void AnEntryStored()
{
    OpenSurveyDatabase();
    StoreSurveyEntry(QStringLiteral("9999"));
}

void AStart()
{
    OpenSurveyDatabase();
}

const CutWrite CutWrites[] = {
    {"AnEntryInASurveyNoWriteHasMarked", "an entry, in a survey no write has marked",
     [](PowerCutInAnyWrite &test) { return test.MadeSurvey(); }, AnEntryStored, false},
    {"AnEntryInASurveyEntriesHaveMarked", "an entry, in a survey entries have marked",
     [](PowerCutInAnyWrite &test) {
         const std::vector<int> codes = test.MadeSurvey();
         OpenSurveyDatabase();
         test.StoreEntries({"2000", "0800"});
         CloseSurveyStore();
         return Joined(codes, {2000, 800});
     },
     AnEntryStored, false},
    {"ANewSurveysFirstStart", "a new survey's first start",
     [](PowerCutInAnyWrite &) { return std::vector<int>{}; }, AStart, false},
    {"TheAnalysissTableMade", "the analysis's table made, in a survey no write has marked",
     [](PowerCutInAnyWrite &test) { return test.MadeSurvey(); },
     [] {
         OpenSurveyDatabase();
         CreateTableByScratchDef("Analysis",
                                 {{"Code", platform::dao::dbInteger}, {"Sales", platform::dao::dbLong}});
     },
     false},
    {"TheAnalysissTableDropped", "the analysis's table dropped, in a survey no write has marked",
     [](PowerCutInAnyWrite &test) {
         const std::vector<int> codes = test.MadeSurvey();
         ExecInFile(SurveyDatabasePath(), "CREATE TABLE Analysis (Code SMALLINT, Sales INTEGER);");
         return codes;
     },
     [] {
         OpenSurveyDatabase();
         SurveyDatabase->DeleteTableDef("Analysis");
     },
     true},
    {"TheSwitchFromAWriteAheadLog", "the switch from a write-ahead log",
     [](PowerCutInAnyWrite &test) {
         const std::vector<int> codes = test.MadeSurvey();
         LeaveAnEntryInALog(SurveyDatabasePath());
         return Joined(codes, {4000});
     },
     AStart, false},
    {"TheTakingBackOfTheFirstEntryOfASurveyNoWriteHasMarked",
     "the start's taking back of the first entry of a survey no write has marked",
     [](PowerCutInAnyWrite &test) {
         const std::vector<int> codes = test.MadeSurvey();
         EndedByAPowerCut(test.Folder(), {}, 0);
         return codes;
     },
     AStart, false},
    {"TheTakingBackOfAnEntryInASurveyEntriesHaveMarked",
     "the start's taking back of an entry in a survey entries have marked",
     [](PowerCutInAnyWrite &test) {
         const std::vector<int> codes = test.MadeSurvey();
         EndedByAPowerCut(test.Folder(), {"2000", "0800"}, 0);
         return Joined(codes, {2000, 800});
     },
     AStart, false},
};

const FirstPageTear FirstPageTears[] = {
    {"FirstPageLost", "the first page lost", -1, 0},
    {"FirstSectorLost", "the first page torn, its first sector lost", 512, 0},
    {"AllButTheFirstSectorLost", "the first page torn, all but its first sector lost", -1, 512},
};

// A power cut in the middle of any write the program makes, after each of its writes to the file
// in turn, that takes what the system had not synced of the file's first page: all of it, or part
// of it where the page is torn at a sector (the first sector, which holds the header, as before
// and the rest as written, or the other way round). Every kind of write: an entry, a new survey's
// first start (Survey made), the analysis's table made and dropped, each in a survey that no write
// of Kestrova's has marked yet (a new one, or one another tool made with Kestrova's mark), an entry
// in a survey that entries have marked, the switch from a write-ahead log, and the start that takes
// back an entry a power cut cut short. The next start recovers by itself: no message, the file
// sound, with exactly the entries and tables it had before the write that was cut short. Each
// write and tear is a case of its own.
TEST_P(PowerCutInAnyWrite, RecoversByItselfWhateverItLeavesOfTheFirstPage)
{
    const auto &[c, tear] = GetParam();
    const QString path = SurveyDatabasePath();
    const QString keptAt = folder.filePath("lost-writes");
    const QStringList tables = c.withAnalysis ? QStringList{"Analysis", "Survey"} : QStringList{"Survey"};
    for (int after = 1;; ++after) {
        SCOPED_TRACE(std::string(c.write) + ", cut after its write " + std::to_string(after) +
                     " to the file, " + tear.name);
        ASSERT_LT(after, 50) << "the write is never cut short";
        CloseSurveyStore();
        for (const QString &name : {path, path + "-journal", path + "-wal", path + "-shm"})
            QFile::remove(name);
        messages.clear();
        std::vector<int> before;
        ASSERT_NO_FATAL_FAILURE(before = c.make(*this));
        const QString ended = CutByAPowerCut(keptAt,
                                             {[after](int fileWrites) { return fileWrites == after; },
                                              [](qint64 offset) { return offset == 0; }},
                                             c.work);
        if (ended == "not ended" && after > 1)
            break;
        ASSERT_EQ(ended, QString());
        ASSERT_NO_FATAL_FAILURE(LoseWrites(path, keptAt, tear.bytes, tear.from));
        ExpectRecoveredByItself(before);
        EXPECT_EQ(Tables(path), tables);
    }
}

INSTANTIATE_TEST_SUITE_P(Writes, PowerCutInAnyWrite,
                         ::testing::Combine(::testing::ValuesIn(CutWrites),
                                            ::testing::ValuesIn(FirstPageTears)),
                         [](const ::testing::TestParamInfo<std::tuple<CutWrite, FirstPageTear>> &cut) {
                             return std::string(std::get<0>(cut.param).key) + "_" +
                                    std::get<1>(cut.param).key;
                         });

// The journal of a write cut short is the engine's own, its mark in the room the engine's header
// leaves: another tool of the engine's (the sqlite3 program) that opens the file takes the write
// back from it as Kestrova does, whether the write had reached the file or not.
TEST_F(SurveyFile, AnotherToolTakesAWriteCutShortBack)
{
    const QString path = SurveyDatabasePath();
    for (const int endAt : {1, 2}) {
        SCOPED_TRACE("ended at write " + std::to_string(endAt) + " to the file");
        QFile::remove(path);
        QFile::remove(path + "-journal");
        MakeStore(path, 3000);
        const std::vector<int> confirmed = Joined(Codes(path), {2000});
        ASSERT_NO_FATAL_FAILURE(EndedWhileWriting(folder.path(), {"2000"}, endAt));
        ASSERT_TRUE(JournalOf(path).startsWith("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7"));
        ExecInFile(path, "SELECT COUNT(*) FROM Survey;");
        EXPECT_FALSE(JournalOf(path).startsWith("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7"));
        EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
        EXPECT_EQ(Codes(path), confirmed);
    }
}

// A write cut short, then taken back by another tool of the engine's (the sqlite3 program) that is
// itself cut short by a power cut right after it has put the file's first page back, which takes
// the other pages it had put back and not yet synced: the next start takes the write back by
// itself, with no message, the file holding exactly the entries confirmed before. The write is
// ended at each of its writes to the file in turn: the first entry of a survey that no write of
// Kestrova's has marked, and an entry in one that entries have marked.
TEST_F(SurveyFile, ATakingBackThatAnotherToolCutShortAfterTheFirstPageRecoversByItself)
{
    const QString path = SurveyDatabasePath();
    const QString keptAt = folder.filePath("lost-writes");
    const std::pair<const char *, std::vector<const char *>> cases[] = {
        {"the first entry of a survey no write has marked", {}},
        {"an entry in a survey entries have marked", {"2000", "0800"}},
    };
    for (const auto &[name, stored] : cases) {
        int cutAfterTheFirstPage = 0;
        for (int endAt = 1;; ++endAt) {
            SCOPED_TRACE(std::string(name) + ", ended at write " + std::to_string(endAt) + " to the file");
            ASSERT_LT(endAt, 50) << "the write is never ended";
            const std::vector<int> confirmed = FreshSurveyFor(stored);
            OpenSurveyDatabase();
            for (const char *code : stored)
                StoreEntries({code});
            CloseSurveyStore();
            // Ended right after the write, which is then on the disk.
            const QString ended = CutByAPowerCut(
                keptAt,
                {[endAt](int fileWrites) { return fileWrites == endAt; }, [](qint64) { return false; }}, [] {
                    OpenSurveyDatabase();
                    StoreSurveyEntry(QStringLiteral("9999"));
                });
            if (ended == "not ended" && endAt > 1)
                break;
            ASSERT_EQ(ended, QString());
            // Where the write had not reached the first page, the tool puts none back and ends its
            // taking back.
            const QString tool = CutByAPowerCut(keptAt, RightAfterTheFirstPage, [&path] {
                sqlite3 *db = nullptr;
                sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
                sqlite3_exec(db, "SELECT COUNT(*) FROM Survey;", nullptr, nullptr, nullptr);
                sqlite3_close(db);
            });
            if (tool.isEmpty())
                ++cutAfterTheFirstPage;
            else
                ASSERT_EQ(tool, QStringLiteral("not ended"));
            ASSERT_NO_FATAL_FAILURE(LoseWrites(path, keptAt));
            ExpectRecoveredByItself(confirmed);
        }
        EXPECT_GT(cutAfterTheFirstPage, 0) << "no taking back put the first page back";
    }
}

// A start cut short recovers by itself at the next start: the start that switches a survey from a
// write-ahead log back to a journal, and the one that makes Survey in another program's file that
// has no table yet, ended after each of its writes (to the file or to a file the engine keeps
// beside it) in turn, killed there or on a disk that fails every write from there on. The next
// start tells nothing, and the file holds its entries, the one that was in the log too, and takes
// the next. Each file and way of ending is a case of its own, run apart.
struct StartCutShort
{
    const char *name;
    // A survey of Kestrova's making that another tool switched to a write-ahead log and left an
    // entry in; otherwise another program's file with no table.
    bool log;
    // Killed after the write; otherwise the disk fails every write from there on.
    bool killed;
};

void PrintTo(const StartCutShort &start, std::ostream *out)
{
    *out << start.name;
}

class AStartsWriteCutShort : public SurveyFile, public ::testing::WithParamInterface<StartCutShort>
{};

TEST_P(AStartsWriteCutShort, RecoversByItselfAtTheNextStart)
{
    const QString path = SurveyDatabasePath();
    const StartCutShort c = GetParam();
    std::vector<int> entries;
    const auto make = [&] {
        CloseSurveyStore();
        for (const QString &name : {path, path + "-journal", path + "-wal", path + "-shm"})
            QFile::remove(name);
        messages.clear();
        if (c.log)
            MakeStore(path, 3000);
        else
            ExecInFile(path, "PRAGMA user_version=7;");
        entries = Tables(path).contains("Survey") ? Codes(path) : std::vector<int>{};
        if (c.log) {
            LeaveAnEntryInALog(path);
            entries.push_back(4000);
        }
    };
    // How many writes the start makes.
    make();
    const QString counted = InChild([&] {
        int writes = 0;
        const EngineWrites counting([&](const QString &) { ++writes; });
        OpenSurveyDatabase();
        return QString::number(writes);
    });
    ASSERT_GT(counted.toInt(), 0) << counted.toStdString();
    for (int after = 1; after <= counted.toInt(); ++after) {
        SCOPED_TRACE(std::string(c.killed ? "killed" : "the disk failing") + " after write " +
                     std::to_string(after) + " of " + counted.toStdString());
        make();
        const QString ended = InChild([&] {
            int writes = 0;
            const EngineWrites ending({}, [&](const QString &) {
                if (++writes != after)
                    return;
                if (c.killed)
                    _exit(0);
                EngineWrites::FailFromNowOn();
            });
            try {
                OpenSurveyDatabase();
            } catch (const StoreError &) {
            }
            CloseSurveyStore();
            return QString();
        });
        ASSERT_EQ(ended, QString());
        EXPECT_EQ(StartAndStore(), QString());
        EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
        EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
        EXPECT_EQ(Codes(path), Joined(entries, {800}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, AStartsWriteCutShort,
    ::testing::Values(StartCutShort{"SwitchFromALogKilled", true, true},
                      StartCutShort{"SwitchFromALogOnAFailingDisk", true, false},
                      StartCutShort{"SurveyMadeInAnotherProgramsFileKilled", false, true},
                      StartCutShort{"SurveyMadeInAnotherProgramsFileOnAFailingDisk", false, false}),
    [](const ::testing::TestParamInfo<StartCutShort> &instance) { return std::string(instance.param.name); });

// A backup put in the file's place, as an owner puts one back with the program closed, beside
// the journal of a write cut short of the file that was there: the journal is not played into
// it. The backup and the journal are left byte for byte as they are, and the start says why and
// what to do, naming the journal; once the journal is moved away, the backup opens with its own
// rows. A backup taken right before the write that was cut short is that file as the journal
// would leave it: it opens, with exactly its own rows.
TEST_F(SurveyFile, AJournalIsPlayedOnlyIntoTheFileItWasWrittenFor)
{
    const QString path = SurveyDatabasePath();
    const QString backup = folder.filePath("backup.mdb");
    const QString other = folder.filePath("other");
    QDir(folder.path()).mkdir("other");
    const struct
    {
        const char *name;
        std::function<void()> make; // leaves the journal and the file put in place
        bool opens;
    } cases[] = {
        {"a backup copied over the file",
         [&] {
             MakeStore(path, 3000);
             ASSERT_TRUE(QFile::copy(path, backup));
             EndedWhileWriting(folder.path(), {"2000", "0800"}, 1);
             CopyOver(backup, path);
         },
         false},
        {"a backup moved into the file's place, the write cut short after it reached the file",
         [&] {
             MakeStore(path, 3000);
             ASSERT_TRUE(QFile::copy(path, backup));
             EndedWhileWriting(folder.path(), {"2000", "0800"}, 2);
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QFile::rename(backup, path));
         },
         false},
        {"another survey's journal beside a backup", [&] { PutAnotherSurveysJournalBeside(path, other); },
         false},
        {"a backup taken right before the write cut short",
         [&] {
             MakeStore(path, 3000);
             EndedWhileWriting(folder.path(), {"2000", "0800"}, 2,
                               [&] { ASSERT_TRUE(QFile::copy(SurveyDatabasePath(), backup)); });
             CopyOver(backup, path);
         },
         true},
        // A survey that no write of the program's has marked yet (made by another tool, or by an
        // older version of the program) has the user version 0, as its backup has: the first
        // entry, cut short after the write of its first mark, leaves a journal whose mark of the
        // write before is that first mark, which the backup lacks.
        {"a backup copied over a survey whose first entry was cut short after it reached the file",
         [&] {
             MakeStore(path, 3000);
             ASSERT_TRUE(QFile::copy(path, backup));
             ExecInFile(path, "INSERT INTO Survey VALUES ('2026-12-02 08:00:00', 5000);");
             EndedWhileWriting(folder.path(), {}, 2);
             CopyOver(backup, path);
         },
         false},
        {"a backup copied over a survey whose first entry was cut short before it reached the file",
         [&] {
             MakeStore(path, 3000);
             ASSERT_TRUE(QFile::copy(path, backup));
             ExecInFile(path, "INSERT INTO Survey VALUES ('2026-12-02 08:00:00', 5000);");
             EndedWhileWriting(folder.path(), {}, 1);
             CopyOver(backup, path);
         },
         false},
        // Two surveys made by the same statements, with another one of their last entries changed
        // in each, have the same first page: the journal's image of it tells nothing of the page
        // that the entry was to add its row to.
        {"another survey made by the same statements, beside the journal of a first entry cut short "
         "by a power cut",
         [&] {
             MakeStore(path, 3000);
             ExecInFile(path, "UPDATE Survey SET Code = 5000 WHERE rowid = 2999;");
             MakeStore(backup, 3000);
             ExecInFile(backup, "UPDATE Survey SET Code = 5000 WHERE rowid = 3000;");
             ASSERT_EQ(Contents(path).left(4096), Contents(backup).left(4096));
             EndedByAPowerCut(folder.path(), {});
             CopyOver(backup, path);
         },
         false},
        // The first entry of a survey that no write has marked comes after the write of its first
        // mark: a backup taken right before the entry lacks that mark, which the file had when the
        // entry was cut short.
        {"a backup taken right before a survey's first entry was cut short",
         [&] {
             MakeStore(path, 3000);
             ExecInFile(path, "INSERT INTO Survey VALUES ('2026-12-02 08:00:00', 5000);");
             ASSERT_TRUE(QFile::copy(path, backup));
             EndedWhileWriting(folder.path(), {}, 2);
             CopyOver(backup, path);
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CloseSurveyStore();
        for (const QString &name :
             {path, path + "-journal", backup, other + "/PostCodes.mdb", other + "/PostCodes.mdb-journal"})
            QFile::remove(name);
        c.make();
        ASSERT_TRUE(QFile::exists(path + "-journal"));
        const QByteArray file = Contents(path);
        const QByteArray journal = JournalOf(path);
        const std::vector<int> own = CodesAsTheyAre(path);
        if (c.opens) {
            ExpectOpensSoundWith(own);
            continue;
        }
        const QString said = RefusedStart();
        EXPECT_TRUE(said.contains(QDir::toNativeSeparators(path + "-journal"))) << said.toStdString();
        ExpectRefusedBesideAJournal(said);
        EXPECT_EQ(Contents(path), file);
        EXPECT_EQ(JournalOf(path), journal);
        ASSERT_TRUE(QFile::rename(path + "-journal", folder.filePath("journal-kept")));
        EXPECT_NO_THROW(OpenSurveyDatabase());
        CloseSurveyStore();
        EXPECT_EQ(Codes(path), own);
        QFile::remove(folder.filePath("journal-kept"));
    }
}

// A survey that another tool switched to a write-ahead log, with an entry in the log, and a backup
// of it taken while it kept the log: the program's start, which switches it back to a journal, is
// ended after each of its writes in turn, and the backup is then copied over the file, the log
// moved away with the file it belongs to, as the owner puts a backup back. Where the switch left a
// journal, that journal is not played into the backup: the start is refused, naming it, and the
// backup and the journal are left as they are; once the journal is moved away, the backup opens
// with its own rows. Where it left none, the backup opens at once.
TEST_F(SurveyFile, AJournalOfASwitchFromALogIsPlayedOnlyIntoItsFile)
{
    const QString path = SurveyDatabasePath();
    const QString backup = folder.filePath("backup.mdb");
    const QString away = folder.filePath("away");
    QDir(folder.path()).mkdir("away");
    const auto make = [&] {
        CloseSurveyStore();
        for (const QString &name : {path, path + "-journal", path + "-wal", path + "-shm", backup})
            QFile::remove(name);
        MakeStore(path, 3000);
        ExecInFile(path, "PRAGMA journal_mode=WAL;");
        ASSERT_TRUE(QFile::copy(path, backup));
        LeaveAnEntryInALog(path);
    };
    // How many writes the start makes.
    ASSERT_NO_FATAL_FAILURE(make());
    const QString counted = InChild([&] {
        int writes = 0;
        const EngineWrites counting([&](const QString &) { ++writes; });
        OpenSurveyDatabase();
        return QString::number(writes);
    });
    ASSERT_GT(counted.toInt(), 0) << counted.toStdString();
    int refused = 0;
    for (int after = 1; after <= counted.toInt(); ++after) {
        SCOPED_TRACE("ended after write " + std::to_string(after) + " of " + counted.toStdString());
        ASSERT_NO_FATAL_FAILURE(make());
        const std::vector<int> own = Codes(backup);
        const QString ended = InChild([&] {
            int writes = 0;
            const EngineWrites ending({}, [&](const QString &) {
                if (++writes == after)
                    _exit(0);
            });
            OpenSurveyDatabase();
            return QStringLiteral("not ended");
        });
        ASSERT_EQ(ended, QString());
        for (const QString &log : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            if (QFile::exists(path + log)) {
                ASSERT_TRUE(QFile::rename(path + log, away + "/PostCodes.mdb" + log));
            }
        }
        CopyOver(backup, path);
        const QByteArray journal = JournalOf(path);
        const bool left = journal.startsWith("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7") &&
                          qFromBigEndian<quint32>(journal.constData() + 8) != 0;
        if (left) {
            ++refused;
            const QByteArray file = Contents(path);
            ExpectRefusedBesideAJournal(RefusedStart());
            EXPECT_EQ(Contents(path), file) << "the journal was played into the backup";
            EXPECT_EQ(JournalOf(path), journal);
            ASSERT_TRUE(QFile::rename(path + "-journal", away + "/PostCodes.mdb-journal"));
        }
        ExpectOpensSoundWith(own);
        for (const QString &name : Listing(away))
            QFile::remove(away + "/" + name);
    }
    EXPECT_GT(refused, 0) << "no write of the switch left a journal";
}

// A file that cannot be the one a journal of the program's was written for, put in the survey's
// place beside it: a backup taken right before the write that was cut short, but cut short itself
// (its copying broken off), and a file that is no database at all (another program's file of
// that name). The engine would play the journal into either. The start is refused, naming the
// journal, and the file and the journal are left as they are.
TEST_F(SurveyFile, AJournalIsNotPlayedIntoAFileItCannotHaveBeenWrittenFor)
{
    const QString path = SurveyDatabasePath();
    const QString backup = folder.filePath("backup.mdb");
    const struct
    {
        const char *name;
        std::function<void()> put; // puts the file in place, with the journal of the write cut short
    } cases[] = {
        {"a backup taken right before the write, cut short",
         [&] {
             EndedWhileWriting(folder.path(), {"2000", "0800"}, 2,
                               [&] { ASSERT_TRUE(QFile::copy(SurveyDatabasePath(), backup)); });
             QFile copy(backup);
             ASSERT_TRUE(copy.resize(copy.size() / 2 / 4096 * 4096));
             CopyOver(backup, path);
         }},
        {"a file that is no database",
         [&] {
             EndedWhileWriting(folder.path(), {"2000", "0800"}, 2);
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             ASSERT_EQ(file.write(QByteArray(20000, 'x')), 20000);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CloseSurveyStore();
        for (const QString &name : {path, path + "-journal", backup})
            QFile::remove(name);
        MakeStore(path, 3000);
        c.put();
        ASSERT_TRUE(JournalOf(path).startsWith("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7"));
        const QByteArray file = Contents(path);
        const QByteArray journal = JournalOf(path);
        ExpectRefusedBesideAJournal(RefusedStart());
        EXPECT_EQ(Contents(path), file) << "the journal was played into the file";
        EXPECT_EQ(JournalOf(path), journal);
    }
}

// A survey reached through a link: the engine keeps the journal beside the file the link leads
// to. A backup copied over that file beside the journal of a write cut short is refused as the
// survey itself would be, the message naming that journal, and neither is written to; once the
// journal is moved away, the backup opens with its own rows.
TEST_F(SurveyFile, AJournalBesideTheFileALinkLeadsToIsJudgedToo)
{
    const QString path = SurveyDatabasePath();
    QDir(folder.path()).mkdir("data");
    const QString target = folder.filePath("data/survey.mdb");
    const QString backup = folder.filePath("backup.mdb");
    MakeStore(target, 3000);
    ASSERT_TRUE(QFile::link(target, path));
    ASSERT_TRUE(QFile::copy(target, backup));
    const std::vector<int> own = Codes(backup);
    ASSERT_NO_FATAL_FAILURE(EndedWhileWriting(folder.path(), {"2000", "0800"}, 2));
    ASSERT_TRUE(JournalOf(target).startsWith("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7"));
    ASSERT_FALSE(QFile::exists(path + "-journal"));
    CopyOver(backup, target);
    const QByteArray file = Contents(target);
    const QByteArray journal = JournalOf(target);
    const QString said = RefusedStart();
    EXPECT_TRUE(said.contains(QDir::toNativeSeparators(target + "-journal"))) << said.toStdString();
    EXPECT_TRUE(said.contains("Keep the journal, and keep it with the file it belongs to"))
        << said.toStdString();
    EXPECT_EQ(Contents(target), file) << "the journal was played into the backup";
    EXPECT_EQ(JournalOf(target), journal);
    ASSERT_TRUE(QFile::rename(target + "-journal", folder.filePath("journal-kept")));
    EXPECT_NO_THROW(OpenSurveyDatabase());
    CloseSurveyStore();
    EXPECT_EQ(QueryFile(target, "PRAGMA integrity_check"), Sound);
    EXPECT_EQ(Codes(target), own);
}

// A backup put beside another survey's journal, on a disk that fails the read of the backup's
// header as the start looks whose the journal is: whose it is cannot be told, and the start is
// refused with the disk's error. Neither the backup nor the journal is written to; once the disk
// reads again, the start finds the journal another file's, as ever.
TEST_F(SurveyFile, AJournalIsNotPlayedWhereTheDiskHidesTheFilesHeader)
{
    const QString path = SurveyDatabasePath();
    const QString other = folder.filePath("other");
    QDir(folder.path()).mkdir("other");
    ASSERT_NO_FATAL_FAILURE(PutAnotherSurveysJournalBeside(path, other));
    const QByteArray file = Contents(path);
    const QByteArray journal = JournalOf(path);
    {
        FailingDisk disk;
        // The engine reads the header once as it opens the file; the next read is the start's look.
        disk.FailReads(path, 0, 1);
        const QString said = RefusedStart();
        EXPECT_TRUE(said.contains(QDir::toNativeSeparators(path))) << said.toStdString();
        EXPECT_TRUE(said.contains("disk I/O error")) << said.toStdString();
    }
    EXPECT_EQ(Contents(path), file) << "the journal was played into the backup";
    EXPECT_EQ(JournalOf(path), journal);
    ExpectRefusedBesideAJournal(RefusedStart());
    EXPECT_EQ(Contents(path), file);
}

// The journal of another program's write cut short carries no mark of the program's: whether
// it was written for the file cannot be told, so it is played into none, and the start says
// what to do. The file and the journal are left as they are.
TEST_F(SurveyFile, AnotherProgramsJournalIsLeftWithTheFile)
{
    const QString path = SurveyDatabasePath();
    MakeStore(path, 3000);
    const QString ended = InChild([&] {
        sqlite3 *db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        sqlite3_exec(db, "PRAGMA cache_size=1; BEGIN; UPDATE Survey SET Code = 5000;", nullptr, nullptr,
                     nullptr);
        // The change spills into the file before the transaction ends: the journal is then
        // needed to take it back.
        _exit(QFile::exists(path + "-journal") ? 0 : 4);
        return QString();
    });
    ASSERT_EQ(ended, QString());
    const QByteArray file = Contents(path);
    const QByteArray journal = JournalOf(path);
    const QString said = RefusedStart();
    EXPECT_TRUE(said.contains(QDir::toNativeSeparators(path + "-journal"))) << said.toStdString();
    EXPECT_TRUE(said.contains("the unfinished change of another program")) << said.toStdString();
    EXPECT_EQ(Contents(path), file);
    EXPECT_EQ(JournalOf(path), journal);
    // While that program is still writing, its journal is no leftover: the file is in use.
    QFile::remove(path + "-journal");
    QFile::remove(path);
    MakeStore(path, 3000);
    HoldInAnotherProcess("PRAGMA cache_size=1; BEGIN; UPDATE Survey SET Code = 5000;");
    ASSERT_TRUE(JournalOf(path).startsWith("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7"));
    const ScopedBusyTimeout shortWait(50);
    const QString inUse = RefusedStart();
    EXPECT_TRUE(inUse.contains("is in use by another program")) << inUse.toStdString();
}

// An entry that a rule of the file refuses, or sets aside, is taken back before it reaches the
// file: the file is left as it was, its modification time too, as a tool that copies files
// changed since a time (a backup) sees it. A survey that no write of Kestrova's has marked yet
// takes its first mark before its first entry, in a write of its own that stays: the file is then
// left as it was but for that mark (the header's user version, and the change counter that every
// write moves on), and the clerk is not told that it was left as it is.
TEST_F(SurveyFile, AnEntryARuleRefusesLeavesTheFileAndItsTimeAsTheyWere)
{
    const struct
    {
        const char *rule;
        const char *says; // how the file was left, where the clerk is told so
    } rules[] = {
        {"CREATE TRIGGER rule BEFORE INSERT ON Survey BEGIN SELECT RAISE(ABORT, 'no entries today'); END;",
         nullptr},
        {"CREATE TRIGGER rule AFTER INSERT ON Survey BEGIN DELETE FROM Survey WHERE rowid = new.rowid; "
         "END;",
         "Kestrova has left the file as it"},
        // A field that must have a value, with a default: the start asks the engine whether an entry
        // lacks it, with the rules held off, and the rules hold again for the entries after.
        {"ALTER TABLE Survey ADD COLUMN Till TEXT NOT NULL DEFAULT 'front';"
         "CREATE TRIGGER rule BEFORE INSERT ON Survey BEGIN SELECT RAISE(ABORT, 'no entries today'); END;",
         nullptr},
    };
    // The header's change counter, user version and the change counter its page count is valid for.
    const auto withoutMark = [](QByteArray bytes) {
        for (const int at : {24, 60, 92})
            bytes.replace(at, 4, QByteArray(4, '\0'));
        return bytes;
    };
    for (const bool marked : {true, false}) {
        for (const auto &[rule, says] : rules) {
            SCOPED_TRACE(
                std::string(marked ? "a survey an entry has marked: " : "a survey no write has marked: ") +
                rule);
            const QString path = SurveyDatabasePath();
            CloseSurveyStore();
            QFile::remove(path);
            messages.clear();
            MakeStore(path, 30);
            if (marked) {
                OpenSurveyDatabase();
                StoreEntries({"2000"});
                CloseSurveyStore();
            }
            ExecInFile(path, rule);
            OpenSurveyDatabase();
            const QByteArray before = Contents(path);
            const Times times = TimesOf(path);
            StoreEntries({"3000"});
            ASSERT_EQ(messages.size(), 1u);
            ExpectNotSaved(messages[0], "3000", "rule");
            const QString &said = messages[0].text;
            const QByteArray after = Contents(path);
            if (marked) {
                EXPECT_EQ(after, before);
                EXPECT_TRUE(TimesOf(path) == times);
            } else {
                EXPECT_EQ(withoutMark(after), withoutMark(before));
                EXPECT_NE(qFromBigEndian<quint32>(after.constData() + 60), 0u) << "the survey took no mark";
                EXPECT_FALSE(said.contains("left the file as it is")) << said.toStdString();
            }
            if (says) {
                EXPECT_TRUE(said.contains(QString(says) + (marked ? " is." : " was, but for the mark")))
                    << said.toStdString();
            }
        }
    }
}

} // namespace

namespace {

// While it lives, the process's next call of the system's utimensat first runs the given work,
// once: what another program does just as the program sets the time of the survey file.
class BeforeTheTimeIsSet
{
public:
    explicit BeforeTheTimeIsSet(std::function<void()> work) { work_ = std::move(work); }
    ~BeforeTheTimeIsSet() { work_ = nullptr; }
    BeforeTheTimeIsSet(const BeforeTheTimeIsSet &) = delete;
    BeforeTheTimeIsSet &operator=(const BeforeTheTimeIsSet &) = delete;

    // Called before every call of utimensat.
    static void BeforeTheCall()
    {
        if (!work_)
            return;
        const std::function<void()> work = std::move(work_);
        work_ = nullptr;
        work();
    }

private:
    static inline std::function<void()> work_;
};

} // namespace

// The program's calls of the system's utimensat come here first: the test program links the data
// layer in. (The engine's file system offers no stand-in for this call.)
extern "C" int utimensat(int fd, const char *path, const timespec times[2], int flags) noexcept
{
    using Utimensat = int (*)(int, const char *, const timespec *, int);
    static const auto real = reinterpret_cast<Utimensat>(::dlsym(RTLD_NEXT, "utimensat"));
    BeforeTheTimeIsSet::BeforeTheCall();
    return real(fd, path, times, flags);
}

namespace {

std::string ModifiedAt(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return "(no file)";
    char text[64];
    std::snprintf(text, sizeof text, "%lld.%09ld", static_cast<long long>(info.st_mtim.tv_sec),
                  info.st_mtim.tv_nsec);
    return text;
}

// A copy of the survey with times of its own put at the path right after an entry's last write,
// before the program gives the file the time of its write: moved in over the file, or copied over
// it in place with its times set back (as cp -p copies), or moved in just as the program sets the
// time. It is no file of the program's: the entry is told as not saved, and the copy is left as it
// was put there, its modification time too; the next entry goes into it.
TEST_F(SurveyFile, ACopyMovedInRightAfterAnEntryIsWrittenKeepsItsTimes)
{
    const QString path = SurveyDatabasePath();
    const QString copy = folder.filePath("copy.mdb");
    // The copy's own times, long before the entry.
    const timespec own[2] = {{1262304000, 123456789}, {1262304000, 123456789}};
    const std::string ownText = "1262304000.123456789";
    const auto setOwnTimes = [&](const QString &file) {
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), own, 0), 0);
        ASSERT_EQ(ModifiedAt(file), ownText);
    };
    std::vector<int> copyCodes;
    const auto begin = [&] {
        ASSERT_NO_FATAL_FAILURE(BeginWithEntries(copy));
        copyCodes = Codes(copy);
        setOwnTimes(copy);
    };
    const auto moveIn = [&] {
        ASSERT_EQ(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()), 0);
    };
    const auto copyInPlace = [&] {
        CopyOver(copy, path);
        setOwnTimes(path);
    };
    // How many writes an entry makes, to the file and its journal.
    begin();
    const int writes = static_cast<int>(WritesOf([&] { StoreEntries({"3000"}); }).size());
    ASSERT_TRUE(messages.empty());
    ASSERT_GE(writes, 1);
    enum class When { AfterTheLastWrite, AsTheTimeIsSet };
    const struct
    {
        const char *name;
        std::function<void()> put;
        When when;
    } cases[] = {
        {"moved in over the file after the entry's last write", moveIn, When::AfterTheLastWrite},
        {"copied over the file in place, its times set back, after the entry's last write", copyInPlace,
         When::AfterTheLastWrite},
        {"moved in over the file as its time is set", moveIn, When::AsTheTimeIsSet},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        begin();
        if (HasFatalFailure())
            return;
        const QByteArray copied = Contents(copy);
        {
            int seen = 0;
            const EngineWrites afterTheLastWrite({}, [&](const QString &) {
                if (c.when == When::AfterTheLastWrite && ++seen == writes)
                    c.put();
            });
            const BeforeTheTimeIsSet asTheTimeIsSet(c.when == When::AsTheTimeIsSet ? c.put
                                                                                   : std::function<void()>());
            StoreEntries({"3000"});
        }
        ASSERT_EQ(messages.size(), 1u);
        ExpectNotSaved(messages[0], "3000", "was changed by another program");
        EXPECT_EQ(ModifiedAt(path), ownText) << "the copy was given another time";
        EXPECT_EQ(BytesOrMarker(path), copied) << "the copy was written into";
        StoreEntries({"4000"});
        EXPECT_EQ(messages.size(), 1u) << messages.back().text.toStdString();
        CloseSurveyStore();
        EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
        EXPECT_EQ(Codes(path), Joined(copyCodes, {4000}));
    }
}

} // namespace

namespace {

// While it lives, the reads of the file at the path given through the system's pread, which the
// data layer reads a journal with (the engine reads through pread64), fail as a failing disk's
// (EIO).
class FailingJournalReads
{
public:
    explicit FailingJournalReads(const QString &path) { path_ = QFile::encodeName(path); }
    ~FailingJournalReads() { path_.clear(); }
    FailingJournalReads(const FailingJournalReads &) = delete;
    FailingJournalReads &operator=(const FailingJournalReads &) = delete;

    static bool Fails(int fd) { return !path_.isEmpty() && NameOf(fd) == path_; }

private:
    static inline QByteArray path_;
};

} // namespace

namespace {

// While it lives, the first read of the file at the path given through the system's pread is cut
// short by a signal: before it reads anything (EINTR), or once it has read part of what was asked.
class InterruptedJournalRead
{
public:
    enum class When { BeforeAnything, PartWay };
    InterruptedJournalRead(const QString &path, When when)
    {
        path_ = QFile::encodeName(path);
        when_ = when;
        interrupted_ = false;
    }
    ~InterruptedJournalRead() { path_.clear(); }
    InterruptedJournalRead(const InterruptedJournalRead &) = delete;
    InterruptedJournalRead &operator=(const InterruptedJournalRead &) = delete;

    static bool Interrupted() { return interrupted_; }
    // Whether the read of fd is the one to cut short; it is cut short once.
    static bool Interrupts(int fd)
    {
        if (interrupted_ || path_.isEmpty() || NameOf(fd) != path_)
            return false;
        interrupted_ = true;
        return true;
    }
    static When HowFar() { return when_; }

private:
    static inline QByteArray path_;
    static inline When when_ = When::BeforeAnything;
    static inline bool interrupted_ = false;
};

} // namespace

// The data layer's calls of the system's pread come here first, as the test program links it in.
extern "C" ssize_t pread(int fd, void *buffer, size_t size, off_t offset)
{
    using Pread = ssize_t (*)(int, void *, size_t, off_t);
    static const auto real = reinterpret_cast<Pread>(::dlsym(RTLD_NEXT, "pread"));
    if (FailingJournalReads::Fails(fd)) {
        errno = EIO;
        return -1;
    }
    if (InterruptedJournalRead::Interrupts(fd)) {
        if (InterruptedJournalRead::HowFar() == InterruptedJournalRead::When::PartWay)
            return real(fd, buffer, std::min<size_t>(size, 100), offset);
        errno = EINTR;
        return -1;
    }
    return real(fd, buffer, size, offset);
}

namespace {

// The disk fails the reads of a journal left beside the survey as the start looks whose it is:
// whose it is cannot be told, and the engine would play it unjudged. The start is refused with the
// disk's error, and the file and the journal are left as they are. Once the disk reads again, the
// journal is played into its own file: the entry cut short is taken back.
TEST_F(SurveyFile, AJournalTheDiskCannotReadIsNotPlayedUnjudged)
{
    const QString path = SurveyDatabasePath();
    MakeStore(path, 3000);
    const std::vector<int> confirmed = Joined(Codes(path), {2000});
    ASSERT_NO_FATAL_FAILURE(EndedWhileWriting(folder.path(), {"2000"}, 2));
    const QByteArray file = Contents(path);
    const QByteArray journal = JournalOf(path);
    {
        const FailingJournalReads failing(QFileInfo(path).canonicalFilePath() + "-journal");
        const QString said = RefusedStart();
        EXPECT_TRUE(said.contains(QDir::toNativeSeparators(path))) << said.toStdString();
        EXPECT_TRUE(said.contains("disk I/O error")) << said.toStdString();
    }
    EXPECT_EQ(Contents(path), file);
    EXPECT_EQ(JournalOf(path), journal);
    ExpectOpensSoundWith(confirmed);
}

// A signal comes as the start reads the head of a journal that a write cut short left beside the
// survey: the system's read gives nothing, or part of what was asked. That tells nothing of the
// journal, and the read goes on: the journal is judged as ever, and played into its own file.
// The start recovers by itself, the file holding exactly the entries confirmed.
TEST_F(SurveyFile, AJournalReadCutShortByASignalIsReadOn)
{
    const QString path = SurveyDatabasePath();
    const std::pair<const char *, InterruptedJournalRead::When> cases[] = {
        {"before anything was read", InterruptedJournalRead::When::BeforeAnything},
        {"once part of it was read", InterruptedJournalRead::When::PartWay},
    };
    for (const auto &[name, when] : cases) {
        SCOPED_TRACE(name);
        const std::vector<int> confirmed = FreshSurveyFor({"2000"});
        ASSERT_NO_FATAL_FAILURE(EndedWhileWriting(folder.path(), {"2000"}, 2));
        const InterruptedJournalRead interrupted(QFileInfo(path).canonicalFilePath() + "-journal", when);
        ExpectRecoveredByItself(confirmed);
        EXPECT_TRUE(InterruptedJournalRead::Interrupted()) << "the journal was never read";
    }
}

// The disk fills up in the middle of the page an entry adds its row to, and fails every read of
// the file's header from then on, until the entry's write has ended: what the write left cannot
// be learnt while it goes on, nor can the write be taken back, and the entry is told as not saved
// for the disk's failure. The disk then reads again, and a backup may be copied over the file in
// place. What the file holds now is never taken for what the write left: the engine's taking back
// of the write, as the file held is next read, is refused as the disk's failure rather than played
// into what may be the backup, and the next entry opens the file anew with every check of a start,
// which judges the journal of the write. Beside the backup the journal is not the file's: the
// entry is refused, naming it, the backup and the journal are left as they are, and once the
// journal is moved away the backup opens with its own rows. Beside the file the write was cut
// short in, the journal takes the write back, and the entry is stored.
TEST_F(SurveyFile, AWriteWhoseOutcomeTheDiskHidIsNeverTakenForWhatTheFileHoldsLater)
{
    const QString path = SurveyDatabasePath();
    const QString backup = folder.filePath("backup.mdb");
    MakeStore(path, 3000);
    const std::vector<int> confirmed = Joined(Codes(path), {2000, 800});
    const std::pair<const char *, bool> cases[] = {
        {"nothing put over the file", false},
        {"a backup copied over the file", true},
    };
    for (const auto &[name, copy] : cases) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(BeginWithEntries(backup));
        const std::vector<int> backupCodes = Codes(backup);
        const QString file = QFileInfo(path).canonicalFilePath();
        FailingDisk disk;
        {
            int seen = 0;
            const EngineWrites filling([&](const QString &written) {
                if (written == file && ++seen == 2) {
                    EngineWrites::FillUpInTheNextWrite();
                    disk.FailReads(path, 0, 0);
                }
            });
            StoreEntries({"3000"});
        }
        ASSERT_EQ(messages.size(), 1u);
        ExpectNotSaved(messages[0], "3000", "disk");
        EXPECT_FALSE(messages[0].text.contains("another program")) << messages[0].text.toStdString();
        ASSERT_TRUE(JournalOf(path).startsWith("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7"))
            << "the write was taken back at once";
        disk.ReadWell();
        if (copy)
            CopyOver(backup, path);
        const QByteArray put = Contents(path);
        const QByteArray journal = JournalOf(path);
        // The file held is read before any look at it.
        try {
            const std::unique_ptr<platform::dao::Recordset> survey =
                SurveyDatabase->OpenRecordset(QStringLiteral("Survey"), platform::dao::dbOpenDynaset);
            survey->IsEmpty();
            ADD_FAILURE() << "the write was taken back into what the file holds now";
        } catch (const platform::dao::Error &error) {
            EXPECT_TRUE(error.message().contains("disk I/O error")) << error.message().toStdString();
        }
        EXPECT_EQ(Contents(path), put) << "the file was written into";
        EXPECT_EQ(JournalOf(path), journal);
        StoreEntries({"4000"});
        if (!copy) {
            EXPECT_EQ(messages.size(), 1u) << messages.back().text.toStdString();
            CloseSurveyStore();
            ExpectOpensSoundWith(Joined(confirmed, {4000}));
            continue;
        }
        ASSERT_EQ(messages.size(), 2u);
        ExpectNotSaved(messages[1], "4000", QDir::toNativeSeparators(path + "-journal"));
        ExpectRefusedBesideAJournal(messages[1].text);
        EXPECT_EQ(Contents(path), put) << "the backup was written into";
        EXPECT_EQ(JournalOf(path), journal);
        ASSERT_TRUE(QFile::rename(path + "-journal", folder.filePath("journal-kept")));
        ExpectOpensSoundWith(backupCodes);
        QFile::remove(folder.filePath("journal-kept"));
    }
}

// An entry's write fails on a disk that fails every write from then on, so that it cannot be taken
// back at once; the disk still reads, and what the write left is learnt. The engine takes the write
// back from its journal as the file held is next read: at a read outside any write of the
// program's, or as a transaction of the program's begins, which that failure then ends. That taking
// back fails too, on a disk that then fails the reads of the file's header as well, so that what it
// left cannot be learnt. The disk reads and writes again, and a backup is copied over the file in
// place. What the file holds now is never taken for what the failed taking back left: the engine's
// next taking back is refused as the disk's failure rather than played into the backup, which is
// left as it was copied.
TEST_F(SurveyFile, ATakingBackThatFailsAtAReadIsNeverLearntFromWhatTheFileHoldsLater)
{
    const QString path = SurveyDatabasePath();
    const QString backup = folder.filePath("backup.mdb");
    const auto read = [] {
        const std::unique_ptr<platform::dao::Recordset> survey =
            SurveyDatabase->OpenRecordset(QStringLiteral("Survey"), platform::dao::dbOpenDynaset);
        survey->IsEmpty();
    };
    const struct
    {
        const char *name;
        std::function<void()> takesBack;
    } cases[] = {
        {"at a read", read},
        {"as a transaction begins", [] { SurveyDatabase->BeginTrans(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CloseSurveyStore();
        messages.clear();
        for (const QString &name : {path, path + "-journal", backup})
            QFile::remove(name);
        ASSERT_NO_FATAL_FAILURE(BeginWithEntries(backup));
        const QString file = QFileInfo(path).canonicalFilePath();
        FailingDisk disk;
        {
            int seen = 0;
            const EngineWrites failing([&](const QString &written) {
                if (written == file && ++seen == 2)
                    EngineWrites::FailFromNowOn();
            });
            StoreEntries({"3000"});
        }
        ASSERT_EQ(messages.size(), 1u);
        ExpectNotSaved(messages[0], "3000", "disk I/O error");
        ASSERT_TRUE(JournalOf(path).startsWith("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7"))
            << "the write was taken back at once";
        {
            const EngineWrites failing([&](const QString &written) {
                if (written != file)
                    return;
                disk.FailReads(path, 0, 0);
                EngineWrites::FailFromNowOn();
            });
            EXPECT_THROW(c.takesBack(), platform::dao::Error) << "the write was taken back";
        }
        disk.ReadWell();
        CopyOver(backup, path);
        const QByteArray put = Contents(path);
        try {
            read();
            ADD_FAILURE() << "the write was taken back into what the file holds now";
        } catch (const platform::dao::Error &error) {
            EXPECT_TRUE(error.message().contains("disk I/O error")) << error.message().toStdString();
        }
        EXPECT_EQ(Contents(path), put) << "the backup was written into";
    }
}

// The disk fails the read of the file's header once, as the look before an entry reads it: that is
// the disk's failure, not another program's write. The entry is told as not saved with the disk's
// error, the file held stays held (it is not let go and opened again, as one that another program
// wrote would be), and the next entry goes into it.
TEST_F(SurveyFile, AHeaderThatCannotBeReadBeforeAnEntryIsTheDisksFailure)
{
    const QString path = SurveyDatabasePath();
    MakeStore(path, 3000);
    const std::vector<int> confirmed = Joined(Codes(path), {2000});
    ASSERT_NO_FATAL_FAILURE(BeginWithEntries());
    const std::weak_ptr<Database> held = SurveyDatabase;
    {
        FailingDisk disk;
        disk.FailReads(path, 0, 0, 1);
        StoreEntries({"3000"});
        ASSERT_EQ(messages.size(), 1u);
        ExpectNotSaved(messages[0], "3000", "disk I/O error");
        EXPECT_FALSE(messages[0].text.contains("another program")) << messages[0].text.toStdString();
        EXPECT_TRUE(held.lock() == SurveyDatabase) << "the file held was let go";
        StoreEntries({"4000"});
        EXPECT_EQ(messages.size(), 1u) << messages.back().text.toStdString();
        EXPECT_TRUE(held.lock() == SurveyDatabase) << "the file held was let go";
    }
    EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
    EXPECT_EQ(Codes(path), Joined(confirmed, {4000}));
}

} // namespace
