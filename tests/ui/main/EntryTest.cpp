#include "EntryFixture.h"
#include "InstanceNames.h"
#include "QtPrinters.h"
#include "ScopedSetting.h"
#include "WindowInput.h"

#include "platform/gui/Geometry.h"
#include "platform/gui/Tags.h"
#include "ui/main/About.h"
#include "ui/main/Helper.h"

#include <QPlainTextEdit>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QScopedValueRollback>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <vector>

namespace {

using MainWindow = EntryFixture;

QString Town(const char *name, const char *label)
{
    return QString::fromUtf8(name) + QStringLiteral(",\u00A0") + QString::fromUtf8(label);
}

// The postcode box's key handling, key by key: what the box and the suburb box hold after one
// key, and whether an entry was stored or a message shown.
TEST_F(MainWindow, PostcodeBoxFollowsItsKeyTable)
{
    const QString darwin = Town("Darwin", "NT");
    const QString anu = Town("Australian National University", "ACT");
    const struct
    {
        const char *before;
        int key;
        Qt::KeyboardModifiers modifiers;
        const char *after;
        QString suburb;
        bool message;
    } cases[] = {
        {"", Qt::Key_5, {}, "5", "", false},
        {"08", Qt::Key_0, {}, "080", "", false},
        {"", Qt::Key_Return, {}, "", "", true},
        {"08", Qt::Key_Return, {}, "08", "", true},
        {"08", Qt::Key_A, {}, "08", "", false},
        {"08", Qt::Key_Space, {}, "08", "", false},
        {"080", Qt::Key_0, {}, "0800", darwin, false},
        {"080", Qt::Key_9, {}, "0809", "", false},
        {"200", Qt::Key_Backspace, {}, "20", anu, false},
        {"200", Qt::Key_Return, {}, "200", anu, true},
        {"080", Qt::Key_Comma, {}, "080", "", false},
        {"0000", Qt::Key_Return, {}, "0000", "", true},
        {"0800", Qt::Key_5, {}, "0800", "", false},
        {"0800", Qt::Key_Backspace, {}, "080", "", false},
        {"0800", Qt::Key_Return, Qt::ControlModifier, "0800", "", false},
        {"0800", Qt::Key_X, {}, "0800", "", false},
    };
    ShowActive();
    ASSERT_TRUE(entry->Code_Text->hasFocus());
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.before) + " key " + std::to_string(c.key));
        messages.clear();
        entry->TownList->SetText(QStringLiteral("something"));
        entry->Code_Text->setText(c.before);
        entry->Code_Text->setFocus();
        entry->Code_Text->end(false);
        Press(static_cast<Qt::Key>(c.key), c.modifiers);
        EXPECT_EQ(entry->Code_Text->text(), c.after);
        EXPECT_EQ(entry->TownList->Text(), c.suburb);
        ASSERT_EQ(messages.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(messages[0].text, "No such postcode in Australia!");
            EXPECT_EQ(messages[0].title, "Incorrect Postcode Entry");
            EXPECT_EQ(messages[0].icon, platform::vbInformation);
            // Told, the postcode stays selected: the next one typed replaces it.
            EXPECT_EQ(entry->Code_Text->selectedText(), c.after);
        }
        EXPECT_EQ(TownListBusy, 0);
    }
    EXPECT_FALSE(HasSurveyEntries());
}

class StoringRoad;

// A way of storing what the postcode box holds.
struct Road
{
    const char *name;
    void (*submit)(StoringRoad &window);
};

void PrintTo(const Road &road, std::ostream *os)
{
    *os << road.name;
}

