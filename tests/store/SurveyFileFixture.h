#pragma once

// What the tests of the survey file share: helpers that read and change files as other programs
// do, and the fixtures for the store alone and for the store with the main window and report.
#include "store/StoreFixture.h"

#include "QtPrinters.h"
#include "ScopedSetting.h"
#include "Waiting.h"
#include "analysis/AnalysisFixture.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The parts of a table of points (kills, power cuts, failures) that a test tries in turn, each a
// case of its own that ctest runs apart: part `index`, from 0, of `of` parts as even as the count
// lets them be. PointsOf gives its points from and up to, not taking, to, of the points 0 to
// count - 1; of two halves, the first takes the middle point of an odd count.
struct Part
{
    int index;
    int of;
    bool IsLast() const { return index == of - 1; }
};
inline constexpr Part FirstHalf{0, 2};
inline constexpr Part SecondHalf{1, 2};

inline std::pair<int, int> PointsOf(int count, Part part)
{
    const auto start = [&](int index) { return (count * index + part.of - 1) / part.of; };
    return {start(part.index), start(part.index + 1)};
}

// The bytes of a file, or a marker where it cannot be read (a folder in its place, a file the
// test's user may not read), so that "unchanged" can be checked for every bad input alike. A
// pipe or other special file is never opened (opening a pipe waits for a writer): its kind and
// identity stand for it.
inline QByteArray BytesOrMarker(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode) &&
        !S_ISDIR(info.st_mode))
        return QByteArray("(special file ") + QByteArray::number(info.st_mode, 8) + ' ' +
               QByteArray::number(static_cast<qulonglong>(info.st_ino)) + ')';
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(unreadable)";
    return file.readAll();
}

