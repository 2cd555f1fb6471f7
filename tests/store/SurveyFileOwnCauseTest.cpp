// Each failure of the disk told by its own cause: an entry refused as the disk was made read-only
// (EROFS) says nothing of the next entry, once the disk takes writes again. A disk that then fails
// (EIO) at a step of the next entry's write, of the survey or of its journal, is told as the disk's
// failure, never as read-only: the system's error of the refusal before is that entry's alone.
#include "FailingSteps.h"
#include "SurveyFileFixture.h"

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Kind = FailingSteps::Kind;
using Steps = std::vector<FailingSteps::Step>;

// One step of an entry's, by what it is among the steps counted as the entry runs.
struct StepOf
{
    enum class Which {
        First,          // the first step of its kind on its file
        Last,           // the last step of its kind on its file
        BeforeAnyWrite, // the last step of its kind on its file before the file's first write
    };
    Kind kind;
    bool journal; // of the journal, or of the survey itself
    Which which;
};

// The step's place among the steps, counted from 1; 0 where there is none such.
int Find(const Steps &steps, const StepOf &of)
{
    const auto is = [&](const FailingSteps::Step &step, Kind kind) {
        return step.kind == kind && step.journal == of.journal;
    };
    int found = 0;
    for (int at = 1; at <= static_cast<int>(steps.size()); ++at) {
        const FailingSteps::Step &step = steps[static_cast<std::size_t>(at - 1)];
        if (of.which == StepOf::Which::BeforeAnyWrite && is(step, Kind::Write))
            return found;
        if (!is(step, of.kind))
            continue;
        if (of.which == StepOf::Which::First)
            return at;
        found = at;
    }
    return of.which == StepOf::Which::Last ? found : 0;
}

// The refusal of the first entry: the step the system refuses as read-only, once or from then on
// (every later step of its kind, until the disk takes writes again), and whether the entry is
// stored all the same (the refusal met once it was in the survey).
struct FirstRefusal
{
    const char *key; // in the test's name
    StepOf step;
    bool forGood;
    bool stored;
};

// The failure of the next entry, at the step given, with EIO: whether the entry is stored all the
// same.
struct NextFailure
{
    const char *key; // in the test's name
    StepOf step;
    bool stored;
};

using Case = std::tuple<FirstRefusal, NextFailure>;

void PrintTo(const Case &c, std::ostream *os)
{
    *os << std::get<0>(c).key << " then " << std::get<1>(c).key;
}

std::string NameOf(const ::testing::TestParamInfo<Case> &c)
{
    return std::string(std::get<0>(c.param).key) + "Then" + std::get<1>(c.param).key;
}

class SurveyFileAfterAReadOnlyRefusal : public SurveyFile, public ::testing::WithParamInterface<Case>
{
protected:
    // A fresh survey, opened and an entry stored, with the entry 3000 then refused as given; the
    // disk takes writes again. The steps of the entry refused are given in refused, where asked.
    void BeginRefused(const QString &file, int at, Steps *refused = nullptr)
    {
        const FirstRefusal &refusal = std::get<0>(GetParam());
        ASSERT_NO_FATAL_FAILURE(BeginWithEntries());
        const FailingSteps failing(file);
        FailingSteps::Fail(at, refusal.forGood, EROFS);
        StoreEntries({"3000"});
        ASSERT_GT(FailingSteps::Failed(), 0) << "the step never came";
        if (refused)
            *refused = FailingSteps::Seen();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].title, refusal.stored ? "Entry Stored" : "Entry Not Saved");
        EXPECT_TRUE(messages[0].text.contains(
            QStringLiteral("The disk that holds %1 is read-only, so Kestrova cannot write to it")
                .arg(QDir::toNativeSeparators(SurveyDatabasePath()))))
            << messages[0].text.toStdString();
        messages.clear();
    }
};

