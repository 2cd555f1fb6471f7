#pragma once

// What a power cut or the program's end leaves of the engine's files: the writes and syncs of the
// engine seen one by one as they go to the system, and the writes that the system had not put on
// the disk yet, taken from the files as a power cut takes them. The system's fdatasync and fsync
// are put first by the test program (SystemCalls.cpp), and come here.
#include "EngineWrites.h"
#include "SurveyFileFixture.h"

#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// The name of the file open as fd, as the system gives it.
inline QByteArray NameOf(int fd)
{
    char name[4096] = {};
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(link.constData(), name, sizeof name - 1);
    return QByteArray(name, length > 0 ? static_cast<int>(length) : 0);
}

// The engine's syncs of files, seen one by one as they go to the system: work runs just before
// each (the sync held until it returns), and where given, just after each that the system made,
// given the name of the file synced (a folder's, where the engine syncs the folder that holds a
// file it made or removed), for as long as it lives.
class EngineSyncs
{
public:
    using Before = std::function<void(const QString &file)>;

    explicit EngineSyncs(Before before, Before after = {})
    {
        before_ = std::move(before);
        after_ = std::move(after);
    }
    ~EngineSyncs()
    {
        before_ = nullptr;
        after_ = nullptr;
        failing_ = 0;
    }
    EngineSyncs(const EngineSyncs &) = delete;
    EngineSyncs &operator=(const EngineSyncs &) = delete;

    // Called from the work before a sync: that sync fails with the system's error given, as on a
    // disk that fails (EIO), or one that the system has made read-only (EROFS), and syncs nothing.
    static void FailThisSync(int error = EIO) { failing_ = error; }

    // Called just before every sync: the system's error it is to fail with, 0 where it is not.
    static int Syncing(int fd)
    {
        if (before_)
            before_(QFile::decodeName(NameOf(fd)));
        return std::exchange(failing_, 0);
    }
    // Called just after every sync that the system made.
    static void Synced(int fd)
    {
        if (after_)
            after_(QFile::decodeName(NameOf(fd)));
    }

private:
    static inline Before before_;
    static inline Before after_;
    static inline int failing_ = 0;
};

// The engine's writes and syncs of the file at path while work runs, in order: "w" and the number
// of the page written (counted from 1, in pages of pageSize bytes), "s" for a sync.
inline QStringList WritesAndSyncs(const QString &path, int pageSize, const std::function<void()> &work)
{
    const QString file = QFileInfo(path).canonicalFilePath();
    QStringList seen;
    const EngineWrites writes([&](const QString &written) {
        if (written == file)
            seen << QStringLiteral("w%1").arg(EngineWrites::Offset() / pageSize + 1);
    });
    const EngineSyncs syncs([&](const QString &synced) {
        if (synced == file)
            seen << QStringLiteral("s");
    });
    work();
    return seen;
}

// What a power cut takes of a file: while it lives, what each write of the file overwrote is kept,
// in the order of the writes, until the file is next synced (through the system's fdatasync or
// fsync), after which the writes are on the disk. Work set with AtTheSync runs at every sync of
// the file, just before it.
class UnsyncedWrites
{
public:
    explicit UnsyncedWrites(const QString &file)
    {
        file_ = QFile::encodeName(file);
        path_ = file;
        kept_.clear();
    }
    ~UnsyncedWrites()
    {
        file_.clear();
        kept_.clear();
        atTheSync_ = nullptr;
    }
    UnsyncedWrites(const UnsyncedWrites &) = delete;
    UnsyncedWrites &operator=(const UnsyncedWrites &) = delete;

    static void AtTheSync(std::function<void()> work) { atTheSync_ = std::move(work); }

