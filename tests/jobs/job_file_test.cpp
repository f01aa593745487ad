/*
 * Checks how the text of a job file becomes a job. ReadJob takes the text and a file name and
 * gives a job, or errors that each carry a line, a column and a message. The first two tests read
 * good files and compare the databases' fields with what the keys said. The later ones give wrong
 * files and look the errors up by place, or put look-alikes of table headers into values.
 * ErrorText joins file name, place and message into one line, which also serves as the tests' own
 * failure text.
 */
#include <gtest/gtest.h>

#include "jobs/job_file.h"

namespace vendrill::jobs {
namespace {

// sales sets only its name and location, so what the test finds beyond them came from [defaults];
// stock overrides much of it. Under [defaults], name is the template of the backup's file name,
// while under [[database]] it is the database's own name.
constexpr const char* kExample = R"(parallel = 2                      # databases at a time
log_folder = "/var/log/vendrill"
on_failure = ["/usr/local/bin/notify", "backup failed"]

[defaults]
user = "SYSDBA"
password_env = "NIGHTLY_PW"
local_folder = "/var/backups/fb"
name = "{name}-{date}-{time}.fbk"
keep_last = 7
keep_days = 30
verify = true
parallel_workers = 4

[[database]]
name = "sales"
location = "db1/3050:/srv/fb/sales.fdb"

[[database]]
name = "stock"
location = "db2:/srv/fb/stock.fdb"
backup_file = "/srv/fb/backups/{name}-{date}.fbk"
keep_last = 0
keep_days = 0
password_file = "/etc/vendrill/pw"
zip = true
statistics = "tdrw"
user = "BACKUP"
)";

TEST(JobFile, DatabasesInheritTheDefaultsAndOverrideThem) {
    const JobRead read = ReadJob(kExample, "nightly.toml");
    // The text after << is built only when the check fails, so front() is never called on an empty
    // list. A file with errors ends the test here, before read.job is dereferenced.
    ASSERT_TRUE(read.errors.empty()) << ErrorText("nightly.toml", read.errors.front());
    const Job& job = *read.job;
    EXPECT_EQ(job.parallel, 2);
    EXPECT_EQ(job.logFolder, "/var/log/vendrill");
    EXPECT_EQ(job.onFailure, (std::vector<std::string>{"/usr/local/bin/notify", "backup failed"}));
    ASSERT_EQ(job.databases.size(), 2u);
    const DatabaseJob& sales = job.databases[0];
    EXPECT_EQ(sales.name, "sales");
    EXPECT_TRUE(sales.keptHere);
    EXPECT_EQ(sales.localFolder, "/var/backups/fb");
    EXPECT_EQ(sales.nameTemplate, "{name}-{date}-{time}.fbk");
    EXPECT_EQ(sales.rotation.keepLast, 7);
    EXPECT_EQ(sales.rotation.keepDays, 30);
    EXPECT_TRUE(sales.verify);
    EXPECT_EQ(sales.parallelWorkers, 4);
    EXPECT_EQ(sales.passwordEnv, "NIGHTLY_PW");
    EXPECT_EQ(sales.user, "SYSDBA");
    // verify, parallel_workers and the other keys of [defaults] have fields of their own in
    // DatabaseJob; none of them may change the switches.
    EXPECT_EQ(sales.switches, TBackupSwitches{});
    const DatabaseJob& stock = job.databases[1];
    // backup_file decides this, even though local_folder is inherited: its path takes the place of
    // the folder and of the name template.
    EXPECT_FALSE(stock.keptHere);
    EXPECT_EQ(stock.nameTemplate, "/srv/fb/backups/{name}-{date}.fbk");
    // The two zeros override the inherited 7 and 30. Rotation does not go with backup_file, as one
    // of the error cases below shows.
    EXPECT_FALSE(stock.rotation.Any());
    // Its own password reference replaces the inherited one.
    EXPECT_EQ(stock.passwordFile, "/etc/vendrill/pw");
    EXPECT_FALSE(stock.passwordEnv);
    EXPECT_EQ(stock.user, "BACKUP");
    EXPECT_TRUE(stock.switches.zip);
    // Given as tdrw in small letters; the value is kept in capitals.
    EXPECT_EQ(stock.switches.statistics, "TDRW");
}

// The texts and numbers all differ from each other, so a key read into another key's field shows.
TEST(JobFile, EveryBackupOptionOfTheTerminalProgramIsAKey) {
    const JobRead read = ReadJob(R"([[database]]
name = "a"
location = "h:/a.fdb"
password_env = "P"
local_folder = "/b"
metadata_only = true
ignore_checksums = true
line_by_line = true
silence_limit = 30
parallel_workers = 2
verbose_interval = 500
role = "R"
skip_data = "LOG.*"
include_data = "T.*"
keyholder = "KH"
key_name = "K"
crypt = "C"
ignore_limbo = true
collect_garbage = true
no_database_triggers = true
old_descriptions = true
convert_external_tables = true
non_transportable = true
no_compression = true
zip = true
direct_io = true
)",
                                 "all.toml");
    ASSERT_TRUE(read.errors.empty()) << ErrorText("all.toml", read.errors.front());
    const DatabaseJob& a = read.job->databases[0];
    EXPECT_TRUE(a.metadataOnly && a.ignoreChecksums && a.lineByLine);
    EXPECT_EQ(a.silenceLimit, 30);
    EXPECT_EQ(a.parallelWorkers, 2);
    // Starts from the default switches and sets what the file set. Comparing the whole struct also
    // catches a switch that changed though no key named it.
    TBackupSwitches expected;
    expected.verboseInterval = 500;
    expected.role = "R";
    expected.skipData = "LOG.*";
    expected.includeData = "T.*";
    expected.keyHolder = "KH";
    expected.keyName = "K";
    expected.cryptPlugin = "C";
    expected.ignoreLimbo = expected.collectGarbage = expected.noDatabaseTriggers = true;
    expected.oldDescriptions = expected.convertExternalTables = true;
    expected.nonTransportable = expected.noCompression = expected.zip = expected.directIo = true;
    EXPECT_EQ(a.switches, expected);
}

