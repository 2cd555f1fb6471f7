// A disk that fills up while an entry is written: the system writes part of a page and then has no
// room for the rest. That is the disk's failure, never another program's write: the clerk is told
// that the disk is full, the entry is not saved, the write is taken back (at once, or from its
// journal at the next start), and once there is room again the entries go on into a sound file.
// So too a disk made read-only while an entry is written: told as read-only, and once the disk
// takes writes again, the entry is stored into a sound file.
#include "EngineWrites.h"
#include "FailingOpens.h"
#include "MountedFolder.h"
#include "PowerCuts.h"
#include "SurveyFileFixture.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class SurveyFileOnAFullDisk : public SurveyFile
{
protected:
    // The clerk was told, in one message, that the entry was not saved as the disk is full, and
    // nothing of another program.
    void ExpectToldTheDiskIsFull(const QString &postcode)
    {
        ASSERT_EQ(messages.size(), 1u);
        ExpectNotSaved(messages[0], postcode,
                       QStringLiteral("The disk that holds %1 is full. Make room on it and try again.")
                           .arg(QDir::toNativeSeparators(SurveyDatabasePath())));
        EXPECT_FALSE(messages[0].text.contains("another program")) << messages[0].text.toStdString();
    }

    // Stores the entry 3000 into the survey held, again and again, until one adds a page to the
    // file: the disk fills up half way through the write of that page, and the entry is not saved
    // (the engine takes it back at once, cutting the file back to its length before the entry).
    // Gives how many entries were stored before it, and keeps in before the file's bytes just
    // before it.
    int StoreUntilAnEntryAddsAPage(QByteArray *before)
    {
        const QString path = SurveyDatabasePath();
        const QString file = QFileInfo(path).canonicalFilePath();
        bool filled = false;
        const EngineWrites filling([&](const QString &written) {
            if (!filled && written == file && EngineWrites::Offset() >= QFileInfo(file).size()) {
                filled = true;
                EngineWrites::FillUpInTheNextWrite();
            }
        });
        for (int stored = 0; stored < 1000; ++stored) {
            *before = Contents(path);
            StoreEntries({"3000"});
            if (!messages.empty())
                return stored;
        }
        ADD_FAILURE() << "no entry added a page to the file";
        return 0;
    }
};

// The system's write of a page of the file fails half way through, for want of room, at each of
// an entry's writes to the file in turn, and the disk stays full until room is made. The entry is
// told as not saved for the disk being full; the next one, once there is room, is stored; and the
// file then holds exactly the entries confirmed, sound.
TEST_F(SurveyFileOnAFullDisk, APageTheDiskHasNoRoomToFinishIsToldAsTheDiskBeingFull)
{
    const QString path = SurveyDatabasePath();
    MakeStore(path, 3000);
    const std::vector<int> confirmed = Joined(Codes(path), {2000});
    ASSERT_NO_FATAL_FAILURE(BeginWithEntries());
    const QString file = QFileInfo(path).canonicalFilePath();
    const std::vector<QString> entryWrites = WritesOf([&] { StoreEntries({"3000"}); });
    const int fileWrites = static_cast<int>(std::count(entryWrites.begin(), entryWrites.end(), file));
    ASSERT_TRUE(messages.empty());
    ASSERT_GE(fileWrites, 2);
    for (int at = 1; at <= fileWrites; ++at) {
        SCOPED_TRACE("the disk fills up in write " + std::to_string(at) + " of " +
                     std::to_string(fileWrites) + " to the file");
        ASSERT_NO_FATAL_FAILURE(BeginWithEntries());
        {
            int seen = 0;
            const EngineWrites filling([&](const QString &written) {
                if (written == file && ++seen == at)
                    EngineWrites::FillUpInTheNextWrite();
            });
            const std::weak_ptr<platform::dao::Database> held = SurveyDatabase;
            StoreEntries({"3000"});
            ExpectToldTheDiskIsFull("3000");
            EngineWrites::MakeRoom();
            StoreEntries({"4000"});
            EXPECT_EQ(messages.size(), 1u) << messages.back().text.toStdString();
            EXPECT_TRUE(held.lock() == SurveyDatabase) << "the file held was let go";
        }
        CloseSurveyStore();
        EXPECT_NO_THROW(OpenSurveyDatabase());
        CloseSurveyStore();
        EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
        EXPECT_EQ(Codes(path), Joined(confirmed, {4000}));
    }
}

