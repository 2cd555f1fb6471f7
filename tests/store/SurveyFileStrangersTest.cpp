// Files that the engine did not make, at the names beside the survey: another account's, or one of
// other permissions, standing there before the start; one put there for a moment as the program
// looks or opens; and one that another program holds and never lets go. And, run as the
// administrator, which files of the survey's owner and of another account the engine takes up.
#include "CallsAtAName.h"
#include "HeldWaitClock.h"
#include "PowerCuts.h"
#include "ScopedSetting.h"
#include "SurveyFileFixture.h"

#include "platform/dao/FileSystem.h"
#include "platform/dao/Format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file's bytes, permissions and owner, which the engine must leave as they are.
struct FileKept
{
    QByteArray bytes;
    mode_t mode = 0;
    uid_t owner = 0;

    static FileKept Of(const QString &path)
    {
        struct stat info = {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return {"(gone)", 0, 0};
        return {Contents(path), info.st_mode & 07777, info.st_uid};
    }
    bool operator==(const FileKept &) const = default;
};

void PrintTo(const FileKept &kept, std::ostream *os)
{
    *os << kept.bytes.size() << " bytes, mode " << std::oct << kept.mode << std::dec << ", owner "
        << kept.owner;
}

void Write(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

class Strangers : public SurveyFile
{
protected:
    QString Survey() const { return SurveyDatabasePath(); }
    QString Journal() const { return Survey() + "-journal"; }

    // A survey of 20 entries, with the permissions 0644.
    void Made()
    {
        Afresh();
        MakeStore(Survey(), 20);
        ASSERT_EQ(::chmod(QFile::encodeName(Survey()).constData(), 0644), 0);
    }

    // A survey of 20 entries kept with a write-ahead log (its header names one), no log beside it.
    void MadeKeptWithALog()
    {
        ASSERT_NO_FATAL_FAILURE(Made());
        const QString kept = InChild([this] {
            sqlite3 *db = nullptr;
            sqlite3_open(Survey().toUtf8().constData(), &db);
            sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            return QString();
        });
        ASSERT_EQ(kept, QString());
        ASSERT_FALSE(QFile::exists(Survey() + "-wal"));
    }

    // Beside the survey, the journal that a run ended after an entry (4000) left, its header
    // cleared; or, cut short, the journal of an entry (9999) that the survey needs to take back.
    void LeftAJournal(bool cutShort)
    {
        ASSERT_NO_FATAL_FAILURE(Made());
        const QString cut = InChild([this, cutShort] {
            OpenSurveyDatabase();
            StoreEntries({"4000"});
            if (!cutShort)
                _exit(0);
            const EngineSyncs ending([](const QString &synced) {
                if (QFileInfo(synced).fileName() == "PostCodes.mdb")
                    _exit(0);
            });
            StoreEntries({"9999"});
            return QStringLiteral("the write was not cut short");
        });
        ASSERT_EQ(cut, QString());
        ASSERT_TRUE(QFile::exists(Journal()));
        ASSERT_EQ(Contents(Journal()).left(1) == QByteArray(1, 0), !cutShort);
    }
};

// What stands beside the survey before the start, that the engine would take up as its journal or
// its log, holding nothing it would play or read: a file of another account (which only the
// administrator can give a file), or one whose permissions are not the survey's. The engine gives
// every journal and log it makes the survey's permissions, and, run by the administrator, the
// survey's owner: this one it did not make.
struct NotMadeCase
{
    const char *name;
    const char *suffix;
    QByteArray bytes;
    mode_t mode;
    bool anotherAccounts;
    bool keptWithALog;
};

void PrintTo(const NotMadeCase &c, std::ostream *os)
{
    *os << c.name;
}

class NotMadeByTheEngine : public Strangers, public ::testing::WithParamInterface<NotMadeCase>
{};

} // namespace

// The start is refused, the file named with its owner and what to do; the file keeps its bytes,
// permissions and owner, the survey its bytes; with the file moved away, the next start stores.
TEST_P(NotMadeByTheEngine, IsLeftAsItIsAndNamed)
{
    const NotMadeCase &c = GetParam();
    if (c.anotherAccounts && ::geteuid() != 0)
        GTEST_SKIP() << "only the administrator gives a file to another account";
    if (c.keptWithALog) {
        ASSERT_NO_FATAL_FAILURE(MadeKeptWithALog());
    } else {
        ASSERT_NO_FATAL_FAILURE(Made());
    }
    const QString stranger = Survey() + c.suffix;
    ASSERT_NO_FATAL_FAILURE(Write(stranger, c.bytes, c.mode));
    if (c.anotherAccounts) {
        ASSERT_EQ(::chown(QFile::encodeName(stranger).constData(), Nobody, Nobody), 0);
    }
    const FileKept before = FileKept::Of(stranger);
    const QByteArray survey = Contents(Survey());
    const QString told = RefusedStart();
    CloseSurveyStore();
    const bool journal = QByteArray(c.suffix) == "-journal";
    EXPECT_TRUE(
        told.startsWith(QStringLiteral("Beside %1 is a file at the name of its %2, %3, which belongs to "
                                       "the account ")
                            .arg(QDir::toNativeSeparators(Survey()),
                                 journal ? QStringLiteral("journal") : QStringLiteral("write-ahead log"),
                                 QDir::toNativeSeparators(stranger))))
        << told.toStdString();
    EXPECT_TRUE(told.contains("Kestrova has left")) << told.toStdString();
    EXPECT_EQ(told.contains("with permissions"), c.mode != 0644) << told.toStdString();
    EXPECT_EQ(FileKept::Of(stranger), before) << "the file was changed";
    EXPECT_EQ(Contents(Survey()), survey) << "the survey was written";
    ASSERT_TRUE(QFile::remove(stranger));
    EXPECT_EQ(StartAndStore(), QString());
}

INSTANTIATE_TEST_SUITE_P(
    SurveyFile, NotMadeByTheEngine,
    ::testing::Values(
        NotMadeCase{"AnotherAccountsEmptyJournal", "-journal", QByteArray(), 0604, true, false},
        NotMadeCase{"AnotherAccountsJournalOfZeros", "-journal", QByteArray(4096, 0), 0604, true, false},
        NotMadeCase{"AnotherAccountsJournalOfAZeroThenText", "-journal",
                    QByteArray(1, 0) + "Notes of another program\n", 0604, true, false},
        NotMadeCase{"AnotherAccountsEmptyJournalOfTheSurveysPermissions", "-journal", QByteArray(), 0644,
                    true, false},
        NotMadeCase{"AnEmptyJournalOfOtherPermissions", "-journal", QByteArray(), 0600, false, false},
        NotMadeCase{"AJournalOfZerosOfOtherPermissions", "-journal", QByteArray(4096, 0), 0664, false, false},
        NotMadeCase{"AnotherAccountsEmptyLogBesideASurveyKeptWithALog", "-wal", QByteArray(), 0604, true,
                    true},
        NotMadeCase{"AnEmptyLogOfOtherPermissionsBesideASurveyKeptWithALog", "-wal", QByteArray(), 0600,
                    false, true}),
    [](const ::testing::TestParamInfo<NotMadeCase> &param) { return std::string(param.param.name); });

namespace {

// A file of another program's, renamed over the journal's name for one of the calls at that name
// (a look or an open, of the program's or of the engine's file layer) as the survey is opened and
// an entry stored, or as an entry is stored: left there, or removed as soon as that call returns.
enum class Moment { StartBesideAClearedJournal, FirstEntry, EntryWithTheJournalOpen };
struct MomentCase
{
    const char *name;
    Moment moment;
    bool left;
};

void PrintTo(const MomentCase &c, std::ostream *os)
{
    *os << c.name;
}

class AStrangerAtTheJournalsName : public Strangers, public ::testing::WithParamInterface<MomentCase>
{
protected:
    // The survey as the moment finds it.
    void Before(Moment moment)
    {
        messages.clear();
        switch (moment) {
        case Moment::StartBesideAClearedJournal:
            ASSERT_NO_FATAL_FAILURE(LeftAJournal(false));
            stored = Codes(Survey());
            break;
        case Moment::FirstEntry:
            ASSERT_NO_FATAL_FAILURE(Made());
            stored = Codes(Survey());
            OpenSurveyDatabase();
            break;
        case Moment::EntryWithTheJournalOpen:
            ASSERT_NO_FATAL_FAILURE(Made());
            stored = Joined(Codes(Survey()), {4000});
            OpenSurveyDatabase();
            StoreEntries({"4000"});
            ASSERT_TRUE(messages.empty());
            break;
        }
    }

