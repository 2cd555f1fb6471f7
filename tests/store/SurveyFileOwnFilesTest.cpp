// Only the engine's own files are opened, written and removed at the names beside the survey
// while the program runs: a backup put back with its journal keeps the journal, which the start
// that opens the backup plays; whatever else is put at the journal's, the log's or the index's name
// is left as it is and named; and every refusal names its true cause.
#include "MountedFolder.h"
#include "PowerCuts.h"
#include "SystemCallStandIn.h"

#include "platform/dao/Beside.h"
#include "platform/dao/FileSystem.h"
#include "platform/dao/Format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// A file's device and file number.
using FileNumber = std::pair<dev_t, ino_t>;

// The engine's file layer asking the system to follow a link at a name it opens, as older versions
// of it did (this one adds O_NOFOLLOW to every open of its own), for as long as it lives: the
// program's own refusal of links is then all that keeps the layer from what a link leads to.
class LayerFollowingLinks
{
public:
    using Open = int (*)(const char *, int, int);
    LayerFollowingLinks() : standIn_("open", &Opening) {}

private:
    static int Opening(const char *name, int flags, int mode)
    {
        return SystemCallStandIn<Open>::Original()(name, flags & ~O_NOFOLLOW, mode);
    }

    SystemCallStandIn<Open> standIn_;
};

// A file of the test's own, outside the program's folder, with the bytes given.
void Write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

struct Appearing;
enum class Put;

class OwnFiles : public SurveyFile
{
protected:
    QString Journal() const { return SurveyDatabasePath() + "-journal"; }
    QString Elsewhere(const char *name) const { return folder.path() + "-" + name; }

    void TearDown() override
    {
        SurveyFile::TearDown();
        for (const char *name : {"pair", "was", "outside"})
            QDir(Elsewhere(name)).removeRecursively();
    }

    // A backup pair, in a folder of its own beside the program's: a survey of 300 entries and 2000
    // as a write of the program's cut short left it (9999 added, every page of the write in the
    // survey, the program ended as it came to sync the survey), with that write's journal, which
    // takes the write back. Gives the entries the pair holds.
    std::vector<int> MakeBackupPair()
    {
        Afresh();
        MakeStore(SurveyDatabasePath(), 300);
        const std::vector<int> made = Codes(SurveyDatabasePath());
        const QString cut = InChild([this] {
            OpenSurveyDatabase();
            StoreEntries({"2000"});
            const EngineSyncs ending([](const QString &synced) {
                if (QFileInfo(synced).fileName() == "PostCodes.mdb")
                    _exit(0);
            });
            StoreEntries({"9999"});
            return QStringLiteral("the write was not cut short");
        });
        [&] { ASSERT_EQ(cut, QString()); }();
        const QString pair = Elsewhere("pair");
        QDir().mkpath(pair);
        [&] {
            ASSERT_TRUE(QFile::rename(SurveyDatabasePath(), pair + "/PostCodes.mdb"));
            ASSERT_TRUE(QFile::rename(Journal(), pair + "/PostCodes.mdb-journal"));
            ASSERT_TRUE(
                Contents(pair + "/PostCodes.mdb-journal")
                    .startsWith(QByteArray(reinterpret_cast<const char *>(platform::dao::JournalMagic),
                                           sizeof platform::dao::JournalMagic)))
                << "the journal takes nothing back";
            // Read alone, the survey holds the write cut short.
            ASSERT_TRUE(QFile::copy(pair + "/PostCodes.mdb", pair + "/alone.mdb"));
            const std::vector<int> alone = Codes(pair + "/alone.mdb");
            ASSERT_TRUE(QFile::remove(pair + "/alone.mdb"));
            ASSERT_EQ(alone.back(), 9999);
        }();
        return Joined(made, {2000});
    }

    // The program holding a survey of 20 entries, with 4000 stored, so that the engine has its
    // journal open.
    void HeldWithItsJournal()
    {
        Afresh();
        MakeStore(SurveyDatabasePath(), 20);
        OpenSurveyDatabase();
        StoreEntries({"4000"});
        ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
        ASSERT_TRUE(QFile::exists(Journal()));
    }

    // The program started on a survey of 20 entries, beside the journal that a run cut short left
    // there, its header cleared as its entry (4000) ended: the start judged it, and the engine has
    // no journal open yet.
    void StartedBesideALeftJournal()
    {
        Afresh();
        MakeStore(SurveyDatabasePath(), 20);
        const QString cut = InChild([this] {
            OpenSurveyDatabase();
            StoreEntries({"4000"});
            if (messages.empty())
                _exit(0);
            return messages[0].text;
        });
        ASSERT_EQ(cut, QString());
        ASSERT_EQ(Contents(Journal()).left(1), QByteArray(1, 0)) << "no journal whose header is cleared";
        OpenSurveyDatabase();
    }

    // The entry that something at the journal's name refused, told with what stands there.
    void ExpectToldInTheWay(const char *says)
    {
        ASSERT_EQ(messages.size(), 1u);
        ExpectNotSaved(messages[0], "9999", "");
        const QString &said = messages[0].text;
        EXPECT_TRUE(said.contains(QStringLiteral("as %1").arg(QDir::toNativeSeparators(Journal()))))
            << said.toStdString();
        EXPECT_TRUE(said.contains(says)) << said.toStdString();
        EXPECT_TRUE(said.contains("move or rename it, then try again.")) << said.toStdString();
    }

    // The steps of a table's case; those only the administrator can take are tests of their own.
    void ExpectAppearingNeverChanged(const Appearing &c, bool newSurvey);
    void ExpectNumberedAsTheJudgedNeverOpened(const char *what, mode_t type);
    void ExpectPutAfterTheLookNeverOpenedNorWritten(const char *what, Put put);
};

const char *const OtherFileThere =
    ", and another file, which is not the journal that Kestrova writes through, "
    "stands there";
const char *const SecondNameThere =
    ", and a second name of another file (a hard link), which the engine would "
    "write into or remove along with that file's content stands there";

} // namespace

// A backup pair (a survey cut part way through a write, with its journal) is put back while the
// program holds another survey, after its first entry: copied over the two in place, moved in, or
// with the whole folder swapped for the pair's. The next entry finds the survey replaced and opens
// it again as a start does: the pair's journal is judged and played, not removed as the engine lets
// the old survey go, and the entry goes into the pair's survey, which is sound and holds the pair's
// entries and the new one, without the write cut short.
TEST_F(OwnFiles, ABackupPairPutBackWhileTheProgramRunsIsOpenedWithItsJournal)
{
    enum class Way { CopiedOver, MovedIn, FolderSwapped };
    for (const auto &[name, way] :
         {std::pair{"copied over in place", Way::CopiedOver}, std::pair{"moved in", Way::MovedIn},
          std::pair{"with the folder swapped", Way::FolderSwapped}}) {
        SCOPED_TRACE(name);
        std::vector<int> pairHolds;
        ASSERT_NO_FATAL_FAILURE(pairHolds = MakeBackupPair());
        ASSERT_NO_FATAL_FAILURE(HeldWithItsJournal());
        const QString pair = Elsewhere("pair");
        switch (way) {
        case Way::CopiedOver:
            ASSERT_NO_FATAL_FAILURE(CopyOver(pair + "/PostCodes.mdb", SurveyDatabasePath()));
            ASSERT_NO_FATAL_FAILURE(CopyOver(pair + "/PostCodes.mdb-journal", Journal()));
            break;
        case Way::MovedIn:
            ASSERT_EQ(::rename(QFile::encodeName(pair + "/PostCodes.mdb").constData(),
                               QFile::encodeName(SurveyDatabasePath()).constData()),
                      0);
            ASSERT_EQ(::rename(QFile::encodeName(pair + "/PostCodes.mdb-journal").constData(),
                               QFile::encodeName(Journal()).constData()),
                      0);
            break;
        case Way::FolderSwapped:
            ASSERT_TRUE(QDir().rename(folder.path(), Elsewhere("was")));
            ASSERT_TRUE(QDir().rename(pair, folder.path()));
            break;
        }
        StoreEntries({"3000"});
        EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
        CloseSurveyStore();
        EXPECT_EQ(QueryFile(SurveyDatabasePath(), "PRAGMA integrity_check"), Sound);
        EXPECT_EQ(Codes(SurveyDatabasePath()), Joined(pairHolds, {3000}));
        QDir(Elsewhere("was")).removeRecursively();
        QDir(pair).removeRecursively();
    }
}