// The disk fills up in the middle of the page an entry adds its row to, and then fails every
// write, so that the entry's write cannot be taken back at once: the engine takes it back from its
// journal as the file is next read (when the clerk next grows the window for an analysis, which
// asks whether there are entries). The clerk is told of the disk's failure alone, and the file
// held stays held until the next entry. The engine's taking back moved the file's times on, and
// nothing the program keeps tells whether someone else wrote the file after it: the next entry
// opens the file anew, with every check of a start. Nothing else written, the entry is stored,
// and the file holds exactly the entries confirmed; a page overwritten in the middle of the file
// right after the taking back (its header and size left as they were) is found, and the file
// refused as damaged, left as it is.
TEST_F(SurveyFileOnAFullDisk, AWriteTakenBackOnlyAtTheNextReadLeavesTheFileToBeOpenedAnew)
{
    const QString path = SurveyDatabasePath();
    MakeStore(path, 3000);
    const std::vector<int> confirmed = Joined(Codes(path), {2000});
    const struct
    {
        const char *name;
        std::function<void()> write; // another program's, right after the taking back
        const char *why;             // why the next entry is refused; empty: it is stored
    } cases[] = {
        {"nothing else written", [] {}, ""},
        {"a page overwritten in the middle", [&] { DamageMiddlePage(path, 600); }, "is damaged"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(BeginWithEntries());
        const std::weak_ptr<platform::dao::Database> held = SurveyDatabase;
        const QString file = QFileInfo(path).canonicalFilePath();
        {
            int seen = 0;
            const EngineWrites failing([&](const QString &written) {
                if (written != file)
                    return;
                if (++seen == 2)
                    EngineWrites::FillUpInTheNextWrite();
                else if (seen > 2)
                    EngineWrites::FailFromNowOn();
            });
            StoreEntries({"3000"});
            // The disk's failure, whichever the engine met last.
            ASSERT_EQ(messages.size(), 1u);
            ExpectNotSaved(messages[0], "3000", "disk I/O error");
            EXPECT_FALSE(messages[0].text.contains("another program")) << messages[0].text.toStdString();
        }
        ASSERT_TRUE(Contents(path + "-journal").startsWith("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7"))
            << "the write was taken back at once";
        EXPECT_TRUE(HasSurveyEntries());
        EXPECT_TRUE(held.lock() == SurveyDatabase) << "the file held was let go";
        ASSERT_FALSE(Contents(path + "-journal").startsWith("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7"))
            << "the write was not taken back as the file was read";
        c.write();
        const QByteArray written = Contents(path);
        StoreEntries({"4000"});
        EXPECT_FALSE(held.lock() == SurveyDatabase) << "the file held was not opened anew";
        if (*c.why) {
            ASSERT_EQ(messages.size(), 2u);
            ExpectNotSaved(messages[1], "4000", c.why);
            CloseSurveyStore();
            EXPECT_EQ(Contents(path), written) << "the damaged file was written into";
            continue;
        }
        EXPECT_EQ(messages.size(), 1u) << messages.back().text.toStdString();
        CloseSurveyStore();
        EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
        EXPECT_EQ(Codes(path), Joined(confirmed, {4000}));
    }
}

// While it lives, the system's ftruncate beneath the engine cuts the survey file back as the
// engine asks, or half way there, and then fails, as a disk that fails part way through: once.
class CutThatFails
{
public:
    enum class How { Whole, HalfWay };
    CutThatFails(const QString &file, How how)
    {
        sqlite3_vfs *system = sqlite3_vfs_find("unix");
        original_ = reinterpret_cast<Ftruncate>(system->xGetSystemCall(system, "ftruncate"));
        file_ = QFile::encodeName(file);
        how_ = how;
        failed_ = false;
        system->xSetSystemCall(system, "ftruncate", reinterpret_cast<sqlite3_syscall_ptr>(&Cut));
    }
    ~CutThatFails()
    {
        sqlite3_vfs *system = sqlite3_vfs_find("unix");
        system->xSetSystemCall(system, "ftruncate", reinterpret_cast<sqlite3_syscall_ptr>(original_));
        file_.clear();
    }
    CutThatFails(const CutThatFails &) = delete;
    CutThatFails &operator=(const CutThatFails &) = delete;

    static bool Failed() { return failed_; }

private:
    using Ftruncate = int (*)(int, off_t);

    static int Cut(int fd, off_t size)
    {
        char name[4096] = {};
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        const ssize_t length = ::readlink(link.constData(), name, sizeof name - 1);
        struct stat info = {};
        if (failed_ || length <= 0 || QByteArray(name, static_cast<int>(length)) != file_ ||
            ::fstat(fd, &info) != 0)
            return original_(fd, size);
        failed_ = true;
        original_(fd, how_ == How::Whole ? size : size + (info.st_size - size) / 2);
        errno = EIO;
        return -1;
    }

    static inline Ftruncate original_ = nullptr;
    static inline QByteArray file_;
    static inline How how_ = How::Whole;
    static inline bool failed_ = false;
};

// An entry that adds a page to the file meets a disk that fills up half way through the page, and
// the engine takes the entry back at once, cutting the file back to its length before the entry:
// the system cuts it (whole, or part way) and then fails. The cut that reached the disk is the
// engine's own doing: the clerk is told of the disk's failure alone, the file held stays held, and
// the next entry, which takes the rest of the write back from its journal, goes into it. The file
// then holds exactly the entries confirmed, sound.
TEST_F(SurveyFileOnAFullDisk, AFileCutPartWayAsAWriteIsTakenBackIsTheProgramsOwn)
{
    const QString path = SurveyDatabasePath();
    MakeStore(path, 3000);
    const std::vector<int> before = Joined(Codes(path), {2000});
    const std::pair<const char *, CutThatFails::How> cases[] = {
        {"cut back whole before the system failed", CutThatFails::How::Whole},
        {"cut half way back before the system failed", CutThatFails::How::HalfWay},
    };
    for (const auto &[name, how] : cases) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(BeginWithEntries());
        const std::weak_ptr<platform::dao::Database> held = SurveyDatabase;
        int stored = 0;
        {
            const CutThatFails cutting(QFileInfo(path).canonicalFilePath(), how);
            QByteArray unused;
            stored = StoreUntilAnEntryAddsAPage(&unused);
            ASSERT_TRUE(CutThatFails::Failed()) << "the file was not cut as the entry was taken back";
        }
        ASSERT_EQ(messages.size(), 1u);
        ExpectNotSaved(messages[0], "3000", "disk");
        EXPECT_FALSE(messages[0].text.contains("another program")) << messages[0].text.toStdString();
        ASSERT_TRUE(Contents(path + "-journal").startsWith("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7"))
            << "the write was taken back whole at once";
        StoreEntries({"4000"});
        EXPECT_EQ(messages.size(), 1u) << messages.back().text.toStdString();
        EXPECT_TRUE(held.lock() == SurveyDatabase) << "the file held was let go";
        CloseSurveyStore();
        EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
        std::vector<int> confirmed = before;
        confirmed.insert(confirmed.end(), static_cast<std::size_t>(stored), 3000);
        EXPECT_EQ(Codes(path), Joined(confirmed, {4000}));
    }
}

