#pragma once

#include <string>

#include "engine/service/service.h"

namespace vendrill {

// Brings a database that is shut down (in maintenance mode) back online
// through the properties service, as gfix -online does.
class TOnlineService : public TServiceObject {
  public:
    using TServiceObject::TServiceObject;

    std::string DatabaseName;

  protected:
    std::string BuildStartRequest() const override;
    void CheckStartTexts() const override;
    const char* RunNoun() const override { return "change to online"; }
};

}  // namespace vendrill
