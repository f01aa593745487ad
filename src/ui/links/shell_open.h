#pragma once

#include <cstdint>
#include <string>

namespace vendrill {

// A native window handle (HWND on Windows), the owner of what the shell shows.
using TWindowHandle = std::uintptr_t;

// The desktop shell's open request: opens a target (a web address, a file)
// with its default action and returns ShellExecute's result code, a value
// above 32 on success.
class TShellOpener {
  public:
    virtual ~TShellOpener() = default;
    virtual std::intptr_t Open(TWindowHandle owner, const std::string& target) = 0;
};

// The opener of this platform: ShellExecute on Windows, the desktop's URL
// opener elsewhere.
TShellOpener& PlatformShellOpener();

// Makes ShellOpen use another opener; nullptr goes back to the platform's.
void SetShellOpener(TShellOpener* opener);

// Asks the shell to open the target and raises EMyException for a failure
// code that has a message (CheckShellResult).
void ShellOpen(TWindowHandle ownerWindow, const std::string& target);

}  // namespace vendrill
