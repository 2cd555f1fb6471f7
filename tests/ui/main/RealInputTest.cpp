#include "QtPrinters.h"
#include "RealInputFixture.h"
#include "ScopedSetting.h"
#include "Waiting.h"

#include "platform/PendingEvents.h"
#include "platform/Runtime.h"
#include "platform/gui/DesktopServices.h"
#include "platform/gui/Tags.h"
#include "store/SurveyStore.h"
#include "ui/main/About.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>

#include <functional>

namespace {

TEST_F(RealInput, EnterInTheSuburbBoxStoresOrSaysWhatIsMissing)
{
    ClickSuburbBox();
    Type("darwin river");
    EXPECT_EQ(entry->Code_Text->text(), "0841");
    Press(Qt::Key_Return);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(entry->TownList->Text(), "");
    EXPECT_EQ(entry->Code_Text->text(), "");

    // Nothing begins with the text: the postcode box is empty, and Enter says so.
    ClickSuburbBox();
    Type("zzzq");
    EXPECT_EQ(entry->Code_Text->text(), "");
    Press(Qt::Key_Return);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Check the dropdown list for the town of Zzzq");
    EXPECT_EQ(messages[0].title, "Incomplete Town Entry");
    EXPECT_EQ(messages[0].icon, platform::vbInformation);
    EXPECT_EQ(entry->TownList->Text(), "Zzzq");

    // The space typed after the comma is the no-break space of the town texts.
    ClearSuburbBox();
    Type("darwin river, nt");
    EXPECT_EQ(entry->TownList->Text(), QStringLiteral("Darwin River,\u00A0nt"));
    EXPECT_EQ(entry->Code_Text->text(), "0841");
    Press(Qt::Key_Return);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(StoredCodes(), (std::vector<int>{841, 841}));
}

// A message box is a real window: the desktop activates it and, once it is closed, the main
// window again. Coming back from it keeps what the boxes hold, as the message promises.
TEST_F(RealInput, ComingBackFromAMessageBoxKeepsBothBoxes)
{
    // The desktop's own message box and "open", for this test only.
    const ScopedMessageHandler messageHandler(nullptr);
    const ScopedShellHandler shellHandler(nullptr);
    platform::InstallDesktopServices();
    QString shown;
    bool boxWasActive = false;
    const auto closeTheBox = [&] {
        // What the box showed is recorded and checked after; whatever came up is closed, so
        // that the test goes on.
        OnceTheTimersRun(qApp, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            auto *box = qobject_cast<QMessageBox *>(modal);
            shown = box ? box->text() : QStringLiteral("(no message box)");
            boxWasActive = box && QTest::qWaitForWindowActive(box);
            if (box)
                box->done(QMessageBox::Ok);
            else if (modal)
                modal->close();
        });
    };
    const auto comeBack = [&] {
        entry->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(entry));
        // And a click into the window, as the clerk does.
        Click(entry->Label1);
    };

    // A postcode without a town, by Enter in the postcode box.
    ASSERT_TRUE(entry->Code_Text->hasFocus());
    Type("9999");
    closeTheBox();
    Press(Qt::Key_Return);
    EXPECT_EQ(shown, "No such postcode in Australia!");
    EXPECT_TRUE(boxWasActive);
    comeBack();
    EXPECT_EQ(entry->Code_Text->text(), "9999");

    // Enter in the suburb box while the postcode box is incomplete.
    {
        const QScopedValueRollback<unsigned char> busy(TownListBusy, 1);
        entry->TownList->SetText(QStringLiteral("Nowhere Much"));
    }
    entry->Code_Text->setText(QStringLiteral("12"));
    ClickSuburbBox();
    closeTheBox();
    Press(Qt::Key_Return);
    EXPECT_EQ(shown, "Check the dropdown list for the town of Nowhere Much");
    EXPECT_TRUE(boxWasActive);
    comeBack();
    EXPECT_EQ(entry->TownList->Text(), "Nowhere Much");
    EXPECT_EQ(entry->Code_Text->text(), "12");
}

