#pragma once

#include <QUrl>
#include <cstdint>
#include <functional>

namespace vendrill {

// ShellExecute's codes that the desktop opener gives.
constexpr std::intptr_t kShellSuccess = 42;
constexpr std::intptr_t kShellFileNotFound = 2;            // ERROR_FILE_NOT_FOUND
constexpr std::intptr_t kShellAccessDenied = 5;            // SE_ERR_ACCESSDENIED
constexpr std::intptr_t kShellAssociationIncomplete = 27;  // SE_ERR_ASSOCINCOMPLETE
constexpr std::intptr_t kShellNoAssociation = 31;          // SE_ERR_NOASSOC

// What the desktop's URL opener gets for a target: an existing file (relative
// to the current folder or absolute) as a file URL, anything else as a web
// address, as ShellExecute reads it. Invalid when the target is blank.
QUrl DesktopUrlForTarget(const QString& target);

// The code for an exit status of the desktop's opener, xdg-open: 0 success;
// 2 (the file does not exist) ERROR_FILE_NOT_FOUND; 3 (no program opens it)
// SE_ERR_NOASSOC; 4 (the program found failed) SE_ERR_ASSOCINCOMPLETE; 5 (the
// file may not be read) SE_ERR_ACCESSDENIED; any other failure SE_ERR_NOASSOC.
std::intptr_t ShellCodeForOpenerExit(int exitStatus);

// Starts xdg-open on the URL and returns at once, since xdg-open may run the
// browser itself until the user closes it: success when it started, a
// missing local file ERROR_FILE_NOT_FOUND, no opener SE_ERR_NOASSOC. A
// failure that xdg-open reports when it ends goes to lateFailure, from the
// event loop and never while a run goes on.
std::intptr_t OpenWithDesktop(const QUrl& url, std::function<void(std::intptr_t code)> lateFailure);

}  // namespace vendrill
