#pragma once

#include <functional>
#include <memory>
#include <utility>

class QAbstractButton;
class QLineEdit;
class QWidget;

// The notifications the program takes from its controls beyond their own signals: key presses
// before the control applies them, focus leaving a control, clicks on controls that have no
// click of their own; and the guard that ties a window's handlers to the window's life.
namespace platform {

class SortedComboBox;

// Key-press notification: the handler gets the character code of a typed key before the
// control applies it (8 backspace, 10 Ctrl+Enter, 13 Enter, 27 Escape, otherwise the
// character). It may change the code, and 0 swallows the key. Keys that type nothing (arrows,
// Delete, Tab) are not reported. Enter is never applied by the control itself.
using KeyPressHandler = std::function<void(int &keyAscii)>;
void OnKeyPress(QLineEdit *edit, KeyPressHandler handler);
// The same for the edit field of a sorted combo box: the keys are taken where the platform
// delivers them, at the combo box, which holds the focus for its field. The Enter that picks
// an item from the open list is not reported.
void OnKeyPress(SortedComboBox *box, KeyPressHandler handler);
// The same for a button with the focus: the keys that press it (Space) are its own and are not
// reported; 0 swallows a key, and the button ignores any other.
void OnKeyPress(QAbstractButton *button, KeyPressHandler handler);

// Binds a window's handlers to the window's life. A window destroys its controls after its own
// part is gone, and a control being destroyed still raises notifications (focus leaving it, the
// suburb box's pick on losing the focus); a handler bound here does nothing from the moment the
// window's destruction begins. Keep it as the window's last member, so that it goes first.
class HandlerGuard
{
public:
    HandlerGuard() : alive_(std::make_shared<bool>(true)) {}
    ~HandlerGuard() { *alive_ = false; }
    HandlerGuard(const HandlerGuard &) = delete;
    HandlerGuard &operator=(const HandlerGuard &) = delete;

    template <typename Handler>
    auto operator()(Handler handler) const
    {
        return [alive = alive_, handler = std::move(handler)](auto &&...args) {
            if (*alive)
                handler(std::forward<decltype(args)>(args)...);
        };
    }

private:
    std::shared_ptr<bool> alive_;
};

// Focus leaving a control.
void OnLostFocus(QWidget *w, std::function<void()> handler);
// A click on a control that has no click of its own (labels, a window's background).
void OnClick(QWidget *w, std::function<void()> handler);

} // namespace platform
