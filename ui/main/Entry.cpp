// The main window and its life: building it, the program-wide instance, loading, activation
// and the reset of its inputs, growing it to show the analysis panel, and the About and help
// commands. Its other handlers are in PostcodeEntry.cpp, SuburbSearch.cpp and EntryMagnifier.cpp;
// the watch over the survey file after start is in SurveyFileCheck.cpp.
#include "ui/main/Entry.h"

#include "analysis/Analysis.h"
#include "platform/Runtime.h"
#include "platform/Text.h"
#include "platform/gui/EntryEndingClicks.h"
#include "platform/gui/Geometry.h"
#include "platform/gui/Notifiers.h"
#include "platform/gui/ScreenKeeping.h"
#include "platform/gui/Tags.h"
#include "store/SurveyStore.h"
#include "towns/LoadTowns.h"
#include "ui/main/About.h"
#include "ui/main/Helper.h"
#include "ui/main/Pictures.h"
#include "ui/report/Report.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QMenuBar>
#include <QRegularExpressionValidator>
#include <QThread>
#include <QWindow>

#include <functional>
#include <initializer_list>

using namespace platform;

unsigned char TownListBusy = 0;
Entry *Entry::instance_ = nullptr;
bool Entry::refused_ = false;
bool Entry::closed_ = false;

namespace {

// Which of the program's windows was active last. The main window's activation arrives before
// this follows it, so it tells where the user came from: the inputs are reset at the first
// showing and when the user comes back from the report, About or help window; not when a
// message box closes (its message promises that the boxes keep what they hold), nor when the
// user comes back from another program.
enum class LastActive { None, Main, ProgramWindow, Other };
LastActive LastActiveWindow = LastActive::None;

LastActive KindOf(QWindow *window)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() != window)
            continue;
        if (qobject_cast<Entry *>(widget))
            return LastActive::Main;
        if (qobject_cast<Report *>(widget) || qobject_cast<About *>(widget) || qobject_cast<Helper *>(widget))
            return LastActive::ProgramWindow;
        return LastActive::Other;
    }
    return LastActive::Other;
}

void FollowActiveWindows()
{
    static const bool following = [] {
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow *window) {
            if (window)
                LastActiveWindow = KindOf(window);
        });
        return true;
    }();
    Q_UNUSED(following);
}

// Hands the key presses that reach a control to a handler first, which may take them.
class KeyFilter : public QObject
{
public:
    using Handler = std::function<void(const QKeyEvent &event, bool &taken)>;
    KeyFilter(Handler handler, QObject *parent) : QObject(parent), handler_(std::move(handler)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        bool taken = false;
        if (event->type() == QEvent::KeyPress)
            handler_(*static_cast<QKeyEvent *>(event), taken);
        return taken || QObject::eventFilter(watched, event);
    }

private:
    Handler handler_;
};

} // namespace

Entry::Entry()
{
    setWindowTitle(QStringLiteral("Torvellan's Kestrova"));
    setWindowIcon(Pictures::PostageStamp());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(DesignFont(8.25));
    setObjectName(QStringLiteral("Entry"));

    BuildMenuBar();
    client_ = new QWidget(this);
    client_->setFont(font());
    setCentralWidget(client_);
    BuildPostcodeRow();
    BuildAnalysisPanel();
    NameControls();
    SetTabOrder();
    client_->setFixedSize(ToPixels(6225), ToPixels(2415));
    ConnectHandlers();
    KeepOnScreen(this);
}

void Entry::BuildMenuBar()
{
    auto *bar = new QMenuBar(this);
    bar->setFont(font());
    setMenuBar(bar);
    Add = bar->addAction(QStringLiteral("Add to Database"));
    // A click on it ends an entry as Enter does, also in a box that takes what the clerk types.
    EndsAnEntry(*Add);
    Analyse = bar->addAction(QStringLiteral("Analyse This!"));
    Help = bar->addAction(QStringLiteral("HELP!"));
    Copyright = bar->addAction(QStringLiteral("About K.V.R."));
    Add->setObjectName("Add");
    Analyse->setObjectName("Analyse");
    Help->setObjectName("Help");
    Copyright->setObjectName("Copyright");
}

