#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "job_file.h"

namespace vendrill::jobs {

// toml++ 3.3 asserts, or reads on undefined where assertions are off, on
// some text that is no TOML: a table header whose name starts with a
// character no key starts with ("[`defaults]"), and a character beyond
// ASCII where it looks for blanks (outside strings and comments, and after
// the line-ending backslash of a multi-line string). Such text is refused
// here, before the parse, with the place of the character.
std::optional<JobError> TextTomlCannotTake(std::string_view text);

// The text with each character beyond ASCII (each byte of a malformed
// sequence) replaced by one 'a', so that lines and columns stay; the
// parser meets none of the characters it mishandles in it.
std::string AsciiStandIn(std::string_view text);

}  // namespace vendrill::jobs