    // The entries stored before the moment.
    std::vector<int> stored;

    // What the clerk is told as the start and an entry (9999), or the entry, are made.
    QString Work(Moment moment)
    {
        if (moment == Moment::StartBesideAClearedJournal) {
            try {
                OpenSurveyDatabase();
            } catch (const StoreError &error) {
                return error.text();
            }
        }
        StoreEntries({"9999"});
        return messages.empty() ? QString() : messages.back().text;
    }
};

} // namespace

// Every call at the journal's name is one case, counted first. Whatever the moment, the clerk is
// told of another file at the journal's name, which is named, or the entry is stored: never a disk
// that failed, nor the system's words for a file the program could not use. The file is left as it
// is, and no entry is lost or stored twice.
TEST_P(AStrangerAtTheJournalsName, IsToldAsAnotherFileOrTheEntryStored)
{
    const MomentCase &c = GetParam();
    const QByteArray text = "Notes of another program\n";
    int calls = 0;
    {
        ASSERT_NO_FATAL_FAILURE(Before(c.moment));
        const std::vector<int> before = stored;
        {
            const CallsAtAName counting(QFile::encodeName(Journal()));
            ASSERT_EQ(Work(c.moment), QString());
            calls = CallsAtAName::Count();
        }
        CloseSurveyStore();
        EXPECT_EQ(Codes(Survey()), Joined(before, {9999}));
    }
    ASSERT_GT(calls, 0);
    const QString stranger = folder.path() + "/stranger";
    for (int at = 1; at <= calls; ++at) {
        SCOPED_TRACE("at the call " + std::to_string(at) + " of " + std::to_string(calls));
        ASSERT_NO_FATAL_FAILURE(Before(c.moment));
        const std::vector<int> before = stored;
        ASSERT_NO_FATAL_FAILURE(Write(stranger, text, 0644));
        struct stat made = {};
        ASSERT_EQ(::stat(QFile::encodeName(stranger).constData(), &made), 0);
        const QByteArray name = QFile::encodeName(Journal());
        bool put = false;
        QByteArray removed;
        QString told;
        {
            const CallsAtAName around(
                name, at,
                [&] { put = ::rename(QFile::encodeName(stranger).constData(), name.constData()) == 0; },
                [&] {
                    struct stat there = {};
                    if (!c.left && ::lstat(name.constData(), &there) == 0 && there.st_ino == made.st_ino) {
                        removed = Contents(Journal());
                        ::unlink(name.constData());
                    }
                });
            told = Work(c.moment);
        }
        CloseSurveyStore();
        ASSERT_TRUE(put);
        EXPECT_FALSE(told.contains("failed")) << told.toStdString();
        EXPECT_FALSE(told.contains("could not use")) << told.toStdString();
        EXPECT_FALSE(told.contains(QString::fromLocal8Bit(std::strerror(EINVAL)))) << told.toStdString();
        if (!told.isEmpty()) {
            EXPECT_TRUE(told.contains(QStringLiteral("as %1, and ").arg(QDir::toNativeSeparators(Journal()))))
                << told.toStdString();
            EXPECT_TRUE(told.contains("another file") || told.contains("does not read as a journal"))
                << told.toStdString();
        }
        if (c.left) {
            EXPECT_EQ(FileKept::Of(Journal()), (FileKept{text, 0644, ::geteuid()})) << "the file was changed";
            ::unlink(name.constData());
        } else if (!removed.isEmpty()) {
            EXPECT_EQ(removed, text) << "the file was written";
        }
        EXPECT_EQ(Codes(Survey()), told.isEmpty() ? Joined(before, {9999}) : before) << told.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    SurveyFile, AStrangerAtTheJournalsName,
    ::testing::Values(MomentCase{"StartBesideAClearedJournalLeft", Moment::StartBesideAClearedJournal, true},
                      MomentCase{"StartBesideAClearedJournalGone", Moment::StartBesideAClearedJournal, false},
                      MomentCase{"FirstEntryLeft", Moment::FirstEntry, true},
                      MomentCase{"FirstEntryGone", Moment::FirstEntry, false},
                      MomentCase{"EntryWithTheJournalOpenLeft", Moment::EntryWithTheJournalOpen, true},
                      MomentCase{"EntryWithTheJournalOpenGone", Moment::EntryWithTheJournalOpen, false}),
    [](const ::testing::TestParamInfo<MomentCase> &param) { return std::string(param.param.name); });

// The journal that the start judged (left by a run ended after an entry, its header cleared) is
// moved out of the folder just as the engine opens it for the first entry, through the reference
// it looked at it by: the engine does not write its journal into that file, which is no longer at
// the journal's name; the entry is refused, and the next one stored.
TEST_F(Strangers, TheJudgedJournalMovedAwayAsTheEngineOpensItIsNotWritten)
{
    ASSERT_NO_FATAL_FAILURE(LeftAJournal(false));
    OpenSurveyDatabase();
    const QString moved = folder.path() + "/moved";
    const QByteArray before = Contents(Journal());
    {
        const BeforeTheOpen moving("-journal", [&](const QByteArray &name) {
            ::rename(name.constData(), QFile::encodeName(moved).constData());
        });
        StoreEntries({"9999"});
        ASSERT_TRUE(BeforeTheOpen::Done()) << "the engine opened no journal";
    }
    EXPECT_EQ(Contents(moved), before) << "the journal was written where it is not at its name";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QDir::toNativeSeparators(Journal())))
        << messages[0].text.toStdString();
    messages.clear();
    StoreEntries({"9999"});
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    CloseSurveyStore();
    EXPECT_EQ(Contents(moved), before) << "the journal was written where it is not at its name";
    EXPECT_EQ(Codes(Survey()).back(), 9999);
}

