// The journal beside the survey while the program runs: removed, or something else put at its
// name, as another program or the clerk may. The engine keeps the journal it writes the survey's
// changes through open for the whole run: the journal is made again at its name before anything
// more is written, or the write is refused and told, with nothing written; a kill or a power cut at
// any write or sync after that leaves a survey that the next start takes over by itself, with every
// row confirmed.
#include "PowerCuts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::dao::dbInteger;
using platform::dao::dbLong;

// Whether a descriptor of the process opens its file to be read or written: a reference to a file
// that opens nothing of it (O_PATH), which the program keeps to the files that are its own, does
// not.
bool OpensItsFile(const QString &fd)
{
    QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
    if (!info.open(QIODevice::ReadOnly))
        return true;
    for (const QByteArray &line : info.readAll().split('\n'))
        if (line.startsWith("flags:"))
            return (line.mid(6).trimmed().toLongLong(nullptr, 8) & O_PATH) == 0;
    return true;
}

// The names, as the system gives them, of the files the process has open to read or write whose
// names hold the journal's: one removed from its name has " (deleted)" after it.
QStringList OpenJournals()
{
    QStringList open;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QByteArray name = NameOf(fd.toInt());
        if (name.contains("PostCodes.mdb-journal") && OpensItsFile(fd))
            open << QFile::decodeName(name);
    }
    return open;
}

// What may come to stand at the journal's name while the program runs: the journal removed, and
// then perhaps something else put there.
enum class Put { Nothing, Pipe, Folder, Link, OtherFile, SecondName };

struct NameChange
{
    const char *key; // in the test's name
    Put put;
    // What the refusal says stands there, after the journal's name; none where nothing is refused.
    const char *says;
};

// The journal removed; or removed and a pipe put there.
const NameChange JournalRemoved{"JournalRemoved", Put::Nothing, nullptr};
const NameChange PipePut{"PipePut", Put::Pipe, ", and a pipe, a device or a socket stands there"};

// Removes what stands at the journal's name, and puts there what is given.
void ChangeTheName(const QString &journal, Put put, const QString &folder)
{
    const QByteArray name = QFile::encodeName(journal);
    if (::unlink(name.constData()) != 0)
        ::rmdir(name.constData());
    switch (put) {
    case Put::Nothing:
        break;
    case Put::Pipe:
        ::mkfifo(name.constData(), 0600);
        break;
    case Put::Folder:
        ::mkdir(name.constData(), 0700);
        break;
    case Put::Link: {
        const QString kept = folder + "/kept-journal";
        QFile file(kept);
        if (file.open(QIODevice::WriteOnly))
            file.write("kept");
        file.close();
        QFile::link(kept, journal);
        break;
    }
    case Put::OtherFile: {
        QFile file(journal);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(8192, 'k'));
        break;
    }
    case Put::SecondName: {
        const QString kept = folder + "/kept-file";
        QFile file(kept);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(8192, 'k'));
        file.close();
        ::link(QFile::encodeName(kept).constData(), name.constData());
        break;
    }
    }
}

// Moves away what was put at the journal's name, as the clerk does when told.
void MoveAway(const QString &journal, Put put)
{
    if (put == Put::Nothing)
        return;
    const QByteArray name = QFile::encodeName(journal);
    if (::unlink(name.constData()) != 0)
        ::rmdir(name.constData());
}

// A write of the program's to the survey, with how the survey stands before it. The work returns
// what the clerk would be told: empty where the write went in.
struct AWrite
{
    const char *key; // in the test's name
    const char *name;
    const char *before; // SQL run on the survey before the program opens it
    QString (*work)();
    // The postcode the write adds to Survey, 0 for none.
    int adds;
};

QString Told(const std::function<void()> &write)
{
    try {
        write();
    } catch (const platform::dao::Error &error) {
        return error.message();
    }
    return QString();
}

QString AnEntry()
{
    return StoreSurveyEntry(QStringLiteral("9999")) ? QString() : QStringLiteral("not stored");
}

