#include "ui/openers/shell_open_desktop.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

#include "ui/links/shell_open.h"
#include "ui/program/ansi_text.h"

namespace vendrill {
namespace {

class TDesktopShellOpener : public TShellOpener {
  public:
    std::intptr_t Open(TWindowHandle, const std::string& target) override {
        return OpenWithDesktop(DesktopUrlForTarget(AnsiToQString(target)));
    }
};

}  // namespace

QUrl DesktopUrlForTarget(const QString& target) {
    const QString trimmed = target.trimmed();
    if (trimmed.isEmpty()) return {};
    return QUrl::fromUserInput(trimmed, QDir::currentPath());
}

std::intptr_t OpenWithDesktop(const QUrl& url) {
    if (!url.isValid()) return kShellFileNotFound;
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) return kShellFileNotFound;
    return QDesktopServices::openUrl(url) ? kShellSuccess : kShellNoAssociation;
}

TShellOpener& PlatformShellOpener() {
    static TDesktopShellOpener opener;
    return opener;
}

}  // namespace vendrill
