/*
 * Builds the request that sets one named database's online mode to normal, refusing an empty name.
 */
#include "engine/service/online_service.h"

namespace vendrill {

std::string TOnlineService::BuildStartRequest() const {
    if (DatabaseName.empty()) throw Exception("Start Parameters missing or incorrect");
    RequestBuilder request;
    request.AddByte(spb::action_properties);
    request.AddText(spb::dbname, DatabaseName, "database name");
    request.AddByte(spb::prp_online_mode);
    request.AddByte(spb::prp_sm_normal);
    return request.bytes();
}

// Measures the program's text; AddText measures again after conversion to library text.
void TOnlineService::CheckStartTexts() const {
    CheckTextItemLength(DatabaseName.size(), "database name");
}

}  // namespace vendrill
