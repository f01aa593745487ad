/*
 * Turns stored values of differing types into the integer or text a caller wants, giving nothing
 * where the type or content does not fit. Integers held as text go through ParseDecimalInteger;
 * SplitWords stands apart and cuts a text into pieces.
 */
#include "settings/value_reading.h"

#include <algorithm>
#include <charconv>

namespace vendrill {

std::optional<std::int32_t> IntegerFromValue(const StoredValue& value) {
    switch (value.type) {
        case ValueType::Dword:
        case ValueType::Qword:
        case ValueType::Binary: {
            if (value.data.size() > 8) return std::nullopt;
            std::uint32_t low = 0;
            // Least significant byte first, so FF FF FF FF reads as -1. Missing bytes count as
            // zero, and empty data reads as 0.
            for (std::size_t i = 0; i < value.data.size() && i < 4; ++i)
                low |= std::uint32_t{static_cast<unsigned char>(value.data[i])} << (8 * i);
            return static_cast<std::int32_t>(low);
        }
        case ValueType::Sz:
        case ValueType::ExpandSz:
            return ParseDecimalInteger(value.data);
        default:
            return std::nullopt;
    }
}

std::optional<std::string> TextFromValue(const StoredValue& value) {
    switch (value.type) {
        case ValueType::Sz:
        case ValueType::ExpandSz:
            return value.data;
        case ValueType::Binary:
            return value.data.substr(0, value.data.find('\0'));
        default:
            return std::nullopt;
    }
}

std::optional<std::int32_t> ParseDecimalInteger(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // from_chars takes a minus but no plus, so the plus is removed by hand; without this check
        // "+-5" would pass as -5.
        if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    std::int32_t result = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, result);
    // A number out of range sets error, and text left over as in "12a" leaves ptr short of the
    // end.
    if (error != std::errc() || ptr != end) return std::nullopt;
    return result;
}

// The pieces point into the given text, which must outlive them. "10, 20" gives "10" and "20";
// separators alone give no pieces.
std::vector<std::string_view> SplitWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        pos = text.find_first_not_of(", ", pos);
        if (pos == std::string_view::npos) break;
        const std::size_t end = std::min(text.find_first_of(", ", pos), text.size());
        words.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

}  // namespace vendrill
