// A file written by another, or put in the survey's place, while the analysis counts it: a copy put
// over the survey in place while the walk reads it is told as a file that changed under the count,
// never as a damaged one, a copy renamed over it as a file replaced under the count, and the
// analysis started again judges the copy as a copy put back is judged. A survey moved away, with
// nothing in its place, is told as gone. A file that nobody wrote, whose page goes bad on the disk
// under the count, is told as damaged.
#include "FailingDisk.h"
#include "PowerCuts.h"
#include "RefusedStatx.h"
#include "SurveyFileFixture.h"

#include <QFileInfo>

namespace {

// A survey of about four years of a busy shop's entries, larger than the engine keeps of a file in
// memory: once the check has read it through, the walk reads most of its pages from the disk again.
constexpr int LargeSurveyRows = 200000;

// The slices the walk has counted when the file changes under it.
constexpr int SlicesBefore = 3;

// What the clerk is told of the file, after its name, by how it changed under the count.
const char *const ChangedUnderTheCount = " was written by another program while Kestrova counted it";
const char *const ReplacedUnderTheCount = " was replaced by another file while Kestrova counted it";
const char *const Gone = " is no longer in Kestrova's folder";
const char *const Damaged = " is damaged";

// Runs a call once the walk has counted that many slices, before it reads the next: the run lets
// window events through before every slice, the interval between two runs of them being set to
// nothing, and each run takes the call one slice on.
void AfterSlices(int slices, std::function<void()> call)
{
    if (slices == 0) {
        call();
        return;
    }
    QMetaObject::invokeMethod(
        qApp, [slices, call = std::move(call)]() mutable { AfterSlices(slices - 1, std::move(call)); },
        Qt::QueuedConnection);
}

// How the file changes under the count.
enum class Change {
    SoundCopy,   // a sound survey of 1,000 entries copied over it in place, as cp does
    BackupPair,  // a backup pair (a survey cut short in a write, with its journal) copied over the two
    DamagedCopy, // a damaged survey copied over it in place
    RenamedCopy, // a sound survey of 1,000 entries copied under a name of its own, then renamed over it
    MovedAway,   // moved out of the folder, nothing put in its place; the clerk then puts a copy back
    PageGoneBad, // nobody writes it: a page that the walk has still to read goes bad on the disk
};

struct CountCase
{
    const char *key; // in the test's name
    const char *name;
    Change change;
    const char *told; // after the file's name
    // Once the file has changed, the count goes on in a sandbox that refuses the system's newer look
    // at a file (statx), as some container runtimes' do.
    bool sandboxed = false;
};

void PrintTo(const CountCase &c, std::ostream *os)
{
    *os << c.name;
}

class SurveyFileCount : public SurveyFileAnalysis, public ::testing::WithParamInterface<CountCase>
{
protected:
    QString Journal() const { return SurveyDatabasePath() + "-journal"; }

