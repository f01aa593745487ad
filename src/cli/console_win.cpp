// <shellapi.h> needs what <windows.h> declares; the blank line keeps the
// formatter from sorting them.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>

#include "console.h"
#include "text/wide_text_win.h"

namespace vendrill::cli {
namespace {

using vendrill::Utf8ToWide;
using vendrill::WideToUtf8;

// GetConsoleMode fails for a file or a pipe, which is what tells them from a console. A program
// started without standard handles gets null.
bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

void Write(DWORD which, FILE* stream, std::string_view text) {
    const HANDLE handle = GetStdHandle(which);
    if (!IsConsole(handle)) {
        std::fwrite(text.data(), 1, text.size(), stream);
        std::fflush(stream);
        return;
    }
    // Text still waiting in the stream goes out first, as WriteConsoleW bypasses stdio and would
    // overtake it.
    std::fflush(stream);
    const std::wstring wide = Utf8ToWide(text);
    std::size_t done = 0;
    while (done < wide.size()) {
        // Long text goes in pieces: 20000 units as 8192, 8192 and 3616. `done` grows by what was
        // written, so a short write goes on from where it ended.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
        DWORD written = 0;
        if (!WriteConsoleW(handle, wide.data() + done, chunk, &written, nullptr) || written == 0)
            return;
        done += written;
    }
}

// Atomic, since the system calls the handler on a thread of its own.
std::atomic<void (*)(int)> g_onConsoleEvent{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    void (*const onEvent)(int) = g_onConsoleEvent;
    if (!onEvent) return FALSE;
    switch (event) {
        case CTRL_C_EVENT:
            onEvent(SIGINT);
            return TRUE;
        case CTRL_BREAK_EVENT:
            onEvent(SIGBREAK);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            onEvent(SIGTERM);
            // The run's own end ends the program, this thread with it.
            Sleep(INFINITE);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void ForwardConsoleEvents(void (*onEvent)(int signalNumber)) {
    // Set before the handler is installed, so that the first event already finds it.
    g_onConsoleEvent = onEvent;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

std::vector<std::string> ProgramArguments(int, char**) {
    int count = 0;
    // The arguments come from the UTF-16 command line, as `argv` holds them in the ANSI code page.
    // The array and its strings are one block, freed by one LocalFree.
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide && i < count; ++i) arguments.push_back(WideToUtf8(wide[i]));
    if (wide) LocalFree(wide);
    return arguments;
}

void WriteOutput(std::string_view text) {
    Write(STD_OUTPUT_HANDLE, stdout, text);
}

void WriteError(std::string_view text) {
    Write(STD_ERROR_HANDLE, stderr, text);
}

std::string ReadHiddenConsoleLine(std::string_view prompt) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &saved)) return {};
    WriteError(prompt);
    // Line input stays on, so the read ends at Enter and Backspace works.
    SetConsoleMode(input, (saved | ENABLE_LINE_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    std::wstring line;
    wchar_t buffer[256];
    for (;;) {
        DWORD read = 0;
        // A line longer than 256 units takes several reads, up to its line break.
        if (!ReadConsoleW(input, buffer, 256, &read, nullptr) || read == 0) break;
        line.append(buffer, read);
        if (line.find(L'\n') != std::wstring::npos) break;
    }
    SetConsoleMode(input, saved);
    // The Enter typed was not echoed, so the line break is written here.
    WriteError("\n");
    const std::size_t end = line.find_first_of(L"\r\n");
    if (end != std::wstring::npos) line.erase(end);
    return WideToUtf8(line);
}

}  // namespace vendrill::cli
