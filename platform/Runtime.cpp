#include "platform/Runtime.h"

#include <QCoreApplication>
#include <QDebug>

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
    static MessageHandler handler = [](const QString &text, MessageIcon, const QString &title) {
        qWarning().noquote() << title << ":" << text;
    };
    return handler;
}

ShellHandler &Shell()
{
    static ShellHandler handler = [](const QString &) { return false; };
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
    const QDateTime now = Clock() ? Clock()() : QDateTime::currentDateTime();
    return now.addMSecs(-now.time().msec());
}

void SetClock(std::function<QDateTime()> clock)
{
    Clock() = std::move(clock);
}

void MsgBox(const QString &text, MessageIcon icon, const QString &title)
{
    Messages()(text, icon, title);
}

MessageHandler SetMessageHandler(MessageHandler handler)
{
    return std::exchange(Messages(), std::move(handler));
}

bool ShellOpen(const QString &path)
{
    return Shell()(path);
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
