/*
 * Turns settings into the byte buffers the Services API takes, and reads its replies and status
 * vectors back. Requests grow by appending, so the order of the calls is the order of the items.
 * The attach buffer gives its texts one-byte lengths, a start request two-byte ones. Text is
 * converted before it is measured, since conversion can change its size. The reply readers check a
 * length against the buffer before they touch the data it covers.
 */
#include "engine/service/request_buffers.h"

#include "engine/service/library_text.h"

#include <limits>

#include "errors/exceptions.h"

namespace vendrill {
namespace {

constexpr std::size_t kMaxCredentialLength = 255;
constexpr std::size_t kMaxTextItemLength = 65535;

bool IsBlankLine(std::string_view line) {
    // Unsigned, so that UTF-8 bytes above 127 count as text; where char is signed they would be
    // negative and pass for blanks.
    for (unsigned char c : line)
        if (c > ' ') return false;
    return true;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Lowest byte first: 300 in two bytes gives 2C 01.
void AppendLittleEndian(std::string& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Letters are read as 10 to 15 and the base then rules them out: 'a' gives 10 in base 16 and -1 in
// base 10.
int DigitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value < base ? value : -1;
}

}  // namespace

TStrings SplitTextLines(std::string_view text) {
    if (auto zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
    TStrings lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
        // Steps over the LF of a CR LF pair, so "a\r\n\r\nb" gives "a", one empty line and "b".
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

std::optional<std::int32_t> ReadInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix with no digit after it, such as "-" or "$", is no number, and neither is an
    // empty text.
    if (i == text.size()) return std::nullopt;
    // Decimal values must fit the signed range; hexadecimal ones may use all
    // 32 bits and wrap, as $FFFFFFFF reads -1.
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFull
                                : negative ? 0x80000000ull
                                           : 0x7FFFFFFFull;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        int digit = DigitValue(text[i], base);
        if (digit < 0) return std::nullopt;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        // Checked at each digit: value is at most 0xFFFFFFFF before the next multiplication, so
        // the 64-bit sum cannot overflow however long the text is.
        if (value > limit) return std::nullopt;
    }
    auto bits = static_cast<std::uint32_t>(value);
    // Unsigned negation is defined for every value: "-2147483648" keeps the bits 0x80000000, the
    // lowest 32-bit integer, and "-$1" gives 0xFFFFFFFF, which reads -1.
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
}

TCredentials ReadCredentials(const TStrings& params) {
    TCredentials credentials;
    for (const std::string& line : params) {
        const auto eq = line.find('=');
        if (eq == std::string::npos || IsBlankLine(line.substr(0, eq))) continue;
        std::string name = Lower(line.substr(0, eq));
        // The prefix is removed after lowering, so ISC_SPB_USER_NAME matches too.
        if (name.starts_with("isc_spb_")) name.erase(0, 8);
        if (name == "user_name")
            credentials.userName = line.substr(eq + 1);
        else if (name == "password")
            credentials.password = line.substr(eq + 1);
        else if (name == "sql_role_name")
            credentials.roleName = line.substr(eq + 1);
        else if (name == "utf8_filename")
            credentials.utf8FileNames = true;
    }
    return credentials;
}

std::string BuildAttachBuffer(const TStrings& params) {
    std::string buffer{spb::version, spb::current_version};
    const TCredentials credentials = ReadCredentials(params);
    const auto add = [&buffer](char code, const std::optional<std::string>& text,
                               const char* what) {
        // A name with no line gives no item, while "password=" gives one of length zero.
        if (!text) return;
        const std::string value = ToLibraryText(*text);
        if (value.size() > kMaxCredentialLength)
            throw Exception(std::string("The ") + what + " is longer than 255 bytes");
        buffer.push_back(code);
        buffer.push_back(static_cast<char>(value.size()));
        buffer.append(value);
    };
    add(spb::user_name, credentials.userName, "user name");
    add(spb::password, credentials.password, "password");
    if (credentials.roleName && !credentials.roleName->empty())
        add(spb::sql_role_name, credentials.roleName, "role name");
    if (credentials.utf8FileNames) {
        buffer.push_back(spb::utf8_filename);
        buffer.push_back(0);
    }
    return buffer;
}

void CheckTextItemLength(std::size_t size, const char* what) {
    if (size > kMaxTextItemLength)
        throw Exception(std::string("The ") + what + " is longer than 65535 bytes");
}

// The entries are views into `lines`, so the list must outlive them; a temporary would leave them
// dangling.
std::vector<FileListEntry> FileListEntries(const TStrings& lines) {
    std::vector<FileListEntry> entries;
    for (const std::string& line : lines) {
        if (IsBlankLine(line)) continue;
        const std::string_view text(line);
        const auto eq = text.find('=');
        if (eq == std::string_view::npos)
            entries.push_back({text, std::nullopt});
        else
            entries.push_back({text.substr(0, eq), text.substr(eq + 1)});
    }
    return entries;
}

void RequestBuilder::AddText(char code, std::string_view programText, const char* what) {
    if (programText.empty()) return;
    const std::string text = ToLibraryText(programText);
    CheckTextItemLength(text.size(), what);
    bytes_.push_back(code);
    AppendLittleEndian(bytes_, static_cast<std::uint32_t>(text.size()), 2);
    bytes_.append(text);
}

void RequestBuilder::AddInteger(char code, std::int32_t value) {
    bytes_.push_back(code);
    AppendLittleEndian(bytes_, static_cast<std::uint32_t>(value), 4);
}

void RequestBuilder::AddFileList(char nameCode, char lengthCode, const TStrings& lines,
                                 const char* what) {
    for (const FileListEntry& entry : FileListEntries(lines)) {
        if (!entry.number) {
            AddText(nameCode, entry.name, what);
            continue;
        }
        // Read before the name is added, so a bad number leaves no name behind without its length.
        // An empty number, as in "a.fbk=", is refused too: only a line with no "=" goes without a
        // length.
        auto length = ReadInteger(*entry.number);
        if (!length)
            throw EConvertError("'" + std::string(*entry.number) +
                                "' is not a valid integer value");
        AddText(nameCode, entry.name, what);
        AddInteger(lengthCode, *length);
    }
}

LineReply ParseLineReply(const char* buffer, std::size_t size, VaxIntegerFunction vaxInteger) {
    auto fail = [] { throw Exception("Unexpected Output buffer value"); };
    if (size < 4 || buffer[0] != svc_info::line) fail();
    // The client library sign-extends the length's high byte.
    std::int32_t length = vaxInteger(buffer + 1, 2);
    // The data starts at offset 3 and the end item follows it, so 3 + length must be an index
    // inside the buffer: with 10 bytes a length of 6 passes and 7 is refused. The negative test
    // must come first, since -1 cast to size_t plus 3 wraps to 2 and would pass.
    if (length < 0 || static_cast<std::size_t>(length) + 3 >= size) fail();
    if (buffer[3 + length] != svc_info::end) fail();
    LineReply reply;
    // Only a length of zero ends the output; a line whose first byte is zero comes back empty with
    // endOfOutput still false.
    if (length == 0) {
        reply.endOfOutput = true;
        return reply;
    }
    std::string_view line(buffer + 3, static_cast<std::size_t>(length));
    reply.line = line.substr(0, line.find('\0'));
    return reply;
}

// Gives no value where ParseLineReply would throw, and treats a length of zero the same way.
std::optional<std::string> ParseServerVersionReply(const char* buffer, std::size_t size,
                                                   VaxIntegerFunction vaxInteger) {
    if (size < 4 || buffer[0] != svc_info::server_version) return std::nullopt;
    const std::int32_t length = vaxInteger(buffer + 1, 2);
    if (length <= 0 || static_cast<std::size_t>(length) + 3 >= size) return std::nullopt;
    if (buffer[3 + length] != svc_info::end) return std::nullopt;
    const std::string_view text(buffer + 3, static_cast<std::size_t>(length));
    return std::string(text.substr(0, text.find('\0')));
}

bool KnowsParallelWorkers(std::string_view serverVersion) {
    // "XX-Vmajor.minor..." and the product name; other products (InterBase)
    // number their versions their own way.
    if (serverVersion.find(" Firebird ") == std::string_view::npos) return false;
    const auto mark = serverVersion.find("-V");
    if (mark == std::string_view::npos) return false;
    int major = 0;
    // In "LI-V5.0.4.1812 Firebird 5.0" the mark is at 2, so the digits start at 4, give 5 and stop
    // at the dot.
    std::size_t i = mark + 2;
    for (; i < serverVersion.size() && serverVersion[i] >= '0' && serverVersion[i] <= '9'; ++i) {
        major = major * 10 + (serverVersion[i] - '0');
        // Stops a long run of digits before it can overflow the int.
        if (major > 1000) return false;
    }
    if (i == mark + 2 || i == serverVersion.size() || serverVersion[i] != '.') return false;
    return major >= 5;
}

namespace {

enum class ItemRefusal { None, ByServer, ByClientLibrary };

ItemRefusal UnknownItemRefusal(const IscStatus* status) {
    constexpr IscStatus kArgEnd = 0, kArgGds = 1, kArgString = 2, kArgCString = 3,
                        kArgInterpreted = 5, kArgWarning = 18;
    constexpr IscStatus kBadSpbForm = 335544562, kRandom = 335544382;
    IscStatus code = 0;
    // Stops at the end mark, or before the last slot, so that status[i + 1] stays inside a vector
    // that has no end mark.
    for (int i = 0; i + 1 < kStatusVectorLength && status[i] != kArgEnd;) {
        const IscStatus kind = status[i];
        // A counted string takes three slots, with its length between kind and address; stepping
        // by two would read the address as a kind.
        if (kind == kArgCString) {
            i += 3;
            continue;
        }
        const IscStatus value = status[i + 1];
        if (kind == kArgGds || kind == kArgWarning) {
            // Kept for the strings that follow, which are the arguments of the latest code: the
            // clumplet text counts only when that code is kRandom.
            code = value;
            if (code == kBadSpbForm) return ItemRefusal::ByServer;
        } else if ((kind == kArgString || kind == kArgInterpreted) && code == kRandom && value) {
            const std::string_view text(reinterpret_cast<const char*>(value));
            if (text.starts_with("Invalid clumplet buffer structure"))
                return ItemRefusal::ByClientLibrary;
        }
        i += 2;
    }
    return ItemRefusal::None;
}

}  // namespace

bool RefusesAnUnknownItem(const IscStatus* status) {
    return UnknownItemRefusal(status) != ItemRefusal::None;
}

bool ClientLibraryRefusesAnUnknownItem(const IscStatus* status) {
    return UnknownItemRefusal(status) == ItemRefusal::ByClientLibrary;
}

}  // namespace vendrill
