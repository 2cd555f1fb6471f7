// The postcode box after an entry that was not saved: it keeps the postcode selected whole, so
// that Enter tries it again and the next customer's postcode typed over it replaces it.
#include "RealInputFixture.h"
#include "ScopedSetting.h"
#include "Waiting.h"
#include "store/SurveyFileFixture.h"

#include "platform/gui/DesktopServices.h"

#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

class KeptPostcode;

// How the clerk makes the entry: the postcode typed into the postcode box, or a suburb typed
// into the suburb box, whose search puts its postcode into the postcode box; then Enter.
struct Route
{
    const char *name;
    const char *typed;
    // The postcode that the postcode box holds then, and keeps when the entry is not saved.
    const char *kept;
    bool intoTheSuburbBox;
};

// Why the entry is not saved, as another program makes it so while Kestrova runs, and how the
// cause goes again.
struct Cause
{
    const char *name;
    void (*make)(KeptPostcode &test);
    void (*undo)(KeptPostcode &test);
    // What the message says of the cause.
    const char *says;
};

// What the clerk does once the box is closed: types the next customer's postcode and Enter, or
// Enter alone, which tries the kept postcode again.
struct Next
{
    const char *name;
    void (*act)(KeptPostcode &test, const Route &route, const Cause &cause);
};

class KeptPostcode : public RealInput, public ::testing::WithParamInterface<std::tuple<Route, Cause, Next>>
{
public:
    void SetUp() override
    {
        RealInput::SetUp();
        if (HasFatalFailure())
            return;
        // The desktop's own message box, each one answered with Enter once it is up and active
        // and takes an answer, as the clerk answers it; what came up is recorded and checked
        // after.
        platform::InstallDesktopServices();
        const platform::MessageHandler desktopBox = platform::SetMessageHandler(nullptr);
        platform::SetMessageHandler([this, desktopBox](const QString &text, platform::MessageIcon icon,
                                                       const QString &title, platform::Answer answer) {
            messages.push_back({text, title, icon, answer});
            OnceTheTimersRun(&context, [this] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                answered.push_back(box && QTest::qWaitForWindowActive(box) && AwaitAnswerableBox());
                if (box)
                    QTest::keyClick(box->windowHandle(), Qt::Key_Return);
                else if (QWidget *modal = QApplication::activeModalWidget())
                    modal->close();
            });
            desktopBox(text, icon, title, answer);
        });
    }

    // Enter in the postcode or suburb box, whichever holds the focus, makes an entry that is
    // told as not saved, by the cause, in a message box: the clerk answers it, and the desktop
    // gives the main window the focus again.
    void EnterNotSaved(const QString &kept, const Cause &cause)
    {
        const std::size_t told = messages.size();
        Press(Qt::Key_Return);
        ASSERT_EQ(messages.size(), told + 1);
        ASSERT_EQ(answered.size(), messages.size());
        EXPECT_TRUE(answered.back()) << "no message box came up and took the focus";
        ExpectNotSaved(messages.back(), kept, QString::fromUtf8(cause.says));
        // The box has gone, and no window of the program is active until the desktop gives the
        // main window the focus again, as a window manager does.
        entry->activateWindow();
        ASSERT_WAIT(entry->isActiveWindow());
    }

    // The postcode box has the focus and holds the postcode kept, selected whole.
    void ExpectKeptSelected(const QString &kept)
    {
        EXPECT_TRUE(entry->Code_Text->hasFocus());
        EXPECT_EQ(entry->Code_Text->text(), kept);
        EXPECT_EQ(entry->Code_Text->selectedText(), kept);
    }

    // An entry stored empties both boxes.
    void ExpectStored()
    {
        EXPECT_EQ(entry->Code_Text->text(), "");
        EXPECT_EQ(entry->TownList->Text(), "");
    }

    QString Path() const { return SurveyDatabasePath(); }
    QString FolderPath(const char *name) const { return folder.filePath(QString::fromUtf8(name)); }

    using RealInput::ClickSuburbBox;
    using RealInput::entry;
    using RealInput::messages;
    using RealInput::Press;
    using RealInput::StoredCodes;
    using RealInput::Type;

    // Whether each box that came up was up, active and taking an answer when the clerk answered
    // it.
    std::vector<bool> answered;
    // What the clerk's answers belong to: those still waiting go with the test.
    QObject context;
    const ScopedMessageHandler restoreMessages{nullptr};
    const ScopedShellHandler restoreShell{nullptr};
};

void PrintTo(const Route &route, std::ostream *os)
{
    *os << route.name;
}

void PrintTo(const Cause &cause, std::ostream *os)
{
    *os << cause.name;
}

