#pragma once

#include <QtGlobal>

#include <functional>

class QKeyEvent;

// The program's watch over the input that the platform hands to its windows, kept from the start
// for every window of the program: the stamps of the keys typed, which a box that must be read
// goes by; the keys that such a box takes as it comes up; whether the clerk's own input is being
// handled; and the keys that the program reads for a window that has closed since they were
// typed, which go on to where they would have gone had the program read them at once.
namespace platform {

// Installs the watch, once for the program's whole life.
void InstallInputWatch();

// A key that the clerk types as part of an entry: not a modifier alone, nor a command with Ctrl,
// Alt or Meta (copying a box's text, for one).
bool IsTyping(const QKeyEvent &key);

// Whether a typing key that has just reached a window was typed less than pause milliseconds after
// the typing key before it, by the window system's clock, whichever window that one went to.
bool TypedWithin(const QKeyEvent &key, int pause);

using KeyTaker = std::function<void(const QKeyEvent &)>;

// Where the keys that the platform hands to the program's windows go instead, for as long as it
// lives: a box that must be read takes so those that the program has read before the box is up.
// While it has a taker, each key pressed goes to it, and the rest of the input goes no further;
// one without a taker lets the input go to its windows again (a box coming up while another takes
// the keys). The one before it holds again once it ends.
class KeysTakenBy
{
public:
    explicit KeysTakenBy(KeyTaker taker);
    ~KeysTakenBy();
    KeysTakenBy(const KeysTakenBy &) = delete;
    KeysTakenBy &operator=(const KeysTakenBy &) = delete;

private:
    KeyTaker before_;
};

// Hands the keys pressed that wait to be given on (read for a window that has closed since, and
// the input read after them) to taker, in the order typed, and lets the rest of that input go, as
// a box that comes up now takes the keys already read.
void TakeWaitingKeys(const KeyTaker &taker);

// How long, at most, the keys read for a window that has closed since wait for a window of the
// program to have the focus, after which they are told as not stored. Returns the wait it
// replaced.
int SetWaitForTheFocus(int milliseconds);

} // namespace platform
