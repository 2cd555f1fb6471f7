// What the clerk is told of an entry whose write the disk fails at any one of its steps on the survey
// and its journal (every read, write, cut and sync of the engine's file layer, the program's own
// looks at the file included), once or from then on for good: an entry told stored is in the survey
// as the next start reads it, one told not saved is not, whether the program is then closed or
// killed right after the answer; and the entry typed again until it is stored is in the survey
// exactly once. Or the power goes right after the answer, on a disk that keeps only what it was
// asked to keep (a sync that fails drops what it covered, and a later one keeps only what was
// written after the failure): an entry told to be on the disk is in the survey as the next start
// reads it, one told not saved is not, and one told stored but not confirmed by the disk may be
// either. The steps are those that one entry takes, counted as it is stored.
#include "FailingSteps.h"
#include "PowerCuts.h"
#include "SurveyFileFixture.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// How the clerk's program ends after the answer.
enum class Ending {
    Closed,       // closed right after the answer; the clerk starts it again and types the entry again
    Killed,       // killed right after the answer; the clerk starts it again and types the entry again
    EnteredAgain, // the clerk presses Enter again until the entry is stored, then closes Kestrova
    PowerCut,     // the power goes right after the answer: the disk holds only what it was asked to keep
};

struct StepCase
{
    const char *key; // in the test's name
    bool forGood;
    int error;
    Ending ending;
};

void PrintTo(const StepCase &c, std::ostream *os)
{
    *os << c.key;
}

// What the clerk was told of an entry.
enum class Told {
    Stored,        // nothing: the entry is stored
    StoredAndDisk, // stored, with the disk's failure told beside, the entry on the disk for good
    StoredMayGo,   // stored, with the disk's failure told beside, a power cut perhaps taking it
    NotSaved,      // not saved, the postcode kept in its box
    Other,         // anything else
};

bool IsStored(Told told)
{
    return told == Told::Stored || told == Told::StoredAndDisk || told == Told::StoredMayGo;
}

const char *NameOf(Told told)
{
    static const char *const names[] = {"stored", "stored, the disk's failure told",
                                        "stored, perhaps lost at a power cut", "not saved", "other"};
    return names[static_cast<int>(told)];
}

Told FromName(const QString &name)
{
    for (const Told told : {Told::Stored, Told::StoredAndDisk, Told::StoredMayGo, Told::NotSaved})
        if (name == NameOf(told))
            return told;
    return Told::Other;
}

// The survey that each case begins with: a few hundred entries and one stored by the program.
constexpr int Rows = 300;

class AnEntrysStep : public SurveyFile, public ::testing::WithParamInterface<StepCase>
{
public:
    // The survey made afresh, with nothing beside it.
    void Afresh()
    {
        CloseSurveyStore();
        const QString path = SurveyDatabasePath();
        for (const QString &name : {path, path + "-journal"})
            QFile::remove(name);
        messages.clear();
        MakeStore(path, Rows);
    }

    // Opens the survey and stores an entry, as each case begins; false where that fails.
    bool Begin()
    {
        try {
            OpenSurveyDatabase();
        } catch (const StoreError &) {
            return false;
        }
        return Enter("2000") == Told::Stored;
    }

    // The clerk enters the postcode: what the clerk is told. The text of a box is kept.
    Told Enter(const char *postcode)
    {
        messages.clear();
        const int before = resets;
        postcodeBox = postcode;
        AddSurveyEntry();
        const bool reset = resets == before + 1;
        if (messages.empty())
            return reset ? Told::Stored : Told::Other;
        if (messages.size() != 1)
            return Told::Other;
        const Message &told = messages[0];
        text = told.text;
        const QString code = QString::fromUtf8(postcode);
        if (!reset && told.title == "Entry Not Saved" &&
            told.text.startsWith(QStringLiteral("The postcode %1 was not saved.\n\n").arg(code)))
            return Told::NotSaved;
        if (!reset || told.title != "Entry Stored" || told.icon != platform::vbExclamation ||
            !told.text.contains("do not enter it again") ||
            !told.text.contains(QDir::toNativeSeparators(SurveyDatabasePath())))
            return Told::Other;
        if (told.text.startsWith(QStringLiteral("The postcode %1 was stored.\n\n").arg(code)))
            return Told::StoredAndDisk;
        if (told.text.startsWith(
                QStringLiteral(
                    "The postcode %1 was stored, but the disk has not confirmed that it keeps it.\n\n")
                    .arg(code)) &&
            told.text.contains("a power cut before it does may lose it"))
            return Told::StoredMayGo;
        return Told::Other;
    }

