// The walk over what stands beside a database file, at the names of the engine's journal, log and
// log's index: each looked at once, following no link, and judged once (rules 16 to 18, Journal.h;
// rules 23, 25 and 26, Log.h).
#include "platform/dao/Beside.h"
#include "platform/Sqlite.h"
#include "platform/dao/Format.h"
#include "platform/dao/Journal.h"
#include "platform/dao/LogFormat.h"
#include "platform/dao/SystemFiles.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::dao {

namespace {

// What the engine makes of a journal, by its first bytes: it plays one whose first byte is not 0,
// and removes it once played, also where it holds no journal's header and so nothing to play; one
// whose first byte is 0 (its header cleared as its write ended) it leaves.
BesideFile::Reading ReadJournalStart(int fd, const struct stat &info)
{
    unsigned char start[sizeof JournalMagic] = {};
    const qint64 size = std::min<qint64>(info.st_size, sizeof start);
    if (size > 0 && ReadFull(fd, start, size, 0) != SQLITE_OK)
        return BesideFile::Reading::Unreadable;
    if (size == 0 || start[0] == 0)
        return BesideFile::Reading::Nothing;
    return size == static_cast<qint64>(sizeof start) && std::memcmp(start, JournalMagic, sizeof start) == 0
               ? BesideFile::Reading::Readable
               : BesideFile::Reading::NotReadable;
}

// What the engine makes of a log, by its header.
BesideFile::Reading ReadLogStart(int fd, quint32 *format)
{
    const LogReading log = ReadLogFrom(fd, true);
    *format = log.format;
    switch (log.state) {
    case LogState::None:
        return BesideFile::Reading::Nothing;
    case LogState::NotALog:
        return BesideFile::Reading::NotReadable;
    case LogState::OtherFormat:
        return BesideFile::Reading::OtherFormat;
    case LogState::Unreadable:
        return BesideFile::Reading::Unreadable;
    case LogState::NotPermitted:
        return BesideFile::Reading::NotPermitted;
    case LogState::NoTransaction:
    case LogState::Transactions:
        break;
    }
    return BesideFile::Reading::Readable;
}

// What the engine makes of a file at the name that the walk could not open to read: the system's
// error for the opening, as the engine's own opening would meet it.
BesideFile::Reading NotOpened(int error)
{
    if (error == ENOENT || error == ENOTDIR)
        return BesideFile::Reading::Nothing;
    if (error == EACCES || error == EPERM)
        return BesideFile::Reading::NotPermitted;
    // Something other than the regular file looked at, put there at every look: the engine would
    // take up nothing there.
    if (error == EINVAL || error == ELOOP)
        return BesideFile::Reading::NotReadable;
    // Held by another program through the whole wait: nothing is known of what it holds, and the
    // disk did not fail.
    if (error == EWOULDBLOCK)
        return BesideFile::Reading::Held;
    return BesideFile::Reading::Unreadable;
}

// Whether the account may remove a file of that owner from the folder: the folder takes changes,
// and one with the sticky bit only from the file's owner, the folder's, or the administrator.
bool Removable(const QByteArray &folder, uid_t owner)
{
    struct stat info = {};
    if (::access(folder.constData(), W_OK | X_OK) != 0 || ::stat(folder.constData(), &info) != 0)
        return false;
    const uid_t account = ::geteuid();
    return (info.st_mode & S_ISVTX) == 0 || account == 0 || account == owner || account == info.st_uid;
}

// Judges whether the account may write the regular file at the name, of that owner, and remove it.
void JudgeAccess(BesideFile &at, uid_t owner)
{
    at.owner = owner;
    at.writable =
        ::access(at.name.constData(), W_OK) == 0 || (errno != EACCES && errno != EPERM && errno != EROFS);
    const qsizetype slash = at.name.lastIndexOf('/');
    at.removable = Removable(slash < 0    ? QByteArray(".")
                             : slash == 0 ? QByteArray("/")
                                          : at.name.left(slash),
                             owner);
}

// Looks once at what stands at the name. Where it is opened to be read, all that is judged of it
// is judged of the file opened; settled is false where something else stood at the name at the
// opening or after (a pipe, a link or another file put there since the look).
BesideFile LookOnce(BesideFile::Role role, const QByteArray &name, bool *settled)
{
    BesideFile at;
    at.role = role;
    at.name = name;
    struct stat info = {};
    if (::lstat(name.constData(), &info) != 0) {
        at.kind = errno == ENOENT || errno == ENOTDIR ? BesideFile::Kind::Nothing : BesideFile::Kind::Unknown;
        return at;
    }
    at.kind = S_ISREG(info.st_mode)   ? BesideFile::Kind::Regular
              : S_ISDIR(info.st_mode) ? BesideFile::Kind::Folder
              : S_ISLNK(info.st_mode) ? BesideFile::Kind::Link
                                      : BesideFile::Kind::Special;
    at.device = static_cast<quint64>(info.st_dev);
    at.inode = static_cast<quint64>(info.st_ino);
    at.links = static_cast<quint64>(info.st_nlink);
    at.size = static_cast<qint64>(info.st_size);
    at.owner = info.st_uid;
    at.mode = info.st_mode & 07777;
    if (at.kind != BesideFile::Kind::Regular)
        return at;
    // A log or an index that another name shares is not read here: it is refused as what it is. A
    // journal is read all the same: one of a change cut short that the file needs is told apart
    // (rule 17, Journal.h).
    if ((at.links > 1 && role != BesideFile::Role::Journal) || role == BesideFile::Role::Index) {
        JudgeAccess(at, info.st_uid);
        return at;
    }
    // Should another file have been put at the name since the look, its device and file number
    // are the ones the walk gives, which every later opening at the name is held to.
    const OpenedBeside opened(name, O_RDONLY);
    struct stat read = {};
    if (opened.fd < 0 || ::fstat(opened.fd, &read) != 0) {
        const int error = opened.fd < 0 ? opened.error : errno;
        *settled = error != EINVAL && error != ELOOP;
        JudgeAccess(at, info.st_uid);
        at.reading = NotOpened(error);
        return at;
    }
    at.device = static_cast<quint64>(read.st_dev);
    at.inode = static_cast<quint64>(read.st_ino);
    at.links = static_cast<quint64>(read.st_nlink);
    at.size = static_cast<qint64>(read.st_size);
    at.mode = read.st_mode & 07777;
    JudgeAccess(at, read.st_uid);
    at.reference = FileReference::On(name.constData(), IdentityOf(read));
    // The account's access was judged at the name: of the file opened, where that is still there.
    struct stat now = {};
    *settled = ::lstat(name.constData(), &now) == 0 && IsFileAt(now, IdentityOf(read));
    if (at.links > 1 && role != BesideFile::Role::Journal)
        return at;
    at.reading = role == BesideFile::Role::Journal ? ReadJournalStart(opened.fd, read)
                                                   : ReadLogStart(opened.fd, &at.format);
    // A journal left holding nothing: whose it is, its mark tells (rule 13, Journal.h).
    if (role == BesideFile::Role::Journal && at.reading == BesideFile::Reading::Nothing && at.size > 0)
        if (const std::optional<JournalOwner> mark = MarkOf(opened.fd))
            at.markedFor = std::pair{mark->device, mark->inode};
    return at;
}

// What stands at the name, looked at again while it changes as it is looked at, a few times at
// most: the last look tells.
BesideFile LookAt(BesideFile::Role role, const QByteArray &name)
{
    for (int look = 1;; ++look) {
        bool settled = true;
        BesideFile at = LookOnce(role, name, &settled);
        if (settled || look == 8)
            return at;
    }
}

} // namespace