// The analysis's writes, as it makes them: its table of counters dropped and made, the counters
// written in one transaction, and the table dropped at its end.
QString TheAnalysissTableDroppedAndMade()
{
    return Told([] {
        SurveyDatabase->DeleteTableDef(QStringLiteral("Analysis"));
        CreateTableByScratchDef(QStringLiteral("Analysis"), {{"Code", dbInteger}, {"Sales", dbLong}});
    });
}

// Fewer counters than the analysis writes (one for each key from 1 to 9999), enough for their write
// to take many pages of the file.
constexpr int Counters = 3000;

QString TheCounters()
{
    return Told([] {
        AnalysisRecordset =
            SurveyDatabase->OpenRecordset(QStringLiteral("Analysis"), platform::dao::dbOpenDynaset);
        PopulateRecordset(*AnalysisRecordset);
        SurveyDatabase->BeginTrans();
        for (int key = 1; key <= Counters; ++key) {
            AnalysisRecordset->AddNew();
            AnalysisRecordset->SetValue(QStringLiteral("Code"), key);
            AnalysisRecordset->SetValue(QStringLiteral("Sales"), key % 7);
            AnalysisRecordset->Update();
        }
        SurveyDatabase->CommitTrans();
        AnalysisRecordset.reset();
    });
}

QString TheAnalysissTableDropped()
{
    return Told([] { SurveyDatabase->DeleteTableDef(QStringLiteral("Analysis")); });
}

const char *const WithAnalysis = "CREATE TABLE Analysis (Code SMALLINT, Sales INTEGER);"
                                 "INSERT INTO Analysis VALUES (800, 3), (2000, 5);";

const AWrite Writes[] = {
    {"AnEntry", "an entry", "", AnEntry, 9999},
    {"TheAnalysissTableDroppedAndMade", "the analysis's table dropped and made", WithAnalysis,
     TheAnalysissTableDroppedAndMade, 0},
    {"TheCounters", "the analysis's counters written",
     "CREATE TABLE Analysis (Code SMALLINT, Sales INTEGER);", TheCounters, 0},
    {"TheAnalysissTableDropped", "the analysis's table dropped at its end", WithAnalysis,
     TheAnalysissTableDropped, 0},
};

void PrintTo(const AWrite &write, std::ostream *os)
{
    *os << write.key;
}

void PrintTo(const NameChange &change, std::ostream *os)
{
    *os << change.key;
}

// The survey for a case: 300 entries, as a write of the program's would find it, and the program
// holding it with an entry (2000) stored, so that the engine has its journal open.
class JournalName : public SurveyFile
{
protected:
    QString Journal() const { return SurveyDatabasePath() + "-journal"; }

    // Makes the survey afresh, opens it and stores 2000; gives the postcodes it then holds.
    std::vector<int> HeldWithAnEntry(const AWrite &write)
    {
        Afresh();
        MakeStore(SurveyDatabasePath(), 300);
        if (*write.before)
            ExecInFile(SurveyDatabasePath(), write.before);
        const std::vector<int> made = Codes(SurveyDatabasePath());
        OpenSurveyDatabase();
        StoreEntries({"2000"});
        [&] { ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString(); }();
        return Joined(made, {2000});
    }

    // After the survey was let go: a start takes it over without a word, it is sound, and holds
    // the postcodes given, and the one the write adds where the write went in whole before it was
    // ended (never where it did not: a write is whole or not at all).
    void ExpectTakenOver(const std::vector<int> &before, int adds)
    {
        CloseSurveyStore();
        messages.clear();
        EXPECT_NO_THROW(OpenSurveyDatabase());
        EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
        CloseSurveyStore();
        EXPECT_EQ(QueryFile(SurveyDatabasePath(), "PRAGMA integrity_check"), Sound);
        const std::vector<int> codes = Codes(SurveyDatabasePath());
        EXPECT_TRUE(codes == before || (adds != 0 && codes == Joined(before, {adds})))
            << "the survey holds " << codes.size() << " entries, " << before.size() << " before the write";
    }
};

} // namespace

