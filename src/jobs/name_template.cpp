/*
 * Checks, fills in and matches file name templates, all three through Walk, so that they agree on
 * where a part begins and ends. ExpandTemplate turns a moment into a name and MatchTemplate reads
 * the moment back out of one. Both must keep the same date and time layout and be given the same
 * `utc`, or names made by one are refused or misdated by the other.
 */
#include "name_template.h"

#include <cstdio>

namespace vendrill::jobs {
namespace {

// Compared whole, braces included, so "{Name}" is unknown. A part added here also needs a branch
// in ExpandTemplate, which would otherwise copy it unchanged, and in MatchTemplate, which would
// refuse every name.
constexpr std::string_view kParts[] = {"{name}", "{date}", "{time}"};

// Calls `literal` for each stretch of plain text and `part` for each part, in order.
template <typename Literal, typename Part>
void Walk(std::string_view text, Literal literal, Part part) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('{', at);
        if (open == std::string_view::npos) {
            literal(text.substr(at));
            return;
        }
        if (open > at) literal(text.substr(at, open - at));
        // The first } ends the part, so "{na{me}" is one part. With no } the part runs to the end
        // of the text, equals no known part and so reaches the callers as an unknown one.
        const std::size_t close = text.find('}', open);
        part(text.substr(open,
                         close == std::string_view::npos ? text.size() - open : close + 1 - open));
        if (close == std::string_view::npos) return;
        at = close + 1;
    }
}

// Moves `at` only when all `count` digits are there; on failure `value` may already hold some of
// them.
bool ReadDigits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    at += count;
    return true;
}

bool ReadChar(std::string_view text, std::size_t& at, char expected) {
    if (at >= text.size() || text[at] != expected) return false;
    ++at;
    return true;
}

std::chrono::system_clock::time_point FromBrokenDown(std::tm tm, bool utc) {
    // A negative value makes mktime work out whether summer time applied; the 0 of a zeroed tm
    // would claim standard time.
    tm.tm_isdst = -1;
#ifdef _WIN32
    const std::time_t seconds = utc ? _mkgmtime(&tm) : std::mktime(&tm);
#else
    const std::time_t seconds = utc ? timegm(&tm) : std::mktime(&tm);
#endif
    return std::chrono::system_clock::from_time_t(seconds);
}

}  // namespace

std::optional<std::string> TemplateError(std::string_view text) {
    if (text.empty()) return "a file name template may not be empty";
    std::optional<std::string> error;
    Walk(
        text,
        [&](std::string_view literal) {
            if (!error && literal.find('}') != std::string_view::npos)
                error = "a } without its {: only {name}, {date} and {time} are filled in";
        },
        [&](std::string_view part) {
            if (error) return;
            for (std::string_view known : kParts)
                if (part == known) return;
            error = "unknown part " + std::string(part) +
                    " in a file name template: only {name}, {date} and {time} are filled in";
        });
    return error;
}

bool TemplateHasPart(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::tm BrokenDownTime(std::chrono::system_clock::time_point when, bool utc) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
#ifdef _WIN32
    if (utc)
        gmtime_s(&tm, &seconds);
    else
        localtime_s(&tm, &seconds);
#else
    if (utc)
        gmtime_r(&seconds, &tm);
    else
        localtime_r(&seconds, &tm);
#endif
    return tm;
}

std::string ExpandTemplate(std::string_view text, std::string_view name,
                           std::chrono::system_clock::time_point when, bool utc) {
    const std::tm tm = BrokenDownTime(when, utc);
    char date[64];
    char time[64];
    // tm_year counts from 1900 and tm_mon from 0: 124 and 2 give 2024 and 03. MatchTemplate relies
    // on these fixed widths.
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday);
    std::snprintf(time, sizeof time, "%02d-%02d-%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string result;
    Walk(
        text, [&](std::string_view literal) { result += literal; },
        [&](std::string_view part) {
            if (part == "{name}")
                result += name;
            else if (part == "{date}")
                result += date;
            else if (part == "{time}")
                result += time;
            else
                result += part;
        });
    return result;
}

std::optional<TemplateMatch> MatchTemplate(std::string_view text, std::string_view name,
                                           std::string_view fileName, bool utc) {
    // The place reached in the file name. For "{name}-{date}.bak", "shop" and
    // "shop-2024-03-05.bak" it goes 4, 5, 15, 19, which is the full length. While `matches` holds
    // it is never past the end, as substr needs: it throws for a start beyond it.
    std::size_t at = 0;
    bool matches = true;
    bool haveDate = false;
    std::tm tm{};
    Walk(
        text,
        [&](std::string_view literal) {
            if (!matches) return;
            matches = fileName.substr(at, literal.size()) == literal;
            at += literal.size();
        },
        [&](std::string_view part) {
            if (!matches) return;
            if (part == "{name}") {
                matches = fileName.substr(at, name.size()) == name;
                at += name.size();
            } else if (part == "{date}") {
                int year = 0, month = 0, day = 0;
                matches = ReadDigits(fileName, at, 4, year) && ReadChar(fileName, at, '-') &&
                          ReadDigits(fileName, at, 2, month) && ReadChar(fileName, at, '-') &&
                          ReadDigits(fileName, at, 2, day) && month >= 1 && month <= 12 &&
                          day >= 1 && day <= 31;
                tm.tm_year = year - 1900;
                tm.tm_mon = month - 1;
                tm.tm_mday = day;
                haveDate = true;
            } else if (part == "{time}") {
                int hour = 0, minute = 0, second = 0;
                // Second 60 is let through because tm_sec can hold a leap second.
                matches = ReadDigits(fileName, at, 2, hour) && ReadChar(fileName, at, '-') &&
                          ReadDigits(fileName, at, 2, minute) && ReadChar(fileName, at, '-') &&
                          ReadDigits(fileName, at, 2, second) && hour <= 23 && minute <= 59 &&
                          second <= 60;
                tm.tm_hour = hour;
                tm.tm_min = minute;
                tm.tm_sec = second;
            } else {
                matches = false;
            }
        });
    // The whole name must be used up: with the template above, "shop-2024-03-05.bak.sha256" stops
    // at 19 of 26, so a checksum file is not taken for a backup.
    if (!matches || at != fileName.size()) return std::nullopt;
    TemplateMatch match;
    if (haveDate) match.when = FromBrokenDown(tm, utc);
    return match;
}

}  // namespace vendrill::jobs