// An entry that adds a page to the file meets a disk that fills up half way through the page, and
// the engine takes the entry back at once, with the file synced as the program syncs it, or with
// syncs turned off on the file held (as another tool may set them). The taking back puts the
// file's first page back last, yet before it ends: the file is then, byte for byte, as it was
// before the entry, and opens sound at the next start with exactly the entries confirmed.
TEST_F(SurveyFileOnAFullDisk, AWriteTakenBackAtOnceLeavesTheFileAsItWasWhateverTheSyncs)
{
    const QString path = SurveyDatabasePath();
    MakeStore(path, 3000);
    const std::vector<int> before = Joined(Codes(path), {2000});
    const std::pair<const char *, const char *> cases[] = {
        {"synced", "PRAGMA synchronous=FULL"},
        {"syncs turned off", "PRAGMA synchronous=OFF"},
    };
    for (const auto &[name, setting] : cases) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(BeginWithEntries());
        ASSERT_EQ(sqlite3_exec(SurveyDatabase->Handle(), setting, nullptr, nullptr, nullptr), SQLITE_OK);
        QByteArray file;
        const int stored = StoreUntilAnEntryAddsAPage(&file);
        ASSERT_EQ(messages.size(), 1u);
        ExpectNotSaved(messages[0], "3000", "is full");
        EXPECT_FALSE(Contents(path + "-journal").startsWith("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7"))
            << "the write was not taken back at once";
        EXPECT_TRUE(Contents(path) == file) << "the file is not as it was before the entry";
        CloseSurveyStore();
        std::vector<int> confirmed = before;
        confirmed.insert(confirmed.end(), static_cast<std::size_t>(stored), 3000);
        ExpectOpensSoundWith(confirmed);
    }
}

// Fills the file system that holds folder with a file of its own, all but room bytes of it.
void FillAllBut(const QString &folder, qint64 room)
{
    const QByteArray filler = QFile::encodeName(folder + "/filler");
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const QByteArray block(4096, 'x');
    qint64 size = 0;
    for (ssize_t written; (written = ::write(fd, block.constData(), block.size())) > 0;)
        size += written;
    ASSERT_EQ(errno, ENOSPC);
    ASSERT_EQ(::ftruncate(fd, std::max<qint64>(0, size - room)), 0);
    ::close(fd);
}

// A real disk filling up: a file system of 2 MiB holding the survey, with pages of 8 KiB (larger
// than the file system's blocks of 4 KiB, so that a page may find room for its first half only),
// filled with other files to within a few blocks. Entries are stored until one is not saved: it
// is told as the disk being full, and every entry confirmed before it is in the file, sound, at the
// next start. Once room is made, the next entry is stored. Each amount of room left in turn meets
// the disk filling up at another step of an entry: its journal, or a page added to the file.
TEST_F(SurveyFileOnAFullDisk, ADiskThatFillsUpWithEntriesKeepsEveryConfirmedOne)
{
    const MountedFolder small(folder.filePath("small"), {"-t", "tmpfs", "-o", "size=2m", "tmpfs"});
    if (!small.Mounted())
        GTEST_SKIP() << "no small file system of its own here: " << small.WhyNot().toStdString();
    platform::SetAppPath(small.Path());
    const QString path = SurveyDatabasePath();
    for (qint64 room = 0; room <= 64 * 1024; room += 4096) {
        SCOPED_TRACE("room for " + std::to_string(room / 1024) + " KiB");
        CloseSurveyStore();
        messages.clear();
        for (const QString &name : Listing(small.Path()))
            QFile::remove(small.Path() + "/" + name);
        ExecInFile(path, "PRAGMA page_size=8192; PRAGMA application_id=1263752278;"
                         "CREATE TABLE Survey (Date DATETIME, Code SMALLINT);");
        ASSERT_NO_FATAL_FAILURE(FillAllBut(small.Path(), room));
        OpenSurveyDatabase();
        int stored = 0;
        for (; stored < 5000 && messages.empty(); ++stored)
            StoreEntries({"3000"});
        ASSERT_FALSE(messages.empty()) << "the disk never filled up";
        --stored;
        ExpectToldTheDiskIsFull("3000");
        CloseSurveyStore();
        EXPECT_NO_THROW(OpenSurveyDatabase());
        CloseSurveyStore();
        EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
        EXPECT_EQ(QueryFile(path, "SELECT COUNT(*) FROM Survey"),
                  (std::vector<std::vector<QVariant>>{{stored}}));
        ASSERT_TRUE(QFile::remove(small.Path() + "/filler"));
        messages.clear();
        OpenSurveyDatabase();
        StoreEntries({"4000"});
        EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
        CloseSurveyStore();
        EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
        EXPECT_EQ(Codes(path).size(), static_cast<std::size_t>(stored) + 1);
    }
}

