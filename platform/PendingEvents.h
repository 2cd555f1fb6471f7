#pragma once

#include <QElapsedTimer>

#include <functional>

// Letting the program's pending events (painting, timers, the window system's own messages) run
// now and then during long work on the user-interface thread. They run by time, at most once per
// interval (10 ms), however often the work offers them a pass: often enough that the windows
// keep painting, seldom enough to cost the work nothing.
namespace platform {

// What becomes of the user's keys and clicks while the work lets pending events run.
enum class UserInput {
    // They stay in the platform's queue and are handled, in the order they came, once the work
    // is done and the program is back in its event loop: what the work writes is never
    // overwritten by what they do.
    HeldBack,
    // They run with the other events, in the middle of the work, which must expect them (a
    // click that would start the work again, the window closed).
    LetThrough,
};

// When the work's passes first let the events run.
enum class FirstRun {
    // Once the interval has gone by since the work began: work shorter than that lets nothing
    // run.
    AfterInterval,
    // At the first pass, so that what the work has just shown (a caption, its progress) is
    // painted as it begins.
    AtFirstPass,
};

class PendingEvents
{
public:
    PendingEvents(UserInput input, FirstRun first);
    // Runs the pending events when they are due: at the first pass where FirstRun asks for it,
    // otherwise when the interval has gone by since they last ran (or since the work began).
    // True when they ran.
    bool LetRun();

private:
    UserInput input_;
    QElapsedTimer sinceLastRun_;
};

// Sets the interval between two runs of pending events; 0 runs them at every pass. Returns the
// interval it replaced.
int SetPendingEventsInterval(int milliseconds);

// Whether the program is letting its pending events run now with the user's keys and clicks held
// back (PendingEvents with UserInput::HeldBack, or a wait of the same kind marked by
// HoldingUserInputBack): input that the program keeps waiting itself waits then too.
bool UserInputHeldBack();

// What is called each time the program ends its last run of pending events that holds the user's
// input back: input that the program kept waiting meanwhile may go on. Returns the one it replaced.
std::function<void()> SetUserInputLetGo(std::function<void()> letGo);

// How many runs of pending events the program has under way now, one inside another (PendingEvents,
// or a wait of the program's own marked by RunningPendingEvents or HoldingUserInputBack). The
// events that a run hands over are handled inside the handling of the event that let them run,
// which goes on once the run is over.
int PendingEventsRunsUnderWay();

// Marks, for as long as it lives, a run of pending events inside the handling of an event.
class RunningPendingEvents
{
public:
    RunningPendingEvents();
    ~RunningPendingEvents();
    RunningPendingEvents(const RunningPendingEvents &) = delete;
    RunningPendingEvents &operator=(const RunningPendingEvents &) = delete;
};

// Marks, for as long as it lives, a run of pending events that holds the user's input back.
class HoldingUserInputBack
{
public:
    HoldingUserInputBack();
    ~HoldingUserInputBack();
    HoldingUserInputBack(const HoldingUserInputBack &) = delete;
    HoldingUserInputBack &operator=(const HoldingUserInputBack &) = delete;

private:
    RunningPendingEvents running_;
};

} // namespace platform
