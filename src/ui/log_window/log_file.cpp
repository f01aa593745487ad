/*
 * Builds the message that WriteFileExclusive puts into EFCreateError on either platform.
 */
#include "ui/log_window/log_file.h"

namespace vendrill {

std::string CannotCreateFileMessage(const std::string& displayName, const std::string& reason) {
    return "Cannot create file \"" + displayName + "\". " + reason;
}

}  // namespace vendrill