// The engine's writes and syncs of the survey and its journal as work makes them, one an event
// ("wrote", "syncing", the sync held until the test's own work returns, and "synced", with the
// file's name), and the test's own work run right at the event numbered `at`, counted from 0.
QStringList EventsOf(const std::function<void()> &work, qsizetype at = -1,
                     const std::function<void()> &then = {})
{
    QStringList events;
    const auto seen = [&](const char *what, const QString &file) {
        const QString name = QFileInfo(file).fileName();
        if (!name.startsWith("PostCodes.mdb"))
            return;
        events << QStringLiteral("%1 %2").arg(what, name);
        if (events.size() - 1 == at)
            then();
    };
    const EngineWrites writes({}, [&](const QString &file) { seen("wrote", file); });
    const EngineSyncs syncs([&](const QString &file) { seen("syncing", file); },
                            [&](const QString &file) { seen("synced", file); });
    work();
    return events;
}

// A backup is copied over the survey in place (the same file, its content replaced, as cp does) as a
// write of the program's ends: after the write's last change of the survey, at each write and sync
// of the engine's from then on, the survey's sync held meanwhile, as on a slow disk; for an entry
// and for the analysis's table made. The write is told as not saved where the survey was copied
// over before the write ended. A pair copied over with its journal, the two at once or the journal first and
// the survey once the write has ended, keeps that journal byte for byte, though the engine clears its
// journal's header as the write ends, and also as it lets the survey go: the next entry opens the pair, plays
// its journal, and goes into its survey, sound. A sound survey copied over alone goes the same way, with the
// engine's journal cleared, and nothing beside it refused.
TEST_F(OwnFiles, ABackupCopiedInPlaceAsAWriteEndsKeepsItsJournal)
{
    const struct
    {
        const char *name;
        std::function<QString()> write; // what the clerk is told, empty for nothing
    } writes[] = {
        {"an entry",
         [this] {
             StoreEntries({"3000"});
             return messages.empty() ? QString() : messages[0].text;
         }},
        {"the analysis's table made",
         [] {
             try {
                 CreateTableByScratchDef(QStringLiteral("Analysis"), {{"Code", platform::dao::dbInteger},
                                                                      {"Sales", platform::dao::dbLong}});
             } catch (const platform::dao::Error &error) {
                 return error.message();
             }
             return QString();
         }},
    };
    std::vector<int> pairHolds;
    ASSERT_NO_FATAL_FAILURE(pairHolds = MakeBackupPair());
    const QString pair = Elsewhere("pair");
    const QString sound = Elsewhere("outside") + "/PostCodes.mdb";
    QDir().mkpath(Elsewhere("outside"));
    MakeStore(sound, 50);
    const std::vector<int> soundHolds = Codes(sound);
    const struct
    {
        const char *name;
        QString survey, journal; // copied at the point, the journal first where it is copied alone
        QString surveyAfter;     // copied once the write has ended
        const std::vector<int> &holds;
    } copies[] = {
        {"the pair", pair + "/PostCodes.mdb", pair + "/PostCodes.mdb-journal", QString(), pairHolds},
        {"the pair's journal, its survey after the write", QString(), pair + "/PostCodes.mdb-journal",
         pair + "/PostCodes.mdb", pairHolds},
        {"a sound survey alone", sound, QString(), QString(), soundHolds},
    };
    for (const auto &w : writes) {
        ASSERT_NO_FATAL_FAILURE(HeldWithItsJournal());
        const QStringList events = EventsOf([&] { w.write(); });
        const qsizetype lastWrite = events.lastIndexOf("wrote PostCodes.mdb");
        ASSERT_GE(lastWrite, 0) << w.name << " wrote nothing to the survey";
        ASSERT_TRUE(events.mid(lastWrite).contains("syncing PostCodes.mdb"))
            << w.name << " ended without syncing the survey";
        for (const auto &c : copies)
            for (qsizetype at = lastWrite; at < events.size(); ++at) {
                SCOPED_TRACE(QStringLiteral("%1, %2 copied at %3 (event %4)")
                                 .arg(w.name, c.name, events[at])
                                 .arg(at)
                                 .toStdString());
                ASSERT_NO_FATAL_FAILURE(HeldWithItsJournal());
                QString told;
                EventsOf([&] { told = w.write(); }, at,
                         [&] {
                             if (!c.survey.isEmpty())
                                 CopyOver(c.survey, SurveyDatabasePath());
                             if (!c.journal.isEmpty())
                                 CopyOver(c.journal, Journal());
                         });
                if (!c.surveyAfter.isEmpty()) {
                    ASSERT_NO_FATAL_FAILURE(CopyOver(c.surveyAfter, SurveyDatabasePath()));
                }
                // The write is confirmed only in the survey it went to.
                if (c.survey.isEmpty()) {
                    EXPECT_EQ(told, QString());
                } else {
                    EXPECT_TRUE(told.contains("was changed by another program")) << told.toStdString();
                }
                if (!c.journal.isEmpty()) {
                    EXPECT_EQ(Contents(Journal()), Contents(c.journal)) << "the pair's journal was written";
                }
                messages.clear();
                StoreEntries({"5000"});
                EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
                CloseSurveyStore();
                EXPECT_EQ(QueryFile(SurveyDatabasePath(), "PRAGMA integrity_check"), Sound);
                EXPECT_EQ(Codes(SurveyDatabasePath()), Joined(c.holds, {5000}));
            }
    }
}

// Something other than the journal the engine writes through is put at the journal's name while the
// program runs (the journal removed, then a pipe, a link, another file, a second name of another
// file, or another survey's journal put there): the entry is refused and told, and what stands there
// is left byte for byte as it is, also once the program has let the survey go.
TEST_F(OwnFiles, WhatIsPutAtTheJournalsNameWhileTheProgramRunsIsLeftThere)
{
    const struct
    {
        const char *name;
        std::function<void(const QString &journal, const QString &outside)> put;
        const char *says;
    } cases[] = {
        {"a pipe",
         [](const QString &journal, const QString &) { ::mkfifo(QFile::encodeName(journal), 0600); },
         ", and a pipe, a device or a socket stands there"},
        {"a link",
         [](const QString &journal, const QString &outside) {
             Write(outside + "/kept", "kept");
             QFile::link(outside + "/kept", journal);
         },
         ", and a link, which the engine does not follow, stands there"},
        {"another file",
         [](const QString &journal, const QString &) { Write(journal, QByteArray(8192, 'k')); },
         OtherFileThere},
        {"a second name of another file",
         [](const QString &journal, const QString &outside) {
             Write(outside + "/kept", QByteArray(8192, 'k'));
             ::link(QFile::encodeName(outside + "/kept"), QFile::encodeName(journal));
         },
         SecondNameThere},
        {"another survey's journal",
         [](const QString &journal, const QString &outside) {
             QFile::copy(outside + "/PostCodes.mdb-journal", journal);
         },
         OtherFileThere},
    };
    ASSERT_NO_FATAL_FAILURE(MakeBackupPair());
    const QString outside = Elsewhere("outside");
    ASSERT_TRUE(QDir().rename(Elsewhere("pair"), outside));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(HeldWithItsJournal());
        ASSERT_TRUE(QFile::remove(Journal()));
        c.put(Journal(), outside);
        const QByteArray standing = BytesOrMarker(Journal());
        const QByteArray kept = BytesOrMarker(outside + "/kept");
        StoreEntries({"9999"});
        ExpectToldInTheWay(c.says);
        CloseSurveyStore();
        EXPECT_EQ(BytesOrMarker(Journal()), standing) << "what stood at the journal's name was not left";
        EXPECT_EQ(BytesOrMarker(outside + "/kept"), kept);
        QFile::remove(Journal());
        QFile::remove(outside + "/kept");
    }
}

