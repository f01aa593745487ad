/*
 * Runs programs and shell commands for the tests that meet a Linux database server from a Windows
 * program under Wine. RunProgram starts a process and collects its output through a pipe. RunLinux
 * builds on it for commands that it cannot wait for, by writing a script into the server's data
 * folder and watching for a status file there. RunIsql hands SQL to RunLinux, and the sample
 * database functions hand theirs to RunIsql, so a failing statement surfaces as a failure of the
 * calling test. The helper files have fixed names within a process, so these calls must follow one
 * another and not overlap.
 */
#include "bridge_tools.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "hang_limit.h"

namespace vendrill::test {
namespace {

// The handle is inheritable so that a child process can use it as a standard stream. Writing
// empties or creates the file, reading needs it to exist, and a failed open gives
// INVALID_HANDLE_VALUE, not null.
HANDLE OpenInherited(const std::wstring& path, bool write) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ,
                       &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// The names of this process's files in the server's data folder: the test
// programs that share a server run side by side.
std::string OwnName(const std::string& name) {
    return "bridge-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

}  // namespace

std::wstring Wide(const std::string& utf8) {
    // The conversion call reports an error for a length of zero, so empty text is answered here.
    if (utf8.empty()) return {};
    // The first call measures and the second fills. The length passed excludes the terminator, so
    // none ends up in the result: the two bytes of "я" become one wchar_t.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                        nullptr, nullptr);
    return text;
}

ProgramRun RunProgram(const std::wstring& commandLine, const std::wstring& inputFile,
                      const std::wstring& outputFile) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    // The child must not inherit the reading end; it gets the writing end alone.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    // Null stands for a stream that was not named, which keeps it apart from a failed open.
    HANDLE input = inputFile.empty() ? nullptr : OpenInherited(inputFile, false);
    HANDLE output = outputFile.empty() ? nullptr : OpenInherited(outputFile, true);
    EXPECT_NE(input, INVALID_HANDLE_VALUE);
    EXPECT_NE(output, INVALID_HANDLE_VALUE);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input ? input : GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output ? output : writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets a copy.
    std::wstring mutableLine = commandLine;
    ProgramRun run;
    const bool started = CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    // The child has its own copies by now. While this process held the writing end open, the read
    // loop below would never see the end of the pipe.
    CloseHandle(writeEnd);
    if (input) CloseHandle(input);
    if (output) CloseHandle(output);
    EXPECT_TRUE(started) << "cannot start " << Utf8(commandLine) << ": " << GetLastError();
    if (!started) {
        CloseHandle(readEnd);
        return run;
    }
    char buffer[4096];
    DWORD read = 0;
    // The pipe is drained before the wait for the process: a child with more output than the pipe
    // holds would block in its write and never exit.
    while (ReadFile(readEnd, buffer, sizeof(buffer), &read, nullptr) && read > 0)
        run.output.append(buffer, read);
    CloseHandle(readEnd);
    // A Linux program that Wine starts comes back with no process handle and
    // a thread handle that is none of ours: closing it would close whatever
    // handle of this process has that value.
    if (process.hProcess) {
        // Without a process handle this is passed over and exitCode keeps its 0, so the result
        // then says nothing about success.
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    return run;
}

std::string ServerPath(const TestServer& server, const std::string& fileName) {
    return server.dataDir.generic_string() + "/" + fileName;
}

std::wstring LocalPath(const TestServer& server, const std::string& fileName) {
    // A data folder /srv/data and the file a.sql give Z:\srv\data\a.sql.
    std::wstring path = L"Z:" + Wide(ServerPath(server, fileName));
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

std::string RunLinux(const TestServer& server, const std::string& command) {
    // Wine starts a Linux program without waiting for it, and gives it the
    // streams of its own process: the command runs in a shell that writes
    // its output to a file, and its exit status last, to another.
    const std::string script = OwnName("command.sh");
    const std::string outputName = OwnName("command.out");
    const std::string statusName = OwnName("command.status");
    const std::wstring output = LocalPath(server, outputName);
    const std::wstring status = LocalPath(server, statusName);
    // A status file left by an earlier call would end the wait below at once, with the wrong
    // result.
    std::filesystem::remove(output);
    std::filesystem::remove(status);
    {
        // Binary mode keeps the line ends as the shell needs them, and the block closes the file
        // before the shell reads it.
        std::ofstream out(std::filesystem::path(LocalPath(server, script)), std::ios::binary);
        // The parentheses run the command in a subshell, so an "exit" in it still lets the status
        // be written. The status appears under its final name by a rename, so once it exists it is
        // complete.
        out << "cd \"$(dirname \"$0\")\"\n(" << command << ") >" << outputName
            << " 2>&1 </dev/null\n"
               "echo $? >"
            << statusName << ".new && mv " << statusName << ".new " << statusName << "\n";
    }
    RunProgram(Wide("/bin/sh " + ServerPath(server, script)));
    if (!WaitUntil([&] { return std::filesystem::exists(status); })) {
        ADD_FAILURE() << "no end of " << command;
        return {};
    }
    int exitCode = -1;
    std::ifstream{std::filesystem::path(status)} >> exitCode;
    std::ifstream in{std::filesystem::path(output), std::ios::binary};
    std::string text{std::istreambuf_iterator<char>(in), {}};
    // Windows refuses to delete a file that is still open this way, so the stream is closed before
    // the removal.
    in.close();
    for (const std::wstring& file : {output, status, LocalPath(server, script)})
        std::filesystem::remove(file);
    EXPECT_EQ(exitCode, 0) << command << "\n" << text;
    return text;
}

std::string RunIsql(const TestServer& server, const std::string& script) {
    const std::string file = OwnName("script.sql");
    {
        std::ofstream out(std::filesystem::path(LocalPath(server, file)), std::ios::binary);
        out << script;
    }
    // The bare file name works because RunLinux changes to the data folder first. With -bail,
    // isql-fb stops at the first failed statement and exits with a nonzero status, which RunLinux
    // reports.
    return RunLinux(server, "LC_ALL=C.UTF-8 isql-fb -q -bail -user '" + server.user +
                                "' -password '" + server.password + "' -i " + file);
}

// The order by id makes the text of two databases with the same rows comparable.
std::string SampleRows(const TestServer& server, const std::string& location) {
    return RunIsql(server, "connect '" + location +
                               "';\nselect * from customer order by id;\n"
                               "select * from orders order by id;\n");
}

// Both tables get 300 rows with ids 0 to 299, each customer before the order that refers to it.
// The amount is 1.5 times the id, so big_orders starts at id 67 (100.5) and shows 233 rows. The
// terminator is changed to ^ around the block because its statements contain semicolons.
void CreateSample(const TestServer& server, const std::string& location) {
    RunIsql(server,
            "create database '" + location +
                "';\n"
                "create table customer (id integer not null primary key, name varchar(40));\n"
                "create table orders (id integer not null primary key, customer_id integer "
                "references customer(id), amount numeric(12,2), note varchar(60));\n"
                "create index orders_amount on orders(amount);\n"
                "create view big_orders as select * from orders where amount > 100;\n"
                "set term ^;\n"
                "execute block as declare i integer = 0; begin\n"
                "  while (i < 300) do begin\n"
                "    insert into customer values (:i, 'клиент ' || :i);\n"
                "    insert into orders values (:i, :i, :i * 1.5, 'заметка ' || :i);\n"
                "    i = i + 1; end end^\n"
                "set term ;^\n"
                "commit;\n");
}

}  // namespace vendrill::test
