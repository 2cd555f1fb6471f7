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
#include <cstring>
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

class EntrySteps : public SurveyFile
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

    // The steps of one entry on the survey made afresh, on the disk that fails none; the failure
    // given is the one the cases fail with.
    std::vector<FailingSteps::Step> StepsOfAnEntry(const QString &file, int error)
    {
        Afresh();
        EXPECT_TRUE(Begin());
        const FailingSteps counting(file);
        FailingSteps::Fail(0, false, error);
        EXPECT_EQ(Enter("3000"), Told::Stored);
        return FailingSteps::Seen();
    }

    QString text;
};

class AnEntrysStep : public EntrySteps, public ::testing::WithParamInterface<StepCase>
{};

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

// What fails once after the step of the entry's that fails: nothing, or the next write or the next
// sync (of either file). After the journal's last sync, these are the cleared header's write and sync
// again.
enum class Then { Nothing, NextWrite, NextSync };

// What the clerk does after the answer, before closing Kestrova.
enum class Next {
    Nothing, // closes it at once
    Entry,   // enters the next postcode, stored
    Refused, // enters the next postcode, whose first write is refused once: told not saved
};

struct CutCase
{
    const char *key; // in the test's name
    int error;
    Then then;
    Next next;
};

void PrintTo(const CutCase &c, std::ostream *os)
{
    *os << c.key;
}

class PowerCutAfterAFailedStep : public EntrySteps, public ::testing::WithParamInterface<CutCase>
{
public:
    // The survey and its journal as the disk keeps them at a moment: what the syncs kept, or that
    // and what the system held still, which it may put on the disk before the power goes.
    struct Image
    {
        std::string when;
        QByteArray survey;
        QByteArray journal;
    };
    void TakeImages(const QString &file, const std::string &when)
    {
        for (const bool heldToo : {false, true})
            images.push_back({when + (heldToo ? ", and what the system held still" : ", what the syncs kept"),
                              KeptByTheDisk::Image(file, heldToo),
                              KeptByTheDisk::Image(file + "-journal", heldToo)});
    }

    // The survey's postcodes as the next start reads it; empty where the start is refused.
    std::vector<int> Started()
    {
        CloseSurveyStore();
        try {
            OpenSurveyDatabase();
        } catch (const StoreError &error) {
            ADD_FAILURE() << "the start was refused: " << error.text().toStdString();
            return {};
        }
        CloseSurveyStore();
        return Codes(SurveyDatabasePath());
    }

    std::vector<Image> images;
};

// How many times an image may hold a postcode the clerk was told of: once where told on the disk,
// never where told not saved, and either where told that a power cut may take it.
bool MayHold(Told told, int held)
{
    if (told == Told::StoredMayGo)
        return held == 0 || held == 1;
    return held == (IsStored(told) ? 1 : 0);
}

