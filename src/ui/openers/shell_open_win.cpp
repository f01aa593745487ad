// <shellapi.h> needs what <windows.h> declares; the blank line keeps the
// formatter from sorting them.
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "ui/links/shell_open.h"

namespace vendrill {
namespace {

class TWin32ShellOpener : public TShellOpener {
  public:
    std::intptr_t Open(TWindowHandle owner, const std::string& target) override {
        // The program's text is UTF-8; the shell gets it as UTF-16.
        std::wstring wide;
        const int size = static_cast<int>(target.size());
        const int length = MultiByteToWideChar(CP_UTF8, 0, target.data(), size, nullptr, 0);
        if (length > 0) {
            wide.resize(static_cast<std::size_t>(length));
            MultiByteToWideChar(CP_UTF8, 0, target.data(), size, wide.data(), length);
        }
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
