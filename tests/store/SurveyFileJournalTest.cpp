// A journal left beside the survey is judged as the engine reads it to play it: the program opens
// the file where playing the journal would change nothing in it, and refuses it where playing
// would change it. What the engine does with each journal is seen first, on a copy.
#include "EngineWrites.h"
#include "MountedFolder.h"
#include "PowerCuts.h"
#include "SurveyFileFixture.h"
#include "SystemCallStandIn.h"

#include <QtEndian>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int PageSize = 4096;
constexpr int SectorSize = 512;
// The user version of the survey, as a write of the program's own marks it, and the mark of a
// write that never reached it.
constexpr quint32 FileMark = 12345;
constexpr quint32 OtherMark = 54321;

QByteArray BigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(value, bytes.data());
    return bytes;
}

QByteArray BigEndian64(quint64 value)
{
    QByteArray bytes(8, '\0');
    qToBigEndian<quint64>(value, bytes.data());
    return bytes;
}

// A rollback journal as the engine writes one, put together part by part: each part a header at a
// sector's start, then page records, each the page's number, its image before the write and a
// checksum of the image; the first header carries the mark of the program's write in the room it
// leaves.
class JournalBytes
{
public:
    JournalBytes(const QString &file, quint32 plannedMark, quint32 originalPages)
    {
        mark_ = QByteArray("Kestrova journal") + BigEndian32(plannedMark) + Contents(file).left(100);
        struct stat info = {};
        ::stat(QFile::encodeName(file).constData(), &info);
        mark_ +=
            BigEndian64(static_cast<quint64>(info.st_dev)) + BigEndian64(static_cast<quint64>(info.st_ino));
        originalPages_ = originalPages;
    }

    // Begins a part at the next sector's start, holding count records (0xffffffff: as many as the
    // journal has room for), checksummed from seed.
    void Part(quint32 count, quint32 seed)
    {
        bytes_.append((SectorSize - bytes_.size() % SectorSize) % SectorSize, '\0');
        const bool first = bytes_.isEmpty();
        QByteArray header("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
        header += BigEndian32(count) + BigEndian32(seed) + BigEndian32(originalPages_) +
                  BigEndian32(SectorSize) + BigEndian32(PageSize);
        header.append(SectorSize - header.size(), '\0');
        if (first)
            header.replace(256, mark_.size(), mark_);
        bytes_ += header;
        seed_ = seed;
    }

    // A record of the page's image, with the checksum the engine takes it by, or with one it does
    // not.
    void Record(quint32 page, const QByteArray &image, bool checksumRight = true)
    {
        quint32 checksum = seed_;
        for (int k = PageSize - 200; k > 0; k -= 200)
            checksum += static_cast<unsigned char>(image[k]);
        bytes_ += BigEndian32(page) + image + BigEndian32(checksumRight ? checksum : checksum + 1);
    }

    // The journal's last bytes lost, as a write cut short loses them.
    void CutShort(int bytes) { bytes_.chop(bytes); }

    void SetOriginalPages(quint32 pages) { originalPages_ = pages; }

    const QByteArray &Bytes() const { return bytes_; }

private:
    QByteArray mark_;
    QByteArray bytes_;
    quint32 originalPages_ = 0;
    quint32 seed_ = 0;
};

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size()) << path.toStdString();
}

// Whether the engine's play of the journal changes the file: both are copied into a folder of
// their own, where a plain connection of the engine's reads the copy, playing the journal into it
// first. Only the play is looked at: a play that cuts the file short leaves it unreadable.
void EnginePlayChanges(const QString &file, const QString &scratch, bool *changes)
{
    const QString copy = scratch + "/PostCodes.mdb";
    QFile::remove(copy);
    QFile::remove(copy + "-journal");
    ASSERT_TRUE(QFile::copy(file, copy));
    ASSERT_TRUE(QFile::copy(file + "-journal", copy + "-journal"));
    const QByteArray before = Contents(copy);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(copy).constData(), &db, SQLITE_OPEN_READWRITE, "unix"),
              SQLITE_OK);
    sqlite3_exec(db, "SELECT COUNT(*) FROM Survey", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // The engine took the journal as one to play, and was done with it.
    ASSERT_FALSE(QFile::exists(copy + "-journal"));
    *changes = Contents(copy) != before;
}

} // namespace

