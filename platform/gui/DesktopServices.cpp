#include "platform/gui/DesktopServices.h"

#include "platform/Runtime.h"
#include "platform/gui/MessageBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace platform {

namespace {

// The most of what the opener wrote to its outputs that a message tells: its last bytes,
// where its words on what went wrong are.
constexpr qint64 OpenerWordsLimit = 2000;

// The opener's cause, in a line or two of its own words: its last two lines, where the shell's word
// for each program it tried that is not there (xdg-open tries more than a dozen browsers in turn)
// is told in one line naming them all, and where a tool it ran complains at how it was called
// (xdg-mime, asked for the program of a file whose type the system could not tell), that complaint
// and the tool's pointer to its help are left out. The opener's own complaint at how it was called
// stays, its pointer to its help not. Empty where nothing is left.
QString Cause(const QString &words, const QString &opener)
{
    // The shell's word for a program it did not find, with the line of the script that ran it: dash:
    // "/usr/bin/xdg-open: 882: firefox: not found"; bash: "...: line 882: firefox: command not found".
    static const QRegularExpression notFound(
        QStringLiteral("^.*: (line )?[0-9]+: ([^:]+): (command )?not found$"));
    static const QRegularExpression help(QStringLiteral("^Try '([^' ]+) --help' for more information\\.$"));
    QStringList lines;
    QStringList missing;
    qsizetype missingAt = -1;
    for (const QString &written : words.split(QLatin1Char('\n'))) {
        const QString line = written.trimmed();
        if (line.isEmpty())
            continue;
        if (const QRegularExpressionMatch found = notFound.match(line); found.hasMatch()) {
            if (missing.isEmpty()) {
                missingAt = lines.size();
                lines.append(QString());
            }
            missing.append(found.captured(2));
            continue;
        }
        if (const QRegularExpressionMatch pointer = help.match(line); pointer.hasMatch()) {
            const QString tool = pointer.captured(1);
            if (tool != opener && !lines.isEmpty() && lines.back().startsWith(tool + QLatin1Char(':')))
                lines.removeLast();
            continue;
        }
        lines.append(line);
    }
    if (!missing.isEmpty())
        lines[missingAt] = QStringLiteral("%1 found none of the programs it tried: %2.")
                               .arg(opener, missing.join(QStringLiteral(", ")));
    return lines.mid(std::max<qsizetype>(0, lines.size() - 2)).join(QLatin1Char('\n'));
}

// How the opener ended, with what its status means where it is one that xdg-open gives.
QString StatusTold(const QString &opener, int status)
{
    const QString ended = QStringLiteral("%1 ended with status %2").arg(opener).arg(status);
    switch (status) {
    case 1:
        return ended + QStringLiteral(": it was not called in a way it takes.");
    case 2:
        return ended + QStringLiteral(": the file it was given is not there.");
    case 3:
        return ended + QStringLiteral(": a program it needs was not found.");
    case 4:
        return ended + QStringLiteral(": opening the file failed.");
    default:
        return ended + QLatin1Char('.');
    }
}

// One run of the desktop's opener, xdg-open, which hands a file to the program that the desktop
// opens it with, and ends once that program has taken it (or, on some desktops, once that program
// has ended). The opener's output and error output go to a file of its own, from which its words
// are read once it has ended: the program it starts inherits them, and may write to them after the
// opener has ended, or after Kestrova has ended, which a pipe would not take. The file's name is
// removed as soon as the opener has it open, so nothing is left of it in the temporary folder.
// An opening still under way when Kestrova ends is left to go on: the opener is never stopped,
// as destroying its process would stop it.
class Opening : public QObject
{
public:
    // The openings under way. Kept where nothing frees them, also when the program ends, so that
    // the leak check at its end counts those still under way as kept, not as lost.
    static QSet<Opening *> &UnderWay()
    {
        static auto *const underWay = new QSet<Opening *>;
        return *underWay;
    }

    Opening(const QString &opener, const QString &path, OpenDone done) : done_(std::move(done))
    {
        words_.setFileTemplate(QDir(QDir::tempPath()).filePath(QStringLiteral("kestrova-open-XXXXXX.txt")));
        process_.setProgram(opener);
        // The opener takes the file as a URL, as the desktop's other programs hand files to it.
        process_.setArguments({QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded())});
        process_.setStandardInputFile(QProcess::nullDevice());
        connect(&process_, &QProcess::started, this, [this] { LetNameGo(); });
        connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                End(QStringLiteral("%1 could not be started: %2")
                        .arg(QDir::toNativeSeparators(process_.program()), process_.errorString()));
        });
        connect(&process_, &QProcess::finished, this, [this](int status, QProcess::ExitStatus how) {
            if (how == QProcess::NormalExit && status == 0) {
                End(QString());
                return;
            }
            // Its own words on the cause where it gave any, otherwise how it ended.
            const QString name = QFileInfo(process_.program()).fileName();
            const QString cause = Cause(Words(), name);
            if (!cause.isEmpty())
                End(cause);
            else if (how == QProcess::NormalExit)
                End(StatusTold(name, status));
            else
                End(QStringLiteral("%1 stopped before it had ended.").arg(name));
        });
    }

    void Start()
    {
        UnderWay().insert(this);
        // Openers and the programs they run tell what went wrong on either output, so both go to
        // the file, each appended where the other left off.
        if (words_.open()) {
            process_.setStandardOutputFile(words_.fileName(), QIODevice::Append);
            process_.setStandardErrorFile(words_.fileName(), QIODevice::Append);
        } else {
            process_.setStandardOutputFile(QProcess::nullDevice());
            process_.setStandardErrorFile(QProcess::nullDevice());
        }
        process_.start();
    }

