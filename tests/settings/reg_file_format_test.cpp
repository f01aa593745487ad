/*
 * Puts values into a KeyValues object or spells out export files as byte strings, runs them
 * through SerializeRegFile and ParseRegFile, and compares the outcome with exact text or with an
 * ordered list of named values. ParseRegFile returns an optional that is empty for a file not in
 * the format, so the tests assert that it holds something before they look inside. Values are
 * written and read under one section name, and nothing here touches the disk.
 */
#include "settings/reg_file_format.h"

#include <gtest/gtest.h>

#include "settings_printers.h"

#include <algorithm>
#include <string>
#include <vector>

#include "settings/program_text.h"
#include "settings/unicode.h"

namespace vendrill {
namespace {

using namespace std::string_literals;

const std::string kSection = "HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain";

StoredValue Raw(ValueType type, std::string bytes) {
    return {type, std::move(bytes)};
}

// A text as the program holds it: UTF-8 here, the ANSI code page on Windows.
std::string ProgramText(std::u16string_view text) {
    return Utf16ToProgramText(text);
}

std::string Utf16LeFile(std::string_view utf8) {
    std::string bytes = "\xFF\xFE";
    // Goes by UTF-16 code units, low byte first: Б is U+0411 and becomes 11 04. A surrogate pair
    // is simply two units and needs no special case.
    for (char16_t unit : Utf8ToUtf16(utf8)) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

TEST(RegFileFormat, WritesTheRegistryEditorsExportForm) {
    KeyValues values;
    values.Set("FormVersion", DwordValue(0));
    values.Set("PixelsPerInch", DwordValue(96));
    values.Set("edBackup_Text", TextValue("C:\\data\\x \"q\".fbk"));
    values.Set("edUser_Text", TextValue(""));
    values.Set("Blob", Raw(ValueType::Binary, "\x01\xAB"));
    // The length is given because the data holds null bytes; built from the literal alone, the
    // string would end after the first byte.
    values.Set("Big", Raw(ValueType::Qword, std::string("\x05\0\0\0\0\0\0\0", 8)));

    EXPECT_EQ(SerializeRegFile(values, kSection),
              "Windows Registry Editor Version 5.00\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain]\r\n"
              "\"FormVersion\"=dword:00000000\r\n"
              "\"PixelsPerInch\"=dword:00000060\r\n"
              "\"edBackup_Text\"=\"C:\\\\data\\\\x \\\"q\\\".fbk\"\r\n"
              "\"edUser_Text\"=\"\"\r\n"
              "\"Blob\"=hex:01,ab\r\n"
              "\"Big\"=hex(b):05,00,00,00,00,00,00,00\r\n"
              "\r\n");
}

TEST(RegFileFormat, EveryKindOfValueSurvivesARoundTrip) {
    // The names must differ even when letter case is ignored, since Set replaces a value of the
    // same name and the parsed list would then be shorter than this one.
    const std::vector<NamedValue> cases = {
        {"quotes and backslashes", TextValue("\\\\server\\share\\\"db\".fdb\\")},
        {"Cyrillic", TextValue(ProgramText(u"Пользователь"))},
        {"empty", TextValue("")},
        {"line breaks", TextValue("first\r\nsecond\nthird")},
        {"all bits", DwordValue(0xFFFFFFFFu)},
        {"qword", Raw(ValueType::Qword, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8))},
        {"long binary", Raw(ValueType::Binary, std::string(100, '\x7F') + std::string(1, '\0'))},
        {"empty binary", Raw(ValueType::Binary, "")},
        {"expand", Raw(ValueType::ExpandSz, ProgramText(u"%APPDATA%\\Vendrill\\Журнал"))},
        {"multi", Raw(ValueType::MultiSz, std::string("a\0\0\0\0\0", 6))},
        {"short dword", Raw(ValueType::Dword, "\x01\x02\x03")},
        {"none", Raw(ValueType::None, "")},
        {"\"odd\" \\ name", TextValue("value")},
        {"name with\r\na line break\n", TextValue("value")},
    };
    KeyValues values;
    for (const NamedValue& value : cases) values.Set(value.name, value.value);

    const std::string file = SerializeRegFile(values, kSection);
    const auto parsed = ParseRegFile(file, kSection);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->values(), cases);

