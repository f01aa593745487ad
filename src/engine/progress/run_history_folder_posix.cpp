/*
 * Picks the folder from the environment, with HOME as the fallback.
 */
#include <cstdlib>

#include "engine/progress/run_history.h"

namespace vendrill {

std::filesystem::path DefaultRunHistoryFolder() {
    // Only an absolute path counts; a relative one would depend on the working directory.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::filesystem::path(state) / "Vendrill";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "state" / "Vendrill";
    return {};
}

}  // namespace vendrill
