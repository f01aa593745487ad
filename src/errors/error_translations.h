#pragma once

#include <array>
#include <string_view>

namespace vendrill {

// One rule of the translation table: a message that contains key (ignoring
// case) is replaced by text; a text holding "%S" is a template into which
// the whole message goes.
struct ErrorTranslation {
    std::string_view key;
    std::string_view text;
};

// Tried in order; the first row whose key a message contains decides.
// UTF-8, like all text of this layer.
extern const std::array<ErrorTranslation, 57> ErrorTranslations;

}  // namespace vendrill
