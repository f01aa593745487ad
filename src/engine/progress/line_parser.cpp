/*
 * Turns one line of server output into a kind, with a name or a record count where the line has
 * one. The "gbak:" prefix, the outer blanks and any statistics columns come off first; the first
 * character left then picks the few phrases worth comparing. A line that fits none of them, or
 * lacks its name or count, comes back as kOther. No state is kept between lines, and names are
 * views into the caller's text, so they last only as long as that text.
 */
#include "engine/progress/line_parser.h"

namespace vendrill {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// The text changes only on a match, so a failed test leaves it whole for the next one in a chain.
bool TakePrefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

ProgressLine Named(ProgressLineKind kind, std::string_view name) {
    name = TrimBlanks(name);
    if (name.empty()) return {};
    return {kind, name, 0};
}

// "N records written" or "N records restored".
ProgressLine Records(std::string_view text) {
    std::int64_t count = 0;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        // Checked before the multiplication: up to this limit, count * 10 + 9 still fits in 64
        // bits. A longer number makes the line kOther.
        if (count > (INT64_MAX - 9) / 10) return {};
        count = count * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits == 0) return {};
    text.remove_prefix(digits);
    // The comparison is exact and includes the blank after the digits, so a line with anything
    // further does not count as records.
    if (text != " records written" && text != " records restored") return {};
    return {ProgressLineKind::kRecords, {}, count};
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The length of a number at the start of the text that a blank follows:
// digits, with a fraction for the time columns; 0 when there is none.
std::size_t NumberLength(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i == 0) return 0;
    if (i < text.size() && text[i] == '.') {
        const std::size_t point = ++i;
        while (i < text.size() && IsDigit(text[i])) ++i;
        // A point needs a digit after it: "0.034 " gives 5, but "12. " gives 0.
        if (i == point) return 0;
    }
    return i < text.size() && (text[i] == ' ' || text[i] == '\t') ? i : 0;
}

// The text after the statistics columns the server puts before it when asked
// (time, delta, reads, writes: "gbak:    0.034  0.000      9      0 writing
// data for table T"), from the last number on when a records line ends them
// with its own count ("0.014 51 records written").
std::string_view AfterStatistics(std::string_view text) {
    std::string_view lastNumber;
    // "0.014 51 records written" loses 0.014, then 51, and leaves "records written"; lastNumber
    // still begins at 51, so the count is given back. Before "writing data for table T" the
    // numbers are dropped for good. Each pass removes at least one digit, so the loop ends.
    while (const std::size_t length = NumberLength(text)) {
        lastNumber = text;
        text = TrimBlanks(text.substr(length));
    }
    if (!lastNumber.empty() &&
        (text.starts_with("records written") || text.starts_with("records restored")))
        return lastNumber;
    return text;
}

}  // namespace

ProgressLine ParseProgressLine(std::string_view line) {
    // The result is ignored because the prefix is optional: a line without it is read the same
    // way.
    TakePrefix(line, "gbak:");
    std::string_view text = AfterStatistics(TrimBlanks(line));
    if (text.empty()) return {};
    const char first = text.front();
    if (IsDigit(first)) return Records(text);
    if (first == 'w') {
        if (TakePrefix(text, "writing data for table "))
            return Named(ProgressLineKind::kTableData, text);
        if (TakePrefix(text, "writing table "))
            return Named(ProgressLineKind::kTableDefinition, text);
        if (TakePrefix(text, "writing view "))
            return Named(ProgressLineKind::kTableDefinition, text);
        // Compared whole, so that a line naming a single trigger does not pass for the end of the
        // data.
        if (text == "writing triggers") return {ProgressLineKind::kBackupFinishing, {}, 0};
        return {};
    }
    if (first == 'r') {
        if (TakePrefix(text, "restoring data for table "))
            return Named(ProgressLineKind::kTableData, text);
        if (TakePrefix(text, "restoring table "))
            return Named(ProgressLineKind::kTableDefinition, text);
        if (TakePrefix(text, "restoring index "))
            return Named(ProgressLineKind::kIndexDefinition, text);
        if (TakePrefix(text, "restoring privilege for user "))
            return Named(ProgressLineKind::kPrivilege, text);
        return {};
    }
    if (first == 'a') {
        if (TakePrefix(text, "activating and creating deferred index "))
            return Named(ProgressLineKind::kIndexBuildStart, text);
        return {};
    }
    if (text == "creating indexes") return {ProgressLineKind::kIndexesStart, {}, 0};
    if (text == "fixing views dbkey length") return {ProgressLineKind::kRestoreFinishing, {}, 0};
    if (text == "finishing, closing, and going home") return {ProgressLineKind::kRestoreEnd, {}, 0};
    // Only the start is compared, because the number of bytes written follows in the same line.
    if (text.starts_with("closing file, committing, and finishing."))
        return {ProgressLineKind::kBackupEnd, {}, 0};
    return {};
}

}  // namespace vendrill