// The survey's folder is copied by linking while the program runs, as some backup tools copy it: a
// second name made in another folder for the survey and its journal (one by one, or for the whole
// folder, as cp -al makes them), or for the journal alone; with the engine's journal open after an
// entry, or before the run's first entry, beside the journal that the start judged. The journal at
// its name is the engine's own and holds nothing to take back. The next entry is stored (where the
// survey's new name changed its time, the program opens it again); the journal's name beside the
// survey is gone once the program lets the survey go, and a journal the engine had not opened yet
// was never written into; an entry after the next start is stored too; and the copy's names still
// stand, its survey sound and its journal holding nothing.
TEST_F(OwnFiles, AFolderCopiedByLinkingWhileTheProgramRunsLeavesEveryEntryStored)
{
    const auto linkEach = [](const QString &from, const QString &to, const QStringList &names) {
        QDir().mkpath(to);
        for (const QString &name : names)
            ASSERT_EQ(::link(QFile::encodeName(from + "/" + name).constData(),
                             QFile::encodeName(to + "/" + name).constData()),
                      0)
                << name.toStdString();
    };
    const struct
    {
        const char *name;
        std::function<void(const QString &folder, const QString &copy)> copy;
    } cases[] = {
        {"the survey and its journal linked one by one",
         [&](const QString &from, const QString &to) {
             linkEach(from, to, {"PostCodes.mdb", "PostCodes.mdb-journal"});
         }},
        {"the folder copied as cp -al copies it",
         [](const QString &from, const QString &to) {
             Shell("cp", {"-al", from, to});
         }},
        {"the journal alone linked",
         [&](const QString &from, const QString &to) { linkEach(from, to, {"PostCodes.mdb-journal"}); }},
    };
    const QString copy = Elsewhere("outside");
    for (const bool journalOpen : {true, false})
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (journalOpen ? ", the engine's journal open"
                                                            : ", before the run's first write, beside the "
                                                              "journal a run cut short left"));
            QDir(copy).removeRecursively();
            if (journalOpen) {
                ASSERT_NO_FATAL_FAILURE(HeldWithItsJournal());
            } else {
                ASSERT_NO_FATAL_FAILURE(StartedBesideALeftJournal());
            }
            ASSERT_NO_FATAL_FAILURE(c.copy(folder.path(), copy));
            const QString copied = copy + "/PostCodes.mdb-journal";
            const QByteArray copiedBytes = Contents(copied);
            ASSERT_EQ(Contents(Journal()), copiedBytes);
            StoreEntries({"5000"});
            ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
            CloseSurveyStore();
            EXPECT_FALSE(QFile::exists(Journal())) << "the engine's journal was left at its name";
            // A journal that the engine has not opened yet is not opened to be written into once it
            // has a second name: the copy's stays as it was.
            if (!journalOpen) {
                EXPECT_EQ(Contents(copied), copiedBytes) << "the engine wrote into the copy's journal";
            }
            OpenSurveyDatabase();
            StoreEntries({"5001"});
            ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
            CloseSurveyStore();
            EXPECT_EQ(QueryFile(SurveyDatabasePath(), "PRAGMA integrity_check"), Sound);
            const std::vector<int> stored = Codes(SurveyDatabasePath());
            EXPECT_EQ(stored.size(), 23u);
            EXPECT_EQ(std::vector<int>(stored.end() - 3, stored.end()), (std::vector<int>{4000, 5000, 5001}));
            ASSERT_TRUE(QFile::exists(copied)) << "the copy's journal was removed";
            const QByteArray kept = Contents(copied);
            EXPECT_TRUE(kept.isEmpty() || kept[0] == 0) << "the copy's journal holds something to take back";
            if (QFile::exists(copy + "/PostCodes.mdb")) {
                EXPECT_EQ(QueryFile(copy + "/PostCodes.mdb", "PRAGMA integrity_check"), Sound);
            }
        }
}

// The survey's own journal of a write cut short has a second name in another folder (the folder was
// copied by linking while the write ran: the journal alone, or the whole folder as cp -al copies it).
// The start is refused before anything is written, telling that the journal has a second name
// elsewhere, and that the other name is the one to remove, not this one, which the survey needs;
// survey and journal are left byte for byte as they were. Once the other name is removed, the start
// plays the journal, and the survey is sound with every entry it held before the write.
TEST_F(OwnFiles, TheSurveysJournalWithASecondNameIsToldToHaveTheOtherNameRemoved)
{
    const QString copy = Elsewhere("outside");
    for (const bool wholeFolder : {false, true}) {
        SCOPED_TRACE(wholeFolder ? "the folder copied as cp -al copies it" : "the journal alone linked");
        QDir(copy).removeRecursively();
        std::vector<int> pairHolds;
        ASSERT_NO_FATAL_FAILURE(pairHolds = MakeBackupPair());
        const QString pair = Elsewhere("pair");
        ASSERT_TRUE(QFile::rename(pair + "/PostCodes.mdb", SurveyDatabasePath()));
        ASSERT_TRUE(QFile::rename(pair + "/PostCodes.mdb-journal", Journal()));
        if (wholeFolder) {
            ASSERT_NO_FATAL_FAILURE(Shell("cp", {"-al", folder.path(), copy}));
        } else {
            QDir().mkpath(copy);
            ASSERT_EQ(::link(QFile::encodeName(Journal()).constData(),
                             QFile::encodeName(copy + "/PostCodes.mdb-journal").constData()),
                      0);
        }
        const QByteArray survey = Contents(SurveyDatabasePath());
        const QByteArray journal = Contents(Journal());
        const QString said = RefusedStart();
        EXPECT_TRUE(said.contains(QStringLiteral("as %1").arg(QDir::toNativeSeparators(Journal()))))
            << said.toStdString();
        EXPECT_TRUE(said.contains("with a second name in another place (a hard link")) << said.toStdString();
        EXPECT_TRUE(said.contains("remove its other name")) << said.toStdString();
        EXPECT_FALSE(said.contains(": move or rename it")) << said.toStdString();
        EXPECT_EQ(Contents(SurveyDatabasePath()), survey) << "the survey was written";
        EXPECT_EQ(Contents(Journal()), journal) << "the journal was written";
        ASSERT_TRUE(QFile::remove(copy + "/PostCodes.mdb-journal"));
        messages.clear();
        ExpectRecoveredByItself(pairHolds);
        EXPECT_FALSE(QFile::exists(Journal()));
        QDir(pair).removeRecursively();
    }
}

// The journal the engine writes through is given a second name in another folder as an entry goes
// to the survey (a copy of the journal made by linking while the write ran), and the disk fails
// that write and its taking back: the survey's own journal, which takes the write back, stands at
// its name with a second name. The entry is refused, telling that the journal has a second name
// elsewhere and that the other name is the one to remove, never that the journal is to be moved or
// renamed. Once the other name is removed, the entry goes in when tried again, and the survey is
// sound with every entry.
TEST_F(OwnFiles, AJournalNamedTwiceAsTheDiskFailsAWriteIsToldToHaveTheOtherNameRemoved)
{
    const QString copy = Elsewhere("outside");
    QDir(copy).removeRecursively();
    QDir().mkpath(copy);
    const QString copied = copy + "/PostCodes.mdb-journal";
    ASSERT_NO_FATAL_FAILURE(HeldWithItsJournal());
    const QString survey = QFileInfo(SurveyDatabasePath()).canonicalFilePath();
    {
        const EngineWrites failing([&](const QString &file) {
            if (file != survey || QFile::exists(copied))
                return;
            ::link(QFile::encodeName(Journal()).constData(), QFile::encodeName(copied).constData());
            EngineWrites::FailFromNowOn();
        });
        StoreEntries({"9999"});
    }
    ASSERT_TRUE(QFile::exists(copied)) << "the entry wrote nothing to the survey";
    ASSERT_EQ(messages.size(), 1u);
    ExpectNotSaved(messages[0], "9999", "");
    const QString &said = messages[0].text;
    EXPECT_TRUE(said.contains(QStringLiteral("as %1").arg(QDir::toNativeSeparators(Journal()))))
        << said.toStdString();
    EXPECT_TRUE(said.contains("with a second name in another place (a hard link")) << said.toStdString();
    EXPECT_TRUE(said.contains("remove its other name")) << said.toStdString();
    EXPECT_FALSE(said.contains(": move or rename it")) << said.toStdString();
    ASSERT_TRUE(QFile::remove(copied));
    messages.clear();
    StoreEntries({"9999"});
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    CloseSurveyStore();
    EXPECT_EQ(QueryFile(SurveyDatabasePath(), "PRAGMA integrity_check"), Sound);
    const std::vector<int> stored = Codes(SurveyDatabasePath());
    EXPECT_EQ(stored.size(), 22u);
    EXPECT_EQ(std::vector<int>(stored.end() - 2, stored.end()), (std::vector<int>{4000, 9999}));
}