// The main window, with one way of storing for every case of a test; each way runs apart, in a
// window and a survey of its own.
class StoringRoad : public EntryFixture, public ::testing::WithParamInterface<Road>
{
public:
    void PressEnter() { Press(Qt::Key_Return); }
    void ClickTheEnterButton() { Click(entry->cmdEnter); }
    void ChooseAddToDatabase() { input::Click(entry->menuBar(), entry->Add); }

protected:
    // Keys typed in turn: characters, and named keys in braces.
    void TypeKeys(const QString &keys)
    {
        const std::map<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> named = {
            {"Home", {Qt::Key_Home, {}}},
            {"Left", {Qt::Key_Left, {}}},
            {"Right", {Qt::Key_Right, {}}},
            {"Shift+Left", {Qt::Key_Left, Qt::ShiftModifier}},
            {"Shift+Right", {Qt::Key_Right, Qt::ShiftModifier}},
            {"Shift+End", {Qt::Key_End, Qt::ShiftModifier}},
            {"Backspace", {Qt::Key_Backspace, {}}},
            {"Ctrl+Backspace", {Qt::Key_Backspace, Qt::ControlModifier}},
            {"Shift+Insert", {Qt::Key_Insert, Qt::ShiftModifier}},
            {"Escape", {Qt::Key_Escape, {}}},
            {"Ctrl+Return", {Qt::Key_Return, Qt::ControlModifier}},
        };
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (keys[i] != '{') {
                Type(keys.mid(i, 1));
                continue;
            }
            const qsizetype end = keys.indexOf('}', i);
            const QString name = keys.mid(i + 1, end - i - 1);
            i = end;
            // Delete as the X window system delivers it: with the text of the DEL character.
            if (name == "Delete") {
                QTest::sendKeyEvent(QTest::Click, Window(), Qt::Key_Delete, QString(QChar(0x7f)), {});
                continue;
            }
            // Ctrl+V as well, with the control character of V.
            if (name == "Ctrl+V") {
                input::ControlKey(entry, Qt::Key_V);
                continue;
            }
            const auto &[key, modifiers] = named.at(name);
            Press(key, modifiers);
        }
    }
};

// Wherever the caret is and whatever is selected, typing or pasting into the postcode box
// leaves the suburb box with the town of what the postcode box holds (or of its three digits,
// after a key typed into three), and a key the box refuses last empties the suburb box; each
// way of storing then stores the postcode the box holds, and only when it has four digits and a
// town.
TEST_P(StoringRoad, StoresThePostcodeTheBoxHoldsWhereverItWasTyped)
{
    const Road &road = GetParam();
    const struct
    {
        const char *keys;
        const char *clipboard;
        const char *box;
        // The postcode whose town the suburb box shows before storing ("": none) where it is not
        // the town of the box's four digits.
        const char *shows = nullptr;
    } cases[] = {
        {"080{Home}0", "", "0080"},
        {"800{Home}0", "", "0800"},
        {"300{Left}1", "", "3010"},
        {"0841", "", "0841"},
        {"0841{Left}{Shift+Left}3", "", "0831"},
        {"0800{Home}{Right}{Shift+Right}9", "", "0900"},
        {"0880{Left}{Left}{Backspace}0", "", "0080"},
        {"0870{Left}{Left}{Backspace}8", "", "0870"},
        {"0800{Home}{Right}{Delete}9", "", "0900"},
        {"3001{Left}{Delete}", "", "300"},
        // Ctrl+Backspace deletes the word before the caret, as in any text box.
        {"2000{Ctrl+Backspace}", "", ""},
        {"2000{Left}{Ctrl+Backspace}", "", "0"},
        // Ctrl+V is a typed key like any other that is neither a digit nor backspace: refused.
        {"{Ctrl+V}", "0800", ""},
        {"0800{Home}{Shift+End}{Shift+Insert}", "3000", "3000"},
        {"0800{Home}{Shift+End}{Shift+Insert}", "0900", "0900"},
        {"2000{Left}{Delete}", "", "200"},
        // A digit typed over a selection, a backspace over one.
        {"0800{Home}{Shift+Right}0", "", "0800"},
        {"2000{Home}{Shift+Right}{Shift+Right}2", "", "200"},
        {"900{Home}{Shift+Right}8", "", "800", "0800"},
        {"200{Left}{Shift+Right}{Backspace}", "", "20"},
        {"200{Left}{Backspace}", "", "20"},
        // A space, a letter, a comma, Escape, Ctrl+Enter, a fifth digit at the end or within the
        // box, a letter or a space over the selected text: the postcode stays as it was.
        {"0800 ", "", "0800", ""},
        {"0800a", "", "0800", ""},
        {"0800,", "", "0800", ""},
        {"0800{Escape}", "", "0800", ""},
        {"0800{Ctrl+Return}", "", "0800", ""},
        {"08005", "", "0800", ""},
        {"0800{Left}{Left}5", "", "0800", ""},
        {"0800{Home}{Shift+End}x", "", "0800", ""},
        {"0800{Home}{Shift+End} ", "", "0800", ""},
        {"9999 ", "", "9999", ""},
        {"200 ", "", "200", "0200"},
    };
    std::vector<int> stored;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " (clipboard \"" + c.clipboard + "\"), then " + road.name);
        ASSERT_NO_FATAL_FAILURE(ShowActive());
        ASSERT_TRUE(entry->Code_Text->hasFocus());
        messages.clear();
        QApplication::clipboard()->setText(QString::fromLatin1(c.clipboard));
        TypeKeys(QString::fromLatin1(c.keys));
        const QString box = QString::fromLatin1(c.box);
        ASSERT_EQ(entry->Code_Text->text(), box);
        const QString town = box.size() == 4 ? TownByPostcode.at(PostcodeNumber(box)) : QString();
        const QString shown = !c.shows   ? town
                              : *c.shows ? TownByPostcode.at(PostcodeNumber(c.shows))
                                         : QString();
        EXPECT_EQ(entry->TownList->Text(), shown) << "before storing";
        EXPECT_EQ(TownListBusy, 0);
        road.submit(*this);
        if (!town.isEmpty()) {
            stored.push_back(PostcodeNumber(box));
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(entry->Code_Text->text(), "");
        } else {
            // Every way says so, also with fewer than four characters in the box.
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, "No such postcode in Australia!");
            EXPECT_EQ(messages[0].icon, platform::vbInformation);
            EXPECT_EQ(entry->Code_Text->text(), box);
        }
        // What the file holds, then a new window for the next case.
        EXPECT_EQ(StoredCodes(), stored);
        ClearTowns();
        entry = Entry::Instance();
        ASSERT_NE(entry, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, StoringRoad,
    ::testing::Values(Road{"Enter", [](StoringRoad &window) { window.PressEnter(); }},
                      Road{"the Enter button", [](StoringRoad &window) { window.ClickTheEnterButton(); }},
                      Road{"Add to Database", [](StoringRoad &window) { window.ChooseAddToDatabase(); }}),
    [](const ::testing::TestParamInfo<Road> &instance) { return InstanceName(instance.param.name); });

