// <shellapi.h> needs what <windows.h> declares; the blank line keeps the
// formatter from sorting them.
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "text/wide_text_win.h"
#include "ui/links/shell_open.h"

namespace vendrill {
namespace {

class TWin32ShellOpener : public TShellOpener {
  public:
    std::intptr_t Open(TWindowHandle owner, const std::string& target) override {
        // The program's text is UTF-8; the shell gets it as UTF-16.
        const std::wstring wide = Utf8ToWide(target);
        const HINSTANCE result = ShellExecuteW(reinterpret_cast<HWND>(owner), nullptr, wide.c_str(),
                                               nullptr, nullptr, SW_SHOWNORMAL);
        return reinterpret_cast<std::intptr_t>(result);
    }
};

}  // namespace

TShellOpener& PlatformShellOpener() {
    static TWin32ShellOpener opener;
    return opener;
}

}  // namespace vendrill
