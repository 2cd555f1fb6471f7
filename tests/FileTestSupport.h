#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <functional>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Files looked at from outside the program, as another program or the user would see them. Every
// step is checked: a test that cannot read a file fails rather than seeing an empty one.

// The bytes of a file.
inline QByteArray Contents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return file.readAll();
}

// The rows a query gives, each a list of its column values (a null value as an invalid
// QVariant), read with a connection of the test's own.
inline std::vector<std::vector<QVariant>> QueryFile(const QString &path, const char *sql)
{
    std::vector<std::vector<QVariant>> rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path.toStdString() << ": " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return rows;
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return rows;
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::vector<QVariant> row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_NULL:
                row.emplace_back();
                break;
            case SQLITE_INTEGER:
                row.emplace_back(static_cast<qlonglong>(sqlite3_column_int64(stmt, c)));
                break;
            case SQLITE_FLOAT:
                row.emplace_back(sqlite3_column_double(stmt, c));
                break;
            default:
                row.emplace_back(
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c))));
                break;
            }
        }
        rows.push_back(std::move(row));
    }
    if (step != SQLITE_DONE)
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// Runs SQL on the file (creating it when missing) with a connection of the test's own.
inline void ExecInFile(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path.toStdString() << ": " << sqlite3_errmsg(db);
    } else if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    }
    sqlite3_close(db);
}

// A user who owns none of the test's files.
constexpr uid_t Nobody = 65534;