// Journals beside a survey whose user version is not the mark their write planned, nor proven by
// their first record (none is of the first page): each is the survey's own only where every page
// image the engine would play is the page the file holds, the file as long as the journal says it
// was. Records the engine does not play are not judged: those past the file's size before the
// write (it cuts the file back instead), and those after the journal's end as the engine finds it
// (a record of page 0 or of the page of the lock bytes, a wrong checksum, a record cut short).
// Records of a later part of the journal, after a header of its own, are played as those of the
// first. Where the engine's play changes nothing, the survey opens and is left as it was, sound;
// where it would change the file, the start is refused, naming the journal, and the file and the
// journal are left as they were.
TEST_F(SurveyFile, AJournalIsPlayedOnlyWherePlayingItChangesNothingUnlessItIsProvenTheFilesOwn)
{
    const QString path = SurveyDatabasePath();
    const QString made = folder.filePath("made.mdb");
    const QString other = folder.filePath("other.mdb");
    const QString scratch = folder.filePath("engine");
    ASSERT_TRUE(QDir(folder.path()).mkdir("engine"));
    MakeStore(made, 3000);
    ExecInFile(made, ("PRAGMA user_version=" + QByteArray::number(FileMark)).constData());
    // The same survey with one entry changed: the image of the page that holds it differs from the
    // survey's own, and is a page the engine reads as sound.
    ASSERT_TRUE(QFile::copy(made, other));
    ExecInFile(other, "UPDATE Survey SET Code = 5000 WHERE rowid = 1500");
    const QByteArray own = Contents(made);
    const QByteArray changed = Contents(other);
    ASSERT_EQ(qFromBigEndian<quint16>(own.constData() + 16), PageSize);
    ASSERT_EQ(qFromBigEndian<quint32>(own.constData() + 60), FileMark);
    ASSERT_EQ(own.size() % PageSize, 0);
    ASSERT_EQ(own.size(), changed.size());
    const quint32 pages = static_cast<quint32>(own.size() / PageSize);
    const auto page = [&](quint32 number) { return own.mid((number - 1) * PageSize, PageSize); };
    quint32 differing = 0;
    for (quint32 number = 2; number <= pages && differing == 0; ++number)
        if (changed.mid((number - 1) * PageSize, PageSize) != page(number))
            differing = number;
    ASSERT_NE(differing, 0u);
    const QByteArray otherImage = changed.mid((differing - 1) * PageSize, PageSize);
    // Pages of the survey other than the first and the one that differs, recorded as it holds them.
    std::vector<quint32> same;
    for (quint32 number = 2; number <= pages && same.size() < 3; ++number)
        if (number != differing)
            same.push_back(number);
    ASSERT_EQ(same.size(), 3u);
    const quint32 lockPage = 0x40000000 / PageSize + 1;

    const struct
    {
        const char *name;
        std::function<void(JournalBytes &)> write;
        bool playChanges; // what the engine's play does to the file
    } cases[] = {
        {"every image as the file holds it",
         [&](JournalBytes &j) {
             j.Part(3, 7);
             for (quint32 number : same)
                 j.Record(number, page(number));
         },
         false},
        {"one image that differs from the file's page",
         [&](JournalBytes &j) {
             j.Part(3, 7);
             j.Record(same[0], page(same[0]));
             j.Record(differing, otherImage);
             j.Record(same[1], page(same[1]));
         },
         true},
        {"images as the file holds them, then differing ones, the first of them with a wrong checksum",
         [&](JournalBytes &j) {
             j.Part(4, 7);
             j.Record(same[0], page(same[0]));
             j.Record(same[1], page(same[1]));
             j.Record(differing, otherImage, false);
             j.Record(differing, otherImage);
         },
         false},
        {"a differing image of a page past the file's size before the write",
         [&](JournalBytes &j) {
             j.Part(3, 7);
             j.Record(same[0], page(same[0]));
             j.Record(pages + 1, otherImage);
             j.Record(same[1], page(same[1]));
         },
         false},
        {"two parts, every image as the file holds it",
         [&](JournalBytes &j) {
             j.Part(2, 7);
             j.Record(same[0], page(same[0]));
             j.Record(same[1], page(same[1]));
             j.Part(1, 99);
             j.Record(same[2], page(same[2]));
         },
         false},
        {"two parts, a differing image in the second",
         [&](JournalBytes &j) {
             j.Part(2, 7);
             j.Record(same[0], page(same[0]));
             j.Record(same[1], page(same[1]));
             j.Part(1, 99);
             j.Record(differing, otherImage);
         },
         true},
        {"a record of page 0, then a differing image",
         [&](JournalBytes &j) {
             j.Part(3, 7);
             j.Record(same[0], page(same[0]));
             j.Record(0, otherImage);
             j.Record(differing, otherImage);
         },
         false},
        {"a record of the page of the lock bytes, then a differing image",
         [&](JournalBytes &j) {
             j.Part(3, 7);
             j.Record(same[0], page(same[0]));
             j.Record(lockPage, otherImage);
             j.Record(differing, otherImage);
         },
         false},
        {"a count never written, every image as the file holds it",
         [&](JournalBytes &j) {
             j.Part(0xffffffff, 7);
             for (quint32 number : same)
                 j.Record(number, page(number));
         },
         false},
        {"a count never written, a differing image last",
         [&](JournalBytes &j) {
             j.Part(0xffffffff, 7);
             j.Record(same[0], page(same[0]));
             j.Record(differing, otherImage);
         },
         true},
        {"images as the file holds them, then a differing one cut short",
         [&](JournalBytes &j) {
             j.Part(3, 7);
             j.Record(same[0], page(same[0]));
             j.Record(same[1], page(same[1]));
             j.Record(differing, otherImage);
             j.CutShort(PageSize / 2);
         },
         false},
        // A part whose count is 0 holds no page, but the engine still cuts the file back to the
        // size it gives, and goes on to the next part.
        {"a first part counting no page, then a part with a differing image",
         [&](JournalBytes &j) {
             j.Part(0, 7);
             j.Part(1, 99);
             j.Record(differing, otherImage);
         },
         true},
        {"a part counting no page, the file longer than it was before the write",
         [&](JournalBytes &j) {
             j.SetOriginalPages(pages - 1);
             j.Part(0, 7);
         },
         true},
        {"images as the file holds them, the file longer than it was before the write",
         [&](JournalBytes &j) {
             j.SetOriginalPages(pages - 1);
             j.Part(2, 7);
             j.Record(same[0], page(same[0]));
             j.Record(same[1], page(same[1]));
         },
         true},
        {"images as the file holds them, the file shorter than it was before the write",
         [&](JournalBytes &j) {
             j.SetOriginalPages(pages + 1);
             j.Part(2, 7);
             j.Record(same[0], page(same[0]));
             j.Record(same[1], page(same[1]));
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CloseSurveyStore();
        QFile::remove(path);
        QFile::remove(path + "-journal");
        ASSERT_TRUE(QFile::copy(made, path));
        JournalBytes journal(path, OtherMark, pages);
        c.write(journal);
        ASSERT_NO_FATAL_FAILURE(WriteFile(path + "-journal", journal.Bytes()));
        bool changes = false;
        ASSERT_NO_FATAL_FAILURE(EnginePlayChanges(path, scratch, &changes));
        ASSERT_EQ(changes, c.playChanges);
        if (!changes) {
            EXPECT_NO_THROW(OpenSurveyDatabase());
            CloseSurveyStore();
            EXPECT_EQ(Contents(path), own);
            EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
            continue;
        }
        const QString said = RefusedStart();
        EXPECT_TRUE(said.contains(QDir::toNativeSeparators(path + "-journal"))) << said.toStdString();
        EXPECT_EQ(Contents(path), own);
        EXPECT_EQ(Contents(path + "-journal"), journal.Bytes());
    }
}

// A file at the journal's name that the clerk's account may write but not remove: another
// account's, mode 0666, in a shared folder with the sticky bit. The journal of an entry cut short
// would be played at every start, and then fail to be removed; a journal whose header was cleared,
// or an empty file, would take the journal of every entry of the run and stay after it. The start
// is refused before anything is written, naming the file, its owner and what to do, and leaves
// every file byte for byte as it was: the journal's owner starts the program once to take the
// entry back. The clerk's own journal there, and another account's in a folder without the sticky
// bit, are played and removed as any other.
TEST_F(SurveyFile, AJournalTheClerkMayNotRemoveRefusesTheStartBeforeAnythingIsWritten)
{
    if (geteuid() != 0 || !NobodyReachesFolder())
        GTEST_SKIP() << "needs another account than the test's, which only the administrator can act as";
    const QString path = SurveyDatabasePath();
    const QString journal = path + "-journal";
    enum Left { CutShort, Cleared, Empty };
    const struct
    {
        const char *name;
        Left left;
        bool othersJournal;
        bool sticky;
        const char *says; // nothing where the start goes on
    } cases[] = {
        {"an entry cut short, another account's journal, a shared folder", CutShort, true, true,
         "which belongs to the account root. It holds a change to "},
        {"a cleared journal, another account's, a shared folder", Cleared, true, true,
         "which belongs to the account root and holds no unfinished change"},
        {"an empty file, another account's, a shared folder", Empty, true, true,
         "which belongs to the account root and holds no unfinished change"},
        {"an entry cut short, the clerk's own journal, a shared folder", CutShort, false, true, nullptr},
        {"an entry cut short, another account's journal, a folder without the sticky bit", CutShort, true,
         false, nullptr},
        {"a cleared journal, the clerk's own, a shared folder", Cleared, false, true, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Afresh();
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0777), 0);
        MakeStore(path, 30);
        const std::vector<int> confirmed = Codes(path);
        if (c.left == CutShort) {
            ASSERT_EQ(EndRightAfterTheEntrysFirstWrite(path), QString());
            ASSERT_NE(Contents(journal).left(1), QByteArray(1, '\0'));
        } else {
            QFile made(journal);
            const QByteArray bytes =
                c.left == Cleared ? QByteArray(28, '\0') + QByteArray(4068, 'j') : QByteArray();
            ASSERT_TRUE(made.open(QIODevice::WriteOnly) && made.write(bytes) == bytes.size());
        }
        if (!c.othersJournal) {
            ASSERT_EQ(::chown(QFile::encodeName(journal).constData(), Nobody, Nobody), 0);
        }
        // Another account's may be written by the clerk's; the clerk's own has the survey's
        // permissions, as every journal the engine makes has.
        ASSERT_EQ(::chmod(QFile::encodeName(journal).constData(), c.othersJournal ? 0666 : 0644), 0);
        Permit(c.sticky ? 01777 : 0777, 0644, true);
        const QStringList listing = Listing(folder.path());
        const QByteArray survey = Contents(path), left = Contents(journal);
        const QString said = InChild([this] { return StartAndStore(); }, true);
        if (!c.says) {
            EXPECT_EQ(said, QString());
            EXPECT_FALSE(QFile::exists(journal));
            std::vector<int> stored = confirmed;
            stored.push_back(800);
            EXPECT_EQ(Codes(path), stored);
            EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
            continue;
        }
        const QString file = QFileInfo(path).canonicalFilePath();
        EXPECT_TRUE(said.contains(QDir::toNativeSeparators(file + "-journal") +
                                  ", which belongs to the account root") &&
                    said.contains(c.says) &&
                    said.contains("this account may not remove it from " +
                                  QDir::toNativeSeparators(QFileInfo(file).absolutePath())))
            << said.toStdString();
        EXPECT_EQ(Listing(folder.path()), listing);
        EXPECT_EQ(Contents(path), survey);
        EXPECT_EQ(Contents(journal), left);
        // The journal's owner takes the entry back.
        if (c.left == CutShort)
            ExpectRecoveredByItself(confirmed);
    }
}

namespace {

// The system's removal of the file of one name by the engine's file layer, failing with the system's
// error given, for as long as this lives.
class RemovalRefused
{
public:
    RemovalRefused(const QString &name, int error)
    {
        name_ = QFile::encodeName(name);
        error_ = error;
    }

private:
    using Unlink = int (*)(const char *);
    static int Removing(const char *name)
    {
        if (name_ == name) {
            errno = error_;
            return -1;
        }
        return SystemCallStandIn<Unlink>::Original()(name);
    }
    static inline QByteArray name_;
    static inline int error_ = 0;
    const SystemCallStandIn<Unlink> standIn_{"unlink", &Removing};
};

// Another program, in a child process, holds a write lease on a file (as a file server holds one for
// a computer that has the file open), until this ends: one that lets the file go as soon as the
// system asks it to, as a file server does once it has called the file back, or one that never
// does. Held is false where the system gives no lease on the file (leases turned off, or a file
// system without them).
class LeaseHeld
{
public:
    enum class Holder { LetsGoWhenAsked, NeverLetsGo };

    LeaseHeld(const QString &file, Holder holder)
    {
        const QByteArray name = QFile::encodeName(file);
        int ready[2], end[2];
        if (::pipe(ready) != 0 || ::pipe(end) != 0)
            return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(end[1]);
            // The system asks the holder to let go with SIGIO, which would end it.
            sigset_t asked;
            sigemptyset(&asked);
            sigaddset(&asked, SIGIO);
            if (holder == Holder::NeverLetsGo)
                ::signal(SIGIO, SIG_IGN);
            else
                ::sigprocmask(SIG_BLOCK, &asked, nullptr);
            // A write lease is given only on a file that no one else has open, to its owner.
            const int fd = ::open(name.constData(), O_RDONLY);
            const char held = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? '1' : '0';
            if (::write(ready[1], &held, 1) != 1 || held != '1')
                _exit(1);
            if (holder == Holder::LetsGoWhenAsked) {
                int signal = 0;
                ::sigwait(&asked, &signal);
                ::fcntl(fd, F_SETLEASE, F_UNLCK);
            }
            char byte = 0;
            while (::read(end[0], &byte, 1) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        ::close(ready[1]);
        ::close(end[0]);
        end_ = end[1];
        char held = '0';
        held_ = child_ > 0 && ::read(ready[0], &held, 1) == 1 && held == '1';
        ::close(ready[0]);
    }
    ~LeaseHeld() { LetGo(); }
    LeaseHeld(const LeaseHeld &) = delete;
    LeaseHeld &operator=(const LeaseHeld &) = delete;

    bool Held() const { return held_; }
    // The process that holds the file.
    pid_t Process() const { return child_; }
    // The holder lets the file go, and ends: ended outright, as one that lets go when asked waits
    // for good where nothing ever asked it.
    void LetGo()
    {
        if (end_ >= 0)
            ::close(end_);
        end_ = -1;
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        child_ = -1;
    }

private:
    pid_t child_ = -1;
    int end_ = -1;
    bool held_ = false;
};

// A deadline of a step's own, well within the test's time limit, for a step that only a fault keeps
// waiting: once it has passed, the call given frees the step (ends what it waits for), and Missed
// tells that it had to, so that the case fails by its name, not the whole test by the time limit.
class Deadline
{
public:
    Deadline(std::chrono::seconds within, std::function<void()> free)
        : watch_([this, within, free = std::move(free)] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!over_.wait_for(lock, within, [this] { return ended_; })) {
                  missed_ = true;
                  free();
              }
          })
    {}
    ~Deadline()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        over_.notify_all();
        watch_.join();
    }
    Deadline(const Deadline &) = delete;
    Deadline &operator=(const Deadline &) = delete;

    bool Missed() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return missed_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable over_;
    bool ended_ = false;
    bool missed_ = false;
    std::thread watch_;
};

} // namespace

