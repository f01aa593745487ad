#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vendrill {

// The message of a failure code of the shell's open request, if the code has
// one. Codes above 32 (read as unsigned) are success and have none.
std::optional<std::string_view> ShellResultMessage(std::intptr_t code);

// Raises EMyException with the code's message; success codes and the
// unlisted codes up to 32 pass silently.
void CheckShellResult(std::intptr_t code);

}  // namespace vendrill
