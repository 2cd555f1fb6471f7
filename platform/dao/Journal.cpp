// The journal beside the file: the mark every journal of the program carries (rule 4 of the write
// marks, Journal.h), and whether a journal that a write cut short left behind belongs to the file
// now at the path (rules 6 to 8).
#include "platform/dao/Journal.h"
#include "platform/dao/Beside.h"
#include "platform/dao/BesideNames.h"
#include "platform/dao/FileChecks.h"
#include "platform/dao/FileWatch.h"
#include "platform/dao/Format.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::dao {

namespace {

// The engine's journal header holds its fields (JournalFieldsSize bytes) and fills the rest of
// its first sector (512 bytes at least) with zeros; the mark goes there.
constexpr char MarkMagic[16] = {'K', 'e', 's', 't', 'r', 'o', 'v', 'a',
                                ' ', 'j', 'o', 'u', 'r', 'n', 'a', 'l'};

// The mark, at At in the journal: MarkMagic, then the write mark that the write gives the file
// (4 bytes), the file's header when the write began, and the file's device and file number (8
// bytes each), the numbers big-endian. PutJournalMark writes it and ReadMark reads it.
struct JournalMark
{
    static constexpr int At = 256;
    static constexpr int WriteMarkAt = sizeof MarkMagic;
    static constexpr int HeaderAt = WriteMarkAt + 4;
    static constexpr int DeviceAt = HeaderAt + HeaderSize;
    static constexpr int InodeAt = DeviceAt + 8;
    static constexpr int End = At + InodeAt + 8;

