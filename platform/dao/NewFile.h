#pragma once

// The making of a new file that never replaces one (NewFile.cpp).

#include <QByteArray>
#include <QString>

#include <functional>

namespace platform::dao {

// Makes a new file at path that never replaces one: refuses when a file or folder of that name
// exists, also one that appears while it is being made. The file is made empty under a name of
// its own beside the path, given to fill, which writes it whole; then it is linked (or, on a
// drive without links, moved) into place and the folder synced, so that no other program ever
// sees it half made and nothing at the path is replaced or removed. When anything fails, fill
// included, the file's own name is removed and the failure goes on.
void MakeNewFile(const QString &path, const std::function<void(const QByteArray &made)> &fill);

// Removes the names of its own that a making gave the file now at path, should any be left
// beside it: the making removes its name just after it has put the file in place, and the
// removal changes the file's status, so a program that opened the file in between would take
// it for another program's write. Nothing is opened.
void RemoveMakingNames(const QString &path);

} // namespace platform::dao