// A step of an entry fails once (each read, write, cut and sync of the survey and its journal in
// turn), as a disk that failed (EIO), a full one (ENOSPC, EDQUOT) or one made read-only (EROFS) fails
// it, and perhaps the next write or sync after it; then the clerk closes Kestrova at once, or enters
// the next postcode first, whose first write may be refused once; the disk is sound again at the
// close. The power goes
// right after the answer, after the next entry, or after the close, on a disk that keeps only what
// it was asked to keep (a sync that fails drops what it covered, and a later one keeps only what was
// written after the failure; a file removed is still there unless its folder was synced). Each
// image holds an entry told on the disk, and none told not saved. An entry told stored but not
// confirmed by the disk may be gone at the answer, but is there once the next entry is stored after
// it (whose write puts it on the disk first), and after the close: the close writes its journal's
// cleared header again and syncs it. The close tells nothing, the disk being sound. The table
// counts its ground: every step it found failed, and, where a second step fails, the entry told as
// not confirmed at least once.
TEST_P(PowerCutAfterAFailedStep, EveryImageHoldsWhatTheClerkWasTold)
{
    const CutCase &c = GetParam();
    const QString path = SurveyDatabasePath();
    Afresh();
    const QString file = QFileInfo(path).canonicalFilePath();
    const std::vector<FailingSteps::Step> steps = StepsOfAnEntry(file, c.error);
    const int count = static_cast<int>(steps.size());
    ASSERT_GT(count, 0);
    int tried = 0;
    int failedTwice = 0;
    std::vector<int> told(5, 0);
    std::vector<int> kinds(8, 0);
    for (int at = 1; at <= count; ++at) {
        const FailingSteps::Step &step = steps[static_cast<std::size_t>(at - 1)];
        // A disk that takes no writes still reads.
        if (c.error != EIO && step.kind == FailingSteps::Kind::Read)
            continue;
        SCOPED_TRACE("step " + std::to_string(at) + " of " + std::to_string(count) + ", the " +
                     FailingSteps::Name(step) + ", fails");
        Afresh();
        ASSERT_TRUE(Begin());
        images.clear();
        Told first = Told::Other;
        Told next = Told::Other;
        {
            const KeptByTheDisk disk({file, file + "-journal"});
            const FailingSteps failing(file);
            FailingSteps::Fail(at, false, c.error);
            if (c.then != Then::Nothing)
                FailingSteps::AlsoFailNext(
                    c.then == Then::NextWrite ? FailingSteps::Kind::Write : FailingSteps::Kind::Sync, true);
            first = Enter("3000");
            ASSERT_GT(FailingSteps::Failed(), 0) << "the step never came";
            ASSERT_NE(first, Told::Other) << text.toStdString();
            if (FailingSteps::Failed() > 1)
                ++failedTwice;
            TakeImages(file, "after the answer");
            FailingSteps::Fail(0, false, c.error);
            if (c.next == Next::Refused)
                FailingSteps::AlsoFailNext(FailingSteps::Kind::Write, false);
            if (c.next != Next::Nothing) {
                next = Enter("4000");
                ASSERT_NE(next, Told::Other) << text.toStdString();
                ASSERT_EQ(FailingSteps::Failed(), c.next == Next::Refused ? 1 : 0);
                TakeImages(file, "after the next entry");
            } else {
                next = Told::NotSaved;
            }
            FailingSteps::Mend();
            messages.clear();
            CloseSurveyStore();
            EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString();
            TakeImages(file, "after the close");
        }
        ++tried;
        ++told[static_cast<std::size_t>(first)];
        ++kinds[static_cast<std::size_t>(step.kind) * 2 + (step.journal ? 1 : 0)];
        SCOPED_TRACE(std::string("the entry told ") + NameOf(first) +
                     (c.next != Next::Nothing ? std::string(", the next ") + NameOf(next) : std::string()));
        for (const Image &image : images) {
            SCOPED_TRACE(image.when);
            PutImage(image.survey, image.journal);
            const std::vector<int> codes = Started();
            const int held = static_cast<int>(std::count(codes.begin(), codes.end(), 3000));
            const int heldNext = static_cast<int>(std::count(codes.begin(), codes.end(), 4000));
            if (image.when.starts_with("after the answer")) {
                EXPECT_TRUE(MayHold(first, held)) << held;
                EXPECT_EQ(heldNext, 0);
            } else if (image.when.starts_with("after the next entry")) {
                EXPECT_TRUE(MayHold(IsStored(first) && IsStored(next) ? Told::Stored : first, held)) << held;
                EXPECT_TRUE(MayHold(next, heldNext)) << heldNext;
            } else {
                EXPECT_EQ(held, IsStored(first) ? 1 : 0);
                EXPECT_EQ(heldNext, IsStored(next) ? 1 : 0);
            }
            EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
        }
        if (HasFailure())
            return;
    }
    // Every step found was tried, each kind of step the entry takes among them.
    int eligible = 0;
    for (const FailingSteps::Step &step : steps)
        eligible += c.error == EIO || step.kind != FailingSteps::Kind::Read ? 1 : 0;
    EXPECT_EQ(tried, eligible);
    for (const FailingSteps::Step &step : steps) {
        if (c.error == EIO || step.kind != FailingSteps::Kind::Read) {
            EXPECT_GT(kinds[static_cast<std::size_t>(step.kind) * 2 + (step.journal ? 1 : 0)], 0)
                << FailingSteps::Name(step);
        }
    }
    EXPECT_GT(told[static_cast<std::size_t>(Told::NotSaved)], 0);
    if (c.then == Then::Nothing) {
        EXPECT_GT(told[static_cast<std::size_t>(Told::StoredAndDisk)], 0);
    } else {
        EXPECT_GT(failedTwice, 0);
        EXPECT_GT(told[static_cast<std::size_t>(Told::StoredMayGo)], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failings, PowerCutAfterAFailedStep,
    ::testing::Values(CutCase{"FailedClosed", EIO, Then::Nothing, Next::Nothing},
                      CutCase{"FailedNextEntry", EIO, Then::Nothing, Next::Entry},
                      CutCase{"FailedNextRefused", EIO, Then::Nothing, Next::Refused},
                      CutCase{"FailedThenWriteClosed", EIO, Then::NextWrite, Next::Nothing},
                      CutCase{"FailedThenWriteNextEntry", EIO, Then::NextWrite, Next::Entry},
                      CutCase{"FailedThenWriteNextRefused", EIO, Then::NextWrite, Next::Refused},
                      CutCase{"FailedThenSyncClosed", EIO, Then::NextSync, Next::Nothing},
                      CutCase{"FailedThenSyncNextEntry", EIO, Then::NextSync, Next::Entry},
                      CutCase{"FailedThenSyncNextRefused", EIO, Then::NextSync, Next::Refused},
                      CutCase{"FullClosed", ENOSPC, Then::Nothing, Next::Nothing},
                      CutCase{"FullNextEntry", ENOSPC, Then::Nothing, Next::Entry},
                      CutCase{"FullNextRefused", ENOSPC, Then::Nothing, Next::Refused},
                      CutCase{"FullThenWriteClosed", ENOSPC, Then::NextWrite, Next::Nothing},
                      CutCase{"FullThenWriteNextEntry", ENOSPC, Then::NextWrite, Next::Entry},
                      CutCase{"FullThenWriteNextRefused", ENOSPC, Then::NextWrite, Next::Refused},
                      CutCase{"FullThenSyncClosed", ENOSPC, Then::NextSync, Next::Nothing},
                      CutCase{"FullThenSyncNextEntry", ENOSPC, Then::NextSync, Next::Entry},
                      CutCase{"FullThenSyncNextRefused", ENOSPC, Then::NextSync, Next::Refused},
                      CutCase{"QuotaClosed", EDQUOT, Then::Nothing, Next::Nothing},
                      CutCase{"QuotaNextEntry", EDQUOT, Then::Nothing, Next::Entry},
                      CutCase{"QuotaNextRefused", EDQUOT, Then::Nothing, Next::Refused},
                      CutCase{"QuotaThenWriteClosed", EDQUOT, Then::NextWrite, Next::Nothing},
                      CutCase{"QuotaThenWriteNextEntry", EDQUOT, Then::NextWrite, Next::Entry},
                      CutCase{"QuotaThenWriteNextRefused", EDQUOT, Then::NextWrite, Next::Refused},
                      CutCase{"QuotaThenSyncClosed", EDQUOT, Then::NextSync, Next::Nothing},
                      CutCase{"QuotaThenSyncNextEntry", EDQUOT, Then::NextSync, Next::Entry},
                      CutCase{"QuotaThenSyncNextRefused", EDQUOT, Then::NextSync, Next::Refused},
                      CutCase{"ReadOnlyClosed", EROFS, Then::Nothing, Next::Nothing},
                      CutCase{"ReadOnlyNextEntry", EROFS, Then::Nothing, Next::Entry},
                      CutCase{"ReadOnlyNextRefused", EROFS, Then::Nothing, Next::Refused},
                      CutCase{"ReadOnlyThenWriteClosed", EROFS, Then::NextWrite, Next::Nothing},
                      CutCase{"ReadOnlyThenWriteNextEntry", EROFS, Then::NextWrite, Next::Entry},
                      CutCase{"ReadOnlyThenWriteNextRefused", EROFS, Then::NextWrite, Next::Refused},
                      CutCase{"ReadOnlyThenSyncClosed", EROFS, Then::NextSync, Next::Nothing},
                      CutCase{"ReadOnlyThenSyncNextEntry", EROFS, Then::NextSync, Next::Entry},
                      CutCase{"ReadOnlyThenSyncNextRefused", EROFS, Then::NextSync, Next::Refused}),
    [](const ::testing::TestParamInfo<CutCase> &c) { return std::string(c.param.key); });

// The journal's last sync of an entry fails, and every sync from then on, as a disk that failed
// (EIO), a full one (ENOSPC, EDQUOT) or one made read-only (EROFS) fails it: the entry is told as
// stored but not confirmed by the disk, and the close, which writes the journal's cleared header
// again, cannot sync it either. The close says so, naming the postcode and the disk's cause; the
// entry is in the survey as the next start reads it, the disk sound again.
TEST_F(EntrySteps, ACloseThatCannotPutAnUnconfirmedEntryOnTheDiskSaysSo)
{
    const QString path = SurveyDatabasePath();
    Afresh();
    const QString file = QFileInfo(path).canonicalFilePath();
    const QString survey = QDir::toNativeSeparators(path);
    struct Cause
    {
        int error;
        QString says;
    };
    const std::vector<Cause> causes{
        {EIO, QStringLiteral("The disk that holds %1 failed as Kestrova closed it").arg(survey)},
        {ENOSPC, QStringLiteral("The disk that holds %1 is full").arg(survey)},
        {EDQUOT, QStringLiteral("The disk that holds %1 is full").arg(survey)},
        {EROFS,
         QStringLiteral("The disk that holds %1 is read-only, so Kestrova cannot write to it").arg(survey)},
    };
    for (const Cause &cause : causes) {
        SCOPED_TRACE(std::strerror(cause.error));
        const std::vector<FailingSteps::Step> steps = StepsOfAnEntry(file, cause.error);
        int last = 0;
        for (int at = 1; at <= static_cast<int>(steps.size()); ++at)
            if (steps[static_cast<std::size_t>(at - 1)].kind == FailingSteps::Kind::Sync &&
                steps[static_cast<std::size_t>(at - 1)].journal)
                last = at;
        ASSERT_GT(last, 0);
        Afresh();
        ASSERT_TRUE(Begin());
        {
            const FailingSteps failing(file);
            FailingSteps::Fail(last, true, cause.error);
            ASSERT_EQ(Enter("3000"), Told::StoredMayGo) << text.toStdString();
            messages.clear();
            CloseSurveyStore();
        }
        ASSERT_EQ(messages.size(), 1u);
        const QString &said = messages[0].text;
        EXPECT_EQ(messages[0].title, "Entry Stored");
        EXPECT_TRUE(
            said.startsWith("The postcode 3000 was stored, but the disk has still not confirmed that it "
                            "keeps it, and Kestrova has let the survey go.\n\n"))
            << said.toStdString();
        EXPECT_TRUE(said.contains(cause.says)) << said.toStdString();
        EXPECT_TRUE(said.contains("do not enter it again")) << said.toStdString();
        EXPECT_TRUE(said.contains("a power cut before the disk has written it for good may lose it"))
            << said.toStdString();
        EXPECT_EQ(Held(3000), 1);
        // The close after it, the entry on the disk, says nothing more.
        messages.clear();
        CloseSurveyStore();
        EXPECT_TRUE(messages.empty());
    }
}

} // namespace
