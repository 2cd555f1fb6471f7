#include "platform/gui/DesktopServices.h"

#include "platform/Runtime.h"
#include "platform/gui/ScreenKeeping.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <optional>

namespace platform {

namespace {

// An invisible place where a line may break.
constexpr QChar ZeroWidthSpace(0x200B);

// The text with a place to break between every two characters of each piece that the lines may
// not break and that is wider than a line: a suburb typed without spaces, a long path. Nothing
// visible is added.
QString BreakablePieces(const QString &text, const QFontMetrics &metrics, int lineWidth)
{
    QString result;
    result.reserve(text.size());
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qsizetype from = 0;
    for (qsizetype to = breaks.toNextBoundary(); to > 0; to = breaks.toNextBoundary()) {
        const QString piece = text.mid(from, to - from);
        if (metrics.horizontalAdvance(piece.trimmed()) <= lineWidth) {
            result += piece;
        } else {
            QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, piece);
            qsizetype start = 0;
            for (qsizetype end = characters.toNextBoundary(); end > 0; end = characters.toNextBoundary()) {
                if (start > 0 && !piece.at(start).isSpace())
                    result += ZeroWidthSpace;
                result += piece.mid(start, end - start);
                start = end;
            }
        }
        from = to;
    }
    return result;
}

// How long the keyboard must have been still, once a box that must be read has come up, before
// the box takes an answer.
constexpr int TypingPause = 500;
// How much longer than the pause the box waits by the program's own clock. The window system's
// clock, which stamps the keys, counts whole milliseconds of its own: a key typed as soon as the
// box takes answers must be the pause or more after the key before it by that clock too, or the
// box would take it for typing on.
constexpr int ClockMargin = 10;

// A key that the clerk types as part of an entry: not a modifier alone, nor a command with Ctrl,
// Alt or Meta (copying the box's text, for one).
bool IsTyping(const QKeyEvent &key)
{
    switch (key.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return false;
    default:
        return !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    }
}

// The window system's stamps of the last two keys typed into any window of the program, the
// latest last. A box that must be read tells from them whether a key it gets was typed while the
// clerk was still typing; the key before it may have gone to another window before the box came
// up (the main window, the clerk typing ahead while the program was busy).
struct TypedKeys
{
    std::optional<quint64> last;
    std::optional<quint64> beforeLast;

    void Count(quint64 stamp)
    {
        beforeLast = last;
        last = stamp;
    }
};

TypedKeys &Typed()
{
    static TypedKeys keys;
    return keys;
}

// Counts every typing key that reaches a window of the program, whichever window it is, from the
// start. Each key is counted once, as the platform hands it to its window; the widgets it then
// goes through see it again.
class TypingWatch : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && watched->isWindowType()) {
            const auto *key = static_cast<const QKeyEvent *>(event);
            if (IsTyping(*key))
                Typed().Count(key->timestamp());
        }
        return false;
    }
};

// Whether a typing key that has just reached a window was typed less than the pause after the
// typing key before it, by the window system's clock, whichever window that one went to. The
// watch has counted the key already, as the program's filters see an event before the window's
// own do; should it not have, the key is counted now.
bool TypedOn(const QKeyEvent &key)
{
    TypedKeys &typed = Typed();
    if (typed.last != key.timestamp())
        typed.Count(key.timestamp());
    return typed.beforeLast && key.timestamp() - *typed.beforeLast < TypingPause;
}

// The desktop's information box, made to show its title and its text whole: the window manager
// draws the title in its title bar beside the window's icon and buttons, and the box's own layout
// makes room for a word only up to a width, beyond which it would cut the word off.
//
// A box that tells the clerk that what they typed was not stored, or after which the program
// ends, can come up while the clerk is typing the next entry. The window system then hands it the
// keys typed as it appears, and those that were still waiting for the program when it took the
// focus: an Enter among them would close the box before it has been read, and the entry would be
// lost, or the program gone, without a word. So the buttons of such a box take no answer until
// the keyboard has been still for a moment since the box became the active window.
class MessageBox : public QMessageBox
{
public:
    MessageBox(Icon icon, const QString &title, Answer answer)
        : QMessageBox(icon, title, QString(), QMessageBox::Ok)
    {
        KeepOnScreen(this);
        if (answer != Answer::OnceTheKeyboardIsStill)
            return;
        typedAhead_ = new QTimer(this);
        typedAhead_->setSingleShot(true);
        // A coarse timer may fire a little early.
        typedAhead_->setTimerType(Qt::PreciseTimer);
        typedAhead_->setInterval(TypingPause + ClockMargin);
        connect(typedAhead_, &QTimer::timeout, this, [this] { TakeAnswers(true); });
    }

protected:
    bool event(QEvent *event) override
    {
        // The pause begins when the box can first be given keys.
        if (event->type() == QEvent::WindowActivate && typedAhead_ && !answering_ && !typedAhead_->isActive())
            typedAhead_->start();
        const bool handled = QMessageBox::event(event);
        // The box lays itself out again on a layout request, to the width its text asks for.
        if (event->type() == QEvent::LayoutRequest && isVisible())
            FitTitle();
        return handled;
    }

