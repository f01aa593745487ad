#pragma once

#include <QUrl>
#include <cstdint>

namespace vendrill {

// ShellExecute's codes that the desktop opener gives.
constexpr std::intptr_t kShellSuccess = 42;
constexpr std::intptr_t kShellFileNotFound = 2;    // ERROR_FILE_NOT_FOUND
constexpr std::intptr_t kShellNoAssociation = 31;  // SE_ERR_NOASSOC

// What the desktop's URL opener gets for a target: an existing file (relative
// to the current folder or absolute) as a file URL, anything else as a web
// address, as ShellExecute reads it. Invalid when the target is blank.
QUrl DesktopUrlForTarget(const QString& target);

// Opens the URL with QDesktopServices and maps the outcome onto the codes:
// a missing local file gives ERROR_FILE_NOT_FOUND, a URL no program takes
// SE_ERR_NOASSOC.
std::intptr_t OpenWithDesktop(const QUrl& url);

}  // namespace vendrill
