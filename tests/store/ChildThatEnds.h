#pragma once

// Work run in a child process that must end: a step that would wait for good (on a pipe, say)
// fails its test instead of holding the whole run up until the run's time limit.

#include <QByteArray>
#include <QString>

#include <functional>

#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Waits for a child process at most that long: its status, or -1 where it has not ended (it is
// then killed).
inline int AwaitChild(pid_t child, int seconds)
{
    for (int tenths = 0; tenths < seconds * 10; ++tenths) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            return status;
        ::usleep(100000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return -1;
}

// Runs work in a child process, which must end: its word, or what kept it from ending.
inline QString InChildThatEnds(const std::function<QString()> &work, int seconds = 60)
{
    int result[2];
    if (::pipe(result) != 0)
        return "(no pipe)";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(result[0]);
        const QByteArray text = work().toUtf8();
        _exit(::write(result[1], text.constData(), static_cast<size_t>(text.size())) == text.size() ? 0 : 3);
    }
    ::close(result[1]);
    // Far longer than the work takes on any machine: a start that waits for a pipe never ends.
    const int status = AwaitChild(child, seconds);
    QByteArray text;
    char buffer[4096];
    ::fcntl(result[0], F_SETFL, O_NONBLOCK);
    for (ssize_t got; (got = ::read(result[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, got);
    ::close(result[0]);
    if (status < 0)
        return "(the start never ended)";
    return QString::fromUtf8(text);
}
