#pragma once

#include <QObject>

namespace vendrill {

// While it exists, no user input reaches any window of the program: mouse,
// keyboard, wheel, touch, context menus, drops and close requests are
// dropped (not queued), while painting, timers and window-system events go
// on. A run holds one so that events processed for repainting change nothing.
class TUserInputBlocker : public QObject {
  public:
    TUserInputBlocker();
    ~TUserInputBlocker() override;
    TUserInputBlocker(const TUserInputBlocker&) = delete;
    TUserInputBlocker& operator=(const TUserInputBlocker&) = delete;

    // Whether one is in force.
    static bool Active();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace vendrill
