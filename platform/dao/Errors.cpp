#include "platform/dao/Errors.h"
#include "platform/dao/Beside.h"
#include "platform/dao/Format.h"
#include "platform/dao/SystemFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace platform::dao {

namespace {

// Whether the engine's disk I/O error, by its extended code, is the disk failing to read or write
// a file (its plain code among them, which names no step): not a lock that the file system does not
// take, nor the engine short of memory.
bool DiskFailure(int code)
{
    switch (code) {
    case SQLITE_IOERR:
    case SQLITE_IOERR_READ:
    case SQLITE_IOERR_SHORT_READ:
    case SQLITE_IOERR_WRITE:
    case SQLITE_IOERR_FSYNC:
    case SQLITE_IOERR_DIR_FSYNC:
    case SQLITE_IOERR_TRUNCATE:
    case SQLITE_IOERR_FSTAT:
    case SQLITE_IOERR_SEEK:
    case SQLITE_IOERR_DATA:
    case SQLITE_IOERR_CORRUPTFS:
    case SQLITE_IOERR_MMAP:
    case SQLITE_IOERR_SHMMAP:
    case SQLITE_IOERR_SHMSIZE:
        return true;
    default:
        return false;
    }
}

// The name that the engine's file layer makes of name as it opens it: made whole, every link
// followed; name itself where the layer cannot make it.
QByteArray EngineName(const QByteArray &name)
{
    sqlite3_vfs *system = sqlite3_vfs_find(nullptr);
    if (!system)
        return name;
    // Room for any path the system takes: the engine's own limit is what is being judged.
    std::vector<char> whole(PATH_MAX + 1, '\0');
    const int rc =
        system->xFullPathname(system, name.constData(), static_cast<int>(whole.size()), whole.data());
    return rc == SQLITE_OK || rc == SQLITE_OK_SYMLINK ? QByteArray(whole.data()) : name;
}

// The system's words for a failed call, or the engine's where the system gave none.
QString SystemWords(const sqlite::Error &error)
{
    return error.systemError() != 0 ? QString::fromLocal8Bit(std::strerror(error.systemError()))
                                    : error.message();
}

// Which of the attributes that keep anyone from changing a file the file or folder of that name
// has, as the system tells them (statx): the immutable one (chattr +i), the append-only one (chattr
// +a), or neither, also where the system does not tell.
enum class Attribute { None, Immutable, AppendOnly };
Attribute AttributeOf(const QString &path)
{
    struct statx seen = {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &seen) != 0)
        return Attribute::None;
    if (seen.stx_attributes_mask & seen.stx_attributes & STATX_ATTR_IMMUTABLE)
        return Attribute::Immutable;
    if (seen.stx_attributes_mask & seen.stx_attributes & STATX_ATTR_APPEND)
        return Attribute::AppendOnly;
    return Attribute::None;
}

// What the engine keeps at a name beside the file at path: its journal, its write-ahead log or that
// log's index, for a message that names it.
QString KeptBeside(const QString &path, const QString &beside)
{
    const QString file = QDir::toNativeSeparators(path);
    return beside.endsWith(QLatin1String(LogSuffix)) ? QStringLiteral("the write-ahead log of %1").arg(file)
           : beside.endsWith(QLatin1String(LogIndexSuffix))
               ? QStringLiteral("the index of the write-ahead log of %1").arg(file)
               : QStringLiteral("the journal of every change to %1").arg(file);
}

// The message of Failure::JournalInTheWay: what the engine keeps at inTheWay, beside the file at
// path, and what stands there instead.
QString InTheWayText(const QString &path, const QString &inTheWay, const QString &what)
{
    return QStringLiteral("The database engine keeps %1 beside it, as %2, and %3 stands there. Kestrova has "
                          "left %2 as it is: move or rename it, then try again.")
        .arg(KeptBeside(path, inTheWay), QDir::toNativeSeparators(inTheWay), what);
}

// What became of a row that a rule of the file kept out: the engine never wrote it, or Kestrova
// took it back.
enum class RowWas { NotWritten, TakenBack };

