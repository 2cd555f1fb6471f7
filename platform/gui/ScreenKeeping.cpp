#include "platform/gui/ScreenKeeping.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform {

namespace {

// The frame the window system knows for a window; none until the window manager has framed it.
QMargins KnownFrame(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    return handle && handle->handle() ? handle->frameMargins() : QMargins();
}

QMargins Largest(const QMargins &a, const QMargins &b)
{
    return {std::max(a.left(), b.left()), std::max(a.top(), b.top()), std::max(a.right(), b.right()),
            std::max(a.bottom(), b.bottom())};
}

// A window maximised, minimised or full screen is placed by the window manager.
bool PlacedByWindowManager(Qt::WindowStates state)
{
    return state & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen);
}

// Watches a window for KeepOnScreen: fits it when it is shown, and again once its frame is known
// or has changed. The window manager frames a window before it shows it, and may put the frame
// around the window where it stands rather than move it, so besides moves and resizes of the
// window, its showing on the screen (its exposure) is watched too.
//
// A window that the window manager maximises, minimises or makes full screen at the clerk's
// asking, or brings back from one of these, is left to it until the window is shown again. The
// window manager changes the frame as it does so (a maximised window loses its borders), and the
// new frame is read from the window system as it is now, while the window's state, place and size
// arrive in its events, one after another: fitted then, the window would be fitted by a place or
// a size that it no longer has, and moved or resized while the window manager is at it. Qt ends
// the maximised state of a window that the program moves or resizes, and a window brought back
// would be moved from the place the window manager gives it.
class ScreenKeeper : public QObject
{
public:
    ScreenKeeper(QWidget *window, std::function<void()> fitSize)
        : QObject(window), window_(window), fitSize_(std::move(fitSize))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window_ && event->type() == QEvent::Show) {
            WatchExposure();
            placedByWindowManager_ = false;
            fittedFrame_ = KnownFrame(window_);
            // A window the window manager will place and frame is left to it until it has.
            Fit(!fittedFrame_.isNull() || window_->testAttribute(Qt::WA_Moved));
        } else if (watched == window_ && event->type() == QEvent::WindowStateChange) {
            const auto *change = static_cast<const QWindowStateChangeEvent *>(event);
            if (PlacedByWindowManager(change->oldState()) || PlacedByWindowManager(window_->windowState()))
                placedByWindowManager_ = true;
        } else if ((watched == window_ &&
                    (event->type() == QEvent::Move || event->type() == QEvent::Resize)) ||
                   (watched == exposed_ && event->type() == QEvent::Expose)) {
            FitOnceFramed();
        }
        return false;
    }

private:
    void WatchExposure()
    {
        QWindow *handle = window_->windowHandle();
        if (handle && handle != exposed_) {
            if (exposed_)
                exposed_->removeEventFilter(this);
            exposed_ = handle;
            handle->installEventFilter(this);
        }
    }

    void FitOnceFramed()
    {
        if (placedByWindowManager_ || !window_->isVisible())
            return;
        const QMargins frame = KnownFrame(window_);
        if (!frame.isNull() && frame != fittedFrame_) {
            fittedFrame_ = frame;
            Fit(true);
        }
    }

    void Fit(bool move)
    {
        if (fitSize_)
            fitSize_();
        if (move)
            MoveOnScreen(window_);
    }

    QWidget *window_;
    std::function<void()> fitSize_;
    // The window system's window of the widget, whose exposure is watched.
    QPointer<QWindow> exposed_;
    // The frame the window was last fitted with.
    QMargins fittedFrame_;
    // Whether the window manager has changed the window's state to or from maximised, minimised
    // or full screen since the window was last shown.
    bool placedByWindowManager_ = false;
};

} // namespace

QRect AvailableArea(const QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    // At a scale factor that is not whole, the area and a window's frame are each rounded to the
    // program's pixels and may together come out a little larger than the screen: a pixel is
    // left free on each side.
    const qreal ratio = screen->devicePixelRatio();
    const int spare = ratio == std::floor(ratio) ? 0 : 1;
    return screen->availableGeometry().marginsRemoved(QMargins(spare, spare, spare, spare));
}

