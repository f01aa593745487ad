/*
 * Checks file name templates in both directions at one fixed moment: ExpandTemplate makes a name,
 * MatchTemplate recognises it and recovers the moment, and TemplateError tells which templates are
 * refused. The last argument of expanding and matching chooses UTC when true and the machine's
 * local time when false, and both calls must agree on it for the moment to come back unchanged.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "jobs/name_template.h"

namespace vendrill::jobs {
namespace {

using Clock = std::chrono::system_clock;

// 2026-03-04 05:06:07 UTC.
Clock::time_point Moment() {
    // 1772582400 is midnight, 20516 whole days after 1970-01-01; the remaining 18367 seconds are
    // 05:06:07.
    return Clock::from_time_t(1772600767);
}

struct ExpandCase {
    const char* text;
    const char* expanded;
};

TEST(NameTemplate, FillsInTheNameTheDateAndTheTimeInUtc) {
    // A part may appear twice, in any order or not at all, and the text around it is copied as it
    // stands, slashes included.
    const ExpandCase cases[] = {
        {"{name}-{date}-{time}.fbk", "sales-2026-03-04-05-06-07.fbk"},
        {"{name}.fbk", "sales.fbk"},
        {"/srv/fb/backups/{name}-{date}.fbk", "/srv/fb/backups/sales-2026-03-04.fbk"},
        {"{date}{date}", "2026-03-042026-03-04"},
        {"plain", "plain"},
        {"{time}_{name}", "05-06-07_sales"},
    };
    for (const ExpandCase& c : cases)
        EXPECT_EQ(ExpandTemplate(c.text, "sales", Moment(), true), c.expanded) << c.text;
}

TEST(NameTemplate, LocalTimeIsTheMachinesOwn) {
    // The expected text comes from the C library's own conversion, so the test holds in whatever
    // time zone it runs.
    const std::time_t seconds = Clock::to_time_t(Moment());
    std::tm local{};
#ifdef _WIN32
    // The two functions take their arguments in opposite order: the result comes first here and
    // last in localtime_r.
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char expected[64];
    std::snprintf(expected, sizeof expected, "%04d-%02d-%02d %02d-%02d-%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    EXPECT_EQ(ExpandTemplate("{date} {time}", "x", Moment(), false), expected);
}

TEST(NameTemplate, RefusesUnknownPartsAndLoneBraces) {
    // A returned value means refusal. Part names are case-sensitive, so {Name} is unknown, and an
    // empty template is refused too. A template need not contain {name}: x.fbk is accepted below.
    const char* bad[] = {"", "{when}.fbk", "{name", "name}", "{Name}.fbk", "{}"};
    for (const char* text : bad) EXPECT_TRUE(TemplateError(text).has_value()) << text;
    const char* good[] = {"{name}-{date}-{time}.fbk", "x.fbk", "{date}"};
    for (const char* text : good) EXPECT_FALSE(TemplateError(text).has_value()) << text;
}

struct MatchCase {
    const char* text;
    const char* name;
    const char* fileName;
    bool matches;
};

TEST(NameTemplate, MatchesOnlyTheWholeNamesItMakesForTheDatabase) {
    // The whole file name must fit. For sales, "sales-eu-2026-..." fails because a date must
    // follow "sales-", not "eu". Month 13 and hour 25 are out of range, and a month written 3
    // lacks its second digit. A template ending in {date}.fbk rejects a name that goes on with a
    // time.
    const MatchCase cases[] = {
        {"{name}-{date}-{time}.fbk", "sales", "sales-2026-03-04-05-06-07.fbk", true},
        {"{name}-{date}-{time}.fbk", "sales", "sales-2026-03-04-05-06-07.fbk.bak", false},
        {"{name}-{date}-{time}.fbk", "sales", "xsales-2026-03-04-05-06-07.fbk", false},
        {"{name}-{date}-{time}.fbk", "sales", "sales-eu-2026-03-04-05-06-07.fbk", false},
        {"{name}-{date}-{time}.fbk", "sales-eu", "sales-2026-03-04-05-06-07.fbk", false},
        {"{name}-{date}-{time}.fbk", "sales", "sales-2026-13-04-05-06-07.fbk", false},
        {"{name}-{date}-{time}.fbk", "sales", "sales-2026-03-04-25-06-07.fbk", false},
        {"{name}-{date}-{time}.fbk", "sales", "sales-2026-3-04-05-06-07.fbk", false},
        {"{name}-{date}-{time}.fbk", "sales", "sales-2026-03-04.fbk", false},
        {"{name}-{date}.fbk", "sales", "sales-2026-03-04.fbk", true},
        {"{name}-{date}.fbk", "sales", "sales-2026-03-04-05-06-07.fbk", false},
        {"{name}-{date}.fbk", "sales", "sales-2026-03-04.fbk.partial", false},
        {"nightly_{date}_{name}", "stock", "nightly_2026-03-04_stock", true},
        {"nightly_{date}_{name}", "stock", "nightly_2026-03-04_sales", false},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(MatchTemplate(c.text, c.name, c.fileName, true).has_value(), c.matches)
            << c.text << " " << c.name << " " << c.fileName;
}

TEST(NameTemplate, AMatchTellsTheMomentItsNameWasMadeFor) {
    const std::string made = ExpandTemplate("{name}-{date}-{time}.fbk", "db", Moment(), true);
    const auto match = MatchTemplate("{name}-{date}-{time}.fbk", "db", made, true);
    // A match and its moment are separate optionals, so both are checked before either is read.
    ASSERT_TRUE(match && match->when);
    EXPECT_EQ(*match->when, Moment());
    const std::string local = ExpandTemplate("{date}.{time}", "db", Moment(), false);
    const auto localMatch = MatchTemplate("{date}.{time}", "db", local, false);
    ASSERT_TRUE(localMatch && localMatch->when);
    EXPECT_EQ(*localMatch->when, Moment());
    // Without {time}: the start of the day.
    const auto day = MatchTemplate("{name}-{date}", "db", "db-2026-03-04", true);
    ASSERT_TRUE(day && day->when);
    // Taking 05:06:07, or 18367 seconds, off the moment leaves midnight UTC.
    EXPECT_EQ(*day->when, Moment() - std::chrono::seconds(5 * 3600 + 6 * 60 + 7));
}

}  // namespace
}  // namespace vendrill::jobs