    // How many times the survey holds the postcode, as the next start reads it (a journal of a write
    // cut short played first); -1 where the start is refused.
    int Held(int code)
    {
        CloseSurveyStore();
        try {
            OpenSurveyDatabase();
        } catch (const StoreError &error) {
            ADD_FAILURE() << "the start was refused: " << error.text().toStdString();
            return -1;
        }
        CloseSurveyStore();
        const std::vector<int> codes = Codes(SurveyDatabasePath());
        return static_cast<int>(std::count(codes.begin(), codes.end(), code));
    }

    // Puts at the survey's path the survey and the journal as a power cut left them: a journal whose
    // header holds nothing to take back is as none.
    void PutImage(const QByteArray &survey, const QByteArray &journal)
    {
        const QString path = SurveyDatabasePath();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(survey), survey.size());
        file.close();
        QFile::remove(path + "-journal");
        if (journal.isEmpty() || journal[0] == '\0')
            return;
        QFile beside(path + "-journal");
        ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
        ASSERT_EQ(beside.write(journal), journal.size());
        beside.close();
        ASSERT_TRUE(beside.setPermissions(file.permissions()));
    }

    // Enters the postcode again until it is stored, three times at most, the disk failing no more:
    // how many times it was told stored (one, unless a fault shows).
    int EnterUntilStored(const char *postcode)
    {
        for (int tries = 0; tries < 3; ++tries) {
            const Told told = Enter(postcode);
            EXPECT_NE(told, Told::Other) << text.toStdString();
            if (IsStored(told))
                return 1;
        }
        return 0;
    }

    QString text;
};

