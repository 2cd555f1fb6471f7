// The main window's Enter where the disk fails a sync of the entry's write once: the journal's last
// sync, after the entry is in the survey, or the survey's last sync, before it is. The box tells
// which it is, and the survey holds the postcode once after the clerk has done as the box says.
#include "EntryFixture.h"
#include "store/FailingSteps.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <string>

namespace {

class EntryOutcome : public EntryFixture
{
protected:
    void SetUp() override
    {
        EntryFixture::SetUp();
        UseTowns({{2600, "O'connor,\u00A0ACT"}});
    }

    // The clerk types the postcode and Enter in the main window.
    void EnterPostcode()
    {
        Type("2600");
        ASSERT_EQ(entry->Code_Text->text(), "2600");
        Press(Qt::Key_Return);
    }

    // A window over a new survey, with one entry stored, which waits for the check of the whole
    // file: the next entry's steps are its own.
    void Afresh()
    {
        Entry::Release();
        CloseSurveyStore();
        for (const QString &name : {SurveyDatabasePath(), SurveyDatabasePath() + "-journal"})
            QFile::remove(name);
        entry = Entry::Instance();
        ASSERT_NE(entry, nullptr);
        ASSERT_NO_FATAL_FAILURE(ShowActive());
        ASSERT_NO_FATAL_FAILURE(EnterPostcode());
        ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
    }

    // The number of the last sync of the journal, or of the survey, among the steps of one entry.
    static int LastSync(const std::vector<FailingSteps::Step> &steps, bool journal)
    {
        for (auto step = steps.rbegin(); step != steps.rend(); ++step)
            if (step->kind == FailingSteps::Kind::Sync && step->journal == journal)
                return static_cast<int>(steps.rend() - step);
        return 0;
    }

    int Stored2600()
    {
        const std::vector<int> codes = StoredCodes();
        return static_cast<int>(std::count(codes.begin(), codes.end(), 2600));
    }
};

TEST_F(EntryOutcome, TheBoxTellsWhatTheSurveyHoldsAndTheClerkStoresItOnce)
{
    const QString file = QFileInfo(SurveyDatabasePath()).canonicalFilePath();
    std::vector<FailingSteps::Step> steps;
    ASSERT_NO_FATAL_FAILURE(Afresh());
    {
        const FailingSteps counting(file);
        FailingSteps::Fail(0, false, EIO);
        EnterPostcode();
        steps = FailingSteps::Seen();
    }
    ASSERT_TRUE(messages.empty()) << messages[0].text.toStdString();
    const int journalSync = LastSync(steps, true);
    const int surveySync = LastSync(steps, false);
    ASSERT_GT(journalSync, surveySync);
    ASSERT_GT(surveySync, 0);
    const QString path = QDir::toNativeSeparators(SurveyDatabasePath());
    const struct
    {
        const char *name;
        int step;
        bool stored;
    } cases[] = {
        {"the journal's last sync, once the entry is in the survey", journalSync, true},
        {"the survey's last sync, before the entry is in it", surveySync, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Afresh());
        {
            const FailingSteps failing(file);
            FailingSteps::Fail(c.step, false, EIO);
            EnterPostcode();
            EXPECT_EQ(FailingSteps::Failed(), 1);
        }
        ASSERT_EQ(messages.size(), 1u);
        const QString &text = messages[0].text;
        EXPECT_EQ(messages[0].answer, platform::Answer::OnceTheKeyboardIsStill);
        EXPECT_TRUE(text.contains(path)) << text.toStdString();
        if (c.stored) {
            EXPECT_EQ(messages[0].title, "Entry Stored");
            EXPECT_EQ(
                text.toStdString(),
                QStringLiteral("The postcode 2600 was stored.\n\nThe disk that holds %1 failed as Kestrova "
                               "stored the entry (disk I/O error: Input/output error). The entry is in "
                               "the survey and on the disk: do not enter it again. Have the disk "
                               "checked; should it fail again, copy the survey to another disk while it "
                               "can still be read, together with the files of its name that stand "
                               "beside it (ending in -journal, -wal or -shm), where there are any.")
                    .arg(path)
                    .toStdString());
            // The boxes are emptied for the next customer.
            EXPECT_EQ(entry->Code_Text->text(), "");
        } else {
            EXPECT_EQ(messages[0].title, "Entry Not Saved");
            EXPECT_TRUE(text.startsWith("The postcode 2600 was not saved.\n\n")) << text.toStdString();
            // Enter again, as the box says, the postcode still in its box.
            EXPECT_EQ(entry->Code_Text->text(), "2600");
            Press(Qt::Key_Return);
            EXPECT_EQ(messages.size(), 1u) << messages.back().text.toStdString();
            EXPECT_EQ(entry->Code_Text->text(), "");
        }
        EXPECT_EQ(Stored2600(), 2) << "the survey holds the entry before, and this one once";
        messages.clear();
    }
}

} // namespace
