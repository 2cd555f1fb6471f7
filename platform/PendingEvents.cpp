#include "platform/PendingEvents.h"

#include <QCoreApplication>

#include <utility>

namespace platform {

namespace {

int &PendingEventsInterval()
{
    static int milliseconds = 10;
    return milliseconds;
}

} // namespace

PendingEvents::PendingEvents(UserInput input, FirstRun first) : input_(input)
{
    // An unstarted timer stands for "never run": the first pass then runs the events.
    if (first == FirstRun::AfterInterval)
        sinceLastRun_.start();
}

bool PendingEvents::LetRun()
{
    if (sinceLastRun_.isValid() && sinceLastRun_.elapsed() < PendingEventsInterval())
        return false;
    QCoreApplication::processEvents(input_ == UserInput::HeldBack ? QEventLoop::ExcludeUserInputEvents
                                                                  : QEventLoop::AllEvents);
    sinceLastRun_.start();
    return true;
}

int SetPendingEventsInterval(int milliseconds)
{
    return std::exchange(PendingEventsInterval(), milliseconds);
}

} // namespace platform