    // A backup pair in the folder given: a survey of 300 entries and 2000 as a write of the
    // program's cut short left it (9999 added, every page of the write in the survey, the program
    // ended as it came to sync the survey), with that write's journal, which takes the write back.
    void MakeBackupPair(const QString &pair)
    {
        CloseSurveyStore();
        QFile::remove(SurveyDatabasePath());
        MakeStore(SurveyDatabasePath(), 300);
        const QString cut = InChild([] {
            OpenSurveyDatabase();
            if (!StoreSurveyEntry("2000"))
                return QStringLiteral("2000 was not stored");
            const EngineSyncs ending([](const QString &synced) {
                if (QFileInfo(synced).fileName() == "PostCodes.mdb")
                    _exit(0);
            });
            StoreSurveyEntry("9999");
            return QStringLiteral("the write was not cut short");
        });
        ASSERT_EQ(cut, QString());
        ASSERT_TRUE(QDir().mkpath(pair));
        ASSERT_TRUE(QFile::rename(SurveyDatabasePath(), pair + "/PostCodes.mdb"));
        ASSERT_TRUE(QFile::rename(Journal(), pair + "/PostCodes.mdb-journal"));
    }
};

// The count of a large survey is under way, three slices counted, when the file changes under it.
// A copy put over it in place is read by the walk half as the old file and half as the copy, and
// the engine may find that mix malformed, or count it: either way the run shows no report and
// tells the clerk that the file changed while it was counted, to start the analysis again, not that
// it is damaged. A copy renamed over it leaves the walk reading the old file, whose count is no
// longer that of the survey: the run tells that the file was replaced, to start the analysis again,
// not that it is gone. Either way the run has written nothing into the copy. Started again, the
// analysis opens the copy with every check of a start: a sound one is counted, a damaged one told as
// damaged. A survey moved away with nothing in its place is told as gone, and once the clerk puts a
// copy back as told, the analysis counts it. A page that goes bad on the disk of a file that nobody
// wrote is told as damaged at once.
TEST_P(SurveyFileCount, AFileChangedUnderTheCountIsToldSoAndJudgedWhenTheAnalysisStartsAgain)
{
    const CountCase &c = GetParam();
    const QString path = SurveyDatabasePath();
    const QString copy = folder.filePath("copy.mdb");
    const QString pair = folder.filePath("pair");
    // The entries of the copy the analysis counts once started again: half of them 0800 and half
    // 2000, and in the pair the 2000 stored before the write cut short.
    std::vector<QStringList> copyCounts{{"800", "500"}, {"2000", "500"}};
    if (c.change == Change::BackupPair) {
        ASSERT_NO_FATAL_FAILURE(MakeBackupPair(pair));
        ASSERT_TRUE(QFile::copy(pair + "/PostCodes.mdb", copy));
        copyCounts = {{"2000", "151"}, {"800", "150"}};
    } else if (c.change == Change::DamagedCopy) {
        MakeDamagedStore(copy, 30000, 600);
    } else {
        MakeStore(copy, 1000);
    }
    Reopen([&] { MakeLargeStore(path, LargeSurveyRows); });
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
    const qint64 pageSize = QueryFile(path, "PRAGMA page_size").at(0).at(0).toLongLong();
    const qint64 pages = QFileInfo(path).size() / pageSize;
    const ScopedPendingEventsInterval everySlice(0);
    FailingDisk disk;
    std::optional<QString> changedDuring;
    // The sandbox, from the file's change on, for a case that has one.
    std::optional<RefusedStatx> sandbox;
    DuringTheCount([&] {
        AfterSlices(SlicesBefore, [&] {
            changedDuring = entry->Label3->text();
            switch (c.change) {
            case Change::PageGoneBad:
                // Halfway through the file: past the pages walked so far, and before those that
                // the check read last and the engine may still keep.
                disk.FailPage(path, pages / 2 * pageSize, static_cast<int>(pageSize));
                break;
            case Change::RenamedCopy:
                // As rsync and many copy tools put a file in place: whole under a name of its own
                // beside it, then renamed over the file.
                ASSERT_TRUE(QFile::copy(copy, folder.filePath(".PostCodes.mdb.Xf3k9Q")));
                ASSERT_EQ(::rename(QFile::encodeName(folder.filePath(".PostCodes.mdb.Xf3k9Q")).constData(),
                                   QFile::encodeName(path).constData()),
                          0);
                if (c.sandboxed)
                    sandbox.emplace();
                break;
            case Change::MovedAway:
                ASSERT_TRUE(QFile::rename(path, folder.filePath("moved.mdb")));
                break;
            case Change::BackupPair:
                CopyOver(copy, path);
                CopyOver(pair + "/PostCodes.mdb-journal", Journal());
                break;
            case Change::SoundCopy:
            case Change::DamagedCopy:
                CopyOver(copy, path);
                break;
            }
        });
    });
    AnalyseDecember();
    sandbox.reset();
    ASSERT_EQ(changedDuring, QString("Analysing Data")) << "the file did not change while it was counted";
    EXPECT_TRUE(shown.empty()) << "a count of a file that changed under it was shown";
    EXPECT_FALSE(Entry::SurveyFileRefused());
    ASSERT_EQ(messages.size(), 1u);
    const QString told = messages[0].text;
    EXPECT_TRUE(told.startsWith("The analysis could not be completed.")) << told.toStdString();
    EXPECT_EQ(messages[0].icon, platform::vbExclamation);
    const QString file = QDir::toNativeSeparators(path);
    EXPECT_TRUE(told.contains(file + c.told)) << told.toStdString();
    if (c.change == Change::PageGoneBad)
        return;
    if (c.change == Change::MovedAway) {
        // The clerk does as told: puts a copy back in its place.
        EXPECT_TRUE(told.contains("Put the file, or a copy of it, back in its place")) << told.toStdString();
        ASSERT_TRUE(QFile::copy(copy, path));
    } else {
        EXPECT_TRUE(told.contains("Start the analysis again")) << told.toStdString();
        EXPECT_FALSE(told.contains("no longer in Kestrova's folder")) << told.toStdString();
    }
    EXPECT_FALSE(told.contains("damaged")) << told.toStdString();
    EXPECT_TRUE(Contents(path) == Contents(copy)) << "the analysis wrote into the copy";
    if (c.change == Change::BackupPair) {
        EXPECT_TRUE(Contents(Journal()) == Contents(pair + "/PostCodes.mdb-journal"))
            << "the pair's journal was not kept";
    }

    messages.clear();
    AnalyseDecember();
    if (c.change == Change::DamagedCopy) {
        EXPECT_TRUE(shown.empty()) << "a damaged copy was counted";
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].text.contains(file + Damaged)) << messages[0].text.toStdString();
        CloseSurveyStore();
        EXPECT_TRUE(Contents(path) == Contents(copy)) << "the analysis wrote into the damaged copy";
        return;
    }
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(Counts(shown[0].postcodes), copyCounts);
    // The next entry goes into the copy, which stays sound.
    entry->Code_Text->setText("3000");
    AddSurveyEntry();
    EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
    CloseSurveyStore();
    EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
    const std::vector<int> codes = Codes(path);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.size(), c.change == Change::BackupPair ? 302u : 1001u);
    EXPECT_EQ(codes.back(), 3000);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SurveyFileCount,
    ::testing::Values(
        CountCase{"ASoundCopy", "a sound copy put over it", Change::SoundCopy, ChangedUnderTheCount},
        CountCase{"ABackupPair", "a backup pair put over it", Change::BackupPair, ChangedUnderTheCount},
        CountCase{"ADamagedCopy", "a damaged copy put over it", Change::DamagedCopy, ChangedUnderTheCount},
        CountCase{"ACopyRenamedOverIt", "a sound copy renamed over it", Change::RenamedCopy,
                  ReplacedUnderTheCount},
        CountCase{"ACopyRenamedOverItInASandbox",
                  "a sound copy renamed over it, in a sandbox that refuses statx", Change::RenamedCopy,
                  ReplacedUnderTheCount, true},
        CountCase{"TheFileMovedAway", "the file moved away, nothing in its place", Change::MovedAway, Gone},
        CountCase{"APageGoneBadOnTheDisk", "a page gone bad on the disk, nobody writing it",
                  Change::PageGoneBad, Damaged}),
    [](const ::testing::TestParamInfo<CountCase> &c) { return c.param.key; });

} // namespace
