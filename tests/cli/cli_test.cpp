// Runs the real vendrill-cli program.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <fstream>
#include <iterator>

#include "database_tools.h"
#include "test_server.h"

namespace vendrill {
namespace {

using test::ShellQuote;

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the program with the given arguments; `environment` is put before it.
Outcome Cli(const std::string& arguments, const std::string& environment = "") {
    test::ScratchDir scratch;
    const auto out = scratch.path() / "out", err = scratch.path() / "err";
    const std::string command = "env -u ISC_USER -u ISC_PASSWORD " + environment + " " +
                                ShellQuote(VENDRILL_CLI_PATH) + " " + arguments + " </dev/null >" +
                                out.string() + " 2>" + err.string();
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
}

TEST(CliUsageTest, BadUsageExitsWithTwo) {
    const char* cases[] = {
        "",
        "verify --database a:b --backup-file x",
        "backup --backup-file x",
        "backup --database a:b",
        "backup --database",
        "backup --database a:b --backup-file x --password secret",
        "backup --database a:b --backup-file x --page-size 4096",
        "restore --database a:b --backup-file x --ignore-checksums",
    };
    for (const char* arguments : cases) {
        Outcome outcome = Cli(arguments);
        EXPECT_EQ(outcome.exitCode, 2) << arguments;
        EXPECT_NE(outcome.err.find("usage:"), std::string::npos) << arguments;
        EXPECT_TRUE(outcome.out.empty()) << arguments;
    }
}

TEST(CliUsageTest, RunErrorsExitWithOneAndTheirMessage) {
    Outcome outcome = Cli("backup --database emp.fdb --backup-file x.fbk");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "Database name decomposition error.\n");
    outcome = Cli("backup --database srv:x --backup-file x --client-library libnothing.so.9",
                  "ISC_PASSWORD=x");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "Can't load library libnothing.so.9 \n");
}

class CliServerTest : public testing::Test {
  protected:
    CliServerTest() : server(test::RequireTestServer()) {}
    std::string Credentials() const {
        return "ISC_USER=" + ShellQuote(server.user) +
               " ISC_PASSWORD=" + ShellQuote(server.password);
    }
    const test::TestServer& server;
};

TEST_F(CliServerTest, BacksUpAndRestoresPrintingEveryLine) {
    const std::string database = server.Location("cli-sample.fdb");
    test::CreateSampleDatabase(database, server.user, server.password);
    const std::string backup = server.DataPath("cli-sample.fbk").string();
    Outcome outcome = Cli("backup --database " + ShellQuote(database) + " --backup-file " +
                              ShellQuote(backup) + " --metadata-only",
                          Credentials());
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(outcome.err.empty());
    EXPECT_TRUE(outcome.out.starts_with("gbak:")) << outcome.out;
    // The final empty line of a completed run, after the server's last line.
    EXPECT_TRUE(outcome.out.ends_with("\n\n") && !outcome.out.ends_with("\n\n\n")) << outcome.out;

    // The password may come from the first line of a file; the user from --user.
    test::ScratchDir scratch;
    const auto passwordFile = scratch.path() / "password";
    std::ofstream(passwordFile) << server.password << "\nsecond line\n";
    const std::string copy = server.Location("cli-copy.fdb");
    outcome = Cli("restore --database " + ShellQuote(copy) + " --backup-file " +
                  ShellQuote(backup) + " --user " + ShellQuote(server.user) +
                  " --page-size 16384 --password-file " + ShellQuote(passwordFile.string()));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("gbak:finishing, closing, and going home"), std::string::npos);
    auto counts = test::TableRowCounts(copy, server.user, server.password);
    EXPECT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts.at("CUSTOMER"), 0);
}

TEST_F(CliServerTest, WrongPasswordPrintsTheTranslatedMessage) {
    Outcome outcome =
        Cli("backup --database " + ShellQuote(server.Location("any.fdb")) + " --backup-file x.fbk",
            "ISC_PASSWORD=wrong-" + ShellQuote(server.password));
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(outcome.out.empty());
    EXPECT_TRUE(outcome.err.starts_with("Неверный логин или пароль\n")) << outcome.err;
    EXPECT_NE(outcome.err.find("user name and password are not defined"), std::string::npos);
    EXPECT_EQ(outcome.err.find('\r'), std::string::npos);
    // The services of the terminal program have no name to put before the text.
    EXPECT_EQ(outcome.err.find("pFIB"), std::string::npos);
}

}  // namespace
}  // namespace vendrill
