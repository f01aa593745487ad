#pragma once

#include "engine/service/run.h"

namespace vendrill {

class TVendrillLog;

// The view of one run on the GUI thread: the log window and the
// application-wide busy cursor.
class TVendrillRunView : public TRunView {
  public:
    explicit TVendrillRunView(TVendrillLog& log);
    ~TVendrillRunView() override;

    void ClearLog() override;
    void ShowLog() override;
    void AddLine(const std::string& text) override;
    void SetBusyCursor(bool busy) override;

  private:
    TVendrillLog& log_;
};

}  // namespace vendrill
