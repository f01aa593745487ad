/*
 * Turns the figures of one finished run into a small line-based text and back, and keeps that text
 * in one file per kind and location. Writing goes from FormatRunHistory through FileFor to an
 * atomic replace; reading goes through a size-limited read, ParseRunHistory and a comparison of
 * kind and location. The parser refuses a faulty text as a whole and salvages no part of it, so
 * formatter and parser must change together. LimitTables has to run before a history with more
 * than kMaxNamedTables tables is written, or its file cannot be read back.
 */
#include "engine/progress/run_history.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <sstream>
#include <system_error>

#include "engine/progress/regular_file.h"
#include "errors/exceptions.h"
#include "platform/atomic_file.h"

namespace vendrill {
namespace {

constexpr std::string_view kHeader = "vendrill-run-history 1";
constexpr std::size_t kMaxFileBytes = 64 * 1024;

// Names and locations stand on one line: control characters and "%" are
// written as %XX.
std::string Escape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Without the cast, a byte from 0x80 up would be negative where char is signed, count as a
        // control character and index kHex out of range.
        const auto byte = static_cast<unsigned char>(c);
        // Escaping "%" itself keeps the encoding reversible: "A%41" is written as "A%2541" and
        // comes back as it was. Blanks stay as they are, so an escaped text has to be the last
        // item of its line.
        if (byte < 0x20 || byte == 0x7F || c == '%') {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Takes upper case digits only, as Escape writes them; -1 marks anything else.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must still be there: "%4" at the end of the text is refused, "%41" is not.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's own step skips the "%".
        i += 2;
    }
    return out;
}

// Splits off the next blank-separated word.
std::string_view Word(std::string_view& rest) {
    // With no blank left, the word is the whole rest and the rest becomes empty. From "12 3 MY
    // TABLE" two calls take "12" and "3" and leave "MY TABLE", so a name keeps its blanks.
    const auto end = rest.find(' ');
    std::string_view word = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return word;
}

bool ReadCount(std::string_view& rest, std::int64_t& value) {
    const std::string_view word = Word(rest);
    const auto result = std::from_chars(word.data(), word.data() + word.size(), value);
    // The number must fill the whole word: "12x", an empty word, "-1" and a value beyond 64 bits
    // are all refused.
    return result.ec == std::errc{} && result.ptr == word.data() + word.size() && value >= 0;
}

// Seconds are written in milliseconds.
bool ReadSeconds(std::string_view& rest, double& seconds) {
    std::int64_t milliseconds = 0;
    if (!ReadCount(rest, milliseconds)) return false;
    seconds = static_cast<double>(milliseconds) / 1000.0;
    return true;
}

std::string Milliseconds(double seconds) {
    // Negative times become 0, since ReadCount refuses a minus sign. 1.2346 seconds is written as
    // 1235, so a history read back matches the written one to the millisecond only.
    return std::to_string(static_cast<std::int64_t>(std::llround(std::max(seconds, 0.0) * 1000.0)));
}

// FNV-1a, 64 bits: a stable file name for a location.
std::string LocationKey(const std::string& location) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : location) {
        // The order of XOR and multiplication and both constants decide the file name; with any of
        // them changed, the histories already stored are no longer found.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char text[17];
    static constexpr char kHex[] = "0123456789abcdef";
    // Fills from the last digit backwards with the lowest four bits, so leading zeros stay and the
    // key has 16 digits for any location.
    for (int i = 15; i >= 0; --i, hash >>= 4) text[i] = kHex[hash & 15];
    text[16] = 0;
    return text;
}

}  // namespace

void RunHistory::LimitTables() {
    std::stable_sort(tables.begin(), tables.end(),
                     [](const Table& a, const Table& b) { return a.seconds > b.seconds; });
    // The shortest table is now at the back. Of 34 tables the last two are added to the "other"
    // sums, on top of what these hold already.
    while (tables.size() > kMaxNamedTables) {
        otherTables += 1;
        otherSeconds += tables.back().seconds;
        otherRecords += tables.back().records;
        tables.pop_back();
    }
}

std::string FormatRunHistory(const RunHistory& h) {
    std::ostringstream out;
    out << kHeader << '\n'
        << "kind " << (h.kind == RunKind::kBackup ? "backup" : "restore") << '\n'
        << "location " << Escape(h.location) << '\n'
        << "metadata " << Milliseconds(h.metadataSeconds) << ' ' << h.metadataLines << '\n';
    // Table lines must come before "other", after which the parser takes no more of them.
    for (const auto& table : h.tables)
        out << "table " << Milliseconds(table.seconds) << ' ' << table.records << ' '
            << Escape(table.name) << '\n';
    out << "other " << Milliseconds(h.otherSeconds) << ' ' << h.otherRecords << ' ' << h.otherTables
        << '\n'
        << "privileges " << Milliseconds(h.privilegeSeconds) << ' ' << h.privilegeLines << '\n'
        << "indexes " << Milliseconds(h.indexSeconds) << ' ' << h.indexCount << '\n'
        << "finishing " << Milliseconds(h.finishingSeconds) << ' ' << h.finishingLines << '\n'
        << "end\n";
    return out.str();
}

