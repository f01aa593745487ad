#pragma once

#include <string>
#include <string_view>

namespace vendrill {

// The folder a file picker opens in, derived from its field's text: the text
// up to and including its last "\" or ":", without a trailing "\" unless
// that follows a ":" or is all there is. Empty when the text has neither.
// Where paths start with a slash, a text that starts with one has "/" for a
// separator as well: /srv/backups/x.fbk gives /srv/backups.
std::string InitialFolder(std::string_view fieldText);

}  // namespace vendrill
