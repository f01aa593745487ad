/*
 * Reads and writes registry keys in their text file form. Parsing decodes the bytes to UTF-8,
 * splits them into lines and gathers the values of one named key, while the other sections are
 * kept as text to be written back after it. A malformed value is skipped alone; an encoding that
 * can't be read or a wrong header fails the whole file. The section loop and the hex reader share
 * one line index, which the hex reader moves over continued lines. Names and text values change
 * between the file's UTF-8 and the program's text on the way in and out.
 */
#include "settings/reg_file_format.h"

#include <algorithm>
#include <cstdint>

#include "settings/program_text.h"
#include "settings/unicode.h"

namespace vendrill {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::size_t kMaxHexLine = 80;

// Only A to Z change, whatever the locale; bytes of non-ASCII characters stay as they are, so
// names that differ in the case of such letters count as different.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = LowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// UTF-16LE bytes, as text values are held in hex form, and back.
std::string Utf16LeBytesToProgramText(std::string_view bytes) {
    // Reading stops at the first zero unit, the terminator, and an odd last byte is dropped: 41 00
    // 42 00 00 00 gives "AB". The unsigned casts keep bytes from 0x80 up from spreading their sign
    // into the high half.
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (unit == 0) break;
        units += unit;
    }
    return Utf16ToProgramText(units);
}

std::string ProgramTextToUtf16LeBytes(std::string_view text) {
    std::string bytes;
    for (char16_t unit : ProgramTextToUtf16(text)) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    // The terminator is part of the stored data, so an empty text still gives two zero bytes.
    bytes.append(2, '\0');
    return bytes;
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Texts in the file are UTF-8; in memory they are the program's text. ASCII
// is the same in both, the common case and a quick one.
std::string FileTextToProgramText(std::string_view text) {
    if (IsAscii(text)) return std::string(text);
    // UTF-16 is the step in between, as each of the two encodings has a converter to and from it.
    return Utf16ToProgramText(Utf8ToUtf16(text));
}

std::string ProgramTextToFileText(std::string_view text) {
    if (IsAscii(text)) return std::string(text);
    return Utf16ToUtf8(ProgramTextToUtf16(text));
}

// The file's text as UTF-8, or nothing for an encoding it cannot be in.
std::optional<std::string> DecodeFile(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return std::string(bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE")) {
        bytes.remove_prefix(2);
        // An odd count would leave half a unit at the end, and the loop below reads bytes in
        // pairs.
        if (bytes.size() % 2 != 0) return std::nullopt;
        std::u16string units;
        for (std::size_t i = 0; i < bytes.size(); i += 2)
            units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           static_cast<unsigned char>(bytes[i + 1]) << 8);
        return Utf16ToUtf8(units);
    }
    // Big-endian UTF-16 is refused; a file without any mark is taken as UTF-8.
    if (bytes.starts_with("\xFE\xFF")) return std::nullopt;
    return std::string(bytes);
}

// The lines are views into text, which must outlive them. Both "\r\n" and "\n" end a line, and a
// break at the very end adds no empty line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // Without a further line break end is already the size, so the step past it is capped.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

// Reads a quoted text at the start of text (which begins with the opening
// quote), undoing the escapes; advances text past the closing quote.
std::optional<std::string> TakeQuoted(std::string_view& text) {
    std::string out;
    for (std::size_t i = 1; i < text.size(); ++i) {
        // Plain stretches are copied whole up to the next quote or backslash; with neither left,
        // special is the size and the text counts as unterminated.
        const std::size_t special = std::min(text.find_first_of("\"\\", i), text.size());
        out.append(text.substr(i, special - i));
        i = special;
        if (i == text.size()) break;
        const char c = text[i];
        if (c == '"') {
            text.remove_prefix(i + 1);
            return out;
        }
        if (i + 1 == text.size()) {
            out += c;
            continue;
        }
        const char next = text[++i];
        if (next == '\\' || next == '"') {
            out += next;
        } else if (next == 'n') {
            out += '\n';
        } else if (next == 'r') {
            out += '\r';
        } else {
            // An unknown escape keeps its backslash, so \d stays as these two characters.
            out += '\\';
            out += next;
        }
    }
    return std::nullopt;
}

// Comma-separated two-digit hex bytes, possibly continued on the lines after
// `line` (each continued line ends with a backslash).
std::optional<std::string> TakeHexBytes(std::string_view data,
                                        const std::vector<std::string_view>& lines,
                                        std::size_t& line) {
    std::string text(Trim(data));
    // Continued lines are joined before a digit is checked, so a bad byte in the first line
    // doesn't leave the rest to be read as lines of their own. A backslash with no line after it
    // makes the value malformed.
    while (text.ends_with('\\')) {
        text.pop_back();
        if (++line >= lines.size()) return std::nullopt;
        text += Trim(lines[line]);
    }
    std::string bytes;
    std::string_view rest = Trim(text);
    // No data at all is valid and gives zero bytes.
    while (!rest.empty()) {
        const auto comma = std::min(rest.find(','), rest.size());
        const std::string_view piece = Trim(rest.substr(0, comma));
        // A single digit is accepted as a byte, so "a" is 10, while an empty piece, as in "1,,2",
        // is refused.
        if (piece.empty() || piece.size() > 2) return std::nullopt;
        int value = 0;
        for (char c : piece) {
            const int digit = HexDigit(c);
            if (digit < 0) return std::nullopt;
            value = value * 16 + digit;
        }
        bytes += static_cast<char>(value);
        if (comma == rest.size()) break;
        rest.remove_prefix(comma + 1);
        // The loop would end quietly after a trailing comma, so "01," is refused here.
        if (Trim(rest).empty()) return std::nullopt;
    }
    return bytes;
}

