#pragma once

#include <QElapsedTimer>

#include "engine/service/run.h"
#include "ui/program/input_blocker.h"

namespace vendrill {

class TVendrillLog;

// The view of one run: the log window and the application-wide busy cursor.
// While it exists no user input gets through. KeepResponding, told at the end
// of each of the server's replies, lets the windows repaint at most every
// kRepaintInterval: the lines are seen arriving, every line of a reply with
// the rest, and a run whose server writes nothing for a while (a long index
// build) neither freezes the windows nor their caption.
class TVendrillRunView : public TRunView {
  public:
    static constexpr int kRepaintIntervalMs = 50;

    explicit TVendrillRunView(TVendrillLog& log);
    ~TVendrillRunView() override;

    void ClearLog() override;
    void ShowLog() override;
    void AddLine(const std::string& text) override;
    void SetBusyCursor(bool busy) override;
    void KeepResponding();

  private:
    TVendrillLog& log_;
    TUserInputBlocker blocker_;
    QElapsedTimer sinceRepaint_;
};

}  // namespace vendrill