    // Called just before a write of the file, at the place given.
    static void Before(qint64 offset, qint64 size)
    {
        kept_.emplace_back(offset, Contents(path_).mid(offset, size));
    }
    static void Syncing(int fd)
    {
        if (!file_.isEmpty() && atTheSync_ && NameOf(fd) == file_)
            atTheSync_();
    }
    static void Synced(int fd)
    {
        if (!file_.isEmpty() && NameOf(fd) == file_)
            kept_.clear();
    }
    // Keeps at keptAt what the writes not yet synced that lose chooses (by their place)
    // overwrote, for them to be lost.
    static bool Save(const QString &keptAt, const std::function<bool(qint64 offset)> &lose)
    {
        QFile file(keptAt);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        QDataStream out(&file);
        for (const auto &[offset, bytes] : kept_)
            if (lose(offset))
                out << offset << bytes;
        return out.status() == QDataStream::Ok;
    }

private:
    static inline QByteArray file_;
    static inline QString path_;
    static inline std::vector<std::pair<qint64, QByteArray>> kept_;
    static inline std::function<void()> atTheSync_;
};

// Puts back in the file at path what the writes kept at keptAt overwrote, the last write first:
// the writes are lost, of each the bytes from `from` on, or as many of them as given.
inline void LoseWrites(const QString &path, const QString &keptAt, qint64 bytes = -1, qint64 from = 0)
{
    QFile kept(keptAt);
    if (!kept.exists())
        return;
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    QDataStream in(&kept);
    std::vector<std::pair<qint64, QByteArray>> writes;
    while (!in.atEnd()) {
        qint64 offset = 0;
        QByteArray overwritten;
        in >> offset >> overwritten;
        writes.emplace_back(offset + from, overwritten.mid(from, bytes));
    }
    kept.close();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    for (auto write = writes.rbegin(); write != writes.rend(); ++write) {
        ASSERT_TRUE(file.seek(write->first));
        ASSERT_EQ(file.write(write->second), write->second.size());
    }
    ASSERT_TRUE(kept.remove());
}

// Where a power cut ends a process's work: right after the write to the survey file for which
// `after` (given the count of the work's writes to the file so far, the write's place read through
// EngineWrites) is true; and which of the writes to the file since it was last synced it takes
// (by their place).
struct PowerCut
{
    std::function<bool(int fileWrites)> after;
    std::function<bool(qint64 offset)> takes;
};

// Ends the work given by a power cut, in a process of its own: what the writes the cut takes
// overwrote is kept at keptAt, for LoseWrites to lose. Returns the process's word: empty once
// ended, "not ended" when the work never made the write the cut comes after.
inline QString CutByAPowerCut(const QString &keptAt, const PowerCut &cut, const std::function<void()> &work)
{
    const QString path = SurveyDatabasePath();
    QFile::remove(keptAt);
    return InChild([&] {
        // The file may not be there yet: a new survey is made by the work.
        const QString file = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath() + "/PostCodes.mdb";
        const UnsyncedWrites unsynced(file);
        int fileWrites = 0;
        const EngineWrites ending(
            [&](const QString &written) {
                if (written == file)
                    UnsyncedWrites::Before(EngineWrites::Offset(), EngineWrites::Size());
            },
            [&](const QString &written) {
                if (written == file && cut.after(++fileWrites))
                    _exit(UnsyncedWrites::Save(keptAt, cut.takes) ? 0 : 4);
            });
        try {
            work();
        } catch (const StoreError &error) {
            return QStringLiteral("refused: ") + error.text();
        }
        return QStringLiteral("not ended");
    });
}

// A power cut right after the work's write of the file's first page, which takes the writes of the
// file's other pages that were not synced.
inline const PowerCut RightAfterTheFirstPage{[](int) { return EngineWrites::Offset() == 0; },
                                             [](qint64 offset) { return offset != 0; }};

// The writes of the engine to the files named, by the names the system gives them, that the system
// holds in its cache and has not put on the disk yet, while it lives: each from the write until the
// next sync of its file, with what it wrote, what it overwrote and how long the file was before it.
// A power cut may take any of them, or part of one (a page torn at a sector, or a file lengthened
// only part way). Fed by EngineWrites and EngineSyncs (Before, After and Synced).
class CachedWrites
{
public:
    struct Write
    {
        QString file;
        qint64 offset = 0;
        QByteArray written;
        QByteArray overwritten;
        qint64 sizeBefore = 0;
    };

