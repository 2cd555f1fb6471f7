#pragma once

#include <sqlite3.h>

// A stand-in for one of the system's calls that the engine's file layer makes, in its place for as
// long as it lives; Call is the call's own type.
template <typename Call>
class SystemCallStandIn
{
public:
    SystemCallStandIn(const char *name, Call standIn) : name_(name)
    {
        sqlite3_vfs *system = sqlite3_vfs_find("unix");
        original_ = reinterpret_cast<Call>(system->xGetSystemCall(system, name));
        system->xSetSystemCall(system, name, reinterpret_cast<sqlite3_syscall_ptr>(standIn));
    }
    ~SystemCallStandIn()
    {
        sqlite3_vfs *system = sqlite3_vfs_find("unix");
        system->xSetSystemCall(system, name_, reinterpret_cast<sqlite3_syscall_ptr>(original_));
    }
    SystemCallStandIn(const SystemCallStandIn &) = delete;
    SystemCallStandIn &operator=(const SystemCallStandIn &) = delete;
    // The system's own call, which the stand-in passes on to.
    static Call Original() { return original_; }

private:
    const char *name_;
    static inline Call original_ = nullptr;
};