// A message box shows its text as it is: a suburb text, a file's path or the engine's words that
// look like markup are not read as rich text.
TEST_F(RealInput, MessageBoxesShowTheirTextAsItIs)
{
    // The desktop's own message box and "open", for this test only.
    const ScopedMessageHandler messageHandler(nullptr);
    const ScopedShellHandler shellHandler(nullptr);
    platform::InstallDesktopServices();
    // The suburb box's text comes with its message; the others are given to the message box
    // as the program gives a failure's text.
    const struct
    {
        const char *text;
        const char *typedInTheSuburbBox;
    } cases[] = {
        {"Check the dropdown list for the town of <h1>zz</h1>", "<h1>zz</h1>"},
        {"/home/shop/<b>counter</b> & co/PostCodes.mdb cannot be opened: it is not a database.", nullptr},
        {"unrecognized token: \"<br>\" &lt;", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        ASSERT_TRUE(Qt::mightBeRichText(text));
        if (c.typedInTheSuburbBox) {
            ClickSuburbBox();
            Type(c.typedInTheSuburbBox);
        }
        // What the box's text label holds and whether it takes it as rich text, read while the
        // real box is up; the box is closed whatever is found there.
        bool labelFound = false;
        QString shown;
        bool rich = true;
        OnceTheTimersRun(qApp, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
                labelFound = true;
                shown = label->text();
                rich = label->textFormat() == Qt::RichText ||
                       (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(shown));
            }
            box->done(QMessageBox::Ok);
        });
        if (c.typedInTheSuburbBox)
            Press(Qt::Key_Return);
        else
            platform::MsgBox(text, platform::vbCritical, QStringLiteral("Kestrova"));
        ASSERT_TRUE(labelFound);
        EXPECT_EQ(shown, text);
        EXPECT_FALSE(rich);
    }
}

// A message box is as wide as its title needs beside the window's icon and buttons, and a word
// too long for one of its lines (a suburb typed without spaces) is broken, so that the title bar
// and the box show their texts whole.
TEST_F(RealInput, MessageBoxesShowTheirTitleAndTheirLongestWordWhole)
{
    const platform::ShellHandler shell = platform::SetShellHandler(nullptr);
    const auto restoreShell = qScopeGuard([&] { platform::SetShellHandler(shell); });
    platform::InstallDesktopServices();
    const QString suburb = QStringLiteral("Q") + QString(199, QLatin1Char('q'));
    const QString longText =
        QStringLiteral("No such postcode in Australia: ") + QString(200, QLatin1Char('x'));
    const struct
    {
        const char *how;
        QString title, text;
        // What is typed first, and what then shows the box.
        std::function<void()> type, show;
    } cases[] = {
        {"a postcode without a town, by Enter", QStringLiteral("Incorrect Postcode Entry"),
         QStringLiteral("No such postcode in Australia!"), [&] { Type(QStringLiteral("9999")); },
         [&] { Press(Qt::Key_Return); }},
        {"a suburb of 200 letters, by Enter", QStringLiteral("Incomplete Town Entry"),
         QStringLiteral("Check the dropdown list for the town of ") + suburb,
         [&] {
             ClickSuburbBox();
             Type(QString(200, QLatin1Char('q')));
         },
         [&] { Press(Qt::Key_Return); }},
        {"a word of 200 letters", QStringLiteral("Incorrect Postcode Entry"), longText, [] {},
         [&] {
             platform::MsgBox(longText, platform::vbInformation, QStringLiteral("Incorrect Postcode Entry"));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        c.type();
        // What the real box shows, read while it is up; it is closed whatever is found there.
        bool labelFound = false;
        QString title, text;
        int width = 0, widthLaidOutAgain = 0, titleNeeds = 0;
        QRect label, box;
        QSize textNeeds, textRoom;
        OnceTheTimersRun(qApp, [&] {
            auto *shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!shown)
                return;
            title = shown->windowTitle();
            width = shown->width();
            // The window manager draws the title in the title font, beside the window's icon and
            // its three buttons, each at least a line of that font wide.
            const QFontMetrics titleFont(QFontDatabase::systemFont(QFontDatabase::TitleFont));
            titleNeeds = titleFont.horizontalAdvance(title) + 4 * titleFont.height();
            if (const auto *l = shown->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
                labelFound = true;
                text = l->text();
                label = l->geometry();
                box = shown->rect();
                textRoom = l->contentsRect().size();
                // The text as the label lays it out: wrapped at its width when word-wrap is on.
                textNeeds = l->fontMetrics()
                                .boundingRect(QRect(QPoint(0, 0), QSize(textRoom.width(), QWIDGETSIZE_MAX)),
                                              l->wordWrap() ? Qt::TextWordWrap : 0, text)
                                .size();
            }
            // The window system may ask the box to lay itself out again, as X does once the box
            // has been resized.
            QEvent layoutRequest(QEvent::LayoutRequest);
            QCoreApplication::sendEvent(shown, &layoutRequest);
            widthLaidOutAgain = shown->width();
            shown->done(QMessageBox::Ok);
        });
        c.show();
        ASSERT_TRUE(labelFound);
        EXPECT_EQ(title, c.title);
        EXPECT_GE(width, titleNeeds);
        EXPECT_GE(widthLaidOutAgain, titleNeeds);
        // The message's own characters, with at most invisible places to break added.
        EXPECT_EQ(QString(text).remove(QChar(0x200B)), c.text);
        EXPECT_TRUE(box.contains(label))
            << testing::PrintToString(label) << " in " << testing::PrintToString(box);
        EXPECT_LE(textNeeds.width(), textRoom.width());
        EXPECT_LE(textNeeds.height(), textRoom.height());
        // Back to the main window, as the clerk comes back to it.
        entry->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(entry));
    }
}

