// The start: a file opened with every check before anything is written to it (Database::Open),
// and a new file made where none is (Database::Create).
#include "platform/dao/Beside.h"
#include "platform/dao/BesideNames.h"
#include "platform/dao/Connection.h"
#include "platform/dao/Errors.h"
#include "platform/dao/FileChecks.h"
#include "platform/dao/FileSystem.h"
#include "platform/dao/FileWatch.h"
#include "platform/dao/Format.h"
#include "platform/dao/Journal.h"
#include "platform/dao/Log.h"
#include "platform/dao/NewFile.h"
#include "platform/dao/SystemFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::dao {

namespace {

std::atomic<int> BusyTimeout{2000};

// The steps of a start (Database::Open), each in one place: what stands at the path and beside it,
// before the engine opens anything; then, with the file open to the engine, what stands beside it
// judged before the engine first reads the file, the file held, read, and judged as the engine
// reads it. Each refuses the start by throwing.

// What stands at the path is a file that the engine can open as a database and write: a regular
// file that is not empty, which the clerk's account may read and write, in a folder that takes
// new files (the engine keeps a journal beside the file for every change).
void RequireUsableFile(const QString &path)
{
    // Looked at with the system's stat and lstat: Qt's look (statx) takes a sandbox that refuses
    // that call, as some container runtimes do, for a file that is not there.
    const QByteArray name = QFile::encodeName(path);
    struct stat named = {}, file = {};
    const bool there = ::stat(name.constData(), &file) == 0;
    if (there && S_ISDIR(file.st_mode))
        throw Error(Failure::FolderInTheWay, Describe(Failure::FolderInTheWay, path));
    // A link whose file is missing is not a file to make anew: a new file would not go where
    // the link points, and the survey the link named may be on a drive that is not there now.
    if (!there && ::lstat(name.constData(), &named) == 0 && S_ISLNK(named.st_mode))
        throw Error(Failure::BrokenLink,
                    Describe(Failure::BrokenLink, path,
                             QStringLiteral("The link points to %1.")
                                 .arg(QDir::toNativeSeparators(QFile::symLinkTarget(path)))));
    if (!there)
        throw Error(Failure::FileNotFound, Describe(Failure::FileNotFound, path));
    // Only a regular file is opened: opening a pipe would wait for another program to write into
    // it, and a device or a socket holds no database.
    if (!S_ISREG(file.st_mode))
        throw Error(Failure::NotARegularFile, Describe(Failure::NotARegularFile, path));
    // An empty file would be taken by the engine as a new database: it is a file whose contents
    // are gone, not a survey to begin.
    if (file.st_size == 0)
        throw Error(Failure::Damaged, Describe(Failure::Damaged, path, QStringLiteral("The file is empty.")));
    if (::access(name.constData(), R_OK) != 0) {
        if (errno != EACCES)
            throw FromSystem(errno, path);
        throw Error(Failure::NoReadPermission,
                    Describe(Failure::NoReadPermission, path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (::access(name.constData(), W_OK) != 0 ||
        ::access(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), W_OK | X_OK) != 0)
        throw FromSystem(errno, path);
}

// Nothing stands beside the file that is no file the engine can keep there: looked at before the
// engine opens the file, so that it makes nothing beside it first, such as a new, empty log (rule
// 23, Log.h; rule 17, Journal.h).
void RequireNothingInTheWay(const QString &path, const Beside &beside)
{
    for (const BesideFile *at : beside.All()) {
        // A journal with a second name that the engine would play is refused once it is judged
        // whose it is, before the engine first reads the file (JudgeWhatStandsBeside).
        if (at->PlayableNamedTwice())
            continue;
        if (const std::optional<Obstacle> obstacle = beside.ObstacleAt(*at))
            throw InTheWay(path, *obstacle);
    }
}

// Nothing that the engine writes, makes or removes for the file (the file, what stands beside it,
// its folder) has an attribute that keeps anyone from changing it (chattr +a, +i): the engine would
// take back a change and be kept from removing its journal, or fail the first entry, or leave its
// journal beside the file at every close. Looked at before the engine opens anything, so that a
// refused start leaves every file as it was (rule 15, Journal.h).
void RequireNoAttribute(const QString &path, const Beside &beside)
{
    std::vector<QString> kept{path};
    for (const BesideFile *at : beside.All())
        if (at->kind == BesideFile::Kind::Regular)
            kept.push_back(QFile::decodeName(at->name));
    kept.push_back(QFileInfo(path).absolutePath());
    // The engine keeps its files beside the file a link leads to.
    if (const QString opened = QFileInfo(QFile::decodeName(beside.file)).absolutePath();
        opened != kept.back())
        kept.push_back(opened);
    if (std::optional<Error> attribute = FirstWithAttribute(kept))
        throw *std::move(attribute);
}

// Nothing stands at the journal's or the log's name that the engine would take up as its own but
// did not make (rule 13, Journal.h): it would write into another account's file, give it to the
// survey's owner and remove it. Looked at once the path is known to lead to a usable file, before
// the engine opens anything beside it.
void RequireOnlyWhatTheEngineMade(const QString &path, const Beside &beside)
{
    struct stat survey = {};
    if (::stat(beside.file.constData(), &survey) != 0)
        return;
    if (const BesideFile *notMade = beside.FirstNotMade(survey))
        throw NotMadeByTheEngine(path, *notMade, survey);
}

// A journal or a log beside the file that another program held as the walk read it, and that the
// engine would write, is one the holder may have let be read only: the system, at the end of its
// lease break time, turns a hold that was never let go into one that lets the file be read but not
// written. The start has waited once for it (OneWaitStep, SystemFiles.h): what is still held to be
// written is told now, not after another wait at the first entry.
void RequireNotHeld(const QString &path, const Beside &beside)
{
    for (const BesideFile *at : {&beside.journal, &beside.log}) {
        if (at->kind != BesideFile::Kind::Regular || !at->writable || !WaitedInStep(at->name))
            continue;
        const OpenedBeside written(at->name, O_RDWR);
        if (written.fd < 0 && written.error == EWOULDBLOCK)
            throw HeldByAnother(path, at->name);
    }
}

// The start's refusal for a failure of the engine's: a disk that failed a read of the file, which
// the engine may tell as a damaged file, is told as the disk's (its failed reads are counted as the
// file was opened, and taken here).
Error Refusal(sqlite3 *handle, const QString &path, const sqlite::Error &error)
{
    FileWatch *watch = FileWatch::Of(handle);
    if (watch && watch->TakeFailedReads() > 0)
        return Error(Failure::DiskFailed, Describe(Failure::DiskFailed, path, DiskReadError().message()));
    // Something other than the file the start judged there stood at the journal's name as the
    // engine opened it (to see whether it holds a change cut short): it was neither opened nor
    // changed, and is told as what stands there now, or as another file where nothing does by then
    // (rule 13, Journal.h).
    if (watch && watch->TakeJournalRefusal()) {
        const Beside now = Beside::Look(EngineFileName(handle));
        return InTheWay(path,
                        now.ObstacleAt(now.journal)
                            .value_or(Obstacle{QFile::decodeName(now.journal.name), Obstacle::OtherFile}));
    }
    // The engine took back a change cut short from the journal beside the file, then could not
    // remove the journal (rule 15, Journal.h): the journal is named, with the system's cause.
    if (error.code() == SQLITE_IOERR_DELETE)
        if (const std::optional<FailedRemoval> removal = TakeFailedRemoval();
            removal && removal->name.endsWith(JournalSuffix))
            return JournalNotRemoved(QFile::decodeName(EngineFileName(handle)), removal->name,
                                     removal->number);
    // The engine's file layer opened the file for reading alone, its open to read and write having
    // failed: the start's first write is refused as one to a read-only file, whatever that failure.
    if ((error.code() & 0xff) == SQLITE_READONLY && watch && watch->ReadWriteError() != 0)
        return OpenedForReadingAlone(path, watch->ReadWriteError());
    // A header that opens as a database's and goes on with what no database's holds is damaged,
    // also where its version bytes read as a newer format's.
    if (const QString damaged = DamagedHeader(handle); !damaged.isEmpty())
        return Error(Failure::Damaged, Describe(Failure::Damaged, path, damaged));
    // A file in a newer format is told as one, whatever the engine made of it: it calls a file it
    // cannot read no database, and a schema it does not know unsupported.
    if (MadeByNewerEngine(handle))
        return Error(Failure::NewerFormat, Describe(Failure::NewerFormat, path));
    // The engine calls a file shorter than its header's page count malformed: it is told as cut
    // short. Only then is the file's length judged, its log read (rule 23, Log.h).
    if ((error.code() & 0xff) == SQLITE_CORRUPT)
        if (const QString cut = CutShort(handle); !cut.isEmpty())
            return Error(Failure::Damaged, Describe(Failure::Damaged, path, cut));
    // A write or a sync that the system refused as the engine took a change back is told by the
    // system's error for it (a disk made read-only, say), as at an entry.
    return FromEngine(watch ? watch->WithSystemRefusal(error) : error, path);
}

// What stands beside the file, as the walk found it, judged before the engine first reads the
// file: a journal is played into the file as the engine first reads it, a log read with it, and a
// file that the engine would take up as either, but not read as one, removed or written over. The
// messages name the file the engine opened, beside which it keeps its files (for a link, the file
// the link leads to).
void JudgeWhatStandsBeside(sqlite3 *handle, const QString &path, const Beside &beside, bool exclusive)
{
    const QString opened = QFile::decodeName(beside.file);
    // A journal with a second name is never played (rule 17, Journal.h). Where it is the file's own, the
    // clerk is told to remove the other name, not this one, which takes the change back.
    if (beside.journal.PlayableNamedTwice()) {
        if (JudgeJournal(handle, beside.journal) == JournalFinding::Belongs)
            throw InTheWay(path,
                           Obstacle{QFile::decodeName(beside.journal.name), Obstacle::JournalNamedTwice});
        throw InTheWay(path, beside.ObstacleAt(beside.journal).value());
    }
    // A journal that a write cut short left beside the file, written for another file (the file
    // was put in place since), is left, with the file, as it is (rules 6 to 8 and 18,
    // Journal.h).
    switch (JudgeJournal(handle, beside.journal)) {
    case JournalFinding::OfAnotherFile:
        throw Error(Failure::JournalOfAnotherFile, Describe(Failure::JournalOfAnotherFile, opened));
    case JournalFinding::Unmarked:
        throw Error(Failure::UnknownJournal, Describe(Failure::UnknownJournal, opened));
    case JournalFinding::NotAJournal:
        throw InTheWay(path, Obstacle{QFile::decodeName(beside.journal.name), Obstacle::NoJournal});
    case JournalFinding::NotPermitted:
        throw Error(Failure::NoReadPermission,
                    Describe(Failure::NoReadPermission, QFile::decodeName(beside.journal.name),
                             QStringLiteral("It is the journal of a change to %1 that was cut short, which "
                                            "only its owner may read.")
                                 .arg(QDir::toNativeSeparators(path))));
    case JournalFinding::Unreadable:
        // Told as the engine tells a disk that fails a read.
        throw FromEngine(DiskReadError(), path);
    // Another program holds it (a file server's lease) and did not let it go within the wait: no
    // failing disk, and nothing is known of whose it is.
    case JournalFinding::Held:
        throw HeldByAnother(path, beside.journal.name);
    case JournalFinding::Belongs:
        // The engine plays it as it first reads the file, then removes it: where the clerk's
        // account may not, every start would play it and be refused (rule 15, Journal.h).
        if (!beside.journal.removable)
            throw JournalNotRemovable(opened, beside.journal, true);
        break;
    case JournalFinding::None:
        break;
    }
    // A file that is not empty at the log's name, but that the engine does not read as a log,
    // would have a log written over it; one in a format the engine does not read fails its first
    // read (rule 20, Log.h; rule 18, Journal.h).
    switch (beside.log.reading) {
    case BesideFile::Reading::NotReadable:
        throw InTheWay(path, Obstacle{QFile::decodeName(beside.log.name), Obstacle::NoLog});
    case BesideFile::Reading::OtherFormat:
        throw InTheWay(path, Obstacle{QFile::decodeName(beside.log.name), Obstacle::OtherFormat, false,
                                      beside.log.format});
    case BesideFile::Reading::Unreadable:
        throw FromEngine(DiskReadError(), path);
    case BesideFile::Reading::Held:
        throw HeldByAnother(path, beside.log.name);
    case BesideFile::Reading::NotPermitted:
        throw Error(Failure::NoReadPermission,
                    Describe(Failure::NoReadPermission, QFile::decodeName(beside.log.name),
                             QStringLiteral("It is the write-ahead log of %1, which the database engine "
                                            "reads with the file.")
                                 .arg(QDir::toNativeSeparators(path))));
    case BesideFile::Reading::Nothing:
    case BesideFile::Reading::Readable:
        break;
    }
    // A log that the start would write into the file and remove, but that the clerk's account may
    // not remove, would stay beside the file after every start (rule 26, Log.h).
    if (exclusive && beside.log.HoldsSomething() && !beside.log.removable)
        throw LogNotRemovable(opened, beside.log);
}

// A file at the journal's name that the engine would write the journal of every change into, and
// remove as it lets the file go, is one the clerk's account may remove (rule 15, Journal.h):
// looked at once the file is held, so that a copy of the program that holds it is told as holding
// it, and before anything is written.
void RequireJournalRemovable(const Beside &beside)
{
    if (beside.journal.kind == BesideFile::Kind::Regular && !beside.journal.removable)
        throw JournalNotRemovable(QFile::decodeName(beside.file), beside.journal,
                                  beside.journal.reading != BesideFile::Reading::Nothing);
}

// The engine's own journal beside the file, left holding nothing, whose permissions are no longer
// the file's (the file's were changed since, say) is given the file's, as the engine gives every
// journal it makes, before the engine writes into it (rule 13, Journal.h): only the very file the
// walk judged, opened without following a link. Done once every check has passed, before anything
// is written, so that a refused start leaves it as it was.
void GiveTheFilesMode(const Beside &beside)
{
    const BesideFile &journal = beside.journal;
    struct stat file = {};
    if (!journal.markedFor || ::stat(beside.file.constData(), &file) != 0 ||
        !journal.ClearedJournalOf(file) || journal.mode == (file.st_mode & 0777))
        return;
    const OpenedBeside opened(journal.name, O_RDONLY);
    struct stat there = {};
    if (opened.fd < 0 || ::fstat(opened.fd, &there) != 0 ||
        static_cast<quint64>(there.st_dev) != journal.device ||
        static_cast<quint64>(there.st_ino) != journal.inode)
        return;
    if (::fchmod(opened.fd, file.st_mode & 0777) != 0)
        throw FromSystem(errno, QFile::decodeName(journal.name));
}

// Whether the file's header, on the disk, names a write-ahead log: the engine then reads the file
// with its log (rule 19, Log.h). A disk that fails to give the header is told as the disk's failure.
bool HeaderNamesALog(sqlite3 *handle, const QString &path)
{
    unsigned char header[HeaderSize] = {};
    const FileWatch *watch = FileWatch::Of(handle);
    const int rc = watch ? watch->ReadDiskAt(header, HeaderSize, 0) : SQLITE_IOERR_SHORT_READ;
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
        throw FromEngine(sqlite::Error(rc, QString::fromUtf8(sqlite3_errstr(rc))), path);
    return rc == SQLITE_OK && IsDatabaseHeader(header) && KeepsALog(header);
}

// The file held for the start alone, where it is to be, before the engine first reads it.
void Hold(Connection &connection, const Beside &beside)
{
    sqlite3 *handle = connection.Handle();
    // The write lock is taken before anything is read. A copy that read first would hold its read
    // lock while it waits for the write lock, and two copies starting together would each wait for
    // the other until both gave up. Taken in the normal locking mode, the copy that loses gives its
    // read lock back between tries; once the lock is held, the exclusive mode keeps it until the
    // file is closed. A transaction that changes nothing writes nothing.
    //
    // A file read with a write-ahead log lets other programs read while one writes, so the write
    // lock alone would not keep them out. In the exclusive mode, set before the file is first read,
    // the engine holds the file itself for this program, and a program still reading it is told as
    // holding it (rule 19, Log.h).
    if (beside.log.HoldsSomething() || HeaderNamesALog(handle, connection.Path()))
        sqlite::Exec(handle, "PRAGMA locking_mode=EXCLUSIVE");
    sqlite::Exec(handle, "BEGIN EXCLUSIVE");
    sqlite::Exec(handle, "PRAGMA locking_mode=EXCLUSIVE");
    sqlite::Exec(handle, "COMMIT");
    connection.HoldAlone();
}

// The engine reads the file's header and schema now, rather than at the first use of a table: a
// file it can read but not write (newer than it, for one) becomes read-only. (Set once the locking
// mode is, the sync setting reads the file's tables: read before the exclusive mode, a file read
// with a write-ahead log would have the log's index written beside it, in use by other programs.)
void Read(sqlite3 *handle)
{
    sqlite::Exec(handle, "PRAGMA synchronous=FULL");
    sqlite::Statement(handle, QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1")).Run();
}

// The file as the engine reads it: a log beside a file whose header names none, that would change
// it, was not left for it (rule 25, Log.h); the file's length fits its pages, with its log (rule
// 20); the engine may write it; and it is no other program's.
void JudgeFile(Connection &connection, const Beside &beside)
{
    sqlite3 *handle = connection.Handle();
    const QString &path = connection.Path();
    if (ReadsALog(handle) && !HeaderNamesALog(handle, path))
        switch (WhatTheLogChanges(handle)) {
        case LogChanges::TheFile:
            throw LogOfAnotherFile(QFile::decodeName(beside.file), beside, SoundWithoutLog(beside.file));
        case LogChanges::Unreadable:
            throw FromEngine(DiskReadError(), path);
        case LogChanges::Nothing:
            break;
        }
    if (const QString cut = CutShort(handle); !cut.isEmpty())
        throw Error(Failure::Damaged, Describe(Failure::Damaged, path, cut));
    if (sqlite3_db_readonly(handle, "main") == 1) {
        if (MadeByNewerEngine(handle))
            throw Error(Failure::NewerFormat, Describe(Failure::NewerFormat, path));
        const FileWatch *watch = FileWatch::Of(handle);
        throw OpenedForReadingAlone(path, watch ? watch->ReadWriteError() : 0);
    }
    sqlite::Statement id(handle, QStringLiteral("PRAGMA application_id"));
    const qint64 appId = id.Step() ? id.Int64(0) : 0;
    id.Reset();
    if (appId != 0 && appId != ApplicationId)
        throw Error(Failure::NotADatabase, Describe(Failure::NotADatabase, path,
                                                    QStringLiteral("The file belongs to another program.")));
    if (appId == ApplicationId)
        connection.MarkWrites();
}

} // namespace

int Database::SetBusyTimeout(int milliseconds)
{
    return BusyTimeout.exchange(milliseconds);
}

std::shared_ptr<Database> Database::Open(const QString &path, int options,
                                         const std::function<void(Database &)> &accept)
{
    // A file held by another program is waited for once in the start (OneWaitStep, SystemFiles.h).
    const OneWaitStep step;
    // A removal that failed before this start is none of its own.
    TakeFailedRemoval();
    // Before the engine makes anything beside the file, or a new file is made for lack of one.
    Beside beside = Beside::Look(Beside::NameOf(path));
    // The engine's own journal, known from this run, that holds nothing and has come to have a
    // second name since (a copy of the folder made by linking while the program ran) goes from
    // the journal's name; the other name keeps it (rule 14, Journal.h).
    if (beside.journal.SecondName() && beside.journal.reading == BesideFile::Reading::Nothing) {
        RemoveAtName(beside.journal.name.constData(), 1);
        beside = Beside::Look(beside.file);
    }
    RequireNothingInTheWay(path, beside);
    RequireNoAttribute(path, beside);
    RequireUsableFile(path);
    RequireOnlyWhatTheEngineMade(path, beside);
    RequireNotHeld(path, beside);
    const bool exclusive = options & dbOpenExclusive;
    sqlite3 *handle = nullptr;
    // What an earlier open met is none of this one's: this one may fail before the engine's file
    // layer opens anything.
    TakeOtherAtDatabaseOpen();
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &handle,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, WatchingFileSystem());
    // A pipe, a device or a socket put at the path since the look above, as the engine opened it,
    // is named as it is named there; the engine tells only that its open failed.
    const bool other = TakeOtherAtDatabaseOpen() && rc != SQLITE_OK;
    auto connection = std::make_shared<Connection>(handle, path);
    // The engine keeps its files beside the file it opened: should the path have come to lead to
    // another since the walk, what stands beside that one is looked at.
    if (rc == SQLITE_OK && EngineFileName(handle) != beside.file) {
        beside = Beside::Look(EngineFileName(handle));
        RequireNothingInTheWay(path, beside);
        RequireOnlyWhatTheEngineMade(path, beside);
    }
    // What the engine writes into a log beside the file, which a refused start puts back before
    // the engine lets the file go (rule 22, Log.h).
    LogTakeOver log(handle, beside);
    try {
        if (other)
            throw Error(Failure::NotARegularFile, Describe(Failure::NotARegularFile, path));
        sqlite::Check(handle, rc);
        sqlite::Check(handle, sqlite3_extended_result_codes(handle, 1));
        // A write-ahead log that another tool left beside the file is written into it only by the
        // switch below, never as the engine lets the file go: a start that refuses the file leaves
        // the log and its index as they were, where they may be another program's, in use.
        sqlite::Check(handle, sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr));
        sqlite::Check(handle, sqlite3_busy_timeout(handle, BusyTimeout));
        JudgeWhatStandsBeside(handle, path, beside, exclusive);
        // What the engine may take up beside the file from now on is what was judged (rule 13,
        // Journal.h).
        connection->Judged(JudgedBeside(beside));
        if (exclusive)
            Hold(*connection, beside);
        RequireJournalRemovable(beside);
        Read(handle);
        JudgeFile(*connection, beside);
        std::shared_ptr<Database> database(new Database(connection));
        // The caller's own checks of the file, which may refuse it, come before anything is
        // written to it: a file refused is left as it is, and so is a write-ahead log beside it.
        if (accept)
            accept(*database);
        // A copy that has just made the file removes its own name for it next: should it not have
        // yet, the name goes now, before the file is stamped, so that its going is not taken for
        // another program's write.
        RemoveMakingNames(path);
        GiveTheFilesMode(beside);
        connection->RecordPlace();
        // A file that the engine reads with a write-ahead log is switched to a journal, the log
        // written into the file, while the program holds it (rule 21, Log.h).
        if (exclusive && ReadsALog(handle))
            log.Switch(*connection, *database);
        connection->Started();
        return database;
    } catch (const sqlite::Error &error) {
        // A refused start leaves the log as it found it, and names what stands beside the file.
        throw log.Refuse(Refusal(handle, path, error));
    } catch (const Error &error) {
        throw log.Refuse(error);
    } catch (...) {
        log.PutBack();
        throw;
    }
}

std::shared_ptr<Database> Database::Create(const QString &path, const QString &)
{
    const OneWaitStep step;
    // A journal, a write-ahead log or its index with no file beside them was left when a file was
    // moved away without them: a file made there would take them for its own (rule 24, Log.h).
    // Named by the folder's path with every link followed, as the files beside an open file are.
    const Beside beside = Beside::Look(Beside::NameOf(path));
    const std::vector<QByteArray> left = beside.Standing();
    // Another copy of the program may have made the file meanwhile, and be writing it with its
    // journal beside it: that file is there, and is opened like any other.
    struct stat file = {};
    if (!left.empty() && ::lstat(QFile::encodeName(path).constData(), &file) == 0)
        throw Error(Failure::AlreadyExists, Describe(Failure::AlreadyExists, path));
    if (!left.empty()) {
        // The engine would read a journal, or a log that is not empty, into a new file; an index
        // or an empty log it would leave, but they too belong to the file that was moved away.
        const bool read = beside.journal.Stands() || beside.log.HoldsSomething();
        const bool one = left.size() == 1;
        const QString them = one ? QStringLiteral("it") : QStringLiteral("them");
        const QString kept =
            read ? QStringLiteral("A new survey made there would be read with %1, so Kestrova has made none.")
                       .arg(them)
                 : QStringLiteral("%1 to that survey, so Kestrova has made no new survey beside %2.")
                       .arg(one ? QStringLiteral("It belongs") : QStringLiteral("They belong"), them);
        throw Error(
            Failure::LeftWithoutFile,
            QStringLiteral("%1 is not there, but beside where it belongs %2 %3, which the database engine "
                           "keeps beside a survey: %4 left behind when a survey was moved away without "
                           "%5. %6 Move %5 to the survey %7 to (or out of the folder, keeping %5), then "
                           "start Kestrova again.")
                .arg(QDir::toNativeSeparators(path), one ? QStringLiteral("is") : QStringLiteral("are"),
                     NamesOf(left), one ? QStringLiteral("it was") : QStringLiteral("they were"), them, kept,
                     one ? QStringLiteral("it belongs") : QStringLiteral("they belong")));
    }
    // A folder that keeps files from being renamed or removed (chattr +a, +i) would keep the file
    // made under a name of its own from taking its name, and the making's leftovers from going:
    // nothing is made there.
    if (std::optional<Error> attribute = FirstWithAttribute({QFileInfo(path).absolutePath()}))
        throw *std::move(attribute);
    // The file is marked as ours before it takes its name: no other program ever sees it
    // unmarked. It is opened through the program's own file system, as every file of the engine's
    // is: only a journal of the engine's own is opened at its journal's name (rule 13, Journal.h).
    MakeNewFile(path, [&path](const QByteArray &made) {
        sqlite3 *handle = nullptr;
        const int rc = sqlite3_open_v2(made.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                       WatchingFileSystem());
        // Closes the file when it cannot be marked; once it is closed, there is nothing left to close.
        Connection scratch(handle, path);
        try {
            sqlite::Check(handle, rc);
            sqlite::Check(handle, sqlite3_extended_result_codes(handle, 1));
            sqlite::Exec(handle, "PRAGMA synchronous=FULL");
            sqlite::Exec(handle, QStringLiteral("PRAGMA application_id=%1").arg(ApplicationId).toUtf8());
        } catch (const sqlite::Error &error) {
            // Something stood at the name of the new file's journal as the engine opened it: told
            // as what it is, and left there.
            if (FileWatch *watch = FileWatch::Of(handle); watch && watch->TakeJournalRefusal()) {
                const Beside madeBeside = Beside::Look(made);
                throw InTheWay(
                    path,
                    madeBeside.ObstacleAt(madeBeside.journal)
                        .value_or(Obstacle{QFile::decodeName(madeBeside.journal.name), Obstacle::OtherFile}),
                    QStringLiteral("Kestrova makes a new survey whole under a name of its own beside it, %1, "
                                   "before it puts it in place, and has made none.")
                        .arg(QDir::toNativeSeparators(QFile::decodeName(made))));
            }
            // The name the file is made under is longer than its own: the engine may refuse that
            // name alone for its length.
            if ((error.code() & 0xff) == SQLITE_CANTOPEN)
                if (std::optional<Error> tooLong = PathTooLong(path, made))
                    throw *tooLong;
            Rethrow(error, path);
        }
        if (sqlite3_close(handle) != SQLITE_OK)
            throw Error(Failure::Engine,
                        Describe(Failure::Engine, path, QString::fromUtf8(sqlite3_errmsg(handle))));
        scratch.Closed();
    });
    return Open(path, dbOpenShared);
}

} // namespace platform::dao
