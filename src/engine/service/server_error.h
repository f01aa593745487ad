#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/service/services_api.h"
#include "errors/exceptions.h"

namespace vendrill {

// Line break inside the program's messages.
inline constexpr const char* kLineBreak = "\r\n";

// An error status returned by a Services API call.
class EServerError : public Exception {
  public:
    EServerError(std::string message, IscStatus errorCode)
        : Exception(std::move(message)), errorCode_(errorCode) {}
    // The first error code of the status vector.
    IscStatus ErrorCode() const noexcept { return errorCode_; }

  private:
    IscStatus errorCode_;
};

// True when a status vector reports an error.
inline bool HasError(const IscStatus* status) {
    return status[0] == 1 && status[1] != 0;
}

// The status vector's texts as the client library interprets them, one an
// item, in the program's text.
std::vector<std::string> StatusTexts(const ServicesApi& api, const IscStatus* status);

// The status vector's texts on one line, joined by "; ".
std::string OneLineStatus(const ServicesApi& api, const IscStatus* status);

// The non-empty lines of a message joined into one by "; ".
std::string OneLineText(std::string_view text);

// The message of a server error: the raising object's qualified name, the SQL
// error text, then each interpreted status text, each on a line of its own.
std::string BuildServerErrorMessage(const ServicesApi& api, const IscStatus* status,
                                    const std::string& qualifiedName);

}  // namespace vendrill