TEST_P(AnEntrysStep, FailingTellsTheClerkWhatTheSurveyHolds)
{
    const StepCase &c = GetParam();
    const QString path = SurveyDatabasePath();
    Afresh();
    const QString file = QFileInfo(path).canonicalFilePath();
    // The steps of one entry, on the disk that fails none.
    std::vector<FailingSteps::Step> steps;
    {
        ASSERT_TRUE(Begin());
        const FailingSteps counting(file);
        FailingSteps::Fail(0, false, c.error);
        ASSERT_EQ(Enter("3000"), Told::Stored);
        steps = FailingSteps::Seen();
    }
    const auto has = [&](FailingSteps::Kind kind, bool journal) {
        return std::any_of(steps.begin(), steps.end(), [&](const FailingSteps::Step &step) {
            return step.kind == kind && step.journal == journal;
        });
    };
    // An entry reads the survey, writes and syncs it and its journal.
    ASSERT_TRUE(has(FailingSteps::Kind::Read, false));
    ASSERT_TRUE(has(FailingSteps::Kind::Write, false) && has(FailingSteps::Kind::Write, true));
    ASSERT_TRUE(has(FailingSteps::Kind::Sync, false) && has(FailingSteps::Kind::Sync, true));
    const int count = static_cast<int>(steps.size());
    for (int at = 1; at <= count; ++at) {
        const FailingSteps::Step &step = steps[static_cast<std::size_t>(at - 1)];
        // A disk that takes no writes still reads.
        if (c.error != EIO && step.kind == FailingSteps::Kind::Read)
            continue;
        SCOPED_TRACE("step " + std::to_string(at) + " of " + std::to_string(count) + ", the " +
                     FailingSteps::Name(step) + ", fails " + (c.forGood ? "from then on" : "once"));
        Afresh();
        if (c.ending == Ending::Killed) {
            // The program is killed right after the answer: the child ends with it, leaving the
            // survey and its journal as they are.
            const QString answer = InChild([&] {
                if (!Begin())
                    return QStringLiteral("(the case could not begin)");
                const FailingSteps failing(file);
                FailingSteps::Fail(at, c.forGood, c.error);
                const Told told = Enter("3000");
                if (FailingSteps::Failed() == 0)
                    return QStringLiteral("(the step never came)");
                return QString::fromUtf8(NameOf(told));
            });
            const Told told = FromName(answer);
            ASSERT_NE(told, Told::Other) << answer.toStdString();
            EXPECT_EQ(Held(3000), IsStored(told) ? 1 : 0) << "told " << NameOf(told);
            // Started again, the clerk types the entry again where it was not saved.
            ASSERT_NO_THROW(OpenSurveyDatabase());
            if (!IsStored(told)) {
                EXPECT_EQ(EnterUntilStored("3000"), 1);
            }
            EXPECT_EQ(Held(3000), 1);
            continue;
        }
        if (c.ending == Ending::PowerCut) {
            ASSERT_TRUE(Begin());
            Told told = Told::Other;
            std::vector<std::pair<QByteArray, QByteArray>> images;
            {
                const KeptByTheDisk disk({file, file + "-journal"});
                const FailingSteps failing(file);
                FailingSteps::Fail(at, c.forGood, c.error);
                told = Enter("3000");
                ASSERT_GT(FailingSteps::Failed(), 0) << "the step never came";
                ASSERT_NE(told, Told::Other) << text.toStdString();
                // Only what a sync kept, or that and what the system holds still, which it may put
                // on the disk before the power goes.
                for (const bool heldToo : {false, true})
                    images.emplace_back(KeptByTheDisk::Image(file, heldToo),
                                        KeptByTheDisk::Image(file + "-journal", heldToo));
            }
            CloseSurveyStore();
            for (const auto &[survey, journal] : images) {
                SCOPED_TRACE(&survey == &images.front().first ? "what the syncs kept"
                                                              : "and what the system held still");
                PutImage(survey, journal);
                const int held = Held(3000);
                // Told as on the disk, the entry is there; told as not saved, it is not; told as not
                // confirmed, it may be either.
                if (told == Told::StoredMayGo)
                    EXPECT_TRUE(held == 0 || held == 1) << held;
                else
                    EXPECT_EQ(held, IsStored(told) ? 1 : 0) << "told " << NameOf(told);
                EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
            }
            continue;
        }
        if (c.ending == Ending::Closed) {
            ASSERT_TRUE(Begin());
            Told told = Told::Other;
            {
                const FailingSteps failing(file);
                FailingSteps::Fail(at, c.forGood, c.error);
                told = Enter("3000");
                ASSERT_GT(FailingSteps::Failed(), 0) << "the step never came";
                ASSERT_NE(told, Told::Other) << text.toStdString();
                CloseSurveyStore();
            }
            EXPECT_EQ(Held(3000), IsStored(told) ? 1 : 0) << "told " << NameOf(told);
            ASSERT_NO_THROW(OpenSurveyDatabase());
            if (!IsStored(told)) {
                EXPECT_EQ(EnterUntilStored("3000"), 1);
            }
            EXPECT_EQ(Held(3000), 1);
            continue;
        }
        ASSERT_TRUE(Begin());
        int storedTold = 0;
        {
            const FailingSteps failing(file);
            FailingSteps::Fail(at, c.forGood, c.error);
            Told told = Enter("3000");
            ASSERT_GT(FailingSteps::Failed(), 0) << "the step never came";
            ASSERT_NE(told, Told::Other) << text.toStdString();
            // Pressed again while the disk still fails, the entry is not saved, or stored once.
            if (!IsStored(told) && c.forGood) {
                told = Enter("3000");
                EXPECT_NE(told, Told::Other) << text.toStdString();
            }
            storedTold = IsStored(told) ? 1 : 0;
            FailingSteps::Mend();
            if (storedTold == 0)
                storedTold = EnterUntilStored("3000");
            EXPECT_EQ(storedTold, 1);
            CloseSurveyStore();
        }
        EXPECT_EQ(Held(3000), storedTold);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failings, AnEntrysStep,
    ::testing::Values(StepCase{"OnceClosed", false, EIO, Ending::Closed},
                      StepCase{"OnceKilled", false, EIO, Ending::Killed},
                      StepCase{"OnceEnteredAgain", false, EIO, Ending::EnteredAgain},
                      StepCase{"ForGoodClosed", true, EIO, Ending::Closed},
                      StepCase{"ForGoodKilled", true, EIO, Ending::Killed},
                      StepCase{"ForGoodEnteredAgain", true, EIO, Ending::EnteredAgain},
                      StepCase{"ReadOnlyOnceClosed", false, EROFS, Ending::Closed},
                      StepCase{"ReadOnlyOnceKilled", false, EROFS, Ending::Killed},
                      StepCase{"ReadOnlyOnceEnteredAgain", false, EROFS, Ending::EnteredAgain},
                      StepCase{"ReadOnlyForGoodClosed", true, EROFS, Ending::Closed},
                      StepCase{"ReadOnlyForGoodKilled", true, EROFS, Ending::Killed},
                      StepCase{"ReadOnlyForGoodEnteredAgain", true, EROFS, Ending::EnteredAgain},
                      StepCase{"OncePowerCut", false, EIO, Ending::PowerCut},
                      StepCase{"ForGoodPowerCut", true, EIO, Ending::PowerCut},
                      StepCase{"ReadOnlyOncePowerCut", false, EROFS, Ending::PowerCut},
                      StepCase{"ReadOnlyForGoodPowerCut", true, EROFS, Ending::PowerCut},
                      StepCase{"FullOncePowerCut", false, ENOSPC, Ending::PowerCut},
                      StepCase{"FullForGoodPowerCut", true, ENOSPC, Ending::PowerCut}),
    [](const ::testing::TestParamInfo<StepCase> &c) { return std::string(c.param.key); });

} // namespace
