#pragma once

// Surveys that another tool keeps with a write-ahead log, as the tests of their take-over make them
// and read them: made with the engine itself, the tool's last transaction left in the log as the
// tool ends without closing the file.
#include "SurveyFileFixture.h"

#include <QCryptographicHash>

#include <algorithm>
#include <string>
#include <vector>

// A survey as another tool leaves it when it keeps it with a write-ahead log: its last
// transaction is in the log, not yet in the file.
struct LogSurvey
{
    const char *key; // the name of its cases
    const char *name;
    bool ours; // made by Kestrova, with its application id and the mark of its last entry
    int pageSize;
    const char *inLog; // the tool's last transaction
    // The log left by a switch to a journal that could not remove it: the log's transaction written
    // into the file, the header naming a journal, and the log beside it as it was.
    bool leftBySwitch = false;
};

inline const char *const UserVersionChanged =
    "BEGIN; PRAGMA user_version=6; INSERT INTO Survey VALUES ('2026-12-02 09:00:00', 4000); COMMIT;";
inline const char *const PagesAdded =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
    "INSERT INTO Survey SELECT '2026-12-02 09:00:00', 4000 + i FROM n;";
inline const char *const TablesChanged = "BEGIN; CREATE INDEX ByCode ON Survey (Code); "
                                         "INSERT INTO Survey VALUES ('2026-12-02 09:00:00', 4000); COMMIT;";

inline const LogSurvey LogSurveys[] = {
    {"OursUserVersion", "Kestrova's, the log changing the user version", true, 4096, UserVersionChanged},
    {"OursPages", "Kestrova's, the log adding pages", true, 4096, PagesAdded},
    {"OursLargePages", "Kestrova's, with 8 KiB pages, the log adding pages", true, 8192, PagesAdded},
    {"OursTables", "Kestrova's, the log changing the tables", true, 4096, TablesChanged},
    {"ToolsUserVersion", "another tool's, the log changing the user version", false, 4096,
     UserVersionChanged},
    {"ToolsPages", "another tool's, the log adding pages", false, 4096, PagesAdded},
    {"ToolsLargePages", "another tool's, with 8 KiB pages, the log adding pages", false, 8192, PagesAdded},
    {"ToolsTables", "another tool's, the log changing the tables", false, 4096, TablesChanged},
    {"OursLeftBySwitch",
     "Kestrova's, kept with a journal, beside the log of a switch that could not remove it", true, 4096,
     PagesAdded, true},
    {"ToolsLeftBySwitch",
     "another tool's, kept with a journal, beside the log of a switch that could not remove it", false, 4096,
     TablesChanged, true},
};

inline void PrintTo(const LogSurvey &survey, std::ostream *out)
{
    *out << survey.name;
}

// What a survey holds, told in a line: its rows' postcodes (how many, their sum, the last ones),
// and the names of its tables and indexes.
inline std::string Told(const QStringList &codes, const QStringList &names)
{
    qint64 sum = 0;
    for (const QString &code : codes)
        sum += code.toLongLong();
    return QStringLiteral("%1 rows, sum %2, ending %3; %4")
        .arg(codes.size())
        .arg(sum)
        .arg(codes.mid(std::max<qsizetype>(0, codes.size() - 3)).join(' '), names.join(' '))
        .toStdString();
}

inline const char *const CodesAndNames =
    "SELECT Code FROM (SELECT Code FROM Survey ORDER BY rowid) UNION ALL SELECT '|' UNION ALL "
    "SELECT name FROM (SELECT name FROM sqlite_master ORDER BY name)";

inline std::string Told(const QStringList &codesAndNames)
{
    const qsizetype bar = codesAndNames.indexOf("|");
    return Told(codesAndNames.mid(0, bar), codesAndNames.mid(bar + 1));
}

// What the survey holds as the tool sees it, its log included, with the entries given added: read
// in a process that ends without closing the file, which would write the log into it.
inline std::string AsTheToolSeesItWith(const QString &path, const QStringList &entries)
{
    const QString seen = InChild([&path] {
        QStringList read;
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_stmt *query = nullptr;
        sqlite3_prepare_v2(db, CodesAndNames, -1, &query, nullptr);
        while (sqlite3_step(query) == SQLITE_ROW)
            read << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(query, 0)));
        return read.join(',');
    });
    QStringList read = seen.split(',');
    for (const QString &entry : entries)
        read.insert(read.indexOf("|"), entry);
    return Told(read);
}

