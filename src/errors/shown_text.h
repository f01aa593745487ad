#pragma once

#include <string>
#include <string_view>

namespace vendrill {

// The text of the error box: the message with a "." appended when it is not
// empty and its last character's code is above that of "." (so after a
// letter, digit, ":" or "?", but not after a line break, a space, ".", "!",
// ")" or a quotation mark).
std::string ShownErrorText(std::string message);

// The application's title: the executable's file name without its folder
// ("/" or "\"), cut at its first ".", every character after the first in
// lower case.
std::string ApplicationTitle(std::string_view executablePath);

// The text the terminal front end prints for a failed run: translated, with
// the box's period, and with every CR LF and lone CR made a "\n".
std::string TerminalErrorText(const std::string& message);

}  // namespace vendrill