struct ErrorCase {
    const char* text;
    // Lines and columns count from 1. In "parallel = 0" the key takes columns 1 to 8 and the value
    // stands in column 12.
    int line;
    int column;
    const char* words;  // a part of the message
};

TEST(JobFile, EachErrorHasItsLineAndColumn) {
    const char* base =
        "[[database]]\nname = \"a\"\nlocation = \"h:/a.fdb\"\npassword_env = \"P\"\n";
    // A wrong value is told at the value, an unknown key at the key, and a missing location at the
    // header of its database. Where backup_file clashes with local_folder or keep_days, the place
    // is that of backup_file.
    const ErrorCase cases[] = {
        {"parallel = 0\n", 1, 12, "parallel"},
        {"parallel = 3e40\n", 1, 12, "parallel"},
        {"[defaults]\nlocal_folder = \"/b\"\nkeep_days = 1e30\n", 3, 13, "keep_days"},
        {"colour = 1\n", 1, 1, "unknown key colour"},
        {"[defaults]\npassword = \"x\"\n", 2, 1, "never written in the job file"},
        {"[defaults]\nlocal_folder = \"/b\"\nzip = \"yes\"\n", 3, 7, "zip needs true or false"},
        {"[defaults]\nlocal_folder = \"/b\"\nname = \"{name}-{when}\"\n", 3, 8, "{when}"},
        {"[defaults]\nlocal_folder = \"/b\"\nfile_name = \"a/{date}\"\n", 3, 13, "without /"},
        {"[defaults]\nlocal_folder = \"/b\"\nkeep_last = -1\n", 3, 13, "keep_last"},
        {"[defaults]\nlocal_folder = \"/b\"\nkeep_last = 2\nfile_name = \"{name}.fbk\"\n", 4, 13,
         "{date}"},
        {"[defaults]\nlocal_folder = \"/b\"\nbackup_file = \"/s/{name}\"\n", 3, 15, "exclude"},
        {"[defaults]\nkeep_days = 3\nbackup_file = \"/s/{name}\"\n", 3, 15,
         "Services API can neither list nor delete"},
        {"[defaults]\nlocal_folder = \"/b\"\nsilence_limit = 5\n", 3, 17, "at least 10"},
        {"[defaults]\nlocal_folder = \"/b\"\nstatistics = \"TX\"\n", 3, 14, "statistics"},
        {"[defaults]\nlocal_folder = \"/b\"\nparallel_workers = 65\n", 3, 20, "1 to 64"},
        {"[defaults]\nlocal_folder = \"/b\"\nverbose_interval = 10\n", 3, 20, "from 100"},
        {"on_success = \"mail\"\n[defaults]\nlocal_folder = \"/b\"\n", 1, 14, "list of texts"},
        {"[defaults]\nlocal_folder = \"/b\"\nmystery = 1\n", 3, 1, "unknown key mystery"},
        {"[defaults]\nlocal_folder = \"/b\"\n[[database]]\nname = \"a\"\nlocation = \"h:/b\"\n", 7,
         8, "a second database named a"},
        {"[defaults]\nlocal_folder = \"/b\"\n[[database]]\nname = \"a/b\"\nlocation = \"h:/b\"\n",
         4, 8, "letters, digits"},
        {"[defaults]\nlocal_folder = \"/b\"\n[[database]]\nname = \"b\"\n", 3, 1, "location"},
        {"x = [\n", 1, 7, "end-of-file"},
        {"[`defaults]\n", 1, 2, "a table's name"},
        {"colour = 1 \xD0\xB9\n", 1, 12, "ASCII"},
        {"[defaults]\n\xD0\xB8\xD0\xBC\xD1\x8F = 1\n", 2, 1, "ASCII"},
        // Bytes of no whole character count a column each.
        {"[defaults]\n\xB6\xB6 = 1\n", 2, 1, "ASCII"},
        {"# \xD0\n\xD0\xD0\xB9\n", 2, 1, "ASCII"},
        {"[defaults]\nskip_data = \"\"\"a\\\n  \xD0\xB9\"\"\"\n", 3, 3, "line-ending backslash"},
        {"[[ +database]]\n", 1, 4, "a table's name"},
        {"[defaults]\nlocal_folder = \"/b\"\n  [ {x}]\n", 3, 5, "a table's name"},
    };
    for (const ErrorCase& c : cases) {
        // The base's database follows the case's own lines.
        const std::string file = std::string(c.text) + base;
        // The case "x = [" must end inside its list. With the base added, more text would follow
        // the open bracket and the file would not end there. No other case starts with x.
        const JobRead read = ReadJob(c.text[0] == 'x' ? c.text : file, "job.toml");
        EXPECT_FALSE(read.job) << c.text;
        // Further errors may stand beside the expected one; a single error that matches in line,
        // column and words is enough.
        bool found = false;
        for (const JobError& error : read.errors)
            found = found || (error.place.line == c.line && error.place.column == c.column &&
                              error.message.find(c.words) != std::string::npos);
        std::string all;
        for (const JobError& error : read.errors) all += ErrorText("job.toml", error) + "\n";
        EXPECT_TRUE(found) << "case:\n" << c.text << "errors:\n" << all;
    }
}

