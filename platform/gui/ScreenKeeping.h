#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

// Windows on the screen. Every window the program opens, moves or enlarges stays inside its
// screen's available area (QScreen::availableGeometry), its frame and title bar included, so
// that its title bar and its buttons can always be reached.
namespace platform {

// The available area of the screen a top-level window is on (of the main screen while it has
// none), in the window system's coordinates.
QRect AvailableArea(const QWidget *window);
// The frame the window manager puts around a top-level window, title bar included. The window's
// own once the window system knows it; until then (the window manager frames a window only once
// it is shown) that of another of the program's framed windows, or failing that the style's
// title bar with a border.
QMargins FrameMargins(const QWidget *window);
// The largest inside a top-level window can have so that, framed, it fits the available area.
QSize LargestInside(const QWidget *window);
// Moves a shown top-level window so that its frame lies inside the available area; a window
// already inside stays where it is. One larger than the area keeps its title bar and its left
// edge in view.
void MoveOnScreen(QWidget *window);
// Moves a top-level window so that its frame is centred over the frame of another top-level
// window, the one it belongs to, as far as the available area allows; with no such window (none,
// or one not shown), centred in the area. Both frames are those the window system knows, or
// those assumed before the window manager has framed a window.
void PlaceOver(QWidget *window, const QWidget *owner);
// Keeps a top-level window inside the available area whenever it is shown, and again once its
// frame is known (the window manager's frame may differ from the one assumed before): fitSize,
// when given, first brings the window to a size that fits within LargestInside; then the window
// is moved inside. A window that the program has not placed and whose frame is not known yet is
// left to the window manager's placement until its frame is known. A window that the window
// manager maximises, minimises or makes full screen, or brings back from one of these, is left to
// it until the window is shown again. A window that resizes itself while shown calls MoveOnScreen.
void KeepOnScreen(QWidget *window, std::function<void()> fitSize = {});
// The page of a window designed at a fixed size, for its controls at their design places. The
// window shows the page whole where the available area has room for it; otherwise the window is
// as large as the area allows and the page scrolls in it. The window is kept on the screen.
QWidget *FixedSizePage(QWidget *window, QSize design);

} // namespace platform