void PrintTo(const Next &next, std::ostream *os)
{
    *os << next.name;
}

TEST_P(KeptPostcode, IsSelectedSoThatTheNextPostcodeReplacesItAndEnterTriesItAgain)
{
    const auto &[route, cause, next] = GetParam();
    const QString kept = QString::fromUtf8(route.kept);
    if (route.intoTheSuburbBox) {
        ASSERT_NO_FATAL_FAILURE(ClickSuburbBox());
    }
    Type(QString::fromUtf8(route.typed));
    ASSERT_EQ(entry->Code_Text->text(), kept);
    const QString suburb = entry->TownList->Text();
    ASSERT_NE(suburb, "");
    ASSERT_NO_FATAL_FAILURE(cause.make(*this));
    ASSERT_NO_FATAL_FAILURE(EnterNotSaved(kept, cause));
    ExpectKeptSelected(kept);
    // The suburb box holds what it held at Enter.
    EXPECT_EQ(entry->TownList->Text(), suburb);
    next.act(*this, route, cause);
}

// The next customer's postcode typed over the kept one replaces it, and the suburb box shows its
// town; Enter stores it, and the kept postcode is stored nowhere.
void ANewPostcode(KeptPostcode &test, const Route &, const Cause &cause)
{
    ASSERT_NO_FATAL_FAILURE(cause.undo(test));
    test.Type(QStringLiteral("4000"));
    EXPECT_EQ(test.entry->Code_Text->text(), "4000");
    EXPECT_EQ(test.entry->TownList->Text(), TownByPostcode.at(4000));
    test.Press(Qt::Key_Return);
    test.ExpectStored();
    EXPECT_EQ(test.messages.size(), 1u);
    EXPECT_EQ(test.StoredCodes(), std::vector<int>{4000});
}

// Enter alone tries the kept postcode again: told as not saved while the cause lasts, with the
// postcode still selected after, and stored once the cause is gone.
void EnterAlone(KeptPostcode &test, const Route &route, const Cause &cause)
{
    const QString kept = QString::fromUtf8(route.kept);
    ASSERT_NO_FATAL_FAILURE(test.EnterNotSaved(kept, cause));
    test.ExpectKeptSelected(kept);
    ASSERT_NO_FATAL_FAILURE(cause.undo(test));
    test.Press(Qt::Key_Return);
    test.ExpectStored();
    EXPECT_EQ(test.messages.size(), 2u);
    EXPECT_EQ(test.StoredCodes(), std::vector<int>{kept.toInt()});
}

// The survey file moved away from the program's folder, and put back.
void MoveAway(KeptPostcode &test)
{
    ASSERT_TRUE(QFile::rename(test.Path(), test.FolderPath("PostCodes-away.mdb")));
}

void PutBack(KeptPostcode &test)
{
    ASSERT_TRUE(QFile::rename(test.FolderPath("PostCodes-away.mdb"), test.Path()));
}

// Another program puts a rule into the survey file that refuses every entry: a copy of the file
// given the rule is copied over it in place. The file as it was, copied back, takes the rule out.
void PutARuleIn(KeptPostcode &test)
{
    const QString asItWas = test.FolderPath("as-it-was.mdb");
    const QString ruled = test.FolderPath("ruled.mdb");
    ASSERT_TRUE(QFile::copy(test.Path(), asItWas));
    ASSERT_TRUE(QFile::copy(test.Path(), ruled));
    ExecInFile(ruled, "CREATE TRIGGER closed BEFORE INSERT ON Survey "
                      "BEGIN SELECT RAISE(ABORT, 'No entries after closing time'); END;");
    CopyOver(ruled, test.Path());
}

void TakeTheRuleOut(KeptPostcode &test)
{
    CopyOver(test.FolderPath("as-it-was.mdb"), test.Path());
}

INSTANTIATE_TEST_SUITE_P(
    NotSaved, KeptPostcode,
    ::testing::Combine(::testing::Values(Route{"PostcodeBox", "3000", "3000", false},
                                         Route{"SuburbBox", "darwin river", "0841", true}),
                       ::testing::Values(Cause{"FileMovedAway", MoveAway, PutBack,
                                               "is no longer in Kestrova's folder"},
                                         Cause{"RuleOfAnotherProgram", PutARuleIn, TakeTheRuleOut,
                                               "a rule that another program put in the file"}),
                       ::testing::Values(Next{"ANewPostcode", ANewPostcode}, Next{"EnterAlone", EnterAlone})),
    [](const ::testing::TestParamInfo<std::tuple<Route, Cause, Next>> &tested) {
        return std::string(std::get<0>(tested.param).name) + std::get<1>(tested.param).name +
               std::get<2>(tested.param).name;
    });

} // namespace
