#include "FileTestSupport.h"
#include "ListViewTestSupport.h"
#include "QtPrinters.h"
#include "WindowInput.h"
#include "analysis/AnalysisFixture.h"
#include "analysis/core/RegionCodes.h"
#include "store/FailingOpens.h"
#include "store/MountedFolder.h"
#include "ui/report/ExpectedReportHtml.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <functional>
#include <optional>

#include <cerrno>
#include <sys/stat.h>

namespace {

class ReportHtml : public AnalysisFixture
{
protected:
    // A report that cannot be written is printed by a child run as Nobody.
    ReportHtml() : AnalysisFixture(FolderFor::AlsoNobody) {}

    void SetUp() override
    {
        AnalysisFixture::SetUp();
        SetRange(QDateTime(QDate(2007, 3, 1), QTime(0, 0)), QDateTime(QDate(2007, 3, 31), QTime(23, 59, 59)));
        report = std::make_unique<Report>();
        report->Form_Load();
        for (const auto &[region, count] : {std::pair{1, " 2"}, {12, " 1"}})
            report->LVS->AddItem(RegionLabelOf(region))->setText(1, count);
        const struct
        {
            const char *code, *town, *count;
        } rows[] = {{"2000", "Sydney,\u00A0Sydney", " 1"}, {"800", "Darwin,\u00A0NT", " 2"}};
        for (const auto &row : rows) {
            QTreeWidgetItem *item = report->LVW->AddItem(row.code);
            item->setText(1, QString::fromUtf8(row.town));
            item->setText(2, row.count);
        }
        // The report is printed from the shown window, with its lists in the order it shows.
        ASSERT_NO_FATAL_FAILURE(input::ShowActive(report.get()));
    }

    void TearDown() override
    {
        chmod(QFile::encodeName(folder.path()).constData(), 0700);
        report.reset();
        AnalysisFixture::TearDown();
    }

    // Prints the report, and gives how many files it opened, then the title and text of each
    // message it showed, apart by the unit separator.
    QString PrintSeen()
    {
        messages.clear();
        opened.clear();
        report->cmdPrint_Click();
        QStringList seen{QString::number(opened.size())};
        for (const Message &message : messages)
            seen << message.title << message.text << QString::number(message.icon);
        return seen.join(QChar(0x1f));
    }

    QString ExpectedPath() const
    {
        return QDir(folder.path()).filePath("Postcode-Report_(20070301-20070331).htm");
    }

    // Prints the report with the program's folder on a disk that readOnly makes read-only (true)
    // or takes writes again (false), and checks what the clerk is told.
    void ExpectReadOnlyDiskTold(const QString &card, const std::function<void(bool on)> &readOnly);

