#include "QtPrinters.h"
#include "QueuedInput.h"
#include "RealInputFixture.h"
#include "Waiting.h"
#include "platform/gui/InputWatch.h"

#include <QAbstractItemView>
#include <QCoreApplication>

#include <algorithm>
#include <vector>

namespace {

// The arrow keys, the page keys and the wheel move the suburb box from the item its text stands
// for, the item whose postcode the postcode box shows, closed as open, and the postcode box
// follows the item reached as it follows a pick.

enum class Move { Down, Up, PageDown, PageUp, WheelTowards, WheelAway };

// An item of the list by its text and postcode; no text for none.
struct Item
{
    const char *text;
    int postcode;
};

struct MoveCase
{
    const char *name;
    // Typed into the postcode box first, if any.
    const char *postcode;
    // Typed into the suburb box after a click into it; null: the suburb box is not clicked.
    const char *suburb;
    // The item the box's text stands for before the moves: where the list opens.
    Item from;
    std::vector<Move> moves;
    // The item the box is at after the moves.
    Item to;
    // Whether the box is at an end of the list and cannot move: nothing changes.
    bool atEnd = false;
};

const Item None = {nullptr, 0};
const Item AaronsPass = {"Aarons Pass,\u00A0NSW", 2850};
const Item Abbey = {"Abbey,\u00A0WA", 6280};
const Item DarraweitGuim = {"Darraweit Guim,\u00A0Melbourne", 3756};
const Item DarwinRiver = {"Darwin River,\u00A0NT", 841};
const Item Darwin0800 = {"Darwin,\u00A0NT", 800};
const Item Darwin0801 = {"Darwin,\u00A0NT", 801};
const Item Datatine = {"Datatine,\u00A0WA", 6317};
const Item DawPark = {"Daw Park,\u00A0Adelaide", 5041};
const Item KensingtonPerth = {"Kensington,\u00A0Perth", 6151};
const Item KensingtonQLD = {"Kensington,\u00A0QLD", 4670};
const Item KensingtonSydney = {"Kensington,\u00A0Sydney", 1465};
const Item Zeehan = {"Zeehan,\u00A0TAS", 7469};
const Item Zuytdorp = {"Zuytdorp,\u00A0WA", 6536};

const Move Down = Move::Down, Up = Move::Up, PageDown = Move::PageDown, PageUp = Move::PageUp,
           WheelTowards = Move::WheelTowards, WheelAway = Move::WheelAway;

const MoveCase MoveCases[] = {
    // Typed in part: the item the search found, the shortest of its run. Darwin is listed under
    // 0800 and then under 0801: the next item has the same text.
    {"partial text, Down", nullptr, "darwin", Darwin0800, {Down}, Darwin0801},
    {"partial text, Up", nullptr, "darwin", Darwin0800, {Up}, DarwinRiver},
    {"partial text, Page Down", nullptr, "darwin", Darwin0800, {PageDown}, DawPark},
    {"partial text, Page Up", nullptr, "darwin", Darwin0800, {PageUp}, DarraweitGuim},
    {"partial text, wheel towards the clerk", nullptr, "darwin", Darwin0800, {WheelTowards}, Darwin0801},
    {"partial text, wheel away", nullptr, "darwin", Darwin0800, {WheelAway}, DarwinRiver},
    // An item reached is the box's item while the box holds its text, also where another item
    // has the same text.
    {"partial text, Down twice", nullptr, "darwin", Darwin0800, {Down, Down}, Datatine},
    {"partial text, Down and Up", nullptr, "darwin", Darwin0800, {Down, Up}, Darwin0800},
    // A whole item's text: that item.
    {"exact item, Down", nullptr, "kensington, qld", KensingtonQLD, {Down}, KensingtonSydney},
    {"exact item, Up", nullptr, "kensington, qld", KensingtonQLD, {Up}, KensingtonPerth},
    // The town that a typed postcode shows: that postcode's own item.
    {"town of a postcode, Down", "0801", "", Darwin0801, {Down}, Datatine},
    {"town of a postcode, Up", "0801", "", Darwin0801, {Up}, Darwin0800},
    {"town of a postcode, wheel away over the box", "0801", nullptr, Darwin0801, {WheelAway}, Darwin0800},
    // No item: the first key goes to the first item.
    {"no match, Down", nullptr, "zzzq", None, {Down}, AaronsPass},
    {"no match, Up", nullptr, "zzzq", None, {Up}, AaronsPass},
    {"no match, Page Down", nullptr, "zzzq", None, {PageDown}, AaronsPass},
    {"no match, wheel towards the clerk", nullptr, "zzzq", None, {WheelTowards}, AaronsPass},
    {"empty box, Down", nullptr, "", None, {Down}, AaronsPass},
    {"empty box, Page Up", nullptr, "", None, {PageUp}, AaronsPass},
    // The ends of the list: the box cannot move past them, and nothing changes there.
    {"first item, Up", nullptr, "aarons pass", AaronsPass, {Up}, AaronsPass, true},
    {"last item, Down", nullptr, "zuytdorp", Zuytdorp, {Down}, Zuytdorp, true},
    {"last item, wheel towards the clerk", nullptr, "zuytdorp", Zuytdorp, {WheelTowards}, Zuytdorp, true},
    {"near the end, Page Down", nullptr, "zeehan", Zeehan, {PageDown}, Zuytdorp},
    {"near the top, Page Up", nullptr, "abbey", Abbey, {PageUp}, AaronsPass},
};

bool SameItem(const Item &a, const Item &b)
{
    return (!a.text && !b.text) ||
           (a.text && b.text && QString::fromUtf8(a.text) == QString::fromUtf8(b.text) &&
            a.postcode == b.postcode);
}

QString Postcode(int postcode)
{
    return QStringLiteral("%1").arg(postcode, 4, 10, QLatin1Char('0'));
}

class SuburbBoxMoves : public RealInput
{
protected:
    // Types the case's postcode and suburb as the clerk does.
    void Enter(const MoveCase &c)
    {
        if (c.postcode) {
            Click(entry->Code_Text);
            Type(QString::fromUtf8(c.postcode));
        }
        if (c.suburb) {
            ClickSuburbBox();
            Type(QString::fromUtf8(c.suburb));
        }
    }

