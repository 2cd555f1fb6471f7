// The journal beside the file: the mark every journal of the program carries, and whether a
// journal that a write cut short left behind (the program ended, the power went) belongs to the
// file now at the path.
//
// The engine plays such a journal into whatever file has the name it is kept under, the first
// time the file is read. After a backup was put in place of the file, that would write the old
// file's pages into the backup. So every journal the program writes carries, in the room its
// header leaves, the header that the file had when the write began and the write mark that the
// write gives the file (a number the program puts in the header's user version at every write of
// its own files). A file with either number in its header is the file the journal was written
// for, before or after the write reached it; any other is not.
#include "platform/dao/Internal.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::dao {

namespace {

// The engine's journal header begins with these bytes, then the count of pages it holds (4
// bytes) and the journal's other settings (28 bytes in all), and fills the rest of its first
// sector (512 bytes at least) with zeros; the mark goes there.
constexpr unsigned char JournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
constexpr char MarkMagic[16] = {'K', 'e', 's', 't', 'r', 'o', 'v', 'a',
                                ' ', 'j', 'o', 'u', 'r', 'n', 'a', 'l'};
constexpr int MarkAt = 256;
// The mark: MarkMagic, the write mark (4 bytes), the file's header when the write began (100
// bytes), the file's device and file number (8 bytes each).
constexpr int MarkSize = 16 + 4 + 100 + 8 + 8;
// Where the user version is kept in the file's header.
constexpr int UserVersionAt = 60;

quint32 Field(const unsigned char *header, int at)
{
    return qFromBigEndian<quint32>(header + at);
}

// Whether the header the file has now may be the header it had before a write of the engine's
// own, as the write changed it: the two differ only where such a write changes a header, and
// each only as it does.
bool AsAWriteMayHaveChangedIt(const unsigned char *now, const unsigned char *before)
{
    unsigned char expected[100];
    std::memcpy(expected, before, sizeof expected);
    const auto changedAt = [&](int from, int to) { std::memcpy(expected + from, now + from, to - from); };
    // Every write: the change counter, the page count and the free pages (24-39), and the change
    // counter that the header is valid for with the engine's version (92-99).
    changedAt(24, 40);
    changedAt(92, 100);
    // A table made or dropped moves the schema cookie (40-43) on by one: each write of the
    // program makes or drops one table at most.
    if (Field(now, 40) == Field(before, 40) + 1)
        changedAt(40, 44);
    // In a file that vacuums itself, which keeps its largest root page (52-55) where other files
    // keep 0, a table made or dropped moves that page.
    if (Field(before, 52) != 0 && Field(now, 52) != 0)
        changedAt(52, 56);
    // The first table made in a file that had none sets the schema format (44-47) and the text
    // encoding (56-59), 0 until then.
    if (Field(before, 44) == 0 && Field(now, 44) >= 1 && Field(now, 44) <= 4)
        changedAt(44, 48);
    if (Field(before, 56) == 0 && Field(now, 56) >= 1 && Field(now, 56) <= 3)
        changedAt(56, 60);
    // A file that kept a write-ahead log (read and write versions 2, bytes 18-19) switched back
    // to a journal (1) as the program opened it.
    if (before[18] == 2 && before[19] == 2 && now[18] == 1 && now[19] == 1)
        changedAt(18, 20);
    return std::memcmp(expected, now, sizeof expected) == 0;
}

// The first bytes of the journal at path, up to the end of the mark: how many were read.
qint64 ReadJournalHead(const QByteArray &journal, unsigned char (&head)[MarkAt + MarkSize])
{
    struct stat info = {};
    if (::lstat(journal.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    const int fd = ::open(journal.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    return got < 0 ? 0 : got;
}

// Whether the head read holds a journal that the engine would play: its header begun, and
// pages counted in it (a journal whose count was never written holds nothing the engine plays).
bool Playable(const unsigned char *head, qint64 read)
{
    return read >= 12 && std::memcmp(head, JournalMagic, sizeof JournalMagic) == 0 &&
           qFromBigEndian<quint32>(head + 8) != 0;
}

bool Marked(const unsigned char *head, qint64 read)
{
    return read >= MarkAt + MarkSize && std::memcmp(head + MarkAt, MarkMagic, sizeof MarkMagic) == 0;
}

} // namespace

bool IsJournalHeader(int amount)
{
    // The engine writes the header whole, its first sector, before any page; the magic and the
    // page count come into it later, when the journal is synced, in a write of their own.
    return amount >= MarkAt + MarkSize;
}

void PutJournalMark(unsigned char *header, int amount, const FileWatch &database)
{
    if (amount < MarkAt + MarkSize)
        return;
    unsigned char *mark = header + MarkAt;
    std::memcpy(mark, MarkMagic, sizeof MarkMagic);
    qToBigEndian<quint32>(database.PlannedMark(), mark + 16);
    std::memcpy(mark + 20, database.Held(), 100);
    qToBigEndian<quint64>(database.Device(), mark + 120);
    qToBigEndian<quint64>(database.Inode(), mark + 128);
}

void TakeIdentity(sqlite3 *handle, const QString &path)
{
    FileWatch *watch = FileWatch::Of(handle);
    struct stat info = {};
    if (!watch || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return;
    // The engine compares the path's file number with that of the file it holds: a path that led
    // elsewhere meanwhile gives no identity of the open file.
    int moved = 0;
    if (sqlite3_file_control(handle, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved)
        return;
    watch->Identify(static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino));
}

JournalFinding JudgeJournal(sqlite3 *handle, const QString &path)
{
    unsigned char head[MarkAt + MarkSize] = {};
    const qint64 read = ReadJournalHead(QFile::encodeName(path + QStringLiteral("-journal")), head);
    if (!Playable(head, read))
        return JournalFinding::None;
    // Another copy of the program that holds the file is writing it: its journal is no leftover.
    sqlite3_file *file = EngineFile(handle);
    int reserved = 0;
    if (!file || file->pMethods->xCheckReservedLock(file, &reserved) != SQLITE_OK || reserved)
        return JournalFinding::None;
    FileWatch *watch = FileWatch::Of(handle);
    if (!watch)
        return JournalFinding::None;
    // A header that the disk fails to give tells nothing of whose the journal is, and the engine
    // would play the journal into whatever file is there: the start is refused. A file that holds
    // no database header (shorter than one, or not beginning as one) is left to the engine.
    unsigned char disk[100] = {};
    qint64 size = -1;
    if (!watch->ReadDisk(disk, &size)) {
        if (size < 0 || size >= static_cast<qint64>(sizeof disk))
            return JournalFinding::Unreadable;
        return JournalFinding::None;
    }
    if (std::memcmp(disk, "SQLite format 3", 16) != 0)
        return JournalFinding::None;
    if (!Marked(head, read))
        return JournalFinding::Unmarked;
    const unsigned char *mark = head + MarkAt;
    const quint32 planned = qFromBigEndian<quint32>(mark + 16);
    const unsigned char *before = mark + 20;
    if (planned != 0) {
        const quint32 now = qFromBigEndian<quint32>(disk + UserVersionAt);
        return now == planned || now == qFromBigEndian<quint32>(before + UserVersionAt)
                   ? JournalFinding::Belongs
                   : JournalFinding::OfAnotherFile;
    }
    // A write that gives the file no write mark (every write to a file of another program's
    // making, and the switch from a write-ahead log as the file is opened): the file is the
    // journal's when it is the same file, with a header that the write may have changed only
    // where, and as, a write does.
    struct stat info = {};
    const bool sameFile = ::stat(QFile::encodeName(path).constData(), &info) == 0 &&
                          static_cast<quint64>(info.st_dev) == qFromBigEndian<quint64>(mark + 120) &&
                          static_cast<quint64>(info.st_ino) == qFromBigEndian<quint64>(mark + 128);
    return std::memcmp(disk, before, 100) == 0 || (sameFile && AsAWriteMayHaveChangedIt(disk, before))
               ? JournalFinding::Belongs
               : JournalFinding::OfAnotherFile;
}

void RemoveAbandonedJournal(const QString &path, const JournalOwner &owner)
{
    const QByteArray journal = QFile::encodeName(path + QStringLiteral("-journal"));
    unsigned char head[MarkAt + MarkSize] = {};
    const qint64 read = ReadJournalHead(journal, head);
    if (!Playable(head, read) || !Marked(head, read))
        return;
    const unsigned char *mark = head + MarkAt;
    if (qFromBigEndian<quint32>(mark + 16) == owner.mark &&
        qFromBigEndian<quint64>(mark + 120) == owner.device &&
        qFromBigEndian<quint64>(mark + 128) == owner.inode)
        ::unlink(journal.constData());
}

} // namespace platform::dao