    std::unique_ptr<Report> report;
};

const QByteArray Head = expected_report::Top("20070301 to 20070331") +
                        "<tr><td>\xA0NT</td><td> 2</td></tr>"
                        "<tr><td>\xA0Sydney</td><td> 1</td></tr>";
using expected_report::Footer;
using expected_report::PostcodeHeadings;

TEST_F(ReportHtml, WritesOneLineOfEveryRegionAndTheChosenPostcodes)
{
    const struct
    {
        const char *name;
        std::vector<int> select; // LVW positions, in the order shown
        QByteArray expected;
    } cases[] = {
        {"nothing selected: every postcode",
         {},
         Head + "</table><h2>Sales by District from ISO:(20070301 to 20070331).</h2>" + PostcodeHeadings +
             "<tr><td>800</td><td>Darwin,\xA0NT</td><td> 2</td></tr>"
             "<tr><td>2000</td><td>Sydney,\xA0Sydney</td><td> 1</td></tr>" +
             Footer},
        {"one selected: only that one",
         {2},
         Head + "</table><h2>Selected Sales by District from ISO:(20070301 to 20070331).</h2>" +
             PostcodeHeadings + "<tr><td>2000</td><td>Sydney,\xA0Sydney</td><td> 1</td></tr>" + Footer},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        report->ClearSelections();
        for (const int position : c.select)
            Row(*report->LVW, position)->setSelected(true);
        // The selection in the region list plays no part.
        Row(*report->LVS, 1)->setSelected(!c.select.empty());
        opened.clear();
        report->cmdPrint_Click();
        EXPECT_EQ(Contents(ExpectedPath()), c.expected);
        EXPECT_EQ(opened, std::vector<QString>{ExpectedPath()});
        EXPECT_TRUE(messages.empty());
    }
}

TEST_F(ReportHtml, RowsFollowTheListsOrderAndTheFileIsReplaced)
{
    input::Click(report->cmdPrint);
    input::ClickHeader(report->LVW->header(), 1); // by postcode text: 2000 before 800
    input::Click(report->cmdPrint);
    const QByteArray html = Contents(ExpectedPath());
    EXPECT_LT(html.indexOf("<td>2000</td>"), html.indexOf("<td>800</td>"));
    EXPECT_EQ(html.count("\r\n"), 1);
    EXPECT_TRUE(html.endsWith("</html>\r\n"));
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(QDir(folder.path()).entryList({"*.htm"}), QStringList{QFileInfo(ExpectedPath()).fileName()});
}

TEST_F(ReportHtml, ThePeriodNamesTheFile)
{
    const struct
    {
        QDate from, to;
        const char *text;
        const char *file;
    } cases[] = {
        {{2007, 3, 1},
         {2007, 3, 31},
         "ISO:(20070301 to 20070331)",
         "Postcode-Report_(20070301-20070331).htm"},
        {{2008, 1, 5}, {2008, 1, 5}, "ISO:(20080105 to 20080105)", "Postcode-Report_(20080105-20080105).htm"},
        {{2026, 11, 30},
         {2026, 12, 1},
         "ISO:(20261130 to 20261201)",
         "Postcode-Report_(20261130-20261201).htm"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Only the days count, not the times.
        SetRange(QDateTime(c.from, QTime(13, 5)), QDateTime(c.to, QTime(7, 0)));
        EXPECT_EQ(report->DateRangeText(), c.text);
        opened.clear();
        report->cmdPrint_Click();
        const QString path = QDir(folder.path()).filePath(c.file);
        EXPECT_TRUE(Contents(path).contains(QByteArray("<title>KVR2007 Postcode Report from ") + c.text +
                                            ".</title>"));
        EXPECT_EQ(opened, std::vector<QString>{path});
    }
}

TEST_F(ReportHtml, TheBrowserIsAskedOnlyForAWholeFile)
{
    QByteArray seen;
    platform::SetShellHandler([&seen](const QString &path, const platform::OpenDone &done) {
        seen = Contents(path);
        done(QString());
    });
    report->cmdPrint_Click();
    EXPECT_TRUE(seen.endsWith("</html>\r\n"));
    EXPECT_TRUE(messages.empty());
}

// A report written that the desktop does not open in the browser (no program there to open it,
// or that program failing) is told: where the report was written, that it could not be opened,
// and on a second line the words of the program that was to open it. The box may come up while
// the clerk types the next entry, so it takes no answer until the keyboard is still.
TEST_F(ReportHtml, AReportWrittenButNotOpenedIsToldWithWhereItIs)
{
    const char *const failures[] = {
        "No program that opens files on this desktop was found: xdg-open is not installed (it comes "
        "with the package xdg-utils).",
        "Running Firefox as root in a regular user's session is not supported.\n"
        "xdg-open: no method available for opening 'file:///shop/Postcode-Report.htm'",
    };
    for (const char *failure : failures) {
        SCOPED_TRACE(failure);
        openFails = QString::fromUtf8(failure);
        messages.clear();
        opened.clear();
        report->cmdPrint_Click();
        EXPECT_EQ(opened, std::vector<QString>{ExpectedPath()});
        EXPECT_TRUE(Contents(ExpectedPath()).endsWith("</html>\r\n"));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, "Report Not Opened");
        EXPECT_EQ(messages[0].icon, platform::vbExclamation);
        EXPECT_EQ(messages[0].answer, platform::Answer::OnceTheKeyboardIsStill);
        EXPECT_EQ(messages[0].text, "The report was written to " + QDir::toNativeSeparators(ExpectedPath()) +
                                        ", but it could not be opened in the browser. Open that file with "
                                        "the browser.\n" +
                                        openFails);
    }
}

// Where the system refuses every look at a name through statx, as some sandboxes do, the report is
// written and opened; written over an earlier one, it keeps the earlier one's permissions.
TEST_F(ReportHtml, IsWrittenAndOpenedWhereTheSystemRefusesTheLookAtAName)
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const QByteArray name = QFile::encodeName(ExpectedPath());
    const struct
    {
        const char *name;
        mode_t before; // the earlier report's permissions, or 0 for none
        mode_t after;
    } prints[] = {
        {"first", 0, 0666 & ~mask}, {"over one of 0640", 0640, 0640}, {"over one of 0604", 0604, 0604}};
    for (const auto &print : prints) {
        SCOPED_TRACE(print.name);
        if (print.before) {
            ASSERT_EQ(::chmod(name.constData(), print.before), 0);
        }
        const QString seen = InChild([this] {
            const QString refusal = RefuseTheLookAtAName();
            return refusal.isEmpty() ? PrintSeen() : refusal;
        });
        EXPECT_EQ(seen, "1");
        EXPECT_TRUE(Contents(ExpectedPath()).endsWith("</html>\r\n"));
        struct stat written = {};
        ASSERT_EQ(::stat(name.constData(), &written), 0);
        EXPECT_EQ(written.st_mode & 07777, print.after);
    }
}