// Whatever the two boxes hold, a postcode without a town is not stored, not even beside a
// suburb text. Submitted from the postcode box, the suburb box shows the postcode's town (none)
// as Enter shows it; submitted with the focus elsewhere, the suburb box keeps its text.
TEST_F(MainWindow, NoPostcodeWithoutATownIsStored)
{
    const QString darwin = Town("Darwin", "NT");
    const QString noSuchPostcode = QStringLiteral("No such postcode in Australia!");
    const struct
    {
        const char *road;
        QWidget *focus;
        std::function<void()> submit;
        QString message;
        QString suburb;
    } roads[] = {
        {"Add to Database", entry->Code_Text, [this] { input::Click(entry->menuBar(), entry->Add); },
         noSuchPostcode, ""},
        {"Add to Database from the suburb box", entry->TownList,
         [this] { input::Click(entry->menuBar(), entry->Add); }, noSuchPostcode, darwin},
        {"Enter in the suburb box", entry->TownList, [this] { Press(Qt::Key_Return); },
         "Check the dropdown list for the town of " + darwin, darwin},
    };
    ShowActive();
    for (const auto &r : roads) {
        SCOPED_TRACE(r.road);
        messages.clear();
        r.focus->setFocus();
        {
            const QScopedValueRollback<unsigned char> busy(TownListBusy, 1);
            entry->TownList->SetText(darwin);
            entry->Code_Text->setText("0900");
        }
        r.submit();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, r.message);
        EXPECT_EQ(messages[0].icon, platform::vbInformation);
        EXPECT_EQ(entry->Code_Text->text(), "0900");
        EXPECT_EQ(entry->TownList->Text(), r.suburb);
    }
    EXPECT_TRUE(StoredCodes().empty());
}

TEST_F(MainWindow, StoresByEnterButtonAndMenu)
{
    ShowActive();
    const std::function<void()> submit[] = {
        [this] { Press(Qt::Key_Return); },
        [this] { Click(entry->cmdEnter); },
        [this] { input::Click(entry->menuBar(), entry->Add); },
        // Leaving the postcode box shows the town; Enter in the suburb box stores.
        [this] {
            ClickSuburbBox();
            Press(Qt::Key_Return);
        },
    };
    const char *codes[] = {"0800", "2000", "0872", "7000"};
    for (int i = 0; i < 4; ++i) {
        entry->Code_Text->setText(QString());
        ASSERT_TRUE(entry->Code_Text->hasFocus()) << i;
        Type(codes[i]);
        EXPECT_FALSE(entry->TownList->Text().isEmpty());
        submit[i]();
        // The store empties both boxes.
        EXPECT_TRUE(entry->Code_Text->text().isEmpty()) << i;
        EXPECT_TRUE(entry->TownList->Text().isEmpty()) << i;
    }
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(StoredCodes(), (std::vector<int>{800, 2000, 872, 7000}));
}