// Another program's file is put at the journal's name after the start, before the run's first write,
// while the engine has no journal open: a text file, or another survey's journal of a write cut
// short. The entry is refused and told, with nothing written to the survey or to that file, which
// is left there once the program has let the survey go; moved away, the next entry goes in.
TEST_F(OwnFiles, AnotherFilePutAtTheJournalsNameBeforeTheFirstWriteIsNeverWrittenOver)
{
    ASSERT_NO_FATAL_FAILURE(MakeBackupPair());
    const QByteArray otherJournal = Contents(Elsewhere("pair") + "/PostCodes.mdb-journal");
    for (const auto &[name, bytes] : {std::pair{"a text file", QByteArray("Notes of another program\n")},
                                      std::pair{"another survey's journal", otherJournal}}) {
        SCOPED_TRACE(name);
        Afresh();
        MakeStore(SurveyDatabasePath(), 20);
        OpenSurveyDatabase();
        ASSERT_FALSE(QFile::exists(Journal()));
        ASSERT_NO_FATAL_FAILURE(Write(Journal(), bytes));
        const QByteArray survey = Contents(SurveyDatabasePath());
        StoreEntries({"9999"});
        ExpectToldInTheWay(OtherFileThere);
        EXPECT_EQ(Contents(SurveyDatabasePath()), survey) << "the survey was written";
        CloseSurveyStore();
        EXPECT_EQ(BytesOrMarker(Journal()), bytes) << "the file at the journal's name was not left";
        ASSERT_TRUE(QFile::remove(Journal()));
        messages.clear();
        OpenSurveyDatabase();
        StoreEntries({"9999"});
        EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    }
}

namespace {

// A file of the test's own, outside the program's folder, that the engine must leave as it is:
// its bytes, permissions and owner.
struct FileState
{
    QByteArray bytes;
    mode_t mode = 0;
    uid_t owner = 0;

    static FileState Of(const QString &path)
    {
        struct stat info = {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
            ADD_FAILURE() << path.toStdString() << " is gone";
            return {};
        }
        return {Contents(path), info.st_mode & 07777, info.st_uid};
    }
    bool operator==(const FileState &) const = default;
};

void PrintTo(const FileState &kept, std::ostream *os)
{
    *os << kept.bytes.size() << " bytes, mode " << std::oct << kept.mode << std::dec << ", owner "
        << kept.owner;
}

// What appears at the journal's name as the engine opens its journal, and what it tells.
struct Appearing
{
    const char *name;
    QByteArray bytes;
    mode_t mode;
    bool anotherAccounts; // given to another account, which only the administrator can
    bool link;            // a link to the file, not a second name of it
    bool judged;          // the file is the journal the start judged, moved away as it appears
    const char *says;
};

void OwnFiles::ExpectAppearingNeverChanged(const Appearing &c, bool newSurvey)
{
    const QString outside = Elsewhere("outside");
    QDir().mkpath(outside);
    const QString kept = outside + "/kept";
    SCOPED_TRACE(std::string(c.name) + (newSurvey ? ", as a new survey is made" : ", at the first write"));
    QFile::remove(kept);
    if (c.judged) {
        ASSERT_NO_FATAL_FAILURE(StartedBesideALeftJournal());
    } else {
        Afresh();
        ASSERT_NO_FATAL_FAILURE(Write(kept, c.bytes));
        ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), c.mode), 0);
        if (c.anotherAccounts) {
            ASSERT_EQ(::chown(QFile::encodeName(kept).constData(), Nobody, Nobody), 0);
        }
        if (!newSurvey) {
            MakeStore(SurveyDatabasePath(), 20);
            OpenSurveyDatabase();
        }
    }
    const FileState before = FileState::Of(c.judged ? Journal() : kept);
    QByteArray journal;
    QString told;
    {
        const EngineOpens putting("-journal", [&](const QByteArray &name) {
            journal = name;
            const QByteArray file = QFile::encodeName(kept);
            if (c.judged)
                ::rename(name.constData(), file.constData());
            if (c.link)
                ::symlink(file.constData(), name.constData());
            else
                ::link(file.constData(), name.constData());
        });
        const LayerFollowingLinks following;
        if (newSurvey) {
            told = RefusedStart();
        } else {
            StoreEntries({"9999"});
            ASSERT_EQ(messages.size(), 1u);
            ExpectNotSaved(messages[0], "9999", "");
            told = messages[0].text;
        }
        ASSERT_TRUE(EngineOpens::Done()) << "the engine opened no journal";
    }
    EXPECT_TRUE(told.contains(
        QStringLiteral("as %1%2").arg(QDir::toNativeSeparators(QFile::decodeName(journal)), c.says)))
        << told.toStdString();
    CloseSurveyStore();
    EXPECT_EQ(FileState::Of(kept), before) << "the file was changed";
    struct stat there = {};
    ASSERT_EQ(::lstat(journal.constData(), &there), 0) << "what appeared was removed";
    EXPECT_EQ(S_ISLNK(there.st_mode), c.link);
    ::unlink(journal.constData());
}

} // namespace

// Something appears at the journal's name just as the engine opens its journal: for the run's
// first write, or for the first write of a new survey, which is made whole under a name of its
// own. What appears is a second name of a file outside the program's folder (the test's own, an
// empty one with other permissions than the survey's, which the engine's file layer gives an empty
// file it opens, or another account's, which it gives the survey's owner when the program runs as
// the administrator), or a link to an empty file outside, or a link to the journal the start judged
// there, moved away just then; with the engine's layer following links, as older versions of it
// did. The engine writes nothing into that file and changes neither its permissions nor its owner;
// the entry, or the start, is refused and told with what stands at the name, which is left there,
// also once the program has let the survey go.
TEST_F(OwnFiles, WhatAppearsAtTheJournalsNameAsTheEngineOpensItIsNeverChanged)
{
    const char *const LinkThere = ", and a link, which the engine does not follow, stands there";
    const Appearing cases[] = {
        {"a second name of a file", QByteArray(8192, 'k'), 0644, false, false, false, SecondNameThere},
        {"a second name of an empty file", QByteArray(), 0604, false, false, false, SecondNameThere},
        {"a link to an empty file", QByteArray(), 0604, false, true, false, LinkThere},
        {"a link to the journal the start judged", QByteArray(), 0, false, true, true, LinkThere},
    };
    for (const bool newSurvey : {false, true})
        for (const auto &c : cases) {
            if (!c.judged || !newSurvey) {
                ASSERT_NO_FATAL_FAILURE(ExpectAppearingNeverChanged(c, newSurvey));
            }
        }
}

// The same, for a second name of another account's file, which only the administrator can give it.
TEST_F(OwnFiles, AnotherAccountsFileAppearingAtTheJournalsNameAsTheEngineOpensItIsNeverChanged)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only the administrator gives a file to another account";
    for (const bool newSurvey : {false, true})
        ASSERT_NO_FATAL_FAILURE(
            ExpectAppearingNeverChanged({"a second name of another account's file", QByteArray(8192, 'o'),
                                         0644, true, false, false, SecondNameThere},
                                        newSurvey));
}

namespace {

// The device and file number of what stands at a name, no link followed.
FileNumber NumberAt(const QString &path)
{
    struct stat there = {};
    if (::lstat(QFile::encodeName(path).constData(), &there) != 0) {
        ADD_FAILURE() << path.toStdString() << " is gone";
        return {};
    }
    return {there.st_dev, there.st_ino};
}

// Makes files in the folder, one after another, until one is given the number given (as ext4 gives
// a file made just after another went that one's number), twelve at most: the one given it, or the
// last made where none was. The others are removed. Gives its path and whether it has the number.
std::pair<QString, bool> FileGivenTheNumber(const QString &folder, const FileNumber &number)
{
    QString made;
    for (int tries = 0; tries < 12; ++tries) {
        if (!made.isEmpty())
            QFile::remove(made);
        made = QStringLiteral("%1/made-%2").arg(folder).arg(tries);
        Write(made, QByteArray());
        if (NumberAt(made) == number)
            return {made, true};
    }
    return {made, false};
}

} // namespace