// Another program holds a lease on a file beside the survey as the program starts: on an empty
// journal, on the journal of an entry cut short, or on a write-ahead log (an SMB server's oplocks
// and an NFS server's delegations are such leases). The look at what stands beside the survey waits
// for the file as the engine's own opens do: a holder that lets the file go when the system asks is
// waited for, and the start stores. One that never lets go within the wait (the system's lease
// break time, shortened here), also where it takes the lease just after that look, has the start
// refused (or the entry, for an empty journal that the start does not open), the file named as held
// by another program, never as a failing disk, and every file left as it was; once it is let go,
// the next start stores, every entry confirmed kept.
TEST_F(SurveyFile, AFileBesideTheSurveyHeldByAnotherProgramIsWaitedForThenToldAsHeld)
{
    const QString path = SurveyDatabasePath();
    const struct
    {
        const char *name;
        const char *suffix;
        const char *kept; // what the message calls it
        std::function<void()> make;
        std::vector<int> added; // what a start adds to the survey from it
        bool openedAtTheStart;  // an empty journal the engine first opens for the entry's write
    } places[] = {
        {"an empty journal",
         "-journal",
         "the journal of every change to",
         [&] {
             QFile journal(path + "-journal");
             ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
         },
         {},
         false},
        {"the journal of an entry cut short",
         "-journal",
         "the journal of every change to",
         [&] { ASSERT_EQ(EndRightAfterTheEntrysFirstWrite(path), QString()); },
         {},
         true},
        {"a write-ahead log",
         "-wal",
         "the write-ahead log of",
         [&] { LeaveAnEntryInALog(path); },
         {4000},
         true},
    };
    // How the lease is held: taken before the start, by a holder that lets the file go when asked
    // or by one that never does; or taken by one that never does once the start has looked at what
    // stands beside the survey (its last look, at the log's index's name), before the start judges
    // the journal and the engine opens what stands there. The wait, in milliseconds: for one that
    // never lets go, the system's lease break time shortened; for one that lets go, as long as it
    // takes it (the open goes on once it has let go), within a bound that only a holder never
    // asked to let go meets.
    const struct
    {
        const char *name;
        LeaseHeld::Holder holder;
        bool afterTheLook;
        int wait;
    } holders[] = {
        {"let go when asked", LeaseHeld::Holder::LetsGoWhenAsked, false, 15000},
        {"never let go", LeaseHeld::Holder::NeverLetsGo, false, 300},
        {"taken after the look, never let go", LeaseHeld::Holder::NeverLetsGo, true, 300},
    };
    for (const auto &place : places)
        for (const auto &how : holders) {
            SCOPED_TRACE(std::string(place.name) + ", " + how.name);
            const ScopedHeldOpenWait wait(how.wait);
            Afresh();
            MakeStore(path, 30);
            std::vector<int> stored = Joined(Codes(path), place.added);
            ASSERT_NO_FATAL_FAILURE(place.make());
            const QString file = QFileInfo(path).canonicalFilePath();
            const QString held = file + place.suffix;
            const QStringList listing = Listing(folder.path());
            const QByteArray before = BytesOrMarker(path);
            const QByteArray heldBefore = BytesOrMarker(held);
            std::optional<LeaseHeld> lease;
            std::optional<AfterTheLook> taking;
            std::atomic<pid_t> holding{-1};
            const auto hold = [&] {
                lease.emplace(held, how.holder);
                holding = lease->Process();
            };
            if (how.afterTheLook)
                taking.emplace(QFile::encodeName(file + "-shm"), hold);
            else
                hold();
            QString said;
            {
                // A start that waits on past the wait (the file's holder ended then, which lets it
                // go) fails the case by its name, well within the test's time limit.
                const Deadline deadline(std::chrono::seconds(10), [&holding] {
                    if (const pid_t running = holding.load(); running > 0)
                        ::kill(running, SIGKILL);
                });
                said = StartAndStore();
                ASSERT_FALSE(deadline.Missed()) << "the start waited on past its deadline";
            }
            ASSERT_TRUE(lease);
            if (!lease->Held())
                GTEST_SKIP() << "the system gives no lease on " << held.toStdString();
            if (how.holder == LeaseHeld::Holder::NeverLetsGo) {
                // The start is refused; or, where the start did not open the file, the entry.
                const QString refused = how.afterTheLook && !place.openedAtTheStart
                                            ? QStringLiteral("The postcode 0800 was not saved.\n\n")
                                            : QString();
                EXPECT_TRUE(said.startsWith(refused + QStringLiteral("%1, %2 %3, is held by another program")
                                                          .arg(QDir::toNativeSeparators(held), place.kept,
                                                               QDir::toNativeSeparators(file))))
                    << said.toStdString();
                EXPECT_TRUE(said.endsWith('\n' + QString::fromLocal8Bit(std::strerror(EWOULDBLOCK))))
                    << said.toStdString();
                EXPECT_FALSE(said.contains("failed")) << said.toStdString();
                EXPECT_FALSE(said.contains("disk")) << said.toStdString();
                // Read once it is let go: a read of the file would wait for it.
                lease->LetGo();
                EXPECT_EQ(BytesOrMarker(path), before);
                EXPECT_EQ(BytesOrMarker(held), heldBefore);
                EXPECT_EQ(Listing(folder.path()), listing);
                // The advice followed: the clerk tries again.
                messages.clear();
                EXPECT_EQ(StartAndStore(), QString());
            } else {
                EXPECT_EQ(said, QString());
            }
            stored.push_back(800);
            EXPECT_EQ(Codes(path), stored);
            EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
        }
}

