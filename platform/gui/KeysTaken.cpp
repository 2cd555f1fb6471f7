#include "platform/gui/KeysTaken.h"

#include <utility>

namespace platform {

namespace {

// Where the keys go instead of to their windows, while a KeysTakenBy lives and no KeysLetThrough
// made after it; none otherwise.
KeyTaker &Taker()
{
    static KeyTaker taker;
    return taker;
}

} // namespace

KeysTakenBy::KeysTakenBy(KeyTaker taker) : taker_(Taker(), std::move(taker)) {}

KeysLetThrough::KeysLetThrough() : taker_(Taker(), KeyTaker()) {}

bool KeysAreTaken()
{
    return static_cast<bool>(Taker());
}

void GiveTheKeyTaken(const QKeyEvent &key)
{
    if (const KeyTaker &taker = Taker())
        taker(key);
}

} // namespace platform