void Entry::BuildPostcodeRow()
{
    Label1 = MakeLabel(QStringLiteral("Post Code:"), client_);
    Place(Label1, 120, 0, 855, 255);

    Code_Text = new QLineEdit(client_);
    // Typed keys meet the box's key rule (Code_Text_KeyPress), which lets in digits and backspace
    // only and swallows every other key, Ctrl+V and the box's other Ctrl+letter shortcuts
    // included. Text that comes in otherwise (Paste from the box's menu, Shift+Insert, a drop)
    // meets this rule: the box holds only digits, at most four, and a paste that would leave
    // anything else is refused whole rather than cut to a different postcode.
    Code_Text->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), Code_Text));
    Code_Text->setFont(DesignFont(9.75));
    Code_Text->setToolTip(QStringLiteral("Type in the postcode and press the \"Enter\" key or click on \"Add "
                                         "to Database\" to include the postcode in your survey."));
    Place(Code_Text, 120, 240, 975, 285);

    Label5 = MakeLabel(QStringLiteral("Search by Suburb:"), client_);
    Place(Label5, 1200, 0, 1470, 255);

    TownList = new SortedComboBox(TownListItems(), client_);
    TownList->setFont(font());
    TownList->setToolTip(QStringLiteral(
        "Type in a suburb and click the arrow to select the desired suburb from the list. Then hit the "
        "\"Enter\" key OR click \"Add to Database\" to include the postcode in your survey."));
    Place(TownList, 1200, 240, 3675, 315);

    cmdEnter = new PictureButton(Pictures::ReturnKey(), QStringLiteral("Enter"), client_);
    EndsAnEntry(*cmdEnter);
    SetTag(cmdEnter, QStringLiteral("0"));
    cmdEnter->setToolTip(QStringLiteral("Use the \"Enter\" key on the keyboard to add postcode to database"));
    Place(cmdEnter, 4980, 45, 555, 555);

    Magnifier = new PictureButton(Pictures::Magnifier(), QString(), client_);
    SetTag(Magnifier, QStringLiteral("0"));
    Magnifier->setToolTip(QStringLiteral("Magnify"));
    Place(Magnifier, 5580, 45, 555, 555);

    // The picture buttons keep their own type size when the window's changes.
    cmdEnter->setFont(DesignFont(8.25));
    Magnifier->setFont(DesignFont(8.25));
}

void Entry::BuildAnalysisPanel()
{
    Frame2 = new Frame(QStringLiteral("Analyse"), client_);
    Frame2->setFont(font());
    Place(Frame2, 120, 840, 6015, 735);
    Label6 = MakeLabel(QStringLiteral("FROM:"), Frame2);
    Place(Label6, 840, 120, 2175, 255);
    Label7 = MakeLabel(QStringLiteral("TO:"), Frame2);
    Place(Label7, 3840, 120, 1575, 255);
    From_Date = new DatePicker(Frame2);
    From_Date->setFont(font());
    From_Date->setToolTip(QStringLiteral("Select the first day of the period of your report."));
    Place(From_Date, 120, 360, 2775, 300);
    To_Date = new DatePicker(Frame2);
    To_Date->setFont(font());
    To_Date->setToolTip(QStringLiteral("Select the last day of the period of your report."));
    Place(To_Date, 3120, 360, 2775, 300);

    Progress = new QProgressBar(client_);
    // The progress bar, like the picture buttons, keeps its own type size when the window's
    // changes.
    Progress->setFont(DesignFont(8.25));
    Progress->setRange(0, 100);
    Progress->setValue(0);
    Progress->setTextVisible(false);
    Place(Progress, 120, 1680, 6015, 135);
    Label8 = MakeLabel(QStringLiteral("Progress:"), client_);
    Place(Label8, 240, 1920, 735, 255);
    Label3 = MakeLabel(QString(), client_);
    Place(Label3, 1080, 1920, 2175, 255);
    AnalyseSales = new QPushButton(QStringLiteral("Begin Regional Analysis by Sales"), client_);
    AnalyseSales->setFont(font());
    AnalyseSales->setAutoDefault(false);
    AnalyseSales->setToolTip(
        QStringLiteral("Click to begin Analysing data for region by region sales between the above dates."));
    Place(AnalyseSales, 3480, 1920, 2655, 375);
}

