#pragma once

// What stands beside a database file (Beside.cpp), at the three names where the engine keeps files
// of its own beside the file it opened: the journal of a change (JournalSuffix), a write-ahead log
// (LogSuffix) and the log's index (LogIndexSuffix). One walk looks at the three names, following no
// link, and judges what stands at each once: what it is, whose it is, whether the engine would read
// it, and whether the clerk's account may write it and remove it. Every part of the data layer that
// asks what stands beside a file asks the walk (rules 16 to 18, Journal.h; rules 23, 25 and 26,
// Log.h).

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace platform::dao {

class FileReference;

// An account, by its name where the system knows one.
QString AccountName(uid_t account);

// What stands at one of the three names.
struct BesideFile
{
    enum class Role { Journal, Log, Index };
    // What it is, as lstat tells it: a link is a link, whatever it names.
    enum class Kind { Nothing, Regular, Folder, Link, Special, Unknown };
    // What the engine would make of it, read from its first bytes, as the engine reads them (a
    // journal's first byte, a log's header; an index is never read for this).
    enum class Reading {
        Nothing,      // no file, an empty one, a journal whose header is cleared (one that ended), an index
        Readable,     // a journal that the engine would play, or a log it reads
        NotReadable,  // what the engine would take up, but does not read as a journal or a log: a journal
                      // it would remove, a log it would write over
        OtherFormat,  // a log in a format of the log's own that this version of the engine does not read
        Unreadable,   // the disk failed to give it
        NotPermitted, // the clerk's account may not read it
        Held,         // another program holds it, and did not let it go within the wait (SystemFiles.h)
    };

    Role role = Role::Journal;
    QByteArray name;
    Kind kind = Kind::Nothing;
    quint64 device = 0;
    quint64 inode = 0;
    quint64 links = 0;
    qint64 size = 0;
    uid_t owner = 0;
    // Its permissions and special bits (st_mode & 07777).
    mode_t mode = 0;
    Reading reading = Reading::Nothing;
    // A log's format, where it is one the engine does not read.
    quint32 format = 0;
    // Whether the clerk's account may write it, and remove it from its folder (the folder takes
    // changes, and where the folder has the sticky bit, as shared folders do, the account owns the
    // file or the folder, or is the system's administrator).
    bool writable = true;
    bool removable = true;
    // A journal that holds nothing (its header cleared as its write ended) and carries the
    // program's mark (rule 4, Journal.h): the device and file number of the file it was written for.
    std::optional<std::pair<quint64, quint64>> markedFor;
    // A reference to the journal or the log that the walk read, for as long as this, or a copy of
    // it, lasts: the engine may take the file up at its name once the start has judged it (rule 13,
    // Journal.h), and its number goes to no other file meanwhile.
    std::shared_ptr<const FileReference> reference;

    bool Stands() const { return kind != Kind::Nothing; }
    bool HoldsSomething() const { return kind == Kind::Regular && size > 0; }
    // A regular file that has another name as well: a hard link of the database file or of any
    // other file.
    bool SecondName() const { return kind == Kind::Regular && links > 1; }
    // A journal with a second name that the engine would play: whose it is, the start judges
    // before it refuses it (rule 17, Journal.h).
    bool PlayableNamedTwice() const
    {
        return role == Role::Journal && SecondName() && reading == Reading::Readable;
    }
    // The engine's own journal of the file described, left holding nothing: its mark names that
    // very file. Whatever its permissions, the engine wrote it for that file.
    bool ClearedJournalOf(const struct stat &file) const
    {
        return role == Role::Journal && reading == Reading::Nothing && markedFor &&
               markedFor->first == static_cast<quint64>(file.st_dev) &&
               markedFor->second == static_cast<quint64>(file.st_ino);
    }
    // The account that owns it, by its name where the system knows one.
    QString OwnerName() const;
};

// Something at one of the three names that is no file the engine can keep there: a folder, a link
// (the engine follows none), a pipe, a device or a socket, or a second name of another file; or a
// regular file that the engine would take up but not read as what it keeps there.
struct Obstacle
{
    // SecondName: a hard link (ofTheFile: of the database file itself). JournalNamedTwice: the
    // file's own journal of a change cut short, with a second name in another place (rule 17,
    // Journal.h). NoLog, NoJournal: a regular file that the engine does not read as a log, or as a
    // journal. OtherFormat: a log in a format the engine does not read (format). OtherFile: a
    // regular file of that one name at the journal's name, put there while the program ran, which
    // is not the journal the engine writes through nor one it may take up there (rules 11 and 13,
    // Journal.h).
    enum Kind {
        Folder,
        Link,
        Special,
        SecondName,
        JournalNamedTwice,
        NoLog,
        NoJournal,
        OtherFormat,
        OtherFile
    };
    QString path;
    Kind kind;
    bool ofTheFile = false;
    quint32 format = 0;
};

// The walk over the three names beside the file of that name.
struct Beside
{
    // The name of the file the engine opens for the path given, beside which it keeps its files:
    // the path made whole, every link followed (the path itself where it leads nowhere).
    static QByteArray NameOf(const QString &path);
    // Looks at what stands at the three names beside the file of that name.
    static Beside Look(const QByteArray &file);

    QByteArray file;
    BesideFile journal;
    BesideFile log;
    BesideFile index;

    // The three, journal, log and index.
    std::array<const BesideFile *, 3> All() const { return {&journal, &log, &index}; }
    // The names of those that stand there.
    std::vector<QByteArray> Standing() const;
    // The first that is not a regular file with that one name, or nothing: what refuses a start
    // before the engine opens the file (rule 17, Journal.h, and rule 23, Log.h).
    std::optional<Obstacle> FirstObstacle() const;
    // The one given (journal, log or index) where it is not a regular file with that one name, or
    // nothing: as FirstObstacle judges each, and what is named where something is put at the
    // journal's name while the program runs (rule 11, Journal.h).
    std::optional<Obstacle> ObstacleAt(const BesideFile &at) const;
    // The first regular file there that the clerk's account may not write, or none.
    const BesideFile *FirstUnwritable() const;
    // The first file at the journal's or the log's name (one regular file of that one name) that
    // the engine would take up as its own, but that is not one it may take up, beside the survey as
    // the system describes it (rule 13, Journal.h). Run as the administrator, another account's
    // file, whatever it holds: the engine would play it, read it or write into it, give it to the
    // survey's owner and remove it. And one that holds nothing the engine would play or read, but
    // that no journal or log the engine made has: the engine gives every journal and log it makes
    // the survey's permissions, and its owner where the program runs as the administrator (the
    // account's own otherwise). The engine's own journal of the survey, left holding nothing, is
    // its own whatever its permissions (the survey's may have changed since), where the account may
    // give it the survey's: the administrator, or the account that owns it. Or none.
    const BesideFile *FirstNotMade(const struct stat &survey) const;
};

// Opens a file beside the database file that the program reads or writes itself (a journal, a log)
// with the flags given, only where it is a regular file: nothing else is opened, no link is
// followed and no pipe waited for (rule 23, Log.h); a file that another program holds is waited for
// as the engine's opens wait for it (OpenUnlessHeld, SystemFiles.h). The descriptor, or -1 with
// errno set (ENOENT where there is nothing, EINVAL for something other than a regular file,
// EWOULDBLOCK for a file still held, or the system's error).
int OpenBeside(const QByteArray &name, int flags);
// Such a file, open while this lives (fd -1 where it could not be opened, error telling why).
struct OpenedBeside
{
    int fd;
    int error;
    OpenedBeside(const QByteArray &name, int flags);
    ~OpenedBeside();
    OpenedBeside(const OpenedBeside &) = delete;
    OpenedBeside &operator=(const OpenedBeside &) = delete;
};

} // namespace platform::dao