    // The keys typed into the box, as they reach its window: before the widget with the focus
    // gets them, as the button with the focus takes Enter and Space as an answer without handing
    // them on to the box.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (typedAhead_ && watched == windowHandle() && event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<const QKeyEvent *>(event);
            if (IsTyping(*key)) {
                // A key typed less than the pause after the one before it was typed while the
                // clerk was still typing, however late it reaches the box (the program or the
                // window system held up for a moment, the keys then coming all at once), and
                // whichever window the key before it went to (the main window, before the box
                // came up): the box takes no answer from it, and waits for the pause again.
                const bool typingOn = TypedOn(*key);
                if (answering_ && typingOn) {
                    TakeAnswers(false);
                    typedAhead_->start();
                    return true;
                }
                // Typing on begins the pause again.
                if (!answering_ && typedAhead_->isActive())
                    typedAhead_->start();
            }
        }
        return QMessageBox::eventFilter(watched, event);
    }

    void showEvent(QShowEvent *event) override
    {
        // The box lays itself out for its text first.
        QMessageBox::showEvent(event);
        BreakLongWords();
        FitTitle();
        if (typedAhead_ && !answering_)
            TakeAnswers(false);
        if (typedAhead_ && windowHandle())
            windowHandle()->installEventFilter(this);
    }

private:
    // Enables or disables the box's button. Once enabled, Enter answers as usual, and the button
    // has the focus again unless the clerk has put it elsewhere in the box (into its text, to
    // copy it).
    void TakeAnswers(bool take)
    {
        answering_ = take;
        auto *ok = qobject_cast<QPushButton *>(button(QMessageBox::Ok));
        if (!ok)
            return;
        ok->setEnabled(take);
        if (!take)
            return;
        ok->setDefault(true);
        const QWidget *focus = focusWidget();
        if (!focus || focus == this || focus == ok)
            ok->setFocus();
    }

    void BreakLongWords()
    {
        // The box's label of its text, by the name Qt gives it.
        const auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        if (!label)
            return;
        const QString breakable =
            BreakablePieces(text(), label->fontMetrics(), label->contentsRect().width());
        // Given the places to break, the box lays itself out again.
        if (breakable != text())
            setText(breakable);
    }

    void FitTitle()
    {
        // The title bar holds the window's icon and three buttons besides the title, each about
        // as wide as the bar is high, and the frame.
        const QFontMetrics title(QFontDatabase::systemFont(QFontDatabase::TitleFont));
        const int bar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
        const int needed =
            std::min(title.horizontalAdvance(windowTitle()) + 4 * bar, LargestInside(this).width());
        if (width() >= needed)
            return;
        // A wrapped text may take fewer lines in the wider box.
        const int height = layout() && layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(needed)
                                                                     : this->height();
        setFixedSize(needed, height);
        // Resized, the box has asked to be laid out again; that would give it back the width its
        // text asks for.
        QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
    }

    // Set for a box that must be read: the pause in the keyboard that its buttons wait for.
    QTimer *typedAhead_ = nullptr;
    bool answering_ = false;
};

} // namespace

void InstallDesktopServices()
{
    // The keys typed from now on are counted for the boxes that must be read, once for the
    // program's whole life.
    static QPointer<TypingWatch> watch;
    if (!watch) {
        watch = new TypingWatch(qApp);
        qApp->installEventFilter(watch);
    }
    SetMessageHandler([](const QString &text, MessageIcon icon, const QString &title, Answer answer) {
        MessageBox box(icon == vbInformation   ? QMessageBox::Information
                       : icon == vbExclamation ? QMessageBox::Warning
                                               : QMessageBox::Critical,
                       title, answer);
        // The text is shown as it is: a suburb text, a file's path or the engine's words may hold
        // characters that rich text would take as markup.
        box.setTextFormat(Qt::PlainText);
        box.setText(text);
        box.exec();
    });
    SetShellHandler([](const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
}

} // namespace platform
