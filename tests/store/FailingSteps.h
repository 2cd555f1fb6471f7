#pragma once

#include "PowerCuts.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// The steps that the engine's file layer takes on the survey file and its journal, seen one by one
// as they go to the system: every read, write, cut and sync, the program's own looks at the file
// beneath the engine included. While it lives it counts them, from 1, and may have one of them
// fail as a failing disk fails it: once, or for good, every later step of the same kind (on either
// file) failing too, until Mend. It stands in for the system's pread64, pwrite64 and ftruncate in the
// engine's file layer, and sees the syncs through EngineSyncs (the system's fdatasync and fsync,
// which the test program puts first).
class FailingSteps
{
public:
    enum class Kind { Read, Write, Cut, Sync };
    struct Step
    {
        Kind kind;
        bool journal; // of the journal, or of the survey itself
    };

    // Given the survey's path, every link followed.
    explicit FailingSteps(const QString &survey)
        : syncs_([](const QString &file) {
              if (Failing(QFile::encodeName(file), Kind::Sync))
                  EngineSyncs::FailThisSync(error_);
          })
    {
        survey_ = QFile::encodeName(survey);
        journal_ = survey_ + "-journal";
        seen_.clear();
        failAt_ = 0;
        forGood_.reset();
        failed_ = 0;
        sqlite3_vfs *system = sqlite3_vfs_find("unix");
        pread_ = reinterpret_cast<Pread>(system->xGetSystemCall(system, "pread64"));
        pwrite_ = reinterpret_cast<Pwrite>(system->xGetSystemCall(system, "pwrite64"));
        ftruncate_ = reinterpret_cast<Ftruncate>(system->xGetSystemCall(system, "ftruncate"));
        system->xSetSystemCall(system, "pread64", reinterpret_cast<sqlite3_syscall_ptr>(&Read));
        system->xSetSystemCall(system, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(&Write));
        system->xSetSystemCall(system, "ftruncate", reinterpret_cast<sqlite3_syscall_ptr>(&Cut));
    }
    ~FailingSteps()
    {
        sqlite3_vfs *system = sqlite3_vfs_find("unix");
        system->xSetSystemCall(system, "pread64", reinterpret_cast<sqlite3_syscall_ptr>(pread_));
        system->xSetSystemCall(system, "pwrite64", reinterpret_cast<sqlite3_syscall_ptr>(pwrite_));
        system->xSetSystemCall(system, "ftruncate", reinterpret_cast<sqlite3_syscall_ptr>(ftruncate_));
        survey_.clear();
        journal_.clear();
    }
    FailingSteps(const FailingSteps &) = delete;
    FailingSteps &operator=(const FailingSteps &) = delete;

    // The steps are counted from 1 again; the one given fails with the error given (a read always
    // with EIO), and, for good, every later step of its kind too.
    static void Fail(int step, bool forGood, int error)
    {
        seen_.clear();
        failAt_ = step;
        goodFor_ = forGood;
        error_ = error;
        forGood_.reset();
        next_.reset();
        failed_ = 0;
    }
    // The next step of the kind given (on either file) fails too, once, with the same error: the
    // next one from now on, or the next one after the step that Fail gave has failed.
    static void AlsoFailNext(Kind kind, bool afterTheStep)
    {
        next_ = kind;
        nextAfterTheStep_ = afterTheStep;
    }
    // No step fails from now on.
    static void Mend()
    {
        failAt_ = 0;
        forGood_.reset();
        next_.reset();
    }
    static const std::vector<Step> &Seen() { return seen_; }
    // How many steps failed.
    static int Failed() { return failed_; }

    static std::string Name(const Step &step)
    {
        static const char *const kinds[] = {"read", "write", "cut", "sync"};
        return std::string(kinds[static_cast<int>(step.kind)]) +
               (step.journal ? " of the journal" : " of the survey");
    }

private:
    using Pread = ssize_t (*)(int, void *, size_t, off64_t);
    using Pwrite = ssize_t (*)(int, const void *, size_t, off64_t);
    using Ftruncate = int (*)(int, off_t);

    // Whether the step of that kind on the file named is to fail; counts it where it is of the
    // survey or its journal.
    static bool Failing(const QByteArray &file, Kind kind)
    {
        if (survey_.isEmpty() || (file != survey_ && file != journal_))
            return false;
        seen_.push_back({kind, file == journal_});
        const bool atTheStep = failAt_ > 0 && static_cast<int>(seen_.size()) == failAt_;
        bool fails = atTheStep || forGood_ == kind;
        if (fails && goodFor_ && failAt_ > 0)
            forGood_ = kind;
        if (!atTheStep && next_ == kind && (!nextAfterTheStep_ || static_cast<int>(seen_.size()) > failAt_)) {
            fails = true;
            next_.reset();
        }
        if (fails)
            ++failed_;
        return fails;
    }
    static int ErrorFor(Kind kind) { return kind == Kind::Read ? EIO : error_; }

    static ssize_t Read(int fd, void *buffer, size_t size, off64_t offset)
    {
        if (Failing(NameOf(fd), Kind::Read)) {
            errno = ErrorFor(Kind::Read);
            return -1;
        }
        return pread_(fd, buffer, size, offset);
    }
    static ssize_t Write(int fd, const void *buffer, size_t size, off64_t offset)
    {
        if (Failing(NameOf(fd), Kind::Write)) {
            errno = ErrorFor(Kind::Write);
            return -1;
        }
        return pwrite_(fd, buffer, size, offset);
    }
    static int Cut(int fd, off_t size)
    {
        if (Failing(NameOf(fd), Kind::Cut)) {
            errno = ErrorFor(Kind::Cut);
            return -1;
        }
        return ftruncate_(fd, size);
    }

    const EngineSyncs syncs_;
    static inline QByteArray survey_;
    static inline QByteArray journal_;
    static inline std::vector<Step> seen_;
    static inline int failAt_ = 0;
    static inline bool goodFor_ = false;
    static inline int error_ = EIO;
    static inline std::optional<Kind> forGood_;
    static inline std::optional<Kind> next_;
    static inline bool nextAfterTheStep_ = false;
    static inline int failed_ = 0;
    static inline Pread pread_ = nullptr;
    static inline Pwrite pwrite_ = nullptr;
    static inline Ftruncate ftruncate_ = nullptr;
};