// The file system gives the number of a journal that is gone to the next file made in its folder,
// as ext4 does: a journal of the engine's own that a clean-up removed while the program ran, which
// the engine then made again at its name; or the journal that the start judged, left by a run cut
// short, removed before the run's first write. The file given that number holds another survey's
// journal of a write cut short, and is put at the journal's name: the name emptied first, or
// renamed over what stands there (the journal made again, or a file put there meanwhile). The
// engine neither takes it up as its journal nor removes it: an entry is refused and told with
// another file standing there, and the file is there byte for byte once the program has let the
// survey go. (The program keeps a reference to the journal the start judged, so that its number
// goes to no other file while it counts as the engine's own; the journal that the engine no longer
// writes through it lets go, its number then free for the next file.)
TEST_F(OwnFiles, AFileGivenTheNumberOfAJournalThatIsGoneIsLeftAsItIs)
{
    ASSERT_NO_FATAL_FAILURE(MakeBackupPair());
    const QByteArray otherJournal = Contents(Elsewhere("pair") + "/PostCodes.mdb-journal");
    const MountedFolder numbers = Ext4Folder(folder.path() + "/numbers");
    if (!numbers.Mounted())
        GTEST_SKIP() << "no file system of its own here: " << numbers.WhyNot().toStdString();
    platform::SetAppPath(numbers.Path());
    enum class Gone { MadeAgain, Judged };
    const struct
    {
        const char *name;
        Gone gone;
        bool renamedOver;
        bool entry; // an entry tried once the file is there
    } cases[] = {
        {"the journal made again, the name emptied first", Gone::MadeAgain, false, false},
        {"the journal made again, the name emptied first, an entry between", Gone::MadeAgain, false, true},
        {"the journal made again, renamed over it", Gone::MadeAgain, true, false},
        {"the journal made again, renamed over it, an entry between", Gone::MadeAgain, true, true},
        {"the journal judged, the name emptied first", Gone::Judged, false, true},
        {"the journal judged, renamed over a file put there", Gone::Judged, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.gone == Gone::MadeAgain) {
            ASSERT_NO_FATAL_FAILURE(HeldWithItsJournal());
        } else {
            ASSERT_NO_FATAL_FAILURE(StartedBesideALeftJournal());
        }
        const FileNumber gone = NumberAt(Journal());
        ASSERT_TRUE(QFile::remove(Journal()));
        if (c.gone == Gone::MadeAgain) {
            StoreEntries({"5000"});
            ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
            ASSERT_TRUE(QFile::exists(Journal())) << "the journal was not made again";
        }
        const auto [made, given] = FileGivenTheNumber(numbers.Path(), gone);
        // The journal removed is neither open nor referred to any more: its number is free.
        if (c.gone == Gone::MadeAgain) {
            ASSERT_TRUE(given) << "the journal removed was never let go";
        }
        ASSERT_NO_FATAL_FAILURE(CopyOver(Elsewhere("pair") + "/PostCodes.mdb-journal", made));
        if (c.renamedOver && !QFile::exists(Journal())) {
            ASSERT_NO_FATAL_FAILURE(Write(Journal(), "Notes of another program\n"));
        }
        if (!c.renamedOver) {
            QFile::remove(Journal());
        }
        ASSERT_EQ(::rename(QFile::encodeName(made).constData(), QFile::encodeName(Journal()).constData()), 0);
        if (c.entry) {
            StoreEntries({"9999"});
            ExpectToldInTheWay(OtherFileThere);
        }
        CloseSurveyStore();
        EXPECT_EQ(BytesOrMarker(Journal()), otherJournal) << "the file given the number was not left";
        QFile::remove(Journal());
    }
}

namespace {

// A file system that gives one file the device and file number of another that still stands (as a
// network or FUSE file system may, whose numbers are its server's): the engine's file layer, looking
// at the one it opened, is told the other's, for as long as this lives.
class SameNumber
{
public:
    using Fstat = int (*)(int, struct stat *);
    SameNumber(const FileNumber &of, const FileNumber &given) : standIn_("fstat", &Look)
    {
        of_ = of;
        given_ = given;
    }
    ~SameNumber() { of_ = {}; }
    SameNumber(const SameNumber &) = delete;
    SameNumber &operator=(const SameNumber &) = delete;

private:
    static int Look(int fd, struct stat *info)
    {
        const int rc = SystemCallStandIn<Fstat>::Original()(fd, info);
        if (rc == 0 && FileNumber{info->st_dev, info->st_ino} == of_) {
            info->st_dev = given_.first;
            info->st_ino = given_.second;
        }
        return rc;
    }

    SystemCallStandIn<Fstat> standIn_;
    static inline FileNumber of_;
    static inline FileNumber given_;
};

void OwnFiles::ExpectNumberedAsTheJudgedNeverOpened(const char *what, mode_t type)
{
    SCOPED_TRACE(what);
    const QByteArray thing = QFile::encodeName(folder.filePath("thing"));
    ASSERT_NO_FATAL_FAILURE(StartedBesideALeftJournal());
    const FileNumber judged = NumberAt(Journal());
    ASSERT_EQ(::mknod(thing.constData(), type | 0600, makedev(1, 3)), 0);
    const FileNumber own = NumberAt(folder.filePath("thing"));
    const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(opens, 0);
    ASSERT_GE(::inotify_add_watch(opens, thing.constData(), IN_OPEN), 0);
    {
        const SameNumber numbered(own, judged);
        const QByteArray moved = QFile::encodeName(folder.filePath("moved"));
        const EngineOpens putting("-journal", [&](const QByteArray &name) {
            ::rename(name.constData(), moved.constData());
            ::rename(thing.constData(), name.constData());
        });
        StoreEntries({"9999"});
        ASSERT_TRUE(EngineOpens::Done()) << "the engine opened no journal";
    }
    ExpectToldInTheWay(", and a pipe, a device or a socket stands there");
    char events[4096];
    EXPECT_LT(::read(opens, events, sizeof events), 0) << "the engine opened it";
    ::close(opens);
    CloseSurveyStore();
    struct stat there = {};
    ASSERT_EQ(::lstat(QFile::encodeName(Journal()).constData(), &there), 0) << "it was removed";
    EXPECT_EQ(there.st_mode & S_IFMT, type);
    EXPECT_EQ((FileNumber{there.st_dev, there.st_ino}), own);
    ::unlink(QFile::encodeName(Journal()).constData());
    QFile::remove(folder.filePath("moved"));
}

} // namespace

// The journal that the start judged is moved away just as the engine opens its journal for the
// run's first write, and a pipe or a device put at its name, on a file system that gives it the
// judged journal's number. The engine never opens it (opening a device may act on it, and a pipe's
// waiting writer would go on): the entry is refused and told with a pipe, a device or a socket
// standing there, which is left as it is.
TEST_F(OwnFiles, APipeWithTheNumberOfTheJudgedJournalIsNeverOpened)
{
    ExpectNumberedAsTheJudgedNeverOpened("a pipe", S_IFIFO);
}

// The same, for a device, which only the administrator makes.
TEST_F(OwnFiles, ADeviceWithTheNumberOfTheJudgedJournalIsNeverOpened)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only the administrator makes a device";
    ExpectNumberedAsTheJudgedNeverOpened("a device", S_IFCHR);
}

namespace {

// What is put at the journal's name after the engine's look.
enum class Put { Pipe, Device, SecondName };

void OwnFiles::ExpectPutAfterTheLookNeverOpenedNorWritten(const char *what, Put put)
{
    SCOPED_TRACE(what);
    const QByteArray thing = QFile::encodeName(folder.filePath("thing"));
    const QByteArray moved = QFile::encodeName(folder.filePath("moved"));
    const QString other = Elsewhere("outside") + "/linked";
    QDir().mkpath(Elsewhere("outside"));
    ASSERT_NO_FATAL_FAILURE(StartedBesideALeftJournal());
    const QByteArray judged = Contents(Journal());
    int opens = -1;
    if (put != Put::SecondName) {
        ASSERT_EQ(::mknod(thing.constData(), (put == Put::Pipe ? S_IFIFO : S_IFCHR) | 0600, makedev(1, 3)),
                  0);
        opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(opens, 0);
        ASSERT_GE(::inotify_add_watch(opens, thing.constData(), IN_OPEN), 0);
    }
    {
        const BeforeTheOpen putting("-journal", [&](const QByteArray &name) {
            if (put == Put::SecondName) {
                ::link(name.constData(), QFile::encodeName(other).constData());
            } else {
                ::rename(name.constData(), moved.constData());
                ::rename(thing.constData(), name.constData());
            }
        });
        StoreEntries({"9999"});
        ASSERT_TRUE(BeforeTheOpen::Done()) << "the engine opened no journal";
    }
    if (put == Put::SecondName) {
        // The journal holds nothing: its name beside the survey goes, and the engine makes
        // its journal anew there.
        EXPECT_TRUE(Contents(other) == judged) << "the file of the other name was written";
        EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
        EXPECT_NE(NumberAt(Journal()), NumberAt(other));
        ASSERT_TRUE(QFile::remove(other));
    } else {
        ExpectToldInTheWay(", and a pipe, a device or a socket stands there");
        char events[4096];
        EXPECT_LT(::read(opens, events, sizeof events), 0) << "the engine opened it";
        ::close(opens);
        struct stat there = {};
        ASSERT_EQ(::lstat(QFile::encodeName(Journal()).constData(), &there), 0) << "it was removed";
        EXPECT_EQ(there.st_mode & S_IFMT, put == Put::Pipe ? S_IFIFO : S_IFCHR);
        // The clerk moves it away, and presses Enter again.
        ::unlink(QFile::encodeName(Journal()).constData());
        ::unlink(moved.constData());
        messages.clear();
    }
    StoreEntries({"9999"});
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    CloseSurveyStore();
    EXPECT_EQ(Codes(SurveyDatabasePath()).back(), 9999);
}

} // namespace

