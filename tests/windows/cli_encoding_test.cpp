// vendrill-cli.exe on a Russian Windows (ANSI code page 1251) against the
// stand-in client library: a Cyrillic database name on the command line
// reaches the library in windows-1251, and the library's windows-1251 status
// text comes out translated by its row, Cyrillic intact, as UTF-8 (the
// documented encoding of redirected output).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "test_server.h"

namespace {

namespace fs = std::filesystem;

fs::path ProgramFolder() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(std::wstring(self, length)).parent_path();
}

// The Unix path of a build product, as Wine's drive Z: shows it.
fs::path WinePath(const std::string& unixPath) {
    return fs::path(L"Z:" + fs::path(unixPath).make_preferred().wstring());
}

struct Result {
    DWORD exitCode = 0;
    std::string output;  // standard output and standard error together
};

// Runs a command line with its output going to a pipe, and waits for it.
Result RunCapturingOutput(const std::wstring& commandLine) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    std::wstring mutableLine = commandLine;
    Result result;
    const bool started = CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    CloseHandle(writeEnd);
    EXPECT_TRUE(started) << "cannot start " << GetLastError();
    if (!started) {
        CloseHandle(readEnd);
        return result;
    }
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &read, nullptr) && read > 0)
        result.output.append(buffer, read);
    CloseHandle(readEnd);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(CliEncodingTest, CyrillicGoesToTheLibraryInTheCodePageAndComesBackIntact) {
    ASSERT_EQ(GetACP(), 1251u) << "the Wine prefix runs as a Russian Windows";
    const vendrill::test::ScratchDir scratch;
    const fs::path record = scratch.path() / L"record.bin";
    SetEnvironmentVariableW(L"VENDRILL_STAND_IN_RECORD", record.wstring().c_str());
    SetEnvironmentVariableW(L"ISC_PASSWORD", L"masterkey");
    const std::wstring database = L"C:\\\u0411\u0430\u0437\u044b\\emp.fdb";  // C:\Базы\emp.fdb
    const fs::path cli = WinePath(VENDRILL_CLI_PATH);
    const fs::path library = ProgramFolder() / L"gds32.dll";
    const Result result = RunCapturingOutput(
        L"\"" + cli.wstring() + L"\" backup --database \"" + database +
        L"\" --backup-file C:\\emp.fbk --client-library \"" + library.wstring() + L"\"");

    EXPECT_EQ(result.exitCode, 1u) << result.output;
    EXPECT_EQ(ReadBytes(record), std::string("C:\\\xC1\xE0\xE7\xFB\\emp.fdb"))
        << "the database name reaches the library in windows-1251";
    // The row of "user name and password", then the library's own text.
    EXPECT_NE(result.output.find("Неверный логин или пароль"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Файл: C:\\Базы\\emp.fdb"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("\xD4\xE0\xE9\xEB"), std::string::npos)
        << "no windows-1251 bytes of the library's text are passed through";
}

}  // namespace