// The same of a file that keeps no log, read by the test's own connection.
inline std::string AsItIs(const QString &path)
{
    QStringList read;
    for (const auto &row : QueryFile(path, CodesAndNames))
        read << row.at(0).toString();
    return Told(read);
}

// The file at path switched to a write-ahead log by a tool, whose last transaction, given, it leaves
// in the log, with the log's index, as it ends without closing the file.
inline void MakeLogSurveyOf(const QString &path, const char *inLog)
{
    ExecInFile(path, "PRAGMA journal_mode=WAL;");
    const QString left = InChild([&] {
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        const int rc = sqlite3_exec(db, inLog, nullptr, nullptr, nullptr);
        return rc == SQLITE_OK ? QString::number(QFileInfo(path + "-wal").size())
                               : QString(sqlite3_errmsg(db));
    });
    ASSERT_GT(left.toLongLong(), 0) << left.toStdString();
}

// Writes into the header of the file at path that it keeps a write-ahead log, as a tool that keeps
// it so does: the engine reads it with the log beside it, whoever's that is.
inline void NameALogInTheHeader(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(18));
    ASSERT_EQ(file.write(QByteArray("\x02\x02", 2)), 2);
}

// The survey of that kind made afresh at path, with nothing beside it but its log and the log's
// index: 300 entries, a user version (Kestrova's the mark of its last entry), then the tool's last
// transaction, which it leaves in the log as it ends without closing the file.
inline void MakeLogSurvey(const QString &path, const LogSurvey &kind)
{
    for (const QString &name : {path, path + "-journal", path + "-wal", path + "-shm"})
        QFile::remove(name);
    const QByteArray made =
        "PRAGMA page_size=" + QByteArray::number(kind.pageSize) + ";" +
        (kind.ours ? "PRAGMA application_id=1263752278; PRAGMA user_version=77;" : "PRAGMA user_version=5;") +
        "CREATE TABLE Survey (Date DATETIME, Code SMALLINT);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
        "INSERT INTO Survey SELECT '2026-12-01 08:00:00', 800 + i FROM n;";
    ExecInFile(path, made.constData());
    MakeLogSurveyOf(path, kind.inLog);
    if (kind.leftBySwitch) {
        // The engine's switch writes the log into the file, removes the log, then writes the
        // journal's version bytes into the header; the log, had it stayed, is as it was.
        const QByteArray log = Contents(path + "-wal");
        ExecInFile(path, "PRAGMA journal_mode=DELETE;");
        QFile left(path + "-wal");
        ASSERT_TRUE(left.open(QIODevice::WriteOnly) && left.write(log) == log.size());
    }
}

// A digest of each of the survey's files, the log and its index included, and of what the folder
// holds: a refused start must leave every one as it was.
inline std::vector<std::string> Digests(const QString &folder, const QString &path)
{
    std::vector<std::string> digests{Listing(folder).join(' ').toStdString()};
    for (const QString &name : {path, path + "-wal", path + "-shm", path + "-journal"})
        digests.push_back((QFileInfo(name).fileName() + ' ' +
                           (QFile::exists(name)
                                ? QCryptographicHash::hash(Contents(name), QCryptographicHash::Sha256).toHex()
                                : QByteArray("(none)")))
                              .toStdString());
    return digests;
}

// A tool's survey of 3,000 entries made afresh at path, with nothing beside it, then kept with a log
// whose transaction adds entries to its last page and pages after it; pages takes the survey's
// length in pages before the log.
inline void MakeSurveyWithPagesInItsLog(const QString &path, qint64 &pages)
{
    for (const QString &name : {path, path + "-journal", path + "-wal", path + "-shm"})
        QFile::remove(name);
    ExecInFile(path, "CREATE TABLE Survey (Date DATETIME, Code SMALLINT);"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                     "INSERT INTO Survey SELECT '2026-12-01 08:00:00', 800 + i % 9000 FROM n;");
    pages = QFileInfo(path).size() / 4096;
    MakeLogSurveyOf(path, PagesAdded);
}