    explicit CachedWrites(const QStringList &files)
    {
        files_ = files;
        held_.clear();
    }
    ~CachedWrites()
    {
        files_.clear();
        held_.clear();
    }
    CachedWrites(const CachedWrites &) = delete;
    CachedWrites &operator=(const CachedWrites &) = delete;

    // Just before a write of the engine's (its place read through EngineWrites), and just after it.
    static void Before(const QString &file)
    {
        if (!files_.contains(file))
            return;
        const QByteArray bytes = Contents(file);
        held_.push_back({file, EngineWrites::Offset(), QByteArray(),
                         bytes.mid(EngineWrites::Offset(), EngineWrites::Size()), bytes.size()});
    }
    static void After(const QString &file)
    {
        if (files_.contains(file) && !held_.empty())
            held_.back().written = Contents(file).mid(held_.back().offset, EngineWrites::Size());
    }
    // The file is on the disk, as it is now.
    static void Synced(const QString &file)
    {
        std::erase_if(held_, [&](const Write &write) { return write.file == file; });
    }

    // Keeps the writes held now at keptAt, for Load: a process ended by a power cut keeps them so.
    static bool Save(const QString &keptAt)
    {
        QFile kept(keptAt);
        if (!kept.open(QIODevice::WriteOnly))
            return false;
        QDataStream out(&kept);
        for (const Write &write : held_)
            out << write.file << write.offset << write.written << write.overwritten << write.sizeBefore;
        return out.status() == QDataStream::Ok;
    }
    static std::vector<Write> Load(const QString &keptAt)
    {
        std::vector<Write> writes;
        QFile kept(keptAt);
        if (!kept.open(QIODevice::ReadOnly))
            return writes;
        QDataStream in(&kept);
        while (!in.atEnd()) {
            Write write;
            in >> write.file >> write.offset >> write.written >> write.overwritten >> write.sizeBefore;
            writes.push_back(write);
        }
        return writes;
    }

private:
    static inline QStringList files_;
    static inline std::vector<Write> held_;
};

// Which part of a write held in the cache a power cut leaves on the disk: the bytes from `from` up
// to `to` of what it wrote (none where they are equal; the whole write from 0 to its size).
struct Kept
{
    qint64 from = 0;
    qint64 to = 0;
};

// The bytes of a file after a power cut, from the file as the process left it and the writes the
// cache held for it, in their order, each kept as given: the writes undone, the last first, back to
// what the disk held at the file's last sync, and the parts kept written again, the first first.
// A file lengthened by a write of which nothing is kept is as long as before it; one whose write
// is kept only in part ends where that part ends, part way through a page.
inline QByteArray AfterAPowerCut(const QByteArray &left, const std::vector<CachedWrites::Write> &writes,
                                 const std::vector<Kept> &kept)
{
    QByteArray bytes = left;
    const auto put = [&bytes](qint64 offset, const QByteArray &part) {
        if (bytes.size() < offset + part.size())
            bytes.resize(offset + part.size(), '\0');
        bytes.replace(offset, part.size(), part);
    };
    for (auto write = writes.rbegin(); write != writes.rend(); ++write) {
        put(write->offset, write->overwritten);
        bytes.resize(write->sizeBefore, '\0');
    }
    for (std::size_t i = 0; i < writes.size(); ++i)
        if (kept[i].to > kept[i].from)
            put(writes[i].offset + kept[i].from,
                writes[i].written.mid(kept[i].from, kept[i].to - kept[i].from));
    return bytes;
}