TEST(JobFile, LinesInValuesThatLookLikeTableHeadersAreValues) {
    // The byte order mark is a literal of its own, since a raw string takes \x as plain text.
    // Cyrillic is accepted in comments and quoted values, while the cases above refuse it in a
    // key.
    const JobRead read = ReadJob(
        "\xEF\xBB\xBF"
        R"(# Ночная копия
on_failure = [
  "/bin/notify",
  "[`b",
]
[defaults]
local_folder = "/b"
password_env = "P"
skip_data = """
[`not a header
[ +nor this"""
include_data = '[`x'
user = "Пользователь" # и комментарий
[[database]]
name = "a"
location = "h:/a"
)",
        "job.toml");
    ASSERT_TRUE(read.errors.empty()) << ErrorText("job.toml", read.errors.front());
    EXPECT_EQ(read.job->onFailure, (std::vector<std::string>{"/bin/notify", "[`b"}));
    // TOML drops the line break right after the opening three quotes, so the value starts with the
    // bracket; the break between its two lines stays.
    EXPECT_EQ(read.job->databases[0].switches.skipData, "[`not a header\n[ +nor this");
    EXPECT_EQ(read.job->databases[0].switches.includeData, "[`x");
    EXPECT_EQ(read.job->databases[0].user, "Пользователь");
}

TEST(JobFile, AllErrorsAreToldAtOnceInTheFilesOrder) {
    const JobRead read = ReadJob(R"(parallel = 99
[defaults]
zip = 1
[[database]]
name = "a"
location = "h:/a"
password_env = "P"
local_folder = "/b"
keep_days = "many"
)",
                                 "job.toml");
    // Three, not four: the wrong zip is told once, where it is written, though the database
    // inherits it.
    ASSERT_EQ(read.errors.size(), 3u);
    EXPECT_EQ(read.errors[0].place.line, 1);
    EXPECT_EQ(read.errors[1].place.line, 3);
    EXPECT_EQ(read.errors[2].place.line, 9);
    // Nine characters of keep_days, a space, the equals sign and a space put the value in column
    // 13. The 14 characters compared are the 8 of the file name and the 6 of ":9:13:".
    EXPECT_EQ(ErrorText("job.toml", read.errors[2]).substr(0, 14), "job.toml:9:13:");
}

}  // namespace
}  // namespace vendrill::jobs