// The message of a failure in which a rule that another program put in the file kept the row
// out of the file: what the rule did, after the words "a rule that another program put in the
// file", and, where the step that failed left the file as it was (or as it was but for its first
// write mark), how it was left so.
QString RuleText(const QString &file, const QString &what, Written written, RowWas row)
{
    QString done;
    if (written != Written::Maybe)
        done = QStringLiteral("Kestrova has %1left the file as it %2. ")
                   .arg(row == RowWas::TakenBack ? QStringLiteral("taken the row back and ") : QString(),
                        written == Written::Nothing
                            ? QStringLiteral("is")
                            : QStringLiteral("was, but for the mark that Kestrova gives a survey in a write "
                                             "of its own before the survey's first entry"));
    return QStringLiteral("The row was not added to %1: a rule that another program put in the file %2. "
                          "%3Remove that rule from the file, or move the file away: a new survey is then "
                          "made at the next start.")
        .arg(file, what, done);
}

} // namespace

QString Describe(Failure failure, const QString &path, const QString &words, Written written)
{
    const QString file = QDir::toNativeSeparators(path);
    // Told only where the step that failed left the file as it was.
    const bool left = written == Written::Nothing;
    QString text;
    switch (failure) {
    case Failure::FileNotFound:
        text = QStringLiteral("%1 does not exist.").arg(file);
        break;
    case Failure::FolderInTheWay:
        text = QStringLiteral("%1 is a folder, so the database file cannot be kept there. "
                              "Move or rename that folder.")
                   .arg(file);
        break;
    case Failure::NotARegularFile:
        text = QStringLiteral("%1 is not a regular file (it is a pipe, a device or a socket), so the "
                              "database file cannot be kept there. Kestrova has left it as it is: move or "
                              "rename it.")
                   .arg(file);
        break;
    case Failure::InUse:
        text = QStringLiteral("%1 is in use by another program or another copy of Kestrova. "
                              "Close it and try again.")
                   .arg(file);
        break;
    case Failure::DiskFull:
        text = QStringLiteral("The disk that holds %1 is full. Make room on it and try again.").arg(file);
        break;
    case Failure::NoReadPermission:
        text = QStringLiteral("Kestrova has no permission to read %1, and has left it as it is. "
                              "Ask for permission to read and write it.")
                   .arg(file);
        break;
    case Failure::NoPermission:
        text = QStringLiteral("Kestrova has no permission to write %1 or its folder. "
                              "Ask for write permission on both.")
                   .arg(file);
        break;
    case Failure::ReadOnlyDisk: {
        // No permission helps here: the disk takes no writes from anyone until it is made writable,
        // and a read-only disk lets nothing be moved off it, only copied.
        const QString why = QStringLiteral(
            "A memory card with its lock switch on is read-only, and so is a disk that the system has "
            "made read-only after finding errors on it.");
        text =
            QFileInfo::exists(path)
                ? QStringLiteral("The disk that holds %1 is read-only, so Kestrova cannot write to it%2. %3 "
                                 "Unlock the card, or have the disk checked and made writable again, then "
                                 "start Kestrova again; or copy Kestrova's folder, with the survey in it, to "
                                 "a disk that can be written, and start Kestrova from there.")
                      .arg(file, left ? QStringLiteral(", and has left the file as it is") : QString(), why)
                : QStringLiteral("%1 cannot be made: the disk that holds its folder is read-only. %2 Unlock "
                                 "the card, or have the disk checked and made writable again, then start "
                                 "Kestrova again; or copy Kestrova's folder to a disk that can be written, "
                                 "and start Kestrova from there.")
                      .arg(file, why);
        break;
    }
    case Failure::Damaged:
        text = QStringLiteral("%1 is damaged. %2 a copy for repair, and move it away to begin a new survey.")
                   .arg(file, left ? QStringLiteral("Kestrova has left it as it is: keep")
                                   : QStringLiteral("Keep"));
        break;
    case Failure::NotADatabase:
        text = QStringLiteral("%1 is not a survey database of Kestrova (it belongs to another program, or it "
                              "is damaged). %2 or rename it, and a new survey is made at the next start.")
                   .arg(file, left ? QStringLiteral("Kestrova has left it as it is: move")
                                   : QStringLiteral("Move"));
        break;
    case Failure::NewerFormat:
        text = QStringLiteral("%1 was made by a newer program, in a format that this version of Kestrova "
                              "cannot use. Kestrova has left it as it is: use a newer version of Kestrova "
                              "with it, or move or rename it, and a new survey is made at the next start.")
                   .arg(file);
        break;
    case Failure::NotATable:
        text = QStringLiteral("%1 holds no survey table that Kestrova can use: another program gave the "
                              "table's name to something that is not a table. Kestrova has left it as it "
                              "is: move or rename it, and a new survey is made at the next start.")
                   .arg(file);
        break;
    case Failure::UnusableTable:
        text = QStringLiteral("%1 holds a survey table that Kestrova cannot use. Kestrova has left the file "
                              "as it is: move it away to begin a new survey.")
                   .arg(file);
        break;
    case Failure::BrokenLink:
        text = QStringLiteral("%1 is a link to a file that does not exist. Kestrova has left the link as it "
                              "is: put the file back where the link points, or remove the link to begin a "
                              "new survey.")
                   .arg(file);
        break;
    case Failure::Moved:
        text = QStringLiteral("%1 is no longer in Kestrova's folder: it, or a folder it was in, was deleted, "
                              "moved or renamed while Kestrova was running. Kestrova has made no new file in "
                              "its place. Put the file, or a copy of it, back in its place and try again, or "
                              "close Kestrova: the next start begins a new survey when there is no file.")
                   .arg(file);
        break;
    case Failure::WrittenByOther:
        text = QStringLiteral("%1 was written by another program while Kestrova was running. Kestrova has "
                              "written nothing more to it and opens it again, with every check of a start, "
                              "before the next entry is stored; an analysis that is counting the file "
                              "must end first. Try again once it has.")
                   .arg(file);
        break;
    case Failure::JournalInTheWay:
        text = InTheWayText(path, path + QLatin1String(JournalSuffix),
                            QStringLiteral("something other than a file"));
        break;
    case Failure::DiskFailed:
        text = QStringLiteral(
                   "The disk that holds %1 failed as Kestrova used it. %2Try again; should the disk "
                   "fail again, copy the file to another disk while it can still be read, together with "
                   "the files of its name that stand beside it (ending in -journal, -wal or -shm), "
                   "where there are any.")
                   .arg(file, left ? QStringLiteral("Kestrova has left the file as it is. ") : QString());
        break;
    case Failure::CannotCreate:
        text = QStringLiteral("%1 cannot be created: its folder is missing or cannot hold it. Make sure "
                              "that the folder is there and can take new files, then start Kestrova again.")
                   .arg(file);
        break;
    case Failure::AlreadyExists:
        text = QStringLiteral("%1 exists already.").arg(file);
        break;
    case Failure::NotAdded:
        text = RuleText(
            file, QStringLiteral("set it aside or changed it, and it may do the same to the rows after it"),
            written, RowWas::NotWritten);
        break;
    case Failure::RefusedByRule:
        text = RuleText(file,
                        QStringLiteral("(a check of the values, a field that must be unique, or a trigger) "
                                       "refused it, and it may refuse the rows after it"),
                        written, RowWas::NotWritten);
        break;
    case Failure::OthersChanged:
        text = RuleText(file, QStringLiteral("deleted, changed or added other rows when it was added"),
                        written, RowWas::TakenBack);
        break;
    case Failure::ChangedDuringWrite:
        text = QStringLiteral(
                   "%1 was changed by another program (a copy put over it, or the file cut short, "
                   "moved or replaced) while Kestrova was writing to it, so what Kestrova wrote may "
                   "not be in it. Kestrova has written nothing more to it, and opens the file that is "
                   "now in its place again, with every check of a start, before the next entry is "
                   "stored. Try again.")
                   .arg(file);
        break;
    case Failure::JournalOfAnotherFile:
        text = QStringLiteral(
                   "Beside %1 is %2, the unfinished change of a file that Kestrova was writing when it "
                   "was ended or the power went, and Kestrova cannot tell that %1 is that file: a "
                   "copy may have been put in its place since. Finishing the change in another file "
                   "would damage it, so Kestrova has left both as they are. Keep the journal, and "
                   "keep it with the file it belongs to: that file, as it stands, may hold a half-done "
                   "change that only the journal can take back. To go on with a copy put in its "
                   "place, move the journal alone out of the folder, then start Kestrova again. To go "
                   "on with the file that was being written, put it back as %1 with the journal "
                   "beside it, and start Kestrova, which takes the half-done change back.")
                   .arg(file, QDir::toNativeSeparators(path + QLatin1String(JournalSuffix)));
        break;
    case Failure::UnknownJournal:
        text = QStringLiteral("Beside %1 is %2, the unfinished change of another program, which was ended "
                              "while it wrote, and Kestrova cannot tell whether it was made to this file. "
                              "Kestrova has left both as they are. If %1 is a copy put in place since, move "
                              "%2 out of the folder; if not, open %1 once with the program that was changing "
                              "it, which finishes or takes back its change. Then start Kestrova again.")
                   .arg(file, QDir::toNativeSeparators(path + QLatin1String(JournalSuffix)));
        break;
    case Failure::UnknownOrder:
        text = RuleText(
            file,
            QStringLiteral("(a trigger, a check or an index) sorts or compares texts in an order that "
                           "only that program has, and Kestrova cannot keep it in that order"),
            written, RowWas::TakenBack);
        break;
    default:
        text = QStringLiteral("Kestrova could not use %1.").arg(file);
        break;
    }
    if (!words.isEmpty())
        text += '\n' + words;
    return text;
}