// The ways a power cut may take the writes the cache holds for a file: none, all, every subset of
// them where there are up to 7, else each lost alone and each kept alone; each torn at a sector, its
// first sector lost or all but it; and each that lengthened the file kept only in part, the writes
// after it lost, so that the file ends part way through a page.
inline std::vector<std::pair<std::string, std::vector<Kept>>>
WaysToLose(const std::vector<CachedWrites::Write> &writes)
{
    constexpr qint64 Sector = 512;
    const std::size_t count = writes.size();
    const auto whole = [&](std::size_t i) { return Kept{0, writes[i].written.size()}; };
    const auto keeping = [&](const std::function<bool(std::size_t)> &kept) {
        std::vector<Kept> ways(count);
        for (std::size_t i = 0; i < count; ++i)
            ways[i] = kept(i) ? whole(i) : Kept{};
        return ways;
    };
    std::vector<std::pair<std::string, std::vector<Kept>>> ways;
    if (count <= 7) {
        for (unsigned subset = 0; subset < (1u << count); ++subset)
            ways.emplace_back("kept " + std::to_string(subset) + " of the writes by bits",
                              keeping([subset](std::size_t i) { return (subset >> i) & 1u; }));
    } else {
        ways.emplace_back("none lost", keeping([](std::size_t) { return true; }));
        ways.emplace_back("all lost", keeping([](std::size_t) { return false; }));
        for (std::size_t lost = 0; lost < count; ++lost) {
            ways.emplace_back("write " + std::to_string(lost) + " lost alone",
                              keeping([lost](std::size_t i) { return i != lost; }));
            ways.emplace_back("write " + std::to_string(lost) + " kept alone",
                              keeping([lost](std::size_t i) { return i == lost; }));
        }
    }
    for (std::size_t torn = 0; torn < count; ++torn) {
        const qint64 size = writes[torn].written.size();
        if (size <= Sector)
            continue;
        std::vector<Kept> ways1 = keeping([](std::size_t) { return true; });
        ways1[torn] = Kept{Sector, size};
        ways.emplace_back("write " + std::to_string(torn) + " torn, its first sector lost", ways1);
        ways1[torn] = Kept{0, Sector};
        ways.emplace_back("write " + std::to_string(torn) + " torn, all but its first sector lost", ways1);
        if (writes[torn].offset + size > writes[torn].sizeBefore) {
            std::vector<Kept> partWay = keeping([torn](std::size_t i) { return i < torn; });
            partWay[torn] = Kept{0, std::min<qint64>(size / 2, 4096)};
            ways.emplace_back(
                "write " + std::to_string(torn) + " lengthening the file part way, the rest lost", partWay);
        }
    }
    return ways;
}

// Stores an entry in a child that ends right after the entry's first write reached the survey,
// which leaves the journal of a change cut short beside it: what the child said, nothing where it
// ended there.
inline QString EndRightAfterTheEntrysFirstWrite(const QString &path)
{
    const QString file = QFileInfo(path).canonicalFilePath();
    return InChild([&] {
        OpenSurveyDatabase();
        const EngineWrites ending([](const QString &) {},
                                  [&](const QString &written) {
                                      if (written == file)
                                          _exit(0);
                                  });
        StoreSurveyEntry(QStringLiteral("2000"));
        return QStringLiteral("not ended");
    });
}