    std::size_t start = 0;
    // Walks the file line by line, with end at the CR LF and start two bytes past it. The 101
    // bytes of the long binary need at least 302 characters as comma-separated hex (101 * 3 - 1),
    // so the limit of 80 holds only if the writer folds them over several lines.
    while (start < file.size()) {
        const std::size_t end = file.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
        EXPECT_LE(end - start, 80u) << file.substr(start, end - start);
        start = end + 2;
    }
}

TEST(RegFileFormat, ReadsAFileTheWindowsRegistryEditorExported) {
    // The value in the first section must not show up in the result. The second section matches
    // kSection although it is in lower case. The hex(2) data runs over two lines, joined by the
    // backslash at the end of the first.
    const std::string file = Utf16LeFile(
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\Vendrill]\r\n"
        "\"Elsewhere\"=\"not ours\"\r\n"
        "\r\n"
        "[hkey_current_user\\software\\vendrill\\vendrillmain]\r\n"
        "; a note\r\n"
        "\"FormVersion\"=dword:0000000A\r\n"
        "\"edDatabase_Text\"=\"localhost:C:\\\\Базы\\\\db.fdb\"\r\n"
        "\"Path\"=hex(2):25,00,41,00,50,00,50,00,44,00,41,00,54,00,41,00,25,00,5c,00,\\\r\n"
        "  78,00,00,00\r\n"
        "\"Big\"=hex(b):ff,ff,ff,ff,00,00,00,00\r\n"
        "@=\"default\"\r\n"
        "\r\n");

    const auto parsed = ParseRegFile(file, kSection);
    ASSERT_TRUE(parsed.has_value());
    // The hex(2) data are UTF-16LE units: 25,00 is %, 41,00 is A, and so on up to 5c,00 and 78,00
    // for the backslash and the x. The closing 00,00 is the terminator and is not part of the
    // stored text. Qword data stays as bytes, and @ gives the value with the empty name.
    const std::vector<NamedValue> expected = {
        {"FormVersion", DwordValue(10)},
        {"edDatabase_Text", TextValue(ProgramText(u"localhost:C:\\Базы\\db.fdb"))},
        {"Path", Raw(ValueType::ExpandSz, "%APPDATA%\\x")},
        {"Big", Raw(ValueType::Qword, std::string("\xFF\xFF\xFF\xFF\0\0\0\0", 8))},
        {"", TextValue("default")},
    };
    EXPECT_EQ(parsed->values(), expected);
    EXPECT_NE(parsed->Find("formversion"), nullptr) << "value names ignore letter case";
}

TEST(RegFileFormat, AFileNotInTheFormatHoldsNothing) {
    // The third entry has a well-formed value line, but it counts for nothing without the header.
    // Of the last two, one has the big-endian byte order mark, and the other has three bytes after
    // its mark, which is one and a half UTF-16 units.
    const std::vector<std::string> damaged = {
        "",
        "\r\n\r\n",
        "garbage\n\"FormVersion\"=dword:00000000\n",
        "REGEDIT4\r\n\r\n[" + kSection + "]\r\n\"a\"=\"b\"\r\n",
        std::string("\x00\x01\x02\xFF\xFE\x00", 6),
        "\xFE\xFF" + std::string("\0W", 2),
        "\xFF\xFE" + std::string("W\0i", 3),
    };
    for (const std::string& file : damaged)
        EXPECT_FALSE(ParseRegFile(file, kSection).has_value()) << testing::PrintToString(file);
}

TEST(RegFileFormat, MalformedLinesAreSkippedAndTheRestIsRead) {
    // A UTF-8 byte order mark and lines ending in LF alone are both accepted. Nine malformed lines
    // stand before Kept, so the reader has to resume after each of them; a g is no hex digit, for
    // instance, and nine digits are too many for a dword. Cut comes last because its backslash
    // asks for a next line, and here the file ends instead.
    const std::string file =
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n"
        "[" +
        kSection +
        "]\n"
        "\"Unterminated\"=\"abc\n"
        "\"Trailing\"=\"abc\" x\n"
        "\"BadDword\"=dword:12g45678\n"
        "\"LongDword\"=dword:123456789\n"
        "\"BadHex\"=hex:01,0g\n"
        "\"Dangling\"=hex:01,\n"
        "\"BadType\"=hex(zz):01\n"
        "\"NoEquals\" \"x\"\n"
        "Bare=\"x\"\n"
        "\"Kept\"=\"yes\"\n"
        "\"Cut\"=hex:01,\\\n";

    const auto parsed = ParseRegFile(file, kSection);
    ASSERT_TRUE(parsed.has_value());
    const std::vector<NamedValue> expected = {{"Kept", TextValue("yes")}};
    EXPECT_EQ(parsed->values(), expected);
}

TEST(RegFileFormat, TheEditorsDeletionFormsAreSkippedLikeAnyLineNotAValue) {
    // The line "Old"=- does not remove the value read before it. The section with the minus is not
    // kSection, so InTheDeletion is left out, and when kSection opens a second time its values
    // join those already read.
    const std::string file = std::string(kRegFileHeader) + "\r\n[" + kSection +
                             "]\r\n\"Old\"=\"x\"\r\n\"Old\"=-\r\n[-" + kSection +
                             "]\r\n\"InTheDeletion\"=\"y\"\r\n[" + kSection +
                             "]\r\n\"New\"=dword:00000001\r\n";
    const auto parsed = ParseRegFile(file, kSection);
    ASSERT_TRUE(parsed.has_value());
    const std::vector<NamedValue> expected = {{"Old", TextValue("x")}, {"New", DwordValue(1)}};
    EXPECT_EQ(parsed->values(), expected);
}

