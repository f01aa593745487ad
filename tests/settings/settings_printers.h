/*
 * Prints stored values, points and rectangles in gtest failures; the functions stand in the
 * namespace of their types, where gtest looks for them.
 */
#pragma once

#include <ostream>

#include "settings/reg_file_format.h"
#include "settings/value_store.h"
#include "settings/window_placement.h"

// Readable failure messages for the settings types.
namespace vendrill {

inline void PrintTo(const StoredValue& value, std::ostream* out) {
    *out << "{type " << static_cast<unsigned>(value.type) << ", ";
    if (value.type == ValueType::Sz || value.type == ValueType::ExpandSz) {
        *out << '"' << value.data << '"';
    } else {
        static constexpr char kDigits[] = "0123456789abcdef";
        // Two digits for each byte: 0xFE gives 15 and 14, printed as "fe ". The unsigned type
        // matters, as a negative char would index before the table.
        for (unsigned char c : value.data) *out << kDigits[c >> 4] << kDigits[c & 15] << ' ';
    }
    *out << '}';
}

inline void PrintTo(const NamedValue& value, std::ostream* out) {
    *out << value.name << '=';
    PrintTo(value.value, out);
}

inline void PrintTo(const Point& point, std::ostream* out) {
    *out << '(' << point.x << ", " << point.y << ')';
}

inline void PrintTo(const Rect& rect, std::ostream* out) {
    *out << '(' << rect.left << ", " << rect.top << ", " << rect.right << ", " << rect.bottom
         << ')';
}

}  // namespace vendrill