std::optional<RunHistory> ParseRunHistory(std::string_view text) {
    if (text.size() > kMaxFileBytes) return std::nullopt;
    RunHistory h;
    // One flag for each line that must appear exactly once. A repeated key fails its branch's
    // condition, falls through to the last else and refuses the text.
    bool kind = false, location = false, metadata = false, other = false, privileges = false,
         indexes = false, finishing = false, end = false;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        const auto lineEnd = text.find('\n');
        if (lineEnd == std::string_view::npos) return std::nullopt;  // cut short
        std::string_view rest = text.substr(0, lineEnd);
        text.remove_prefix(lineEnd + 1);
        if (end) return std::nullopt;  // nothing after the end
        if (lineNumber++ == 0) {
            if (rest != kHeader) return std::nullopt;
            continue;
        }
        const std::string_view key = Word(rest);
        bool ok = true;
        if (key == "kind" && !kind) {
            kind = true;
            if (rest == "backup")
                h.kind = RunKind::kBackup;
            else if (rest == "restore")
                h.kind = RunKind::kRestore;
            else
                ok = false;
        } else if (key == "location" && !location) {
            location = true;
            auto value = Unescape(rest);
            ok = value.has_value();
            if (ok) h.location = std::move(*value);
        } else if (key == "metadata" && !metadata) {
            metadata = true;
            // The reads run left to right, each taking one word off the rest; what is left over
            // after them refuses the line.
            ok = ReadSeconds(rest, h.metadataSeconds) && ReadCount(rest, h.metadataLines) &&
                 rest.empty();
        } else if (key == "table" && !other) {
            RunHistory::Table table;
            ok = ReadSeconds(rest, table.seconds) && ReadCount(rest, table.records);
            auto name = ok ? Unescape(rest) : std::nullopt;
            // A 33rd table refuses the whole text, not just its own line.
            ok =
                name.has_value() && !name->empty() && h.tables.size() < RunHistory::kMaxNamedTables;
            if (ok) {
                table.name = std::move(*name);
                h.tables.push_back(std::move(table));
            }
        } else if (key == "other" && !other) {
            other = true;
            ok = ReadSeconds(rest, h.otherSeconds) && ReadCount(rest, h.otherRecords) &&
                 ReadCount(rest, h.otherTables) && rest.empty();
        } else if (key == "privileges" && !privileges) {
            privileges = true;
            ok = ReadSeconds(rest, h.privilegeSeconds) && ReadCount(rest, h.privilegeLines) &&
                 rest.empty();
        } else if (key == "indexes" && !indexes) {
            indexes = true;
            ok = ReadSeconds(rest, h.indexSeconds) && ReadCount(rest, h.indexCount) && rest.empty();
        } else if (key == "finishing" && !finishing) {
            finishing = true;
            ok = ReadSeconds(rest, h.finishingSeconds) && ReadCount(rest, h.finishingLines) &&
                 rest.empty();
        } else if (key == "end" && rest.empty()) {
            end = true;
        } else {
            ok = false;
        }
        if (!ok) return std::nullopt;
    }
    // A missing line is not filled in with zeros. Table lines alone may be absent, as for a run
    // without any.
    if (!(kind && location && metadata && other && privileges && indexes && finishing && end))
        return std::nullopt;
    return h;
}

std::filesystem::path RunHistoryStore::FileFor(RunKind kind, const std::string& location) const {
    // The hash keeps characters of the location that a file name cannot hold out of the path.
    return folder_ / ((kind == RunKind::kBackup ? "backup-" : "restore-") + LocationKey(location) +
                      ".history");
}

std::optional<RunHistory> RunHistoryStore::Read(RunKind kind, const std::string& location) const {
    if (folder_.empty()) return std::nullopt;
    const auto text = ReadRegularFileUpTo(FileFor(kind, location), kMaxFileBytes);
    if (!text) return std::nullopt;
    auto history = ParseRunHistory(*text);
    // Two locations can share a hash, so the location inside the file decides. A caller cannot
    // tell this case from a missing file.
    if (!history || history->kind != kind || history->location != location) return std::nullopt;
    return history;
}

void RunHistoryStore::Write(const RunHistory& history) const {
    if (folder_.empty()) return;
    std::error_code error;
    // A folder that exists already is no error here.
    std::filesystem::create_directories(folder_, error);
    if (error)
        throw Exception("Cannot create the folder " + folder_.string() + ": " + error.message());
    const std::filesystem::path target = FileFor(history.kind, history.location);
    if (!ReplaceFileAtomically(target, FormatRunHistory(history)))
        throw Exception("Cannot write the run history " + target.string());
}

}  // namespace vendrill
