// Loaded into the program under an end-to-end case with LD_PRELOAD, in front of the system's
// fdatasync and fsync (the engine syncs its files with fdatasync) and of its pread and pread64
// (the engine reads its files with pread64): every sync of PostCodes.mdb or of
// PostCodes.mdb-journal is told to the case before it is made, and one of them may be held until
// the case lets it go; so may one read of either file. So the case does its part (a backup copied
// over the file, the program killed, a window closed) at one moment of an entry's write or of a
// reading of the file that it chose, however fast or slow the machine and its disk.
//
// KESTROVA_SYNC_GATE names a folder that the case and the program share:
//   log        one line for each sync of the two files: "begin NAME" before it is made, "end NAME"
//              once it is done;
//   hold       put there by the case, holding the name of one of the two files: the next sync of
//              that file takes it away (renamed to "held", so that one sync alone is held) and
//              waits
//   held       until the case deletes it, and is made then;
//   hold-read  put there by the case, holding the name of one of the two files and an offset in
//              it: the next read of that file from that offset on, made by any thread of the
//              program but its first (the one its windows run on, which the case needs to go on),
//              takes it away (renamed to "read-held") and waits
//   read-held  until the case deletes it, and is made then.
// KESTROVA_SYNC_DELAY_MS makes every sync of the two files that many milliseconds slower, as a
// slow disk does.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

using SyncCall = int (*)(int);
using ReadCall = ssize_t (*)(int, void *, size_t, off_t);

// The name of the file open as fd, when it is one of the two the case watches; else nullptr.
const char *Watched(int fd, char (&path)[4096])
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return nullptr;
    path[length] = '\0';
    const char *slash = std::strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    return std::strcmp(name, "PostCodes.mdb") == 0 || std::strcmp(name, "PostCodes.mdb-journal") == 0
               ? name
               : nullptr;
}

void Pause(long milliseconds)
{
    timespec wait = {milliseconds / 1000, (milliseconds % 1000) * 1000000};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

void Log(const char *gate, const char *what, const char *name)
{
    char path[4096];
    std::snprintf(path, sizeof path, "%s/log", gate);
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[256];
    const int length = std::snprintf(line, sizeof line, "%s %s\n", what, name);
    // One write of a short line in append mode: the lines never mix.
    if (::write(fd, line, static_cast<size_t>(length)) < 0) {
    }
    ::close(fd);
}

// Whether the case asks for this sync or read to be held: the file `hold` names this one, and
// the offset it gives, if any, is no further than `offset`. Taken away at once (renamed to
// `held`), so that the next one is not held as well.
bool TakeHold(const char *gate, const char *holdName, const char *heldName, const char *name,
              long long offset)
{
    char hold[4096], held[4096];
    std::snprintf(hold, sizeof hold, "%s/%s", gate, holdName);
    std::snprintf(held, sizeof held, "%s/%s", gate, heldName);
    const int fd = ::open(hold, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char wanted[256] = {};
    const ssize_t got = ::read(fd, wanted, sizeof wanted - 1);
    ::close(fd);
    if (got <= 0)
        return false;
    wanted[std::strcspn(wanted, "\n")] = '\0';
    char *from = std::strchr(wanted, ' ');
    if (from)
        *from++ = '\0';
    return std::strcmp(wanted, name) == 0 && (!from || std::atoll(from) <= offset) &&
           ::rename(hold, held) == 0;
}

void WaitForRelease(const char *gate, const char *heldName)
{
    char held[4096];
    std::snprintf(held, sizeof held, "%s/%s", gate, heldName);
    while (::access(held, F_OK) == 0)
        Pause(1);
}

int Gated(const char *call, int fd)
{
    static SyncCall fdatasyncOfSystem = reinterpret_cast<SyncCall>(::dlsym(RTLD_NEXT, "fdatasync"));
    static SyncCall fsyncOfSystem = reinterpret_cast<SyncCall>(::dlsym(RTLD_NEXT, "fsync"));
    const SyncCall system = std::strcmp(call, "fdatasync") == 0 ? fdatasyncOfSystem : fsyncOfSystem;
    if (!system) {
        errno = ENOSYS;
        return -1;
    }
    char path[4096];
    const char *name = Watched(fd, path);
    const char *gate = std::getenv("KESTROVA_SYNC_GATE");
    if (!name)
        return system(fd);
    if (gate) {
        Log(gate, "begin", name);
        if (TakeHold(gate, "hold", "held", name, 0)) {
            Log(gate, "held", name);
            WaitForRelease(gate, "held");
        }
    }
    if (const char *delay = std::getenv("KESTROVA_SYNC_DELAY_MS"))
        Pause(std::atol(delay));
    const int rc = system(fd);
    const int error = errno;
    if (gate)
        Log(gate, "end", name);
    errno = error;
    return rc;
}

// A read of the program's: held when the case asks for it, then made. The program's first thread
// is never held, nor is a read of another file; the file's name is looked up only while the
// case asks for a read to be held, as the program reads other files all the time.
ssize_t GatedRead(const char *call, int fd, void *buffer, size_t count, off_t offset)
{
    static ReadCall preadOfSystem = reinterpret_cast<ReadCall>(::dlsym(RTLD_NEXT, "pread"));
    static ReadCall pread64OfSystem = reinterpret_cast<ReadCall>(::dlsym(RTLD_NEXT, "pread64"));
    const ReadCall system = std::strcmp(call, "pread") == 0 ? preadOfSystem : pread64OfSystem;
    if (!system) {
        errno = ENOSYS;
        return -1;
    }
    const char *gate = std::getenv("KESTROVA_SYNC_GATE");
    if (gate && ::syscall(SYS_gettid) != ::getpid()) {
        char hold[4096];
        std::snprintf(hold, sizeof hold, "%s/hold-read", gate);
        char path[4096];
        const char *name = ::access(hold, F_OK) == 0 ? Watched(fd, path) : nullptr;
        if (name && TakeHold(gate, "hold-read", "read-held", name, static_cast<long long>(offset)))
            WaitForRelease(gate, "read-held");
    }
    return system(fd, buffer, count, offset);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) ssize_t pread(int fd, void *buffer, size_t count, off_t offset)
{
    return GatedRead("pread", fd, buffer, count, offset);
}

__attribute__((visibility("default"))) ssize_t pread64(int fd, void *buffer, size_t count, off_t offset)
{
    return GatedRead("pread64", fd, buffer, count, offset);
}

__attribute__((visibility("default"))) int fdatasync(int fd)
{
    return Gated("fdatasync", fd);
}

__attribute__((visibility("default"))) int fsync(int fd)
{
    return Gated("fsync", fd);
}
}
