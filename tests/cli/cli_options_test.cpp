// The terminal program's arguments as the parser reads them: every switch
// lands in its field, the options of before keep their meaning, bad values
// are refused with their reason, and the help lists each command's groups.
#include "cli_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace vendrill::cli {
namespace {

// Checks the argument parser by calling it directly, with no server and no child process. Words
// turns a line of text into the argument list, and ParseArguments either gives a CliOptions or
// fills an error text. Lines that must be accepted mostly go through Parse, which reports a
// refusal as a test failure; refusals, help and version call ParseArguments themselves to look at
// its raw result. The tests are tables of rows, each row parsed on its own, so a new switch or
// message is covered by adding a row.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    // Reading with >> skips blanks and can't yield an empty word, so '' stands for an empty
    // argument: "--role ''" becomes the two words --role and "". This is no shell quoting: 'a b'
    // would still be split in two, quotes included.
    for (std::string word; in >> word;) words.push_back(word == "''" ? "" : word);
    return words;
}

// Both bases already hold the required options, so whatever a row appends is the only thing under
// test. The space at the end lets a switch follow directly; with nothing appended it adds no word,
// and the base stays at five arguments.
const std::string kBackup = "backup --database srv:/db.fdb --backup-file /b.fbk ";
const std::string kRestore = "restore --database srv:/db.fdb --backup-file /b.fbk ";

// For lines that must be accepted. A refusal is recorded as a failure with the parser's reason,
// and default options are returned, so the caller's later checks still run instead of reading an
// empty result.
CliOptions Parse(const std::string& line) {
    std::string error;
    const auto options = ParseArguments(Words(line), error);
    if (!options) ADD_FAILURE() << line << ": " << error;
    return options.value_or(CliOptions{});
}

// Whole switch structs are compared, not single fields, so a switch that also changes a second
// field fails its row just as one that lands in the wrong field does.
TEST(CliOptionsTest, EveryBackupSwitchLandsInItsField) {
    struct Case {
        std::string arguments;
        // Changes a default-made struct into the one expected, so a row names only the fields its
        // switch touches.
        std::function<void(TBackupSwitches&)> expect;
    };
    // The first row, without a switch, pins the defaults. Some rows pin a form: the statistics
    // letters come out in upper case (tdRW gives TDRW), while a name such as KeyHolder keeps its
    // case. The interval rows 100 and 2147483647 are the ends of the accepted range; 99 and
    // 2147483648 are in the table of refusals.
    const Case cases[] = {
        {"", [](TBackupSwitches&) {}},
        {"--ignore-limbo", [](TBackupSwitches& s) { s.ignoreLimbo = true; }},
        {"--non-transportable", [](TBackupSwitches& s) { s.nonTransportable = true; }},
        {"--old-descriptions", [](TBackupSwitches& s) { s.oldDescriptions = true; }},
        {"--convert-external-tables", [](TBackupSwitches& s) { s.convertExternalTables = true; }},
        {"--no-compression", [](TBackupSwitches& s) { s.noCompression = true; }},
        {"--no-database-triggers", [](TBackupSwitches& s) { s.noDatabaseTriggers = true; }},
        {"--collect-garbage", [](TBackupSwitches& s) { s.collectGarbage = true; }},
        {"--zip", [](TBackupSwitches& s) { s.zip = true; }},
        {"--direct-io", [](TBackupSwitches& s) { s.directIo = true; }},
        {"--skip-data LOG%", [](TBackupSwitches& s) { s.skipData = "LOG%"; }},
        {"--include-data (A|B)%", [](TBackupSwitches& s) { s.includeData = "(A|B)%"; }},
        {"--statistics tdRW", [](TBackupSwitches& s) { s.statistics = "TDRW"; }},
        {"--statistics W", [](TBackupSwitches& s) { s.statistics = "W"; }},
        {"--verbose-interval 100", [](TBackupSwitches& s) { s.verboseInterval = 100; }},
        {"--verbose-interval 2147483647",
         [](TBackupSwitches& s) { s.verboseInterval = 2147483647; }},
        {"--keyholder KeyHolder", [](TBackupSwitches& s) { s.keyHolder = "KeyHolder"; }},
        {"--key-name Red", [](TBackupSwitches& s) { s.keyName = "Red"; }},
        {"--crypt Arc4", [](TBackupSwitches& s) { s.cryptPlugin = "Arc4"; }},
        {"--role RDB$ADMIN", [](TBackupSwitches& s) { s.role = "RDB$ADMIN"; }},
        {"--zip --skip-data A --skip-data B",
         [](TBackupSwitches& s) {
             // Repeating --skip-data replaces A by B rather than joining them, and the --zip
             // before it stays set.
             s.zip = true;
             s.skipData = "B";
         }},
    };
    for (const Case& c : cases) {
        // Names the row in each failure, also in one raised inside Parse, whose own location is
        // the same for all rows.
        SCOPED_TRACE(c.arguments);
        const CliOptions options = Parse(kBackup + c.arguments);
        // Made anew for each row, so no row inherits the fields set by an earlier one.
        TBackupSwitches expected;
        c.expect(expected);
        EXPECT_EQ(options.command, CliOptions::Command::Backup);
        EXPECT_EQ(options.backupSwitches, expected);
        // Switches such as --direct-io and --skip-data exist for both commands. This catches one
        // that is written to the other command's struct, or to both.
        EXPECT_EQ(options.restoreSwitches, TRestoreSwitches{});
    }
}

