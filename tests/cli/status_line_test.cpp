/*
 * Checks the one-line progress text that StatusLineText builds from a ProgressReport and a width
 * in characters. Data fills a report for the table phase, and each test walks a list of inputs
 * with the exact text expected. The tests cover which parts appear, how a narrow width cuts the
 * text, and how control characters in a table name are shown.
 */
#include <gtest/gtest.h>

#include "status_line.h"

namespace vendrill::cli {
namespace {

ProgressReport Data(std::optional<int> percent, std::int64_t number, std::int64_t count,
                    std::string name, std::optional<double> left) {
    ProgressReport report;
    report.phase = RunPhase::kData;
    report.percent = percent;
    report.tableNumber = number;
    report.tableCount = count;
    report.tableName = std::move(name);
    report.secondsLeft = left;
    return report;
}

TEST(StatusLineTest, SaysHowFarTheRunHasGot) {
    ProgressReport metadata;
    metadata.percent = 4;
    ProgressReport restoring = Data(std::nullopt, 4, 0, "Order Lines", std::nullopt);
    restoring.tablesDone = 3;
    restoring.recordsPerSecond = 8123.6;
    // Seconds left are shown as minutes and seconds, so 72 gives 1:12. A table number above the
    // count, 13 of 12, drops the count, and 8123.6 records per second loses its fraction.
    const std::pair<ProgressReport, const char*> cases[] = {
        {metadata, "4%  metadata"},
        {Data(37, 3, 12, "CUSTOMER", 72), "37%  table 3 of 12  CUSTOMER  1:12 left"},
        {Data(37, 13, 12, "NEW_TABLE", std::nullopt), "37%  table 13  NEW_TABLE"},
        {restoring, "table 4  Order Lines  3 tables done  8123 records/s"},
    };
    for (const auto& [report, text] : cases) EXPECT_EQ(StatusLineText(report, 200), text);
}

TEST(StatusLineTest, FitsTheTerminalWithoutCuttingACharacter) {
    // "Ковш" is four characters of two bytes each.
    const auto report = Data(50, 1, 2, "\xD0\x9A\xD0\xBE\xD0\xB2\xD1\x88", std::nullopt);
    // The text before the name takes 19 characters, so width 21 leaves room for two letters,
    // although they take four bytes.
    const std::pair<std::size_t, const char*> cases[] = {
        {200, "50%  table 1 of 2  \xD0\x9A\xD0\xBE\xD0\xB2\xD1\x88"},
        {21, "50%  table 1 of 2  \xD0\x9A\xD0\xBE"},
        {20, "50%  table 1 of 2  \xD0\x9A"},
        {19, "50%  table 1 of 2  "},
        {3, "50%"},
        {0, ""},
    };
    for (const auto& [width, text] : cases) EXPECT_EQ(StatusLineText(report, width), text) << width;
}

TEST(StatusLineTest, ControlCharactersInTheTablesNameAreShownNotObeyed) {
    // The literal is split after \x9b because a hex escape would take the following 2 as another
    // digit.
    const std::pair<const char*, const char*> cases[] = {
        {"T\x1b]0;title\x07", "T\\x1B]0;title\\x07"},
        {"\x1b[2J\r\x7f", "\\x1B[2J\\x0D\\x7F"},
        {"\xc2\x9b"
         "2J \xc2\xa0\xc2\x85",
         "\\x9B"
         "2J \xc2\xa0\\x85"},  // C1 controls, not NBSP
        {"Tab\tKept \xD0\x9A", "Tab\tKept \xD0\x9A"},
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(StatusLineText(Data(5, 1, 2, name, std::nullopt), 200),
                  std::string("5%  table 1 of 2  ") + shown)
            << shown;
    // A line keeps its line break.
    EXPECT_EQ(ShowControlCharacters("a\x1b\nb\n"), "a\\x1B\nb\n");
}

}  // namespace
}  // namespace vendrill::cli