    JournalOwner owner;
    const unsigned char *header; // in the head it was read from
};

// A journal's first bytes, up to the end of the mark.
using JournalHead = unsigned char[JournalMark::End];

JournalMark ReadMark(const JournalHead &head)
{
    const unsigned char *mark = head + JournalMark::At;
    return {{qFromBigEndian<quint32>(mark + JournalMark::WriteMarkAt),
             qFromBigEndian<quint64>(mark + JournalMark::DeviceAt),
             qFromBigEndian<quint64>(mark + JournalMark::InodeAt)},
            mark + JournalMark::HeaderAt};
}

// Whether the header the file has now may be the header it had before a write of the engine's
// own, as the write changed it: the two differ only where such a write changes a header, and
// each only as it does (rule 7).
bool AsAWriteMayHaveChangedIt(const unsigned char *now, const unsigned char *before)
{
    unsigned char expected[HeaderSize];
    std::memcpy(expected, before, sizeof expected);
    const auto changedAt = [&](int from, int to) { std::memcpy(expected + from, now + from, to - from); };
    const auto changedField = [&](int at) { changedAt(at, at + 4); };
    // Every write: the change counter, the page count and the free pages (up to the schema
    // cookie), and the change counter that the header is valid for with the engine's version (to
    // the header's end).
    changedAt(ChangeCounterAt, SchemaCookieAt);
    changedAt(VersionValidForAt, HeaderSize);
    // A table made or dropped moves the schema cookie on by one: each write of the program makes
    // or drops one table at most.
    if (NumberAt(now, SchemaCookieAt) == NumberAt(before, SchemaCookieAt) + 1)
        changedField(SchemaCookieAt);
    // In a file that vacuums itself, which keeps its largest root page where other files keep 0,
    // a table made or dropped moves that page.
    if (NumberAt(before, LargestRootPageAt) != 0 && NumberAt(now, LargestRootPageAt) != 0)
        changedField(LargestRootPageAt);
    // The first table made in a file that had none sets the schema format and the text encoding,
    // 0 until then.
    const auto setFirst = [&](int at, quint32 most) {
        const quint32 value = NumberAt(now, at);
        if (NumberAt(before, at) == 0 && value >= 1 && value <= most)
            changedField(at);
    };
    setFirst(SchemaFormatAt, MaxSchemaFormat);
    setFirst(TextEncodingAt, MaxTextEncoding);
    // A file that kept a write-ahead log switched back to a journal as the program opened it.
    if (KeepsALog(before) && now[WriteVersionAt] == VersionJournal && now[ReadVersionAt] == VersionJournal)
        changedAt(WriteVersionAt, ReadVersionAt + 1);
    return std::memcmp(expected, now, sizeof expected) == 0;
}

// The first bytes of the journal open, up to the end of the mark: how many were read, or -1 when
// the disk fails to give them.
qint64 ReadJournalHead(int journal, JournalHead &head)
{
    // The system may give less than was asked, or nothing for a signal that came first: the read
    // goes on until the head is read or the journal ends.
    qint64 read = 0;
    while (read < static_cast<qint64>(sizeof head)) {
        const ssize_t got = ::pread(journal, head + read, sizeof head - static_cast<size_t>(read), read);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        read += got;
    }
    return read;
}

// Whether a journal that could not be opened is none the engine would play: nothing at its name,
// or something other than a regular file, which the engine plays no more than it is opened here
// (rule 23, Log.h).
bool NoJournal(const OpenedBeside &journal)
{
    return journal.error == ENOENT || journal.error == ENOTDIR || journal.error == EINVAL;
}

// Whether the head read holds a journal that the engine would play: its header begun. (One whose
// first part counts no page has none to put back there, but the engine still cuts the file back to
// the size the journal gives, and reads on to the journal's next part.)
bool Playable(const unsigned char *head, qint64 read)
{
    return read >= static_cast<qint64>(sizeof JournalMagic) &&
           std::memcmp(head, JournalMagic, sizeof JournalMagic) == 0;
}

bool Marked(const JournalHead &head, qint64 read)
{
    return read >= JournalMark::End && std::memcmp(head + JournalMark::At, MarkMagic, sizeof MarkMagic) == 0;
}

// The file a journal is judged against, read beneath the engine: the system's own reads, which
// give SQLITE_OK, SQLITE_IOERR_SHORT_READ for a read past the file's end, or the disk's error.
struct FileReader
{
    std::function<int(void *into, int amount, qint64 offset)> read;
    std::function<int(qint64 *size)> size;
};

// What the journal's page images say of the file, read as the engine reads the journal to play
// it: every page it would put back, in the order it would, until the journal ends or a page's
// checksum shows it was never whole.
struct Images
{
    bool unreadable = false;               // the disk failed to give the journal or the file
    bool allAsTheFile = true;              // every page as the file holds it, and the file as long as it was
    bool longEnough = false;               // the file at least as long as it was before the write
    bool pageOne = false;                  // the journal puts the first page back
    unsigned char header[HeaderSize] = {}; // the header in its image of the first page
};

Images CompareImages(int journal, const FileReader &file)
{
    Images images;
    struct stat info = {};
    if (::fstat(journal, &info) != 0) {
        images.unreadable = true;
        return images;
    }
    const qint64 journalSize = info.st_size;
    unsigned char header[JournalFieldsSize];
    if (const int rc = ReadFull(journal, header, sizeof header, 0); rc != SQLITE_OK) {
        images.unreadable = rc != SQLITE_IOERR_SHORT_READ;
        images.allAsTheFile = false;
        return images;
    }
    const quint32 sectorSize = NumberAt(header, JournalSectorSizeAt);
    const quint32 pageSize = NumberAt(header, JournalPageSizeAt);
    const quint32 originalPages = NumberAt(header, JournalOriginalPagesAt);
    // A journal whose sizes the engine would not take is played no further than its header.
    if (pageSize < MinPageSize || pageSize > MaxPageSize || (pageSize & (pageSize - 1)) != 0 ||
        sectorSize < MinJournalSectorSize || sectorSize > MaxJournalSectorSize ||
        (sectorSize & (sectorSize - 1)) != 0) {
        images.allAsTheFile = false;
        return images;
    }
    // The page whose place holds the engine's lock bytes is never written, nor journaled.
    const auto lockPage = static_cast<quint32>(LockBytesAt / pageSize + 1);
    const qint64 recordSize = JournalRecordSize(pageSize);
    std::vector<unsigned char> record(static_cast<std::size_t>(recordSize));
    std::vector<unsigned char> page(pageSize);
    qint64 at = 0;
    for (;;) {
        // Each part of the journal begins with a header of its own, at a sector's start.
        if (at + sectorSize > journalSize)
            break;
        unsigned char part[JournalPartHeadSize];
        if (const int rc = ReadFull(journal, part, sizeof part, at); rc != SQLITE_OK) {
            images.unreadable = rc != SQLITE_IOERR_SHORT_READ;
            break;
        }
        if (std::memcmp(part, JournalMagic, sizeof JournalMagic) != 0)
            break;
        quint32 count = NumberAt(part, JournalPageCountAt);
        const quint32 checksumStart = NumberAt(part, JournalChecksumSeedAt);
        at += sectorSize;
        if (count == JournalCountUnknown)
            count = static_cast<quint32>((journalSize - sectorSize) / recordSize);
        bool ended = false;
        for (quint32 i = 0; i < count; ++i) {
            const int rc = ReadFull(journal, record.data(), recordSize, at);
            if (rc != SQLITE_OK) {
                images.unreadable = rc != SQLITE_IOERR_SHORT_READ;
                ended = true;
                break;
            }
            at += recordSize;
            const quint32 number = NumberAt(record.data(), JournalRecordPageAt);
            if (number == 0 || number == lockPage) {
                ended = true;
                break;
            }
            // A page past the file's size before the write was added by it: the engine cuts the
            // file back to that size rather than putting such a page back.
            if (number > originalPages)
                continue;
            const unsigned char *image = record.data() + JournalImageAt;
            quint32 checksum = checksumStart;
            for (qint64 k = static_cast<qint64>(pageSize) - JournalChecksumStride; k > 0;
                 k -= JournalChecksumStride)
                checksum += image[k];
            if (checksum != NumberAt(image, static_cast<int>(pageSize))) {
                ended = true;
                break;
            }
            const int got = file.read(page.data(), static_cast<int>(pageSize),
                                      static_cast<qint64>(number - 1) * pageSize);
            if (got != SQLITE_OK && got != SQLITE_IOERR_SHORT_READ) {
                images.unreadable = true;
                return images;
            }
            const bool same = got == SQLITE_OK && std::memcmp(page.data(), image, pageSize) == 0;
            if (number == 1 && !images.pageOne) {
                images.pageOne = true;
                std::memcpy(images.header, image, sizeof images.header);
            }
            images.allAsTheFile = images.allAsTheFile && same;
        }
        if (ended)
            break;
        // The next part begins at the next sector.
        at = (at + sectorSize - 1) / sectorSize * sectorSize;
    }
    qint64 size = -1;
    if (const int rc = file.size(&size); rc != SQLITE_OK) {
        images.unreadable = true;
        return images;
    }
    images.allAsTheFile = images.allAsTheFile && size == static_cast<qint64>(originalPages) * pageSize;
    images.longEnough = size >= static_cast<qint64>(originalPages) * pageSize;
    return images;
}

// Whose the journal open in journal (its head read) is, judged against the file that file reads,
// at path: rules 6 and 7 (Journal.h).
JournalFinding Judge(int journal, const JournalHead &head, qint64 read, const FileReader &file,
                     const QByteArray &path)
{
    // A header that the disk fails to give tells nothing of whose the journal is, and the engine
    // would play the journal into whatever file is there: the start is refused. A file that holds
    // no database header (shorter than one, or not beginning as one) is judged too: the engine
    // plays a journal into it all the same.
    unsigned char disk[HeaderSize] = {};
    const int rc = file.read(disk, sizeof disk, 0);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
        return JournalFinding::Unreadable;
    const bool database = rc == SQLITE_OK && IsDatabaseHeader(disk);
    // Another program's journal (rule 7).
    if (!Marked(head, read))
        return JournalFinding::Unmarked;
    const Images images = CompareImages(journal, file);
    if (images.unreadable)
        return JournalFinding::Unreadable;
    // Playing it changes nothing (rule 6a).
    if (images.allAsTheFile)
        return JournalFinding::Belongs;
    if (!database || !images.longEnough)
        return JournalFinding::OfAnotherFile;
    const JournalMark mark = ReadMark(head);
    if (mark.owner.mark != 0) {
        // The write's own mark (rule 6b); or the header as the write found it, with the mark of
        // the write before (rule 6c).
        const bool reached = NumberAt(disk, UserVersionAt) == mark.owner.mark;
        const bool asFound = images.pageOne && NumberAt(images.header, UserVersionAt) != 0 &&
                             std::memcmp(images.header, disk, sizeof disk) == 0;
        return reached || asFound ? JournalFinding::Belongs : JournalFinding::OfAnotherFile;
    }
    // A write that gives the file no mark (every write to a file of another program's making):
    // the same file, with a header that the write may have changed only where, and as, a write
    // does (rule 7's weaker rule).
    struct stat info = {};
    const bool sameFile = ::stat(path.constData(), &info) == 0 &&
                          static_cast<quint64>(info.st_dev) == mark.owner.device &&
                          static_cast<quint64>(info.st_ino) == mark.owner.inode;
    return sameFile && AsAWriteMayHaveChangedIt(disk, mark.header) ? JournalFinding::Belongs
                                                                   : JournalFinding::OfAnotherFile;
}

} // namespace

