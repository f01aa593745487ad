#pragma once

#include <string>

namespace vendrill {

// The system's message for a Windows error code (GetLastError), in the
// program's UTF-8 and without its line break; "system error N" when the
// system has none.
std::string SystemErrorText(unsigned long error);

}  // namespace vendrill
