#pragma once

#include "platform/gui/DatePicker.h"
#include "platform/gui/Frame.h"
#include "platform/gui/Geometry.h"
#include "platform/gui/Notifiers.h"
#include "platform/gui/PictureButton.h"
#include "platform/gui/SortedComboBox.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <utility>
#include <vector>

class QKeyEvent;

// While 1, the suburb box's change and click handling does nothing: the postcode box and the
// suburb search hold it while they write the suburb box themselves.
extern unsigned char TownListBusy;

// The main window: the postcode row, and below it the analysis panel that the menu command
// "Analyse This!" brings into view.
class Entry : public QMainWindow
{
    Q_OBJECT

public:
    // The program-wide main window, created and loaded on first use. Null when loading failed.
    static Entry *Instance();
    static Entry *Existing() { return instance_; }
    // Discards the program-wide window: at the end of the program, once every event loop has
    // returned (tests start each case from a new one).
    static void Release();
    // Whether the program-wide window refused the survey file after start (damaged): the program
    // then ends with a failing status, as when the file is refused at start.
    static bool SurveyFileRefused() { return refused_; }
    // The program runs while the main window or the help window is open: once the main window
    // has closed and the help window is not open, or closes in its turn, the program ends,
    // whatever else is open or closing then. Called as either window closes.
    static void EndWithLastWindow(const QWidget *closing);

    // A window built from the definition alone, neither loaded nor program-wide: the help
    // window takes its pictures of the main window from one.
    Entry();
    ~Entry() override;

    // Opens the store and fills the town table and suburb list; false when the store cannot
    // be used, after telling the user why.
    bool Form_Load();
    void Form_Activate();

    // The outer height and width, title bar, menu bar and borders included, in twips.
    double OuterHeight() const;
    void SetOuterHeight(double twips);
    double OuterWidth() const;
    void SetOuterWidth(double twips);

    void Analyse_Click();
    void Help_Click();
    void Copyright_Click();

    // The postcode entry (PostcodeEntry.cpp).
    void Add_Click();
    void cmdEnter_Click();
    void Code_Text_KeyPress(int &keyAscii);
    // The postcode box's text changed by the user: a paste, a cut, a drop, an undo. A digit or a
    // backspace that the key handling puts in comes here too, and the key handling then shows
    // the town by its own rule.
    void Code_Text_Edited();
    void Code_Text_LostFocus();
    void TownList_KeyPress(int &keyAscii);
    // The store rule: stores the entry when the suburb box is not empty and the postcode box
    // holds four characters of a postcode that has a town, otherwise shows the message; false
    // when it showed the message.
    bool SubmitPostcode(const QString &message, const QString &title);
    // Enter in the postcode box, the Enter button and "Add to Database": the store rule with
    // "No such postcode in Australia!", the suburb box first showing the town of the postcode
    // when the postcode box holds the focus, as leaving the box shows it. A four-digit postcode
    // with a town is stored whichever of the three submits it. After the message, the postcode
    // box has the focus and its postcode selected, as after an entry not saved, unless the entry
    // was submitted from the suburb box by the menu, which leaves the focus there.
    void SubmitTypedPostcode(bool fromSuburbBox = false);
    // A key typed while one of the two picture buttons has the focus, which Tab alone gives it
    // (a click leaves the focus where it was). Space presses the button, as ever, and never
    // comes here. Enter does what the Enter button does, and a digit goes to the postcode box,
    // which takes the focus with its text selected, as Tab back into it would leave it: so a
    // postcode typed there, and Enter, is stored or told, never lost.
    void PictureButton_KeyPress(int &keyAscii);
    // Shows the town of the postcode box's four characters in the suburb box (without starting
    // the suburb search); with any other length nothing changes.
    void ShowTownOfPostcode();

    // The suburb search (SuburbSearch.cpp).
    void TownList_Change();
    void TownList_Click();
    void TownList_DropDown() {}

    // The magnifier (EntryMagnifier.cpp).
    void Magnifier_Click();
    void ApplyFontSize(unsigned char size);
    // The type size the magnifier gives the window when asked for a size: that size where the
    // window rescaled to it fits the screen's available area, compact and grown alike; otherwise
    // the largest whole size below it that fits, but never less than the type the window has.
    double TypeThatFits(unsigned char size) const;