QMargins FrameMargins(const QWidget *window)
{
    if (const QMargins own = KnownFrame(window); !own.isNull())
        return own;
    // Not framed yet: as large as the frames of the program's framed windows and the style's
    // title bar with a border, so that the window is not made too large to fit once framed.
    const QStyle *style = window->style();
    const int border = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, window);
    QMargins frame(border, style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window) + border, border,
                   border);
    for (const QWidget *other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible() &&
            (other->windowType() == Qt::Window || other->windowType() == Qt::Dialog))
            frame = Largest(frame, KnownFrame(other));
    return frame;
}

QSize LargestInside(const QWidget *window)
{
    const QRect area = AvailableArea(window);
    if (area.isEmpty())
        return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    return area.marginsRemoved(FrameMargins(window)).size().expandedTo(QSize(0, 0));
}

void MoveOnScreen(QWidget *window)
{
    // A hidden window is placed when it is shown.
    const QRect area = AvailableArea(window);
    if (!window->isVisible() || area.isEmpty())
        return;
    // The frame as the window system has it, or, before the window is framed, the frame assumed
    // around the window where it was put; once the frame is known, KeepOnScreen looks again.
    const bool framed = !KnownFrame(window).isNull();
    const QRect outer =
        framed ? window->frameGeometry() : QRect(window->pos(), window->size().grownBy(FrameMargins(window)));
    // Left and top edges last, so that a window larger than the area keeps them in view.
    const QPoint to(std::max(area.left(), std::min(outer.left(), area.right() + 1 - outer.width())),
                    std::max(area.top(), std::min(outer.top(), area.bottom() + 1 - outer.height())));
    if (to != outer.topLeft())
        window->move(to);
}

void PlaceOver(QWidget *window, const QWidget *owner)
{
    const QRect area = AvailableArea(window);
    if (area.isEmpty())
        return;
    const QMargins frame = FrameMargins(window);
    const QSize outer = window->size().grownBy(frame);
    const QRect over =
        owner && owner->isVisible() ? owner->geometry().marginsAdded(FrameMargins(owner)) : area;
    const QPoint centred = over.center() - QPoint(outer.width() / 2, outer.height() / 2);
    // Left and top edges last, so that a window larger than the area keeps them in view.
    const QPoint to(std::max(area.left(), std::min(centred.x(), area.right() + 1 - outer.width())),
                    std::max(area.top(), std::min(centred.y(), area.bottom() + 1 - outer.height())));
    // Placed by its inside, the frame around it: the program's idea of how far the frame reaches
    // out from the window may lag behind the frame the window system knows.
    window->setGeometry(QRect(to + QPoint(frame.left(), frame.top()), window->size()));
}

void KeepOnScreen(QWidget *window, std::function<void()> fitSize)
{
    new ScreenKeeper(window, std::move(fitSize));
}

QWidget *FixedSizePage(QWidget *window, QSize design)
{
    auto *scroller = new QScrollArea(window);
    scroller->setObjectName(QStringLiteral("Page"));
    scroller->setFrameShape(QFrame::NoFrame);
    // The page is drawn as the window's background.
    scroller->viewport()->setBackgroundRole(QPalette::Window);
    auto *page = new QWidget;
    page->setFixedSize(design);
    scroller->setWidget(page);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroller);

    const auto fitSize = [window, scroller, design] {
        const QSize room = LargestInside(window);
        QSize size = design.boundedTo(room);
        // A scroll bar takes its room from the page: the window is made that much wider for a
        // bar that scrolls the page up and down, and higher for one that scrolls it sideways, as
        // far as the area allows.
        const int bar = scroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller);
        if (size.height() < design.height())
            size.rwidth() += bar;
        if (size.width() < design.width())
            size.rheight() += bar;
        window->setFixedSize(size.boundedTo(room));
    };
    fitSize();
    KeepOnScreen(window, fitSize);
    return page;
}

} // namespace platform
