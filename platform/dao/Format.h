#pragma once

// The engine's files as the data layer reads them, named once: the database file's header, the
// rollback journal's header, and the names of the files the engine keeps beside a database file.
// Every part of the layer that reads bytes of these files reads them by these names, and through
// ReadFull. The numbers in the files are big-endian.

#include "platform/Sqlite.h"

#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace platform::dao {

// ---------------------------------------------------------------------------------------------
// The database file's header: its first HeaderSize bytes.

constexpr int HeaderSize = 100;
// Every database file begins with these 16 bytes (the words and a zero byte).
constexpr char DatabaseMagic[16] = "SQLite format 3";
// The page size, 2 bytes: a power of two from MinPageSize to 32768, or 1 for MaxPageSize.
constexpr int PageSizeAt = 16;
constexpr quint32 MinPageSize = 512;
constexpr quint32 MaxPageSize = 65536;
// The write and read versions, a byte each: VersionJournal, or VersionLog for a file that keeps
// its changes in a write-ahead log beside it; a newer engine's format above that.
constexpr int WriteVersionAt = 18;
constexpr int ReadVersionAt = 19;
constexpr unsigned char VersionJournal = 1;
constexpr unsigned char VersionLog = 2;
// Bytes left unused at the end of every page, a byte; at least MinUsablePageBytes of each page
// stay for the engine.
constexpr int ReservedBytesAt = 20;
constexpr int MinUsablePageBytes = 480;
// The payload fractions, a byte each, fixed at 64, 32 and 32.
constexpr int PayloadFractionsAt = 21;
constexpr unsigned char PayloadFractions[3] = {64, 32, 32};
// The change counter, moved on by a write; the page count, valid only where it is not 0 and the
// change counter that the header is valid for (VersionValidForAt) equals the change counter.
constexpr int ChangeCounterAt = 24;
constexpr int PageCountAt = 28;
// Then the first free page and the count of free pages, 4 bytes each.
// The schema cookie, moved on by one by every table made or dropped.
constexpr int SchemaCookieAt = 40;
// The schema format, 1 to MaxSchemaFormat; 0 until the first table is made.
constexpr int SchemaFormatAt = 44;
constexpr quint32 MaxSchemaFormat = 4;
// The largest root page, in a file that vacuums itself; 0 in other files.
constexpr int LargestRootPageAt = 52;
// The text encoding, 1 to MaxTextEncoding; 0 until the first table is made.
constexpr int TextEncodingAt = 56;
constexpr quint32 MaxTextEncoding = 3;
// The user version, left by the engine to the program: Kestrova keeps its write mark there.
constexpr int UserVersionAt = 60;
// The application id, which tells whose files the database file is.
constexpr int ApplicationIdAt = 68;
// The change counter at the write that last set the page count.
constexpr int VersionValidForAt = 92;

// The 4-byte number at that offset of a header, or of a journal's record.
inline quint32 NumberAt(const unsigned char *bytes, int at)
{
    return qFromBigEndian<quint32>(bytes + at);
}

// Whether the bytes begin as every database file does.
inline bool IsDatabaseHeader(const unsigned char *header)
{
    return std::memcmp(header, DatabaseMagic, sizeof DatabaseMagic) == 0;
}

// The page size the header gives, 1 standing for MaxPageSize.
inline quint32 PageSizeOf(const unsigned char *header)
{
    const quint32 stated = qFromBigEndian<quint16>(header + PageSizeAt);
    return stated == 1 ? MaxPageSize : stated;
}

// Whether the header says the file keeps its changes in a write-ahead log: the engine reads the file
// with its log by the read version alone.
inline bool KeepsALog(const unsigned char *header)
{
    return header[ReadVersionAt] == VersionLog;
}

// ---------------------------------------------------------------------------------------------
// The rollback journal: its header, at the start of each of its parts (the first at the start of
// the journal, each further one at the start of a sector), then records of JournalRecordSize
// (page number, page image, checksum) each.

