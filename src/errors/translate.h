#pragma once

#include <string>

namespace vendrill {

// Rewrites a message into what the user is shown: drops a missing-message-
// file text, then applies the special rules, then the first matching row of
// ErrorTranslations; a message no rule matches comes back as it went in.
// UTF-8 in and out. Keeps no state and raises nothing for any input.
std::string TranslateErrorText(const std::string& message);

}  // namespace vendrill