// The journal is removed while the program holds the survey, between two of its writes. The next
// write of every kind (an entry, the analysis's table dropped and made, its counters written, its
// table dropped) goes in without a word, and the journal that the engine writes it through is the
// one at the journal's name, made again there: no journal of the program's is left open where no
// start would find it.
TEST_F(JournalName, AJournalRemovedWhileTheProgramRunsIsMadeAgainBeforeTheNextWrite)
{
    const QString journal = Journal();
    for (const AWrite &write : Writes) {
        SCOPED_TRACE(write.name);
        std::vector<int> before;
        ASSERT_NO_FATAL_FAILURE(before = HeldWithAnEntry(write));
        ASSERT_EQ(OpenJournals(), QStringList{QFileInfo(journal).canonicalFilePath()});
        ASSERT_TRUE(QFile::remove(journal));
        EXPECT_EQ(write.work(), QString());
        EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
        EXPECT_TRUE(QFile::exists(journal)) << "no journal at its name";
        EXPECT_EQ(OpenJournals(), QStringList{QFileInfo(journal).canonicalFilePath()});
        ExpectTakenOver(write.adds ? Joined(before, {write.adds}) : before, 0);
    }
}

// Something other than the journal the engine writes through is put at the journal's name while
// the program holds the survey: the journal removed and a pipe, a folder, a link, another file or a
// second name of another file put there, between two writes or during a write, at the first sync
// of its journal, before it has reached the survey; or, before the first write of the run, while
// the engine has no journal open yet, a pipe, a folder, a link or a second name of another file,
// into which the engine would write its journal. The write (an entry, or the analysis's table made)
// is refused before anything is written, and the clerk is told what stands there and what to do:
// the survey and what stands there are left byte for byte as they were, and the survey reads on.
// Once what stands there is moved away, the write goes in, through a journal at the journal's name.
TEST_F(JournalName, SomethingPutAtTheJournalsNameIsToldAndNothingIsWritten)
{
    const QString journal = Journal();
    const QString file = QDir::toNativeSeparators(SurveyDatabasePath());
    const struct
    {
        const char *name;
        Put put;
        bool journalOpen;
        const char *says;
    } cases[] = {
        {"a pipe", Put::Pipe, true, ", and a pipe, a device or a socket stands there"},
        {"a folder", Put::Folder, true, ", and a folder stands there"},
        {"a link", Put::Link, true, ", and a link, which the engine does not follow, stands there"},
        {"another file", Put::OtherFile, true,
         ", and another file, which is not the journal that Kestrova writes through, stands there"},
        {"a second name of another file", Put::SecondName, true,
         ", and a second name of another file (a hard link), which the engine would write into or remove "
         "along with that file's content stands there"},
        {"a pipe, before the first write", Put::Pipe, false,
         ", and a pipe, a device or a socket stands there"},
        {"a folder, before the first write", Put::Folder, false, ", and a folder stands there"},
        {"a link, before the first write", Put::Link, false,
         ", and a link, which the engine does not follow, stands there"},
        {"a second name of another file, before the first write", Put::SecondName, false,
         ", and a second name of another file (a hard link), which the engine would write into or remove "
         "along with that file's content stands there"},
    };
    for (const AWrite &write : {Writes[0], Writes[1]}) {
        for (const auto &c : cases) {
            for (const bool during : {false, true}) {
                if (during && !c.journalOpen)
                    continue;
                SCOPED_TRACE(std::string(write.name) + ", " + c.name + (during ? ", during the write" : ""));
                std::vector<int> before;
                if (c.journalOpen) {
                    ASSERT_NO_FATAL_FAILURE(before = HeldWithAnEntry(write));
                } else {
                    Afresh();
                    MakeStore(SurveyDatabasePath(), 300);
                    if (*write.before)
                        ExecInFile(SurveyDatabasePath(), write.before);
                    before = Codes(SurveyDatabasePath());
                    OpenSurveyDatabase();
                    ASSERT_TRUE(OpenJournals().isEmpty());
                }
                resets = 0;
                const QByteArray survey = Contents(SurveyDatabasePath());
                QByteArray standing;
                const auto change = [&] {
                    ChangeTheName(journal, c.put, folder.path());
                    standing = BytesOrMarker(journal);
                };
                QString told;
                if (during) {
                    bool changed = false;
                    const EngineSyncs changing([&](const QString &synced) {
                        if (!changed && QFileInfo(synced).fileName() == "PostCodes.mdb-journal") {
                            changed = true;
                            change();
                        }
                    });
                    told = write.work();
                    ASSERT_TRUE(changed);
                } else {
                    change();
                    told = write.work();
                }
                QString said = told;
                if (write.adds != 0) {
                    ASSERT_EQ(messages.size(), 1u);
                    ExpectNotSaved(messages[0], "9999", "");
                    said = messages[0].text;
                }
                EXPECT_TRUE(said.contains(
                    QStringLiteral(
                        "The database engine keeps the journal of every change to %1 beside it, as %2")
                        .arg(file, QDir::toNativeSeparators(journal))))
                    << said.toStdString();
                EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
                EXPECT_TRUE(said.contains("move or rename it, then try again.")) << said.toStdString();
                EXPECT_TRUE(said.contains(QStringLiteral("Kestrova has written nothing to %1").arg(file)))
                    << said.toStdString();
                EXPECT_EQ(resets, 0);
                EXPECT_EQ(Contents(SurveyDatabasePath()), survey) << "the survey was written";
                EXPECT_EQ(BytesOrMarker(journal), standing)
                    << "what stands at the journal's name was written";
                // The engine took back what it had begun, and reads the survey on.
                EXPECT_NO_THROW(OpenSurveyTable());
                MoveAway(journal, c.put);
                messages.clear();
                EXPECT_EQ(write.work(), QString());
                EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
                EXPECT_EQ(OpenJournals(), QStringList{QFileInfo(journal).canonicalFilePath()});
                ExpectTakenOver(write.adds ? Joined(before, {write.adds}) : before, 0);
            }
        }
    }
}