    QLabel *Label1;
    QLineEdit *Code_Text;
    QLabel *Label5;
    platform::SortedComboBox *TownList;
    platform::PictureButton *cmdEnter;
    platform::PictureButton *Magnifier;
    platform::Frame *Frame2;
    QLabel *Label6;
    QLabel *Label7;
    platform::DatePicker *From_Date;
    platform::DatePicker *To_Date;
    QProgressBar *Progress;
    QLabel *Label8;
    QLabel *Label3;
    QPushButton *AnalyseSales;

    QAction *Add;
    QAction *Analyse;
    QAction *Help;
    QAction *Copyright;

    // The fixed part of the outer height (title bar, menu bar and borders) and of the width.
    // The height is the part that stays fixed when a window is rescaled.
    static constexpr double NonClientHeight = platform::FixedOuterHeight;
    static constexpr double NonClientWidth = 120;
    // The outer height of the compact window, which shows only the postcode row, and the
    // factor by which the rest of it grows to show the analysis controls.
    static constexpr double CompactOuterHeight = 1395;
    static constexpr double GrowFactor = 3.8;

    // The area below the menu bar that holds the controls.
    QWidget *client() const { return client_; }

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The steps of building the window, in the order the constructor takes them.
    void BuildMenuBar();
    void BuildPostcodeRow();
    void BuildAnalysisPanel();
    void NameControls();
    void SetTabOrder();
    void ConnectHandlers();
    // Keeps the keys where the clerk can see them: while the window is compact, the controls of
    // the analysis panel, below its bottom edge, take no focus (Tab passes them by), and a focus
    // left among them goes back to the postcode box; grown, they take it as ever, in their
    // places in the Tab order.
    void KeepKeysInView();
    // A key that the menu bar has no use for, typed while it holds the keys after Alt alone:
    // the menu bar gives the keys back to the control that had them, and the key goes there.
    bool MenuBar_KeyPress(const QKeyEvent &event);
    // Where the menu bar holds the keys, it gives them back to the control that had them; false
    // when it still holds them.
    bool MenuBarGivesKeysBack();

    // The watch over the survey file after start (SurveyFileCheck.cpp). Sets it up once the
    // store is open: a damaged file found by a store or by the check is refused.
    void WatchSurveyFile();
    // Begins the check of the survey file once the window is up, asks whether it has ended, and
    // refuses a damaged file as soon as it has.
    void SurveyCheck_Timer();
    // Tells the clerk why the survey file cannot be used and ends the program with status 1,
    // once.
    void RefuseSurveyFile(const QString &why);

    QWidget *client_;
    // How each control of the analysis panel takes the focus while the window is grown.
    std::vector<std::pair<QWidget *, Qt::FocusPolicy>> panelFocus_;
    QTimer *surveyCheck_ = nullptr;
    bool surveyCheckStarted_ = false;
    // Whether the window has been activated since it was shown first.
    bool activated_ = false;
    // Set while the suburb search lets pending events run, and when the window was to be
    // deleted meanwhile.
    bool searching_ = false;
    bool deleteAfterSearch_ = false;
    static Entry *instance_;
    static bool refused_;
    // Whether the program-wide window has closed; it may be deleted since.
    static bool closed_;
    // Last, so that the handlers stop before anything else of the window goes.
    platform::HandlerGuard live_;
};

// Empties the suburb and postcode boxes, sets the date range to its defaults (the day after
// the same day last month, from 00:00:00, to today, until 23:59:59) and puts the focus into
// the postcode box.
void ResetEntryForm();

// Once the clerk has been told to check the list for the town typed: the suburb box keeps the
// focus and its text selected whole, so that the next suburb or postcode typed replaces it.
void SelectKeptSuburb();

// Once the clerk has been told that an entry was not saved, or that its postcode has no town: the
// focus goes to the postcode box, which keeps the postcode of the entry selected whole. Enter then
// tries that postcode again, and the next customer's postcode typed over it replaces it, where a
// full box would refuse each of its digits and Enter would store the postcode kept.
void SelectKeptPostcode();

// The number that the leading digits of a text make ("0800" gives 800); 0 when none, -1 when
// they make more than 9999.
int PostcodeNumber(const QString &text);
