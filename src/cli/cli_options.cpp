/*
 * Turns the command line into a CliOptions, or into an error text. ParseArguments first looks for
 * help and version itself, then lets CLI11 parse the arguments: some values go straight into the
 * options, others as typed text into a Typed. After the parse, CheckTyped reads those texts and
 * copies them over, and CheckProofOptions weighs the options of a proof against the rest. The
 * parser holds references to both objects, so they have to stay in place until it is done.
 */
#include "cli_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <limits>
#include <memory>

#include "engine/service/request_buffers.h"
#include "engine/service/service.h"

namespace vendrill::cli {

// Help of any kind begins with this text. Its limits, such as 1 to 64 workers, are written out by
// hand, so a change of a limit in CheckTyped has to be made here and in the option's own
// description too.
const char* const kUsage =
    "usage:\n"
    "  vendrill-cli backup  --database LOCATION\n"
    "                       (--backup-file TEXT | --local-backup FILE)\n"
    "                       [--user NAME] [--password-file FILE] [--role NAME]\n"
    "                       [--metadata-only] [--ignore-checksums] [--line-by-line]\n"
    "                       [--client-library FILE] [--no-progress]\n"
    "                       [--silence-limit SECONDS] [--parallel-workers N]\n"
    "                       [--verify] [--verify-into FOLDER] [backup switches]\n"
    "  vendrill-cli restore --database LOCATION\n"
    "                       (--backup-file TEXT | --local-backup FILE)\n"
    "                       [--user NAME] [--password-file FILE] [--role NAME]\n"
    "                       [--metadata-only] [--page-size N] [--line-by-line]\n"
    "                       [--client-library FILE] [--no-progress]\n"
    "                       [--silence-limit SECONDS] [--parallel-workers N]\n"
    "                       [restore switches]\n"
    "  vendrill-cli online  --database LOCATION [--user NAME] [--password-file FILE]\n"
    "                       [--client-library FILE]\n"
    "  vendrill-cli verify  --database LOCATION\n"
    "                       (--backup-file TEXT | --local-backup FILE)\n"
    "                       [--verify-into FOLDER] [--user NAME]\n"
    "                       [--password-file FILE] [--line-by-line]\n"
    "                       [--client-library FILE] [--no-progress]\n"
    "                       [--silence-limit SECONDS] [--parallel-workers N]\n"
    "  vendrill-cli verify  --local-backup FILE\n"
    "  vendrill-cli run     JOBFILE [--report json] [--report-file FILE] [--dry-run]\n"
    "  vendrill-cli COMMAND --help    the command's options and switches, by group\n"
    "  vendrill-cli --help | --version\n"
    "\n"
    "--backup-file names the backup on the database server; --local-backup keeps it\n"
    "on this machine (FILE \"-\": standard output for a backup, standard input for\n"
    "a restore). A restore without --page-size keeps the backup's page size.\n"
    "--line-by-line fetches one output line per query, for servers without bulk\n"
    "reads. --parallel-workers N (1 to 64, default 4) is what a Firebird 5 or later\n"
    "server runs the backup or restore on; older servers run it on one. An older\n"
    "client library (Debian 12's Firebird 3 client) refuses the workers itself; the\n"
    "run then asks again on a connection marked UTF-8, which that library passes\n"
    "on to the server, and the log says so. On Windows such a library gets one\n"
    "worker: point --client-library at the Firebird 5 client (fbclient.dll).\n"
    "online brings a database the server keeps in maintenance mode (a restore\n"
    "whose indexes could not all be activated) back into use.\n"
    "--verify proves the backup by a test restore on the same server into a new\n"
    "scratch database (beside the database, or in --verify-into FOLDER, a folder\n"
    "on the server), the server's validation of it and a comparison of the\n"
    "records per table; the scratch database is dropped however that ends.\n"
    "verify proves a backup made earlier the same way; verify --local-backup FILE\n"
    "without --database checks the file against its FILE.sha256 alone, with no\n"
    "server. A failed proof exits with status 3, a failed run with 1, a usage\n"
    "error with 2.\n"
    "\n"
    "The password comes from ISC_PASSWORD, else from the first line of\n"
    "--password-file FILE, else from a prompt when standard input is a terminal.\n"
    "The user defaults to ISC_USER, else SYSDBA.\n"
    "When standard error is a terminal, a status line shows the progress\n"
    "(percent, table, time left); --no-progress turns it off.\n"
    "\n"
    "Ctrl-C, SIGTERM or SIGHUP stops the run and the server's work on it (exit\n"
    "status 130, 143, 129); a second one ends the program at once. A run whose\n"
    "server sends nothing for --silence-limit seconds (default 600; 0: no limit;\n"
    "else at least 10, since a busy server can take seconds to answer) ends with\n"
    "an error.\n";

std::string VersionText() {
    return std::string("vendrill-cli ") + VENDRILL_VERSION + "\n";
}

namespace {

// Headings of the help. CLI11 gathers options by the text of their group, so options added by
// different functions stand together when they name the same constant.
constexpr const char* kWhere = "Database and backup";
constexpr const char* kRun = "The run";
constexpr const char* kContent = "What is backed up";
constexpr const char* kRestored = "What is restored";
constexpr const char* kBackupForm = "The backup's form";
constexpr const char* kNewDatabase = "The new database";
constexpr const char* kEncryption = "Encrypted databases (Firebird 4 and later)";
constexpr const char* kOutput = "The server's lines";
constexpr const char* kHelp = "Help";
constexpr const char* kProof = "The proof by a test restore";

// The help of a command: its options by group, after the usage of all.
class GroupsFormatter : public CLI::Formatter {
  public:
    GroupsFormatter() { column_width(30); }
    // Leaves out the usage line and description that CLI11 would write and returns the groups
    // alone, because ParseArguments puts kUsage in front of them.
    std::string make_help(const CLI::App* app, std::string,
                          CLI::AppFormatMode mode) const override {
        // One blank line between groups, none before the first.
        std::string text = make_groups(app, mode);
        // Each round takes one line break out of a run of three, until no such run is left: four
        // in a row become three, then two, which is one blank line.
        for (std::size_t at; (at = text.find("\n\n\n")) != std::string::npos;) text.erase(at, 1);
        // Needs some text besides line breaks, as substr throws when nothing is found. A command
        // has at least its help group, so there is some.
        return text.substr(text.find_first_not_of('\n'));
    }
};

// The values with a form of their own, as typed; checked after the parse.
struct Typed {
    // Plain strings, so that the parser accepts whatever was typed and CheckTyped can refuse it in
    // words of its own. An empty string does not tell whether the option was given; Given does.
    std::string user, passwordFile, clientLibrary, localBackup, pageSize, role;
    std::string silenceLimit, parallelWorkers, verboseInterval, buffers, statistics, replicaMode;
    bool readOnly = false, readWrite = false;
};

// The commands and their options, bound to `options` and `typed`.
struct Commands {
    // The app owns the subcommands; the pointers below only refer to them and are valid as long as
    // this object lives.
    CLI::App app{"", "vendrill-cli"};
    CLI::App* backup = nullptr;
    CLI::App* restore = nullptr;
    CLI::App* online = nullptr;
    CLI::App* verify = nullptr;
};

// With `files` false the command gets neither the backup options nor --role. That is the case for
// online, which has no backup, and for verify, which adds the two backup options itself with a
// description that speaks of standard input alone.
void AddConnection(CLI::App& command, CliOptions& options, Typed& typed, bool files) {
    command.add_option("--database", options.database, "the database, as server:path and the like")
        ->option_text("LOCATION")
        ->group(kWhere);
    if (files) {
        command.add_option("--backup-file", options.backupFile, "the backup on the server")
            ->option_text("TEXT")
            ->group(kWhere);
        command
            .add_option("--local-backup", typed.localBackup,
                        "the backup on this machine (-: stdout/stdin)")
            ->option_text("FILE")
            ->group(kWhere);
    }
    command.add_option("--user", typed.user, "the user (default ISC_USER, else SYSDBA)")
        ->option_text("NAME")
        ->group(kWhere);
    command
        .add_option("--password-file", typed.passwordFile,
                    "its first line, when ISC_PASSWORD is unset")
        ->option_text("FILE")
        ->group(kWhere);
    if (files)
        command.add_option("--role", typed.role, "the SQL role the service attaches with")
            ->option_text("NAME")
            ->group(kWhere);
    command.add_option("--client-library", typed.clientLibrary, "the Firebird client library")
        ->option_text("FILE")
        ->group(kWhere);
}

// How a run goes, for backup, restore and verify alike.
void AddRunControls(CLI::App& command, CliOptions& options, Typed& typed) {
    // The two numbers are kept as text here and read in CheckTyped, where their ranges are
    // checked.
    command
        .add_option("--parallel-workers", typed.parallelWorkers,
                    "workers of a Firebird 5 server (1-64, 4)")
        ->option_text("N")
        ->group(kRun);
    command.add_flag("--line-by-line", options.lineByLine, "one output line per query")
        ->group(kRun);
    // The flag is a negative one, so a function clears `progress`; without the flag the default of
    // CliOptions stands.
    command
        .add_flag_function(
            "--no-progress", [&options](std::int64_t) { options.progress = false; },
            "no status line")
        ->group(kRun);
    command
        .add_option("--silence-limit", typed.silenceLimit,
                    "end the run after a silence (600; 0: never; >=10)")
        ->option_text("SECONDS")
        ->group(kRun);
}

// `backup` picks the one option that differs: a backup can go on past checksum errors, while a
// restore can choose a page size.
void AddRunOptions(CLI::App& command, CliOptions& options, Typed& typed, bool backup) {
    command.add_flag("--metadata-only", options.metadataOnly, "the metadata, no data")->group(kRun);
    if (backup)
        command
            .add_flag("--ignore-checksums", options.ignoreChecksums, "go on past checksum errors")
            ->group(kRun);
    else
        command
            .add_option("--page-size", typed.pageSize, "the new database's (default: the backup's)")
            ->option_text("N")
            ->group(kRun);
    AddRunControls(command, options, typed);
}

// The switches both runs have, bound to the run's own switches.
template <typename Switches>
void AddSharedSwitches(CLI::App& command, Switches& switches, Typed& typed, const char* content) {
    // Works for any type with these members, so that backup and restore each fill their own
    // switches. The statistics and the interval go through `typed` instead, since they need a
    // check of form; CheckTyped then copies them into the switches of the command that runs.
    command.add_option("--skip-data", switches.skipData, "no data of the tables whose names match")
        ->option_text("REGEX")
        ->group(content);
    command
        .add_option("--include-data", switches.includeData,
                    "data only of the tables that match (4.0+)")
        ->option_text("REGEX")
        ->group(content);
    command.add_flag("--direct-io", switches.directIo, "the backup file without the cache (5.0+)")
        ->group(kBackupForm);
    command.add_option("--keyholder", switches.keyHolder, "the key holder plugin")
        ->option_text("NAME")
        ->group(kEncryption);
    command.add_option("--key-name", switches.keyName, "the key's name")
        ->option_text("NAME")
        ->group(kEncryption);
    command.add_option("--crypt", switches.cryptPlugin, "the crypt plugin of the backup")
        ->option_text("PLUGIN")
        ->group(kEncryption);
    command
        .add_option("--statistics", typed.statistics, "columns: T time, D delta, R reads, W writes")
        ->option_text("TDRW")
        ->group(kOutput);
    command
        .add_option("--verbose-interval", typed.verboseInterval,
                    "a line every N records (N from 100)")
        ->option_text("N")
        ->group(kOutput);
}

void AddBackupSwitches(CLI::App& command, TBackupSwitches& switches) {
    command.add_flag("--ignore-limbo", switches.ignoreLimbo, "skip versions of limbo transactions")
        ->group(kContent);
    command
        .add_flag("--collect-garbage", switches.collectGarbage,
                  "collect garbage as it reads (default: not)")
        ->group(kContent);
    command
        .add_flag("--no-database-triggers", switches.noDatabaseTriggers,
                  "the database's triggers do not fire")
        ->group(kContent);
    command
        .add_flag("--old-descriptions", switches.oldDescriptions,
                  "descriptions in the old form of metadata")
        ->group(kContent);
    command
        .add_flag("--convert-external-tables", switches.convertExternalTables,
                  "external tables as tables of their own")
        ->group(kContent);
    command
        .add_flag("--non-transportable", switches.nonTransportable,
                  "the data in this machine's form, not XDR")
        ->group(kBackupForm);
    command.add_flag("--no-compression", switches.noCompression, "records not compressed")
        ->group(kBackupForm);
    command.add_flag("--zip", switches.zip, "the backup file zipped (4.0+)")->group(kBackupForm);
}

void AddRestoreSwitches(CLI::App& command, TRestoreSwitches& switches, Typed& typed) {
    command
        .add_flag("--deactivate-indexes", switches.deactivateIndexes,
                  "every index inactive, none built")
        ->group(kRestored);
    command.add_flag("--no-validity", switches.noValidity, "no check and no validity constraints")
        ->group(kRestored);
    command.add_flag("--one-at-a-time", switches.oneAtATime, "commit after each table's data")
        ->group(kRestored);
    command
        .add_option("--fix-fss-data", switches.fixFssData,
                    "malformed UNICODE_FSS data read as CHARSET")
        ->option_text("CHARSET")
        ->group(kRestored);
    command.add_option("--fix-fss-metadata", switches.fixFssMetadata, "and metadata the same way")
        ->option_text("CHARSET")
        ->group(kRestored);
    // Kept as text for ReadCount, unlike the switches around it that are bound directly.
    command.add_option("--buffers", typed.buffers, "the new database's page buffers")
        ->option_text("N")
        ->group(kNewDatabase);
    // This flag and the next have a bool each, so that CheckTyped can see when both were given; a
    // single access mode would keep just the later one.
    command.add_flag("--read-only", typed.readOnly, "the new database read-only")
        ->group(kNewDatabase);
    command.add_flag("--read-write", typed.readWrite, "the new database read-write")
        ->group(kNewDatabase);
    command
        .add_option("--replica-mode", typed.replicaMode,
                    "none, read-only or read-write replica (4.0+)")
        ->option_text("MODE")
        ->group(kNewDatabase);
    command.add_flag("--no-shadow", switches.noShadow, "without the database's shadows")
        ->group(kNewDatabase);
    command
        .add_flag("--use-all-space", switches.useAllSpace, "pages filled, no room kept for updates")
        ->group(kNewDatabase);
}

// --verify-into, of backup --verify and of verify.
void AddProofFolder(CLI::App& command, CliOptions& options) {
    // The function runs only when the option is given, which leaves verifyInto unset otherwise.
    // CheckProofOptions relies on that: a set value turns on the proof of a backup, and a set but
    // empty one is refused.
    command
        .add_option_function<std::string>(
            "--verify-into", [&options](const std::string& folder) { options.verifyInto = folder; },
            "the scratch database's folder on the server")
        ->option_text("FOLDER")
        ->group(kProof);
}

// verify: the backup and the server, and the run options that apply.
void AddVerifyOptions(CLI::App& command, CliOptions& options, Typed& typed) {
    AddConnection(command, options, typed, false);
    command.add_option("--backup-file", options.backupFile, "the backup on the server")
        ->option_text("TEXT")
        ->group(kWhere);
    command
        .add_option("--local-backup", typed.localBackup, "the backup on this machine (-: stdin)")
        ->option_text("FILE")
        ->group(kWhere);
    AddProofFolder(command, options);
    AddRunControls(command, options, typed);
}

std::unique_ptr<Commands> MakeCommands(CliOptions& options, Typed& typed) {
    auto commands = std::make_unique<Commands>();
    CLI::App& app = commands->app;
    // A later value of an option replaces an earlier one.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Like the option defaults above, the formatter and the missing help flag are inherited by a
    // subcommand at the moment it is added, so these settings have to come before add_subcommand.
    app.formatter(std::make_shared<GroupsFormatter>());
    app.set_help_flag();
    // One command a run: another command's name after it is an argument
    // the command does not take.
    app.require_subcommand(0, 1);
    commands->backup = app.add_subcommand("backup", "back up a database");
    commands->restore = app.add_subcommand("restore", "restore a backup into a new database");
    commands->online = app.add_subcommand("online", "bring a database online");
    commands->verify = app.add_subcommand("verify", "prove a backup by a test restore");
    // The groups appear in the help in the order in which their first option is added, so the
    // order of these calls is also the order of the help. For backup the proof comes first and the
    // help flags, added in the loop below, last.
    commands->backup->add_flag("--verify", options.verify, "prove it by a test restore")
        ->group(kProof);
    AddProofFolder(*commands->backup, options);
    AddVerifyOptions(*commands->verify, options, typed);
    AddConnection(*commands->backup, options, typed, true);
    AddRunOptions(*commands->backup, options, typed, true);
    AddBackupSwitches(*commands->backup, options.backupSwitches);
    AddSharedSwitches(*commands->backup, options.backupSwitches, typed, kContent);
    AddConnection(*commands->restore, options, typed, true);
    AddRunOptions(*commands->restore, options, typed, false);
    AddRestoreSwitches(*commands->restore, options.restoreSwitches, typed);
    AddSharedSwitches(*commands->restore, options.restoreSwitches, typed, kRestored);
    AddConnection(*commands->online, options, typed, false);
    for (CLI::App* command :
         {commands->backup, commands->restore, commands->online, commands->verify}) {
        // The parser reports these two flags by throwing CallForHelp and CallForVersion.
        // ParseArguments catches them for the spellings that its own search of the arguments does
        // not match.
        command->set_help_flag("-h,--help", "this help")->group(kHelp);
        command->set_version_flag("--version", VersionText(), "the program's version")
            ->group(kHelp);
        // The first argument of none of its options is told by name.
        command->allow_extras();
    }
    return commands;
}

// An option the command does not have counts as not given instead of throwing. CheckTyped can
// therefore ask every command about every option: for a backup, "--page-size" is simply false.
bool Given(const CLI::App& command, const std::string& name) {
    const CLI::Option* option = command.get_option_no_throw(name);
    return option && option->count() > 0;
}

// A count typed as decimal digits alone, within [least, most].
std::optional<int> ReadCount(const std::string& text, long long least, long long most) {
    // At most ten digits keep std::stoll from overflowing, and the range check does the rest:
    // "2147483648" has ten digits, is read, and fails against a `most` of 2147483647. Leading
    // zeros count as digits, and signs and spaces are refused. `least` and `most` have to fit an
    // int, or the cast at the end would change the value.
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const long long value = std::stoll(text);
    if (value < least || value > most) return std::nullopt;
    return static_cast<int>(value);
}

// T, D, R and W in any order and case, each at most once; upper case.
std::optional<std::string> ReadStatistics(const std::string& text) {
    std::string columns;
    // "rt" gives "RT", in the order typed. "tT" gives nothing, because the second letter is
    // already among the columns once it is in upper case.
    for (char c : text) {
        // std::toupper is undefined for negative values, which a plain char can have for bytes
        // above 127; hence the cast.
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (std::string_view("TDRW").find(upper) == std::string_view::npos ||
            columns.find(upper) != std::string::npos)
            return std::nullopt;
        columns += upper;
    }
    // Text without letters is refused, so a result is never empty and CheckTyped can use an empty
    // string for "not given".
    if (columns.empty()) return std::nullopt;
    return columns;
}

// The words have to match exactly, in lower case; "None" is refused.
std::optional<TReplicaMode> ReadReplicaMode(const std::string& text) {
    if (text == "none") return TReplicaMode::None;
    if (text == "read-only") return TReplicaMode::ReadOnly;
    if (text == "read-write") return TReplicaMode::ReadWrite;
    return std::nullopt;
}

const char* const kPasswordRefused =
    "the password is never given on the command line; use ISC_PASSWORD, "
    "--password-file or the prompt";

// The first argument a command has no option for, told by what it is.
std::string UnknownArgumentError(const Commands& commands, const CLI::App& command,
                                 const std::string& argument) {
    // The name ends at the first "=", or is the whole argument when there is none.
    // "--password=abc" is thus known as --password, and the refusal is returned before any message
    // that would repeat the argument with its value.
    const std::string name = argument.substr(0, argument.find('='));
    if (name == "--password") return kPasswordRefused;
    // Names the other commands that do have the option, which helps more than calling it unknown.
    // "--zip" after restore gives "--zip is an option of backup, not of restore", and "--role"
    // after verify names "backup and restore". Only these two are asked.
    std::string others;
    for (const CLI::App* other : {commands.backup, commands.restore}) {
        if (other == &command || !other->get_option_no_throw(name)) continue;
        others += (others.empty() ? "" : " and ") + other->get_name();
    }
    if (!others.empty())
        return name + " is an option of " + others + ", not of " + command.get_name();
    if (!argument.starts_with("-"))
        return "unexpected argument for " + command.get_name() + ": " + argument;
    return "unknown option for " + command.get_name() + ": " + argument;
}

// The checks of the values with a form of their own; false with `error` set.
bool CheckTyped(const CLI::App& command, const Typed& typed, CliOptions& options,
                std::string& error) {
    auto fail = [&error](std::string message) {
        error = std::move(message);
        return false;
    };
    // A value is copied only when its option was typed, so that the defaults in CliOptions, or an
    // unset value, stay as they are otherwise. Later checks depend on it: localBackup being set
    // means that --local-backup was given.
    if (Given(command, "--user")) options.user = typed.user;
    if (Given(command, "--password-file")) options.passwordFile = typed.passwordFile;
    if (Given(command, "--client-library")) options.clientLibrary = typed.clientLibrary;
    if (Given(command, "--page-size")) options.pageSize = typed.pageSize;
    if (Given(command, "--local-backup")) {
        if (typed.localBackup.empty()) return fail("--local-backup needs a file name or -");
        options.localBackup = typed.localBackup;
    }
    if (Given(command, "--silence-limit")) {
        const auto seconds = ReadInteger(typed.silenceLimit);
        // The search for other characters is stricter than a check of the value alone: a sign is
        // refused even where the number would be in range, as in "+30" or "-0".
        if (!seconds || *seconds < 0 ||
            typed.silenceLimit.find_first_not_of("0123456789 ") != std::string::npos)
            return fail("--silence-limit needs a number of seconds");
        // 0 passes as "no limit"; anything between it and the minimum is refused, since a server
        // that is merely busy would end the run.
        if (*seconds != 0 && *seconds < TServiceObject::kMinSilenceLimitSeconds)
            return fail("--silence-limit must be 0 (no limit) or at least " +
                        std::to_string(TServiceObject::kMinSilenceLimitSeconds) +
                        " seconds: a busy server can take seconds to answer");
        options.silenceLimit = *seconds;
    }
    if (Given(command, "--parallel-workers")) {
        // The length is checked first, so "08" is read as 8 but "064" is refused, although its
        // value would be in range.
        const auto workers = typed.parallelWorkers.size() <= 2
                                 ? ReadCount(typed.parallelWorkers, 1, 64)
                                 : std::nullopt;
        if (!workers) return fail("--parallel-workers needs a number from 1 to 64");
        options.parallelWorkers = *workers;
    }
    // The largest 32-bit signed number, 2147483647, so the results of ReadCount fit the int it
    // returns.
    constexpr long long kMost = std::numeric_limits<std::int32_t>::max();
    // 0 stands for "not given" from here on. It cannot be mistaken for a typed value, as the
    // smallest one accepted is 100.
    int verboseInterval = 0;
    if (Given(command, "--verbose-interval")) {
        const auto records = ReadCount(typed.verboseInterval, 100, kMost);
        if (!records)
            return fail("--verbose-interval needs a number of records from 100 to " +
                        std::to_string(kMost));
        verboseInterval = *records;
    }
    std::string statistics;
    if (Given(command, "--statistics")) {
        const auto columns = ReadStatistics(typed.statistics);
        if (!columns)
            return fail(
                "--statistics needs one or more of the letters T, D, R and W (time, delta, "
                "reads, writes), each once");
        statistics = *columns;
    }
    // These values are free text, so being empty is the one thing that can be wrong with them
    // here. The list covers all commands; an option that this command lacks comes back as null and
    // is passed over.
    for (const char* text : {"--skip-data", "--include-data", "--keyholder", "--key-name",
                             "--crypt", "--role", "--fix-fss-data", "--fix-fss-metadata"}) {
        const CLI::Option* option = command.get_option_no_throw(text);
        if (option && option->count() > 0 && option->as<std::string>().empty())
            return fail(std::string(text) + " needs a value that is not empty");
    }
    // The command has to be set in `options` before this function is called, as it decides which
    // switches get the shared values. A backup is done here. The other commands go on with the
    // restore switches; for online and verify, which have no option of those below, the remaining
    // checks find nothing.
    if (options.command == CliOptions::Command::Backup) {
        options.backupSwitches.role = typed.role;
        options.backupSwitches.statistics = statistics;
        options.backupSwitches.verboseInterval = verboseInterval;
        return true;
    }
    TRestoreSwitches& switches = options.restoreSwitches;
    switches.role = typed.role;
    switches.statistics = statistics;
    switches.verboseInterval = verboseInterval;
    if (Given(command, "--buffers")) {
        const auto buffers = ReadCount(typed.buffers, 1, kMost);
        if (!buffers)
            return fail("--buffers needs a number of page buffers from 1 to " +
                        std::to_string(kMost));
        switches.pageBuffers = *buffers;
    }
    // Neither flag leaves accessMode at its default.
    if (typed.readOnly && typed.readWrite)
        return fail("--read-only and --read-write exclude each other");
    if (typed.readOnly) switches.accessMode = TAccessMode::ReadOnly;
    if (typed.readWrite) switches.accessMode = TAccessMode::ReadWrite;
    if (Given(command, "--replica-mode")) {
        const auto mode = ReadReplicaMode(typed.replicaMode);
        if (!mode) return fail("--replica-mode needs none, read-only or read-write");
        switches.replicaMode = *mode;
    }
    return true;
}

// The proof's options against the rest; false with `error` set.
bool CheckProofOptions(CliOptions& options, bool haveDatabase, bool haveBackupFile,
                       std::string& error) {
    auto fail = [&error](std::string message) {
        error = std::move(message);
        return false;
    };
    // Comes before the split by command, so it holds for backup and verify alike.
    if (options.verifyInto && options.verifyInto->empty())
        return fail("--verify-into needs a folder on the server");
    if (options.command == CliOptions::Command::Backup) {
        // A folder for the scratch database makes sense only with a proof, so giving one asks for
        // the proof too. This has to come before the next check: "--local-backup - --verify-into
        // X" is then refused just as with --verify.
        if (options.verifyInto) options.verify = true;
        if (options.verify && options.localBackup == "-")
            return fail(
                "--verify reads the backup again for its test restore: keep it in a file, "
                "not on standard output");
        return true;
    }
    if (options.command != CliOptions::Command::Verify) return true;
    // The verify command has no --verify flag of its own; the option is set here, so that code
    // reading the options finds the proof asked for in both cases.
    options.verify = true;
    // After this check at least one backup is named. Without a database that leaves two cases
    // below: a backup on the server, which cannot be reached, or a local file, which is checked
    // against its checksum file alone.
    if (!haveBackupFile && !options.localBackup)
        return fail("verify needs --backup-file (with --database) or --local-backup");
    if (!haveDatabase) {
        if (haveBackupFile)
            return fail("--backup-file names a backup on a server: give its --database too");
        // Without a database there is no test restore, so "verify --local-backup a.fbk" passes but
        // the same with --verify-into X does not. With a database, "-" is accepted, as the backup
        // can then be read from standard input.
        if (options.verifyInto)
            return fail("--verify-into is the folder of a test restore, which needs --database");
        if (options.localBackup == "-")
            return fail(
                "verify --local-backup - needs --database: standard input has no "
                "checksum file beside it");
    }
    return true;
}

// Has to name the same commands as MakeCommands. ParseArguments calls get_subcommand only for
// names that pass here, and CLI11 throws for a name it does not know.
bool IsCommand(const std::string& name) {
    return name == "backup" || name == "restore" || name == "online" || name == "verify";
}

}  // namespace

// Returns nothing with `error` set when the arguments cannot be used. Help and version return
// options on which the later checks have not run, so a caller has to look at those two before
// anything else in them.
std::optional<CliOptions> ParseArguments(const std::vector<std::string>& args, std::string& error) {
    CliOptions options;
    Typed typed;
    // `options` and `typed` are declared first on purpose: the commands keep references to them,
    // and locals are destroyed in the reverse order.
    const auto commands = MakeCommands(options, typed);
    const bool named = !args.empty() && IsCommand(args[0]);
    // --help and --version win wherever they stand, even as another option's
    // value: a user who asks for either gets it.
    auto help = [&](const std::string& name) {
        options.help = true;
        options.helpText = kUsage;
        // A name that is no command, such as "" or "--help" itself, gets the general usage alone.
        // So "help nonsense" shows the usage and is no error.
        if (IsCommand(name)) {
            const CLI::App* command = commands->app.get_subcommand(name);
            options.helpText += "\nThe options of " + name + ", by group:\n\n" + command->help();
        }
        return options;
    };
    // "help restore" adds the options of restore to the usage. With more than two words, as in
    // "help restore now", the check below does not apply and "help" ends as an unknown command.
    const std::string first = args.empty() ? "" : args[0];
    // "help" and "help COMMAND", as other programs with commands have them.
    if (first == "help" && args.size() <= 2) return help(args.size() == 2 ? args[1] : "");
    auto version = [&] {
        options.version = true;
        return options;
    };
    // All arguments are searched for help before any is searched for --version, so "backup
    // --version -h" shows the help.
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h") return help(first);
    if (std::find(args.begin(), args.end(), "--version") != args.end()) return version();
    if (args.empty()) {
        error = "no command given";
        return std::nullopt;
    }
    // Reached only when neither help nor version was asked for, so "nonsense --help" still shows
    // the usage and "nonsense" alone is an error.
    if (!named) {
        error = "unknown command: " + args[0];
        return std::nullopt;
    }
    // `named` has ruled out other words, so what is left at the end can only be online.
    options.command = args[0] == "backup"    ? CliOptions::Command::Backup
                      : args[0] == "restore" ? CliOptions::Command::Restore
                      : args[0] == "verify"  ? CliOptions::Command::Verify
                                             : CliOptions::Command::Online;
    CLI::App& command = *commands->app.get_subcommand(args[0]);
    // CLI11 takes the arguments of this overload last one first and works from the back of the
    // vector: "backup --user X" has to arrive as X, --user, backup.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        // The exceptions for help, version and a missing value are all kinds of ParseError, so its
        // handler has to stay the last one; placed earlier, it would turn a request for help into
        // an error.
        commands->app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return help(first);  // as in -hx or --help=1
    } catch (const CLI::CallForVersion&) {
        return version();
    } catch (const CLI::ArgumentMismatch&) {
        // An option at the end without its value.
        std::string option = "an option";
        // Keeps the last argument that begins with a dash, as the option without a value is the
        // one at the end: "backup --database a --role" gives "--role needs a value".
        for (const std::string& arg : args)
            if (arg.starts_with("-")) option = arg;
        error = option + " needs a value";
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        error = e.what();
        return std::nullopt;
    }
    // allow_extras makes the parser collect what it does not know instead of throwing. Only the
    // first such argument is reported, and before any complaint about the form of a value.
    if (!command.remaining().empty()) {
        error = UnknownArgumentError(*commands, command, command.remaining().front());
        return std::nullopt;
    }
    // Has to come before the checks below, because it fills in localBackup, which they read.
    if (!CheckTyped(command, typed, options, error)) return std::nullopt;
    const bool haveDatabase = Given(command, "--database");
    // Bringing a database online involves no backup, so the database is all it needs.
    if (options.command == CliOptions::Command::Online) {
        if (!haveDatabase) {
            error = "--database is required";
            return std::nullopt;
        }
        return options;
    }
    // backupFile is a plain value that does not show whether it was typed, so the parser is asked;
    // localBackup shows it by being set.
    const bool haveBackupFile = Given(command, "--backup-file");
    if (haveBackupFile && options.localBackup) {
        error = "--backup-file and --local-backup exclude each other";
        return std::nullopt;
    }
    // Comes before the general rule below because verify has its own: it may run without a
    // database when the backup is a local file. That is also why verify returns right after it.
    if (!CheckProofOptions(options, haveDatabase, haveBackupFile, error)) return std::nullopt;
    if (options.command == CliOptions::Command::Verify) return options;
    // Left for backup and restore, which need a database and exactly one backup; that both kinds
    // were given has been ruled out above.
    if (!haveDatabase || (!haveBackupFile && !options.localBackup)) {
        error = "--database and --backup-file (or --local-backup) are required";
        return std::nullopt;
    }
    return options;
}

}  // namespace vendrill::cli