// A pipe put at the journal's name once a write has reached the survey (the analysis's counters,
// after the first of their writes to the file): the write goes on to its end, as refused it would
// leave the survey half written for certain, and goes in whole; the pipe is left as it is, and the
// next write is refused and told.
TEST_F(JournalName, SomethingPutAtTheJournalsNameOnceAWriteHasReachedTheSurveyLetsItEnd)
{
    const QString journal = Journal();
    const AWrite &counters = Writes[2];
    std::vector<int> before;
    ASSERT_NO_FATAL_FAILURE(before = HeldWithAnEntry(counters));
    QByteArray standing;
    {
        bool changed = false;
        const EngineWrites changing({}, [&](const QString &written) {
            if (!changed && QFileInfo(written).fileName() == "PostCodes.mdb") {
                changed = true;
                ChangeTheName(journal, Put::Pipe, folder.path());
                standing = BytesOrMarker(journal);
            }
        });
        EXPECT_EQ(counters.work(), QString());
        ASSERT_TRUE(changed);
    }
    EXPECT_EQ(BytesOrMarker(journal), standing);
    StoreEntries({"3000"});
    ASSERT_EQ(messages.size(), 1u);
    ExpectNotSaved(messages[0], "3000", ", and a pipe, a device or a socket stands there");
    MoveAway(journal, Put::Pipe);
    CloseSurveyStore();
    EXPECT_EQ(QueryFile(SurveyDatabasePath(), "PRAGMA integrity_check"), Sound);
    EXPECT_EQ(QueryFile(SurveyDatabasePath(), "SELECT COUNT(*), SUM(Code) FROM Analysis"),
              (std::vector<std::vector<QVariant>>{{Counters, Counters * (Counters + 1) / 2}}));
    ExpectTakenOver(before, 0);
}