void Entry::NameControls()
{
    const std::pair<QWidget *, const char *> names[] = {
        {Label1, "Label1"},       {Code_Text, "Code_Text"}, {Label5, "Label5"},
        {TownList, "TownList"},   {cmdEnter, "cmdEnter"},   {Magnifier, "Magnifier"},
        {Frame2, "Frame2"},       {Label6, "Label6"},       {Label7, "Label7"},
        {From_Date, "From_Date"}, {To_Date, "To_Date"},     {Progress, "Progress"},
        {Label8, "Label8"},       {Label3, "Label3"},       {AnalyseSales, "AnalyseSales"}};
    for (const auto &[widget, name] : names)
        widget->setObjectName(QLatin1String(name));
}

void Entry::SetTabOrder()
{
    // Tab walks the controls in this order, the analysis panel's included while it is out of
    // view; labels, the frame and the progress bar never take the focus.
    QWidget *const tabOrder[] = {To_Date, From_Date, AnalyseSales, Code_Text, TownList, Magnifier, cmdEnter};
    for (std::size_t i = 0; i + 1 < std::size(tabOrder); ++i)
        QWidget::setTabOrder(tabOrder[i], tabOrder[i + 1]);
    Progress->setFocusPolicy(Qt::NoFocus);
    Frame2->setFocusPolicy(Qt::NoFocus);
    for (QWidget *control : std::initializer_list<QWidget *>{To_Date, From_Date, AnalyseSales})
        panelFocus_.emplace_back(control, control->focusPolicy());
    // The window starts compact.
    KeepKeysInView();
}

void Entry::KeepKeysInView()
{
    const bool compact = Analyse->text() == QStringLiteral("Analyse This!");
    if (compact) {
        // A command run from the keyboard runs while the menu bar holds the keys, which it gives
        // back once the command has returned: given back first, they are where they will stay.
        MenuBarGivesKeysBack();
        // A focus below the bottom edge would take the clerk's keys out of sight: a postcode typed
        // there would be lost, and Space would start an analysis. It goes to the postcode box,
        // selected as Tab back into the box leaves it, so that the next postcode replaces it.
        QWidget *focus = focusWidget();
        if (focus && (focus == AnalyseSales || Frame2->isAncestorOf(focus))) {
            Code_Text->setFocus();
            Code_Text->selectAll();
        }
    }
    for (const auto &[control, policy] : panelFocus_)
        control->setFocusPolicy(compact ? Qt::NoFocus : policy);
}

bool Entry::MenuBarGivesKeysBack()
{
    // Escape is the menu bar's own way to give the keys back to the control that had them.
    if (menuBar()->hasFocus()) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(menuBar(), &escape);
    }
    return !menuBar()->hasFocus();
}