inline QStringList Listing(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Makes a survey file as the program would, then writes bytes into its header as a newer
// version of the database engine would.
inline void MakeNewerStore(std::initializer_list<std::pair<qint64, char>> bytes)
{
    MakeStore(SurveyDatabasePath(), 3);
    QFile file(SurveyDatabasePath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    for (const auto &[offset, byte] : bytes) {
        ASSERT_TRUE(file.seek(offset));
        ASSERT_EQ(file.write(&byte, 1), 1);
    }
}

// Makes a survey file as the program would, then writes bytes over its header from byte 16 on,
// as a failing disk or another program might, leaving the 16 bytes that say it is a database.
inline void MakeStoreWithHeaderFrom16(const QByteArray &bytes)
{
    MakeStore(SurveyDatabasePath(), 3);
    QFile file(SurveyDatabasePath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(16));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The bytes this process has read from files so far, as the system counts them: a check of
// the whole file reads the whole file, one cut short much less.
inline qint64 BytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read /proc/self/io";
        return 0;
    }
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// Lets the system's cache of a file go, where the system can, so that the file is read from
// the disk next; elsewhere the file stays as it is.
inline void DropFromCache(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path.toStdString();
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// A survey of years of entries, made in one statement: a file whose check takes a while, also
// from the system's cache (the check reads it twice through, page by page and row by row).
inline void MakeLargeStore(const QString &path, int rows)
{
    const QByteArray sql = "PRAGMA application_id=1263752278;"
                           "CREATE TABLE Survey (Date DATETIME, Code SMALLINT);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                           QByteArray::number(rows) +
                           ") INSERT INTO Survey SELECT '2026-12-01 08:00:00', 800 + i % 9000 FROM n;";
    ExecInFile(path, sql.constData());
}

// The postcodes of a survey file's entries, in the order they were added.
inline std::vector<int> Codes(const QString &path)
{
    std::vector<int> codes;
    for (const auto &row : QueryFile(path, "SELECT Code FROM Survey ORDER BY rowid"))
        codes.push_back(row.at(0).toInt());
    return codes;
}

inline std::vector<int> Joined(std::vector<int> first, const std::vector<int> &then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// What the engine's check of a sound file gives.
inline const std::vector<std::vector<QVariant>> Sound{{"ok"}};

// Copies a file's bytes over another file in place, as cp does: the same file, its content
// replaced.
inline void CopyOver(const QString &from, const QString &to)
{
    const QByteArray bytes = Contents(from);
    QFile file(to);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Runs a command of the system on the test's files (cp -a, as a restore or sync tool copies a
// folder); the test fails when it does.
inline void Shell(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
}

// The message of a start that must be refused; the test fails where the file is opened, and the
// message is then empty.
inline QString RefusedStart()
{
    try {
        OpenSurveyDatabase();
    } catch (const StoreError &error) {
        return error.text();
    }
    ADD_FAILURE() << "the file was opened";
    return QString();
}

// Another tool switches the survey to a write-ahead log and ends with an entry (4000) in the log,
// not yet in the file.
inline void LeaveAnEntryInALog(const QString &path)
{
    const QString left = InChild([&] {
        sqlite3 *db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; INSERT INTO Survey VALUES ('2026-12-02 09:00:00', 4000);",
                     nullptr, nullptr, nullptr);
        return QString::number(QFileInfo(path + "-wal").size());
    });
    ASSERT_GT(left.toLongLong(), 0) << left.toStdString();
}

class SurveyFile : public StoreFixture
{
protected:
    // Its tests hand the file and its folder to a child run as Nobody.
    SurveyFile() : StoreFixture(FolderFor::AlsoNobody) {}

    void TearDown() override
    {
        EndHolder();
        chmod(QFile::encodeName(folder.path()).constData(), 0700);
        StoreFixture::TearDown();
    }

    // What the clerk sees from a start and one entry: the message of the first step that
    // fails, or nothing when the entry was stored.
    QString StartAndStore()
    {
        try {
            OpenSurveyDatabase();
        } catch (const StoreError &error) {
            return error.text();
        }
        postcodeBox = "0800";
        AddSurveyEntry();
        CloseSurveyStore();
        return messages.empty() ? QString() : messages.back().text;
    }

public:
    // Hands the folder (and the file, when there is one) to the child's user, with the given
    // permissions.
    void Permit(mode_t folderMode, std::optional<mode_t> fileMode, bool fileToChild)
    {
        const QByteArray file = QFile::encodeName(SurveyDatabasePath());
        if (geteuid() == 0 && fileToChild) {
            ASSERT_EQ(chown(file.constData(), Nobody, Nobody), 0);
        }
        if (fileMode) {
            ASSERT_EQ(chmod(file.constData(), *fileMode), 0);
        }
        ASSERT_EQ(chmod(QFile::encodeName(folder.path()).constData(), folderMode), 0);
    }

    // Another program opens the file and runs the SQL, and holds the file so until the case
    // ends.
    void HoldInAnotherProcess(const char *sql)
    {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        holderProcess = fork();
        if (holderProcess == 0) {
            close(ready[0]);
            sqlite3 *db = nullptr;
            const bool held = sqlite3_open(SurveyDatabasePath().toUtf8().constData(), &db) == SQLITE_OK &&
                              sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
            if (!held || write(ready[1], "1", 1) != 1)
                _exit(2);
            for (;;)
                pause();
        }
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the other program could not hold the file";
        close(ready[0]);
    }

    void EndHolder()
    {
        if (holder)
            sqlite3_close(holder);
        holder = nullptr;
        if (holderProcess > 0) {
            kill(holderProcess, SIGKILL);
            waitpid(holderProcess, nullptr, 0);
        }
        holderProcess = 0;
    }

    void StoreEntries(std::initializer_list<const char *> codes)
    {
        for (const char *code : codes) {
            postcodeBox = code;
            AddSurveyEntry();
        }
    }

    // Begins a case anew: the survey let go, nothing told, and no survey file, journal, log or
    // index at the survey's path.
    void Afresh()
    {
        const QString path = SurveyDatabasePath();
        CloseSurveyStore();
        messages.clear();
        for (const QString &name : {path, path + "-journal", path + "-wal", path + "-shm"})
            QFile::remove(name);
    }

    // Begins a case anew: a fresh survey, with nothing beside it, opened and an entry stored.
    // Given a copy's name, the file is copied there while the program holds it, between two of
    // its writes, and one more entry is stored: the copy differs from the file only in that one.
    void BeginWithEntries(const QString &copy = QString())
    {
        const QString path = SurveyDatabasePath();
        CloseSurveyStore();
        QFile::remove(path);
        QFile::remove(path + "-journal");
        if (!copy.isEmpty())
            QFile::remove(copy);
        messages.clear();
        MakeStore(path, 3000);
        OpenSurveyDatabase();
        StoreEntries({"2000"});
        if (!copy.isEmpty()) {
            ASSERT_TRUE(QFile::copy(path, copy));
            StoreEntries({"0800"});
        }
        ASSERT_TRUE(messages.empty());
    }

    // Makes a survey of 3,000 entries afresh, with nothing beside it and no message told, for
    // the entries given to be stored into it and confirmed: the postcodes the survey then holds
    // are returned.
    std::vector<int> FreshSurveyFor(const std::vector<const char *> &stored)
    {
        const QString path = SurveyDatabasePath();
        CloseSurveyStore();
        QFile::remove(path);
        QFile::remove(path + "-journal");
        messages.clear();
        MakeStore(path, 3000);
        std::vector<int> confirmed = Codes(path);
        for (const char *code : stored)
            confirmed.push_back(QString(code).toInt());
        return confirmed;
    }

    // A start opens the survey, and the survey, once let go, is sound and holds exactly the
    // postcodes given.
    void ExpectOpensSoundWith(const std::vector<int> &codes)
    {
        EXPECT_NO_THROW(OpenSurveyDatabase());
        CloseSurveyStore();
        EXPECT_EQ(QueryFile(SurveyDatabasePath(), "PRAGMA integrity_check"), Sound);
        EXPECT_EQ(Codes(SurveyDatabasePath()), codes);
    }

    // A start recovers by itself: it opens the survey with no message, and the survey, once let
    // go, is sound and holds exactly the postcodes confirmed.
    void ExpectRecoveredByItself(const std::vector<int> &confirmed)
    {
        ExpectOpensSoundWith(confirmed);
        EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    }

    sqlite3 *holder = nullptr;
    pid_t holderProcess = 0;
};

// The survey read with the main window loaded, the whole town table and the report shown to
// the test.
class SurveyFileAnalysis : public AnalysisFixture
{
protected:
    // Replaces the file the window opened with one made by the given SQL, and opens that.
    void Reopen(const std::function<void()> &make)
    {
        CloseSurveyStore();
        QFile::remove(SurveyDatabasePath());
        make();
        OpenSurveyDatabase();
    }

    void AnalyseDecember()
    {
        SetRange(QDateTime(QDate(2026, 12, 1), QTime(0, 0)), QDateTime(QDate(2026, 12, 31), QTime(0, 0)));
        AnalyseSales_Click();
    }

    // The clerk was told, in one message, that the survey file was written by another program
    // while Kestrova ran.
    void ExpectToldWrittenByAnother()
    {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].text.contains(QDir::toNativeSeparators(SurveyDatabasePath()) +
                                              " was written by another program while Kestrova was running"))
            << messages[0].text.toStdString();
    }

    static std::vector<QStringList> Counts(const std::vector<QStringList> &postcodes)
    {
        std::vector<QStringList> counts;
        for (const QStringList &row : postcodes)
            counts.push_back({row[0], row[2].trimmed()});
        return counts;
    }
};