namespace {

// A file beside the survey that another program holds and never lets go (LeaseNeverLetGo): the
// journal the engine left empty, a journal that the survey needs to take a change back, or an empty
// log beside a survey kept with a log.
enum class HeldFile { EmptyJournal, JournalToTakeBack, EmptyLog };
struct HeldCase
{
    const char *name;
    HeldFile file;
};

void PrintTo(const HeldCase &c, std::ostream *os)
{
    *os << c.name;
}

class HeldForGood : public Strangers, public ::testing::WithParamInterface<HeldCase>
{};

} // namespace

// The start waits once, for the system's lease break time (shortened here), and no longer: by then
// the system lets the file be read, but the engine would write it, and the start is told that the
// file is held, with what to do, not after a second wait. Nothing is written; once let go, the next
// start stores.
TEST_P(HeldForGood, TheStartWaitsOnceAndTellsItHeld)
{
    constexpr int Wait = 2000;
    const ScopedHeldOpenWait wait(Wait);
    // The wait's clock moves on only as it waits: its length is told in tries, whatever the machine.
    const HeldWaitClock heldClock;
    const HeldCase &c = GetParam();
    QString held = Journal();
    switch (c.file) {
    case HeldFile::EmptyJournal:
        ASSERT_NO_FATAL_FAILURE(Made());
        ASSERT_NO_FATAL_FAILURE(Write(Journal(), QByteArray(), 0644));
        break;
    case HeldFile::JournalToTakeBack:
        ASSERT_NO_FATAL_FAILURE(LeftAJournal(true));
        break;
    case HeldFile::EmptyLog:
        ASSERT_NO_FATAL_FAILURE(MadeKeptWithALog());
        held = Survey() + "-wal";
        ASSERT_NO_FATAL_FAILURE(Write(held, QByteArray(), 0644));
        break;
    }
    const QByteArray survey = Contents(Survey());
    const QByteArray beside = Contents(held);
    QString told;
    int answered = 0;
    const auto began = platform::dao::HeldWaitNow();
    {
        const LeaseNeverLetGo lease(QFile::encodeName(held), Wait);
        told = RefusedStart();
        answered = LeaseNeverLetGo::Answered();
    }
    const long long took = HeldWaitSince(began);
    CloseSurveyStore();
    EXPECT_TRUE(told.startsWith(QDir::toNativeSeparators(held) + ", ")) << told.toStdString();
    EXPECT_TRUE(told.contains("is held by another program")) << told.toStdString();
    // One wait, tried again every hundredth of a second, and not a second wait after it.
    EXPECT_GE(took, Wait);
    EXPECT_LT(took, Wait + Wait / 2) << "waited more than once";
    EXPECT_LE(answered, Wait / 10 + 10);
    EXPECT_EQ(Contents(Survey()), survey);
    EXPECT_EQ(Contents(held), beside);
    EXPECT_EQ(StartAndStore(), QString());
}