QString Describe(Failure failure, const QString &path, const QString &words)
{
    return Describe(failure, path, words, Written::Nothing);
}

Error FromEngine(const sqlite::Error &error, const QString &path, Written written)
{
    // A disk with no room left, wherever the engine met it: it tells one that fills up under the
    // file's pages as full, but one with no room for the index of a write-ahead log, or for a file
    // it makes beside the file, as the disk's failure, with the system's error.
    if (error.systemError() == ENOSPC || error.systemError() == EDQUOT)
        return FromSystem(error.systemError(), path);
    const QString words = error.message();
    // A file that the engine may not write, named: by an attribute that keeps anyone from changing
    // it where it has one, for want of permission otherwise.
    const auto notPermitted = [](const QString &file, const QString &told) {
        if (std::optional<Error> kept = KeptByAttribute(file, told))
            return *std::move(kept);
        return Error(Failure::NoPermission, Describe(Failure::NoPermission, file, told));
    };
    switch (error.code() & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Error(Failure::InUse, Describe(Failure::InUse, path, words));
    case SQLITE_FULL:
        return Error(Failure::DiskFull, Describe(Failure::DiskFull, path, words));
    case SQLITE_CORRUPT:
        return Error(Failure::Damaged, Describe(Failure::Damaged, path, words, written));
    case SQLITE_NOTADB:
        return Error(Failure::NotADatabase, Describe(Failure::NotADatabase, path, words, written));
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return Error(Failure::NoPermission, Describe(Failure::NoPermission, path, words));
    case SQLITE_CONSTRAINT:
        return Error(Failure::RefusedByRule, Describe(Failure::RefusedByRule, path, words, written));
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        // A path longer than the engine's file layer takes: the engine refuses it without asking
        // the system, whose last error, if any, has nothing to do with it.
        if ((error.code() & 0xff) == SQLITE_CANTOPEN)
            if (std::optional<Error> tooLong = PathTooLong(path, QFile::encodeName(path)))
                return *std::move(tooLong);
        // A disk that takes no writes refuses every file on it alike, for everyone: no file
        // beside it, nor any permission, is the cause.
        if (error.systemError() == EROFS)
            return Error(Failure::ReadOnlyDisk,
                         Describe(Failure::ReadOnlyDisk, path, SystemWords(error), written));
        // A file that another program held through the whole wait, named as the file layer met it.
        if (error.systemError() == EWOULDBLOCK)
            return HeldByAnother(path, LastHeld());
        // The file, or a file the engine keeps beside it, could not be opened, read or written:
        // for a file that is there, that is something else standing where the engine keeps its
        // own (a file it cannot open makes the file read-only to it, or fails the step), or the
        // permission of the file or of its folder.
        if (QFileInfo::exists(path)) {
            const Beside beside = Beside::Look(Beside::NameOf(path));
            // A journal with a second name that the engine would play may be the file's own, which
            // takes back a change that the failure left half made (the engine's own journal, given
            // a second name as the write ran): moved away, it would leave the file damaged. Whose
            // it is is not judged here; removing its other name is safe either way, and the next
            // start names another file's journal as such (rule 17, Journal.h).
            if (beside.journal.PlayableNamedTwice())
                return InTheWay(path,
                                Obstacle{QFile::decodeName(beside.journal.name), Obstacle::JournalNamedTwice},
                                words);
            if (const std::optional<Obstacle> obstacle = beside.FirstObstacle())
                return InTheWay(path, *obstacle, words);
            // A file beside it that nobody may change, by an attribute that the engine's opens meet
            // as a permission (an append-only journal, for one, which the system lets anyone write
            // who may write it, but only at its end), is the one to name; but only where the
            // system refused the step as not permitted, or the engine met the file as read-only: a
            // failing disk is no attribute's doing.
            if (error.systemError() == EACCES || error.systemError() == EPERM ||
                (error.code() & 0xff) == SQLITE_READONLY)
                for (const BesideFile *at : beside.All())
                    if (at->kind == BesideFile::Kind::Regular)
                        if (std::optional<Error> kept = KeptByAttribute(QFile::decodeName(at->name), words))
                            return *std::move(kept);
            // A file beside it that the program may not write is the one to name.
            if (const BesideFile *unwritable = beside.FirstUnwritable())
                return Error(Failure::NoPermission,
                             Describe(Failure::NoPermission, QFile::decodeName(unwritable->name), words));
        }
        if ((error.code() & 0xff) == SQLITE_READONLY)
            return notPermitted(path, words);
        if ((error.code() & 0xff) == SQLITE_IOERR) {
            // A file the program's user may not use is no failing disk.
            if (error.systemError() == EACCES || error.systemError() == EPERM)
                return notPermitted(path, words);
            if (DiskFailure(error.code()))
                return Error(Failure::DiskFailed, Describe(Failure::DiskFailed, path, words, written));
            return Error(Failure::Engine, Describe(Failure::Engine, path, words));
        }
        // The engine could not open a file: by the system's reason for the open that failed, where
        // it gave one (the engine's file layer tries the file for reading alone when it may not be
        // written as well, so the reason is that of its last try).
        switch (error.systemError()) {
        case EACCES:
        case EPERM:
            break;
        case EIO:
            return Error(Failure::DiskFailed,
                         Describe(Failure::DiskFailed, path, SystemWords(error), written));
        default:
            if (QFileInfo::exists(path))
                return Error(Failure::Engine, Describe(Failure::Engine, path, SystemWords(error)));
            return Error(Failure::CannotCreate, Describe(Failure::CannotCreate, path, SystemWords(error)));
        }
        if (QFileInfo::exists(path))
            return notPermitted(path, SystemWords(error));
        return Error(Failure::CannotCreate, Describe(Failure::CannotCreate, path, SystemWords(error)));
    default:
        return Error(Failure::Engine, Describe(Failure::Engine, path, words));
    }
}

