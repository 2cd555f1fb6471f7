// The system's calls that the test program puts before the system's own: the engine's file system
// calls them by their names, and finds the test program's first.
#include "PowerCuts.h"

#include <cerrno>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

using Sync = int (*)(int);

// A sync of the engine's, seen before and after it goes to the system.
int Seen(int fd, Sync system)
{
    if (EngineSyncs::Syncing(fd)) {
        errno = EIO;
        return -1;
    }
    UnsyncedWrites::Syncing(fd);
    const int rc = system(fd);
    if (rc == 0) {
        UnsyncedWrites::Synced(fd);
        EngineSyncs::Synced(fd);
    }
    return rc;
}

} // namespace

// The engine's syncs of files: its file system calls the system's fdatasync (or fsync where there
// is none).
extern "C" int fdatasync(int fd)
{
    static const auto system = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fdatasync"));
    return Seen(fd, system);
}

extern "C" int fsync(int fd)
{
    static const auto system = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fsync"));
    return Seen(fd, system);
}

// The program's looks at what stands at a name, which follow no link.
extern "C" int lstat(const char *name, struct stat *info)
{
    using Look = int (*)(const char *, struct stat *);
    static const auto system = reinterpret_cast<Look>(::dlsym(RTLD_NEXT, "lstat"));
    const int rc = system(name, info);
    AfterTheLook::Looked(name);
    return rc;
}