// The first entry is refused as read-only at its step, and told so; the disk takes writes again,
// and then fails (EIO) once, at a step of the next entry's. That entry is told as the disk's
// failure, in the words for it, never as read-only. Once the disk is sound, the entry is stored on
// Enter, and the survey holds exactly the entries confirmed, sound. The steps are those that the
// entries take, counted as they run on a disk that fails no more.
TEST_P(SurveyFileAfterAReadOnlyRefusal, TheNextEntrysFailureIsToldByItsOwnCause)
{
    const auto &[refusal, failure] = GetParam();
    const QString path = SurveyDatabasePath();
    MakeStore(path, 3000);
    const std::vector<int> confirmed =
        Joined(Codes(path), refusal.stored ? std::vector<int>{2000, 3000, 800} : std::vector<int>{2000, 800});
    ASSERT_NO_FATAL_FAILURE(BeginWithEntries());
    const QString file = QFileInfo(path).canonicalFilePath();
    // The steps of an entry on a sound disk, and the one refused.
    Steps entry;
    {
        const FailingSteps counting(file);
        FailingSteps::Fail(0, false, EIO);
        StoreEntries({"3000"});
        entry = FailingSteps::Seen();
    }
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
    const int refusedAt = Find(entry, refusal.step);
    ASSERT_GT(refusedAt, 0);
    SCOPED_TRACE("the entry refused as read-only at step " + std::to_string(refusedAt) + " of " +
                 std::to_string(entry.size()) + ", the " + FailingSteps::Name(entry[refusedAt - 1]));
    // The steps of the next entry, once the disk takes writes again, and the one that fails.
    Steps next;
    Steps refused;
    ASSERT_NO_FATAL_FAILURE(BeginRefused(file, refusedAt, &refused));
    // The refusal was met at the step meant.
    ASSERT_GE(refused.size(), static_cast<std::size_t>(refusedAt));
    EXPECT_EQ(FailingSteps::Name(refused[refusedAt - 1]), FailingSteps::Name(entry[refusedAt - 1]));
    {
        const FailingSteps counting(file);
        FailingSteps::Fail(0, false, EIO);
        StoreEntries({"0800"});
        next = FailingSteps::Seen();
    }
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
    const int failingAt = Find(next, failure.step);
    ASSERT_GT(failingAt, 0);
    SCOPED_TRACE("the next entry failing at step " + std::to_string(failingAt) + " of " +
                 std::to_string(next.size()) + ", the " + FailingSteps::Name(next[failingAt - 1]));

    ASSERT_NO_FATAL_FAILURE(BeginRefused(file, refusedAt));
    {
        const FailingSteps failing(file);
        FailingSteps::Fail(failingAt, false, EIO);
        StoreEntries({"0800"});
        ASSERT_EQ(FailingSteps::Failed(), 1) << "the step never came";
        ASSERT_GE(FailingSteps::Seen().size(), static_cast<std::size_t>(failingAt));
        EXPECT_EQ(FailingSteps::Name(FailingSteps::Seen()[failingAt - 1]),
                  FailingSteps::Name(next[failingAt - 1]));
    }
    ASSERT_EQ(messages.size(), 1u);
    const QString said = messages[0].text;
    const QString disk = QDir::toNativeSeparators(path);
    if (failure.stored) {
        EXPECT_EQ(messages[0].title, "Entry Stored");
        EXPECT_TRUE(said.contains(
            QStringLiteral("The disk that holds %1 failed as Kestrova stored the entry").arg(disk)))
            << said.toStdString();
    } else {
        ExpectNotSaved(messages[0], "0800",
                       QStringLiteral("The disk that holds %1 failed as Kestrova used it.").arg(disk));
    }
    EXPECT_FALSE(said.contains("read-only")) << said.toStdString();
    // The disk is sound: Enter stores the entry not saved.
    if (!failure.stored)
        StoreEntries({"0800"});
    EXPECT_EQ(messages.size(), 1u) << messages.back().text.toStdString();
    CloseSurveyStore();
    EXPECT_EQ(QueryFile(path, "PRAGMA integrity_check"), Sound);
    EXPECT_EQ(Codes(path), confirmed);
    EXPECT_FALSE(QFile::exists(path + "-journal"));
}

// The failures of the next entry: at a write of the survey, at the sync of the journal before the
// survey is written, at the survey's sync, at a read of the look at the survey that its first write
// takes first, and at the journal's last sync, after which the entry is in the survey.
const auto NextFailures = ::testing::Values(
    NextFailure{"FailingAtASurveyWrite", {Kind::Write, false, StepOf::Which::First}, false},
    NextFailure{"FailingAtAJournalSync", {Kind::Sync, true, StepOf::Which::First}, false},
    NextFailure{"FailingAtTheSurveySync", {Kind::Sync, false, StepOf::Which::First}, false},
    NextFailure{
        "FailingAtTheLookBeforeASurveyWrite", {Kind::Read, false, StepOf::Which::BeforeAnyWrite}, false},
    NextFailure{"FailingAtTheJournalsLastSync", {Kind::Sync, true, StepOf::Which::Last}, true});

// The first entry refused as read-only at the first write of its journal (met as the engine writes
// the entry, where the engine takes the system's error for it) or at the journal's first sync (met
// as the engine commits, where it takes none).
INSTANTIATE_TEST_SUITE_P(
    EachRefusal, SurveyFileAfterAReadOnlyRefusal,
    ::testing::Combine(
        ::testing::Values(
            FirstRefusal{"ReadOnlyAtAJournalWrite", {Kind::Write, true, StepOf::Which::First}, false, false},
            FirstRefusal{"ReadOnlyAtAJournalSync", {Kind::Sync, true, StepOf::Which::First}, false, false}),
        NextFailures),
    NameOf);

// The first entry refused as read-only at its journal's last sync, and from then on at every sync
// until the disk takes writes again: the entry is in the survey, and told stored with the disk's
// being read-only. The engine then takes the survey up again as a start does, syncing the journal
// again, which the system refuses as well, and which nothing tells: that refusal is the first
// entry's, and says nothing of the next, whose write begins after it.
INSTANTIATE_TEST_SUITE_P(LeftUntold, SurveyFileAfterAReadOnlyRefusal,
                         ::testing::Combine(::testing::Values(FirstRefusal{
                                                "ReadOnlyForGoodAtTheJournalsLastSync",
                                                {Kind::Sync, true, StepOf::Which::Last},
                                                true,
                                                true}),
                                            NextFailures),
                         NameOf);

} // namespace