// Just as the engine opens the journal that the start judged, for the run's first write, once it
// has looked at what stands at the journal's name: the journal is moved away and a pipe or a device
// put at the name, or the journal is given a second name in another place (a copy of the folder made
// by linking). The engine opens neither the pipe nor the device (opening a device may act on it, and
// a pipe's waiting writer would go on): the entry is refused and told with what stands at the name,
// which is left as it is, and stored once the clerk has moved it away. Nor does it write into the
// file that the other name shares, which keeps its bytes: the journal, holding nothing, goes from
// its name beside the survey, and the entry is stored with a journal made anew there.
TEST_F(OwnFiles, WhatIsPutAtTheJournalsNameAfterTheEnginesLookIsNeverOpenedNorWritten)
{
    ASSERT_NO_FATAL_FAILURE(ExpectPutAfterTheLookNeverOpenedNorWritten("a pipe", Put::Pipe));
    ASSERT_NO_FATAL_FAILURE(ExpectPutAfterTheLookNeverOpenedNorWritten(
        "a second name of the journal in another place", Put::SecondName));
}

// The same, for a device, which only the administrator makes.
TEST_F(OwnFiles, ADevicePutAtTheJournalsNameAfterTheEnginesLookIsNeverOpened)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only the administrator makes a device";
    ExpectPutAfterTheLookNeverOpenedNorWritten("a device", Put::Device);
}

// On a system without /proc (a container may leave it out), through which the engine's file
// layer opens what stands at the journal's name, nothing that stands there is opened: beside the
// journal of a run cut short, its header cleared, which the engine opens to read as it first reads
// the survey, the start is refused, told by that cause with what to do and the system's words; the
// journal is left as it is, and a start where /proc is stores. (Leaving /proc out takes the administrator:
// the child mounts an empty file system over it, in a mount namespace of its own.)
TEST_F(OwnFiles, WithoutProcNothingStandingAtTheJournalsNameIsOpened)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only the administrator mounts a file system";
    Afresh();
    MakeStore(SurveyDatabasePath(), 20);
    const QString cut = InChild([this] {
        OpenSurveyDatabase();
        StoreEntries({"4000"});
        if (messages.empty())
            _exit(0);
        return messages[0].text;
    });
    ASSERT_EQ(cut, QString());
    const QByteArray left = Contents(Journal());
    ASSERT_EQ(left.left(1), QByteArray(1, 0)) << "no journal whose header is cleared";
    const QString told = InChild(
        [this] {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
                return QStringLiteral("(no namespace: %1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return RefusedStart();
        },
        false, 20);
    if (told.startsWith("(no namespace"))
        GTEST_SKIP() << told.toStdString();
    // Told by that cause, with what to do, never as a file that Kestrova could not use.
    EXPECT_TRUE(told.startsWith(QStringLiteral("%1 cannot be opened safely on this system: the system has no "
                                               "/proc file system mounted")
                                    .arg(QDir::toNativeSeparators(SurveyDatabasePath()))))
        << told.toStdString();
    EXPECT_TRUE(told.contains("Kestrova has left every file as it is.")) << told.toStdString();
    EXPECT_TRUE(told.contains("Ask an administrator to mount /proc (mount -t proc proc /proc"))
        << told.toStdString();
    EXPECT_FALSE(told.contains("could not use")) << told.toStdString();
    EXPECT_TRUE(told.endsWith('\n' + QString::fromLocal8Bit(std::strerror(EOPNOTSUPP))))
        << told.toStdString();
    EXPECT_TRUE(Contents(Journal()) == left) << "the journal was written";
    EXPECT_EQ(StartAndStore(), QString());
}

namespace {

// The engine's file layer's look at a name as it makes a path whole (lstat), failing for the
// survey's path as on a disk that fails, for as long as this lives.
class SurveysLookFails
{
public:
    using Lstat = int (*)(const char *, struct stat *);
    SurveysLookFails() : standIn_("lstat", &Look) {}

private:
    static int Look(const char *name, struct stat *info)
    {
        if (QByteArray(name).endsWith("/PostCodes.mdb")) {
            errno = EIO;
            return -1;
        }
        return SystemCallStandIn<Lstat>::Original()(name, info);
    }

    SystemCallStandIn<Lstat> standIn_;
};

} // namespace

