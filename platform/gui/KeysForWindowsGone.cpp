#include "platform/gui/KeysForWindowsGone.h"

#include "platform/gui/InputWindows.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// How many keys read for a window that has gone are kept in mind at most, until each reaches the
// window that takes it instead.
constexpr std::size_t MostKeysMarked = 64;

// One press or one release of a key, as the window system stamped it: the time it was made and the
// key's code. The platform hands on both as they came, so that the event it makes of it is found
// again by them.
struct KeyStroke
{
    quint32 stamp;
    quint32 scanCode;

    bool operator==(const KeyStroke &other) const = default;
};

// The presses and releases that the platform read for a window that had gone, and that went to a
// window that is there instead.
std::vector<KeyStroke> &Marked()
{
    static std::vector<KeyStroke> marked;
    return marked;
}

} // namespace

void AimAtAWindowThere(xcb_key_press_event_t &key)
{
    if (WindowNumbered(key.event))
        return;
    QWindow *instead = WindowForAKey();
    if (!instead)
        return;
    key.event = static_cast<xcb_window_t>(instead->winId());
    std::vector<KeyStroke> &marked = Marked();
    if (marked.size() >= MostKeysMarked)
        marked.erase(marked.begin());
    marked.push_back(KeyStroke{key.time, key.detail});
}

bool ReadForAWindowGone(const QKeyEvent &key)
{
    std::vector<KeyStroke> &marked = Marked();
    const auto found = std::find(marked.begin(), marked.end(),
                                 KeyStroke{static_cast<quint32>(key.timestamp()), key.nativeScanCode()});
    if (found == marked.end())
        return false;
    // The press follows the look at it.
    if (key.type() != QEvent::ShortcutOverride)
        marked.erase(found);
    return true;
}

} // namespace platform
