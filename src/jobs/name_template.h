#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace vendrill::jobs {

// A file name template of a job: {name} (the database's name in the job),
// {date} (YYYY-MM-DD) and {time} (HH-MM-SS) of the run's start, local time
// unless the job asks for UTC. Any other text stands as it is; any other
// brace is an error.

// Why the template cannot be used, or nothing when it can.
std::optional<std::string> TemplateError(std::string_view text);

bool TemplateHasPart(std::string_view text, std::string_view part);  // part: "{date}"

// The template with its parts filled in.
std::string ExpandTemplate(std::string_view text, std::string_view name,
                           std::chrono::system_clock::time_point when, bool utc);

// The moment a file name made from the template for `name` tells, to the
// second ({time} missing: the start of the day; {date} missing: none), when
// the whole name is one the template makes for that name; nothing for any
// other name.
struct TemplateMatch {
    std::optional<std::chrono::system_clock::time_point> when;
};
std::optional<TemplateMatch> MatchTemplate(std::string_view text, std::string_view name,
                                           std::string_view fileName, bool utc);

// The broken-down time of a moment, local or UTC.
std::tm BrokenDownTime(std::chrono::system_clock::time_point when, bool utc);

}  // namespace vendrill::jobs
