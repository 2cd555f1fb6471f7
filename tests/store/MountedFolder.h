#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

// A folder on a file system of its own, mounted for a test where the machine allows it (as root,
// with what the file system needs), and let go when the test ends; elsewhere the test is skipped,
// with WhyNot as the reason.
class MountedFolder
{
public:
    // Runs make first, when given (the command that makes the file system's image), then mount
    // with the arguments given and the folder.
    MountedFolder(const QString &path, const QStringList &mount, const QStringList &make = {}) : path_(path)
    {
        if (geteuid() != 0) {
            why_ = "not root";
            return;
        }
        QDir().mkpath(path_);
        if ((make.isEmpty() || Run(make)) && Run(QStringList{"mount"} + mount + QStringList{path_}))
            mounted_ = true;
    }
    ~MountedFolder()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
    }
    MountedFolder(const MountedFolder &) = delete;
    MountedFolder &operator=(const MountedFolder &) = delete;

    bool Mounted() const { return mounted_; }
    const QByteArray &WhyNot() const { return why_; }
    const QString &Path() const { return path_; }

private:
    bool Run(const QStringList &command)
    {
        QProcess process;
        process.start(command.first(), command.mid(1));
        if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
            process.exitCode() == 0)
            return true;
        why_ = command.first().toUtf8() + " failed: " + process.readAllStandardError();
        return false;
    }

    QString path_;
    bool mounted_ = false;
    QByteArray why_;
};

// An ext4 file system of its own, made in an image file of 16 MiB beside the folder (the options
// given go to mkfs.ext4) and mounted at the folder, where the test may mount one.
inline MountedFolder Ext4Folder(const QString &path, const QStringList &options = {})
{
    const QString image = path + ".img";
    return MountedFolder(path, {"-o", "loop", image},
                         QStringList{"mkfs.ext4", "-q", "-F"} + options + QStringList{image, "16M"});
}

// Sets or clears an attribute of a file or folder (FS_IMMUTABLE_FL, FS_APPEND_FL), as chattr does:
// whether it could.
inline bool SetAttribute(const QString &path, int attribute, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | attribute : flags & ~attribute;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}
