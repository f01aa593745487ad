/*
 * Builds the start request of a validation run: the repair action, the database name, then the
 * option bits.
 */
#include "engine/service/validate_service.h"

namespace vendrill {
namespace {

constexpr char kActionRepair = 3;
constexpr std::int32_t kValidateDatabase = 0x01;
constexpr std::int32_t kFull = 0x80;

}  // namespace

std::string TValidateService::BuildStartRequest() const {
    // Stops here, since a request without a database name would have nothing to validate.
    if (DatabaseName.empty()) throw Exception("Start Parameters missing or incorrect");
    RequestBuilder request;
    request.AddByte(kActionRepair);
    request.AddText(spb::dbname, DatabaseName, "database name");
    request.AddInteger(spb::options, kValidateDatabase | kFull);
    return request.bytes();
}

// Uses the same item label as the request does.
void TValidateService::CheckStartTexts() const {
    CheckTextItemLength(DatabaseName.size(), "database name");
}

}  // namespace vendrill