    // A key to the closed box, or a turn of the wheel over its middle.
    void MoveClosed(Move move)
    {
        switch (move) {
        case Move::Down:
            return Press(Qt::Key_Down);
        case Move::Up:
            return Press(Qt::Key_Up);
        case Move::PageDown:
            return Press(Qt::Key_PageDown);
        case Move::PageUp:
            return Press(Qt::Key_PageUp);
        case Move::WheelTowards:
        case Move::WheelAway:
            QueueWheel(Window(), PointOf(entry->TownList), move == Move::WheelAway ? 120 : -120);
            QCoreApplication::processEvents();
            return;
        }
    }

    // The item the open list highlights.
    Item Highlighted()
    {
        const QModelIndex current = entry->TownList->view()->currentIndex();
        if (!current.isValid())
            return None;
        text_ = entry->TownList->Items().List(current.row()).toUtf8();
        return {text_.constData(), entry->TownList->Items().ItemData(current.row())};
    }

    QByteArray text_;
};

void PrintTo(const Item &item, std::ostream *os)
{
    if (!item.text)
        *os << "no item";
    else
        *os << item.text << " (" << item.postcode << ')';
}

TEST_F(SuburbBoxMoves, MoveFromTheItemTheTextStandsForClosedAsOpen)
{
    std::vector<int> stored;
    for (const MoveCase &c : MoveCases) {
        SCOPED_TRACE(c.name);
        const bool wheel = std::any_of(c.moves.begin(), c.moves.end(), [](Move m) {
            return m == Move::WheelTowards || m == Move::WheelAway;
        });

        // The closed box: the item reached is picked, its text shown and its postcode put into
        // the postcode box; where the box cannot move, nothing changes.
        Enter(c);
        const QString textBefore = entry->TownList->Text();
        const QString postcodeBefore = entry->Code_Text->text();
        if (c.from.text) {
            EXPECT_EQ(postcodeBefore, Postcode(c.from.postcode));
        }
        for (Move move : c.moves)
            MoveClosed(move);
        EXPECT_FALSE(entry->TownList->view()->isVisible());
        EXPECT_EQ(entry->TownList->Text(), c.atEnd ? textBefore : QString::fromUtf8(c.to.text));
        EXPECT_EQ(entry->Code_Text->text(), c.atEnd ? postcodeBefore : Postcode(c.to.postcode));
        // Enter stores the postcode of the item reached.
        Press(Qt::Key_Return);
        EXPECT_TRUE(messages.empty());
        ASSERT_TRUE(entry->Code_Text->text().isEmpty()) << "nothing was stored";
        stored.push_back(c.to.postcode);
        if (wheel)
            continue;

        // The open list: it opens at the same item, the same keys reach the same item, and
        // Enter picks it. (The wheel scrolls the open list and moves no item.)
        Enter(c);
        Press(Qt::Key_F4);
        QAbstractItemView *list = entry->TownList->view();
        ASSERT_WAIT(list->isVisible());
        EXPECT_PRED2(SameItem, Highlighted(), c.from);
        for (Move move : c.moves) {
            input::PopupKey(move == Move::Down       ? Qt::Key_Down
                            : move == Move::Up       ? Qt::Key_Up
                            : move == Move::PageDown ? Qt::Key_PageDown
                                                     : Qt::Key_PageUp);
        }
        EXPECT_PRED2(SameItem, Highlighted(), c.to);
        input::PopupKey(Qt::Key_Return);
        ASSERT_WAIT(!list->isVisible());
        EXPECT_EQ(entry->TownList->Text(), QString::fromUtf8(c.to.text));
        EXPECT_EQ(entry->Code_Text->text(), Postcode(c.to.postcode));
        ClearSuburbBox();
        ASSERT_TRUE(entry->Code_Text->text().isEmpty());
    }
    EXPECT_EQ(StoredCodes(), stored);
}

// The keys that write into the open list go into the box's text, as they do into the closed box:
// the search runs on the text and the list highlights the item it found. Enter then picks that
// item; with none highlighted it closes the list and is Enter in the box, which stores the entry
// or tells why not. A postcode typed into the open list is never taken as a search of the list
// and lost.
struct TypedIntoListCase
{
    const char *name;
    // Typed into the suburb box after a click into it before the list opens; null: not clicked.
    const char *before;
    // Typed into the open list; '\b' is Backspace.
    const char *typed;
    // The box's text and the postcode box after the typing, and the item the list highlights.
    const char *text;
    const char *postcode;
    Item highlighted;
    // What Enter then tells; null: it picks the highlighted item.
    const char *told;
};

const TypedIntoListCase TypedIntoListCases[] = {
    {"a postcode into the list opened empty", nullptr, "2001", "2001", "", None,
     "Check the dropdown list for the town of 2001"},
    {"a postcode into the list opened at an item", "brisk", "2001", "Brisk2001", "", None,
     "Check the dropdown list for the town of Brisk2001"},
    {"a suburb into the list opened empty", nullptr, "kensington", "Kensington", "4670", KensingtonQLD,
     nullptr},
    {"the text taken back to nothing", "brisk", "\b\b\b\b\b", "", "", None,
     "Check the dropdown list for the town of "},
    {"a text that no item begins with", nullptr, "zzzq", "Zzzq", "", None,
     "Check the dropdown list for the town of Zzzq"},
    // The space after the comma becomes the no-break space, as it does in the closed box.
    {"the label typed on after the comma", "darwin river", ", nt", "Darwin River,\u00A0nt", "0841",
     DarwinRiver, nullptr},
};

TEST_F(SuburbBoxMoves, KeysTypedIntoTheOpenListGoIntoTheBoxText)
{
    for (const TypedIntoListCase &c : TypedIntoListCases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        if (c.before) {
            ClickSuburbBox();
            Type(QString::fromUtf8(c.before));
        }
        ClickSuburbArrow();
        QAbstractItemView *list = entry->TownList->view();
        ASSERT_WAIT(list->isVisible());
        input::PopupType(QString::fromUtf8(c.typed));
        EXPECT_TRUE(list->isVisible());
        EXPECT_EQ(entry->TownList->Text(), QString::fromUtf8(c.text));
        EXPECT_EQ(entry->Code_Text->text(), QString::fromUtf8(c.postcode));
        EXPECT_PRED2(SameItem, Highlighted(), c.highlighted);

        input::PopupKey(Qt::Key_Return);
        ASSERT_WAIT(!list->isVisible());
        if (c.told) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].title, "Incomplete Town Entry");
            EXPECT_EQ(messages[0].text, QString::fromUtf8(c.told));
            EXPECT_EQ(entry->TownList->Text(), QString::fromUtf8(c.text));
        } else {
            // The pick fills both boxes.
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(entry->TownList->Text(), QString::fromUtf8(c.highlighted.text));
            EXPECT_EQ(entry->Code_Text->text(), Postcode(c.highlighted.postcode));
        }
        ClearSuburbBox();
    }
    // Neither a pick nor an entry told is stored.
    EXPECT_EQ(StoredCodes(), std::vector<int>());
}

// Keys read for the list after the key that closed it wait, and go on to the window with the
// focus once it has closed: F4 opens the list again, the suburb goes into the box's text, and
// Enter picks the item the list highlights for it, as it would have had the keys come one by one.
TEST_F(SuburbBoxMoves, EnterGivenOnLatePicksTheItemTheOpenListHighlights)
{
    platform::InstallInputWatch();
    ClickSuburbArrow();
    QAbstractItemView *list = entry->TownList->view();
    ASSERT_WAIT(list->isVisible());
    QWindow *popup = QApplication::activePopupWidget()->windowHandle();
    ASSERT_NE(popup, nullptr);
    QueueKeyClick(popup, Qt::Key_Escape, QString(QChar(0x1b)));
    QueueKeyClick(popup, Qt::Key_F4, QString());
    for (const char c : QByteArray("kensington\r"))
        QueueKeyClick(popup, c);
    // Picked: both boxes hold the item, the list is closed, and nothing is stored or told.
    ASSERT_WAIT(entry->Code_Text->text() == "4670" && !list->isVisible());
    ASSERT_WAIT(entry->TownList->Text() == QStringLiteral("Kensington,\u00A0QLD"));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(StoredCodes(), std::vector<int>());
}

} // namespace