TEST_F(MainWindow, RefusedEntriesKeepBothBoxesAndSaySo)
{
    // A postcode without a town, by the button: the boxes keep what they hold.
    ShowActive();
    entry->Code_Text->setText("0001");
    input::Click(entry->cmdEnter);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "No such postcode in Australia!");
    EXPECT_EQ(messages[0].title, "Incorrect Postcode Entry");
    EXPECT_EQ(messages[0].icon, platform::vbInformation);
    EXPECT_EQ(messages[0].answer, platform::Answer::OnceTheKeyboardIsStill);
    EXPECT_EQ(entry->Code_Text->text(), "0001");

    // Enter in the suburb box without a whole postcode.
    messages.clear();
    ShowActive();
    entry->Code_Text->setText(QString());
    {
        const QScopedValueRollback<unsigned char> busy(TownListBusy, 1);
        entry->TownList->SetText("Nowhere Much");
    }
    ClickSuburbBox();
    Press(Qt::Key_Return);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Check the dropdown list for the town of Nowhere Much");
    EXPECT_EQ(messages[0].title, "Incomplete Town Entry");
    EXPECT_EQ(messages[0].icon, platform::vbInformation);
    EXPECT_EQ(messages[0].answer, platform::Answer::OnceTheKeyboardIsStill);
    EXPECT_EQ(entry->TownList->Text(), "Nowhere Much");
    EXPECT_FALSE(HasSurveyEntries());
}

TEST_F(MainWindow, LeavingThePostcodeBoxShowsItsTown)
{
    ShowActive();
    entry->Code_Text->setFocus();
    entry->Code_Text->setText("0841");
    input::Key(entry, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), entry->TownList);
    EXPECT_EQ(entry->TownList->Text(), Town("Darwin River", "NT"));
    // The typed postcode stays: the search did not run on the shown town.
    EXPECT_EQ(entry->Code_Text->text(), "0841");
}

// A postcode copied from elsewhere goes into the postcode box with Paste from the box's menu or
// with Shift+Insert, and shows its town as a typed one does. Ctrl+V is a key like any other: the
// box's key rule lets in only digits and backspace, and swallows it, with the control character
// that an X11 keyboard gives it as its text. A paste that would leave anything but at most four
// digits in the box is refused whole.
TEST_F(MainWindow, PostcodeBoxTakesAPasteFromItsMenuOrShiftInsertButNotCtrlV)
{
    enum How { CtrlV, ShiftInsert, MenuPaste };
    const struct
    {
        How how;
        const char *typed;
        const char *copied;
        const char *box;
        int town; // the postcode whose town the suburb box shows; -1: it is empty
    } cases[] = {
        {CtrlV, "", "2000", "", -1},
        {CtrlV, "08", "00", "08", -1},
        {ShiftInsert, "", "2000", "2000", 2000},
        {MenuPaste, "", "0800", "0800", 800},
        {MenuPaste, "08", "41", "0841", 841},
        {MenuPaste, "", "12ab", "", -1},
        {MenuPaste, "", "123456", "", -1},
        {ShiftInsert, "08", "123", "08", -1},
    };
    ShowActive();
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("how ") + std::to_string(c.how) + ", typed " + c.typed + ", copied " +
                     c.copied);
        ResetEntryForm();
        Type(QString::fromLatin1(c.typed));
        QApplication::clipboard()->setText(QString::fromLatin1(c.copied));
        switch (c.how) {
        case CtrlV:
            input::ControlKey(entry, Qt::Key_V);
            break;
        case ShiftInsert:
            Press(Qt::Key_Insert, Qt::ShiftModifier);
            break;
        case MenuPaste: {
            // The box's menu opens on a right click into it; its Paste is clicked in the menu.
            QTest::mouseClick(Window(), Qt::RightButton, {}, PointOf(entry->Code_Text));
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            const QList<QAction *> commands = menu->actions();
            const auto paste = std::find_if(commands.begin(), commands.end(), [](const QAction *command) {
                return command->text().startsWith(QStringLiteral("&Paste"));
            });
            ASSERT_NE(paste, commands.end());
            QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {},
                              menu->actionGeometry(*paste).center());
            ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
            break;
        }
        }
        EXPECT_EQ(entry->Code_Text->text(), QString::fromLatin1(c.box));
        EXPECT_EQ(entry->TownList->Text(),
                  c.town < 0 ? QString() : TownByPostcode.at(static_cast<std::size_t>(c.town)));
    }
}