bool IsJournalHeader(int amount)
{
    // The engine writes the header whole, its first sector, before any page; the magic and the
    // page count come into it later, when the journal is synced, in a write of their own.
    return amount >= JournalMark::End;
}

bool ClearsJournalHeader(const void *buffer, int amount, qint64 offset)
{
    // The engine writes zeros over the header's fields; a write of its own at the journal's start
    // otherwise is of the whole header, or of the magic and the page count as it syncs the journal.
    const auto *bytes = static_cast<const unsigned char *>(buffer);
    return offset == 0 && amount > 0 && amount <= ClearedHeaderMost &&
           std::all_of(bytes, bytes + amount, [](unsigned char byte) { return byte == 0; });
}

void WrittenJournalHead::Wrote(const void *buffer, int amount, qint64 offset)
{
    const auto *bytes = static_cast<const unsigned char *>(buffer);
    if (offset == 0 && IsJournalHeader(amount)) {
        head_.assign(bytes, bytes + JournalMark::End);
        return;
    }
    if (head_.empty() || offset >= JournalMark::End)
        return;
    std::copy(bytes, bytes + std::min<qint64>(amount, JournalMark::End - offset), head_.begin() + offset);
}

void WrittenJournalHead::Failed(qint64 offset)
{
    if (offset < JournalMark::End)
        head_.clear();
}

