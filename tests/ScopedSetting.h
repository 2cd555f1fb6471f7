#pragma once

#include "platform/PendingEvents.h"
#include "platform/Runtime.h"
#include "platform/dao/Dao.h"
#include "platform/dao/SystemFiles.h"

#include <QByteArray>
#include <QtGlobal>

#include <ctime>
#include <utility>

// A program-wide setting changed for the length of a scope and put back when the scope ends, also
// when a failed assertion ends the test early. Set gives the setting its value and returns the
// value it had before.
template <typename Value, Value (*Set)(Value)>
class ScopedSetting
{
public:
    explicit ScopedSetting(Value value) : previous_(Set(std::move(value))) {}
    ~ScopedSetting() { Set(std::move(previous_)); }
    ScopedSetting(const ScopedSetting &) = delete;
    ScopedSetting &operator=(const ScopedSetting &) = delete;

private:
    Value previous_;
};

// How long opening a locked file waits.
using ScopedBusyTimeout = ScopedSetting<int, &platform::dao::Database::SetBusyTimeout>;
// How long an open that the system answers "would block" is tried again.
using ScopedHeldOpenWait = ScopedSetting<int, &platform::dao::SetHeldOpenWait>;
// The file system's link call, by which a new database file is put into place.
using ScopedLinkCall = ScopedSetting<platform::dao::LinkCall, &platform::dao::SetLinkCall>;
// The interval between two runs of pending events during long work.
using ScopedPendingEventsInterval = ScopedSetting<int, &platform::SetPendingEventsInterval>;
// How messages are shown.
using ScopedMessageHandler = ScopedSetting<platform::MessageHandler, &platform::SetMessageHandler>;
// How the desktop is asked to open a file.
using ScopedShellHandler = ScopedSetting<platform::ShellHandler, &platform::SetShellHandler>;

// Sets the TZ of the process (the local time zone of the C library, and so of Qt) for the length
// of a scope, and puts the earlier one back.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char *zone) : had_(qEnvironmentVariableIsSet("TZ")), was_(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (had_)
            qputenv("TZ", was_);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
    bool had_;
    QByteArray was_;
};
