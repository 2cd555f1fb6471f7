// The write-ahead log beside a file: reading it as the engine reads it, judging the file with it,
// keeping what the engine writes into it, and the switch from it to a journal (rules 11 to 16,
// Log.h).
#include "platform/dao/Log.h"
#include "platform/dao/Connection.h"
#include "platform/dao/Errors.h"
#include "platform/dao/FileChecks.h"
#include "platform/dao/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Writes all the bytes to fd at offset: false where the system refuses, errno telling why.
bool WriteAll(int fd, const QByteArray &bytes, qint64 offset)
{
    for (qint64 done = 0; done < bytes.size();) {
        const ssize_t put =
            ::pwrite(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), offset + done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = EIO;
            return false;
        }
        done += put;
    }
    return true;
}

// The starts that keep what the engine writes into a log, by the log's name (rule 14).
std::mutex KeepingMutex;
std::multimap<std::string, LogTakeOver *> Keeping;

QString Native(const QByteArray &name)
{
    return QDir::toNativeSeparators(QFile::decodeName(name));
}

} // namespace

LogReading ReadLog(const QByteArray &name, bool headerAlone)
{
    LogReading reading;
    // Opened as a regular file only, without waiting (rule 15).
    const OpenedBeside log(name, O_RDONLY);
    if (log.fd < 0) {
        reading.state = log.error == ENOENT || log.error == ENOTDIR ? LogState::None
                        : log.error == EINVAL || log.error == ELOOP ? LogState::NotALog
                                                                    : LogState::Unreadable;
        return reading;
    }
    unsigned char header[LogHeaderSize];
    switch (ReadFull(log.fd, header, sizeof header, 0)) {
    case SQLITE_OK:
        break;
    case SQLITE_IOERR_SHORT_READ: {
        // The engine takes an empty file for no log, and one too short for a header for a log that
        // holds nothing; neither holds what it would read.
        struct stat info = {};
        reading.state = ::fstat(log.fd, &info) == 0 && info.st_size == 0 ? LogState::None : LogState::NotALog;
        return reading;
    }
    default:
        reading.state = LogState::Unreadable;
        return reading;
    }
    const quint32 magic = NumberAt(header, LogMagicAt);
    const quint32 pageSize = NumberAt(header, LogPageSizeAt);
    reading.state = LogState::NotALog;
    if ((magic & ~1u) != LogMagic || NumberAt(header, LogFormatAt) != LogFormat || pageSize < MinPageSize ||
        pageSize > MaxPageSize || (pageSize & (pageSize - 1)) != 0)
        return reading;
    const bool bigEndian = (magic & 1u) != 0;
    quint32 sums[2] = {0, 0};
    RunLogChecksums(sums, header, LogChecksumAt, bigEndian);
    if (sums[0] != NumberAt(header, LogChecksumAt) || sums[1] != NumberAt(header, LogChecksumAt + 4))
        return reading;
    reading.state = LogState::NoTransaction;
    reading.pageSize = pageSize;
    if (headerAlone)
        return reading;
    // The frames are taken up, as the engine takes them up, while each is whole: its salts the
    // log's, its checksums run on unbroken. The pages of a transaction count once its last frame
    // is taken up.
    std::vector<quint32> transaction;
    std::optional<std::array<unsigned char, HeaderSize>> firstPage;
    std::vector<unsigned char> frame(LogFrameHeaderSize + static_cast<std::size_t>(pageSize));
    for (qint64 at = LogHeaderSize;; at += static_cast<qint64>(frame.size())) {
        const int rc = ReadFull(log.fd, frame.data(), static_cast<qint64>(frame.size()), at);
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
        transaction.push_back(page);
        if (page == 1) {
            firstPage.emplace();
            std::memcpy(firstPage->data(), frame.data() + LogFrameHeaderSize, HeaderSize);
        }
        if (const quint32 length = NumberAt(frame.data(), LogFramePagesAfterAt); length != 0) {
            reading.state = LogState::Transactions;
            reading.length = length;
            reading.held.insert(transaction.begin(), transaction.end());
            reading.firstPage = firstPage;
            transaction.clear();
        }
    }
    return reading;
}

