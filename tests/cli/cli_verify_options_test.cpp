// The proof's options as the parser reads them: backup --verify and
// --verify-into, the verify command, and the usage they refuse.
#include <gtest/gtest.h>

#include <sstream>

#include "cli_options.h"

namespace vendrill::cli {
namespace {

// Splits a case's line at white space into the arguments the parser takes. A stream never yields
// an empty word, so '' in the line stands for an empty argument: "--verify-into ''" becomes
// "--verify-into" and "". No other quoting is understood, so a value in a case cannot hold a
// space.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word == "''" ? "" : word);
    return words;
}

TEST(CliVerifyOptionsTest, TheProofsOptionsLandInTheirFields) {
    struct Case {
        std::string line;
        CliOptions::Command command;
        // True for the verify command without any --verify, and for a backup given only
        // --verify-into: naming the folder already asks for the proof.
        bool verify;
        // Optional, so that an option not given (nullopt) is told from one given with a value. The
        // database below is a plain string and is empty when not given, as in the last case.
        std::optional<std::string> verifyInto;
        std::string database;
        std::optional<std::string> localBackup;
    } cases[] = {
        {"backup --database h:/d.fdb --backup-file /b.fbk", CliOptions::Command::Backup, false,
         std::nullopt, "h:/d.fdb", std::nullopt},
        {"backup --database h:/d.fdb --backup-file /b.fbk --verify", CliOptions::Command::Backup,
         true, std::nullopt, "h:/d.fdb", std::nullopt},
        {"backup --database h:/d.fdb --local-backup b.fbk --verify-into /scratch",
         CliOptions::Command::Backup, true, "/scratch", "h:/d.fdb", "b.fbk"},
        {"backup --database h:/d.fdb --backup-file /b.fbk --verify --metadata-only",
         CliOptions::Command::Backup, true, std::nullopt, "h:/d.fdb", std::nullopt},
        {"verify --database h:/d.fdb --backup-file /b.fbk", CliOptions::Command::Verify, true,
         std::nullopt, "h:/d.fdb", std::nullopt},
        {"verify --database h:/d.fdb --local-backup - --verify-into C:\\scratch",
         CliOptions::Command::Verify, true, "C:\\scratch", "h:/d.fdb", "-"},
        {"verify --local-backup b.fbk", CliOptions::Command::Verify, true, std::nullopt, "",
         "b.fbk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string error;
        const auto options = ParseArguments(Words(c.line), error);
        // Stops the test here on a refusal, since the lines below read through the result.
        ASSERT_TRUE(options) << error;
        EXPECT_EQ(options->command, c.command);
        EXPECT_EQ(options->verify, c.verify);
        EXPECT_EQ(options->verifyInto, c.verifyInto);
        EXPECT_EQ(options->database, c.database);
        EXPECT_EQ(options->localBackup, c.localBackup);
    }
}

// Each line breaks one rule and names the message that rule must give. The lines matter as much
// for what they do hold: "verify --backup-file /b.fbk" lacks only its --database, so a general
// complaint about missing options would fail the case.
TEST(CliVerifyOptionsTest, UsageTheProofCannotHaveIsRefusedWithItsReason) {
    struct Case {
        std::string line;
        // The start of the message, not the whole of it.
        std::string error;
    } cases[] = {
        {"verify", "verify needs --backup-file (with --database) or --local-backup"},
        {"verify --database h:/d.fdb",
         "verify needs --backup-file (with --database) or --local-backup"},
        {"verify --backup-file /b.fbk",
         "--backup-file names a backup on a server: give its --database too"},
        {"verify --local-backup -", "verify --local-backup - needs --database"},
        {"verify --local-backup b.fbk --verify-into /s",
         "--verify-into is the folder of a test restore, which needs --database"},
        {"verify --database h:/d.fdb --backup-file /b.fbk --local-backup b.fbk",
         "--backup-file and --local-backup exclude each other"},
        {"verify --database h:/d.fdb --backup-file /b.fbk --metadata-only",
         "--metadata-only is an option of backup and restore, not of verify"},
        {"verify --database h:/d.fdb --backup-file /b.fbk --zip",
         "--zip is an option of backup, not of verify"},
        {"backup --database h:/d.fdb --local-backup - --verify",
         "--verify reads the backup again for its test restore"},
        {"backup --database h:/d.fdb --backup-file /b.fbk --verify-into ''",
         "--verify-into needs a folder on the server"},
        {"restore --database h:/d.fdb --backup-file /b.fbk --verify",
         "--verify is an option of backup, not of restore"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string error;
        EXPECT_FALSE(ParseArguments(Words(c.line), error));
        // Comparing only the start leaves the parser free to add advice after the reason. The
        // message that came is printed when it differs.
        EXPECT_TRUE(error.starts_with(c.error)) << error;
    }
}

// Asking for help is no refusal: "verify" alone is refused in the test above for naming no backup,
// but with --help the parser returns options whose helpText is filled. The phrases looked for are
// the ones a user needs to find the proof and to read its exit status in a script.
TEST(CliVerifyOptionsTest, TheHelpTellsTheProofAndItsExitStatus) {
    std::string error;
    const auto options = ParseArguments({"verify", "--help"}, error);
    ASSERT_TRUE(options);
    EXPECT_NE(options->helpText.find("vendrill-cli verify"), std::string::npos);
    EXPECT_NE(options->helpText.find("--verify-into"), std::string::npos);
    EXPECT_NE(options->helpText.find("The proof by a test restore"), std::string::npos);
    EXPECT_NE(options->helpText.find("A failed proof exits with status 3"), std::string::npos);
    const auto backup = ParseArguments({"backup", "--help"}, error);
    ASSERT_TRUE(backup);
    EXPECT_NE(backup->helpText.find("prove it by a test restore"), std::string::npos);
}

}  // namespace
}  // namespace vendrill::cli