// A report that cannot be written is told by its cause, naming the file and what the clerk can
// do (for a folder that takes no new files, that folder), with the system's words on a second
// line; nothing is opened and nothing is left behind. Each print is made by a child run as a
// clerk's account would be (InChild with unprivileged), so that permissions bite also when the
// tests run as root.
TEST_F(ReportHtml, AFileThatCannotBeWrittenIsReportedAndNotOpened)
{
    if (!NobodyReachesFolder())
        GTEST_SKIP() << "A user who owns none of the test's files cannot enter its folder "
                     << folder.path().toStdString() << ", nor any shared temporary folder.";
    const QString name = QStringLiteral("Postcode-Report_(20070301-20070331).htm");
    const struct
    {
        const char *name;
        // Makes the cause; gives the program's folder.
        std::function<QString(const QString &base)> prepare;
        // The message's first line, with %1 the report's path and %2 its folder.
        const char *says;
    } cases[] = {
        {"folder missing",
         [](const QString &base) {
             chmod(QFile::encodeName(base).constData(), 0755);
             return base + "/gone";
         },
         "The report could not be written to %1: the folder %2 is missing. Put the folder back, then "
         "print the report again."},
        {"a folder stands where the file should be",
         [&name](const QString &base) {
             QDir(base).mkdir(name);
             chmod(QFile::encodeName(base).constData(), 0755);
             return base;
         },
         "%1 is a folder, so the report cannot be written there. Move or rename that folder, then print "
         "the report again."},
        {"folder without write permission",
         [](const QString &base) {
             chmod(QFile::encodeName(base).constData(), 0555);
             return base;
         },
         "Kestrova has no permission to write in the folder %2, where it keeps the reports, so %1 was "
         "not written. Ask for write permission on that folder, then print the report again."},
        {"earlier report without write permission",
         [&name](const QString &base) {
             QFile earlier(QDir(base).filePath(name));
             EXPECT_TRUE(earlier.open(QIODevice::WriteOnly));
             earlier.write("<html>earlier</html>");
             earlier.close();
             chmod(QFile::encodeName(earlier.fileName()).constData(), 0444);
             chmod(QFile::encodeName(base).constData(), 0777);
             return base;
         },
         "Kestrova has no permission to replace %1. Ask for write permission on it, or move it away, then "
         "print the report again."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString programFolder = c.prepare(folder.path());
        platform::SetAppPath(programFolder);
        const QString path = QDir(programFolder).filePath(name);
        const QByteArray before = QFileInfo(path).isFile() ? Contents(path) : QByteArray();
        const QStringList listing = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden);
        // Also where the system refuses every look at a name through statx, as some sandboxes do.
        for (const bool refused : {false, true}) {
            SCOPED_TRACE(refused ? "every look refused" : "looks let through");
            // How many files the print opened, then the title and text of each message it showed.
            const QStringList seen = InChild(
                                         [this, refused] {
                                             const QString refusal =
                                                 refused ? RefuseTheLookAtAName() : QString();
                                             return refusal.isEmpty() ? PrintSeen() : refusal;
                                         },
                                         true)
                                         .split(QChar(0x1f));
            ASSERT_EQ(seen.size(), 4) << seen.join(" | ").toStdString();
            EXPECT_EQ(seen[0], "0") << "the report was opened";
            EXPECT_EQ(seen[1], "Report Not Written");
            EXPECT_EQ(seen[3], QString::number(platform::vbExclamation));
            const QStringList lines = seen[2].split('\n');
            EXPECT_EQ(lines[0], QString(c.says)
                                    .replace("%1", QDir::toNativeSeparators(path))
                                    .replace("%2", QDir::toNativeSeparators(programFolder)));
            EXPECT_EQ(lines.size(), 2) << seen[2].toStdString();
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden), listing);
            if (!before.isEmpty()) {
                EXPECT_EQ(Contents(path), before);
            }
        }
        chmod(QFile::encodeName(folder.path()).constData(), 0700);
        // Clean up for the next case.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(path);
        QDir(path).removeRecursively();
    }
}