bool WrittenJournalHead::StillIn(sqlite3_file *file) const
{
    std::vector<unsigned char> disk(head_.size());
    const int rc = file->pMethods->xRead(file, disk.data(), static_cast<int>(disk.size()), 0);
    if (rc == SQLITE_IOERR_SHORT_READ)
        return false;
    return rc != SQLITE_OK || disk == head_;
}

void PutJournalMark(unsigned char *header, int amount, const FileWatch &database)
{
    if (amount < JournalMark::End)
        return;
    unsigned char *mark = header + JournalMark::At;
    std::memcpy(mark, MarkMagic, sizeof MarkMagic);
    qToBigEndian<quint32>(database.PlannedMark(), mark + JournalMark::WriteMarkAt);
    std::memcpy(mark + JournalMark::HeaderAt, database.Held(), HeaderSize);
    qToBigEndian<quint64>(database.Device(), mark + JournalMark::DeviceAt);
    qToBigEndian<quint64>(database.Inode(), mark + JournalMark::InodeAt);
}

JournalFinding JudgeJournal(sqlite3 *handle, const BesideFile &journal)
{
    // The journal is where the engine keeps it: beside the file it opened, which for a link is
    // the file the link leads to.
    const QByteArray name = EngineFileName(handle);
    // Another copy of the program that holds the file is writing it: its journal is no leftover,
    // and the engine would leave it as it is.
    const auto writtenNow = [handle] {
        sqlite3_file *file = EngineFile(handle);
        int reserved = 0;
        return !file || file->pMethods->xCheckReservedLock(file, &reserved) != SQLITE_OK || reserved;
    };
    switch (journal.reading) {
    case BesideFile::Reading::Nothing:
        return JournalFinding::None;
    // A journal that the program's user may not read tells nothing of whose it is either, and the
    // engine would not play it: the start cannot go on beside it.
    case BesideFile::Reading::NotPermitted:
        return JournalFinding::NotPermitted;
    case BesideFile::Reading::Held:
        return JournalFinding::Held;
    // A journal the disk fails to give would be played by the engine all the same, unjudged.
    case BesideFile::Reading::Unreadable:
        return JournalFinding::Unreadable;
    // What the engine would take for a journal and remove, finding nothing in it to play.
    case BesideFile::Reading::NotReadable:
    case BesideFile::Reading::OtherFormat:
        return writtenNow() ? JournalFinding::None : JournalFinding::NotAJournal;
    case BesideFile::Reading::Readable:
        break;
    }
    JournalHead head = {};
    const OpenedBeside opened(name + JournalSuffix, O_RDONLY);
    const qint64 read = opened.fd < 0 ? -1 : ReadJournalHead(opened.fd, head);
    if (opened.fd < 0 && NoJournal(opened))
        return JournalFinding::None;
    if (opened.fd < 0 && opened.error == EWOULDBLOCK)
        return JournalFinding::Held;
    if (read < 0)
        return JournalFinding::Unreadable;
    if (!Playable(head, read) || writtenNow())
        return JournalFinding::None;
    const FileWatch *watch = FileWatch::Of(handle);
    if (!watch)
        return JournalFinding::None;
    // The file is read beneath the engine, through its own handle: a handle of the program's own
    // would, once closed, end the locks the process holds on the file.
    const FileReader reader{
        [watch](void *into, int amount, qint64 offset) { return watch->ReadDiskAt(into, amount, offset); },
        [watch](qint64 *size) { return watch->DiskSize(size); }};
    return Judge(opened.fd, head, read, reader, name);
}

