/*
 * Runs a hook through CreateProcessW, which takes one command line instead of a list, so RunHook
 * quotes and joins the arguments first. It then waits without a time limit and returns the exit
 * code.
 */
#include <windows.h>

#include "errors/exceptions.h"
#include "job_hooks.h"
#include "text/wide_text_win.h"

namespace vendrill::jobs {
namespace {

// One argument as the C runtime's parser of a command line reads it back.
std::wstring QuoteArgument(const std::wstring& arg) {
    // An empty argument needs quotes too, or it would vanish from the line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: one backslash and a quote become three
        // backslashes and a quote.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // Doubled, so that the last one does not escape the closing quote.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

}  // namespace

int RunHook(const std::vector<std::string>& command, const TEnvironment& environment) {
    // The hook inherits this process's environment, with the job's variables.
    for (const auto& [name, value] : environment)
        SetEnvironmentVariableW(Utf8ToWide(name).c_str(), Utf8ToWide(value).c_str());
    std::wstring line;
    for (const std::string& arg : command)
        line += (line.empty() ? L"" : L" ") + QuoteArgument(Utf8ToWide(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, hence the mutable buffer.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        throw Exception("Cannot run the hook " + command[0] + ": error " +
                        std::to_string(GetLastError()));
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}

}  // namespace vendrill::jobs