private:
    void LetNameGo()
    {
        if (words_.isOpen() && !unnamed_) {
            unnamed_ = true;
            words_.setAutoRemove(false);
            ::unlink(QFile::encodeName(words_.fileName()).constData());
        }
    }

    // The opener's last words, as it wrote them.
    QString Words()
    {
        if (!words_.isOpen() || !words_.seek(std::max<qint64>(0, words_.size() - OpenerWordsLimit)))
            return QString();
        return QString::fromLocal8Bit(words_.readAll()).trimmed();
    }

    void End(const QString &failure)
    {
        if (ended_)
            return;
        ended_ = true;
        LetNameGo();
        // Once the opener's signal has returned, this goes and the one who asked is told.
        QMetaObject::invokeMethod(
            qApp,
            [this, failure] {
                const OpenDone done = std::move(done_);
                UnderWay().remove(this);
                delete this;
                if (done)
                    done(failure);
            },
            Qt::QueuedConnection);
    }

    OpenDone done_;
    QProcess process_;
    QTemporaryFile words_;
    // Whether the file's name has been removed.
    bool unnamed_ = false;
    bool ended_ = false;
};

// The desktop's opener, xdg-open, as the shell finds it: the first file of that name in a folder
// of the PATH that the user may run; empty where there is none. Looked at with the system's stat:
// Qt's look (statx), with which it finds programs, takes a sandbox that refuses that call, as some
// container runtimes do, for no file at all.
QString FindOpener()
{
    for (const QByteArray &folder : qgetenv("PATH").split(':')) {
        if (folder.isEmpty())
            continue;
        const QByteArray name = QFile::encodeName(
            QDir::cleanPath(QDir::current().absoluteFilePath(QFile::decodeName(folder) + "/xdg-open")));
        struct stat there = {};
        if (::stat(name.constData(), &there) == 0 && S_ISREG(there.st_mode) &&
            ::access(name.constData(), X_OK) == 0)
            return QFile::decodeName(name);
    }
    return QString();
}

void OpenWithTheDesktop(const QString &path, OpenDone done)
{
    const QString opener = FindOpener();
    if (opener.isEmpty()) {
        if (done)
            done(QStringLiteral("No program that opens files on this desktop was found: xdg-open is not "
                                "installed (it comes with the package xdg-utils)."));
        return;
    }
    auto *opening = new Opening(opener, path, std::move(done));
    opening->Start();
}

// The value of one of Qt's command-line options, "-name value" or "--name value", as Qt reads its
// arguments (the last one given counts); null where it is not given.
const char *OptionValue(int argc, char **argv, const char *name)
{
    const char *value = nullptr;
    for (int i = 1; i + 1 < argc; ++i) {
        const char *option = argv[i];
        if (option[0] != '-')
            continue;
        if (option[1] == '-')
            ++option;
        if (std::strcmp(option + 1, name) == 0)
            value = argv[++i];
    }
    return value;
}

// Whether Qt would show the windows through its X11 platform and no other: the platforms asked for
// with -platform or QT_QPA_PLATFORM (a list tried in turn, each name perhaps followed by options
// after a colon) are all X11's; or none is asked for, and Qt takes its own, X11's, which in a
// Wayland session it may leave for Wayland's (or for X11's through Xwayland, which that session
// gives its DISPLAY). Another platform (offscreen, say) needs no display, or looks for its own.
bool OnlyX11(int argc, char **argv)
{
    QByteArray asked = OptionValue(argc, argv, "platform");
    if (asked.isEmpty())
        asked = qgetenv("QT_QPA_PLATFORM");
    if (asked.isEmpty())
        return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qgetenv("XDG_SESSION_TYPE") != "wayland";
    for (const QByteArray &platform : asked.split(';'))
        if (platform.split(':').front().trimmed().toLower() != "xcb")
            return false;
    return true;
}

// The connection to the display that the start opened to see that there is one, held until the
// platform has made its own: an X server left without a client between the two resets itself, and
// refuses connections meanwhile, or ends where it was started to end with its last client (a
// session started with xinit, say), and the platform would find no display.
xcb_connection_t *displayHeld = nullptr;

} // namespace

void InstallDesktopServices()
{
    // The application, and so the platform's connection, is made by now.
    if (displayHeld) {
        xcb_disconnect(displayHeld);
        displayHeld = nullptr;
    }
    InstallMessageBox();
    SetShellHandler(&OpenWithTheDesktop);
}

QString NoDesktop(int argc, char **argv)
{
    if (!OnlyX11(argc, argv))
        return QString();
    // The display that X11's platform would open: the one given with -display, or DISPLAY's.
    const char *given = OptionValue(argc, argv, "display");
    const bool byOption = given && *given;
    const QByteArray display = byOption ? QByteArray(given) : qgetenv("DISPLAY");
    if (display.isEmpty())
        return QStringLiteral("Kestrova shows a window, so it must be started from a graphical desktop "
                              "session, but DISPLAY is not set: start it from the desktop, or set DISPLAY "
                              "to the display of one.");
    // Opened as the platform opens it, and held until the platform has made its own connection.
    xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(connection) == 0) {
        displayHeld = connection;
        return QString();
    }
    xcb_disconnect(connection);
    return QStringLiteral("Kestrova could not open the display \"%1\" %2: start it from a graphical desktop "
                          "session, or set DISPLAY to the display of one that is running.")
        .arg(QString::fromLocal8Bit(display),
             byOption ? QStringLiteral("given with -display") : QStringLiteral("that DISPLAY names"));
}

} // namespace platform