Error HeldByAnother(const QString &path, const QByteArray &held)
{
    const QString name = QFile::decodeName(held);
    // The survey by the path it is known by; a file beside it with what it is to the survey.
    QString named = QDir::toNativeSeparators(path);
    for (const char *suffix : {JournalSuffix, LogSuffix, LogIndexSuffix})
        if (name.endsWith(QLatin1String(suffix)))
            named = QStringLiteral("%1, %2,").arg(QDir::toNativeSeparators(name), KeptBeside(path, name));
    return Error(Failure::HeldByAnother,
                 QStringLiteral("%1 is held by another program (a file server that shares its folder holds a "
                                "file so for a computer on the network that has it open), which did not let "
                                "it go in the time the system gives for that, so Kestrova could not open it. "
                                "Kestrova has left it as it is. Close it in the program, or on the computer, "
                                "that has it open, or have the file server let it go, then try again.")
                         .arg(named) +
                     '\n' + QString::fromLocal8Bit(std::strerror(EWOULDBLOCK)));
}

Error InTheWay(const QString &path, const Obstacle &obstacle, const QString &words)
{
    QString what;
    switch (obstacle.kind) {
    case Obstacle::Folder:
        what = QStringLiteral("a folder");
        break;
    case Obstacle::Link:
        what = QStringLiteral("a link, which the engine does not follow,");
        break;
    case Obstacle::Special:
        what = QStringLiteral("a pipe, a device or a socket");
        break;
    case Obstacle::SecondName:
        what = obstacle.ofTheFile
                   ? QStringLiteral("a second name of the survey itself (a hard link), which the engine "
                                    "would write its journal or log into")
                   : QStringLiteral("a second name of another file (a hard link), which the engine would "
                                    "write into or remove along with that file's content");
        break;
    case Obstacle::JournalNamedTwice:
        // The engine, taking the change back, would write into the file that the other name
        // shares, and that name's holder may write it meanwhile: it is never played so. Moved
        // away, it would leave the change half made in the file.
        return Error(Failure::JournalInTheWay,
                     QStringLiteral(
                         "The database engine keeps the journal of every change to %1 beside it, as %2, and "
                         "the journal of a change to %1 that was cut short stands there, with a second name "
                         "in another place (a hard link, as a copy of the folder made by linking leaves). "
                         "The survey needs that journal to take the change back, and the engine would "
                         "write into it, which the other name shares. Kestrova has left it as it is: do "
                         "not move or rename it, but remove its other name (in the copy made by linking), "
                         "then try again.")
                             .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(obstacle.path)) +
                         (words.isEmpty() ? QString() : '\n' + words));
    case Obstacle::NoLog:
        what = QStringLiteral(
            "a file that the database engine does not read as a log (a log gone bad, or another "
            "file put there; it may hold changes that a repair can recover)");
        break;
    case Obstacle::OtherFile:
        what = QStringLiteral("another file, which is not the journal that Kestrova writes through,");
        break;
    case Obstacle::NoJournal:
        what = QStringLiteral(
            "a file that the database engine does not read as a journal (a journal gone bad, or "
            "another file put there), which the engine would take for the journal of a change cut "
            "short and remove");
        break;
    case Obstacle::OtherFormat:
        what = QStringLiteral("a write-ahead log in a format (%1) that this version of the database engine "
                              "cannot read")
                   .arg(obstacle.format);
        break;
    }
    QString text = InTheWayText(path, obstacle.path, what);
    // Such a log may hold the file's latest changes, which only the program that wrote it reads.
    if (obstacle.kind == Obstacle::OtherFormat)
        text +=
            QStringLiteral(" It may hold the latest changes of %1: should it belong to that file, first open "
                           "the file once with the program that wrote the log, which writes the log "
                           "into it.")
                .arg(QDir::toNativeSeparators(path));
    if (!words.isEmpty())
        text += '\n' + words;
    return Error(Failure::JournalInTheWay, text);
}

