#include "platform/dao/Internal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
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

} // namespace

LinkCall SetLinkCall(LinkCall call)
{
    return std::exchange(LinkFile, std::move(call));
}

void MakeNewFile(const QString &path, const std::function<void(const QByteArray &made)> &fill)
{
    const QFileInfo info(path);
    if (info.isDir())
        throw Error(Failure::FolderInTheWay, Describe(Failure::FolderInTheWay, path));
    if (info.exists() || info.isSymLink())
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
    }
    const auto removeMade = [&made] {
        // Only the name this call made is removed; a failure leaves a stray hidden file beside
        // the survey, which harms nothing.
        ::unlink(made.constData());
    };
    if (::close(fd) != 0) {
        const int number = errno;
        removeMade();
        throw FromSystem(number, path);
    }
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
    }
    SyncFolder(info.absolutePath());
}

} // namespace platform::dao
