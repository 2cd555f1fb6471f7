#pragma once

// A write-ahead log as the engine reads it (LogFormat.cpp), from a file the caller has opened: what
// stands beside a file (Beside.h) and the log's own rules (Log.h) both read it.

#include "platform/dao/Format.h"

#include <QtGlobal>

#include <array>
#include <map>
#include <optional>

namespace platform::dao {

// What stands at a log's name, as the engine reads it.
enum class LogState {
    None,          // nothing, or an empty file, which the engine takes for no log
    NotALog,       // a file whose header is not a log's, or not whole: the engine reads nothing of it
    OtherFormat,   // a log's header, whole, in a format of the log's that the engine does not read
    Unreadable,    // the disk failed to give it
    NotPermitted,  // the clerk's account may not read it
    NoTransaction, // a log, none of whose transactions the engine takes up whole
    Transactions,  // a log whose transactions the engine takes up
};
// What a log holds that the engine takes up as it reads the file beside it: the pages of the log's
// transactions, the file's length in pages that the last of them gives, and the header of the
// first page where a transaction holds that page; in pages of the log's own size.
struct LogReading
{
    LogState state = LogState::None;
    // The log's format, as its header gives it.
    quint32 format = 0;
    quint32 pageSize = 0;
    quint32 length = 0;
    // The numbers of the pages, each once (no more than the log has frames), each with where the
    // image the engine reads of it begins in the log: that of its last frame taken up.
    std::map<quint32, qint64> held;
    std::optional<std::array<unsigned char, HeaderSize>> firstPage;
};
// Reads the log open as fd as the engine reads it. With headerAlone, only as far as its header,
// which tells whether it is a log (NoTransaction where it is one).
LogReading ReadLogFrom(int fd, bool headerAlone);

} // namespace platform::dao
