// What the engine may do at the names beside a database file: which file it opens there, the
// journal it writes through kept at its name, and which file it removes (rules 11 to 14,
// Journal.h).
#include "platform/dao/BesideNames.h"
#include "platform/dao/Beside.h"
#include "platform/dao/Format.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::dao {

namespace {

// The files the engine may take up at each name: the one the start judged there, and those the
// engine made there since. Each is referred to (FileReference) for as long as it counts,
// so that its device and file number stay its own: a number alone, once its file is gone, may be
// given to the next file made in the folder, which is anyone's. Each start's judgement is one
// generation of a name's files: a connection closed after another start of the same file judged
// anew changes its own generation's alone.
std::mutex OwnMutex;
struct Files
{
    quint64 generation = 0;
    std::vector<std::shared_ptr<const FileReference>> files;
    // The file at the name goes only where it holds nothing to take back.
    bool onlyCleared = false;
};
std::map<std::string, Files> Own;
quint64 Generations = 0;

bool Counts(const std::vector<std::shared_ptr<const FileReference>> &files, const FileIdentity &identity)
{
    return std::any_of(files.begin(), files.end(), [&](const std::shared_ptr<const FileReference> &file) {
        return file->Identity() == identity;
    });
}

// A file the engine made at the name, where nothing stood, and has open (which keeps its number its
// own while it is referred to): the files counted there until then are gone from the name, and
// count no longer.
void AllowMade(const std::string &name, const std::optional<FileIdentity> &identity)
{
    std::shared_ptr<const FileReference> reference =
        identity ? FileReference::On(name.c_str(), *identity) : nullptr;
    const std::lock_guard<std::mutex> guard(OwnMutex);
    std::vector<std::shared_ptr<const FileReference>> &files = Own[name].files;
    files.clear();
    if (reference)
        files.push_back(std::move(reference));
}

bool Allowed(const std::string &name, const FileIdentity &identity)
{
    const std::lock_guard<std::mutex> guard(OwnMutex);
    const auto files = Own.find(name);
    return files != Own.end() && Counts(files->second.files, identity);
}

void Forget(const std::string &name, const FileIdentity &identity)
{
    const std::lock_guard<std::mutex> guard(OwnMutex);
    const auto files = Own.find(name);
    if (files != Own.end())
        std::erase_if(files->second.files, [&](const std::shared_ptr<const FileReference> &file) {
            return file->Identity() == identity;
        });
}

bool OnlyCleared(const std::string &name)
{
    const std::lock_guard<std::mutex> guard(OwnMutex);
    const auto files = Own.find(name);
    return files != Own.end() && files->second.onlyCleared;
}

// Whether the file of that identity at the name holds nothing to take back: it is empty, or its
// first byte is 0 (a journal whose header was cleared as its write ended). A file that cannot be
// read, or that is no longer at the name, holds something as far as is known. Unlike the walk's
// opening (OpenBeside), it does not wait for a file another program holds: such a file is left,
// and a close or a start is not held up for a removal. Unlike the engine's (OpenAndKnow), it needs
// no reference: it reads one byte, changes nothing, and compares the file it opened.
bool HoldsNothing(const char *name, const FileIdentity &identity)
{
    const int fd = ::open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened = {};
    unsigned char first = 1;
    const bool nothing = ::fstat(fd, &opened) == 0 && IsFileAt(opened, identity) &&
                         (opened.st_size == 0 || (ReadFull(fd, &first, 1, 0) == SQLITE_OK && first == 0));
    ::close(fd);
    return nothing;
}

void Close(sqlite3_file *file)
{
    if (file->pMethods)
        file->pMethods->xClose(file);
    file->pMethods = nullptr;
}

// Makes a file at the name through the system's file layer, only where nothing stands there (the
// system's O_EXCL, which follows no link). The layer, failing to open a file to write, opens it to
// read where it can: only a first try that succeeded made the file.
int MakeAt(const char *name, sqlite3_file *into, int flags, int *outFlags, OpenSeen *seen)
{
    sqlite3_vfs *system = SystemLayer();
    ExpectOpen(name, &MayTakeUp);
    const int rc =
        system->xOpen(system, name, into, flags | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE, outFlags);
    *seen = TakeOpen();
    if (rc == SQLITE_OK && into->pMethods && seen->firstError == 0 && seen->identity)
        return SQLITE_OK;
    Close(into);
    return rc == SQLITE_OK ? SQLITE_CANTOPEN : rc;
}

// Copies the whole of one file open through the system's file layer into another, and syncs the
// copy (its folder too, for a file just made): SQLITE_OK, or the disk's error.
int CopyAndSync(sqlite3_file *from, sqlite3_file *to)
{
    sqlite3_int64 size = 0;
    int rc = from->pMethods->xFileSize(from, &size);
    std::vector<char> buffer(64 * 1024);
    for (sqlite3_int64 at = 0; rc == SQLITE_OK && at < size;) {
        const int amount = static_cast<int>(std::min<sqlite3_int64>(size - at, buffer.size()));
        rc = from->pMethods->xRead(from, buffer.data(), amount, at);
        if (rc == SQLITE_OK)
            rc = to->pMethods->xWrite(to, buffer.data(), amount, at);
        at += amount;
    }
    return rc == SQLITE_OK ? to->pMethods->xSync(to, SQLITE_SYNC_NORMAL) : rc;
}

// Makes the journal the engine writes through again at its name, where nothing stands: a copy of
// it, made only where nothing stood, synced with its folder (the system's file layer syncs the
// folder of a journal it made at the journal's first sync), which the engine writes through from
// then on. A copy that could not be finished is removed: the next start would take it for the
// journal.
JournalPlace MakeJournalAgain(KeptFile &journal)
{
    std::vector<std::max_align_t> storage = RoomForASystemFile();
    auto *made = reinterpret_cast<sqlite3_file *>(storage.data());
    int flags = 0;
    OpenSeen seen;
    const int rc =
        MakeAt(journal.name.c_str(), made, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MAIN_JOURNAL, &flags, &seen);
    JournalPlace place;
    if (rc != SQLITE_OK) {
        // Something was put at the name since it was looked at.
        if (seen.firstError == EEXIST) {
            place.outcome = JournalPlace::InTheWay;
            return place;
        }
        place.outcome = JournalPlace::Failed;
        place.error = rc;
        place.number = seen.firstError;
        return place;
    }
    if (const int copied = CopyAndSync(journal.real, made); copied != SQLITE_OK) {
        Close(made);
        RemoveIfStill(QByteArray::fromStdString(journal.name), *seen.identity);
        place.outcome = JournalPlace::Failed;
        place.error = copied;
        return place;
    }
    Close(journal.real);
    journal.real = made;
    journal.madeAgain = std::move(storage);
    journal.identity = seen.identity;
    AllowMade(journal.name, seen.identity);
    place.outcome = JournalPlace::MadeAgain;
    return place;
}

} // namespace