TEST_F(MainWindow, ResetSetsTheDateRangeDefaults)
{
    const struct
    {
        QDate today;
        QDate first;
    } cases[] = {
        {{2026, 3, 15}, {2026, 2, 16}}, {{2026, 3, 28}, {2026, 3, 1}}, {{2024, 3, 28}, {2024, 2, 29}},
        {{2026, 3, 29}, {2026, 3, 1}},  {{2026, 3, 31}, {2026, 3, 1}}, {{2026, 5, 31}, {2026, 5, 1}},
        {{2026, 1, 1}, {2025, 12, 2}},
    };
    for (const auto &c : cases) {
        clock = QDateTime(c.today, QTime(10, 20, 30));
        entry->Code_Text->setText("12");
        ResetEntryForm();
        EXPECT_EQ(entry->From_Date->Value(), QDateTime(c.first, QTime(0, 0, 0)))
            << c.today.toString().toStdString();
        EXPECT_EQ(entry->To_Date->Value(), QDateTime(c.today, QTime(23, 59, 59)));
        EXPECT_TRUE(entry->Code_Text->text().isEmpty());
    }
    // A picker left on the default day at another time of day, or on another day at the default
    // time, is set back all the same, and shows the day it is given.
    const QDate first(2025, 12, 2), today(2026, 1, 1);
    entry->From_Date->SetValue(QDateTime(first, QTime(12, 0, 0)));
    entry->To_Date->SetValue(QDateTime(QDate(2025, 12, 20), QTime(23, 59, 59)));
    ResetEntryForm();
    EXPECT_EQ(entry->From_Date->Value(), QDateTime(first, QTime(0, 0, 0)));
    EXPECT_EQ(entry->To_Date->Value(), QDateTime(today, QTime(23, 59, 59)));
    EXPECT_EQ(entry->From_Date->date(), first);
    EXPECT_EQ(entry->To_Date->date(), today);
}

TEST_F(MainWindow, GrowsAndShrinksOnlyWithEntries)
{
    ShowActive();
    EXPECT_NEAR(entry->OuterHeight(), 1395, 15);
    entry->From_Date->SetValue(QDateTime(QDate(2026, 1, 1), QTime(12, 0)));
    input::Click(entry->menuBar(), entry->Analyse);
    EXPECT_EQ(entry->Analyse->text(), "Analyse This!");
    EXPECT_NEAR(entry->OuterHeight(), 1395, 15);
    // The times are set all the same.
    EXPECT_EQ(entry->From_Date->Value().time(), QTime(0, 0, 0));

    ShowActive();
    Type("0800");
    input::Click(entry->menuBar(), entry->Add);
    input::Click(entry->menuBar(), entry->Analyse);
    EXPECT_EQ(entry->Analyse->text(), "Roll Up");
    EXPECT_NEAR(entry->OuterHeight(), 3125.4, 15);
    input::Click(entry->menuBar(), entry->Analyse);
    EXPECT_EQ(entry->Analyse->text(), "Analyse This!");
    EXPECT_NEAR(entry->OuterHeight(), 1395, 15);
}

TEST_F(MainWindow, StoreThatCannotAnswerLeavesTheWindowAndSaysWhy)
{
    ShowActive();
    // The store is let go, and the file it held is gone, so it cannot be opened again either.
    SurveyDatabase.reset();
    SurveyRecordset.reset();
    ASSERT_TRUE(QFile::remove(SurveyDatabasePath()));
    const double height = entry->OuterHeight();
    input::Click(entry->menuBar(), entry->Analyse);
    EXPECT_EQ(entry->Analyse->text(), "Analyse This!");
    EXPECT_EQ(entry->OuterHeight(), height);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains("cannot be read"));
    EXPECT_EQ(messages[0].icon, platform::vbExclamation);
    // It tells of no entry typed, and takes an answer at once.
    EXPECT_EQ(messages[0].answer, platform::Answer::AtOnce);
}