sqlite::Error DiskReadError()
{
    return sqlite::Error(SQLITE_IOERR_READ, QString::fromUtf8(sqlite3_errstr(SQLITE_IOERR_READ)));
}

[[noreturn]] void Rethrow(const sqlite::Error &error, const QString &path, Written written)
{
    throw FromEngine(error, path, written);
}

Error FromSystem(int number, const QString &path)
{
    const QString words = QString::fromLocal8Bit(std::strerror(number));
    switch (number) {
    case ENOSPC:
    case EDQUOT:
        return Error(Failure::DiskFull, Describe(Failure::DiskFull, path, words));
    case EACCES:
    case EPERM:
        if (std::optional<Error> kept = KeptByAttribute(path, words))
            return *std::move(kept);
        return Error(Failure::NoPermission, Describe(Failure::NoPermission, path, words));
    case EROFS:
        return Error(Failure::ReadOnlyDisk, Describe(Failure::ReadOnlyDisk, path, words));
    case EISDIR:
        return Error(Failure::FolderInTheWay, Describe(Failure::FolderInTheWay, path, words));
    case EEXIST:
        return Error(Failure::AlreadyExists, Describe(Failure::AlreadyExists, path, words));
    default:
        return Error(Failure::CannotCreate, Describe(Failure::CannotCreate, path, words));
    }
}