// Each message shows the icon of its kind in the desktop's box: the clerk's two messages are
// information, the program's own failures a warning or, where it refuses the survey file,
// critical. A short message's box is as wide as its title and its text need beside the icon and
// the box's margins, far less than the screen.
TEST_F(RealInput, MessageBoxesShowTheIconOfTheirKindAndStayNarrow)
{
    const ScopedMessageHandler messageHandler(nullptr);
    const ScopedShellHandler shellHandler(nullptr);
    platform::InstallDesktopServices();
    const struct
    {
        const char *how;
        QString title, text;
        QMessageBox::Icon icon;
        // What is typed first, and what then shows the box.
        std::function<void()> type, show;
    } cases[] = {
        {"a postcode without a town, by Enter", QStringLiteral("Incorrect Postcode Entry"),
         QStringLiteral("No such postcode in Australia!"), QMessageBox::Information,
         [&] { Type(QStringLiteral("9999")); }, [&] { Press(Qt::Key_Return); }},
        {"Enter in the suburb box", QStringLiteral("Incomplete Town Entry"),
         QStringLiteral("Check the dropdown list for the town of Zzzq"), QMessageBox::Information,
         [&] {
             ClickSuburbBox();
             Type(QStringLiteral("zzzq"));
         },
         [&] { Press(Qt::Key_Return); }},
        {"an entry not saved", QStringLiteral("Entry Not Saved"),
         QStringLiteral("The postcode \"300\" was not saved: a postcode is four digits."),
         QMessageBox::Warning, [] {}, [] { StoreSurveyEntry(QStringLiteral("300")); }},
        {"the survey file refused", QStringLiteral("Kestrova"),
         QDir::toNativeSeparators(SurveyDatabasePath()) + QStringLiteral(" is damaged."),
         QMessageBox::Critical, [] {},
         [] {
             platform::MsgBox(QDir::toNativeSeparators(SurveyDatabasePath()) + QStringLiteral(" is damaged."),
                              platform::vbCritical, QStringLiteral("Kestrova"));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        c.type();
        // What the real box shows, read while it is up; it is closed whatever is found there.
        bool found = false;
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int width = 0, needs = 0, screenWidth = 0;
        OnceTheTimersRun(qApp, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            const auto *iconLabel = box->findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label"));
            if (label && iconLabel) {
                found = true;
                title = box->windowTitle();
                text = label->text();
                icon = box->icon();
                width = box->width();
                screenWidth = box->screen()->availableGeometry().width();
                // The title bar holds the title beside the window's icon and three buttons; the
                // text stands beside the box's icon, and the box has a margin on either side
                // and room between the two.
                const QFontMetrics titleFont(QFontDatabase::systemFont(QFontDatabase::TitleFont));
                const int bar = box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box);
                const QMargins margins = box->layout()->contentsMargins();
                needs = std::max(titleFont.horizontalAdvance(title) + 4 * bar,
                                 label->fontMetrics().horizontalAdvance(text) + iconLabel->width() +
                                     margins.left() + margins.right() + 2 * box->layout()->spacing());
            }
            box->done(QMessageBox::Ok);
        });
        c.show();
        ASSERT_TRUE(found);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(icon, c.icon);
        EXPECT_LE(width, needs + 40);
        EXPECT_LT(width, screenWidth / 2);
        // Back to the main window, as the clerk comes back to it.
        entry->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(entry));
        // A refused postcode stays in the postcode box.
        entry->Code_Text->clear();
        entry->Code_Text->setFocus();
    }
}