// The callers allow 8 digits, which just fill the 32 bits, so the value can't overflow. For "1f"
// it goes from 1 to 1 * 16 + 15 = 31.
std::optional<std::uint32_t> ParseHexNumber(std::string_view text, std::size_t maxDigits) {
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

// The data after "=": nothing for a malformed one.
std::optional<StoredValue> ParseData(std::string_view data,
                                     const std::vector<std::string_view>& lines,
                                     std::size_t& line) {
    data = Trim(data);
    if (data.starts_with('"')) {
        auto text = TakeQuoted(data);
        // TakeQuoted has moved data past the closing quote; anything but blanks there makes the
        // value malformed.
        if (!text || !Trim(data).empty()) return std::nullopt;
        return TextValue(FileTextToProgramText(*text));
    }
    if (data.size() >= 6 && EqualNoCase(data.substr(0, 6), "dword:")) {
        const auto value = ParseHexNumber(Trim(data.substr(6)), 8);
        if (!value) return std::nullopt;
        return DwordValue(*value);
    }
    if (data.size() < 3 || !EqualNoCase(data.substr(0, 3), "hex")) return std::nullopt;
    data.remove_prefix(3);
    ValueType type = ValueType::Binary;
    if (data.starts_with('(')) {
        const auto close = data.find(')');
        if (close == std::string_view::npos) return std::nullopt;
        const auto number = ParseHexNumber(data.substr(1, close - 1), 8);
        if (!number) return std::nullopt;
        // The number is taken as the type even when it is none of the named ones, so such a value
        // keeps its type and raw bytes when written back.
        type = static_cast<ValueType>(*number);
        data.remove_prefix(close + 1);
    }
    if (!data.starts_with(':')) return std::nullopt;
    auto bytes = TakeHexBytes(data.substr(1), lines, line);
    if (!bytes) return std::nullopt;
    // Text types are held in memory as program text without the terminator, the others as raw
    // bytes; AppendValue relies on the same split.
    if (type == ValueType::Sz || type == ValueType::ExpandSz)
        return StoredValue{type, Utf16LeBytesToProgramText(*bytes)};
    return StoredValue{type, std::move(*bytes)};
}

// The quoted form TakeQuoted reads back; a line break never stands raw in
// the file, where it would end the line.
std::string Quote(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            if (c == '\\' || c == '"') out += '\\';
            out += c;
        }
    }
    return out + '"';
}

// Digits are put in front, lowest first, until the value is used up and the width reached: 10 with
// width 2 gives "a", then "0a". Zero still gives one digit.
std::string ToHex(unsigned value, int width) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), kDigits[value % 16]);
        value /= 16;
    } while (value != 0 || static_cast<int>(out.size()) < width);
    return out;
}

// `line` arrives holding the name and type prefix, and the bytes are added to it.
void AppendHexData(std::string& out, std::string line, std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        line += ToHex(static_cast<unsigned char>(bytes[i]), 2);
        // Leaving before the comma keeps one from trailing, which TakeHexBytes would refuse.
        if (i + 1 == bytes.size()) break;
        line += ',';
        // A byte and its comma take 3 characters. A continued line starts with 2 spaces, so it
        // breaks after 25 bytes, at 2 + 25 * 3 = 77, and the backslash makes 78. A long name can
        // push the first line past the limit.
        if (line.size() + 3 >= kMaxHexLine) {
            out += line;
            out += '\\';
            out += kLineEnd;
            line = "  ";
        }
    }
    out += line;
}

void AppendValue(std::string& out, const NamedValue& named) {
    // The default value's name is written as the editor writes it.
    std::string line =
        named.name.empty() ? std::string("@") : Quote(ProgramTextToFileText(named.name));
    line += '=';
    const StoredValue& value = named.value;
    // Text with a line break goes out in hex form instead of quoted.
    const bool plainText =
        value.type == ValueType::Sz && value.data.find_first_of("\r\n") == std::string::npos;
    if (plainText) {
        line += Quote(ProgramTextToFileText(value.data));
        // A dword that isn't 4 bytes long falls through to the numbered hex form, which keeps its
        // bytes as they are.
        out += line;
    } else if (value.type == ValueType::Dword && value.data.size() == 4) {
        std::uint32_t number = 0;
        // The bytes are held lowest first, so the loop starts at the top one: 10 27 00 00 becomes
        // 0x2710, written as dword:00002710.
        for (int i = 3; i >= 0; --i)
            number =
                number << 8 | static_cast<unsigned char>(value.data[static_cast<std::size_t>(i)]);
        out += line + "dword:" + ToHex(number, 8);
    } else if (value.type == ValueType::Binary) {
        AppendHexData(out, line + "hex:", value.data);
    } else {
        const auto type = static_cast<unsigned>(value.type);
        const bool text = value.type == ValueType::Sz || value.type == ValueType::ExpandSz;
        AppendHexData(out, line + "hex(" + ToHex(type, 1) + "):",
                      text ? ProgramTextToUtf16LeBytes(value.data) : value.data);
    }
    out += kLineEnd;
}

}  // namespace

