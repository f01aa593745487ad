/*
 * Pins down how stored registry values turn into integers and texts, and how a text is split into
 * words. The first two tests run tables of typed values through one reader each, with nullopt
 * expected where the type or content cannot be read. The last test compares word lists directly.
 */
#include "settings/value_reading.h"

#include <gtest/gtest.h>

#include "settings_printers.h"

#include <optional>
#include <string>
#include <vector>

namespace vendrill {
namespace {

// Builds values whose type and bytes are chosen freely, including pairs that DwordValue and
// TextValue do not make.
StoredValue Raw(ValueType type, std::string bytes) {
    return {type, std::move(bytes)};
}

struct IntegerCase {
    const char* what;
    StoredValue value;
    std::optional<std::int32_t> expected;
};

TEST(ValueReading, IntegersComeFromDwordsShortBinariesAndDecimalTexts) {
    // Binary data is read with the lowest byte first: 01 02 gives 0x0201, or 513. Of eight bytes
    // only the lower four count, so 05 00 00 00 01 00 00 00 gives 5. An empty binary is 0, but an
    // empty text is no number. Literals with zeros inside need their length, or the string would
    // end at the first zero.
    const std::vector<IntegerCase> cases = {
        {"dword, all bits set", DwordValue(0xFFFFFFFFu), -1},
        {"dword", DwordValue(256), 256},
        {"qword, low 32 bits", Raw(ValueType::Qword, std::string("\x05\0\0\0\x01\0\0\0", 8)), 5},
        {"qword, low bits negative",
         Raw(ValueType::Qword, std::string("\xFE\xFF\xFF\xFF\0\0\0\0", 8)), -2},
        {"binary, two bytes", Raw(ValueType::Binary, "\x01\x02"), 0x0201},
        {"binary, eight bytes",
         Raw(ValueType::Binary, std::string("\x07\0\0\0\xFF\xFF\xFF\xFF", 8)), 7},
        {"binary, empty", Raw(ValueType::Binary, ""), 0},
        {"binary, nine bytes", Raw(ValueType::Binary, std::string(9, '\x01')), std::nullopt},
        {"text", TextValue("42"), 42},
        {"negative text", TextValue("-7"), -7},
        {"text with plus", TextValue("+3"), 3},
        {"lowest", TextValue("-2147483648"), INT32_MIN},
        {"expand text", Raw(ValueType::ExpandSz, "12"), 12},
        {"text with a blank", TextValue(" 4"), std::nullopt},
        {"text with letters", TextValue("4x"), std::nullopt},
        {"text too large", TextValue("2147483648"), std::nullopt},
        {"empty text", TextValue(""), std::nullopt},
        {"two signs", TextValue("+-5"), std::nullopt},
        {"hex text", TextValue("0x10"), std::nullopt},
        {"multi text", Raw(ValueType::MultiSz, std::string("1\0\0\0", 4)), std::nullopt},
        {"big-endian dword", Raw(ValueType::DwordBigEndian, "\0\0\0\x01"), std::nullopt},
        {"none", Raw(ValueType::None, "\x01"), std::nullopt},
    };
    for (const IntegerCase& c : cases) EXPECT_EQ(IntegerFromValue(c.value), c.expected) << c.what;
}

struct TextCase {
    const char* what;
    StoredValue value;
    std::optional<std::string> expected;
};

TEST(ValueReading, TextsComeFromStringsUnexpandedAndFromBinaries) {
    // A binary is read up to its first zero byte, so the six bytes of "abc\0zz" give "abc".
    const std::vector<TextCase> cases = {
        {"string", TextValue("SYSDBA"), "SYSDBA"},
        {"empty string", TextValue(""), ""},
        {"expand string, not expanded", Raw(ValueType::ExpandSz, "%TEMP%\\a.fbk"), "%TEMP%\\a.fbk"},
        {"binary as text", Raw(ValueType::Binary, std::string("abc\0zz", 6)), "abc"},
        {"dword", DwordValue(5), std::nullopt},
        {"qword", Raw(ValueType::Qword, std::string(8, '\0')), std::nullopt},
        {"multi string", Raw(ValueType::MultiSz, std::string("a\0\0\0", 4)), std::nullopt},
    };
    for (const TextCase& c : cases) EXPECT_EQ(TextFromValue(c.value), c.expected) << c.what;
}

TEST(ValueReading, WordsLieBetweenRunsOfCommasAndBlanks) {
    using Words = std::vector<std::string_view>;
    EXPECT_EQ(SplitWords("350,229,851,518"), (Words{"350", "229", "851", "518"}));
    // Runs of separators produce no empty words. A tab is not a separator here, so it comes back
    // as a word of its own.
    EXPECT_EQ(SplitWords("  -3 ,, 12,\t"), (Words{"-3", "12", "\t"}));
    EXPECT_EQ(SplitWords("a b,c"), (Words{"a", "b", "c"}));
    EXPECT_EQ(SplitWords(", ,,"), Words{});
    EXPECT_EQ(SplitWords(""), Words{});
}

}  // namespace
}  // namespace vendrill