QString AccountName(uid_t account)
{
    struct passwd entry = {};
    struct passwd *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(account, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QStringLiteral("number %1").arg(account);
}

QString BesideFile::OwnerName() const
{
    return AccountName(owner);
}

QByteArray Beside::NameOf(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return QFile::encodeName(canonical);
    // A file that is not there (yet) is named by its folder's path with every link followed.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return QFile::encodeName(folder.isEmpty() ? path : folder + '/' + info.fileName());
}

Beside Beside::Look(const QByteArray &file)
{
    Beside beside;
    beside.file = file;
    beside.journal = LookAt(BesideFile::Role::Journal, file + JournalSuffix);
    beside.log = LookAt(BesideFile::Role::Log, file + LogSuffix);
    beside.index = LookAt(BesideFile::Role::Index, file + LogIndexSuffix);
    return beside;
}

std::vector<QByteArray> Beside::Standing() const
{
    std::vector<QByteArray> names;
    for (const BesideFile *at : All())
        if (at->Stands())
            names.push_back(at->name);
    return names;
}

std::optional<Obstacle> Beside::FirstObstacle() const
{
    for (const BesideFile *at : All())
        if (std::optional<Obstacle> obstacle = ObstacleAt(*at))
            return obstacle;
    return std::nullopt;
}

std::optional<Obstacle> Beside::ObstacleAt(const BesideFile &at) const
{
    const QString path = QFile::decodeName(at.name);
    switch (at.kind) {
    case BesideFile::Kind::Nothing:
    case BesideFile::Kind::Unknown:
        break;
    case BesideFile::Kind::Folder:
        return Obstacle{path, Obstacle::Folder};
    case BesideFile::Kind::Link:
        return Obstacle{path, Obstacle::Link};
    case BesideFile::Kind::Special:
        return Obstacle{path, Obstacle::Special};
    case BesideFile::Kind::Regular:
        if (at.SecondName()) {
            struct stat info = {};
            return Obstacle{path, Obstacle::SecondName,
                            ::stat(file.constData(), &info) == 0 &&
                                static_cast<quint64>(info.st_dev) == at.device &&
                                static_cast<quint64>(info.st_ino) == at.inode};
        }
        break;
    }
    return std::nullopt;
}

const BesideFile *Beside::FirstUnwritable() const
{
    for (const BesideFile *at : All())
        if (at->kind == BesideFile::Kind::Regular && !at->writable)
            return at;
    return nullptr;
}

const BesideFile *Beside::FirstNotMade(const struct stat &survey) const
{
    // Run as the administrator, the engine gives its files the survey's owner; run by another
    // account, the account's own, and a journal or log that the survey's owner's run left has that.
    const uid_t account = ::geteuid();
    const auto madeBy = [&](uid_t owner) {
        return owner == survey.st_uid || (account != 0 && owner == account);
    };
    for (const BesideFile *at : {&journal, &log}) {
        if (at->kind != BesideFile::Kind::Regular || at->links != 1)
            continue;
        // Run as the administrator, the engine takes up another account's file whatever it holds: it
        // plays a journal into the survey, reads a log with it, and gives either to the survey's
        // owner. Only the survey's owner, or the administrator, may have put a file of the
        // survey's there.
        if (account == 0 && at->owner != survey.st_uid && at->owner != account)
            return at;
        // One that holds something is judged by what it holds. One the account may not remove is
        // refused as such, once the file is held (rule 15, Journal.h).
        if (at->reading != BesideFile::Reading::Nothing || !at->removable)
            continue;
        // The engine's own journal of the survey is given the survey's permissions by the start,
        // where the account may give them (GiveTheFilesMode, Start.cpp).
        const bool ownCleared = at->ClearedJournalOf(survey) && (account == 0 || at->owner == account);
        if (!madeBy(at->owner) || (at->mode != (survey.st_mode & 0777) && !ownCleared))
            return at;
    }
    return nullptr;
}

int OpenBeside(const QByteArray &name, int flags)
{
    // Looked at first, without following a link: only a regular file is opened, as opening a
    // device may act on it (a pipe's waiting writer goes on). Should something else be put at the
    // name between the look and the opening, the opening follows no link, waits for no pipe, takes
    // no terminal, and the file opened must be the one looked at.
    struct stat looked = {};
    if (::lstat(name.constData(), &looked) != 0)
        return -1;
    if (!S_ISREG(looked.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    // A file that another program holds a lease on is waited for as the engine's own opens wait
    // for it, within the system's lease break time (OpenUnlessHeld); one still held then fails
    // with EWOULDBLOCK.
    const int fd =
        OpenUnlessHeld([](const char *file, int how, int mode) { return ::open(file, how, mode); },
                       name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != looked.st_dev ||
        opened.st_ino != looked.st_ino) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

OpenedBeside::OpenedBeside(const QByteArray &name, int flags)
    : fd(OpenBeside(name, flags)), error(fd < 0 ? errno : 0)
{}

OpenedBeside::~OpenedBeside()
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace platform::dao
