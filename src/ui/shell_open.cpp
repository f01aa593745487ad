/*
 * Hands a target to the opener that was set, which is borrowed and not owned, or else to the
 * platform's, and throws on a failure code.
 */
#include "ui/shell_open.h"

#include "ui/shell_result.h"

namespace vendrill {
namespace {

TShellOpener* gOpener = nullptr;

}  // namespace

void SetShellOpener(TShellOpener* opener) {
    gOpener = opener;
}

void ShellOpen(TWindowHandle ownerWindow, const std::string& target) {
    TShellOpener& opener = gOpener ? *gOpener : PlatformShellOpener();
    CheckShellResult(opener.Open(ownerWindow, target));
}

}  // namespace vendrill
