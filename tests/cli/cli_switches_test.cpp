// Switches of the terminal program whose effect the restored database
// shows: the page size a restore keeps, data left out, and a restore the
// server leaves offline that `online` brings back.
#include <gtest/gtest.h>

#include "local_backup_fixture.h"

namespace vendrill {
namespace {

class CliSwitchesTest : public LocalBackupCliTest {
  protected:
    // A number of the database's row in MON$DATABASE.
    int HeaderValue(const std::string& location, const std::string& column) {
        const std::string out =
            test::RunIsql(location, server.user, server.password,
                          "set list on;\nselect " + column + " from mon$database;\n");
        const auto at = out.find(column);
        if (at == std::string::npos) return -1;
        return std::stoi(out.substr(at + column.size()));
    }
    // A backup on the server of `location`, made by the program.
    std::string BackUp(const std::string& location, const std::string& switches = "") {
        const std::string backup = server.DataPath(Unique("backup.fbk")).string();
        std::filesystem::remove(backup);
        const Outcome outcome =
            Shell("CLI backup --no-progress --database " + ShellQuote(location) +
                  " --backup-file " + ShellQuote(backup) + " " + switches);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        return backup;
    }
    // A fresh sample database, of this run alone.
    std::string FreshSample() {
        std::filesystem::remove(server.DataPath(Unique("sample.fdb")));
        return Sample();
    }
    // A fresh location for a restore.
    std::string Target(const std::string& name) {
        std::filesystem::remove(server.DataPath(Unique(name)));
        return server.Location(Unique(name));
    }
};

TEST_F(CliSwitchesTest, ARestoreKeepsTheBackupsPageSizeUnlessToldOtherwise) {
    const std::string database = Target("16k.fdb");
    test::RunCommand("printf '%s' " +
                     ShellQuote("create database '" + database +
                                "' page_size 16384;\ncreate table t (a integer);\n"
                                "insert into t values (1);\ncommit;\n") +
                     " | ISC_USER=" + ShellQuote(server.user) +
                     " ISC_PASSWORD=" + ShellQuote(server.password) + " isql-fb -q -bail -m");
    ASSERT_EQ(HeaderValue(database, "MON$PAGE_SIZE"), 16384);
    const std::string backup = BackUp(database);
    const std::pair<std::string, int> cases[] = {
        {"", 16384},
        {"--page-size 8192", 8192},
        {"--page-size 4096", 4096},
    };
    int n = 0;
    for (const auto& [switches, pageSize] : cases) {
        SCOPED_TRACE(switches);
        const std::string copy = Target("copy" + std::to_string(++n) + ".fdb");
        const Outcome outcome = Shell("CLI restore --no-progress --database " + ShellQuote(copy) +
                                      " --backup-file " + ShellQuote(backup) + " " + switches);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(HeaderValue(copy, "MON$PAGE_SIZE"), pageSize);
        EXPECT_EQ(test::TableRowCounts(copy, server.user, server.password).at("T"), 1);
    }
}

TEST_F(CliSwitchesTest, SkipDataLeavesTheTableEmptyOnEitherSide) {
    const std::string database = FreshSample();
    struct Case {
        std::string backupSwitches, restoreSwitches;
    };
    const Case cases[] = {
        {"--skip-data ORDERS", ""},
        {"", "--skip-data ORDERS"},
        {"--skip-data 'ORD%'", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backupSwitches + " | " + c.restoreSwitches);
        const std::string backup = BackUp(database, c.backupSwitches);
        const std::string copy = Target("copy" + std::to_string(++n) + ".fdb");
        const Outcome outcome =
            Shell("CLI restore --no-progress --database " + ShellQuote(copy) + " --backup-file " +
                  ShellQuote(backup) + " " + c.restoreSwitches);
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const auto counts = test::TableRowCounts(copy, server.user, server.password);
        EXPECT_EQ(counts.at("ORDERS"), 0);
        EXPECT_EQ(counts.at("CUSTOMER"), 250);
    }
}

// Without the customers the orders refer to, the server cannot activate the
// orders' foreign key: it leaves the restored database offline, and the run
// fails saying how to bring it online.
TEST_F(CliSwitchesTest, ARestoreLeftOfflineFailsAndOnlineBringsItBack) {
    const std::string backup = BackUp(FreshSample());
    const std::string copy = Target("offline.fdb");
    Outcome outcome = Shell("CLI restore --no-progress --database " + ShellQuote(copy) +
                            " --backup-file " + ShellQuote(backup) + " --skip-data CUSTOMER");
    EXPECT_EQ(outcome.exitCode, 1) << outcome.out << outcome.err;
    EXPECT_NE(outcome.err.find("vendrill-cli online --database " + copy), std::string::npos)
        << outcome.err;
    // Offline: in maintenance mode, which lets the administrator attach.
    EXPECT_NE(HeaderValue(copy, "MON$SHUTDOWN_MODE"), 0);

    outcome = Shell("CLI online --database " + ShellQuote(copy));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find(copy), std::string::npos) << outcome.out;
    EXPECT_TRUE(outcome.err.empty()) << outcome.err;
    EXPECT_EQ(HeaderValue(copy, "MON$SHUTDOWN_MODE"), 0);
    const auto counts = test::TableRowCounts(copy, server.user, server.password);
    EXPECT_EQ(counts.at("ORDERS"), 250);
    EXPECT_EQ(counts.at("CUSTOMER"), 0);

    // Once more: what was asked is so already.
    outcome = Shell("CLI online --database " + ShellQuote(copy));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find(copy + " is online already"), std::string::npos) << outcome.out;
    EXPECT_EQ(HeaderValue(copy, "MON$SHUTDOWN_MODE"), 0);

    // A database that is not there: the run fails with the server's message.
    outcome = Shell("CLI online --database " + ShellQuote(Target("missing.fdb")));
    EXPECT_EQ(outcome.exitCode, 1) << outcome.out;
    EXPECT_FALSE(outcome.err.empty());
}

}  // namespace
}  // namespace vendrill
