#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace vendrill::test {

// A program in a console window of its own, its output going into a pipe of
// a small buffer: while the test does not read, the program soon waits to
// write, reads nothing more from the server, and so holds the server back.
class ConsoleProgram {
  public:
    static constexpr DWORD kPipeBuffer = 4096;

    explicit ConsoleProgram(const std::wstring& commandLine);
    ~ConsoleProgram();
    ConsoleProgram(const ConsoleProgram&) = delete;
    ConsoleProgram& operator=(const ConsoleProgram&) = delete;

    // Reads until the output holds `text` (true) or has ended (false); at
    // most one pipe buffer more than that.
    bool ReadUntil(const std::string& text);
    // Sends a console event to every program of its console, as the
    // console's window does for the keys; this process shares the console
    // meanwhile and lets the event pass.
    bool SendConsoleEvent(DWORD event);
    // Reads the output to its end and gives the exit code; nothing if the
    // program hangs.
    std::optional<DWORD> Ended();

    std::string output;

  private:
    bool started_ = false;
    HANDLE output_ = nullptr;
    PROCESS_INFORMATION process_{};
};

}  // namespace vendrill::test