// A start fails before the engine's file layer opens anything (the engine, making the survey's
// path whole, meets a disk that fails), just after an open of the engine's met a pipe put at the
// name it opened: the survey's at the start before, or that of a new survey made whole under a name
// of its own. It is told by its own cause, as the disk's failure, never as a pipe standing there.
TEST_F(OwnFiles, AStartThatFailsBeforeTheEngineOpensTheSurveyIsToldByItsOwnCause)
{
    const struct
    {
        const char *name;
        bool newSurvey;
    } cases[] = {{"after a start", false}, {"after a new survey was made", true}};
    const QByteArray pipe = QFile::encodeName(folder.filePath("pipe"));
    const QByteArray path = QFile::encodeName(SurveyDatabasePath());
    const QByteArray kept = QFile::encodeName(folder.filePath("kept.mdb"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Afresh();
        if (!c.newSurvey)
            MakeStore(SurveyDatabasePath(), 20);
        ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
        // The work runs in a child, which must end: a wait on the pipe fails the case.
        const QString told = InChild(
            [&] {
                {
                    // The engine opens a new survey under a name of its own, beside where it goes.
                    const EngineOpens renaming(c.newSurvey ? "" : "PostCodes.mdb",
                                               [&](const QByteArray &name) {
                                                   ::rename(name.constData(), kept.constData());
                                                   ::rename(pipe.constData(), name.constData());
                                               });
                    const QString first = RefusedStart();
                    if (!EngineOpens::Done() || first.isEmpty())
                        return QStringLiteral("(the first open met no pipe)");
                }
                ::unlink(path.constData());
                MakeStore(SurveyDatabasePath(), 20);
                const SurveysLookFails failing;
                return RefusedStart();
            },
            false, 10);
        EXPECT_TRUE(told.startsWith(QStringLiteral("The disk that holds %1 failed as Kestrova used it.")
                                        .arg(QDir::toNativeSeparators(SurveyDatabasePath()))))
            << told.toStdString();
        EXPECT_FALSE(told.contains("not a regular file")) << told.toStdString();
        for (const QString &name : QDir(folder.path())
                                       .entryList({".PostCodes.mdb-*", "kept.mdb", "pipe"},
                                                  QDir::Files | QDir::System | QDir::Hidden))
            QFile::remove(folder.filePath(name));
    }
}

// Another tool's log is renamed over the survey's write-ahead log between the start's look at what
// stands beside the survey and the engine's opening of the log: the start is refused and told,
// having read nothing of that log, and the survey and that log are left as they were; the next start
// judges the log that stands there then.
TEST_F(OwnFiles, ALogPutAtItsNameAsTheEngineOpensItRefusesTheStart)
{
    Afresh();
    const QString other = Elsewhere("outside") + "/PostCodes.mdb";
    QDir().mkpath(Elsewhere("outside"));
    MakeStore(other, 60);
    ASSERT_NO_FATAL_FAILURE(LeaveAnEntryInALog(other));
    MakeStore(SurveyDatabasePath(), 20);
    ASSERT_NO_FATAL_FAILURE(LeaveAnEntryInALog(SurveyDatabasePath()));
    const QByteArray survey = Contents(SurveyDatabasePath());
    const QByteArray otherLog = Contents(other + "-wal");
    QString told;
    {
        const EngineOpens renaming("-wal", [&](const QByteArray &name) {
            ::rename(QFile::encodeName(other + "-wal").constData(), name.constData());
        });
        told = RefusedStart();
        ASSERT_TRUE(EngineOpens::Done()) << "the engine opened no log";
    }
    EXPECT_TRUE(told.contains(QStringLiteral("Another file was put at the name of the write-ahead log beside "
                                             "%1, %1-wal, while Kestrova opened the survey.")
                                  .arg(QDir::toNativeSeparators(SurveyDatabasePath()))))
        << told.toStdString();
    EXPECT_EQ(Contents(SurveyDatabasePath()), survey) << "the survey was written";
    EXPECT_EQ(Contents(SurveyDatabasePath() + "-wal"), otherLog) << "the other tool's log was written";
}

// A pipe is renamed to the journal's name just as the engine opens its journal for the run's first
// write, over the survey's write-ahead log as the engine opens the log during a start, or over the
// survey itself as the engine opens it at a start (the survey kept under another name): the
// engine's file layer, refused the name to make or write, opens it to read, which for a pipe would
// wait for a writer for good. None waits: the entry, or the start, is refused and told, naming the
// pipe's name as what stands there, with nothing written to the survey, and the pipe is left as it
// was, its permissions too. (The work runs in a child that must end: a wait fails the case.) The
// clerk then does as told, moving the pipe away (and, at the survey's path, putting the survey
// back): the entry is stored.
TEST_F(OwnFiles, APipeAppearingAsTheEngineOpensTheSurveyItsJournalOrLogIsNeverWaitedFor)
{
    enum class At { Journal, Log, Survey };
    const struct
    {
        const char *name;
        const char *ending; // of the name the engine opens
        At at;
        const char *says;
    } cases[] = {
        {"at the journal's name, at the run's first write", "-journal", At::Journal,
         ", and a pipe, a device or a socket stands there"},
        {"at the log's name, during a start", "-wal", At::Log,
         "Another file was put at the name of the write-ahead log beside"},
        {"at the survey's own path, during a start", "PostCodes.mdb", At::Survey,
         " is not a regular file (it is a pipe, a device or a socket), so the database file cannot be kept "
         "there. Kestrova has left it as it is: move or rename it."},
    };
    const QByteArray pipe = QFile::encodeName(folder.filePath("pipe"));
    const QString kept = folder.filePath("kept.mdb");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Afresh();
        MakeStore(SurveyDatabasePath(), 20);
        if (c.at == At::Log) {
            ASSERT_NO_FATAL_FAILURE(LeaveAnEntryInALog(SurveyDatabasePath()));
        }
        // Permissions other than the survey's, which the engine's file layer gives an empty file
        // that it opens there.
        ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
        ASSERT_EQ(::chmod(pipe.constData(), 0604), 0);
        const QString at = SurveyDatabasePath() + (c.at == At::Survey ? "" : c.ending);
        const QByteArray survey = Contents(SurveyDatabasePath());
        const QString told = InChild(
            [&] {
                if (c.at == At::Journal)
                    OpenSurveyDatabase();
                const EngineOpens renaming(c.ending, [&](const QByteArray &name) {
                    if (c.at == At::Survey)
                        ::rename(name.constData(), QFile::encodeName(kept).constData());
                    ::rename(pipe.constData(), name.constData());
                });
                QString said;
                if (c.at == At::Journal) {
                    StoreEntries({"9999"});
                    said = messages.empty() ? QStringLiteral("(stored)") : messages[0].text;
                } else {
                    said = RefusedStart();
                }
                return EngineOpens::Done() ? said : QStringLiteral("(the engine opened no %1)").arg(c.ending);
            },
            false, 10);
        EXPECT_TRUE(told.contains(c.says)) << told.toStdString();
        EXPECT_TRUE(told.contains(QDir::toNativeSeparators(at))) << told.toStdString();
        if (c.at == At::Survey) {
            EXPECT_TRUE(told.startsWith(QDir::toNativeSeparators(at) + c.says)) << told.toStdString();
        }
        struct stat there = {};
        ASSERT_EQ(::lstat(QFile::encodeName(at).constData(), &there), 0) << "the pipe was removed";
        EXPECT_TRUE(S_ISFIFO(there.st_mode));
        EXPECT_EQ(there.st_mode & 07777, 0604u) << "the pipe's permissions were changed";
        ::unlink(QFile::encodeName(at).constData());
        if (c.at == At::Survey) {
            ASSERT_TRUE(QFile::rename(kept, SurveyDatabasePath()));
        }
        EXPECT_EQ(Contents(SurveyDatabasePath()), survey) << "the survey was written";
        messages.clear();
        EXPECT_EQ(StartAndStore(), QString());
        const std::vector<int> codes = Codes(SurveyDatabasePath());
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.back(), 800);
    }
}

// Something is put at the name of a new survey's journal just as the engine opens that journal,
// while the survey is made whole under a name of its own beside where it goes: a second name of a
// file outside the folder, a link to that file, or a pipe. The engine neither writes into that
// file nor waits on the pipe; no survey is made, and the start is refused and told with what stands
// at that name, which is left as it is.
TEST_F(OwnFiles, WhatIsPutAtANewSurveysJournalAsItIsMadeIsLeftThere)
{
    const struct
    {
        const char *name;
        std::function<void(const QByteArray &journal, const QByteArray &outside)> put;
        const char *says;
        mode_t type;
    } cases[] = {
        {"a second name of another file",
         [](const QByteArray &journal, const QByteArray &outside) { ::link(outside, journal); },
         SecondNameThere, S_IFREG},
        {"a link", [](const QByteArray &journal, const QByteArray &outside) { ::symlink(outside, journal); },
         ", and a link, which the engine does not follow, stands there", S_IFLNK},
        {"a pipe", [](const QByteArray &journal, const QByteArray &) { ::mkfifo(journal, 0600); },
         ", and a pipe, a device or a socket stands there", S_IFIFO},
    };
    const QString outside = Elsewhere("outside");
    QDir().mkpath(outside);
    const QByteArray kept = QFile::encodeName(outside + "/kept");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Afresh();
        ASSERT_NO_FATAL_FAILURE(Write(outside + "/kept", QByteArray(8192, 'k')));
        // The name the journal is opened by, on the first line; then what the start told.
        const QString said = InChild(
            [&] {
                QByteArray journal;
                const EngineOpens putting("-journal", [&](const QByteArray &name) {
                    journal = name;
                    c.put(name, kept);
                });
                const QString told = RefusedStart();
                return QFile::decodeName(journal) + '\n' + told;
            },
            false, 10);
        const QString journal = said.section('\n', 0, 0);
        const QString told = said.section('\n', 1);
        ASSERT_TRUE(QFileInfo(journal).fileName().startsWith(".PostCodes.mdb-")) << said.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("as %1%2").arg(QDir::toNativeSeparators(journal), c.says)))
            << told.toStdString();
        EXPECT_FALSE(QFileInfo::exists(SurveyDatabasePath())) << "a survey was made";
        EXPECT_EQ(Contents(outside + "/kept"), QByteArray(8192, 'k'))
            << "the engine wrote into the file outside";
        // The next start makes the survey, and passes it by as it clears what makings left.
        EXPECT_NO_THROW(OpenSurveyDatabase());
        CloseSurveyStore();
        struct stat there = {};
        ASSERT_EQ(::lstat(QFile::encodeName(journal).constData(), &there), 0)
            << "what was put there was removed";
        EXPECT_EQ(there.st_mode & S_IFMT, c.type);
        ::unlink(QFile::encodeName(journal).constData());
        ::unlink(kept.constData());
    }
}