namespace {

// Where in the work the journal's name is changed: just before its moment given (0: before the
// work; -1: never), or, afterIt, just after that moment, a write.
struct ChangeAt
{
    int moment = -1;
    bool afterIt = false;
};

std::string Described(const ChangeAt &at)
{
    return std::string("the name changed ") + (at.afterIt ? "after" : "before") + " moment " +
           std::to_string(at.moment);
}

// When in the work the journal's name is changed.
enum class When {
    BeforeTheWrite,
    // Just before the first or the second sync of the write's journal, which come before the write
    // reaches the survey file.
    AtTheJournalsFirstSync,
    AtTheJournalsSecondSync,
    // Just after the write's last write to the survey file before the file's first sync.
    AfterTheLastWriteToTheFile,
};

struct WhenChanged
{
    const char *key; // in the test's name
    When when;
};

const WhenChanged Whens[] = {
    {"BeforeTheWrite", When::BeforeTheWrite},
    {"AtTheJournalsFirstSync", When::AtTheJournalsFirstSync},
    {"AtTheJournalsSecondSync", When::AtTheJournalsSecondSync},
    {"AfterTheLastWriteToTheFile", When::AfterTheLastWriteToTheFile},
};

void PrintTo(const WhenChanged &when, std::ostream *os)
{
    *os << when.key;
}

using NameChangeCase = std::tuple<AWrite, NameChange, WhenChanged>;

// A write of each kind, after the journal's name was changed while the program held the survey:
// before the write, or during it: before the write reached the survey file (just before one of
// the syncs that come first, the journal's), or, the journal removed, after the write's last write
// to the survey file before the file's sync. Each is a case of its own.
class JournalNameChanged : public JournalName, public ::testing::WithParamInterface<NameChangeCase>
{
protected:
    // The moments of the work, in a child that holds the survey as HeldWithAnEntry leaves it: each
    // of the engine's writes ("w") and syncs ("s") of any file, the folder's included, with the
    // file's name, and last what the clerk is told ("told", then the words). The name is changed
    // where changeAt says, and the child ended (_exit) just before the moment endAt (0: never),
    // after ending has run. around runs at every other moment, given what it is and the file, just
    // before it; afterWrite just after every write.
    QString Run(ChangeAt changeAt, int endAt,
                const std::function<void(const char *, const QString &)> &around = {},
                const std::function<void()> &ending = {},
                const std::function<void(const QString &)> &afterWrite = {})
    {
        const auto &[write, change, when] = GetParam();
        const QString journal = Journal();
        const QString path = folder.path();
        return InChild([&] {
            OpenSurveyDatabase();
            StoreEntries({"2000"});
            QString boxed;
            platform::SetMessageHandler([&boxed](const QString &text, platform::MessageIcon, const QString &,
                                                 platform::Answer) { boxed += text; });
            QStringList seen;
            int moment = 0;
            const auto at = [&](const char *what, const QString &file) {
                ++moment;
                if (moment == changeAt.moment && !changeAt.afterIt)
                    ChangeTheName(journal, change.put, path);
                if (moment == endAt) {
                    if (ending)
                        ending();
                    _exit(0);
                }
                if (around)
                    around(what, file);
                seen << QStringLiteral("%1 %2").arg(what, QFileInfo(file).fileName());
            };
            if (changeAt.moment == 0)
                ChangeTheName(journal, change.put, path);
            const EngineWrites writes([&](const QString &file) { at("w", file); },
                                      [&](const QString &file) {
                                          if (moment == changeAt.moment && changeAt.afterIt)
                                              ChangeTheName(journal, change.put, path);
                                          if (afterWrite)
                                              afterWrite(file);
                                      });
            const EngineSyncs syncs([&](const QString &file) { at("s", file); });
            const QString told = write.work();
            return seen.join('\n') + "\ntold " + told + boxed;
        });
    }

    // Where the name is changed, among the moments of the work, for the case's When; nothing
    // where the work has no such moment.
    std::optional<ChangeAt> ChangeMoment(const QStringList &moments)
    {
        std::vector<int> syncs;
        for (int i = 0; i < moments.size() && moments[i] != "w PostCodes.mdb"; ++i)
            if (moments[i] == "s PostCodes.mdb-journal")
                syncs.push_back(i + 1);
        const qsizetype lastWrite =
            moments.lastIndexOf("w PostCodes.mdb", moments.indexOf("s PostCodes.mdb"));
        switch (std::get<2>(GetParam()).when) {
        case When::BeforeTheWrite:
            return ChangeAt{0, false};
        case When::AtTheJournalsFirstSync:
            return syncs.empty() ? std::nullopt : std::optional<ChangeAt>({syncs[0], false});
        case When::AtTheJournalsSecondSync:
            return syncs.size() < 2 ? std::nullopt : std::optional<ChangeAt>({syncs[1], false});
        case When::AfterTheLastWriteToTheFile:
            return lastWrite < 0 ? std::nullopt
                                 : std::optional<ChangeAt>({static_cast<int>(lastWrite) + 1, true});
        }
        return std::nullopt;
    }