// The same method as for backup, with the two structs in exchanged roles.
TEST(CliOptionsTest, EveryRestoreSwitchLandsInItsField) {
    struct Case {
        std::string arguments;
        std::function<void(TRestoreSwitches&)> expect;
    };
    // --read-only and --replica-mode read-only look alike but go to separate fields, accessMode
    // and replicaMode. --buffers 1 is the lowest count taken, as 0 is refused below.
    const Case cases[] = {
        {"", [](TRestoreSwitches&) {}},
        {"--deactivate-indexes", [](TRestoreSwitches& s) { s.deactivateIndexes = true; }},
        {"--no-shadow", [](TRestoreSwitches& s) { s.noShadow = true; }},
        {"--no-validity", [](TRestoreSwitches& s) { s.noValidity = true; }},
        {"--one-at-a-time", [](TRestoreSwitches& s) { s.oneAtATime = true; }},
        {"--use-all-space", [](TRestoreSwitches& s) { s.useAllSpace = true; }},
        {"--direct-io", [](TRestoreSwitches& s) { s.directIo = true; }},
        {"--buffers 1", [](TRestoreSwitches& s) { s.pageBuffers = 1; }},
        {"--buffers 75000", [](TRestoreSwitches& s) { s.pageBuffers = 75000; }},
        {"--read-only", [](TRestoreSwitches& s) { s.accessMode = TAccessMode::ReadOnly; }},
        {"--read-write", [](TRestoreSwitches& s) { s.accessMode = TAccessMode::ReadWrite; }},
        {"--replica-mode none", [](TRestoreSwitches& s) { s.replicaMode = TReplicaMode::None; }},
        {"--replica-mode read-only",
         [](TRestoreSwitches& s) { s.replicaMode = TReplicaMode::ReadOnly; }},
        {"--replica-mode read-write",
         [](TRestoreSwitches& s) { s.replicaMode = TReplicaMode::ReadWrite; }},
        {"--fix-fss-data WIN1251", [](TRestoreSwitches& s) { s.fixFssData = "WIN1251"; }},
        {"--fix-fss-metadata WIN1252", [](TRestoreSwitches& s) { s.fixFssMetadata = "WIN1252"; }},
        {"--skip-data T%", [](TRestoreSwitches& s) { s.skipData = "T%"; }},
        {"--include-data CUSTOMER", [](TRestoreSwitches& s) { s.includeData = "CUSTOMER"; }},
        {"--statistics rt", [](TRestoreSwitches& s) { s.statistics = "RT"; }},
        {"--verbose-interval 5000", [](TRestoreSwitches& s) { s.verboseInterval = 5000; }},
        {"--keyholder KH", [](TRestoreSwitches& s) { s.keyHolder = "KH"; }},
        {"--key-name K", [](TRestoreSwitches& s) { s.keyName = "K"; }},
        {"--crypt C", [](TRestoreSwitches& s) { s.cryptPlugin = "C"; }},
        {"--role READER", [](TRestoreSwitches& s) { s.role = "READER"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CliOptions options = Parse(kRestore + c.arguments);
        TRestoreSwitches expected;
        c.expect(expected);
        EXPECT_EQ(options.command, CliOptions::Command::Restore);
        EXPECT_EQ(options.restoreSwitches, expected);
        // The mirror of the backup check: a restore's switches must leave the backup struct at its
        // defaults.
        EXPECT_EQ(options.backupSwitches, TBackupSwitches{});
    }
}

TEST(CliOptionsTest, TheOptionsOfBeforeKeepTheirMeaning) {
    // --backup-file comes before --database here, unlike in kBackup, so the order of the options
    // must not matter.
    CliOptions options = Parse(
        "backup --backup-file /b.fbk --database srv/3051:/db.fdb --user ann --password-file "
        "/pw --metadata-only --ignore-checksums --line-by-line --client-library /lib.so "
        "--no-progress --silence-limit 30 --parallel-workers 64");
    EXPECT_EQ(options.database, "srv/3051:/db.fdb");
    EXPECT_EQ(options.backupFile, "/b.fbk");
    EXPECT_EQ(options.user, "ann");
    EXPECT_EQ(options.passwordFile, "/pw");
    EXPECT_TRUE(options.metadataOnly);
    EXPECT_TRUE(options.ignoreChecksums);
    EXPECT_TRUE(options.lineByLine);
    EXPECT_EQ(options.clientLibrary, "/lib.so");
    // The one switch here that turns something off: progress is true unless --no-progress is
    // given, as the restore below confirms.
    EXPECT_FALSE(options.progress);
    EXPECT_EQ(options.silenceLimit, 30);
    // 64 is the upper end of the range; 65 is refused in the table below.
    EXPECT_EQ(options.parallelWorkers, 64);
    EXPECT_FALSE(options.localBackup);

    // Unset options stay unset, so the engine's defaults and the
    // environment decide; a restore without --page-size sends none.
    options = Parse("restore --database srv:/db.fdb --local-backup -");
    // A lone minus sign must pass as the value of --local-backup, not be taken for an option.
    EXPECT_EQ(options.localBackup, "-");
    EXPECT_FALSE(options.user || options.passwordFile || options.clientLibrary);
    EXPECT_FALSE(options.silenceLimit || options.parallelWorkers || options.pageSize);
    EXPECT_FALSE(options.metadataOnly || options.lineByLine);
    EXPECT_TRUE(options.progress);

    // The page size is compared as text: the parser hands on the digits it was given.
    EXPECT_EQ(Parse(kRestore + "--page-size 16384").pageSize, "16384");
    // 0 means no limit and must be accepted although it lies below the least real limit of 10
    // seconds; 9 is refused.
    EXPECT_EQ(Parse(kRestore + "--silence-limit 0").silenceLimit, 0);
    // A later value replaces an earlier one, as before.
    EXPECT_EQ(Parse(kBackup + "--user a --user b").user, "b");
    // A value may start with a minus sign.
    EXPECT_EQ(Parse("backup --database srv:/db.fdb --local-backup - --user -x").user, "-x");

    options = Parse("online --database srv:/db.fdb --user ann --client-library /lib.so");
    EXPECT_EQ(options.command, CliOptions::Command::Online);
    EXPECT_EQ(options.database, "srv:/db.fdb");
    EXPECT_EQ(options.user, "ann");
    EXPECT_EQ(options.clientLibrary, "/lib.so");
}

// Each line must give no options at all, together with a message that names the cause.
TEST(CliOptionsTest, BadUsageIsRefusedWithItsReason) {
    // The second text is only the beginning of the message, so a row may stop early: "--buffers
    // needs a number" would match the longer text about page buffers too. Give enough of it to
    // tell the reason from others on the same option.
    const std::pair<std::string, std::string> cases[] = {
        {"", "no command given"},
        {"check --database a:b", "unknown command: check"},
        {"backup --database a:b", "--database and --backup-file (or --local-backup) are required"},
        {"backup --database a:b --backup-file x --local-backup -",
         "--backup-file and --local-backup exclude each other"},
        {"backup --database", "--database needs a value"},
        {"backup --database a:b --local-backup ''", "--local-backup needs a file name or -"},
        {kBackup + "--password secret", "the password is never given on the command line"},
        {kBackup + "--silence-limit -1", "--silence-limit needs a number of seconds"},
        {kBackup + "--silence-limit 9",
         "--silence-limit must be 0 (no limit) or at least 10 seconds: a busy server can take "
         "seconds to answer"},
        {kBackup + "--parallel-workers 65", "--parallel-workers needs a number from 1 to 64"},
        {kBackup + "--frobnicate", "unknown option for backup: --frobnicate"},
        {kBackup + "extra", "unexpected argument for backup: extra"},
        // One command a run.
        {kBackup + "restore", "unexpected argument for backup: restore"},
        {"restore --database a:b backup --backup-file x",
         "unexpected argument for restore: backup"},
        // An option of the other command.
        {kBackup + "--page-size 4096", "--page-size is an option of restore, not of backup"},
        {kRestore + "--ignore-checksums", "--ignore-checksums is an option of backup"},
        {kRestore + "--zip", "--zip is an option of backup, not of restore"},
        {kRestore + "--collect-garbage", "--collect-garbage is an option of backup"},
        {kBackup + "--deactivate-indexes", "--deactivate-indexes is an option of restore"},
        {kBackup + "--buffers 100", "--buffers is an option of restore, not of backup"},
        {kBackup + "--replica-mode none", "--replica-mode is an option of restore"},
        {kBackup + "--read-only", "--read-only is an option of restore"},
        {"online --database a:b --backup-file x",
         "--backup-file is an option of backup and restore, not of online"},
        {"online --user ann", "--database is required"},
        // Values out of their form or range.
        {kBackup + "--statistics TX", "--statistics needs one or more of the letters T, D, R"},
        {kBackup + "--statistics TT", "--statistics needs one or more of the letters"},
        {kRestore + "--statistics ''", "--statistics needs one or more of the letters"},
        {kBackup + "--verbose-interval 99",
         "--verbose-interval needs a number of records from 100"},
        {kRestore + "--verbose-interval 2147483648", "--verbose-interval needs a number"},
        {kRestore + "--verbose-interval 1e3", "--verbose-interval needs a number"},
        {kRestore + "--verbose-interval -100", "--verbose-interval needs a number"},
        {kRestore + "--buffers 0", "--buffers needs a number of page buffers from 1"},
        {kRestore + "--buffers 99999999999", "--buffers needs a number of page buffers"},
        {kRestore + "--buffers ten", "--buffers needs a number of page buffers"},
        {kRestore + "--replica-mode read_only",
         "--replica-mode needs none, read-only or read-write"},
        {kRestore + "--replica-mode", "--replica-mode needs a value"},
        {kRestore + "--read-only --read-write", "--read-only and --read-write exclude each other"},
        {kBackup + "--skip-data ''", "--skip-data needs a value that is not empty"},
        {kRestore + "--fix-fss-data ''", "--fix-fss-data needs a value that is not empty"},
        {kBackup + "--role ''", "--role needs a value that is not empty"},
        {kBackup + "--keyholder", "--keyholder needs a value"},
    };
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(arguments);
        // Declared inside the loop, so a message left by the row before can't pass for this one's.
        std::string error;
        EXPECT_FALSE(ParseArguments(Words(arguments), error));
        EXPECT_TRUE(error.starts_with(message)) << error;
    }
}

// Checks each command's help for its titles, its options, their order, the absence of other
// commands' options, and the line width.
TEST(CliOptionsTest, HelpListsEachCommandsOptionsByGroup) {
    struct Case {
        std::string command;
        std::vector<std::string> groups;
        std::vector<std::string> options;  // each in its group, in this order
        std::vector<std::string> absent;   // the other command's
    };
    const Case cases[] = {
        {"backup",
         {"Database and backup:", "The run:", "What is backed up:", "The backup's form:",
          "Encrypted databases (Firebird 4 and later):", "The server's lines:", "Help:"},
         {"--database LOCATION",
          "--role NAME",
          "--ignore-checksums",
          "--ignore-limbo",
          "--collect-garbage",
          "--no-database-triggers",
          "--old-descriptions",
          "--convert-external-tables",
          "--skip-data REGEX",
          "--include-data REGEX",
          "--non-transportable",
          "--no-compression",
          "--zip",
          "--direct-io",
          "--keyholder NAME",
          "--key-name NAME",
          "--crypt PLUGIN",
          "--statistics TDRW",
          "--verbose-interval N",
          "-h,--help",
          "--version"},
         {"--page-size", "--deactivate-indexes", "--buffers", "--replica-mode", "--read-only"}},
        {"restore",
         {"Database and backup:", "The run:", "What is restored:", "The new database:",
          "The backup's form:", "Encrypted databases (Firebird 4 and later):",
          "The server's lines:", "Help:"},
         {"--database LOCATION",
          "--role NAME",
          "--page-size N",
          "--deactivate-indexes",
          "--no-validity",
          "--one-at-a-time",
          "--fix-fss-data CHARSET",
          "--fix-fss-metadata CHARSET",
          "--skip-data REGEX",
          "--include-data REGEX",
          "--buffers N",
          "--read-only",
          "--read-write",
          "--replica-mode MODE",
          "--no-shadow",
          "--use-all-space",
          "--direct-io",
          "--keyholder NAME",
          "--key-name NAME",
          "--crypt PLUGIN",
          "--statistics TDRW",
          "--verbose-interval N",
          "-h,--help"},
         {"--ignore-checksums", "--zip", "--collect-garbage", "--ignore-limbo"}},
        {"online",
         {"Database and backup:", "Help:"},
         {"--database LOCATION", "--user NAME", "--password-file FILE", "--client-library FILE"},
         {"--backup-file", "--metadata-only", "--skip-data"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Five ways to ask must give the same help. Several lack --database or a backup file, so a
        // request for help has to win over the check for required options. "--help=1" shows that a
        // value attached to the switch does no harm.
        for (const std::string& asks :
             {c.command + " --help", c.command + " -h", c.command + " --database a:b --help",
              c.command + " --help=1", "help " + c.command}) {
            SCOPED_TRACE(asks);
            std::string error;
            const auto options = ParseArguments(Words(asks), error);
            // These two are ASSERTs because the lines after them read through the result; with an
            // EXPECT the test would go on into an empty one.
            ASSERT_TRUE(options) << error;
            ASSERT_TRUE(options->help);
            const std::string& text = options->helpText;
            EXPECT_TRUE(text.starts_with(kUsage)) << text;
            // The usage common to all commands is cut off, so that a title or option found below,
            // or one that must be absent, is judged by the command's own part only.
            const std::string own = text.substr(std::string(kUsage).size());
            std::size_t at = 0;
            for (const std::string& group : c.groups) {
                // Each search starts where the last title was found, which enforces the order. The
                // line breaks on both sides demand a title alone on its line. Once a title is
                // missing, at is npos and the later ones fail as well, so the first failure is the
                // one to read.
                at = own.find("\n" + group + "\n", at);
                EXPECT_NE(at, std::string::npos) << group << "\n" << own;
            }
            // Back to the top, since the options stand between the titles already passed.
            at = 0;
            for (const std::string& option : c.options) {
                // Two spaces before and one after match an entry of the list, not a mention within
                // a sentence or a longer option that begins alike.
                at = own.find("  " + option + " ", at);
                EXPECT_NE(at, std::string::npos) << option << "\n" << own;
            }
            // Searched as bare names without spaces around them, so even a mention in another
            // option's description fails.
            for (const std::string& option : c.absent)
                EXPECT_EQ(own.find(option), std::string::npos) << option;
            // Each line fits a terminal of 80 columns.
            std::istringstream lines(text);
            // Runs over the whole text, the common usage included. A line of exactly 80 bytes
            // still passes; getline has already taken off the line break.
            for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
        }
    }
    // Without a command: the usage of all, and nothing more.
    std::string error;
    // An unknown command such as check is refused when it is run, but with a request for help it
    // gets the general usage instead of an error.
    for (const char* asks : {"--help", "-h", "check --help", "help", "help check"}) {
        const auto options = ParseArguments(Words(asks), error);
        ASSERT_TRUE(options && options->help) << asks;
        EXPECT_EQ(options->helpText, kUsage);
    }
}

// Like help, the version is given without the options a command requires, and before or after a
// command's other arguments.
TEST(CliOptionsTest, VersionWhereverItIsAsked) {
    for (const char* asks : {"--version", "backup --version", "restore --database a:b --version",
                             "online --version", "online --version=1"}) {
        SCOPED_TRACE(asks);
        std::string error;
        const auto options = ParseArguments(Words(asks), error);
        ASSERT_TRUE(options) << error;
        EXPECT_TRUE(options->version);
        // The two requests stay apart: asking for the version must not raise the help flag too.
        EXPECT_FALSE(options->help);
    }
    // The first piece is made a std::string so that + joins text. The comparison is exact, the
    // single line break at the end included.
    EXPECT_EQ(VersionText(), std::string("vendrill-cli ") + VENDRILL_VERSION + "\n");
}

}  // namespace
}  // namespace vendrill::cli