// Runs work in a child process, which must end within the seconds given (well within a test's time
// limit), and returns the text it gives back; or, where it did not end so, what became of it,
// which no work's text is: "(the child never ended)" (it is then killed, so that a step that would
// wait for good, on a pipe say, fails its test instead of holding the whole run up), or how it
// ended ("(the child ended by signal 11)", "(the child ended with status 4)", 4 for an exception
// thrown) after whatever it had given. Its text is read as
// it comes, so a child that gives more than a pipe holds ends.
// With unprivileged, the child runs as a clerk's account would, bound by the permissions of files
// and folders: a test run by root, whom they do not bind, runs it as Nobody, a user who does not
// own the test's files; a test run by any other user runs it as that user, whom they bind already.
inline QString InChild(const std::function<QString()> &work, bool unprivileged = false, int seconds = 30)
{
    int result[2];
    if (pipe2(result, O_CLOEXEC) != 0)
        return "(no pipe)";
    const pid_t child = fork();
    if (child < 0) {
        close(result[0]);
        close(result[1]);
        return "(no child)";
    }
    if (child == 0) {
        close(result[0]);
        if (unprivileged && geteuid() == 0 && (setgid(Nobody) != 0 || setuid(Nobody) != 0))
            _exit(2);
        // An exception stops at the child's end: unwound further, it would go on with the test
        // program's own work in the child.
        QByteArray text;
        try {
            text = work().toUtf8();
        } catch (...) {
            _exit(4);
        }
        qsizetype written = 0;
        while (written < text.size()) {
            const ssize_t put =
                write(result[1], text.constData() + written, static_cast<size_t>(text.size() - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                _exit(3);
            written += put;
        }
        _exit(0);
    }
    close(result[1]);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    const auto left = [&] {
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    };
    // Its text, up to the end of the pipe, which comes as the child ends.
    QByteArray text;
    bool whole = false;
    char buffer[4096];
    while (!whole) {
        pollfd readable = {result[0], POLLIN, 0};
        const int ready = poll(&readable, 1, left());
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t got = read(result[0], buffer, sizeof buffer);
        if (got > 0)
            text.append(buffer, got);
        else if (got == 0)
            whole = true;
        else if (errno != EINTR)
            break;
    }
    close(result[0]);
    // Then its end.
    int status = 0;
    bool ended = false;
    while (whole && !ended) {
        const pid_t waited = waitpid(child, &status, WNOHANG);
        if (waited == child)
            ended = true;
        else if ((waited < 0 && errno != EINTR) || left() == 0)
            break;
        else
            usleep(10000);
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return "(the child never ended)";
    }
    if (WIFSIGNALED(status))
        return QString::fromUtf8(text) +
               QStringLiteral("(the child ended by signal %1)").arg(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0)
        return QString::fromUtf8(text) +
               QStringLiteral("(the child ended with status %1)").arg(WEXITSTATUS(status));
    return QString::fromUtf8(text);
}

// Has the system answer "operation not permitted" to every look at a name through statx that this
// process makes from now on, as some sandboxes do (a container runtime's filter of system calls);
// with theProgramsOwnOnly, only to the looks made without AT_NO_AUTOMOUNT, with which Qt makes its
// own. The filter lasts as long as the process: it is for a child (InChild). Gives nothing, or
// what could not be set up.
inline QString RefuseTheLookAtAName(bool theProgramsOwnOnly = false)
{
    const unsigned letThrough = theProgramsOwnOnly ? AT_NO_AUTOMOUNT : 0;
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_statx, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, letThrough, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return QStringLiteral("(no filter)");
    struct statx seen = {};
    if (::statx(AT_FDCWD, "/", AT_SYMLINK_NOFOLLOW, STATX_TYPE, &seen) == 0 || errno != EPERM)
        return QStringLiteral("(the filter lets statx through)");
    // Qt's own look is refused only where every look is.
    if (QFileInfo(QStringLiteral("/")).isDir() != theProgramsOwnOnly)
        return QStringLiteral("(the filter refuses Qt's look otherwise than asked)");
    return QString();
}

// Whether a child run as Nobody (InChild with unprivileged) can pass through `folder`, and every
// folder above it, to what lies in it, as the system answers that user: permissions, groups and
// access lists all count. A folder that the test alone may enter (a TMPDIR under /root, mode
// 700) closes everything below it to that user.
inline bool NobodyPassesThrough(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    return InChild([&path] { return QString::number(access(path.constData(), X_OK)); }, true) == "0";
}

// Where a test whose child runs as Nobody makes its folder: the system's temporary folder
// (QDir::tempPath, which follows TMPDIR) when Nobody passes through it, else the first of the
// shared temporary folders that Nobody passes through and the test may write in; the system's
// temporary folder when there is none, where such a test finds its folder out of Nobody's reach.
inline QString TemporaryFolderNobodyReaches()
{
    const QString system = QDir::tempPath();
    if (NobodyPassesThrough(system))
        return system;
    for (const QString &shared : {QStringLiteral("/tmp"), QStringLiteral("/var/tmp")}) {
        const QFileInfo info(shared);
        if (info.isDir() && info.isWritable() && NobodyPassesThrough(shared))
            return shared;
    }
    return system;
}

// Makes a survey file as the program would, with rows entries, through a connection of the
// test's own.
inline void MakeStore(const QString &path, int rows,
                      const char *table = "CREATE TABLE Survey (Date DATETIME, Code SMALLINT)")
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA application_id=1263752278", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, table, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Survey VALUES (?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < rows; ++i) {
        const QByteArray date =
            QDateTime(QDate(2026, 12, 1), QTime(8, 0)).addSecs(i).toString("yyyy-MM-dd HH:mm:ss").toUtf8();
        sqlite3_bind_text(insert, 1, date.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, i % 2 ? 800 : 2000);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// Overwrites bytes in the middle of one of the file's pages in the middle of the file, as a
// failing disk or another program might: the engine's check then finds the damage, while the
// first and last rows of a survey file still read.
inline void DamageMiddlePage(const QString &path, int bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray noise(bytes, '\0');
    QRandomGenerator random(7);
    for (char &byte : noise)
        byte = static_cast<char>(random.bounded(256));
    ASSERT_TRUE(file.seek(((file.size() / 2) & ~qint64(4095)) + 200));
    ASSERT_EQ(file.write(noise), bytes);
}

// Makes a survey file of rows entries with a damaged page in its middle.
inline void MakeDamagedStore(const QString &path, int rows, int bytes)
{
    MakeStore(path, rows);
    DamageMiddlePage(path, bytes);
}
