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
#include "engine/service/sql_api.h"
#include "hang_limit.h"

namespace vendrill::test {
namespace {

namespace fs = std::filesystem;

constexpr long kRows = 1500000;

fs::path ProgramFolder() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(std::wstring(self, length)).parent_path();
}

std::string ReadShared(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

BOOL WINAPI IgnoreConsoleEvent(DWORD) {
    return TRUE;
}

// A program in a console window of its own, its output in a file.
class ConsoleProgram {
  public:
    ConsoleProgram(const std::wstring& commandLine, const fs::path& output) {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        const HANDLE file =
            CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        const HANDLE nothing =
            CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nothing;
        startup.hStdOutput = file;
        startup.hStdError = file;
        std::wstring line = commandLine;
        started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE,
                                  nullptr, nullptr, &startup, &process_);
        EXPECT_TRUE(started_) << "cannot start " << Utf8(commandLine) << ": " << GetLastError();
        CloseHandle(file);
        CloseHandle(nothing);
    }
    ~ConsoleProgram() {
        if (!started_) return;
        if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0)
            TerminateProcess(process_.hProcess, 1);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    ConsoleProgram(const ConsoleProgram&) = delete;
    ConsoleProgram& operator=(const ConsoleProgram&) = delete;

    // Sends a console event to every program of its console, as the
    // console's window does for the keys; this process shares the console
    // meanwhile and lets the event pass.
    bool SendConsoleEvent(DWORD event) {
        SetConsoleCtrlHandler(IgnoreConsoleEvent, TRUE);
        FreeConsole();
        if (!AttachConsole(process_.dwProcessId)) return false;
        const bool sent = GenerateConsoleCtrlEvent(event, 0);
        FreeConsole();
        return sent;
    }
    // The exit code, once the program has ended; nothing if it hangs.
    std::optional<DWORD> Ended() {
        if (!started_ ||
            WaitForSingleObject(process_.hProcess, kHangLimitMilliseconds) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

  private:
    bool started_ = false;
    PROCESS_INFORMATION process_{};
};

// Another client's attachment to the database, through the bridge, held for
// the whole test.
class OtherClient {
  public:
    OtherClient(const std::string& location, const TestServer& server)
        : sql_(*LoadSqlApi("gds32.dll")) {
        std::string dpb(1, static_cast<char>(isc_dpb_version1));
        for (auto [code, value] : {std::pair{isc_dpb_user_name, server.user},
                                   std::pair{isc_dpb_password, server.password}}) {
            dpb += static_cast<char>(code);
            dpb += static_cast<char>(value.size());
            dpb += value;
        }
        ISC_STATUS status[20] = {};
        sql_.attach_database(status, static_cast<short>(location.size()), location.c_str(),
                             &handle_, static_cast<short>(dpb.size()), dpb.data());
        EXPECT_NE(handle_, 0u) << "the other client could not attach";
    }
    ~OtherClient() {
        ISC_STATUS status[20] = {};
        if (handle_) sql_.detach_database(status, &handle_);
    }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;
    // The attachment still answers.
    bool Alive() {
        const char item = isc_info_page_size;
        char reply[32] = {};
        ISC_STATUS status[20] = {};
        sql_.database_info(status, &handle_, 1, &item, sizeof reply, reply);
        return !(status[0] == 1 && status[1] != 0) && reply[0] == isc_info_page_size;
    }

  private:
    const SqlApi& sql_;
    isc_db_handle handle_ = 0;
};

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
    // One database of a table of kRows rows, whose backup lasts seconds.
    const std::string& BigDatabase() {
        static const std::string location = [this] {
            fs::remove(LocalPath(server, "bridge-stop-big.fdb"));
            const std::string made = Location("bridge-stop-big.fdb");
            RunIsql(server, "create database '" + made +
                                "';\n"
                                "create table big (id integer not null, name varchar(60), "
                                "amount double precision);\ncommit;\nset term ^;\n"
                                "execute block as declare i integer = 0; begin while (i < " +
                                std::to_string(kRows) +
                                ") do begin\n  insert into big values (:i, 'row number ' || :i "
                                "|| ' of the big table', :i * 1.5);\n  i = i + 1; end end^\n"
                                "set term ;^\ncommit;\n");
            return made;
        }();
        return location;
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
    const std::string backupName = "bridge-stopped-ctrl-c.fbk";
    const std::wstring backupFile = LocalPath(server, backupName);
    fs::remove(backupFile);
    OtherClient other(location, server);
    ASSERT_TRUE(other.Alive());
    const fs::path output = fs::temp_directory_path() /
                            ("vendrill-stop-" + std::to_string(GetCurrentProcessId()) + ".txt");
    ConsoleProgram cli(L"\"" + (ProgramFolder() / L"vendrill-cli.exe").wstring() +
                           L"\" backup --database \"" + Wide(location) + L"\" --backup-file \"" +
                           Wide(ServerPath(server, backupName)) + L"\"",
                       output);
    // Stopped while the big table's rows are being written.
    ASSERT_TRUE(WaitUntil([&] {
        return ReadShared(output).find(" records written") != std::string::npos;
    })) << ReadShared(output);
    ASSERT_TRUE(cli.SendConsoleEvent(CTRL_C_EVENT)) << GetLastError();
    const std::optional<DWORD> exitCode = cli.Ended();
    ASSERT_TRUE(exitCode) << "vendrill-cli did not end: " << ReadShared(output);
    const std::string log = ReadShared(output);
    EXPECT_EQ(*exitCode, 128u + SIGINT) << log;
    EXPECT_NE(log.find("Stopped: the server has ended the backup."), std::string::npos) << log;
    EXPECT_EQ(log.find("closing file, committing, and finishing"), std::string::npos) << log;
    // A finished backup would have left its file; an ended one removes it.
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(backupFile); }))
        << "the server kept its backup file";
    EXPECT_TRUE(WaitUntil([&] { return ServiceAttachments(location) == 0; }));
    EXPECT_TRUE(other.Alive()) << "the other client's attachment was ended";
    EXPECT_EQ(BigRows(location), kRows);
    // The console may hold the file a moment longer.
    std::error_code ignored;
    fs::remove(output, ignored);
}

}  // namespace
}  // namespace vendrill::test
