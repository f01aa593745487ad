/*
 * Starts a program with its output and errors joined in one pipe and its input empty, and lets a
 * test follow it. ReadUntil and Ended both add what they read to `output`, so after Ended has
 * drained the pipe, ReadUntil finds only text already gathered. The destructor ends a program that
 * still runs.
 */
#include "console_program.h"

#include <gtest/gtest.h>

#include <thread>

#include "bridge_tools.h"
#include "hang_limit.h"

namespace vendrill::test {
namespace {

BOOL WINAPI IgnoreConsoleEvent(DWORD) {
    // TRUE marks the event as handled, so the default handler does not end this process.
    return TRUE;
}

}  // namespace

ConsoleProgram::ConsoleProgram(const std::wstring& commandLine) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE writeEnd = nullptr;
    EXPECT_TRUE(CreatePipe(&output_, &writeEnd, &inherit, kPipeBuffer));
    // Only the write end is for the child to inherit.
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    const HANDLE nothing =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    // CreateProcessW may write into its command line, so it gets a copy.
    std::wstring line = commandLine;
    started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE,
                              nullptr, nullptr, &startup, &process_);
    EXPECT_TRUE(started_) << "cannot start " << Utf8(commandLine) << ": " << GetLastError();
    // The child has its own copy; with this one open, reads would never see the pipe end.
    CloseHandle(writeEnd);
    CloseHandle(nothing);
}

ConsoleProgram::~ConsoleProgram() {
    CloseHandle(output_);
    if (!started_) return;
    if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0)
        TerminateProcess(process_.hProcess, 1);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

bool ConsoleProgram::ReadUntil(const std::string& text) {
    char buffer[kPipeBuffer];
    DWORD read = 0;
    // Searches all output so far, so text read earlier returns true without another read.
    while (output.find(text) == std::string::npos) {
        if (!ReadFile(output_, buffer, sizeof buffer, &read, nullptr) || read == 0) return false;
        output.append(buffer, read);
    }
    return true;
}

bool ConsoleProgram::SendConsoleEvent(DWORD event) {
    SetConsoleCtrlHandler(IgnoreConsoleEvent, TRUE);
    // A process can be attached to only one console at a time.
    FreeConsole();
    if (!AttachConsole(process_.dwProcessId)) return false;
    const bool sent = GenerateConsoleCtrlEvent(event, 0);
    FreeConsole();
    return sent;
}

std::optional<DWORD> ConsoleProgram::Ended() {
    if (!started_) return std::nullopt;
    // The output is read on while the program runs, so that it cannot wait
    // to write; the pipe ends with the program.
    std::string rest;
    std::thread reader([this, &rest] {
        char buffer[kPipeBuffer];
        DWORD read = 0;
        while (ReadFile(output_, buffer, sizeof buffer, &read, nullptr) && read > 0)
            rest.append(buffer, read);
    });
    const bool ended =
        WaitForSingleObject(process_.hProcess, kHangLimitMilliseconds) == WAIT_OBJECT_0;
    // Ending the program also closes its end of the pipe, which lets the reader finish before the
    // join.
    if (!ended) TerminateProcess(process_.hProcess, 1);
    reader.join();
    output += rest;
    if (!ended) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
}

}  // namespace vendrill::test