    // The program ended (killed) just before each of the moments of the work after the name was
    // changed, in the part of them given; the last part goes on to the moment where the work, not
    // ended, has finished. Each kill is followed by the next start, which takes the survey over;
    // the test tells how many kills it made.
    void ExpectTakenOverAfterEveryKill(Part part)
    {
        const auto &[write, change, when] = GetParam();
        ASSERT_NO_FATAL_FAILURE(PutBack());
        const QStringList dry = Run({}, 0).split('\n');
        const std::optional<ChangeAt> moment = ChangeMoment(dry);
        ASSERT_TRUE(moment) << dry.join('\n').toStdString();
        const ChangeAt changeAt = *moment;
        // Not ended, the write of a pipe's case is refused, and told; the others go in.
        ASSERT_NO_FATAL_FAILURE(PutBack());
        const QString run = Run(changeAt, 0);
        const qsizetype toldAt = run.lastIndexOf("\ntold ");
        const QString told = run.mid(toldAt + 1);
        MoveAway(Journal(), change.put);
        if (change.says) {
            EXPECT_TRUE(told.contains(change.says)) << Described(changeAt) << ": " << told.toStdString();
        } else {
            EXPECT_EQ(told, "told ") << Described(changeAt);
        }
        // The moments after the change: those of the whole work, less those up to the change.
        const int moments = toldAt <= 0 ? 0 : static_cast<int>(run.left(toldAt).count('\n')) + 1;
        const int after = std::max(moments - changeAt.moment, 0);
        const auto [first, next] = PointsOf(after, part);
        const int from = changeAt.moment + 1 + first;
        const int upTo = changeAt.moment + 1 + next;
        int kills = 0;
        for (int endAt = from; part.IsLast() || endAt < upTo; ++endAt) {
            SCOPED_TRACE(Described(changeAt) + ", killed before moment " + std::to_string(endAt) + " of " +
                         std::to_string(moments));
            ASSERT_LT(endAt, 500) << "the work is never ended";
            ASSERT_NO_FATAL_FAILURE(PutBack());
            const QString ended = Run(changeAt, endAt);
            MoveAway(Journal(), change.put);
            if (ended != QString()) {
                // Only the last part goes on to the work's end.
                EXPECT_TRUE(part.IsLast()) << "the work ended before its last moment counted";
                break;
            }
            ++kills;
            ExpectTakenOver(before_, write.adds);
            if (HasFailure())
                return;
        }
        RecordProperty("kills", kills);
        // With a pipe at the name before it, the write writes and syncs nothing at all.
        if (change.says && when.when == When::BeforeTheWrite) {
            EXPECT_EQ(kills, 0);
        } else {
            EXPECT_GT(kills, 0);
        }
    }

    void SetUp() override
    {
        JournalName::SetUp();
        Afresh();
        // A few pages of entries: each case starts and checks it once for every kill or power cut.
        MakeStore(SurveyDatabasePath(), 300);
        if (const char *sql = std::get<0>(GetParam()).before; *sql)
            ExecInFile(SurveyDatabasePath(), sql);
        made_ = Contents(SurveyDatabasePath());
        before_ = Joined(Codes(SurveyDatabasePath()), {2000});
    }

    // The survey as the case begins, made once, before the child opens it and stores 2000: put
    // back as it was for every child, with nothing beside it.
    void PutBack()
    {
        CloseSurveyStore();
        messages.clear();
        for (const QString &name :
             {SurveyDatabasePath(), Journal(), SurveyDatabasePath() + "-wal", SurveyDatabasePath() + "-shm"})
            QFile::remove(name);
        QFile::remove(folder.filePath("kept-journal"));
        QFile out(SurveyDatabasePath());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(made_), made_.size());
    }

