// The attributes that keep anyone from changing a file or folder, and the choice between such an
// attribute and a permission, told for a file that the system would not let Kestrova change.
#include "platform/dao/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

namespace platform::dao {

namespace {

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

// Failure::KeptByAttribute for the file or folder marked, which has that attribute.
Error Kept(const QString &marked, Attribute attribute, const QString &words)
{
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

} // namespace

std::optional<Error> KeptByAttribute(const QString &path, const QString &words)
{
    // A folder that takes no new files and lets none go keeps the engine from making its journal
    // there; one that lets none go (append-only) is told where a removal fails, with the file.
    if (const Attribute attribute = AttributeOf(path); attribute != Attribute::None)
        return Kept(path, attribute, words);
    const QString folder = QFileInfo(path).absolutePath();
    if (AttributeOf(folder) == Attribute::Immutable)
        return Kept(folder, Attribute::Immutable, words);
    return std::nullopt;
}

std::optional<Error> KeptFromRemoval(const QString &path, const QString &words)
{
    if (const Attribute attribute = AttributeOf(path); attribute != Attribute::None)
        return Kept(path, attribute, words);
    const QString folder = QFileInfo(path).absolutePath();
    if (const Attribute attribute = AttributeOf(folder); attribute != Attribute::None)
        return Kept(folder, attribute, words);
    return std::nullopt;
}

std::optional<Error> FirstWithAttribute(const std::vector<QString> &paths)
{
    for (const QString &path : paths)
        if (const Attribute attribute = AttributeOf(path); attribute != Attribute::None)
            return Kept(path, attribute, QString());
    return std::nullopt;
}

Error NotPermitted(const QString &path, const QString &words)
{
    if (std::optional<Error> kept = KeptByAttribute(path, words))
        return *std::move(kept);
    return Error(Failure::NoPermission, Describe(Failure::NoPermission, path, words));
}

} // namespace platform::dao