// Read, write, read: whatever the reader takes from a file comes back the
// same from the file the writer makes of it.
TEST(RegFileFormat, WhatIsReadIsWrittenSoThatItReadsTheSame) {
    const std::string header = std::string(kRegFileHeader) + "\r\n[" + kSection + "]\r\n";
    struct Case {
        const char* what;
        std::string file;
    };
    // No expected values are listed, since two readings are compared with each other. The
    // surrogate case appends its last line as raw UTF-16LE bytes, because valid UTF-8 cannot carry
    // the lone unit 0xD800.
    const std::vector<Case> cases = {
        {"line breaks in a name",
         header + "\"Note\\nSecond\"=\"kept\"\r\n\"A\\r\\nB\"=dword:1\r\n"},
        {"a name that would add a line",
         header + "\"x\\r\\n\\\"FormVersion\\\"=dword:ffffffff\"=\"y\"\r\n"},
        {"a raw carriage return in a name", header + "\"a\rb\"=\"c\"\r\n"},
        {"a backslash before an n", header + "\"a\\\\nb\"=\"c\\\\nd\"\r\n"},
        {"escapes the reader keeps as they are", header + "\"t\\tab\\0\"=\"\\q\\x41\"\r\n"},
        {"line breaks in texts", header + "\"T\"=\"one\\ntwo\\r\\nthree\\r\"\r\n"},
        {"a text as hex with line breaks",
         header + "\"H\"=hex(1):61,00,0a,00,62,00,0d,00,00,00\r\n"},
        {"backslashes at the ends", header + "\"\\\\a\\\\\"=\"\\\\b\\\\\"\r\n"},
        {"the default value, either way", header + "@=\"d\"\r\n\"\"=\"e\"\r\n"},
        {"one name in two cases", header + "\"Name\"=\"1\"\r\n\"NAME\"=\"2\"\r\n"},
        {"odd data", header + "\"S\"=hex(1):61,00,62\r\n\"D\"=hex(4):01,02,03\r\n"
                              "\"X\"=hex(ffffffff):01\r\n\"E\"=hex(2):\r\n"},
        {"a null in a name and in a text", header + "\"n\0m\"=\"t\0u\"\r\n"s},
        {"not UTF-8", header + "\"\xC3\x28\xFF\"=\"\xE2\x82\"\r\n"},
        {"UTF-16 with a lone surrogate", Utf16LeFile(header) + "\"\0\x00\xD8\"\0=\0\"\0x\0\"\0"s},
        {"comments, blanks and other keys",
         header + "; note\r\n  \"A\" = \"1\"  \r\n[HKEY_CURRENT_USER\\Other]\r\n\"B\"=\"2\"\r\n"},
    };
    for (const Case& c : cases) {
        const auto first = ParseRegFile(c.file, kSection);
        ASSERT_TRUE(first.has_value()) << c.what;
        // Two empty readings would be equal too, so each case must yield a value for the
        // comparison below to mean something.
        EXPECT_FALSE(first->values().empty()) << c.what;
        const std::string written = SerializeRegFile(*first, kSection);
        const auto second = ParseRegFile(written, kSection);
        ASSERT_TRUE(second.has_value()) << c.what;
        EXPECT_EQ(second->values(), first->values()) << c.what << "\n" << written;
        // The second writing must match the first byte for byte, so repeated saves do not make the
        // file drift.
        EXPECT_EQ(SerializeRegFile(*second, kSection), written) << c.what;
    }
}

TEST(RegFileFormat, ANameCannotAddALineToTheFile) {
    KeyValues values;
    // Written raw, this name would end its line after x and add two more, one setting FormVersion
    // and one setting edUser_Text. Escaping the line breaks and the quotes keeps it one name on
    // one line.
    values.Set("x\r\n\"FormVersion\"=dword:ffffffff\r\n\"edUser_Text\"=\"root", TextValue("y"));
    values.Set("Note\nSecond", TextValue("kept"));
    const std::string file = SerializeRegFile(values, kSection);
    const auto parsed = ParseRegFile(file, kSection);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->values(), values.values());
    EXPECT_EQ(parsed->Find("FormVersion"), nullptr) << file;
    EXPECT_EQ(parsed->Find("edUser_Text"), nullptr) << file;
    // Header, blank line, section, two values, blank line.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 6) << file;
}

TEST(KeyValuesTest, SettingAValueAgainReplacesItWhereItStands) {
    KeyValues values;
    values.Set("First", DwordValue(1));
    values.Set("Second", DwordValue(2));
    // Matches First without regard to case. The entry keeps its place and its first spelling,
    // while its data and type change from dword to text.
    values.Set("FIRST", TextValue("one"));
    const std::vector<NamedValue> expected = {{"First", TextValue("one")},
                                              {"Second", DwordValue(2)}};
    EXPECT_EQ(values.values(), expected);
}

}  // namespace
}  // namespace vendrill