    std::vector<int> before_;
    QByteArray made_;
};

} // namespace

// The program is ended (killed) just before any one of the write's moments, each of the engine's
// writes and syncs of any file, after the name was changed at the case's moment. Once what was put
// at the name is moved away, the next start takes the survey over by itself: it is sound, and
// holds every entry confirmed. Where a pipe stands at the name before the write has written
// anything, the write is refused before anything is written to the survey, and told. The kills in
// each quarter of the moments after the change are cases of their own, run apart.
TEST_P(JournalNameChanged, AKillAtAnyWriteOrSyncInTheFirstQuarterAfterItLosesNothing)
{
    ExpectTakenOverAfterEveryKill({0, 4});
}

TEST_P(JournalNameChanged, AKillAtAnyWriteOrSyncInTheSecondQuarterAfterItLosesNothing)
{
    ExpectTakenOverAfterEveryKill({1, 4});
}

TEST_P(JournalNameChanged, AKillAtAnyWriteOrSyncInTheThirdQuarterAfterItLosesNothing)
{
    ExpectTakenOverAfterEveryKill({2, 4});
}

TEST_P(JournalNameChanged, AKillAtAnyWriteOrSyncInTheLastQuarterAfterItLosesNothing)
{
    ExpectTakenOverAfterEveryKill({3, 4});
}

