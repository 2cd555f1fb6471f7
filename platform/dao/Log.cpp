// The write-ahead log beside a file: reading it as the engine reads it, judging the file with it,
// keeping what the engine writes into it, and the switch from it to a journal (rules 19 to 24,
// Log.h).
#include "platform/dao/Log.h"
#include "platform/dao/BesideNames.h"
#include "platform/dao/Connection.h"
#include "platform/dao/Errors.h"
#include "platform/dao/FileChecks.h"
#include "platform/dao/FileWatch.h"
#include "platform/dao/Format.h"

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
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::dao {

namespace {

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

// The starts that keep what the engine writes into a log, by the log's name (rule 22).
std::mutex KeepingMutex;
std::multimap<std::string, LogTakeOver *> Keeping;

QString Native(const QByteArray &name)
{
    return QDir::toNativeSeparators(QFile::decodeName(name));
}

} // namespace

LogReading ReadLog(const QByteArray &name, bool headerAlone)
{
    // Opened as a regular file only, without waiting (rule 23).
    const OpenedBeside log(name, O_RDONLY);
    if (log.fd < 0) {
        LogReading reading;
        reading.state = log.error == ENOENT || log.error == ENOTDIR ? LogState::None
                        : log.error == EINVAL || log.error == ELOOP ? LogState::NotALog
                        : log.error == EACCES || log.error == EPERM ? LogState::NotPermitted
                                                                    : LogState::Unreadable;
        return reading;
    }
    return ReadLogFrom(log.fd, headerAlone);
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

LengthWithLog JudgeLengthWithLog(const QByteArray &name, const unsigned char *header, qint64 size)
{
    const LogReading log = ReadLog(name + LogSuffix);
    // A log that the disk fails to give is not judged here: the engine's own reads of it meet the
    // same disk, and tell it as the disk's failure.
    if (log.state == LogState::Unreadable)
        return {LengthWithLog::Unreadable, {}};
    if (log.state != LogState::Transactions)
        return {LengthWithLog::Alone, {}};
    const auto wanting = [](const QString &why) { return LengthWithLog{LengthWithLog::Wanting, why}; };
    const qint64 pageSize = PageSizeOf(header);
    // The engine takes the page size and the page count of the first page's header as it reads it
    // (from the log where a transaction holds that page), where that count is valid, and the log's
    // length otherwise; it calls the file malformed where the header counts more pages than the log
    // gives. A log of the file's own is written in the file's pages and gives the header's count:
    // a log and a header that give two do not belong together, and the log would set the file's
    // length by its own count as it is written into the file.
    const unsigned char *first = log.firstPage ? log.firstPage->data() : header;
    if (static_cast<qint64>(log.pageSize) != pageSize || PageSizeOf(first) != log.pageSize)
        return wanting(QStringLiteral("Its write-ahead log, %1, is written in pages of %2 bytes, where the "
                                      "file's are of %3: the log or the file is damaged, or the log "
                                      "belongs to another file.")
                           .arg(Native(name + LogSuffix))
                           .arg(log.pageSize)
                           .arg(pageSize));
    const quint32 counted = NumberAt(first, PageCountAt);
    if (counted != 0 && NumberAt(first, VersionValidForAt) == NumberAt(first, ChangeCounterAt) &&
        counted != log.length)
        return wanting(QStringLiteral("Its write-ahead log, %1, gives the file %2 pages, where the file's "
                                      "header, as read with the log, counts %3: the log or the file is "
                                      "damaged, or the log belongs to another file.")
                           .arg(Native(name + LogSuffix))
                           .arg(log.length)
                           .arg(counted));
    // Every page past those the file holds whole, up to the length, must be in the log, but for the
    // page of the lock bytes, which is never written. They are counted, not looked up one by one:
    // the length is the log's word, and may be any number.
    const qint64 whole = size / pageSize;
    if (log.length <= whole)
        return {LengthWithLog::Whole, {}};
    const auto past = static_cast<quint32>(whole);
    const auto lockPage = static_cast<quint32>(LockBytesAt / pageSize + 1);
    auto there =
        static_cast<qint64>(std::distance(log.held.upper_bound(past), log.held.upper_bound(log.length)));
    if (lockPage > past && lockPage <= log.length && !log.held.contains(lockPage))
        ++there;
    if (there >= log.length - whole)
        return {LengthWithLog::Whole, {}};
    if (size % pageSize != 0)
        return wanting(QStringLiteral("The file ends part way through a page: it was cut short."));
    return wanting(QStringLiteral("The file holds %1 of the %2 pages it counts: it was cut short.")
                       .arg(whole)
                       .arg(log.length));
}

namespace {

// Whether the log's image of the first page is the file's first page as the engine's switch from
// that log to a journal leaves it, or as the file holds it: the same but for the read and write
// versions, the change counter, the change counter the page count is valid for and the engine's
// version number, which the switch writes into the file alone as it ends; and, in a file of the
// program's own (its id in both), the write mark, which a switch cut short may have written into
// the log alone, or into the file alone from the log (rule 25).
bool SameFirstPage(const unsigned char *log, const unsigned char *file, qint64 pageSize)
{
    const bool ours = NumberAt(log, ApplicationIdAt) == static_cast<quint32>(ApplicationId) &&
                      NumberAt(file, ApplicationIdAt) == static_cast<quint32>(ApplicationId);
    const std::pair<int, int> left[] = {{WriteVersionAt, ReadVersionAt + 1},
                                        {ChangeCounterAt, ChangeCounterAt + 4},
                                        {UserVersionAt, ours ? UserVersionAt + 4 : UserVersionAt},
                                        {VersionValidForAt, HeaderSize}};
    qint64 at = 0;
    for (const auto &[from, to] : left) {
        if (std::memcmp(log + at, file + at, static_cast<std::size_t>(from - at)) != 0)
            return false;
        at = std::max<qint64>(at, to);
    }
    return std::memcmp(log + at, file + at, static_cast<std::size_t>(pageSize - at)) == 0;
}

} // namespace

LogChanges WhatTheLogChanges(sqlite3 *handle)
{
    const FileWatch *watch = FileWatch::Of(handle);
    const LogReading log = ReadLog(EngineFileName(handle) + LogSuffix);
    if (log.state == LogState::Unreadable)
        return LogChanges::Unreadable;
    // A log of which the engine takes up no transaction changes nothing; one it does not read as a
    // log refused the start already.
    if (log.state != LogState::Transactions)
        return LogChanges::Nothing;
    unsigned char header[HeaderSize] = {};
    qint64 size = 0;
    if (!watch || !watch->ReadDisk(header) || watch->DiskSize(&size) != SQLITE_OK)
        return LogChanges::Unreadable;
    const qint64 pageSize = PageSizeOf(header);
    if (!IsDatabaseHeader(header) || log.pageSize != pageSize || size % pageSize != 0 ||
        size / pageSize != log.length)
        return LogChanges::TheFile;
    const OpenedBeside opened(EngineFileName(handle) + LogSuffix, O_RDONLY);
    if (opened.fd < 0)
        return LogChanges::Unreadable;
    std::vector<unsigned char> image(static_cast<std::size_t>(pageSize));
    std::vector<unsigned char> page(static_cast<std::size_t>(pageSize));
    for (const auto &[number, at] : log.held) {
        // Pages past the length the log gives are cut off, not read.
        if (number > log.length)
            break;
        if (ReadFull(opened.fd, image.data(), pageSize, at) != SQLITE_OK ||
            watch->ReadDiskAt(page.data(), static_cast<int>(pageSize), (number - 1) * pageSize) != SQLITE_OK)
            return LogChanges::Unreadable;
        const bool same = number == 1 ? SameFirstPage(image.data(), page.data(), pageSize)
                                      : std::memcmp(image.data(), page.data(), image.size()) == 0;
        if (!same)
            return LogChanges::TheFile;
    }
    return LogChanges::Nothing;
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

LogTakeOver::LogTakeOver(sqlite3 *handle, const Beside &found) : handle_(handle), found_(found)
{
    log_ = found_.file + LogSuffix;
    // The engine writes nothing into a log before the start holds the file alone: from its
    // opening on, every write of the engine's to the log is the start's (rule 22).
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

void LogTakeOver::Opened(const char *name, std::optional<std::pair<quint64, quint64>> identity)
{
    const std::lock_guard<std::mutex> guard(KeepingMutex);
    const auto [first, last] = Keeping.equal_range(name);
    for (auto kept = first; kept != last; ++kept) {
        if (kept->second->opened_ || !identity)
            kept->second->unknownFile_ = true;
        kept->second->opened_ = identity;
    }
}

bool LogTakeOver::MayRemove(const char *name, const struct stat *there)
{
    const std::lock_guard<std::mutex> guard(KeepingMutex);
    const auto [first, last] = Keeping.equal_range(name);
    if (first == last)
        return true;
    // The engine removes its log once the whole of it is in the file (rule 22); only the file it
    // opened and wrote through goes (rule 26), as it stands at the name at the removal.
    bool may = true;
    for (auto kept = first; kept != last; ++kept) {
        LogTakeOver &start = *kept->second;
        start.wholeInFile_ = true;
        if (there && (start.unknownFile_ || !start.opened_ || !IsFileAt(*there, start.opened_) ||
                      (start.written_ && !IsFileAt(*there, start.written_))))
            start.otherLeft_ = true;
        may = may && !start.otherLeft_;
    }
    return may;
}

void LogTakeOver::Refused(const char *name)
{
    const std::lock_guard<std::mutex> guard(KeepingMutex);
    const auto [first, last] = Keeping.equal_range(name);
    for (auto kept = first; kept != last; ++kept)
        kept->second->replacedSinceLook_ = true;
}

bool LogTakeOver::LeftThere(const char *name)
{
    const std::lock_guard<std::mutex> guard(KeepingMutex);
    const auto [first, last] = Keeping.equal_range(name);
    return std::any_of(first, last, [](const auto &kept) { return kept.second->otherLeft_; });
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

void LogTakeOver::Switch(Connection &connection, Database &database)
{
    // Once written into the file, the log is gone: the file is read through first, as the engine
    // reads it with its log, and a damaged one is refused with both left as they are (rule 20).
    // (The file is read through once a run: the check after the start has its verdict.)
    database.RequireIntact();
    // The switch is a write like any other (rule 3 of the write marks, Journal.h), to the file
    // armed: its journal carries the mark taken first, into the log, which the switch then writes
    // into the file.
    connection.MarkWrite();
    // The log's index goes with the log, which the switch removes once it is in the file. The
    // engine, holding the file alone, keeps its own index in memory, and no other program has the
    // tool's open, as none has the file open.
    if (found_.index.kind == BesideFile::Kind::Regular)
        RemoveIfStill(found_.index.name, {found_.index.device, found_.index.inode});
    // The statement writes the log into the file, removes the log, and writes the journal's
    // version bytes into the header, which it commits only as it ends: it is stepped to its end,
    // and a commit that fails is the switch's failure (rule 21).
    sqlite::Statement mode(handle_, QStringLiteral("PRAGMA journal_mode=DELETE"));
    while (mode.Step()) {
    }
    mode.Reset();
    // Another file put at the log's name since the engine opened the log is left there (rule 26):
    // the engine has written the whole of its log into the file, and removed nothing.
    if (otherLeft_)
        throw Error(Failure::JournalInTheWay,
                    QStringLiteral("Kestrova has written the write-ahead log beside %1 into the file, but "
                                   "another file was put at the log's name, %2, while it did, and "
                                   "Kestrova has left that file as it is: it is not the survey's log. "
                                   "Move %2 out of the folder, keeping it, then start Kestrova again.")
                        .arg(Native(found_.file), Native(log_)));
    // The engine may leave the log without a word: where it cannot remove it, or cannot change its
    // way of keeping the file now.
    struct stat left = {};
    unsigned char header[HeaderSize] = {};
    if (ReadsALog(handle_) || (ReadHeader(handle_, header) && KeepsALog(header)) ||
        ::lstat(log_.constData(), &left) == 0)
        throw Error(Failure::Engine,
                    Describe(Failure::Engine, connection.Path(),
                             QStringLiteral("The database engine could not end its write-ahead log, %1, "
                                            "which is still beside the file.")
                                 .arg(Native(log_))));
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
    // Where the engine came to remove the log, the whole of it is in the file.
    if (length_ >= 0 && !wholeInFile_) {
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
    // The files the engine made beside the file as it read it go, where they are still the ones it
    // made: the index, and a log that holds nothing.
    struct stat info = {};
    if (!found_.log.Stands() && opened_ && !unknownFile_ && ::lstat(log_.constData(), &info) == 0 &&
        info.st_size == 0)
        RemoveIfStill(log_, *opened_);
    if (!found_.index.Stands())
        if (const std::optional<FileIdentity> made = IndexOpened(found_.index.name))
            RemoveIfStill(found_.index.name, *made);
    return why;
}

void LogTakeOver::PutBack()
{
    PutLogBack();
}

Error LogTakeOver::Refuse(const Error &error)
{
    const QString notPutBack = PutLogBack();
    // The engine came to read another log than the one judged: it read nothing of it (rule 13,
    // Journal.h).
    if (replacedSinceLook_)
        return Error(Failure::JournalInTheWay,
                     QStringLiteral("Another file was put at the name of the write-ahead log beside %1, %2, "
                                    "while Kestrova opened the survey. Kestrova has read nothing of it, "
                                    "written nothing, and left both as they are. Start Kestrova again: it "
                                    "then judges the file with what stands beside it.")
                         .arg(Native(found_.file), Native(log_)));
    QString text = error.message();
    const QString file = QFile::decodeName(found_.file);
    const QString index = found_.index.Stands() ? QFile::decodeName(found_.index.name) : QString();
    // A file that reads as damaged with the log beside it, and as sound without it, or that is
    // refused for what the log's copy of its first page says (whose it is, what tables it holds):
    // the log may be another file's (rule 20).
    const bool soundAlone =
        TellsToMoveAway(error.failure()) && found_.log.Stands() && SoundWithoutLog(found_.file);
    if (soundAlone && error.failure() == Failure::Damaged)
        text = DamagedOnlyWithLog(file, QFile::decodeName(log_), index);
    else if (soundAlone && ReadLog(log_).firstPage)
        text = RefusedOnlyWithLog(text, file, QFile::decodeName(log_), index);
    else
        text = WithFilesBeside(error.failure(), text, Beside::Look(found_.file));
    // Another file put at the log's name, which the engine's removal of its log left (rule 26), is
    // told with any other refusal.
    if (otherLeft_ && error.failure() != Failure::JournalInTheWay)
        text += '\n' +
                QStringLiteral("Another file was put at the name of the write-ahead log, %1, while Kestrova "
                               "took the log over: Kestrova has left it as it is. It is not the "
                               "survey's log: move it out of the folder, keeping it.")
                    .arg(Native(log_));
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
