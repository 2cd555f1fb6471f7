#include "platform/dao/NewFile.h"
#include "platform/dao/Connection.h"
#include "platform/dao/Errors.h"
#include "platform/dao/Format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::dao {

namespace {

// A stand-in for the file system's link call, when a test has set one.
LinkCall LinkFile;

// Makes the link just made in a folder durable.
void SyncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return; // some file systems open no folders; the link is then as durable as they make it
    // A folder that cannot be synced leaves the link to the system's own schedule, as on file
    // systems that sync no folders; the file itself is already on the disk.
    ::fsync(fd);
    ::close(fd);
}

// Whether the open file is what MakeNewFile leaves when it is interrupted before the file is
// in place: empty (made, not yet filled), or a database of the program's own that is no more
// than its first page (marked as ours, no table in it yet). Anything else is not ours to remove.
bool IsUnfinishedNewFile(int fd)
{
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (info.st_size == 0)
        return true;
    unsigned char header[HeaderSize] = {};
    if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        !IsDatabaseHeader(header))
        return false;
    return NumberAt(header, ApplicationIdAt) == static_cast<quint32>(ApplicationId) &&
           info.st_size == static_cast<off_t>(PageSizeOf(header));
}

} // namespace

LinkCall SetLinkCall(LinkCall call)
{
    return std::exchange(LinkFile, std::move(call));
}

void MakeNewFile(const QString &path, const std::function<void(const QByteArray &made)> &fill)
{
    const QFileInfo info(path);
    // Looked at with the system's stat and lstat: Qt's look (statx) takes a sandbox that refuses
    // that call for nothing there.
    const QByteArray name = QFile::encodeName(path);
    struct stat there = {};
    if (::stat(name.constData(), &there) == 0 && S_ISDIR(there.st_mode))
        throw Error(Failure::FolderInTheWay, Describe(Failure::FolderInTheWay, path));
    if (::lstat(name.constData(), &there) == 0)
        throw Error(Failure::AlreadyExists, Describe(Failure::AlreadyExists, path));

    // The new file is made whole under a name of its own beside the path. It is made as an
    // ordinary new file is, readable and writable as the user's file mask allows, so that the
    // survey can be used from other accounts and backed up as before.
    QByteArray made;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        made = QFile::encodeName(
            QDir(info.absolutePath())
                .filePath(QStringLiteral(".%1-%2")
                              .arg(info.fileName())
                              .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'))));
        fd = ::open(made.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 100))
            throw FromSystem(errno, path);
        if (fd < 0)
            continue;
        // The file is held (flock, which the engine's own locks do not touch) for as long as it
        // is being made, so that a start that looks for what an interrupted making left behind
        // passes it by. The hold ends with the process, however it ends. Until the hold is taken
        // the file is empty and unheld, as a leftover is: another copy's start may have removed
        // it meanwhile, and the file is then made anew under another name.
        ::flock(fd, LOCK_EX);
        struct stat held = {}, named = {};
        if (::fstat(fd, &held) != 0 || ::stat(made.constData(), &named) != 0 || held.st_dev != named.st_dev ||
            held.st_ino != named.st_ino) {
            ::close(fd);
            fd = -1;
            if (attempt == 100)
                throw FromSystem(ENOENT, path);
        }
    }
    const auto removeMade = [&made, fd] {
        // Only the name this call made is removed; should that fail, the next start removes
        // it.
        ::unlink(made.constData());
        ::close(fd);
    };
    try {
        fill(made);
    } catch (...) {
        removeMade();
        throw;
    }
    // Linking never replaces: when another program made the path meanwhile, its file stays.
    // A drive without links (a memory stick's FAT, some network shares) gets the file moved into
    // place instead, by a move that likewise never replaces.
    const QByteArray target = QFile::encodeName(path);
    const int linked = LinkFile ? LinkFile(made.constData(), target.constData())
                                : ::link(made.constData(), target.constData());
    if (linked == 0) {
        removeMade();
    } else if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
        const int number = errno;
        removeMade();
        throw FromSystem(number, path);
    } else if (::renameat2(AT_FDCWD, made.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0) {
        const int number = errno;
        removeMade();
        throw FromSystem(number, path);
    } else {
        ::close(fd);
    }
    SyncFolder(info.absolutePath());
}