bool Entry::MenuBar_KeyPress(const QKeyEvent &event)
{
    // Alt alone hands the keys to the menu bar, which goes along its commands with the arrow keys,
    // runs one with Enter or Space and gives the keys back with Escape. It has no use for a digit
    // or a letter: there, a postcode typed after an Alt pressed by mistake would be lost, and its
    // Enter would run "Add to Database" on the box without it.
    if (!menuBar()->hasFocus() || event.text().isEmpty() ||
        (event.modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Escape:
        return false;
    default:
        break;
    }
    if (!MenuBarGivesKeysBack())
        return false;
    // The key goes where the window hands its keys, to the control that has them back.
    QKeyEvent again(event.type(), event.key(), event.modifiers(), event.nativeScanCode(),
                    event.nativeVirtualKey(), event.nativeModifiers(), event.text(), event.isAutoRepeat(),
                    static_cast<quint16>(event.count()));
    QCoreApplication::sendEvent(windowHandle(), &again);
    return true;
}

void Entry::ConnectHandlers()
{
    connect(Add, &QAction::triggered, this, &Entry::Add_Click);
    connect(Analyse, &QAction::triggered, this, &Entry::Analyse_Click);
    connect(Help, &QAction::triggered, this, &Entry::Help_Click);
    connect(Copyright, &QAction::triggered, this, &Entry::Copyright_Click);
    connect(cmdEnter, &QToolButton::clicked, this, &Entry::cmdEnter_Click);
    connect(Magnifier, &QToolButton::clicked, this, &Entry::Magnifier_Click);
    for (PictureButton *button : {cmdEnter, Magnifier})
        OnKeyPress(button, live_([this](int &key) { PictureButton_KeyPress(key); }));
    connect(AnalyseSales, &QPushButton::clicked, this, [] { AnalyseSales_Click(); });
    From_Date->Click = live_([] { From_Date_Click(); });
    To_Date->Click = live_([] { To_Date_Click(); });
    menuBar()->installEventFilter(new KeyFilter(
        live_([this](const QKeyEvent &event, bool &taken) { taken = MenuBar_KeyPress(event); }), menuBar()));
    OnKeyPress(Code_Text, live_([this](int &key) { Code_Text_KeyPress(key); }));
    OnLostFocus(Code_Text, live_([this] { Code_Text_LostFocus(); }));
    connect(Code_Text, &QLineEdit::textEdited, this, live_([this](const QString &) { Code_Text_Edited(); }));
    OnKeyPress(TownList, live_([this](int &key) { TownList_KeyPress(key); }));
    TownList->Change = live_([this] { TownList_Change(); });
    TownList->Click = live_([this] { TownList_Click(); });
    TownList->DropDown = live_([this] { TownList_DropDown(); });
}

Entry::~Entry()
{
    if (instance_ == this) {
        instance_ = nullptr;
        PostcodeBoxText = nullptr;
        EntryStored = nullptr;
        EntryNotSaved = nullptr;
        SurveyRefused = nullptr;
    }
}

Entry *Entry::Instance()
{
    if (!instance_) {
        FollowActiveWindows();
        // The program ends by its own rule (EndWithLastWindow), not by Qt's.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        auto *entry = new Entry;
        entry->setAttribute(Qt::WA_DeleteOnClose);
        instance_ = entry;
        refused_ = false;
        closed_ = false;
        if (!entry->Form_Load()) {
            instance_ = nullptr;
            delete entry;
        }
    }
    return instance_;
}

void Entry::Release()
{
    delete instance_;
    instance_ = nullptr;
}

bool Entry::Form_Load()
{
    PostcodeBoxText = [this] { return Code_Text->text(); };
    EntryStored = [] { ResetEntryForm(); };
    EntryNotSaved = [] { SelectKeptPostcode(); };
    try {
        OpenSurveyDatabase();
    } catch (...) {
        QString why;
        try {
            throw;
        } catch (const StoreError &error) {
            why = error.text();
        } catch (...) {
            why = QStringLiteral("%1 cannot be opened: %2")
                      .arg(QDir::toNativeSeparators(SurveyDatabasePath()), FailureText());
        }
        MsgBox(why, vbCritical, QStringLiteral("Kestrova"), Answer::OnceTheKeyboardIsStill);
        PostcodeBoxText = nullptr;
        EntryStored = nullptr;
        EntryNotSaved = nullptr;
        return false;
    }
    WatchSurveyFile();
    LoadTowns001();
    SetOuterHeight(CompactOuterHeight);
    return true;
}

double Entry::OuterHeight() const
{
    return Height(client_) + NonClientHeight;
}

void Entry::SetOuterHeight(double twips)
{
    client_->setFixedHeight(ToPixels(twips - NonClientHeight));
    setFixedSize(client_->width(), client_->height() + menuBar()->sizeHint().height());
}

double Entry::OuterWidth() const
{
    return Width(client_) + NonClientWidth;
}

void Entry::SetOuterWidth(double twips)
{
    client_->setFixedWidth(ToPixels(twips - NonClientWidth));
    setFixedSize(client_->width(), client_->height() + menuBar()->sizeHint().height());
}

bool Entry::event(QEvent *event)
{
    // The suburb search runs inside the suburb box's change notification and lets pending
    // events run; a window closed meanwhile is deleted only once the search has returned into
    // a suburb box that still exists.
    if (event->type() == QEvent::DeferredDelete && searching_) {
        deleteAfterSearch_ = true;
        return true;
    }
    if (event->type() == QEvent::WindowActivate &&
        (!activated_ || LastActiveWindow == LastActive::ProgramWindow)) {
        activated_ = true;
        Form_Activate();
    }
    return QMainWindow::event(event);
}

void Entry::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted() && instance_ == this) {
        closed_ = true;
        EndWithLastWindow(this);
    }
}

