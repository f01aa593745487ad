#pragma once

#include <string>

#include "engine/service/service.h"

namespace vendrill {

// The server's own validation of a database through the repair service,
// with validate and full (gfix -validate -full). A clean database gives no
// output; the errors found end the run with the server's summary of them.
class TValidateService : public TServiceObject {
  public:
    using TServiceObject::TServiceObject;

    std::string DatabaseName;

  protected:
    std::string BuildStartRequest() const override;
    void CheckStartTexts() const override;
    const char* RunNoun() const override { return "validation"; }
    std::string StopDatabasePath() const override { return DatabaseName; }
};

}  // namespace vendrill
