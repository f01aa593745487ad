/*
 * Sends an open request to the opener that was set, or to the platform's, and passes the result
 * code to CheckShellResult.
 */
#include "ui/links/shell_open.h"

#include "ui/links/shell_result.h"

namespace vendrill {
namespace {

// Not owned: an opener set here must stay alive until it is replaced.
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