// A survey of the program's that another tool keeps with a write-ahead log, with an entry of the
// tool's, on a disk with no room left at all. The start is told as the disk being full, or, where
// another program has the log open, as the file being in use; the file, the log and its index are
// left byte for byte as they were (what the start wrote into the log before the disk was full is
// cut off again), and nothing that the start made stays beside them. Once room is made, the survey
// opens sound with the tool's entry.
TEST_F(SurveyFileOnAFullDisk, AStartBesideALogLeavesNothingItMade)
{
    const MountedFolder small(folder.filePath("small"), {"-t", "tmpfs", "-o", "size=1m", "tmpfs"});
    if (!small.Mounted())
        GTEST_SKIP() << "no small file system of its own here: " << small.WhyNot().toStdString();
    platform::SetAppPath(small.Path());
    const QString path = SurveyDatabasePath();
    const QString full = QStringLiteral("The disk that holds %1 is full. Make room on it and try again.")
                             .arg(QDir::toNativeSeparators(path));
    const struct
    {
        const char *beside;
        std::function<void(SurveyFile &)> make;
        QString says;
    } cases[] = {
        {"the log with the entry, its index gone (the file copied with its log)",
         [&](SurveyFile &) {
             LeaveAnEntryInALog(path);
             ASSERT_TRUE(QFile::remove(path + "-shm"));
         },
         full},
        // The engine makes the log as it reads the file.
        {"nothing: the tool wrote its log into the file as it closed it",
         [&](SurveyFile &) {
             ExecInFile(path,
                        "PRAGMA journal_mode=WAL; INSERT INTO Survey VALUES ('2026-12-02 09:00:00', 4000);");
         },
         full},
        {"the log with the entry, and its index (the tool was ended)",
         [&](SurveyFile &) { LeaveAnEntryInALog(path); }, full},
        // The start waits for the other program, which holds the file, and gives up.
        {"the log and its index, which another program has open",
         [&](SurveyFile &f) {
             ExecInFile(path,
                        "PRAGMA journal_mode=WAL; INSERT INTO Survey VALUES ('2026-12-02 09:00:00', 4000);");
             f.HoldInAnotherProcess("BEGIN; SELECT COUNT(*) FROM Survey;");
         },
         QStringLiteral("is in use by another program")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("beside the file: ") + c.beside);
        CloseSurveyStore();
        EndHolder();
        for (const QString &name : Listing(small.Path()))
            QFile::remove(small.Path() + "/" + name);
        MakeStore(path, 3000);
        const std::vector<int> entries = Joined(Codes(path), {4000});
        ASSERT_NO_FATAL_FAILURE(c.make(*this));
        ASSERT_EQ(Contents(path).mid(18, 2), QByteArray("\x02\x02", 2)) << "the file keeps no log";
        const QStringList before = Listing(small.Path());
        const QByteArray file = Contents(path), log = BytesOrMarker(path + "-wal"),
                         index = BytesOrMarker(path + "-shm");
        ASSERT_NO_FATAL_FAILURE(FillAllBut(small.Path(), 0));
        const QString refused = RefusedStart();
        EXPECT_TRUE(refused.contains(c.says)) << refused.toStdString();
        EXPECT_FALSE(refused.contains("disk I/O error")) << refused.toStdString();
        EndHolder();
        ASSERT_TRUE(QFile::remove(small.Path() + "/filler"));
        EXPECT_EQ(Listing(small.Path()), before);
        EXPECT_EQ(Contents(path), file);
        EXPECT_EQ(BytesOrMarker(path + "-wal"), log);
        EXPECT_EQ(BytesOrMarker(path + "-shm"), index);
        ExpectOpensSoundWith(entries);
    }
}

// A survey of another tool's (no mark of Kestrova's, so the start writes nothing into the log) that
// it keeps with a write-ahead log, whose log holds pages past the file's end, on a disk with room
// for part of them only: the start begins to write the log into the file and runs out of room. It
// is told as the disk being full; the log is left byte for byte as it was, and still holds every
// page; the file holds no more than part of what the log holds, its index is gone, and nothing the
// start made stays beside it. Once room is made, the survey opens sound with every row of the tool's.
TEST_F(SurveyFileOnAFullDisk, AStartThatRunsOutOfRoomWritingALogIntoTheFileLosesNothing)
{
    const MountedFolder small(folder.filePath("small"), {"-t", "tmpfs", "-o", "size=1m", "tmpfs"});
    if (!small.Mounted())
        GTEST_SKIP() << "no small file system of its own here: " << small.WhyNot().toStdString();
    platform::SetAppPath(small.Path());
    const QString path = SurveyDatabasePath();
    ExecInFile(path, "CREATE TABLE Survey (Date DATETIME, Code SMALLINT);"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                     "INSERT INTO Survey SELECT '2026-12-01 08:00:00', 800 + i % 9000 FROM n;");
    const QString left = InChild([&] {
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        sqlite3_exec(
            db,
            "PRAGMA journal_mode=WAL; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
            "WHERE i < 3000) INSERT INTO Survey SELECT '2026-12-02 09:00:00', 4000 + i FROM n;",
            nullptr, nullptr, nullptr);
        return QString::number(QFileInfo(path + "-wal").size());
    });
    ASSERT_GT(left.toLongLong(), 0) << left.toStdString();
    // Every row is in the file or its log, as the tool sees them: read in a process that ends
    // without closing the file, which would write the log into it.
    const QString counted = InChild([&] {
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        sqlite3_stmt *query = nullptr;
        sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM Survey", -1, &query, nullptr);
        return sqlite3_step(query) == SQLITE_ROW ? QString::number(sqlite3_column_int(query, 0)) : QString();
    });
    ASSERT_EQ(counted, QStringLiteral("6000"));
    const QByteArray log = Contents(path + "-wal");
    const QByteArray file = Contents(path);
    // Room for a few of the pages the log adds past the file's end.
    ASSERT_NO_FATAL_FAILURE(FillAllBut(small.Path(), 3 * 4096));
    const QString refused = RefusedStart();
    EXPECT_TRUE(refused.contains(
        QStringLiteral("The disk that holds %1 is full.").arg(QDir::toNativeSeparators(path))))
        << refused.toStdString();
    EXPECT_EQ(Contents(path + "-wal"), log);
    EXPECT_FALSE(QFile::exists(path + "-shm"));
    EXPECT_FALSE(QFile::exists(path + "-journal"));
    const QByteArray written = Contents(path);
    EXPECT_NE(written, file) << "the start wrote nothing of the log into the file";
    EXPECT_LT(written.size(), file.size() + log.size()) << "the whole log went into the file";
    ASSERT_TRUE(QFile::remove(small.Path() + "/filler"));
    EXPECT_NO_THROW(OpenSurveyDatabase());
    CloseSurveyStore();
    EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
    EXPECT_EQ(Codes(path).size(), 6000u);
    EXPECT_FALSE(QFile::exists(path + "-wal"));
}

