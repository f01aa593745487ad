#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/value_store.h"

namespace vendrill {

// A value read as a signed 32-bit integer: a Dword, the low 32 bits of a
// Qword or Binary value of at most 8 bytes, or a text holding a decimal
// integer. Anything else reads as nothing.
std::optional<std::int32_t> IntegerFromValue(const StoredValue& value);

// A value read as text: Sz, ExpandSz (unexpanded), or Binary taken as Sz
// text. Anything else reads as nothing.
std::optional<std::string> TextFromValue(const StoredValue& value);

// An optional sign followed by decimal digits, within the 32-bit range.
std::optional<std::int32_t> ParseDecimalInteger(std::string_view text);

// The pieces of a text between commas and blanks; a run of separators
// counts as one.
std::vector<std::string_view> SplitWords(std::string_view text);

}  // namespace vendrill
