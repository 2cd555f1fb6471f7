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

KeysTakenBy::KeysTakenBy(KeyTaker taker) : before_(std::exchange(Taker(), std::move(taker))) {}

KeysTakenBy::~KeysTakenBy()
{
    Taker() = std::move(before_);
}

KeysLetThrough::KeysLetThrough() : before_(std::exchange(Taker(), KeyTaker())) {}

KeysLetThrough::~KeysLetThrough()
{
    Taker() = std::move(before_);
}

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