// A disk that the system makes read-only as the program runs (after finding errors on it, say): from
// the engine's write given on, counted from 1 as this comes to life, every write, cut and removal
// beneath the engine fails with EROFS, and so does every open to write a file in the folder given,
// the program's own included, until the disk takes writes again (TakeWritesAgain, or as this ends).
// Reads go on as before.
class DiskMadeReadOnly
{
public:
    DiskMadeReadOnly(const QByteArray &folder, int fromWrite)
    {
        sqlite3_vfs *system = sqlite3_vfs_find("unix");
        pwrite_ = reinterpret_cast<Pwrite>(system->xGetSystemCall(system, "pwrite64"));
        ftruncate_ = reinterpret_cast<Ftruncate>(system->xGetSystemCall(system, "ftruncate"));
        unlink_ = reinterpret_cast<Unlink>(system->xGetSystemCall(system, "unlink"));
        folder_ = folder;
        writesLeft_ = fromWrite - 1;
        readOnly_ = false;
        system->xSetSystemCall(system, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&Write));
        system->xSetSystemCall(system, "ftruncate", reinterpret_cast<sqlite3_syscall_ptr>(&Cut));
        system->xSetSystemCall(system, "unlink", reinterpret_cast<sqlite3_syscall_ptr>(&Remove));
    }
    ~DiskMadeReadOnly()
    {
        TakeWritesAgain();
        sqlite3_vfs *system = sqlite3_vfs_find("unix");
        system->xSetSystemCall(system, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(pwrite_));
        system->xSetSystemCall(system, "ftruncate", reinterpret_cast<sqlite3_syscall_ptr>(ftruncate_));
        system->xSetSystemCall(system, "unlink", reinterpret_cast<sqlite3_syscall_ptr>(unlink_));
    }
    DiskMadeReadOnly(const DiskMadeReadOnly &) = delete;
    DiskMadeReadOnly &operator=(const DiskMadeReadOnly &) = delete;

    static bool ReadOnly() { return readOnly_; }
    static void TakeWritesAgain()
    {
        readOnly_ = false;
        writesLeft_ = -1;
        opens_.reset();
    }

private:
    using Pwrite = ssize_t (*)(int, const void *, size_t, off64_t);
    using Ftruncate = int (*)(int, off_t);
    using Unlink = int (*)(const char *);

    static bool Refused()
    {
        if (writesLeft_ == 0 && !readOnly_) {
            readOnly_ = true;
            opens_.emplace(folder_, EROFS, FailingOpens::Times::Every);
        } else if (writesLeft_ > 0) {
            --writesLeft_;
        }
        if (readOnly_)
            errno = EROFS;
        return readOnly_;
    }
    static ssize_t Write(int fd, const void *buffer, size_t size, off64_t offset)
    {
        return Refused() ? -1 : pwrite_(fd, buffer, size, offset);
    }
    static int Cut(int fd, off_t size)
    {
        if (readOnly_) {
            errno = EROFS;
            return -1;
        }
        return ftruncate_(fd, size);
    }
    static int Remove(const char *name)
    {
        if (readOnly_) {
            errno = EROFS;
            return -1;
        }
        return unlink_(name);
    }

    static inline Pwrite pwrite_ = nullptr;
    static inline Ftruncate ftruncate_ = nullptr;
    static inline Unlink unlink_ = nullptr;
    static inline QByteArray folder_;
    static inline int writesLeft_ = -1;
    static inline bool readOnly_ = false;
    static inline std::optional<FailingOpens> opens_;
};

// How the clerk goes on once told that the disk is read-only and it takes writes again.
enum class GoOn {
    EnterAgain, // presses Enter again, the postcode still in its box
    StartAgain, // closes Kestrova while the disk is still read-only, and starts it again
};

struct ReadOnlyCase
{
    const char *key; // in the test's name
    GoOn goOn;
};

void PrintTo(const ReadOnlyCase &c, std::ostream *os)
{
    *os << c.key;
}

class SurveyFileOnADiskMadeReadOnly : public SurveyFile, public ::testing::WithParamInterface<ReadOnlyCase>
{};

// The disk is made read-only at each of an entry's writes in turn, to the journal or to the survey
// (part of the write on the disk already, or all of it but the journal's clearing). The entry is
// told as not saved for the disk being read-only, with what to do for that, never as a disk that
// failed nor as a permission to ask for; the postcode stays in its box, and once the write was to
// reach the survey, its journal stays beside it, to take it back. Once the disk takes writes again,
// the clerk presses Enter again, or closes Kestrova and starts it again: what the write left is
// taken back, the entry is stored once, and the survey holds exactly the entries confirmed, sound.
TEST_P(SurveyFileOnADiskMadeReadOnly, AnEntryIsToldAsReadOnlyAndStoredOnceTheDiskTakesWrites)
{
    const ReadOnlyCase &c = GetParam();
    const QString path = SurveyDatabasePath();
    const QByteArray top = QFile::encodeName(QFileInfo(folder.path()).canonicalFilePath());
    MakeStore(path, 3000);
    const std::vector<int> confirmed = Joined(Codes(path), {2000, 3000});
    ASSERT_NO_FATAL_FAILURE(BeginWithEntries());
    const QString file = QFileInfo(path).canonicalFilePath();
    const std::vector<QString> entryWrites = WritesOf([&] { StoreEntries({"3000"}); });
    const int writes = static_cast<int>(entryWrites.size());
    const int firstToTheFile =
        static_cast<int>(std::find(entryWrites.begin(), entryWrites.end(), file) - entryWrites.begin()) + 1;
    ASSERT_TRUE(messages.empty());
    ASSERT_LT(firstToTheFile, writes);
    for (int at = 1; at <= writes; ++at) {
        SCOPED_TRACE("the disk is made read-only at write " + std::to_string(at) + " of " +
                     std::to_string(writes));
        ASSERT_NO_FATAL_FAILURE(BeginWithEntries());
        const int reset = resets;
        {
            const DiskMadeReadOnly disk(top, at);
            StoreEntries({"3000"});
            ASSERT_TRUE(DiskMadeReadOnly::ReadOnly()) << "the disk was not made read-only";
            ASSERT_EQ(messages.size(), 1u);
            ExpectNotSaved(
                messages[0], "3000",
                QStringLiteral("The disk that holds %1 is read-only, so Kestrova cannot write to it")
                    .arg(QDir::toNativeSeparators(path)));
            EXPECT_TRUE(messages[0].text.contains("Unlock the card, or have the disk checked and made "
                                                  "writable again"))
                << messages[0].text.toStdString();
            EXPECT_FALSE(messages[0].text.contains("failed")) << messages[0].text.toStdString();
            EXPECT_FALSE(messages[0].text.contains("permission")) << messages[0].text.toStdString();
            EXPECT_EQ(resets, reset) << "the postcode's box was emptied";
            if (c.goOn == GoOn::StartAgain)
                CloseSurveyStore();
            // Once the write was to reach the file, its journal stays, to take it back.
            EXPECT_EQ(Contents(path + "-journal").startsWith("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7"),
                      at >= firstToTheFile);
        }
        if (c.goOn == GoOn::StartAgain) {
            ASSERT_NO_THROW(OpenSurveyDatabase());
        }
        StoreEntries({"3000"});
        EXPECT_EQ(messages.size(), 1u) << messages.back().text.toStdString();
        EXPECT_EQ(resets, reset + 1) << "the entry was not stored";
        CloseSurveyStore();
        EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
        EXPECT_EQ(Codes(path), confirmed);
        EXPECT_FALSE(QFile::exists(path + "-journal"));
    }
}