void Entry::EndWithLastWindow(const QWidget *closing)
{
    // Qt's own rule ends the program's loop when the last window closes, but counts neither the
    // main window's menus, lists and calendars nor its About window as windows, and takes the end
    // back whenever any window comes up before the loop has got to it. Input on its way to the
    // main window as it closes still reaches it: a right click, a click on an arrow or on "About
    // K.V.R." then opens a menu, a list, a calendar or the About window after the window has
    // gone, the end is taken back, and their closing does not ask again, so the program would run
    // on with no window, holding the survey file. The loops are told to return at once instead;
    // a modal loop begun after that returns at once too, and main then deletes the windows and
    // lets the file go.
    if (!closed_)
        return;
    const Helper *help = Helper::Existing();
    if (help && help != closing && help->isVisible())
        return;
    // With no loop running (the windows driven directly) there is none to end, and the mark would
    // end the next loop to start at once.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void Entry::Form_Activate()
{
    ResetEntryForm();
}

void ResetEntryForm()
{
    Entry *entry = Entry::Existing();
    if (!entry)
        return;
    entry->TownList->SetText(QString());
    entry->Code_Text->setText(QString());
    // The default range: from the start of the day after the same day a month ago to the end of
    // today. The clock is read once, so that both ends come from the same moment, and each
    // picker is given its final value at once. Making the two local times has the system read its
    // time zone anew, which keeps the clock of the entries following a change of the zone.
    const QDate today = Now().date();
    entry->From_Date->SetValue(QDateTime(AddMonths(today, -1).addDays(1), QTime(0, 0, 0)));
    entry->To_Date->SetValue(QDateTime(today, QTime(23, 59, 59)));
    entry->Code_Text->setFocus();
}

void Entry::Analyse_Click()
{
    const bool compact = Analyse->text() == QStringLiteral("Analyse This!");
    try {
        if (compact && HasSurveyEntries()) {
            SetOuterHeight((OuterHeight() - FixedOuterHeight) * GrowFactor + FixedOuterHeight);
            Analyse->setText(QStringLiteral("Roll Up"));
        } else if (HasSurveyEntries()) {
            SetOuterHeight((OuterHeight() - FixedOuterHeight) / GrowFactor + FixedOuterHeight);
            Analyse->setText(QStringLiteral("Analyse This!"));
        }
        // Grown, the window may reach past the bottom of the screen.
        MoveOnScreen(this);
    } catch (...) {
        MsgBox(QStringLiteral("The stored entries cannot be read, so there is nothing to analyse.\n\n%1")
                   .arg(FailureText()),
               vbExclamation, QStringLiteral("Kestrova"));
    }
    To_Date->SetEndOfDay();
    From_Date->SetStartOfDay();
    KeepKeysInView();
}

void Entry::Help_Click()
{
    Helper::Show();
}

void Entry::Copyright_Click()
{
    About::ShowModal(this);
}