INSTANTIATE_TEST_SUITE_P(SurveyFile, HeldForGood,
                         ::testing::Values(HeldCase{"EmptyJournal", HeldFile::EmptyJournal},
                                           HeldCase{"JournalToTakeBack", HeldFile::JournalToTakeBack},
                                           HeldCase{"EmptyLog", HeldFile::EmptyLog}),
                         [](const ::testing::TestParamInfo<HeldCase> &param) {
                             return std::string(param.param.name);
                         });

namespace {

// Whose file stands beside the survey: the survey's owner's, or another account's (which only the
// administrator can give a file).
enum class Whose { SurveysOwner, AnotherAccount };
// What the file is, at the name it stands at: at the journal's, an empty file, one of zeros, the
// journal that a run ended after an entry left (its header cleared), the journal of a write to the
// survey cut short, or another survey's such journal; at the log's, beside a survey kept with a log,
// an empty file, the log that another tool left with an entry in it, or a log of zeros.
enum class Kind {
    EmptyJournal,
    JournalOfZeros,
    ClearedJournal,
    HotJournal,
    HotJournalOfAnotherSurvey,
    EmptyLog,
    LogWithFrames,
    LogOfZeros
};
// Its permissions: the survey's; others; or the survey's, the survey's own changed since.
enum class Mode { Surveys, Others, SurveysChangedSince };
// When it comes to stand there: before the start; moved there just as the engine opens that name
// (for the journal, at the first entry; for the log, at the start); or moved over the engine's
// journal, or put at the log's name, between two entries.
enum class When { BeforeTheStart, AsTheEngineOpensIt, BetweenEntries };

struct WhoseCase
{
    Whose whose;
    Kind kind;
    Mode mode;
    When when;
};

constexpr Whose AllWhose[] = {Whose::SurveysOwner, Whose::AnotherAccount};
constexpr Kind AllKinds[] = {Kind::EmptyJournal,
                             Kind::JournalOfZeros,
                             Kind::ClearedJournal,
                             Kind::HotJournal,
                             Kind::HotJournalOfAnotherSurvey,
                             Kind::EmptyLog,
                             Kind::LogWithFrames,
                             Kind::LogOfZeros};
constexpr Mode AllModes[] = {Mode::Surveys, Mode::Others, Mode::SurveysChangedSince};

bool AtTheJournalsName(Kind kind)
{
    return kind < Kind::EmptyLog;
}

std::string NameOf(const WhoseCase &c)
{
    static const char *const whose[] = {"SurveysOwners", "AnotherAccounts"};
    static const char *const kinds[] = {
        "EmptyJournal", "JournalOfZeros", "ClearedJournal", "HotJournal", "HotJournalOfAnotherSurvey",
        "EmptyLog",     "LogWithFrames",  "LogOfZeros"};
    static const char *const modes[] = {"OfTheSurveysMode", "OfAnotherMode", "OfTheSurveysModeChangedSince"};
    return std::string(whose[static_cast<int>(c.whose)]) + kinds[static_cast<int>(c.kind)] +
           modes[static_cast<int>(c.mode)];
}

void PrintTo(const WhoseCase &c, std::ostream *os)
{
    *os << NameOf(c);
}

// Every owner, kind and mode, at one moment: the whole ground, counted where it is used.
std::vector<WhoseCase> EveryCase(When when)
{
    std::vector<WhoseCase> cases;
    for (const Whose whose : AllWhose)
        for (const Kind kind : AllKinds)
            for (const Mode mode : AllModes)
                cases.push_back({whose, kind, mode, when});
    return cases;
}

class WhoseFileBeside : public Strangers, public ::testing::WithParamInterface<WhoseCase>
{
protected:
    QString Log() const { return Survey() + "-wal"; }
    QString Name() const { return AtTheJournalsName(GetParam().kind) ? Journal() : Log(); }
    QString Stash() const { return folder.path() + "/stash"; }