INSTANTIATE_TEST_SUITE_P(GoingOn, SurveyFileOnADiskMadeReadOnly,
                         ::testing::Values(ReadOnlyCase{"EnterAgain", GoOn::EnterAgain},
                                           ReadOnlyCase{"StartAgain", GoOn::StartAgain}),
                         [](const ::testing::TestParamInfo<ReadOnlyCase> &c) { return c.param.key; });

// The system's file layer beneath the engine, for the files opened while this lives: a write it
// refuses returns with errno as another call set it (a look at a name that is not there, say),
// and a sync it refuses with errno cleared (a call that clears it before it looks), not as the
// refused call did, while the layer records the refused call's own error for the file, as it
// records every such error. So errno after a refused write or sync tells nothing of the refusal.
class ErrnoLeftByAnotherCall
{
public:
    ErrnoLeftByAnotherCall()
    {
        sqlite3_vfs *system = sqlite3_vfs_find("unix");
        open_ = system->xOpen;
        system->xOpen = &Open;
        leaving_ = true;
    }
    // The files opened meanwhile go on through the layer's own write.
    ~ErrnoLeftByAnotherCall()
    {
        leaving_ = false;
        sqlite3_vfs_find("unix")->xOpen = open_;
    }
    ErrnoLeftByAnotherCall(const ErrnoLeftByAnotherCall &) = delete;
    ErrnoLeftByAnotherCall &operator=(const ErrnoLeftByAnotherCall &) = delete;

private:
    using Opening = int (*)(sqlite3_vfs *, sqlite3_filename, sqlite3_file *, int, int *);
    using Writing = int (*)(sqlite3_file *, const void *, int, sqlite3_int64);