// At a start, the engine takes back an entry cut short from the journal beside the survey, and the
// system then does not remove the journal, though the clerk's account may remove files from the
// folder: for want of a permission that the folder does not tell (an attribute of the file, a rule
// of the system), for the disk failing, for the journal being in use, or for another cause. The
// start is refused naming the journal, with the system's cause in its own words and what to do for
// it: a disk that did not fail is not told as failing, nor a known cause as one the program could
// not tell. The journal is left; once the system removes it, the next start does, and stores the
// entry after every one confirmed.
TEST_F(SurveyFile, AJournalTheSystemDoesNotRemoveAtAStartIsNamedWithItsCause)
{
    const QString path = SurveyDatabasePath();
    const QString journal = path + "-journal";
    const struct
    {
        const char *name;
        int error;
        const char *says;
    } cases[] = {
        {"not permitted", EPERM,
         "the system did not permit it, though this account may remove files from its "
         "folder."},
        {"access refused", EACCES,
         "the system did not permit it, though this account may remove files from "
         "its folder."},
        {"the disk failed", EIO, "the disk that holds it failed as the system removed it."},
        {"in use", EBUSY, "the system answered that it is in use"},
        {"another cause", ENAMETOOLONG, "for the cause that the system gives below"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Afresh();
        MakeStore(path, 30);
        const std::vector<int> confirmed = Codes(path);
        ASSERT_EQ(EndRightAfterTheEntrysFirstWrite(path), QString());
        const QString file = QFileInfo(path).canonicalFilePath();
        ASSERT_NE(Contents(journal).left(1), QByteArray(1, '\0'));
        QString said;
        {
            const RemovalRefused refused(file + "-journal", c.error);
            said = StartAndStore();
        }
        EXPECT_TRUE(said.startsWith(
            QStringLiteral("Beside %1 is its journal, %2, of a change to %1 that was "
                           "cut short")
                .arg(QDir::toNativeSeparators(file), QDir::toNativeSeparators(file + "-journal"))))
            << said.toStdString();
        EXPECT_TRUE(said.contains("Kestrova has taken the change back")) << said.toStdString();
        EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
        EXPECT_TRUE(said.endsWith('\n' + QString::fromLocal8Bit(std::strerror(c.error))))
            << said.toStdString();
        EXPECT_EQ(said.contains("failed"), c.error == EIO) << said.toStdString();
        EXPECT_FALSE(said.contains("disk I/O error")) << said.toStdString();
        EXPECT_FALSE(said.contains("could not use")) << said.toStdString();
        EXPECT_TRUE(QFile::exists(journal));
        // The system removes it now.
        EXPECT_EQ(StartAndStore(), QString());
        EXPECT_FALSE(QFile::exists(journal));
        std::vector<int> stored = confirmed;
        stored.push_back(800);
        EXPECT_EQ(Codes(path), stored);
        EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
    }
}

// An attribute that keeps every account from changing or removing a file, whatever its
// permissions, and that only an administrator can set or clear (chattr +i, immutable; chattr +a,
// append-only, which lets a file be added to only through a handle opened to add): on the journal of
// an entry cut short, which the start must take back and remove, on the survey itself, or on its
// folder, in which the engine makes its journal; or on the survey as the program runs. The start,
// or the entry, is refused naming the file with the attribute, what it keeps from happening and
// that an administrator is to clear it, never as a permission to ask for; the survey is left as it
// was, and at a start every other file too. Once the administrator clears it, the next start (or
// Enter, the postcode still in its box) takes back what is to be taken back and stores the entry
// after every one confirmed. (Setting the attribute takes the administrator, on a file system that
// keeps it: an ext4 image of its own.)
TEST_F(SurveyFile, AnAttributeOnlyAnAdministratorCanClearIsToldAsSuch)
{
    const MountedFolder disk = Ext4Folder(folder.path() + "/attributes");
    if (!disk.Mounted())
        GTEST_SKIP() << "no file system of its own here: " << disk.WhyNot().toStdString();
    platform::SetAppPath(disk.Path());
    const QString path = SurveyDatabasePath();
    const QString journal = path + "-journal";
    enum class On { Journal, Survey, Folder };
    const struct
    {
        const char *name;
        On on;
        int attribute;
        bool running;     // set as the program runs, before an entry; at a start otherwise
        const char *says; // after the name of the file that has it
    } cases[] = {
        {"the journal of an entry cut short, immutable", On::Journal, FS_IMMUTABLE_FL, false,
         " has the immutable"},
        {"the journal of an entry cut short, append-only", On::Journal, FS_APPEND_FL, false,
         " has the append-only"},
        {"the survey, immutable", On::Survey, FS_IMMUTABLE_FL, false, " has the immutable"},
        {"the survey, append-only", On::Survey, FS_APPEND_FL, false, " has the append-only"},
        {"the survey's folder, immutable", On::Folder, FS_IMMUTABLE_FL, false, " has the immutable"},
        {"the survey, made immutable as the program runs", On::Survey, FS_IMMUTABLE_FL, true,
         " has the immutable"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Afresh();
        MakeStore(path, 30);
        const std::vector<int> confirmed = Codes(path);
        if (c.on == On::Journal) {
            ASSERT_EQ(EndRightAfterTheEntrysFirstWrite(path), QString());
            ASSERT_NE(Contents(journal).left(1), QByteArray(1, '\0'));
        }
        const QString marked = c.on == On::Journal ? journal : c.on == On::Survey ? path : disk.Path();
        if (c.running)
            OpenSurveyDatabase();
        ASSERT_TRUE(SetAttribute(marked, c.attribute, true)) << std::strerror(errno);
        const QStringList listing = Listing(disk.Path());
        const QByteArray survey = Contents(path), left = BytesOrMarker(journal);
        QString said;
        if (c.running) {
            StoreEntries({"0800"});
            ASSERT_EQ(messages.size(), 1u);
            ExpectNotSaved(messages[0], "0800", "");
            said = messages[0].text.section("\n\n", 1);
        } else {
            said = StartAndStore();
        }
        ASSERT_TRUE(SetAttribute(marked, c.attribute, false)) << std::strerror(errno);
        EXPECT_TRUE(said.startsWith(QDir::toNativeSeparators(marked) + c.says)) << said.toStdString();
        EXPECT_TRUE(said.contains("only an administrator can clear")) << said.toStdString();
        EXPECT_TRUE(said.contains(
            QStringLiteral("Ask an administrator to clear the attribute (chattr -%1 %2), then try again.")
                .arg(c.attribute == FS_IMMUTABLE_FL ? "i" : "a", QDir::toNativeSeparators(marked))))
            << said.toStdString();
        EXPECT_FALSE(said.contains("permission")) << said.toStdString();
        EXPECT_FALSE(said.contains("could not use")) << said.toStdString();
        EXPECT_EQ(Contents(path), survey);
        if (c.running) {
            // The administrator has cleared it, and the clerk presses Enter again.
            StoreEntries({"0800"});
            EXPECT_EQ(messages.size(), 1u) << messages.back().text.toStdString();
            CloseSurveyStore();
        } else {
            EXPECT_EQ(Listing(disk.Path()), listing);
            EXPECT_EQ(BytesOrMarker(journal), left);
            // The administrator has cleared it.
            EXPECT_EQ(StartAndStore(), QString());
        }
        EXPECT_FALSE(QFile::exists(journal));
        EXPECT_EQ(Codes(path), Joined(confirmed, {800}));
        EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
    }
}

// The survey's folder has the immutable attribute, set as the program runs, after an entry (whose
// journal the engine keeps open), and then the disk fails every write: the entry is refused and
// told as the disk's failure, which it is, never as the folder's attribute, which keeps no write
// of a file that is open already. (An ext4 image of its own, on which the administrator sets the
// attribute.)
TEST_F(SurveyFile, AnAttributeIsToldOnlyForARefusalItCaused)
{
    const MountedFolder disk = Ext4Folder(folder.path() + "/attributes");
    if (!disk.Mounted())
        GTEST_SKIP() << "no file system of its own here: " << disk.WhyNot().toStdString();
    platform::SetAppPath(disk.Path());
    const QString path = SurveyDatabasePath();
    MakeStore(path, 30);
    OpenSurveyDatabase();
    StoreEntries({"0800"});
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
    ASSERT_TRUE(SetAttribute(disk.Path(), FS_IMMUTABLE_FL, true)) << std::strerror(errno);
    {
        const EngineWrites failing([](const QString &) {});
        EngineWrites::FailFromNowOn();
        StoreEntries({"0801"});
    }
    ASSERT_TRUE(SetAttribute(disk.Path(), FS_IMMUTABLE_FL, false)) << std::strerror(errno);
    CloseSurveyStore();
    ASSERT_EQ(messages.size(), 1u);
    ExpectNotSaved(messages[0], "0801", "");
    const QString said = messages[0].text.section("\n\n", 1);
    EXPECT_TRUE(said.startsWith(QStringLiteral("The disk that holds %1 failed as Kestrova used it.")
                                    .arg(QDir::toNativeSeparators(path))))
        << said.toStdString();
    EXPECT_FALSE(said.contains("immutable")) << said.toStdString();
}