std::optional<JournalOwner> MarkOf(int journal)
{
    JournalHead head = {};
    const qint64 read = ReadJournalHead(journal, head);
    if (!Marked(head, read))
        return std::nullopt;
    return ReadMark(head).owner;
}

void RemoveAbandonedJournal(const QByteArray &name, const JournalOwner &owner)
{
    const QByteArray journalName = name + JournalSuffix;
    JournalHead head = {};
    const OpenedBeside journal(journalName, O_RDONLY);
    const qint64 read = journal.fd < 0 ? -1 : ReadJournalHead(journal.fd, head);
    if (!Playable(head, read) || !Marked(head, read))
        return;
    const JournalOwner marked = ReadMark(head).owner;
    if (marked.mark != owner.mark || marked.device != owner.device || marked.inode != owner.inode)
        return;
    // The journal of the write that was refused goes only where the file at the path is proven not
    // to be the one it was written for (rule 8). The file is no longer open to the engine, so it
    // is read through the system's file layer beneath the engine, which leaves the locks of the
    // process on the file as they are when it is closed.
    const SystemFile file(name);
    if (!file.IsOpen())
        return;
    const FileReader reader{
        [&file](void *into, int amount, qint64 offset) { return file.Read(into, amount, offset); },
        [&file](qint64 *size) { return file.Size(size); }};
    // Only the journal judged goes: another file put at its name since is left.
    struct stat judged = {};
    if (Judge(journal.fd, head, read, reader, name) == JournalFinding::OfAnotherFile &&
        ::fstat(journal.fd, &judged) == 0)
        RemoveIfStill(journalName, IdentityOf(judged));
}

} // namespace platform::dao