quint64 JudgedBeside(const Beside &beside)
{
    const std::lock_guard<std::mutex> guard(OwnMutex);
    const quint64 generation = ++Generations;
    for (const BesideFile *at : {&beside.journal, &beside.log}) {
        Files &files = Own[at->name.toStdString()];
        files.generation = generation;
        files.files.clear();
        files.onlyCleared = false;
        if (at->kind == BesideFile::Kind::Regular && at->links == 1 && at->reference)
            files.files.push_back(at->reference);
    }
    return generation;
}

void RemoveOnlyCleared(const std::string &name, quint64 generation)
{
    const std::lock_guard<std::mutex> guard(OwnMutex);
    const auto files = Own.find(name);
    if (files != Own.end() && files->second.generation == generation)
        files->second.onlyCleared = true;
}

bool MayTakeUp(const std::string &name, const struct stat &there)
{
    return S_ISREG(there.st_mode) && there.st_nlink == 1 && Allowed(name, IdentityOf(there));
}

bool MayRemoveAtName(const std::string &name, const struct stat &there)
{
    if (!S_ISREG(there.st_mode) || !Allowed(name, IdentityOf(there)))
        return false;
    // A second name (a copy of the folder made by linking, while the program ran) keeps the file
    // whole where this one goes; but one that holds something to take back may be what the other
    // name's survey needs.
    return (there.st_nlink == 1 && !OnlyCleared(name)) || HoldsNothing(name.c_str(), IdentityOf(there));
}