// A survey file that cannot be used is refused at start: the program says why, naming the file,
// in a box with the critical icon that keys typed ahead do not close, and does not open its window.
TEST_F(MainWindow, AFileThatCannotBeUsedIsRefusedAtStart)
{
    Entry::Release();
    entry = nullptr;
    CloseSurveyStore();
    {
        QFile file(SurveyDatabasePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_GT(file.write(QByteArray(4096, 'x')), 0);
    }
    messages.clear();
    EXPECT_EQ(Entry::Instance(), nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QDir::toNativeSeparators(SurveyDatabasePath())))
        << messages[0].text.toStdString();
    EXPECT_EQ(messages[0].title, "Kestrova");
    EXPECT_EQ(messages[0].icon, platform::vbCritical);
    EXPECT_EQ(messages[0].answer, platform::Answer::OnceTheKeyboardIsStill);
}

TEST_F(MainWindow, MagnifierRoundTripRestoresTheWindow)
{
    using namespace platform;
    ShowActive();
    const double height = entry->OuterHeight();
    input::Click(entry->Magnifier);
    EXPECT_EQ(Tag(entry->Magnifier), "1");
    EXPECT_EQ(entry->Magnifier->toolTip(), "Shrink");
    EXPECT_EQ(FontSize(entry->Label1), 14);
    EXPECT_EQ(FontSize(entry->Code_Text), 14);
    EXPECT_EQ(FontSize(entry->cmdEnter), 8.25);
    EXPECT_NEAR(entry->OuterHeight(), (height - 777) * 14 / 8.25 + 777, 30);
    // The fixed offsets hold whatever the size.
    EXPECT_NEAR(Left(entry->Label5), Width(entry->Label1) + 345, 15);
    EXPECT_NEAR(Left(entry->TownList), Width(entry->Code_Text) + 225, 15);
    EXPECT_NEAR(Left(entry->Magnifier), Left(entry->Frame2) + Width(entry->Frame2) - 555, 15);
    EXPECT_NEAR(Top(entry->Magnifier), Top(entry->TownList) + Height(entry->TownList) - 555, 15);
    EXPECT_EQ(Height(entry->Magnifier), 555);

    input::Click(entry->Magnifier);
    EXPECT_EQ(Tag(entry->Magnifier), "0");
    EXPECT_EQ(entry->Magnifier->toolTip(), "Magnify");
    EXPECT_EQ(FontSize(entry->Label1), 8);
    EXPECT_EQ(FontSize(entry->Code_Text), 8);
    // Shrinking divides by 14 after magnifying from 8.25, so the window ends a little smaller
    // than its design, and the offsets are applied afresh.
    const double r = 8 / 8.25;
    EXPECT_NEAR(entry->OuterHeight(), (height - 777) * r + 777, 30);
    EXPECT_NEAR(Width(entry->Frame2), 6015 * r, 30);
    EXPECT_NEAR(Left(entry->Magnifier), Left(entry->Frame2) + Width(entry->Frame2) - 555, 15);
    EXPECT_NEAR(Left(entry->Label5), Width(entry->Label1) + 345, 15);
}

