// <shellapi.h> needs what <windows.h> declares; the blank line keeps the
// formatter from sorting them.
#include <windows.h>

#include <shellapi.h>

#include "ui/links/shell_open.h"

namespace vendrill {
namespace {

class TWin32ShellOpener : public TShellOpener {
  public:
    std::intptr_t Open(TWindowHandle owner, const std::string& target) override {
        const HINSTANCE result = ShellExecuteA(reinterpret_cast<HWND>(owner), nullptr,
                                               target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        return reinterpret_cast<std::intptr_t>(result);
    }
};

}  // namespace

TShellOpener& PlatformShellOpener() {
    static TWin32ShellOpener opener;
    return opener;
}

}  // namespace vendrill