// The power goes just before any one of the write's syncs, of any file (the folder's included),
// after the name was changed at the case's moment. It takes what the system had not put on the
// disk of the survey file's writes since its last sync, in every way of WaysToLose, with the
// journal's writes it held or without them; and the journal's name, made again at a moment after
// the folder was last synced. Once what was put at the name is moved away, the next start takes
// the survey over by itself.
TEST_P(JournalNameChanged, APowerCutAtAnySyncAfterItLosesNothing)
{
    const auto &[write, change, when] = GetParam();
    const QString keptAt = folder.filePath("cached-writes");
    const QString unsyncedName = folder.filePath("journal-name-unsynced");
    ASSERT_NO_FATAL_FAILURE(PutBack());
    const QStringList dry = Run({}, 0).split('\n');
    const QString file = QFileInfo(SurveyDatabasePath()).canonicalFilePath();
    const QString journal = file + "-journal";
    const QString folderName = QFileInfo(file).absolutePath();
    const std::optional<ChangeAt> moment = ChangeMoment(dry);
    ASSERT_TRUE(moment) << dry.join('\n').toStdString();
    const ChangeAt changeAt = *moment;
    // The moments of the work with the name changed, and of them the syncs after the change;
    // where the write had reached the survey file before the change, only from the file's sync
    // on: the journal is made again before it, and a power cut that comes while it is made, the
    // file's writes unsynced, is one that no look could have come before.
    ASSERT_NO_FATAL_FAILURE(PutBack());
    const QStringList moments = Run(changeAt, 0).split('\n');
    int cuts = 0;
    const int firstCut = changeAt.afterIt
                             ? static_cast<int>(moments.indexOf("s PostCodes.mdb", changeAt.moment)) + 1
                             : changeAt.moment + 1;
    for (int endAt = firstCut; endAt > 0 && endAt < moments.size(); ++endAt) {
        if (!moments[endAt - 1].startsWith("s "))
            continue;
        ASSERT_NO_FATAL_FAILURE(PutBack());
        QFile::remove(keptAt);
        QFile::remove(unsyncedName);
        const CachedWrites cache({file, journal});
        // A file at the journal's name that the folder on the disk does not hold yet: one made
        // there since the folder was last synced (what stood there as the work began was made
        // with the entry before it, and synced with its folder then).
        bool begun = false;
        ino_t known = 0;
        bool unsynced = false;
        const QString ended = Run(
            changeAt, endAt,
            [&](const char *what, const QString &at) {
                struct stat there = {};
                const bool found = ::lstat(QFile::encodeName(journal).constData(), &there) == 0;
                if (!begun) {
                    begun = true;
                    known = found ? there.st_ino : 0;
                } else if (found && there.st_ino != known) {
                    known = there.st_ino;
                    unsynced = true;
                }
                if (*what == 'w') {
                    CachedWrites::Before(at);
                } else {
                    CachedWrites::Synced(at);
                    if (at == folderName)
                        unsynced = false;
                }
            },
            [&] {
                CachedWrites::Save(keptAt);
                if (unsynced) {
                    QFile mark(unsyncedName);
                    mark.open(QIODevice::WriteOnly);
                }
            },
            [](const QString &written) { CachedWrites::After(written); });
        ASSERT_EQ(ended, QString());
        MoveAway(Journal(), change.put);
        const std::vector<CachedWrites::Write> cached = CachedWrites::Load(keptAt);
        const bool nameUnsynced = QFile::exists(unsyncedName);
        std::vector<QByteArray> left;
        std::vector<std::vector<CachedWrites::Write>> heldFor;
        for (const QString &name : {file, journal}) {
            heldFor.emplace_back();
            std::copy_if(cached.begin(), cached.end(), std::back_inserter(heldFor.back()),
                         [&name](const CachedWrites::Write &w) { return w.file == name; });
            left.push_back(QFile::exists(name) ? Contents(name) : QByteArray());
        }
        const bool journalLeft = QFile::exists(journal);
        if (!heldFor[0].empty())
            ++cuts;
        for (const auto &[way, kept] : WaysToLose(heldFor[0])) {
            // The journal as the process left it; its writes held lost; its name lost.
            for (const int journalCut : {0, 1, 2}) {
                if ((journalCut == 1 && heldFor[1].empty()) || (journalCut == 2 && !nameUnsynced))
                    continue;
                SCOPED_TRACE(Described(changeAt) + ", the power cut before moment " + std::to_string(endAt) +
                             " (" + moments[endAt - 1].toStdString() + "), the survey file's writes: " + way +
                             (journalCut == 1   ? "; the journal's writes lost"
                              : journalCut == 2 ? "; the journal's name lost"
                                                : ""));
                CloseSurveyStore();
                QFile out(file);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
                const QByteArray bytes = AfterAPowerCut(left[0], heldFor[0], kept);
                ASSERT_EQ(out.write(bytes), bytes.size());
                out.close();
                QFile::remove(journal);
                if (journalLeft && journalCut != 2) {
                    std::vector<Kept> keep(heldFor[1].size());
                    for (std::size_t i = 0; i < keep.size(); ++i)
                        keep[i] = journalCut == 1 ? Kept{} : Kept{0, heldFor[1][i].written.size()};
                    QFile kept1(journal);
                    ASSERT_TRUE(kept1.open(QIODevice::WriteOnly));
                    const QByteArray journalBytes = AfterAPowerCut(left[1], heldFor[1], keep);
                    ASSERT_EQ(kept1.write(journalBytes), journalBytes.size());
                }
                ExpectTakenOver(before_, write.adds);
                if (HasFailure())
                    return;
            }
        }
    }
    RecordProperty("cuts", cuts);
    if (!change.says && when.when != When::AfterTheLastWriteToTheFile) {
        EXPECT_GT(cuts, 0) << "no power cut came while the survey file's writes were unsynced";
    }
}

// Every write, every change and every moment of it, but something put at the name after the write
// has reached the survey file, which lets the write go on to its end
// (SomethingPutAtTheJournalsNameOnceAWriteHasReachedTheSurveyLetsItEnd).
std::vector<NameChangeCase> NameChangeCases()
{
    std::vector<NameChangeCase> cases;
    for (const AWrite &write : Writes)
        for (const NameChange &change : {JournalRemoved, PipePut})
            for (const WhenChanged &when : Whens)
                if (change.put == Put::Nothing || when.when != When::AfterTheLastWriteToTheFile)
                    cases.emplace_back(write, change, when);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Writes, JournalNameChanged, ::testing::ValuesIn(NameChangeCases()),
                         [](const ::testing::TestParamInfo<NameChangeCase> &cut) {
                             return std::string(std::get<0>(cut.param).key) + "_" +
                                    std::get<1>(cut.param).key + "_" + std::get<2>(cut.param).key;
                         });
