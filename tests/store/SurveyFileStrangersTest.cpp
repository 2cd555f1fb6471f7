// Files that the engine did not make, at the names beside the survey: another account's, or one of
// other permissions, standing there before the start; one put there for a moment as the program
// looks or opens; and one that another program holds and never lets go.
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
