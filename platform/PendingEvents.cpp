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

// How many runs of pending events that hold the user's input back are under way, one inside
// another.
int &HeldBackRuns()
{
    static int runs = 0;
    return runs;
}

// How many runs of pending events of any kind are under way, one inside another.
int &Runs()
{
    static int runs = 0;
    return runs;
}

std::function<void()> &LetGo()
{
    static std::function<void()> letGo;
    return letGo;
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
    if (input_ == UserInput::HeldBack) {
        const HoldingUserInputBack holding;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } else {
        const RunningPendingEvents running;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    sinceLastRun_.start();
    return true;
}

int SetPendingEventsInterval(int milliseconds)
{
    return std::exchange(PendingEventsInterval(), milliseconds);
}

bool UserInputHeldBack()
{
    return HeldBackRuns() > 0;
}

int PendingEventsRunsUnderWay()
{
    return Runs();
}

RunningPendingEvents::RunningPendingEvents()
{
    ++Runs();
}

RunningPendingEvents::~RunningPendingEvents()
{
    --Runs();
}

HoldingUserInputBack::HoldingUserInputBack()
{
    ++HeldBackRuns();
}

HoldingUserInputBack::~HoldingUserInputBack()
{
    if (--HeldBackRuns() == 0 && LetGo())
        LetGo()();
}

std::function<void()> SetUserInputLetGo(std::function<void()> letGo)
{
    return std::exchange(LetGo(), std::move(letGo));
}

} // namespace platform