namespace {

// The names MakeNewFile gives beside path, found in its folder: a dot, the file's name, a dash
// and eight hexadecimal digits; the engine's journal of such a file adds JournalSuffix. The folder
// is read with the system's own calls, as this runs at every start.
struct MadeNames
{
    QByteArray folder;
    std::vector<std::string> made, journals;

    QByteArray At(const std::string &name) const { return folder + '/' + QByteArray::fromStdString(name); }
};

MadeNames FindMadeNames(const QString &path)
{
    const QFileInfo info(path);
    MadeNames found;
    found.folder = QFile::encodeName(info.absolutePath());
    const QByteArray prefix = '.' + QFile::encodeName(info.fileName()) + '-';
    const auto madeName = [&prefix](std::string_view name, bool journal) {
        constexpr std::string_view suffix = JournalSuffix;
        if (journal) {
            if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix)
                return false;
            name.remove_suffix(suffix.size());
        }
        return name.size() == static_cast<std::size_t>(prefix.size()) + 8 &&
               name.substr(0, static_cast<std::size_t>(prefix.size())) ==
                   std::string_view(prefix.constData(), static_cast<std::size_t>(prefix.size())) &&
               std::all_of(name.end() - 8, name.end(),
                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    };
    DIR *listing = ::opendir(found.folder.constData());
    if (!listing)
        return found;
    while (const dirent *entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (madeName(name, false))
            found.made.emplace_back(name);
        else if (madeName(name, true))
            found.journals.emplace_back(name);
    }
    ::closedir(listing);
    return found;
}

// Whether file names the same file as the survey's path, whose status is given.
bool NamesSurvey(const QByteArray &file, const struct stat &survey)
{
    struct stat link = {};
    return ::lstat(file.constData(), &link) == 0 && S_ISREG(link.st_mode) && link.st_dev == survey.st_dev &&
           link.st_ino == survey.st_ino;
}

} // namespace

void RemoveMakingNames(const QString &path)
{
    // A file of one name has none of a making's beside it: the folder is read only for a file
    // that has more.
    struct stat survey = {};
    if (::stat(QFile::encodeName(path).constData(), &survey) != 0 || survey.st_nlink < 2)
        return;
    const MadeNames found = FindMadeNames(path);
    for (const std::string &name : found.made) {
        const QByteArray file = found.At(name);
        // The making may remove the name itself meanwhile: whichever removal comes first, the
        // name is gone once this returns.
        if (NamesSurvey(file, survey))
            ::unlink(file.constData());
    }
}

void Database::RemoveUnfinishedNewFiles()
{
    connection_->AwaitCheck();
    const QString &path = connection_->Path();
    const MadeNames found = FindMadeNames(path);
    // A second name that a making left the file at the path was removed as the file was opened,
    // before it was stamped (RemoveMakingNames). A name of that file is never opened here: the
    // engine's locks on the file belong to the process, and closing any descriptor of the file
    // would let them go.
    struct stat survey = {};
    const bool surveyThere = ::stat(QFile::encodeName(path).constData(), &survey) == 0;
    for (const std::string &name : found.made) {
        const QByteArray file = found.At(name);
        if (surveyThere && NamesSurvey(file, survey))
            continue;
        const int fd = ::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A file still held is being made by a program that is running.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && IsUnfinishedNewFile(fd)) {
            ::unlink((file + JournalSuffix).constData());
            ::unlink(file.constData());
        }
        ::close(fd);
    }
    // A journal whose file is gone was left by a making that was ended part way. Anything else at
    // such a name (a pipe, a link, a second name of another file, refused as the engine opened its
    // journal there) is not the engine's, and is left.
    for (const std::string &name : found.journals) {
        const QByteArray journal = found.At(name);
        const QByteArray file = journal.chopped(static_cast<int>(sizeof JournalSuffix - 1));
        struct stat link = {}, there = {};
        if (::lstat(file.constData(), &link) != 0 && errno == ENOENT &&
            ::lstat(journal.constData(), &there) == 0 && S_ISREG(there.st_mode) && there.st_nlink == 1)
            ::unlink(journal.constData());
    }
}

} // namespace platform::dao