// A disk that keeps only what it was asked to keep, for the files named (by the names the system
// gives them): each write of the engine's to one of them, and each cut, is on the disk once a sync
// of that file went through after it, and never where a sync of that file failed first. A disk's
// write-back that fails leaves the system's copy of the pages as they were written but marked
// clean, so the next sync has nothing of them to write and goes through: it keeps only what was
// written after the failure. What no sync has reached yet a power cut takes. While it lives it
// sees the writes and cuts through the system's pwrite64 and ftruncate in the engine's file layer,
// beneath any stand-in made after it (a write that one fails is never made), and the syncs through
// the test program's own fdatasync and fsync (SystemCalls.cpp). Every write before it is taken as
// on the disk. A file removed meanwhile is taken as still there: its removal is on the disk only
// once its folder is synced, and a power cut may leave it.
class KeptByTheDisk
{
public:
    explicit KeptByTheDisk(const QStringList &files)
    {
        files_ = files;
        changes_.clear();
        before_.clear();
        for (const QString &file : files)
            before_.push_back(QFile::exists(file) ? Contents(file) : QByteArray());
        sqlite3_vfs *system = sqlite3_vfs_find("unix");
        pwrite_ = reinterpret_cast<Pwrite>(system->xGetSystemCall(system, "pwrite64"));
        ftruncate_ = reinterpret_cast<Ftruncate>(system->xGetSystemCall(system, "ftruncate"));
        system->xSetSystemCall(system, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&Write));
        system->xSetSystemCall(system, "ftruncate", reinterpret_cast<sqlite3_syscall_ptr>(&Cut));
    }
    ~KeptByTheDisk()
    {
        sqlite3_vfs *system = sqlite3_vfs_find("unix");
        system->xSetSystemCall(system, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(pwrite_));
        system->xSetSystemCall(system, "ftruncate", reinterpret_cast<sqlite3_syscall_ptr>(ftruncate_));
        files_.clear();
        changes_.clear();
        before_.clear();
    }
    KeptByTheDisk(const KeptByTheDisk &) = delete;
    KeptByTheDisk &operator=(const KeptByTheDisk &) = delete;

    // A sync of the file open as fd, which went through or failed.
    static void Synced(int fd, bool went)
    {
        if (files_.isEmpty())
            return;
        const QString file = QFile::decodeName(NameOf(fd));
        for (Change &change : changes_)
            if (change.file == file && change.state == State::Held)
                change.state = went ? State::Kept : State::Dropped;
    }

    // The bytes of the file as the disk keeps them: the file as it was when this began, and the
    // changes since that were kept made again, the first first. Given heldToo, also those that no
    // sync has reached yet, which the system may still put on the disk before a power cut; never
    // those that a failed sync dropped.
    static QByteArray Image(const QString &file, bool heldToo = false)
    {
        QByteArray bytes = before_.value(files_.indexOf(file));
        const auto put = [&bytes](qint64 offset, const QByteArray &part) {
            if (bytes.size() < offset + part.size())
                bytes.resize(offset + part.size(), '\0');
            bytes.replace(offset, part.size(), part);
        };
        for (const Change &change : changes_)
            if (change.file == file &&
                (change.state == State::Kept || (heldToo && change.state == State::Held))) {
                if (change.cut)
                    bytes.resize(change.offset, '\0');
                else
                    put(change.offset, change.written);
            }
        return bytes;
    }
    // How many changes a sync that failed dropped.
    static int Dropped()
    {
        return static_cast<int>(std::count_if(changes_.begin(), changes_.end(), [](const Change &change) {
            return change.state == State::Dropped;
        }));
    }

private:
    using Pwrite = ssize_t (*)(int, const void *, size_t, off64_t);
    using Ftruncate = int (*)(int, off_t);
    enum class State { Held, Kept, Dropped };
    // A write (or a cut, to offset) of one of the files named.
    struct Change
    {
        QString file;
        bool cut = false;
        qint64 offset = 0;
        QByteArray written;
        State state = State::Held;
    };

    // The change about to be made to the file open as fd, where it is one of those named.
    static bool Changing(int fd, qint64 offset)
    {
        const QString file = QFile::decodeName(NameOf(fd));
        if (!files_.contains(file))
            return false;
        changes_.push_back(Change{file, false, offset, QByteArray()});
        return true;
    }

    static ssize_t Write(int fd, const void *buffer, size_t size, off64_t offset)
    {
        const bool changing = Changing(fd, offset);
        const ssize_t written = pwrite_(fd, buffer, size, offset);
        if (changing && written > 0)
            changes_.back().written =
                QByteArray(static_cast<const char *>(buffer), static_cast<int>(written));
        else if (changing)
            changes_.pop_back();
        return written;
    }
    static int Cut(int fd, off_t size)
    {
        const bool changing = Changing(fd, size);
        const int rc = ftruncate_(fd, size);
        if (changing && rc == 0)
            changes_.back().cut = true;
        else if (changing)
            changes_.pop_back();
        return rc;
    }

    static inline QStringList files_;
    // The files' bytes as this began, in the order of files_.
    static inline QList<QByteArray> before_;
    static inline std::vector<Change> changes_;
    static inline Pwrite pwrite_ = nullptr;
    static inline Ftruncate ftruncate_ = nullptr;
};