// Each control of the magnified window, and of the window shrunk again, where the magnifier's
// rule puts it. Magnifying scales by 14/8.25 and shrinking by 8/14, so after both passes every
// length has been scaled by the product of the passes' ratios; the suburb box's width by that
// ratio to the power 1.25, so that long town names still fit; the boxes are as high as the
// suburb box's font asks for; a few places are fixed offsets from the controls before them.
TEST_F(MainWindow, MagnifierPutsEveryControlWhereItsRuleSays)
{
    using namespace platform;
    ShowActive();
    const double outerWidth = entry->OuterWidth(), outerHeight = entry->OuterHeight();
    for (const double ratio : {14 / 8.25, 8 / 8.25}) {
        SCOPED_TRACE(ratio > 1 ? "magnified" : "magnified and shrunk");
        input::Click(entry->Magnifier);
        const double r = ratio;
        // Just below "Post Code:", as high as the suburb box's font asks.
        const double rowTop = 255 * r + 15, boxHeight = entry->TownList->HeightForFont();
        const double frameRight = 120 + 6015 * r;
        const struct
        {
            QWidget *control;
            double left, top, width, height;
        } controls[] = {
            {entry->Label1, 120, 0, 855 * r, 255 * r},
            {entry->Label5, 855 * r + 345, 0, 1470 * r, 255 * r},
            {entry->Code_Text, 120, rowTop, 975 * r, boxHeight},
            {entry->TownList, 975 * r + 225, rowTop, 3675 * std::pow(r, 1.25), boxHeight},
            {entry->cmdEnter, frameRight - 1200, rowTop + boxHeight - 555, 555, 555},
            {entry->Magnifier, frameRight - 555, rowTop + boxHeight - 555, 555, 555},
            {entry->Frame2, 120, 840 * r, 6015 * r, 735 * r},
            // In the frame.
            {entry->Label6, 840 * r, 120 * r, 2175 * r, 255 * r},
            {entry->Label7, 3840 * r, 120 * r, 1575 * r, 255 * r},
            {entry->From_Date, 120, (120 + 255) * r, 2775 * r, 300 * r},
            {entry->To_Date, 3120 * r, (120 + 255) * r, 2775 * r, 300 * r},
            {entry->Progress, 120, 1680 * r, 6015 * r, 135 * r},
            {entry->Label8, 240 * r, 1920 * r, 735 * r, 255 * r},
            {entry->Label3, 1080 * r, 1920 * r, 2175 * r, 255 * r},
            {entry->AnalyseSales, 3480 * r, 1920 * r, 2655 * r, 375 * r},
        };
        // Each pass rounds what it reads and writes to whole pixels: the places stay within a
        // pixel of the rule's.
        constexpr double Margin = 15;
        for (const auto &c : controls) {
            SCOPED_TRACE(c.control->objectName().toStdString());
            EXPECT_NEAR(Left(c.control), c.left, Margin);
            EXPECT_NEAR(Top(c.control), c.top, Margin);
            EXPECT_NEAR(Width(c.control), c.width, Margin);
            EXPECT_NEAR(Height(c.control), c.height, Margin);
        }
        // The window's menu bar, title bar and borders keep their height.
        EXPECT_NEAR(entry->OuterWidth(), outerWidth * r, Margin);
        EXPECT_NEAR(entry->OuterHeight(), (outerHeight - 777) * r + 777, Margin);
    }
}

// Magnifying and shrinking rescale the window by the ratio of the type sizes while the suburb
// box takes the height its font asks for: the boxes and buttons must still fit the window,
// compact (the top row) and expanded (the analysis panel too), and the boxes must be tall
// enough for their text.
TEST_F(MainWindow, MagnifierKeepsEveryBoxAndButtonInsideTheWindow)
{
    using namespace platform;
    ShowActive();
    // The suburb box's height for its font is its design height at the design font.
    EXPECT_EQ(entry->TownList->HeightForFont(), 315);
    EXPECT_EQ(Height(entry->TownList), 315);

    Type("0800");
    input::Click(entry->menuBar(), entry->Add);
    QWidget *const client = entry->centralWidget();
    const auto checkInside = [&](bool expanded) {
        std::vector<QWidget *> controls = {entry->Code_Text, entry->TownList, entry->cmdEnter,
                                           entry->Magnifier};
        if (expanded)
            controls.insert(controls.end(), {entry->Frame2, entry->From_Date, entry->To_Date, entry->Progress,
                                             entry->AnalyseSales});
        for (QWidget *control : controls) {
            SCOPED_TRACE(control->objectName().toStdString());
            const QRect within(control->mapTo(client, QPoint(0, 0)), control->size());
            EXPECT_TRUE(client->rect().contains(within))
                << "bottom " << within.bottom() << " right " << within.right() << ", window's client area "
                << client->width() << "x" << client->height();
        }
        EXPECT_GE(entry->Code_Text->height(), entry->Code_Text->minimumSizeHint().height());
        EXPECT_GE(entry->TownList->lineEdit()->height(), QFontMetrics(entry->TownList->font()).height());
        EXPECT_EQ(Height(entry->Code_Text), Height(entry->TownList));
    };
    for (const bool expanded : {false, true}) {
        SCOPED_TRACE(expanded ? "expanded" : "compact");
        if (expanded) {
            input::Click(entry->menuBar(), entry->Analyse);
            ASSERT_EQ(entry->Analyse->text(), "Roll Up");
        }
        Click(entry->Magnifier);
        ASSERT_EQ(FontSize(entry->TownList), 14);
        {
            SCOPED_TRACE("magnified");
            checkInside(expanded);
        }
        Click(entry->Magnifier);
        ASSERT_EQ(FontSize(entry->TownList), 8);
        {
            SCOPED_TRACE("magnified and shrunk");
            checkInside(expanded);
        }
    }
}

