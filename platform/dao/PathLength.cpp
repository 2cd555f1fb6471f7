// The length of a path that the engine's file layer takes, told for a file it would not open.
#include "platform/dao/Errors.h"
#include "platform/dao/Format.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <vector>

namespace platform::dao {

namespace {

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

} // namespace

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
