#pragma once

// Work run in a child process that must end: a step that would wait for good (on a pipe, say)
// fails its test instead of holding the whole run up until the run's time limit.

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <chrono>
#include <functional>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs work in a child process, which must end within the seconds given: its word; or, where it
// did not end so, what became of it, which no work's word is: "(the start never ended)", or how
// it ended ("(the child ended by signal 9)", "(the child ended with status 3)") after whatever it
// had written. Its word is read as it comes, so a child that writes more than a pipe holds ends.
inline QString InChildThatEnds(const std::function<QString()> &work, int seconds = 60)
{
    int result[2];
    if (::pipe2(result, O_CLOEXEC) != 0)
        return "(no pipe)";
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(result[0]);
        ::close(result[1]);
        return "(no child)";
    }
    if (child == 0) {
        ::close(result[0]);
        const QByteArray text = work().toUtf8();
        qsizetype written = 0;
        while (written < text.size()) {
            const ssize_t put =
                ::write(result[1], text.constData() + written, static_cast<size_t>(text.size() - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                _exit(3);
            written += put;
        }
        _exit(0);
    }
    ::close(result[1]);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    const auto left = [&] {
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    };
    // Its word, up to the end of the pipe, which comes as the child ends.
    QByteArray text;
    bool whole = false;
    char buffer[4096];
    while (!whole) {
        pollfd readable = {result[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, left());
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t got = ::read(result[0], buffer, sizeof buffer);
        if (got > 0)
            text.append(buffer, got);
        else if (got == 0)
            whole = true;
        else if (errno != EINTR)
            break;
    }
    ::close(result[0]);
    // Then its end.
    int status = 0;
    bool ended = false;
    while (whole && !ended) {
        const pid_t waited = ::waitpid(child, &status, WNOHANG);
        if (waited == child)
            ended = true;
        else if ((waited < 0 && errno != EINTR) || left() == 0)
            break;
        else
            ::usleep(10000);
    }
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return "(the start never ended)";
    }
    if (WIFSIGNALED(status))
        return QString::fromUtf8(text) +
               QStringLiteral("(the child ended by signal %1)").arg(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0)
        return QString::fromUtf8(text) +
               QStringLiteral("(the child ended with status %1)").arg(WEXITSTATUS(status));
    return QString::fromUtf8(text);
}
