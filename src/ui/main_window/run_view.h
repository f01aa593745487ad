#pragma once

#include <QElapsedTimer>

#include "engine/run.h"
#include "ui/program/input_blocker.h"

namespace vendrill {

class TVendrillLog;

// The view of one run: the log window and the application-wide busy cursor.
// While it exists no user input gets through; every kRepaintInterval or so
// of appending it lets the windows repaint, so the lines are seen arriving.
// Between lines, KeepResponding does the same, so that a run whose server
// writes nothing for a while (a large table, a long index) neither freezes
// the windows nor their caption.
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
