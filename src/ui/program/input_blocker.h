#pragma once

#include <QObject>
#include <functional>

namespace vendrill {

// While it exists, no user input reaches any window of the program: mouse,
// keyboard, wheel, touch, context menus, drops and close requests are
// dropped (not queued), while painting, timers and window-system events go
// on. A run holds one so that events processed for repainting change nothing.
class TUserInputBlocker : public QObject {
  public:
    // What becomes of one event before the blocker's own rule applies to it.
    enum class TVerdict { Pass, Drop, Default };
    using Screen = std::function<TVerdict(QObject* watched, QEvent* event)>;

    // The screen, when given, sees every event first: what it lets pass goes
    // on to its receiver (a button that must work during a run, the close
    // request a window handles itself), what it drops goes nowhere.
    explicit TUserInputBlocker(Screen screen = {});
    ~TUserInputBlocker() override;
    TUserInputBlocker(const TUserInputBlocker&) = delete;
    TUserInputBlocker& operator=(const TUserInputBlocker&) = delete;

    // Whether one is in force.
    static bool Active();

    // Runs the action now when none is in force; otherwise once the last one
    // has gone, from the event loop (a close the program asked for during a
    // run, a late error report).
    static void WhenUnblocked(std::function<void()> action);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Screen screen_;
};

}  // namespace vendrill