// The walk over what stands beside the survey looks at the journal's name, then opens the file it
// saw there to read it: what takes the journal's place in between is judged as what it is, all of
// it of the one file that stands there: a pipe or a link as such (not as a journal that the disk
// failed to give), another file by its own file number, size and permissions. A start is refused
// naming the pipe or the link, which is left there.
TEST_F(OwnFiles, WhatTakesTheJournalsPlaceAsTheWalkLooksIsJudgedAsWhatItIs)
{
    using platform::dao::Beside;
    using platform::dao::BesideFile;
    const struct
    {
        const char *name;
        std::function<void(const QByteArray &at, const QByteArray &outside)> put;
        BesideFile::Kind kind;
        const char *says;
    } cases[] = {
        {"a pipe", [](const QByteArray &at, const QByteArray &) { ::mkfifo(at, 0600); },
         BesideFile::Kind::Special, ", and a pipe, a device or a socket stands there"},
        {"a link", [](const QByteArray &at, const QByteArray &outside) { ::symlink(outside, at); },
         BesideFile::Kind::Link, ", and a link, which the engine does not follow, stands there"},
        {"another file, read-only",
         [](const QByteArray &at, const QByteArray &) {
             Write(QFile::decodeName(at), QByteArray(100, 'o'));
             ::chmod(at, 0444);
         },
         BesideFile::Kind::Regular, nullptr},
    };
    const QString outside = Elsewhere("outside");
    QDir().mkpath(outside);
    ASSERT_NO_FATAL_FAILURE(Write(outside + "/kept", "kept"));
    const QByteArray swap = QFile::encodeName(folder.filePath("swap"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Afresh();
        MakeStore(SurveyDatabasePath(), 20);
        ASSERT_NO_FATAL_FAILURE(Write(Journal(), QByteArray()));
        const QByteArray file = Beside::NameOf(SurveyDatabasePath());
        const QByteArray journal = file + "-journal";
        c.put(swap, QFile::encodeName(outside + "/kept"));
        struct stat swapped = {};
        ASSERT_EQ(::lstat(swap.constData(), &swapped), 0);
        const bool writable = ::access(swap.constData(), W_OK) == 0;
        Beside beside;
        {
            const AfterTheLook swapping(journal, [&] { ::rename(swap.constData(), journal.constData()); });
            beside = Beside::Look(file);
        }
        EXPECT_EQ(beside.journal.kind, c.kind);
        EXPECT_EQ(beside.journal.inode, static_cast<quint64>(swapped.st_ino));
        EXPECT_EQ(beside.journal.size, static_cast<qint64>(swapped.st_size));
        EXPECT_EQ(beside.journal.writable, writable);
        if (c.says) {
            const QString told = RefusedStart();
            EXPECT_TRUE(told.contains(
                QStringLiteral("as %1%2").arg(QDir::toNativeSeparators(QFile::decodeName(journal)), c.says)))
                << told.toStdString();
        }
        struct stat there = {};
        ASSERT_EQ(::lstat(journal.constData(), &there), 0) << "what took the journal's place was removed";
        EXPECT_EQ(there.st_ino, swapped.st_ino);
        ::unlink(journal.constData());
    }
    EXPECT_EQ(Contents(outside + "/kept"), QByteArray("kept"));
}

// Another file is put at the name of the log's index after the start's look at what stands beside
// the survey, as the engine opens the log: the start takes the log over, and the switch, which
// removes the log's index, leaves that file as it is.
TEST_F(OwnFiles, AFilePutAtTheIndexsNameDuringTheStartIsLeftByTheSwitch)
{
    Afresh();
    MakeStore(SurveyDatabasePath(), 20);
    ASSERT_NO_FATAL_FAILURE(LeaveAnEntryInALog(SurveyDatabasePath()));
    const QString index = SurveyDatabasePath() + "-shm";
    ASSERT_TRUE(QFile::exists(index));
    const QString other = folder.path() + "/other-index";
    ASSERT_NO_FATAL_FAILURE(Write(other, QByteArray(32768, 'i')));
    {
        const EngineOpens renaming("-wal", [&](const QByteArray &) {
            ::rename(QFile::encodeName(other).constData(), QFile::encodeName(index).constData());
        });
        OpenSurveyDatabase();
        ASSERT_TRUE(EngineOpens::Done()) << "the engine opened no log";
    }
    EXPECT_FALSE(QFile::exists(SurveyDatabasePath() + "-wal"));
    EXPECT_EQ(Contents(index), QByteArray(32768, 'i')) << "the file put at the index's name was not left";
}

// The clerk's account may no longer write the survey's folder (made read-only while the program
// runs), and the journal is removed: the journal cannot be made again, and the entry is told as
// refused for want of permission, not as a folder that is missing.
TEST_F(OwnFiles, AJournalThatCannotBeMadeAgainIsToldWithTheSystemsOwnCause)
{
    if (!NobodyReachesFolder())
        GTEST_SKIP() << "the user who runs the entry cannot reach the test's folder";
    Afresh();
    MakeStore(SurveyDatabasePath(), 20);
    const QByteArray folderName = QFile::encodeName(folder.path());
    if (geteuid() == 0) {
        ASSERT_EQ(::chown(folderName.constData(), Nobody, Nobody), 0);
        ASSERT_EQ(::chown(QFile::encodeName(SurveyDatabasePath()).constData(), Nobody, Nobody), 0);
    }
    const QString told = InChild(
        [&] {
            OpenSurveyDatabase();
            StoreEntries({"2000"});
            if (!messages.empty() || !QFile::remove(Journal()) || ::chmod(folderName.constData(), 0555) != 0)
                return QStringLiteral("(not set up)");
            StoreEntries({"9999"});
            ::chmod(folderName.constData(), 0755);
            return messages.empty() ? QStringLiteral("(stored)") : messages[0].text;
        },
        true);
    EXPECT_TRUE(told.startsWith("The postcode 9999 was not saved.")) << told.toStdString();
    EXPECT_TRUE(told.contains("permission")) << told.toStdString();
    EXPECT_FALSE(told.contains("No such file or directory")) << told.toStdString();
}

namespace {

struct RefusedLook
{
    const char *key; // in the test's name
    bool everyLook;
    bool surveyThere;
};

void PrintTo(const RefusedLook &c, std::ostream *os)
{
    *os << c.key;
}

class OwnFilesWhereTheSystemRefusesTheLook : public OwnFiles,
                                             public ::testing::WithParamInterface<RefusedLook>
{};

} // namespace

// A system whose sandbox refuses the call that looks at a name (statx, answered "operation not
// permitted"), as some container runtimes do: refused to the program's own look alone (Qt's own
// looks, made with AT_NO_AUTOMOUNT, let through), or to every look the process makes, Qt's
// included, which Qt looks at the whole way only where the call is missing. Either way the start
// opens the survey there, or makes one where there is none, and entries are stored, also once the
// journal has been removed and is made again.
TEST_P(OwnFilesWhereTheSystemRefusesTheLook, EntriesAreStoredAndNothingIsRefused)
{
    const RefusedLook &c = GetParam();
    Afresh();
    if (c.surveyThere)
        MakeStore(SurveyDatabasePath(), 20);
    const QString told = InChild([&] {
        if (const QString refused = RefuseTheLookAtAName(!c.everyLook); !refused.isEmpty())
            return refused;
        try {
            OpenSurveyDatabase();
        } catch (const StoreError &error) {
            return error.text();
        }
        StoreEntries({"2000"});
        QFile::remove(Journal());
        StoreEntries({"3000"});
        CloseSurveyStore();
        return messages.empty() ? QString() : messages[0].text;
    });
    EXPECT_EQ(told, QString());
    const std::vector<int> codes = Codes(SurveyDatabasePath());
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), 3000);
}

INSTANTIATE_TEST_SUITE_P(Sandboxes, OwnFilesWhereTheSystemRefusesTheLook,
                         ::testing::Values(RefusedLook{"TheProgramsOwnLookOnASurvey", false, true},
                                           RefusedLook{"TheProgramsOwnLookInAnEmptyFolder", false, false},
                                           RefusedLook{"EveryLookOnASurvey", true, true},
                                           RefusedLook{"EveryLookInAnEmptyFolder", true, false}),
                         [](const ::testing::TestParamInfo<RefusedLook> &c) { return c.param.key; });

// What stands at the survey's path is judged alike where the system refuses every look at a name
// through statx: a folder, a link to a missing file, a pipe, an empty file and a survey are each
// told as they are told elsewhere, by the start and by the making of a new survey.
TEST_F(OwnFiles, WhatStandsAtThePathIsJudgedAlikeWhereTheSystemRefusesTheLook)
{
    const QByteArray path = QFile::encodeName(SurveyDatabasePath());
    const struct
    {
        const char *name;
        std::function<void()> make;
    } cases[] = {
        {"a folder", [&] { ASSERT_EQ(::mkdir(path.constData(), 0755), 0); }},
        {"a link to a missing file", [&] { ASSERT_EQ(::symlink("gone.mdb", path.constData()), 0); }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(path.constData(), 0644), 0); }},
        {"an empty file", [&] { Write(SurveyDatabasePath(), QByteArray()); }},
        {"a survey", [&] { MakeStore(SurveyDatabasePath(), 3); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // What a new survey's making and then a start and an entry tell, with every look refused
        // or none.
        const auto told = [&](bool refused) {
            Afresh();
            ::rmdir(path.constData());
            c.make();
            return InChild([&] {
                if (refused)
                    if (const QString refusal = RefuseTheLookAtAName(); !refusal.isEmpty())
                        return refusal;
                QString made = QStringLiteral("(made)");
                try {
                    platform::dao::Database::Create(SurveyDatabasePath(), QString());
                } catch (const platform::dao::Error &error) {
                    made = QString::fromUtf8(error.what());
                }
                return made + '\n' + StartAndStore();
            });
        };
        const QString seen = told(false);
        EXPECT_EQ(told(true), seen);
        EXPECT_FALSE(seen.contains("(made)")) << seen.toStdString();
    }
    ::rmdir(path.constData());
}
