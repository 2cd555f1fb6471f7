// The open file's place: whether the file at the survey's path is still the file the program
// has open. Every write and every analysis asks first, since what is written into a file that
// is no longer at its path goes where the program will not find it again.
#include "platform/dao/Internal.h"

#include <QFile>

#include <sys/stat.h>

namespace platform::dao {

std::optional<Connection::FileIdentity> Connection::IdentityAt(const QByteArray &path)
{
    // A link is followed, as the engine follows it: what matters is the file it opened.
    struct stat info = {};
    if (::stat(path.constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino)};
}

void Connection::RecordPlace()
{
    encodedPath_ = QFile::encodeName(path_);
    identity_ = IdentityAt(encodedPath_);
    // The engine compares the path's file number with that of the file it holds: should the
    // path have led elsewhere between the engine's opening and the look above, the identity is
    // not the open file's, and the file counts as never in place.
    int moved = 0;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved)
        identity_.reset();
}

bool Connection::InPlace() const
{
    // A look at the path every time: no watch of the folder sees every way the path can come to
    // lead elsewhere (a folder above renamed, a folder made again, a copy put back, a network
    // drive), and the look costs little beside the durable write it guards.
    return identity_ && IdentityAt(encodedPath_) == identity_;
}

void Database::RequireInPlace()
{
    connection_->AwaitCheck();
    if (!connection_->InPlace())
        throw Error(Failure::Moved, Describe(Failure::Moved, connection_->Path()));
}

} // namespace platform::dao
