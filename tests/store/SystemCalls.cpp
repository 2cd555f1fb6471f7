// The system's calls that the test program puts before the system's own: the engine's file system
// calls them by their names, and finds the test program's first.
#include "CallsAtAName.h"
#include "FailingOpens.h"
#include "PowerCuts.h"
#include "RefusedStatx.h"

#include <cerrno>
#include <cstdarg>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

using Sync = int (*)(int);

// A sync of the engine's, seen before and after it goes to the system.
int Seen(int fd, Sync system)
{
    if (const int error = EngineSyncs::Syncing(fd); error != 0) {
        KeptByTheDisk::Synced(fd, false);
        errno = error;
        return -1;
    }
    UnsyncedWrites::Syncing(fd);
    const int rc = system(fd);
    const int error = errno;
    KeptByTheDisk::Synced(fd, rc == 0);
    errno = error;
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
    const int call = CallsAtAName::Calling(name);
    const int rc = system(name, info);
    const int error = errno;
    CallsAtAName::Called(call);
    AfterTheLook::Looked(name);
    errno = error;
    return rc;
}

// The program's looks that ask the system for only some of what it knows of a file, the newer
// look that Qt's looks at files make too: a sandbox may refuse it.
extern "C" int statx(int folder, const char *name, int flags, unsigned int mask, struct statx *info)
{
    using Look = int (*)(int, const char *, int, unsigned int, struct statx *);
    static const auto system = reinterpret_cast<Look>(::dlsym(RTLD_NEXT, "statx"));
    if (RefusedStatx::Refuses()) {
        errno = EPERM;
        return -1;
    }
    const int call = CallsAtAName::Calling(name);
    const int rc = system(folder, name, flags, mask, info);
    const int error = errno;
    CallsAtAName::Called(call);
    errno = error;
    return rc;
}

namespace {

using Open = int (*)(const char *, int, ...);

// An open, of the engine's file layer or of the program's own, that a test may have fail.
int Opening(Open system, const char *name, int flags, va_list more)
{
    mode_t mode = 0;
    // O_TMPFILE holds O_DIRECTORY's bit as well: only the whole of it asks for a mode.
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)
        mode = va_arg(more, mode_t);
    BeforeTheOpen::Opening(name, flags);
    if (FailingOpens::Fails(name, flags) || LeaseNeverLetGo::Refuses(name, flags))
        return -1;
    const int call = CallsAtAName::Calling(name);
    const int fd = system(name, flags, mode);
    const int error = errno;
    CallsAtAName::Called(call);
    errno = error;
    return fd;
}

} // namespace

// The opens of files: the engine's file layer calls open64, the program's own code open.
extern "C" int open64(const char *name, int flags, ...)
{
    static const auto system = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "open64"));
    va_list more;
    va_start(more, flags);
    const int fd = Opening(system, name, flags, more);
    va_end(more);
    return fd;
}

extern "C" int open(const char *name, int flags, ...)
{
    static const auto system = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "open"));
    va_list more;
    va_start(more, flags);
    const int fd = Opening(system, name, flags, more);
    va_end(more);
    return fd;
}