// Every part begins with these 8 bytes.
constexpr unsigned char JournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
// The count of page records in the part; JournalCountUnknown for "as many as the journal holds".
constexpr int JournalPageCountAt = 8;
constexpr quint32 JournalCountUnknown = 0xffffffff;
// The seed of the records' checksums.
constexpr int JournalChecksumSeedAt = 12;
// What is read of each further part's header: the magic, the page count and the checksum seed.
constexpr int JournalPartHeadSize = 16;
// The file's page count before the write, the journal's sector size and the page size, in every
// part's header and read from the first alone; the header's fields end at JournalFieldsSize, and
// the rest of its sector is filled with zeros.
constexpr int JournalOriginalPagesAt = 16;
constexpr int JournalSectorSizeAt = 20;
constexpr int JournalPageSizeAt = 24;
constexpr int JournalFieldsSize = 28;
// A sector size the engine takes: a power of two from 32 to 65536.
constexpr quint32 MinJournalSectorSize = 32;
constexpr quint32 MaxJournalSectorSize = 65536;
// A record: the page number (4 bytes), the page's image, then its checksum (4 bytes): the seed
// and every JournalChecksumStride-th byte of the image, counted from its end.
constexpr int JournalRecordPageAt = 0;
constexpr int JournalImageAt = 4;
constexpr int JournalRecordExtra = 8;
constexpr int JournalChecksumStride = 200;
inline qint64 JournalRecordSize(quint32 pageSize)
{
    return static_cast<qint64>(pageSize) + JournalRecordExtra;
}
// The bytes the engine locks on, at this offset of the database file: the page that holds them is
// never written, nor journaled.
constexpr qint64 LockBytesAt = 0x40000000;

// ---------------------------------------------------------------------------------------------
// The write-ahead log: a header of LogHeaderSize bytes, then frames, each a header of
// LogFrameHeaderSize bytes and the image of one page. A frame is taken up by the engine while its
// salts are the log's and its checksums run on unbroken from the log's header; the frames up to the
// last one that ends a transaction hold the pages the engine reads from the log.

constexpr int LogHeaderSize = 32;
// The magic, whose last bit tells the order of the checksums' numbers: set for big-endian.
constexpr int LogMagicAt = 0;
constexpr quint32 LogMagic = 0x377f0682;
// The log's format, the page size, then its salts and the header's own checksum.
constexpr int LogFormatAt = 4;
constexpr quint32 LogFormat = 3007000;
constexpr int LogPageSizeAt = 8;
constexpr int LogSaltsAt = 16;
constexpr int LogChecksumAt = 24;
constexpr int LogFrameHeaderSize = 24;
// A frame's header: the number of its page; for the last frame of a transaction, the file's length
// in pages after it (0 in every other frame); the log's salts; the checksum of the frame's first 8
// bytes and its page, run on from the frame before.
constexpr int LogFramePageAt = 0;
constexpr int LogFramePagesAfterAt = 4;
constexpr int LogFrameSaltsAt = 8;
constexpr int LogFrameChecksumAt = 16;

// ---------------------------------------------------------------------------------------------
// The files the engine keeps beside a database file, named by the database file's name and these.

// The journal of a write under way.
constexpr char JournalSuffix[] = "-journal";
// A write-ahead log, and the log's index.
constexpr char LogSuffix[] = "-wal";
constexpr char LogIndexSuffix[] = "-shm";

// ---------------------------------------------------------------------------------------------

// Reads all the bytes asked for from a file open as fd, at offset, going on after a read that gives
// part of them, or none for a signal: SQLITE_OK, SQLITE_IOERR_SHORT_READ where the file ends first,
// or SQLITE_IOERR_READ.
inline int ReadFull(int fd, void *into, qint64 amount, qint64 offset)
{
    for (qint64 done = 0; done < amount;) {
        const ssize_t got =
            ::pread(fd, static_cast<char *>(into) + done, static_cast<size_t>(amount - done), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return SQLITE_IOERR_READ;
        if (got == 0)
            return SQLITE_IOERR_SHORT_READ;
        done += got;
    }
    return SQLITE_OK;
}

} // namespace platform::dao