bool LogInPlay(sqlite3 *handle)
{
    if (KeepsAWriteAheadLog(handle))
        return true;
    // Anything but a regular file at the log's name refused the start before the engine opened
    // the file (rule 15). The engine takes an empty file there for no log at all.
    struct stat info = {};
    const QByteArray name = EngineFileName(handle);
    return !name.isEmpty() && ::lstat((name + LogSuffix).constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_size > 0;
}

bool ReadsALog(sqlite3 *handle)
{
    sqlite::Statement mode(handle, QStringLiteral("PRAGMA main.journal_mode"));
    QString now;
    while (mode.Step())
        now = mode.Value(0).toString();
    mode.Reset();
    return now.compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
}

std::optional<QString> JudgeLengthWithLog(const QByteArray &name, const unsigned char *header, qint64 size)
{
    const LogReading log = ReadLog(name + LogSuffix);
    // A log that the disk fails to give is not judged here: the engine's own reads of it meet the
    // same disk, and tell it as the disk's failure.
    if (log.state == LogState::Unreadable)
        return QString();
    if (log.state != LogState::Transactions)
        return std::nullopt;
    const qint64 pageSize = PageSizeOf(header);
    // The engine takes the page size and the page count of the first page's header as it reads it
    // (from the log where a transaction holds that page), where that count is valid, and the log's
    // length otherwise; it calls the file malformed where the header counts more pages than the log
    // gives. A log of the file's own is written in the file's pages and gives the header's count:
    // a log and a header that give two do not belong together, and the log would set the file's
    // length by its own count as it is written into the file.
    const unsigned char *first = log.firstPage ? log.firstPage->data() : header;
    if (static_cast<qint64>(log.pageSize) != pageSize || PageSizeOf(first) != log.pageSize)
        return QStringLiteral(
                   "Its write-ahead log, %1, is written in pages of %2 bytes, where the file's are "
                   "of %3: the log or the file is damaged, or the log belongs to another file.")
            .arg(Native(name + LogSuffix))
            .arg(log.pageSize)
            .arg(pageSize);
    const quint32 counted = NumberAt(first, PageCountAt);
    if (counted != 0 && NumberAt(first, VersionValidForAt) == NumberAt(first, ChangeCounterAt) &&
        counted != log.length)
        return QStringLiteral(
                   "Its write-ahead log, %1, gives the file %2 pages, where the file's header, as read "
                   "with the log, counts %3: the log or the file is damaged, or the log belongs "
                   "to another file.")
            .arg(Native(name + LogSuffix))
            .arg(log.length)
            .arg(counted);
    // Every page past those the file holds whole, up to the length, must be in the log, but for the
    // page of the lock bytes, which is never written. They are counted, not looked up one by one:
    // the length is the log's word, and may be any number.
    const qint64 whole = size / pageSize;
    if (log.length <= whole)
        return QString();
    const auto past = static_cast<quint32>(whole);
    const auto lockPage = static_cast<quint32>(LockBytesAt / pageSize + 1);
    auto there =
        static_cast<qint64>(std::distance(log.held.upper_bound(past), log.held.upper_bound(log.length)));
    if (lockPage > past && lockPage <= log.length && !log.held.contains(lockPage))
        ++there;
    if (there >= log.length - whole)
        return QString();
    if (size % pageSize != 0)
        return QStringLiteral("The file ends part way through a page: it was cut short.");
    return QStringLiteral("The file holds %1 of the %2 pages it counts: it was cut short.")
        .arg(whole)
        .arg(log.length);
}

void RequireLogReadable(sqlite3 *handle, const QString &path)
{
    const QByteArray name = EngineFileName(handle) + LogSuffix;
    // Its header tells whether it is a log; its frames are read as its length is judged.
    switch (ReadLog(name, true).state) {
    case LogState::NotALog:
        throw InTheWay(path, Obstacle{QFile::decodeName(name), Obstacle::NoLog});
    case LogState::Unreadable:
        throw FromEngine(DiskReadError(), path, Written::Nothing);
    case LogState::None:
    case LogState::NoTransaction:
    case LogState::Transactions:
        break;
    }
}

bool SoundWithoutLog(const QByteArray &name)
{
    // An immutable file is read as it is on the disk, without its journal or log, and without a
    // lock; its handle shares the system file layer's knowledge of the file's locks, so closing it
    // leaves those of the process's other connections as they are.
    QByteArray uri = "file:" + QUrl::toPercentEncoding(QFile::decodeName(name), "/") + "?immutable=1";
    sqlite3 *db = nullptr;
    bool sound = false;
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        sqlite3_stmt *check = nullptr;
        sound = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check, nullptr) == SQLITE_OK &&
                sqlite3_step(check) == SQLITE_ROW &&
                std::strcmp(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)), "ok") == 0;
        sqlite3_finalize(check);
    }
    sqlite3_close(db);
    // A file that ends part way through a page was cut short, whatever the check finds of the pages
    // it holds whole. It is read beneath the engine, as the engine's files are: closing a handle of
    // the program's own would end the locks the process holds on the file.
    const SystemFile file(name);
    qint64 size = 0;
    unsigned char header[HeaderSize] = {};
    return sound && file.IsOpen() && file.Size(&size) == SQLITE_OK &&
           file.Read(header, HeaderSize, 0) == SQLITE_OK && PageSizeOf(header) >= MinPageSize &&
           size % PageSizeOf(header) == 0;
}

