// The job file reader: whatever text it is given, it ends with a job or with
// errors (never both, never neither), each error at a place inside the text,
// and a job it accepts holds what the reader promises. toml++'s own
// assertions are on here, so text the guard lets through that the parser
// cannot take stops the run.
#include <algorithm>
#include <set>

#include "fuzz_support.h"
#include "jobs/job_file.h"
#include "jobs/job_toml_guard.h"

namespace {

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vendrill::jobs;
    const std::string_view text = vendrill::fuzz::AsText(data, size);

    // The stand-in keeps every line and column where it was, and a byte
    // order mark first, which the parser skips.
    const std::string standIn = AsciiStandIn(text);
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    const bool marked = text.starts_with(kByteOrderMark);
    FUZZ_CHECK(marked == standIn.starts_with(kByteOrderMark));
    FUZZ_CHECK(IsAscii(std::string_view(standIn).substr(marked ? kByteOrderMark.size() : 0)));
    FUZZ_CHECK(std::count(standIn.begin(), standIn.end(), '\n') ==
               std::count(text.begin(), text.end(), '\n'));
    if (IsAscii(text)) FUZZ_CHECK(standIn == text);

    const JobRead read = ReadJob(text, "job.toml");
    FUZZ_CHECK(read.job.has_value() == read.errors.empty());
    const auto lines = std::count(text.begin(), text.end(), '\n') + 1;
    for (const JobError& error : read.errors) {
        FUZZ_CHECK(!error.message.empty());
        FUZZ_CHECK(error.place.line >= 1 && error.place.line <= lines);
        FUZZ_CHECK(error.place.column >= 1);
    }
    if (!read.job) return 0;
    const Job& job = *read.job;
    FUZZ_CHECK(job.parallel >= 1 && job.parallel <= 64);
    FUZZ_CHECK(!job.databases.empty());
    std::set<std::string> names;
    for (const DatabaseJob& database : job.databases) {
        FUZZ_CHECK(!database.name.empty());
        FUZZ_CHECK(!database.location.empty());
        FUZZ_CHECK(names.insert(database.name).second);
        FUZZ_CHECK(!database.nameTemplate.empty());
        if (database.keptHere) FUZZ_CHECK(!database.localFolder.empty());
        if (database.silenceLimit)
            FUZZ_CHECK(*database.silenceLimit == 0 || *database.silenceLimit >= 10);
        if (database.parallelWorkers)
            FUZZ_CHECK(*database.parallelWorkers >= 1 && *database.parallelWorkers <= 64);
    }
    // The same text reads the same way again.
    const JobRead again = ReadJob(text, "job.toml");
    FUZZ_CHECK(again.job.has_value() && again.job->databases.size() == job.databases.size());
    return 0;
}
