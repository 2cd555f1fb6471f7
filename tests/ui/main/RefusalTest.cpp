#include "RefusalFixture.h"
#include "ScopedSetting.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <ostream>

namespace {

class Refusal;

// A window of the program that is open when the survey file is found damaged, and how the clerk
// opens it. A modal window lets the check of the file begin from inside its own loop.
struct OpenWindow
{
    const char *name;
    void (*open)(Refusal &program);
};

void PrintTo(const OpenWindow &c, std::ostream *os)
{
    *os << c.name;
}

// A survey file found damaged while a window of the program is open: the clerk is told, every
// window goes and the program ends with status 1, whichever window was open; none is deleted
// under a loop or a handler that is still running.
class Refusal : public RefusalFixture, public ::testing::WithParamInterface<OpenWindow>
{};

TEST_P(Refusal, EndsTheProgramWithStatusOneAfterTellingTheClerk)
{
    const int status = RunProgram([this] { GetParam().open(*this); });
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(Entry::SurveyFileRefused());
    const QString says = QDir::toNativeSeparators(SurveyDatabasePath()) + " is damaged";
    const auto refusals = std::count_if(messages.begin(), messages.end(),
                                        [&](const Message &m) { return m.text.contains(says); });
    EXPECT_EQ(refusals, 1);
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages.back().text.startsWith(says)) << messages.back().text.toStdString();
    EXPECT_EQ(messages.back().title, "Kestrova");
    EXPECT_EQ(messages.back().icon, platform::vbCritical);
    EXPECT_EQ(messages.back().answer, platform::Answer::OnceTheKeyboardIsStill);
    // Every window is gone from the screen; main deletes them once the loops have returned.
    for (QWidget *window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible())
            << window->metaObject()->className() << " " << window->objectName().toStdString();
    EXPECT_TRUE(FileAsDamaged());
}

void OpenAbout(Refusal &program)
{
    ShowAboutModal = [&program](About &about) {
        program.DamageAndCheck();
        about.exec();
    };
    input::Click(program.entry->menuBar(), program.entry->Copyright);
}

// A message of the clerk's own, shown from the postcode box's key handling.
void OpenMessageBox(Refusal &program)
{
    const ScopedMessageHandler boxes([&program](const QString &text, platform::MessageIcon icon,
                                                const QString &title, platform::Answer answer) {
        program.messages.push_back({text, title, icon, answer});
        if (icon == platform::vbCritical)
            return;
        program.DamageAndCheck();
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok);
        box.exec();
    });
    program.Type(QStringLiteral("9999"));
    program.Press(Qt::Key_Return);
}

// The report window, shown modal by the analysis from the analysis button's click. The analysis
// checks the file itself first and finds it sound, and a file is checked once a run, so the
// window's check does not run again: the damage that comes after reaches the program as it does
// from an entry stored into it, through the store's refusal of the file.
void OpenReport(Refusal &program)
{
    ShowReportModal = [&program](Report &report) {
        program.Damage();
        QTimer::singleShot(0, &report, [] {
            SurveyRefused(platform::dao::Describe(platform::dao::Failure::Damaged, SurveyDatabasePath()));
        });
        report.exec();
    };
    input::Click(program.entry->menuBar(), program.entry->Analyse);
    input::Click(program.entry->AnalyseSales);
}

void OpenDatePickerCalendar(Refusal &program)
{
    input::Click(program.entry->menuBar(), program.entry->Analyse);
    input::Click(program.entry->To_Date);
    program.Press(Qt::Key_F4);
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    program.DamageAndCheck();
}

void OpenSuburbList(Refusal &program)
{
    program.ClickSuburbArrow();
    ASSERT_TRUE(program.entry->TownList->view()->isVisible());
    program.DamageAndCheck();
}

// The help window, which has no owner.
void OpenHelper(Refusal &program)
{
    input::Click(program.entry->menuBar(), program.entry->Help);
    ASSERT_NE(Helper::Existing(), nullptr);
    ASSERT_TRUE(Helper::Existing()->isVisible());
    program.DamageAndCheck();
}

INSTANTIATE_TEST_SUITE_P(Windows, Refusal,
                         ::testing::Values(OpenWindow{"About", OpenAbout},
                                           OpenWindow{"MessageBox", OpenMessageBox},
                                           OpenWindow{"Report", OpenReport},
                                           OpenWindow{"DatePickerCalendar", OpenDatePickerCalendar},
                                           OpenWindow{"SuburbList", OpenSuburbList},
                                           OpenWindow{"Helper", OpenHelper}));

} // namespace