    // The survey, and the file of the case's kind, owner and permissions made aside, at the stash;
    // the entries the survey holds as the engine takes it up beside that file where it is its own.
    std::vector<int> Prepare()
    {
        const WhoseCase &c = GetParam();
        std::vector<int> held;
        const auto stashed = [&](const QString &name) {
            ASSERT_TRUE(QFile::rename(name, Stash())) << name.toStdString();
        };
        switch (c.kind) {
        case Kind::EmptyJournal:
        case Kind::JournalOfZeros:
            [&] {
                ASSERT_NO_FATAL_FAILURE(Made());
                ASSERT_NO_FATAL_FAILURE(
                    Write(Stash(), c.kind == Kind::EmptyJournal ? QByteArray() : QByteArray(8192, 0), 0644));
            }();
            held = Codes(Survey());
            break;
        case Kind::ClearedJournal:
            [&] {
                ASSERT_NO_FATAL_FAILURE(LeftAJournal(false));
                ASSERT_NO_FATAL_FAILURE(stashed(Journal()));
            }();
            held = Codes(Survey());
            break;
        case Kind::HotJournal:
            // The survey as the journal takes the write back: 20 entries and 4000.
            [&] {
                ASSERT_NO_FATAL_FAILURE(LeftAJournal(true));
                ASSERT_NO_FATAL_FAILURE(stashed(Journal()));
            }();
            held = Joined(CodesOf20(), {4000});
            break;
        case Kind::HotJournalOfAnotherSurvey:
            [&] {
                ASSERT_NO_FATAL_FAILURE(LeftAJournal(true));
                ASSERT_NO_FATAL_FAILURE(stashed(Journal()));
                ASSERT_NO_FATAL_FAILURE(Made());
            }();
            held = Codes(Survey());
            break;
        case Kind::EmptyLog:
        case Kind::LogOfZeros:
            [&] {
                ASSERT_NO_FATAL_FAILURE(MadeKeptWithALog());
                ASSERT_NO_FATAL_FAILURE(
                    Write(Stash(), c.kind == Kind::EmptyLog ? QByteArray() : QByteArray(8192, 0), 0644));
            }();
            held = Codes(Survey());
            break;
        case Kind::LogWithFrames:
            [&] {
                ASSERT_NO_FATAL_FAILURE(MadeKeptWithALog());
                held = Codes(Survey());
                ASSERT_NO_FATAL_FAILURE(LeaveAnEntryInALog(Survey()));
                ASSERT_NO_FATAL_FAILURE(stashed(Log()));
                QFile::remove(Survey() + "-shm");
            }();
            held = Joined(held, {4000});
            break;
        }
        const QByteArray stash = QFile::encodeName(Stash());
        [&] {
            ASSERT_EQ(::chmod(stash.constData(), c.mode == Mode::Others ? 0604 : 0644), 0);
            if (c.whose == Whose::AnotherAccount) {
                ASSERT_EQ(::chown(stash.constData(), Nobody, Nobody), 0);
            }
            if (c.mode == Mode::SurveysChangedSince) {
                ASSERT_EQ(::chmod(QFile::encodeName(Survey()).constData(), 0600), 0);
            }
        }();
        return held;
    }

