// A write-ahead log as the engine reads it: its header, its frames and their checksums.
#include "platform/dao/LogFormat.h"

#include <QtEndian>

#include <cstring>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace platform::dao {

namespace {

// Runs the log's two checksums on over the bytes, a whole number of 8-byte pairs of numbers, read
// in the order the log's magic gives.
void RunLogChecksums(quint32 (&sums)[2], const unsigned char *bytes, qint64 size, bool bigEndian)
{
    for (qint64 at = 0; at + 8 <= size; at += 8) {
        const quint32 first =
            bigEndian ? qFromBigEndian<quint32>(bytes + at) : qFromLittleEndian<quint32>(bytes + at);
        const quint32 second =
            bigEndian ? qFromBigEndian<quint32>(bytes + at + 4) : qFromLittleEndian<quint32>(bytes + at + 4);
        sums[0] += first + sums[1];
        sums[1] += second + sums[0];
    }
}

} // namespace

LogReading ReadLogFrom(int fd, bool headerAlone)
{
    LogReading reading;
    unsigned char header[LogHeaderSize];
    switch (ReadFull(fd, header, sizeof header, 0)) {
    case SQLITE_OK:
        break;
    case SQLITE_IOERR_SHORT_READ: {
        // The engine takes an empty file for no log, and one too short for a header for a log that
        // holds nothing; neither holds what it would read.
        struct stat info = {};
        reading.state = ::fstat(fd, &info) == 0 && info.st_size == 0 ? LogState::None : LogState::NotALog;
        return reading;
    }
    default:
        reading.state = LogState::Unreadable;
        return reading;
    }
    const quint32 magic = NumberAt(header, LogMagicAt);
    const quint32 pageSize = NumberAt(header, LogPageSizeAt);
    reading.state = LogState::NotALog;
    reading.format = NumberAt(header, LogFormatAt);
    if ((magic & ~1u) != LogMagic || pageSize < MinPageSize || pageSize > MaxPageSize ||
        (pageSize & (pageSize - 1)) != 0)
        return reading;
    const bool bigEndian = (magic & 1u) != 0;
    quint32 sums[2] = {0, 0};
    RunLogChecksums(sums, header, LogChecksumAt, bigEndian);
    if (sums[0] != NumberAt(header, LogChecksumAt) || sums[1] != NumberAt(header, LogChecksumAt + 4))
        return reading;
    // A whole header in a format of the log's own that it does not read, the engine refuses to
    // open at all (it reads a header it does not take for a log's as an empty log).
    if (reading.format != LogFormat) {
        reading.state = LogState::OtherFormat;
        return reading;
    }
    reading.state = LogState::NoTransaction;
    reading.pageSize = pageSize;
    if (headerAlone)
        return reading;
    // The frames are taken up, as the engine takes them up, while each is whole: its salts the
    // log's, its checksums run on unbroken. The pages of a transaction count once its last frame
    // is taken up.
    std::vector<std::pair<quint32, qint64>> transaction;
    std::optional<std::array<unsigned char, HeaderSize>> firstPage;
    std::vector<unsigned char> frame(LogFrameHeaderSize + static_cast<std::size_t>(pageSize));
    for (qint64 at = LogHeaderSize;; at += static_cast<qint64>(frame.size())) {
        const int rc = ReadFull(fd, frame.data(), static_cast<qint64>(frame.size()), at);
        if (rc == SQLITE_IOERR_SHORT_READ)
            break;
        if (rc != SQLITE_OK) {
            reading.state = LogState::Unreadable;
            return reading;
        }
        const quint32 page = NumberAt(frame.data(), LogFramePageAt);
        if (page == 0 || std::memcmp(frame.data() + LogFrameSaltsAt, header + LogSaltsAt, 8) != 0)
            break;
        RunLogChecksums(sums, frame.data(), 8, bigEndian);
        RunLogChecksums(sums, frame.data() + LogFrameHeaderSize, pageSize, bigEndian);
        if (sums[0] != NumberAt(frame.data(), LogFrameChecksumAt) ||
            sums[1] != NumberAt(frame.data(), LogFrameChecksumAt + 4))
            break;
        transaction.emplace_back(page, at + LogFrameHeaderSize);
        if (page == 1) {
            firstPage.emplace();
            std::memcpy(firstPage->data(), frame.data() + LogFrameHeaderSize, HeaderSize);
        }
        if (const quint32 length = NumberAt(frame.data(), LogFramePagesAfterAt); length != 0) {
            reading.state = LogState::Transactions;
            reading.length = length;
            for (const auto &[number, image] : transaction)
                reading.held[number] = image;
            reading.firstPage = firstPage;
            transaction.clear();
        }
    }
    return reading;
}

} // namespace platform::dao