// Names match without regard to ASCII case. The result is null for an unknown name and otherwise
// points into values_, so a later Set can change what it shows.
const StoredValue* KeyValues::Find(std::string_view name) const {
    const auto found = positions_.find(LowerAscii(name));
    return found == positions_.end() ? nullptr : &values_[found->second].value;
}

void KeyValues::Set(std::string_view name, StoredValue value) {
    // The size is the index a new entry will get, so it must be taken before the push_back. For a
    // known name the old index stays: setting "Left" and then "LEFT" leaves one entry, in its
    // first place and spelling, with the second value.
    const auto [position, added] = positions_.try_emplace(LowerAscii(name), values_.size());
    if (added) {
        values_.push_back({std::string(name), std::move(value)});
    } else {
        values_[position->second].value = std::move(value);
    }
}

// For callers that need just the key's values; the other sections are dropped.
std::optional<KeyValues> ParseRegFile(std::string_view bytes, std::string_view keyName) {
    auto file = ParseRegFileSections(bytes, keyName);
    if (!file) return std::nullopt;
    return std::move(file->values);
}

std::optional<RegFile> ParseRegFileSections(std::string_view bytes, std::string_view keyName) {
    const auto text = DecodeFile(bytes);
    if (!text) return std::nullopt;
    const auto lines = SplitLines(*text);
    // Blank lines may stand before the header, which must then match exactly, case included.
    std::size_t line = 0;
    while (line < lines.size() && Trim(lines[line]).empty()) ++line;
    if (line == lines.size() || Trim(lines[line]) != kRegFileHeader) return std::nullopt;

    RegFile file;
    KeyValues& values = file.values;
    // Both flags are false until the first section heading, so lines between the header and that
    // heading are ignored.
    bool inKey = false;
    bool inOther = false;
    for (++line; line < lines.size(); ++line) {
        std::string_view current = Trim(lines[line]);
        if (current.starts_with('[')) {
            // The last bracket closes the heading, so a key name may itself hold one: "[a]b]"
            // names "a]b". A heading without a closing bracket counts as another section.
            const auto close = current.rfind(']');
            inKey = close != std::string_view::npos &&
                    EqualNoCase(Trim(current.substr(1, close - 1)), keyName);
            inOther = !inKey;
            if (inOther) file.otherSections.emplace_back();
        }
        if (inOther) {
            // The untrimmed line is kept, comments and blank lines too, with its ending made
            // "\r\n".
            file.otherSections.back().append(lines[line]).append(kLineEnd);
            continue;
        }
        // The key's own heading also comes through here and is passed over. If the key appears
        // twice, both sections feed the same values.
        if (!inKey || current.empty() || current.starts_with(';') || current.starts_with('['))
            continue;
        std::string name;
        // The default value keeps the empty name, which AppendValue writes back as "@".
        if (current.starts_with('@')) {
            current.remove_prefix(1);
        } else if (current.starts_with('"')) {
            auto quoted = TakeQuoted(current);
            if (!quoted) continue;
            name = FileTextToProgramText(*quoted);
        } else {
            continue;
        }
        current = Trim(current);
        if (!current.starts_with('=')) continue;
        // This may move `line` on to the last continued line of a hex value, and the loop then
        // steps past it. When a name is repeated, the last well-formed value wins.
        auto value = ParseData(current.substr(1), lines, line);
        if (value) values.Set(name, std::move(*value));
    }
    return file;
}

// Values go out in the order they were first set. The other sections follow the key wherever they
// stood in the file, and carry their own headings and line ends.
std::string SerializeRegFile(const KeyValues& values, std::string_view keyName,
                             const std::vector<std::string>& otherSections) {
    std::string out(kRegFileHeader);
    out += kLineEnd;
    out += kLineEnd;
    out += '[';
    out += keyName;
    out += ']';
    out += kLineEnd;
    for (const NamedValue& named : values.values()) AppendValue(out, named);
    out += kLineEnd;
    for (const std::string& section : otherSections) out += section;
    return out;
}

// Gives the value just as SerializeRegFile writes it, with the closing line end; long hex data
// spans several lines.
std::string FormatRegValue(const NamedValue& value) {
    std::string out;
    AppendValue(out, value);
    return out;
}

}  // namespace vendrill