    // The entries of a survey of 20, as Made makes it.
    std::vector<int> CodesOf20()
    {
        const QString made = folder.path() + "/made.mdb";
        MakeStore(made, 20);
        const std::vector<int> codes = Codes(made);
        QFile::remove(made);
        return codes;
    }

    // Whether the engine takes the file up as its own: only the survey's owner's, that stood there
    // before the start, and that it made (its own journal of the survey, holding nothing, whatever
    // its permissions; an empty file or zeros only with the survey's permissions), or whose content
    // is the survey's (a journal of a write to it cut short, its log).
    bool TakenUp() const
    {
        const WhoseCase &c = GetParam();
        if (c.when != When::BeforeTheStart || c.whose != Whose::SurveysOwner)
            return false;
        switch (c.kind) {
        case Kind::ClearedJournal:
        case Kind::HotJournal:
        case Kind::LogWithFrames:
            return true;
        // Zeros are no log that the engine reads, and it would write its log over them.
        case Kind::HotJournalOfAnotherSurvey:
        case Kind::LogOfZeros:
            return false;
        default:
            return c.mode == Mode::Surveys;
        }
    }
};

QString AccountName(uid_t account)
{
    const struct passwd *entry = ::getpwuid(account);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("number %1").arg(account);
}

} // namespace

