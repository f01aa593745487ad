/*
 * Sorts one line of verbose output into a ProgressLine by comparing it with fixed English phrases.
 * The first character picks the few phrases worth trying, and what follows a matching phrase is
 * taken as the name. No state is kept and no text is copied, so the caller's line must outlive the
 * name in the result. A line that fits no phrase comes back as kOther.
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

// Changes the text only on a match, so several phrases can be tried on it one after the other.
bool TakePrefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

ProgressLine Named(ProgressLineKind kind, std::string_view name) {
    name = TrimBlanks(name);
    // A phrase without a name counts as kOther. RunProgress depends on this, because it takes an
    // empty table name to mean that no table is open.
    if (name.empty()) return {};
    return {kind, name, 0};
}

// "N records written" or "N records restored".
ProgressLine Records(std::string_view text) {
    std::int64_t count = 0;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        // Checked before the multiplication, with room for the largest digit: 922337203685477579
        // may still take a 9, giving 9223372036854775799, just below the limit. A larger count
        // makes the line kOther.
        if (count > (INT64_MAX - 9) / 10) return {};
        count = count * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits == 0) return {};
    text.remove_prefix(digits);
    // The rest must match in full: "12 records written" gives 12, but "12 records" is kOther.
    if (text != " records written" && text != " records restored") return {};
    return {ProgressLineKind::kRecords, {}, count};
}

}  // namespace

ProgressLine ParseProgressLine(std::string_view line) {
    // The prefix is optional, so a line without it is read the same way.
    TakePrefix(line, "gbak:");
    std::string_view text = TrimBlanks(line);
    if (text.empty()) return {};
    const char first = text.front();
    if (first >= '0' && first <= '9') return Records(text);
    if (first == 'w') {
        // For example, "gbak:    writing data for table EMPLOYEE" becomes kTableData with the name
        // EMPLOYEE.
        if (TakePrefix(text, "writing data for table "))
            return Named(ProgressLineKind::kTableData, text);
        if (TakePrefix(text, "writing table "))
            return Named(ProgressLineKind::kTableDefinition, text);
        if (TakePrefix(text, "writing view "))
            return Named(ProgressLineKind::kTableDefinition, text);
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
    if (text.starts_with("closing file, committing, and finishing."))
        return {ProgressLineKind::kBackupEnd, {}, 0};
    return {};
}

}  // namespace vendrill