// The program's folder on a disk that takes no writes (a memory card with its lock switch on, a
// disk that the system made read-only after errors): the report is told as not written because the
// disk is read-only, with what to do, never as a permission to ask for, which would not help;
// nothing is opened. The advice works: once the disk takes writes again, the report is written and
// opened. readOnly makes the disk read-only (true) or takes writes again (false).
void ReportHtml::ExpectReadOnlyDiskTold(const QString &card, const std::function<void(bool on)> &readOnly)
{
    const QString path = QDir(card).filePath("Postcode-Report_(20070301-20070331).htm");
    platform::SetAppPath(card);
    QFile::remove(path);
    ASSERT_NO_FATAL_FAILURE(readOnly(true));
    const QStringList seen = PrintSeen().split(QChar(0x1f));
    ASSERT_NO_FATAL_FAILURE(readOnly(false));
    ASSERT_EQ(seen.size(), 4) << seen.join(" | ").toStdString();
    EXPECT_EQ(seen[0], "0") << "the report was opened";
    EXPECT_EQ(seen[1], "Report Not Written");
    EXPECT_EQ(seen[2].section('\n', 0, 0),
              QStringLiteral("The disk that holds the folder %1, where Kestrova keeps the reports, is "
                             "read-only, so %2 was not written. A memory card with its lock switch on "
                             "is read-only, and so is a disk that the system has made read-only after "
                             "finding errors on it. Unlock the card, or have the disk checked and made "
                             "writable again, then print the report again.")
                  .arg(QDir::toNativeSeparators(card), QDir::toNativeSeparators(path)))
        << seen[2].toStdString();
    EXPECT_FALSE(seen[2].contains("permission")) << seen[2].toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
    // The disk takes writes again.
    EXPECT_EQ(PrintSeen(), "1");
    EXPECT_TRUE(QFileInfo(path).isFile());
}

// A disk that reads as writable while every write to it fails as read-only (a disk that the system
// made read-only after errors, while the program runs: ext4's errors=remount-ro): the system's
// opens to write there fail so for the test.
TEST_F(ReportHtml, AReadOnlyDiskIsToldAsSuchWithAdviceThatWorks)
{
    const QString card = QFileInfo(folder.path()).canonicalFilePath() + "/card";
    ASSERT_TRUE(QDir().mkpath(card));
    std::optional<FailingOpens> refusing;
    ExpectReadOnlyDiskTold(card, [&](bool on) {
        if (on)
            refusing.emplace(QFile::encodeName(card), EROFS, FailingOpens::Times::Every);
        else
            refusing.reset();
    });
}

// A disk that reads as read-only: a file system of the test's own, remounted read-only, which only
// the administrator may mount.
TEST_F(ReportHtml, ADiskRemountedReadOnlyIsToldAsSuchWithAdviceThatWorks)
{
    const QString card = QFileInfo(folder.path()).canonicalFilePath() + "/card";
    const MountedFolder disk(card, {"-t", "tmpfs", "-o", "size=1m", "tmpfs"});
    if (!disk.Mounted())
        GTEST_SKIP() << "no file system of its own here: " << disk.WhyNot().toStdString();
    ExpectReadOnlyDiskTold(card, [&card](bool on) {
        QProcess mount;
        mount.start("mount", {"-o", on ? "remount,ro" : "remount,rw", card});
        ASSERT_TRUE(mount.waitForFinished(60000) && mount.exitCode() == 0)
            << mount.readAllStandardError().toStdString();
    });
}

} // namespace