// What stands at the journal's or the log's name, as the program runs as the administrator (another
// account's file there), or as any account (the survey's owner's). A file of the engine's own that
// the start judged is taken up as the engine takes it up: a journal of a write cut short played, a
// log written into the survey, a journal that holds nothing written through with the survey's
// permissions, and each gone once the program has let the survey go. Anything else is left there
// as it is, its bytes, permissions and owner, and the start or the entry that meets it is refused,
// told with it named (with its owner, where the start judged it); the survey holds the entries it
// held.
TEST_P(WhoseFileBeside, IsTakenUpOnlyWhereItIsTheEnginesOwn)
{
    const WhoseCase &c = GetParam();
    if (c.whose == Whose::AnotherAccount && ::geteuid() != 0)
        GTEST_SKIP() << "only the administrator gives a file to another account";
    const std::vector<int> held = Prepare();
    if (HasFatalFailure())
        return;
    const bool journal = AtTheJournalsName(c.kind);
    const QByteArray name = QFile::encodeName(Name());
    const QByteArray stash = QFile::encodeName(Stash());
    const FileKept before = FileKept::Of(Stash());
    const QByteArray surveyBefore = Contents(Survey());
    // The entries the survey holds before the work, read with nothing beside it.
    const std::vector<int> surveyCodes = c.when == When::BeforeTheStart ? held : Codes(Survey());
    std::vector<int> stored;
    QString told;
    const auto start = [&] {
        try {
            OpenSurveyDatabase();
            return true;
        } catch (const StoreError &error) {
            told = error.text();
            return false;
        }
    };
    const auto store = [&](const char *code) {
        messages.clear();
        StoreEntries({code});
        if (messages.empty())
            stored.push_back(QString(code).toInt());
        else
            told = messages.back().text;
    };
    switch (c.when) {
    case When::BeforeTheStart:
        ASSERT_EQ(::rename(stash.constData(), name.constData()), 0);
        if (start()) {
            // A journal that holds nothing is written through with the survey's permissions.
            if (c.kind == Kind::ClearedJournal) {
                EXPECT_EQ(FileKept::Of(Journal()).mode, FileKept::Of(Survey()).mode)
                    << "the journal keeps other permissions than the survey's";
            }
            store("0800");
        }
        break;
    case When::AsTheEngineOpensIt: {
        const EngineOpens putting(journal ? "-journal" : "-wal", [&](const QByteArray &at) {
            if (at == name)
                ::rename(stash.constData(), name.constData());
        });
        if (start())
            store("0800");
        ASSERT_TRUE(EngineOpens::Done()) << "the engine opened nothing at the name";
        break;
    }
    case When::BetweenEntries:
        ASSERT_TRUE(start()) << told.toStdString();
        store("4000");
        ASSERT_EQ(told, QString());
        ASSERT_EQ(::rename(stash.constData(), name.constData()), 0);
        store("0800");
        break;
    }
    CloseSurveyStore();
    if (TakenUp()) {
        EXPECT_EQ(told.toStdString(), "");
        EXPECT_FALSE(QFile::exists(Name())) << "the engine's own file is left after the close";
        EXPECT_EQ(QueryFile(Survey(), "PRAGMA integrity_check"), Sound);
        EXPECT_EQ(Codes(Survey()), Joined(held, stored));
        return;
    }
    EXPECT_EQ(FileKept::Of(Name()), before) << "the file was changed, or not left at its name";
    // The engine, holding the survey with a journal, never reads what stands at the log's name:
    // the entry goes in, and the next start judges the file.
    if (c.when == When::BetweenEntries && !journal) {
        EXPECT_EQ(told, QString());
        EXPECT_EQ(stored, (std::vector<int>{4000, 800}));
        if (c.whose == Whose::AnotherAccount) {
            told = RefusedStart();
            CloseSurveyStore();
            EXPECT_EQ(FileKept::Of(Name()), before) << "the file was changed at the next start";
        }
    } else {
        EXPECT_EQ(stored, c.when == When::BetweenEntries ? std::vector<int>{4000} : std::vector<int>{});
    }
    // Told only what is so: that the engine did not make the file, Kestrova cannot know.
    EXPECT_FALSE(told.contains("did not make")) << told.toStdString();
    if (!told.isEmpty() || c.when != When::BetweenEntries || journal) {
        EXPECT_TRUE(told.contains(QDir::toNativeSeparators(Name()))) << told.toStdString();
    }
    // Another account's file that the start judged is told with its owner, and what to do.
    if (c.whose == Whose::AnotherAccount && (c.when == When::BeforeTheStart || !journal) &&
        c.when != When::AsTheEngineOpensIt) {
        EXPECT_TRUE(told.startsWith(
            QStringLiteral("Beside %1 is a file at the name of its %2, %3, which belongs to the account %4")
                .arg(QDir::toNativeSeparators(Survey()),
                     journal ? QStringLiteral("journal") : QStringLiteral("write-ahead log"),
                     QDir::toNativeSeparators(Name()), AccountName(Nobody))))
            << told.toStdString();
        EXPECT_TRUE(told.contains("Kestrova has left")) << told.toStdString();
        EXPECT_TRUE(told.contains("start Kestrova again")) << told.toStdString();
    }
    // Moved away, so that the test's own reading of the survey plays no journal into it.
    ASSERT_EQ(::rename(name.constData(), stash.constData()), 0);
    if (c.when == When::BeforeTheStart) {
        EXPECT_EQ(Contents(Survey()), surveyBefore) << "the survey was written";
    } else {
        EXPECT_EQ(Codes(Survey()), Joined(surveyCodes, stored));
    }
}

