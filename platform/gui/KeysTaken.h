#pragma once

#include <QScopedValueRollback>

#include <functional>

class QKeyEvent;

// Who takes the keys that the platform hands to the program's windows, instead of the windows: a
// box that must be read, as it comes up, takes so those that the program has read before it is up.
namespace platform {

using KeyTaker = std::function<void(const QKeyEvent &)>;

// For as long as it lives, each key pressed goes to the taker, and the rest of the clerk's input
// goes no further. Whatever held before holds again once it ends.
class KeysTakenBy
{
public:
    explicit KeysTakenBy(KeyTaker taker);

private:
    QScopedValueRollback<KeyTaker> taker_;
};

// For as long as it lives, the input goes to its windows again, whoever took the keys before it (a
// box coming up while another takes the keys). Whatever held before holds again once it ends.
class KeysLetThrough
{
public:
    KeysLetThrough();

private:
    QScopedValueRollback<KeyTaker> taker_;
};

// Whether the keys are taken now.
bool KeysAreTaken();

// Hands a key pressed to whoever takes the keys now.
void GiveTheKeyTaken(const QKeyEvent &key);

} // namespace platform
