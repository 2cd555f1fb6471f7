#include "platform/Runtime.h"

#include <QCoreApplication>
#include <QDebug>

#include <ctime>
#include <exception>
#include <utility>

namespace platform {

namespace {

QString &AppFolder()
{
    static QString folder;
    return folder;
}

std::function<QDateTime()> &Clock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

MessageHandler &Messages()
{
    static MessageHandler handler = [](const QString &text, MessageIcon, const QString &title, Answer) {
        qWarning().noquote() << title << ":" << text;
    };
    return handler;
}

ShellHandler &Shell()
{
    static ShellHandler handler = [](const QString &, const OpenDone &done) {
        if (done)
            done(QStringLiteral("No desktop is there to open files."));
    };
    return handler;
}

} // namespace

QString App_Path()
{
    if (AppFolder().isEmpty())
        return QCoreApplication::applicationDirPath();
    return AppFolder();
}

void SetAppPath(const QString &folder)
{
    AppFolder() = folder;
}

QDateTime Now()
{
    if (Clock()) {
        const QDateTime now = Clock()();
        return now.addMSecs(-now.time().msec());
    }
    // The local time of the system's clock, with its offset from UTC at this moment (daylight
    // saving included). Qt's own local time would first have the system read its time zone
    // anew, a look at /etc/localtime at every call, and on some file systems such a look makes
    // the durable write of the entry that follows take markedly longer; the zone is read anew
    // whenever the program shows a date, which is often enough to follow a change of it.
    // The seconds come from the fine clock: the C library's time() reads a copy the kernel
    // moves on only at its tick, a few milliseconds behind, so just after a second turns it
    // would still give the second before, an entry stamped earlier than the file and every
    // other clock of the system say it was made.
    timespec fine = {};
    clock_gettime(CLOCK_REALTIME, &fine);
    const std::time_t seconds = fine.tv_sec;
    std::tm local = {};
    if (!localtime_r(&seconds, &local)) {
        const QDateTime now = QDateTime::currentDateTime();
        return now.addMSecs(-now.time().msec());
    }
    return QDateTime(QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                     QTime(local.tm_hour, local.tm_min, local.tm_sec), Qt::OffsetFromUTC,
                     static_cast<int>(local.tm_gmtoff));
}

void SetClock(std::function<QDateTime()> clock)
{
    Clock() = std::move(clock);
}

void MsgBox(const QString &text, MessageIcon icon, const QString &title, Answer answer)
{
    Messages()(text, icon, title, answer);
}

MessageHandler SetMessageHandler(MessageHandler handler)
{
    return std::exchange(Messages(), std::move(handler));
}

void ShellOpen(const QString &path, OpenDone done)
{
    Shell()(path, std::move(done));
}

ShellHandler SetShellHandler(ShellHandler handler)
{
    return std::exchange(Shell(), std::move(handler));
}

QString FailureText()
{
    try {
        throw;
    } catch (const std::exception &error) {
        const QString text = QString::fromUtf8(error.what());
        return text.isEmpty() ? QStringLiteral("An unexpected failure occurred.") : text;
    } catch (...) {
        return QStringLiteral("An unexpected failure occurred.");
    }
}

} // namespace platform