std::optional<Error> KeptByAttribute(const QString &path, const QString &words)
{
    // A folder that takes no new files and lets none go keeps the engine from making its journal
    // there; one that lets none go (append-only) is told where a removal fails, with the file.
    QString marked = path;
    Attribute attribute = AttributeOf(path);
    if (attribute == Attribute::None) {
        marked = QFileInfo(path).absolutePath();
        if (AttributeOf(marked) != Attribute::Immutable)
            return std::nullopt;
        attribute = Attribute::Immutable;
    }
    // The system refuses the change to everyone, its administrator too, whatever the file's owner
    // and mode: no permission helps, only the attribute cleared.
    const bool folder = QFileInfo(marked).isDir();
    const bool immutable = attribute == Attribute::Immutable;
    const QString keeps =
        folder
            ? (immutable ? QStringLiteral("which keeps anyone from making, renaming or removing files in it")
                         : QStringLiteral("which keeps anyone from renaming or removing files in it"))
        : immutable ? QStringLiteral("which keeps anyone from writing, renaming or removing it")
                    : QStringLiteral("which keeps anyone from writing it other than at its end, "
                                     "and from renaming or removing it");
    const QString name = QDir::toNativeSeparators(marked);
    QString text =
        QStringLiteral("%1 has the %2 attribute, %3; only an administrator can clear it. Kestrova has "
                       "left it as it is. Ask an administrator to clear the attribute (chattr -%4 %1), "
                       "then try again.")
            .arg(name, immutable ? QStringLiteral("immutable") : QStringLiteral("append-only"), keeps,
                 immutable ? QStringLiteral("i") : QStringLiteral("a"));
    if (!words.isEmpty())
        text += '\n' + words;
    return Error(Failure::KeptByAttribute, text);
}