    static int Open(sqlite3_vfs *system, sqlite3_filename name, sqlite3_file *file, int flags, int *out)
    {
        const int rc = open_(system, name, file, flags, out);
        if (rc != SQLITE_OK || !file->pMethods)
            return rc;
        if (!write_) {
            methods_ = *file->pMethods;
            layers_ = file->pMethods;
            write_ = methods_.xWrite;
            methods_.xWrite = &Write;
            sync_ = methods_.xSync;
            methods_.xSync = &Sync;
        }
        if (file->pMethods == layers_)
            file->pMethods = &methods_;
        return rc;
    }
    static int Write(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
    {
        const int rc = write_(file, buffer, amount, offset);
        if (rc != SQLITE_OK && leaving_)
            errno = ENOENT;
        return rc;
    }
    static int Sync(sqlite3_file *file, int flags)
    {
        const int rc = sync_(file, flags);
        if (rc != SQLITE_OK && leaving_)
            errno = 0;
        return rc;
    }

    static inline Opening open_ = nullptr;
    static inline Writing write_ = nullptr;
    static inline int (*sync_)(sqlite3_file *, int) = nullptr;
    static inline std::atomic<bool> leaving_{false};
    static inline const sqlite3_io_methods *layers_ = nullptr;
    static inline sqlite3_io_methods methods_ = {};
};

// A sync of the survey or of its journal that the system refuses as read-only (EROFS, as a disk that
// the system makes read-only after finding errors on it answers), at each sync of an entry, and at
// each sync of a start that takes back an entry cut short: told as the disk being read-only, with
// what to do for that, never as a disk that failed nor as a permission to ask for, also where the
// system's file layer leaves errno cleared after the refused sync, by the error the layer recorded
// for it. Once the disk takes writes again, the clerk presses Enter again (or starts Kestrova
// again): the survey holds every entry confirmed and the new one, sound, and nothing stays beside it.
TEST_F(SurveyFile, ASyncRefusedAsReadOnlyIsToldAsReadOnly)
{
    const QString path = SurveyDatabasePath();
    const QString file = QFileInfo(folder.path()).canonicalFilePath() + "/PostCodes.mdb";
    const auto ofTheSurvey = [&file](const QString &synced) {
        return synced == file || synced == file + "-journal";
    };
    const auto expectToldReadOnly = [&path](const QString &said) {
        EXPECT_TRUE(said.contains(QStringLiteral("The disk that holds %1 is read-only, so Kestrova cannot "
                                                 "write to it")
                                      .arg(QDir::toNativeSeparators(path))))
            << said.toStdString();
        EXPECT_TRUE(said.contains("Unlock the card, or have the disk checked and made writable again"))
            << said.toStdString();
        EXPECT_FALSE(said.contains("failed")) << said.toStdString();
        EXPECT_FALSE(said.contains("permission")) << said.toStdString();
    };
    for (const bool errnoCleared : {false, true})
        for (const bool atStart : {false, true}) {
            SCOPED_TRACE(atStart ? "a start that takes back an entry cut short" : "an entry");
            SCOPED_TRACE(errnoCleared ? "errno cleared after the refused sync"
                                      : "errno as the refused sync left it");
            // The syncs of the survey and its journal in that step, counted as it runs on a sound disk.
            const auto prepare = [&] {
                Afresh();
                MakeStore(path, 30);
                const std::vector<int> confirmed = Codes(path);
                if (atStart)
                    EXPECT_EQ(EndRightAfterTheEntrysFirstWrite(path), QString());
                else
                    OpenSurveyDatabase();
                return confirmed;
            };
            QStringList syncs;
            prepare();
            {
                const EngineSyncs counting([&](const QString &synced) {
                    if (ofTheSurvey(synced))
                        syncs << QFileInfo(synced).fileName();
                });
                if (atStart)
                    OpenSurveyDatabase();
                else
                    StoreEntries({"0800"});
            }
            ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
            ASSERT_TRUE(syncs.contains("PostCodes.mdb")) << syncs.join(' ').toStdString();
            ASSERT_TRUE(atStart || syncs.contains("PostCodes.mdb-journal")) << syncs.join(' ').toStdString();
            // A sync of the journal after the survey's last sync in an entry is that of the journal's
            // clearing: the entry is in the survey by then, and told as stored, with the disk's being
            // read-only beside it, so that the clerk does not type it again.
            const qsizetype surveyDone = atStart ? syncs.size() : syncs.lastIndexOf("PostCodes.mdb");
            for (int at = 0; at < syncs.size(); ++at) {
                SCOPED_TRACE("the sync of " + syncs[at].toStdString() + ", " + std::to_string(at + 1) +
                             " of " + syncs.join(' ').toStdString());
                // The layer beneath the files the step opens, the survey among them.
                std::optional<ErrnoLeftByAnotherCall> layer;
                if (errnoCleared)
                    layer.emplace();
                const std::vector<int> confirmed = prepare();
                QString said;
                {
                    int seen = 0;
                    const EngineSyncs refusing([&](const QString &synced) {
                        if (ofTheSurvey(synced) && seen++ == at)
                            EngineSyncs::FailThisSync(EROFS);
                    });
                    if (atStart) {
                        said = RefusedStart();
                    } else {
                        StoreEntries({"0800"});
                        ASSERT_EQ(messages.size(), 1u);
                        if (at > surveyDone)
                            EXPECT_EQ(messages[0].title, "Entry Stored");
                        else
                            ExpectNotSaved(messages[0], "0800", "");
                        said = messages[0].text;
                    }
                }
                expectToldReadOnly(said);
                // The disk takes writes again.
                if (atStart) {
                    EXPECT_EQ(StartAndStore(), QString());
                } else {
                    if (at <= surveyDone)
                        StoreEntries({"0800"});
                    EXPECT_EQ(messages.size(), 1u) << messages.back().text.toStdString();
                    CloseSurveyStore();
                }
                EXPECT_EQ(Codes(path), Joined(confirmed, {800}));
                EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
                EXPECT_FALSE(QFile::exists(path + "-journal"));
                if (HasFailure())
                    return;
            }
        }
}

// The disk is made read-only at each of an entry's writes in turn, to the journal or to the survey,
// on a system whose file layer leaves errno after the refused write as another call set it: the
// entry is told as not saved for the disk being read-only, by the error the layer recorded for the
// write, never by what errno holds; once the disk takes writes again, Enter stores it.
TEST_F(SurveyFile, AWriteRefusedAsReadOnlyIsToldByTheLayersOwnErrorWhereErrnoIsAnotherCalls)
{
    const QString path = SurveyDatabasePath();
    const QByteArray top = QFile::encodeName(QFileInfo(folder.path()).canonicalFilePath());
    MakeStore(path, 3000);
    ASSERT_NO_FATAL_FAILURE(BeginWithEntries());
    const int writes = static_cast<int>(WritesOf([&] { StoreEntries({"3000"}); }).size());
    ASSERT_TRUE(messages.empty());
    for (int at = 1; at <= writes; ++at) {
        SCOPED_TRACE("the disk is made read-only at write " + std::to_string(at) + " of " +
                     std::to_string(writes));
        const ErrnoLeftByAnotherCall layer;
        ASSERT_NO_FATAL_FAILURE(BeginWithEntries());
        const int reset = resets;
        {
            const DiskMadeReadOnly disk(top, at);
            StoreEntries({"3000"});
            ASSERT_TRUE(DiskMadeReadOnly::ReadOnly()) << "the disk was not made read-only";
            ASSERT_EQ(messages.size(), 1u);
            ExpectNotSaved(
                messages[0], "3000",
                QStringLiteral("The disk that holds %1 is read-only, so Kestrova cannot write to it")
                    .arg(QDir::toNativeSeparators(path)));
        }
        StoreEntries({"3000"});
        EXPECT_EQ(messages.size(), 1u) << messages.back().text.toStdString();
        EXPECT_EQ(resets, reset + 1) << "the entry was not stored";
        CloseSurveyStore();
    }
}

// The syncs of the survey and its journal that work makes on a sound disk, by file name, in order.
QStringList SyncsOf(const QString &file, const std::function<void()> &work)
{
    QStringList syncs;
    const EngineSyncs counting([&](const QString &synced) {
        if (synced == file || synced == file + "-journal")
            syncs << QFileInfo(synced).fileName();
    });
    work();
    return syncs;
}

// The sync of the journal that ends an entry's commit, after its header is cleared, fails once or
// from then on, as a disk that failed (EIO), one made read-only (EROFS) or one that is full
// (ENOSPC) fails it: the entry is in the survey by then, and told as stored, with the cause told as
// it is told before the commit (a full disk as full, with room to be made; a read-only disk as
// read-only), never as another. Failing once, the program writes the cleared header again and
// syncs it, and the disk has then kept it: the entry is told as on the disk. Failing from then on,
// it is told as not confirmed by the disk.
TEST_F(SurveyFile, TheJournalsLastSyncFailingIsToldByItsCause)
{
    const QString path = SurveyDatabasePath();
    const QString file = QFileInfo(folder.path()).canonicalFilePath() + "/PostCodes.mdb";
    const QString survey = QDir::toNativeSeparators(path);
    struct Cause
    {
        int error;
        QString says;
        QString toDo;
    };
    const std::vector<Cause> causes{
        {EIO, QStringLiteral("The disk that holds %1 failed as Kestrova stored the entry").arg(survey),
         QStringLiteral("Have the disk checked")},
        {EROFS,
         QStringLiteral("The disk that holds %1 is read-only, so Kestrova cannot write to it").arg(survey),
         QStringLiteral("Unlock the card, or have the disk checked and made writable again")},
        {ENOSPC, QStringLiteral("The disk that holds %1 is full").arg(survey),
         QStringLiteral("Make room on the disk before the next entry")},
    };
    Afresh();
    MakeStore(path, 30);
    OpenSurveyDatabase();
    const QStringList syncs = SyncsOf(file, [&] { StoreEntries({"0800"}); });
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
    const qsizetype last = syncs.lastIndexOf("PostCodes.mdb-journal");
    ASSERT_GT(last, syncs.lastIndexOf("PostCodes.mdb")) << syncs.join(' ').toStdString();
    for (const Cause &cause : causes)
        for (const bool forGood : {false, true}) {
            SCOPED_TRACE(std::string(std::strerror(cause.error)) + (forGood ? ", from then on" : ", once"));
            Afresh();
            MakeStore(path, 30);
            const std::vector<int> confirmed = Codes(path);
            OpenSurveyDatabase();
            {
                int seen = 0;
                const EngineSyncs failing([&](const QString &synced) {
                    if (synced != file && synced != file + "-journal")
                        return;
                    if (seen == last || (forGood && seen > last))
                        EngineSyncs::FailThisSync(cause.error);
                    ++seen;
                });
                StoreEntries({"0800"});
            }
            ASSERT_EQ(messages.size(), 1u);
            const QString &said = messages[0].text;
            EXPECT_EQ(messages[0].title, "Entry Stored");
            EXPECT_TRUE(said.startsWith(forGood ? QStringLiteral("The postcode 0800 was stored, but the disk "
                                                                 "has not confirmed that it keeps it.\n\n")
                                                : QStringLiteral("The postcode 0800 was stored.\n\n")))
                << said.toStdString();
            EXPECT_TRUE(said.contains(cause.says)) << said.toStdString();
            EXPECT_TRUE(said.contains(cause.toDo)) << said.toStdString();
            EXPECT_TRUE(said.contains("do not enter it again")) << said.toStdString();
            // Each cause is told as itself alone.
            for (const Cause &other : causes)
                if (other.error != cause.error) {
                    EXPECT_FALSE(said.contains(other.says)) << said.toStdString();
                    EXPECT_FALSE(said.contains(other.toDo)) << said.toStdString();
                }
            CloseSurveyStore();
            EXPECT_EQ(Codes(path), Joined(confirmed, {800}));
            EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
            messages.clear();
            if (HasFailure())
                return;
        }
}

// A start that takes back a change cut short, and whose sync of the survey or of its journal then
// fails (the disk failed, made read-only or full): where pages put back have reached the survey
// by then, the refusal never says that Kestrova left the file as it is; it says that Kestrova wrote
// to it as it took the change back. The next start, with the disk sound, takes the change back and
// opens the survey, which holds exactly the entries confirmed.
TEST_F(SurveyFile, AStartRefusedAsItTakesAChangeBackSaysItWroteToTheFile)
{
    const QString path = SurveyDatabasePath();
    const QString file = QFileInfo(folder.path()).canonicalFilePath() + "/PostCodes.mdb";
    const auto prepare = [&] {
        Afresh();
        MakeStore(path, 30);
        const std::vector<int> confirmed = Codes(path);
        EXPECT_EQ(EndRightAfterTheEntrysFirstWrite(path), QString());
        return confirmed;
    };
    prepare();
    const QStringList syncs = SyncsOf(file, [] { OpenSurveyDatabase(); });
    ASSERT_TRUE(syncs.contains("PostCodes.mdb")) << syncs.join(' ').toStdString();
    // How many of the syncs failing came once pages were put back into the survey.
    int afterWrites = 0;
    for (const int error : {EIO, EROFS, ENOSPC})
        for (int at = 0; at < syncs.size(); ++at) {
            SCOPED_TRACE(std::string(std::strerror(error)) + " at the sync of " + syncs[at].toStdString() +
                         ", " + std::to_string(at + 1) + " of " + syncs.join(' ').toStdString());
            const std::vector<int> confirmed = prepare();
            QString said;
            // The writes of the survey before the sync that fails.
            int written = 0;
            {
                int seen = 0;
                bool failed = false;
                const EngineWrites writes([&](const QString &to) {
                    if (to == file && !failed)
                        ++written;
                });
                const EngineSyncs failing([&](const QString &synced) {
                    if ((synced == file || synced == file + "-journal") && seen++ == at) {
                        failed = true;
                        EngineSyncs::FailThisSync(error);
                    }
                });
                said = RefusedStart();
            }
            const QString wrote = QStringLiteral("Kestrova has written to the file as it took back, from the "
                                                 "journal beside it, a change that was cut short");
            if (written > 0) {
                ++afterWrites;
                EXPECT_FALSE(said.contains("as it is")) << said.toStdString();
                EXPECT_FALSE(said.contains("as it was")) << said.toStdString();
                EXPECT_TRUE(said.contains(wrote)) << said.toStdString();
            } else {
                EXPECT_FALSE(said.contains(wrote)) << said.toStdString();
            }
            EXPECT_EQ(StartAndStore(), QString());
            EXPECT_EQ(Codes(path), Joined(confirmed, {800}));
            EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
            if (HasFailure())
                return;
        }
    EXPECT_GT(afterWrites, 0);
}

} // namespace