// Coming back from the program's own windows resets the inputs.
TEST_F(RealInput, ComingBackFromTheAboutWindowResets)
{
    Type("2000");
    bool aboutShown = false, aboutWasModal = false, aboutWasActive = false;
    const auto showAbout = ShowAboutModal;
    // The real window is shown and closed again once it has come up, whatever it looks like,
    // so that the test never waits for a person; what it found is checked after.
    ShowAboutModal = [&](About &about) {
        aboutShown = true;
        QTimer::singleShot(0, &about, [&] {
            aboutWasModal = QApplication::activeModalWidget() == &about;
            aboutWasActive = QTest::qWaitForWindowActive(&about);
            about.close();
        });
        showAbout(about);
    };
    entry->Copyright->trigger();
    ASSERT_TRUE(aboutShown);
    EXPECT_TRUE(aboutWasModal);
    EXPECT_TRUE(aboutWasActive);
    entry->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(entry));
    EXPECT_EQ(entry->Code_Text->text(), "");
    EXPECT_EQ(entry->TownList->Text(), "");
}

// The main window closed by the clerk while a scan lets pending events run: the scan stops,
// and the window goes once the scan has returned.
TEST_F(RealInput, ClosingTheWindowDuringAScanStopsTheScan)
{
    const ScopedPendingEventsInterval everyPass(0);
    ClickSuburbBox();
    QPointer<Entry> window = entry;
    bool closedDuringScan = false;
    int busyWhenDeleted = -1;
    QObject::connect(entry, &QObject::destroyed, [&] { busyWhenDeleted = TownListBusy; });
    QTimer::singleShot(0, [&] {
        closedDuringScan = TownListBusy == 1;
        window->close();
    });
    // Only the press: the window is gone before a release could reach it.
    QTest::keyPress(Window(), 'a');
    entry = nullptr;
    EXPECT_TRUE(closedDuringScan);
    ASSERT_WAIT(window.isNull());
    EXPECT_EQ(busyWhenDeleted, 0);
    EXPECT_EQ(Entry::Existing(), nullptr);
    EXPECT_EQ(TownListBusy, 0);
}