// ---------------------------------------------------------------------------------------------
// LogTakeOver

LogTakeOver::LogTakeOver(sqlite3 *handle) : handle_(handle), file_(EngineFileName(handle))
{
    if (file_.isEmpty())
        return;
    log_ = file_ + LogSuffix;
    for (const char *suffix : {JournalSuffix, LogSuffix, LogIndexSuffix}) {
        struct stat info = {};
        const QByteArray name = file_ + suffix;
        if (::lstat(name.constData(), &info) == 0)
            found_.push_back(name);
        else if (errno == ENOENT)
            absent_.push_back(name);
    }
    // The engine writes nothing into a log before the start holds the file alone: from its
    // opening on, every write of the engine's to the log is the start's (rule 14).
    const std::lock_guard<std::mutex> guard(KeepingMutex);
    Keeping.emplace(log_.toStdString(), this);
}

LogTakeOver::~LogTakeOver()
{
    const std::lock_guard<std::mutex> guard(KeepingMutex);
    for (auto kept = Keeping.begin(); kept != Keeping.end(); ++kept)
        if (kept->second == this) {
            Keeping.erase(kept);
            break;
        }
}

int LogTakeOver::Writing(const char *name, sqlite3_file *real,
                         std::optional<std::pair<quint64, quint64>> identity, int amount, qint64 offset)
{
    const std::lock_guard<std::mutex> guard(KeepingMutex);
    const auto [first, last] = Keeping.equal_range(name);
    for (auto kept = first; kept != last; ++kept)
        if (const int rc = kept->second->Keep(real, identity, amount, offset); rc != SQLITE_OK)
            return rc;
    return SQLITE_OK;
}

void LogTakeOver::Removed(const char *name)
{
    const std::lock_guard<std::mutex> guard(KeepingMutex);
    const auto [first, last] = Keeping.equal_range(name);
    for (auto kept = first; kept != last; ++kept)
        kept->second->removed_ = true;
}

int LogTakeOver::Keep(sqlite3_file *real, std::optional<std::pair<quint64, quint64>> identity, int amount,
                      qint64 offset)
{
    if (putBack_)
        return SQLITE_OK;
    // The file the engine writes through, as the file system saw it opened.
    if (!identity || (written_ && *written_ != *identity))
        unknownFile_ = true;
    else
        written_ = identity;
    qint64 length = 0;
    if (const int rc = SizeOnDisk(real, &length); rc != SQLITE_OK)
        return rc;
    if (length_ < 0)
        length_ = length;
    const qint64 within = std::min<qint64>(amount, length - offset);
    if (within <= 0)
        return SQLITE_OK;
    QByteArray bytes(within, Qt::Uninitialized);
    if (const int rc = real->pMethods->xRead(real, bytes.data(), static_cast<int>(within), offset);
        rc != SQLITE_OK)
        return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_READ : rc;
    replaced_.push_back({offset, std::move(bytes)});
    return SQLITE_OK;
}

void LogTakeOver::Switch(Connection &connection, Database &database, Written &written)
{
    // Once written into the file, the log is gone: the file is read through first, as the engine
    // reads it with its log, and a damaged one is refused with both left as they are (rule 12).
    // (The file is read through once a run: the check after the start has its verdict.)
    database.RequireIntact();
    written = Written::Maybe;
    // The switch is a write like any other (rule 3 of the write marks, Journal.h), to the file
    // armed: its journal carries the mark taken first, into the log, which the switch then writes
    // into the file.
    connection.MarkWrite();
    // The log's index goes with the log, which the switch removes once it is in the file. The
    // engine, holding the file alone, keeps its own index in memory, and no other program has the
    // tool's open, as none has the file open.
    const QByteArray index = file_ + LogIndexSuffix;
    struct stat info = {};
    if (::lstat(index.constData(), &info) == 0 && S_ISREG(info.st_mode))
        ::unlink(index.constData());
    // The statement writes the log into the file, removes the log, and writes the journal's
    // version bytes into the header, which it commits only as it ends: it is stepped to its end,
    // and a commit that fails is the switch's failure (rule 13).
    sqlite::Statement mode(handle_, QStringLiteral("PRAGMA journal_mode=DELETE"));
    while (mode.Step()) {
    }
    mode.Reset();
    // The engine may leave the log without a word: where it cannot remove it, or cannot change its
    // way of keeping the file now.
    struct stat left = {};
    if (ReadsALog(handle_) || KeepsAWriteAheadLog(handle_) || ::lstat(log_.constData(), &left) == 0)
        throw Error(Failure::Engine,
                    Describe(Failure::Engine, connection.Path(),
                             QStringLiteral("The database engine could not end its write-ahead log, %1, "
                                            "which is still beside the file.")
                                 .arg(Native(log_)),
                             written));
    // The file as the switch left it.
    connection.RecordPlace();
}