INSTANTIATE_TEST_SUITE_P(BeforeTheStart, WhoseFileBeside,
                         ::testing::ValuesIn(EveryCase(When::BeforeTheStart)),
                         [](const ::testing::TestParamInfo<WhoseCase> &param) {
                             return NameOf(param.param);
                         });
INSTANTIATE_TEST_SUITE_P(AsTheEngineOpensIt, WhoseFileBeside,
                         ::testing::ValuesIn(EveryCase(When::AsTheEngineOpensIt)),
                         [](const ::testing::TestParamInfo<WhoseCase> &param) {
                             return NameOf(param.param);
                         });
INSTANTIATE_TEST_SUITE_P(BetweenEntries, WhoseFileBeside,
                         ::testing::ValuesIn(EveryCase(When::BetweenEntries)),
                         [](const ::testing::TestParamInfo<WhoseCase> &param) {
                             return NameOf(param.param);
                         });

// The engine's own journal of the survey, left holding nothing, met by a clerk's account that is
// not the administrator's, where the survey may be another account's. Whatever its permissions,
// the engine takes it up only where the account may give it the survey's, as the start does before
// anything is written: the journal is the account's own. Of other permissions and another
// account's (the survey's owner's), it is left as it is, the start refused with it named and its
// owner, and nothing written. The administrator alone gives the survey and the journal to two
// accounts; the clerk is a child run as another.
TEST_F(Strangers, AClearedJournalOfOtherPermissionsIsTakenUpOnlyWhereTheClerkMayGiveItTheSurveys)
{
    if (::geteuid() != 0 || !NobodyReachesFolder())
        GTEST_SKIP() << "needs a survey or a journal of another account than the clerk's, which only the "
                        "administrator can give";
    const struct
    {
        const char *name;
        bool clerksSurvey;  // else the administrator's
        bool clerksJournal; // else the administrator's
        mode_t surveyMode;
        mode_t journalMode;
        bool takenUp;
    } cases[] = {
        {"the survey's owner's, another account, of other permissions", false, false, 0666, 0644, false},
        {"the survey's owner's, another account, of the survey's permissions", false, false, 0666, 0666,
         true},
        {"the clerk's, of other permissions, beside another account's survey", false, true, 0666, 0644, true},
        {"the clerk's, of other permissions, beside the clerk's survey", true, true, 0644, 0600, true},
        {"another account's, of the survey's permissions, beside the clerk's survey", true, false, 0644, 0644,
         false},
    };
    const QByteArray survey = QFile::encodeName(Survey());
    const QByteArray journal = QFile::encodeName(Journal());
    const QByteArray stash = QFile::encodeName(folder.path() + "/stash");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(LeftAJournal(false));
        // The entries the survey holds, read with the journal moved away.
        ASSERT_EQ(::rename(journal.constData(), stash.constData()), 0);
        const std::vector<int> held = Codes(Survey());
        ASSERT_EQ(::rename(stash.constData(), journal.constData()), 0);
        ASSERT_EQ(::chmod(survey.constData(), c.surveyMode), 0);
        ASSERT_EQ(::chmod(journal.constData(), c.journalMode), 0);
        if (c.clerksSurvey) {
            ASSERT_EQ(::chown(survey.constData(), Nobody, Nobody), 0);
        }
        if (c.clerksJournal) {
            ASSERT_EQ(::chown(journal.constData(), Nobody, Nobody), 0);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0777), 0);
        const FileKept left = FileKept::Of(Journal());
        const QByteArray surveyBefore = Contents(Survey());
        const QString told = InChild([this] { return StartAndStore(); }, true);
        if (c.takenUp) {
            EXPECT_EQ(told.toStdString(), "");
            EXPECT_FALSE(QFile::exists(Journal())) << "the engine's own journal is left after the close";
            EXPECT_EQ(QueryFile(Survey(), "PRAGMA integrity_check"), Sound);
            EXPECT_EQ(Codes(Survey()), Joined(held, {800}));
            continue;
        }
        EXPECT_TRUE(told.startsWith(
            QStringLiteral(
                "Beside %1 is a file at the name of its journal, %2, which belongs to the account root")
                .arg(QDir::toNativeSeparators(QFileInfo(Survey()).canonicalFilePath()),
                     QDir::toNativeSeparators(QFileInfo(Journal()).canonicalFilePath()))))
            << told.toStdString();
        EXPECT_TRUE(told.contains("Kestrova has left")) << told.toStdString();
        EXPECT_EQ(FileKept::Of(Journal()), left) << "the journal was changed";
        EXPECT_EQ(Contents(Survey()), surveyBefore) << "the survey was written";
    }
}