// The town of a typed postcode shown in the suburb box may be listed under other postcodes too,
// the typed one not first: leaving the suburb box picks none of them, and the postcode stored is
// the typed one.
TEST_F(RealInput, LeavingTheSuburbBoxKeepsTheTypedPostcode)
{
    const struct
    {
        const char *how;
        const char *postcode;
        std::function<void()> leave;
    } cases[] = {
        // Darwin is listed under 0800 and then under 0801.
        {"a click on the Enter button", "0801", [&] { Click(entry->cmdEnter); }},
        // Kensington in Sydney is listed under 1465 and then under 2033.
        {"Tab, then a click on the Enter button", "2033",
         [&] {
             Press(Qt::Key_Tab);
             EXPECT_EQ(entry->Code_Text->text(), "2033");
             Click(entry->cmdEnter);
         }},
    };
    std::vector<int> stored;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        Click(entry->Code_Text);
        Type(c.postcode);
        ClickSuburbBox();
        c.leave();
        EXPECT_TRUE(messages.empty());
        EXPECT_TRUE(entry->Code_Text->text().isEmpty());
        stored.push_back(QString::fromUtf8(c.postcode).toInt());
    }
    EXPECT_EQ(StoredCodes(), stored);
}

// A postcode typed after a click on either picture button, or after Tab onto either of them, and
// Enter, is stored, or told by a box when it has no town: never lost without a word. A click of
// any mouse button leaves the focus where it was; a button reached by Tab still takes Space as a
// press, Enter there does what the Enter button does, and a digit goes to the postcode box, over
// what it held.
TEST_F(RealInput, APostcodeTypedAfterAPictureButtonIsStoredOrTold)
{
    const auto magnified = [this] { return platform::Tag(entry->Magnifier) == "1"; };
    const struct
    {
        const char *how;
        // What the clerk does before the postcode; whether the window is magnified after it.
        std::function<void()> before;
        bool magnifies;
        // The postcode typed then, and Enter: stored, or told as having no town.
        const char *typed;
        bool told;
    } cases[] = {
        {"a click on the magnifier", [&] { Click(entry->Magnifier); }, true, "3000", false},
        // The rest of the postcode goes on where the first digits went.
        {"a click on the magnifier in the middle of a postcode",
         [&] {
             Type("30");
             Click(entry->Magnifier);
         },
         true, "00", false},
        {"a right click on the Enter button",
         [&] { QTest::mouseClick(Window(), Qt::RightButton, {}, PointOf(entry->cmdEnter)); }, false, "3000",
         false},
        {"a press on the Enter button let go off it",
         [&] {
             QTest::mousePress(Window(), Qt::LeftButton, {}, PointOf(entry->cmdEnter));
             QTest::mouseRelease(Window(), Qt::LeftButton, {}, PointOf(entry->cmdEnter, QPoint(-20, -20)));
         },
         false, "3000", false},
        {"Tab onto the magnifier, over a postcode typed before",
         [&] {
             Type("2000");
             Press(Qt::Key_Tab);
             Press(Qt::Key_Tab);
             ASSERT_TRUE(entry->Magnifier->hasFocus());
         },
         false, "3000", false},
        {"Tab onto the Enter button",
         [&] {
             for (int i = 0; i < 3; ++i)
                 Press(Qt::Key_Tab);
             ASSERT_TRUE(entry->cmdEnter->hasFocus());
         },
         false, "3000", false},
        {"Space on the magnifier reached by Tab",
         [&] {
             Press(Qt::Key_Tab);
             Press(Qt::Key_Tab);
             Press(Qt::Key_Space);
             ASSERT_TRUE(entry->Magnifier->hasFocus());
         },
         true, "3000", false},
        {"a postcode typed, then Tab onto the magnifier",
         [&] {
             Type("3000");
             Press(Qt::Key_Tab);
             Press(Qt::Key_Tab);
             ASSERT_TRUE(entry->Magnifier->hasFocus());
         },
         false, "", false},
        // Told that the suburb typed has no postcode, the clerk types the postcode instead: the
        // postcode box has the focus after the box, as it had when the button took it at its click.
        {"a click on the Enter button with a suburb that has no postcode",
         [&] {
             ClickSuburbBox();
             Type("xyzzy");
             Click(entry->cmdEnter);
             ASSERT_EQ(messages.size(), 1u);
             EXPECT_EQ(messages[0].text, "No such postcode in Australia!");
         },
         false, "3000", false},
        {"Tab onto the Enter button, a postcode without a town",
         [&] {
             for (int i = 0; i < 3; ++i)
                 Press(Qt::Key_Tab);
         },
         false, "9999", true},
    };
    // Every entry stored is counted as the store empties the boxes.
    int stores = 0;
    const std::function<void()> reset = EntryStored;
    EntryStored = [&stores, reset] {
        ++stores;
        reset();
    };
    std::vector<int> stored;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        // Each case begins as the window comes up: normal type, empty boxes, the postcode box
        // with the focus.
        if (magnified())
            Click(entry->Magnifier);
        ResetEntryForm();
        messages.clear();
        stores = 0;
        ASSERT_NO_FATAL_FAILURE(c.before());
        EXPECT_EQ(magnified(), c.magnifies);
        const std::size_t toldBefore = messages.size();
        Type(c.typed);
        Press(Qt::Key_Return);
        if (c.told) {
            ASSERT_EQ(messages.size(), toldBefore + 1);
            EXPECT_EQ(messages.back().text, "No such postcode in Australia!");
            EXPECT_EQ(stores, 0);
            // The postcode told stays selected in its box, which has the focus.
            EXPECT_TRUE(entry->Code_Text->hasFocus());
            EXPECT_EQ(entry->Code_Text->selectedText(), c.typed);
            continue;
        }
        EXPECT_EQ(messages.size(), toldBefore);
        EXPECT_EQ(stores, 1);
        stored.push_back(3000);
        // The postcode box has the focus for the next one.
        EXPECT_TRUE(entry->Code_Text->hasFocus());
    }
    EXPECT_EQ(StoredCodes(), stored);
}