Error OpenedForReadingAlone(const QString &path, int readWriteError)
{
    if (readWriteError != 0)
        return FromEngine(sqlite::Error(SQLITE_CANTOPEN, QString::fromUtf8(sqlite3_errstr(SQLITE_CANTOPEN)),
                                        readWriteError),
                          path, Written::Nothing);
    return Error(Failure::NoPermission, Describe(Failure::NoPermission, path));
}

std::optional<Error> PathTooLong(const QString &path, const QByteArray &name)
{
    const sqlite3_vfs *system = sqlite3_vfs_find(nullptr);
    if (!system)
        return std::nullopt;
    // The engine opens a file only where the name of its journal, beside it, fits its limit.
    const qsizetype room = system->mxPathname - qsizetype(sizeof JournalSuffix - 1);
    const qsizetype named = EngineName(name).size();
    if (named <= room)
        return std::nullopt;
    // Told for the file's own path: name may be a longer one that the file is made under first.
    const qsizetype length = EngineName(QFile::encodeName(path)).size();
    const qsizetype most = room - (named - length);
    const bool there = QFileInfo::exists(path);
    return Error(
        Failure::PathTooLong,
        QStringLiteral(
            "%1 cannot be %2: its path is %3 bytes long, and the database engine %4 a file only at a "
            "path of up to %5 bytes (the path made whole, every link followed). %6Move Kestrova's "
            "folder%7 to a folder with a shorter path, then start Kestrova again.")
            .arg(QDir::toNativeSeparators(path), there ? QStringLiteral("opened") : QStringLiteral("made"),
                 QString::number(length), there ? QStringLiteral("opens") : QStringLiteral("makes"),
                 QString::number(most),
                 there ? QStringLiteral("Kestrova has left the file as it is. ") : QString(),
                 there ? QStringLiteral(", with the survey in it,") : QString()));
}

} // namespace platform::dao