int OpenAtName(const char *name, int flags, int *outFlags, KeptFile &kept, bool *refused, int *firstError)
{
    *firstError = 0;
    // A file that stood at the name as it was made there, and is gone by the time it is opened,
    // stood there for a moment: the making is tried again, a few times at most.
    int gone = 0;
    for (bool again = (flags & SQLITE_OPEN_CREATE) != 0;; again = false) {
        *refused = false;
        OpenSeen seen;
        if (flags & SQLITE_OPEN_CREATE) {
            const int rc = MakeAt(name, kept.real, flags, outFlags, &seen);
            if (rc == SQLITE_OK) {
                kept.identity = seen.identity;
                AllowMade(name, seen.identity);
                return SQLITE_OK;
            }
            if (seen.firstError != EEXIST) {
                errno = seen.firstError;
                return rc;
            }
        }
        // Something stands at the name: opened only where it is a file the engine may take up there
        // (a link is not followed, and nothing but a regular file is kept), as the system's file layer
        // opens it.
        sqlite3_vfs *system = SystemLayer();
        ExpectOpen(name, &MayTakeUp);
        const int rc = system->xOpen(system, name, kept.real,
                                     flags & ~(SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE), outFlags);
        seen = TakeOpen();
        if (rc != SQLITE_OK || !kept.real->pMethods) {
            Close(kept.real);
            // A file of the engine's own there that came to have a second name as it was opened (a
            // copy of the folder made by linking) is not written into: where it holds nothing, its
            // name goes, and the engine makes the file anew there, once (rule 14).
            struct stat there = {};
            if (seen.other && again && LookAtName(name, &there) == 0 && there.st_nlink > 1 &&
                MayRemoveAtName(name, there) && RemoveAtName(name, 1) == SQLITE_OK)
                continue;
            if (seen.other) {
                *refused = true;
                return SQLITE_CANTOPEN;
            }
            if ((flags & SQLITE_OPEN_CREATE) && seen.firstError == ENOENT && ++gone < 4)
                continue;
            errno = seen.firstError;
            return rc == SQLITE_OK ? SQLITE_CANTOPEN : rc;
        }
        if (!seen.identity) {
            Close(kept.real);
            *refused = true;
            return SQLITE_CANTOPEN;
        }
        kept.identity = seen.identity;
        if (flags & SQLITE_OPEN_READWRITE)
            *firstError = seen.firstError;
        return SQLITE_OK;
    }
}

int RemoveAtName(const char *name, int syncFolder, const std::function<bool(const struct stat *)> &mayRemove)
{
    struct stat there = {};
    if (LookAtName(name, &there) != 0) {
        const int error = errno;
        if (mayRemove && error == ENOENT)
            mayRemove(nullptr);
        return error == ENOENT ? SQLITE_IOERR_DELETE_NOENT : SQLITE_IOERR_DELETE;
    }
    const FileIdentity identity = IdentityOf(there);
    if ((mayRemove && !mayRemove(&there)) || !MayRemoveAtName(name, there))
        return SQLITE_OK;
    sqlite3_vfs *system = SystemLayer();
    const int rc = system->xDelete(system, name, syncFolder);
    if (rc == SQLITE_OK)
        Forget(name, identity);
    return rc;
}

void RemoveIfStill(const QByteArray &name, const FileIdentity &identity)
{
    struct stat there = {};
    if (LookAtName(name.constData(), &there) == 0 && IsFileAt(there, identity) &&
        ::unlink(name.constData()) == 0)
        Forget(name.toStdString(), identity);
}

JournalPlace KeepJournalAtItsName(const std::string &name, KeptFile *journal)
{
    JournalPlace place;
    struct stat there = {};
    bool found = LookAtName(name.c_str(), &there) == 0;
    if (!found && errno != ENOENT) {
        place.outcome = JournalPlace::Failed;
        place.error = SQLITE_IOERR_ACCESS;
        place.number = errno;
        return place;
    }
    if (!journal) {
        // The engine opens its journal at the name as the next write begins: only a file it may
        // take up there, the journal the start judged or one of its own (rule 13). One of its own
        // that has come to have a second name is not written into: where it holds nothing, its
        // name goes, and the engine makes its journal anew (rule 14).
        if (found && !MayTakeUp(name, there) && there.st_nlink > 1 && MayRemoveAtName(name, there)) {
            RemoveAtName(name.c_str(), 1);
            found = LookAtName(name.c_str(), &there) == 0;
            if (!found && errno != ENOENT) {
                place.outcome = JournalPlace::Failed;
                place.error = SQLITE_IOERR_ACCESS;
                place.number = errno;
                return place;
            }
        }
        if (found && !MayTakeUp(name, there))
            place.outcome = JournalPlace::InTheWay;
        return place;
    }
    if (found) {
        // Where the system could not tell which file it opened, only the name's type tells.
        if (!IsFileAt(there, journal->identity) && !(S_ISREG(there.st_mode) && !journal->identity))
            place.outcome = JournalPlace::InTheWay;
        return place;
    }
    return MakeJournalAgain(*journal);
}

} // namespace platform::dao