// After "Check the dropdown list for the town of ...", the suburb box keeps the focus and its text
// selected whole, as the postcode box keeps a postcode told: what the clerk types next replaces
// it, and Enter stores it.
TEST_F(RealInput, TheSuburbToldStaysSelectedSoThatTheNextReplacesIt)
{
    ClickSuburbBox();
    Type("xyzzy");
    Press(Qt::Key_Return);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Check the dropdown list for the town of Xyzzy");
    EXPECT_TRUE(entry->TownList->hasFocus());
    EXPECT_EQ(entry->TownList->lineEdit()->selectedText(), "Xyzzy");
    Type("kensington");
    EXPECT_EQ(entry->TownList->Text(), "Kensington");
    EXPECT_EQ(entry->Code_Text->text(), "4670");
    Press(Qt::Key_Return);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(StoredCodes(), std::vector<int>{4670});
}

// The list opens where the typed suburb is, as the desktop's drop-down list does: at the item
// whose postcode the postcode box shows, not at the first item that begins with the text
// (Kensington Gardens); only a pick changes the postcode box.
TEST_F(RealInput, TheListOpensAtTheTypedSuburb)
{
    ClickSuburbBox();
    Type("kensington");
    ASSERT_EQ(entry->Code_Text->text(), "4670");
    ClickSuburbArrow();
    QAbstractItemView *list = entry->TownList->view();
    ASSERT_TRUE(list->isVisible());
    const QModelIndex current = list->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(TownListItems().List(current.row()), QStringLiteral("Kensington,\u00A0QLD"));
    EXPECT_EQ(TownListItems().ItemData(current.row()), 4670);
    EXPECT_TRUE(list->selectionModel()->isSelected(current));
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(current)));
    // Opening and closing the list leaves both boxes as they were.
    EXPECT_EQ(entry->Code_Text->text(), "4670");
    Press(Qt::Key_Escape);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(entry->TownList->Text(), "Kensington");
    EXPECT_EQ(entry->Code_Text->text(), "4670");
}

} // namespace