QString LogTakeOver::PutLogBack()
{
    if (putBack_)
        return QString();
    putBack_ = true;
    // The log is put back only once the engine holds the file alone, which no other program that
    // has the log open lets it (each holds a read lock on the file while it does): none can be
    // using the log or its index then. Where the engine does not, it wrote nothing into the log,
    // and what it made beside the file may be another program's by now.
    sqlite3_file *file = EngineFile(handle_);
    if (!file || file->pMethods->xLock(file, SQLITE_LOCK_SHARED) != SQLITE_OK ||
        file->pMethods->xLock(file, SQLITE_LOCK_EXCLUSIVE) != SQLITE_OK)
        return QString();
    QString why;
    // Where the engine removed the log, the whole of it is in the file.
    if (length_ >= 0 && !removed_) {
        const OpenedBeside log(log_, O_WRONLY);
        struct stat info = {};
        const int opened = log.error;
        if (log.fd < 0 && opened == ENOENT)
            why = QStringLiteral("the log is no longer there");
        else if (log.fd < 0 && (opened == ELOOP || opened == EINVAL || opened == ENXIO))
            why = QStringLiteral(
                "something other than a file stands at the log's name now, and Kestrova has left "
                "it as it is");
        else if (log.fd < 0)
            why = QString::fromLocal8Bit(std::strerror(opened));
        else if (unknownFile_ || !written_ || ::fstat(log.fd, &info) != 0 ||
                 std::make_pair(static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino)) !=
                     *written_)
            why = QStringLiteral(
                "another file stands at the log's name now, and Kestrova has left it as it is");
        else {
            bool done = true;
            for (auto kept = replaced_.rbegin(); done && kept != replaced_.rend(); ++kept)
                done = WriteAll(log.fd, kept->bytes, kept->offset);
            done = done && ::ftruncate(log.fd, length_) == 0 && ::fsync(log.fd) == 0;
            if (!done)
                why = QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    // The files the engine made beside the file as it read it go: the index, and a log that holds
    // nothing.
    for (const QByteArray &made : absent_) {
        struct stat info = {};
        if (::lstat(made.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
            (made.endsWith(LogIndexSuffix) || (made.endsWith(LogSuffix) && info.st_size == 0)))
            ::unlink(made.constData());
    }
    return why;
}

void LogTakeOver::PutBack()
{
    PutLogBack();
}

Error LogTakeOver::Refuse(const Error &error)
{
    const QString notPutBack = PutLogBack();
    const auto stood = [this](const char *suffix) {
        return std::find(found_.begin(), found_.end(), file_ + suffix) != found_.end();
    };
    QString text = error.message();
    const QString index = stood(LogIndexSuffix) ? QFile::decodeName(file_ + LogIndexSuffix) : QString();
    // A file that reads as damaged with the log beside it, and as sound without it, or that is
    // refused for what the log's copy of its first page says (whose it is, what tables it holds):
    // the log may be another file's (rule 12).
    const bool soundAlone = TellsToMoveAway(error.failure()) && stood(LogSuffix) && SoundWithoutLog(file_);
    if (soundAlone && error.failure() == Failure::Damaged)
        text = DamagedOnlyWithLog(QFile::decodeName(file_), QFile::decodeName(log_), index);
    else if (soundAlone && ReadLog(log_).firstPage)
        text = RefusedOnlyWithLog(text, QFile::decodeName(file_), QFile::decodeName(log_), index);
    else
        text = WithFilesBeside(error.failure(), text, found_);
    if (!notPutBack.isEmpty())
        text += '\n' + QStringLiteral(
                           "Kestrova wrote into %1, the write-ahead log beside the file, as it began to take "
                           "the log over, and could not put back what it wrote: %2. Where the log is still "
                           "there, it holds after its own changes a change that Kestrova made to the file's "
                           "header alone, which every tool reads with the rest of the log.")
                           .arg(Native(log_), notPutBack);
    return Error(error.failure(), text);
}

} // namespace platform::dao