TEST_F(MainWindow, MagnifiedWindowStillGrowsAndShrinks)
{
    ShowActive();
    Type("0800");
    input::Click(entry->menuBar(), entry->Add);
    Click(entry->Magnifier);
    const double magnified = entry->OuterHeight();
    input::Click(entry->menuBar(), entry->Analyse);
    EXPECT_NEAR(entry->OuterHeight(), (magnified - 777) * 3.8 + 777, 30);
    input::Click(entry->menuBar(), entry->Analyse);
    EXPECT_NEAR(entry->OuterHeight(), magnified, 30);
}

// Grown, Tab walks every control in its order, the analysis panel's included; compact, it passes
// by those below the bottom edge.
TEST_F(MainWindow, TabWalksTheControlsInOrderAndLeavesThePickers)
{
    ShowActive();
    entry->Code_Text->setFocus();
    const auto walk = [this](const std::vector<QWidget *> &order) {
        for (QWidget *expected : order) {
            Press(Qt::Key_Tab);
            QWidget *focus = QApplication::focusWidget();
            while (focus && focus != expected && focus->parentWidget() &&
                   focus->parentWidget() != entry->client())
                focus = focus->parentWidget();
            EXPECT_EQ(focus, expected)
                << expected->objectName().toStdString() << " got "
                << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                                : "none");
        }
    };
    {
        SCOPED_TRACE("compact");
        walk({entry->TownList, entry->Magnifier, entry->cmdEnter, entry->Code_Text});
    }
    // With an entry stored, "Analyse This!" grows the window.
    Type("0800");
    Press(Qt::Key_Return);
    input::Click(entry->menuBar(), entry->Analyse);
    ASSERT_EQ(entry->Analyse->text(), "Roll Up");
    ASSERT_TRUE(entry->Code_Text->hasFocus());
    {
        SCOPED_TRACE("grown");
        walk({entry->TownList, entry->Magnifier, entry->cmdEnter, entry->To_Date, entry->From_Date,
              entry->AnalyseSales, entry->Code_Text});
    }
}

TEST_F(MainWindow, ActivationFromAnotherProgramWindowResets)
{
    ShowActive();
    entry->Code_Text->setText("2000");
    input::Click(entry->menuBar(), entry->Help);
    ASSERT_NE(Helper::Existing(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(Helper::Existing()));
    // HELP! again: still one help window.
    QPointer<Helper> first = Helper::Existing();
    input::Click(entry->menuBar(), entry->Help);
    EXPECT_EQ(Helper::Existing(), first.data());
    entry->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(entry));
    EXPECT_TRUE(entry->Code_Text->text().isEmpty());
    delete first.data();
}

TEST_F(MainWindow, AboutShowsTheProgramsName)
{
    ShowActive();
    int shownCount = 0;
    QString title, firstLine;
    bool modal = false;
    ShowAboutModal = [&](About &about) {
        ++shownCount;
        title = about.windowTitle();
        firstLine = about.Text1->toPlainText().section('\n', 0, 0);
        modal = about.isModal() && about.parentWidget() == entry;
    };
    input::Click(entry->menuBar(), entry->Copyright);
    ASSERT_EQ(shownCount, 1);
    EXPECT_EQ(title, "About Kestrova");
    EXPECT_EQ(firstLine, "Kestrova");
    EXPECT_TRUE(modal);
}

// A failure that leaves the postcode box's key handling (here the message box that the refused
// postcode brings up) leaves the suburb box's own handling working.
TEST_F(MainWindow, AFailureInThePostcodeKeysLeavesTheSuburbBoxFree)
{
    const ScopedMessageHandler throwing(
        [](const QString &, platform::MessageIcon, const QString &, platform::Answer) {
            throw std::runtime_error("The message cannot be shown.");
        });
    entry->Code_Text->setText("0000");
    int key = 13;
    EXPECT_THROW(entry->Code_Text_KeyPress(key), std::runtime_error);
    EXPECT_EQ(TownListBusy, 0);
}

TEST_F(MainWindow, MenuBarHoldsFourCommands)
{
    QStringList captions;
    for (QAction *action : entry->menuBar()->actions())
        captions << action->text();
    EXPECT_EQ(captions, (QStringList{"Add to Database", "Analyse This!", "HELP!", "About K.V.R."}));
    EXPECT_EQ(entry->windowTitle(), "Torvellan's Kestrova");
}

} // namespace
