// vendrill-cli.exe stopped as a Windows user stops it: Ctrl-C in its console
// window reaches it as a console event, from a process that shares the
// console. The stop is checked on the server, through the client bridge.
// (Wine 8.0 delivers Ctrl-C so; it refuses to send Ctrl-Break, and ends a
// closed console's programs without the close event.)
#include <windows.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bridge_tools.h"
#include "console_program.h"
#include "hang_limit.h"
#include "other_client.h"

namespace vendrill::test {
namespace {

namespace fs = std::filesystem;

constexpr long kRows = 100000;
constexpr int kTables = 1000;
// How far the server can be ahead of the line the test has read once the
// program waits to write: the pipe's buffer and the test's read, one reply
// of the program's (its buffer's size) and the server's own buffer of 1 KB.
constexpr std::size_t kServerLead = 2 * 4096 + 32000 + 1024;

fs::path ProgramFolder() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(std::wstring(self, length)).parent_path();
}

long FirstNumber(const std::string& text) {
    const std::size_t digit = text.find_first_of("0123456789");
    return digit == std::string::npos ? -1 : std::stol(text.substr(digit));
}

class CliStopTest : public testing::Test {
  protected:
    CliStopTest() : server(RequireTestServer()) {
        SetEnvironmentVariableW(L"ISC_USER", Wide(server.user).c_str());
        SetEnvironmentVariableW(L"ISC_PASSWORD", Wide(server.password).c_str());
    }

    std::string Location(const std::string& fileName) const {
        return server.host + ":" + ServerPath(server, fileName);
    }
    // One database per server of a table of kRows rows and kTables empty
    // ones, whose backup's output is long.
    const std::string& BigDatabase() {
        static const std::string location = [this] {
            fs::remove(LocalPath(server, "bridge-stop-big.fdb"));
            const std::string made = Location("bridge-stop-big.fdb");
            RunIsql(server,
                    "create database '" + made +
                        "';\n"
                        "create table big (id integer not null, name varchar(60), "
                        "amount double precision);\ncommit;\nset term ^;\n"
                        "execute block as declare i integer = 0; begin while (i < " +
                        std::to_string(kRows) +
                        ") do begin\n  insert into big values (:i, 'row number ' || :i "
                        "|| ' of the big table', :i * 1.5);\n  i = i + 1; end\n"
                        "  i = 0; while (i < " +
                        std::to_string(kTables) +
                        ") do begin\n  execute statement 'create table stop_test_table_' || "
                        "lpad(i, 5, '0') || ' (id integer, note varchar(40))';\n  i = i + 1; "
                        "end end^\nset term ;^\ncommit;\n");
            return made;
        }();
        return location;
    }
    // The bytes of a whole backup's output after its first line.
    std::size_t OutputAfterTheFirstLine() {
        static const std::size_t size = [this] {
            const std::string name = "bridge-stop-whole.fbk";
            const ProgramRun run =
                RunProgram(Cli() + L" backup --database \"" + Wide(BigDatabase()) +
                           L"\" --backup-file \"" + Wide(ServerPath(server, name)) + L"\"");
            EXPECT_EQ(run.exitCode, 0u) << run.output;
            fs::remove(LocalPath(server, name));
            const std::size_t firstLine = run.output.find('\n');
            return firstLine == std::string::npos ? 0 : run.output.size() - firstLine - 1;
        }();
        return size;
    }
    static std::wstring Cli() {
        return L"\"" + (ProgramFolder() / L"vendrill-cli.exe").wstring() + L"\"";
    }
    // The attachments that services made to the database: those with no
    // client process (isql and the tests' clients name theirs).
    long ServiceAttachments(const std::string& location) {
        return FirstNumber(RunIsql(server, "connect '" + location +
                                               "';\nset list on;\nselect count(*) from "
                                               "mon$attachments where mon$system_flag = 0 and "
                                               "mon$remote_process is null;\n"));
    }
    long BigRows(const std::string& location) {
        return FirstNumber(RunIsql(
            server, "connect '" + location + "';\nset list on;\nselect count(*) from big;\n"));
    }

    const TestServer& server;
};

TEST_F(CliStopTest, CtrlCEndsTheServersBackupAndNobodyElses) {
    const std::string location = BigDatabase();
    // What follows the first line keeps the server from its end until the
    // stop reaches it.
    ASSERT_GT(OutputAfterTheFirstLine(), kServerLead + 4096);
    const std::string backupName = "bridge-stopped-ctrl-c.fbk";
    const std::wstring backupFile = LocalPath(server, backupName);
    fs::remove(backupFile);
    OtherClient other(location, server, "gds32.dll");
    ASSERT_TRUE(other.Alive());
    ConsoleProgram cli(Cli() + L" backup --database \"" + Wide(location) + L"\" --backup-file \"" +
                       Wide(ServerPath(server, backupName)) + L"\"");
    // The server's first line: its backup has begun.
    ASSERT_TRUE(cli.ReadUntil("\n")) << cli.output;
    ASSERT_TRUE(cli.SendConsoleEvent(CTRL_C_EVENT)) << GetLastError();
    const std::optional<DWORD> exitCode = cli.Ended();
    ASSERT_TRUE(exitCode) << "vendrill-cli did not end: " << cli.output;
    const std::string& log = cli.output;
    EXPECT_EQ(*exitCode, 128u + SIGINT) << log;
    EXPECT_NE(log.find("Stopped: the server has ended the backup."), std::string::npos) << log;
    EXPECT_EQ(log.find("closing file, committing, and finishing"), std::string::npos) << log;
    // A finished backup would have left its file; an ended one removes it.
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(backupFile); }))
        << "the server kept its backup file";
    EXPECT_TRUE(WaitUntil([&] { return ServiceAttachments(location) == 0; }));
    EXPECT_TRUE(other.Alive()) << "the other client's attachment was ended";
    EXPECT_EQ(BigRows(location), kRows);
}

}  // namespace
}  // namespace vendrill::test
