/*
 * Turns the result codes of a shell open request into messages and exceptions. ShellResultMessage
 * looks a code up in a constant table, and CheckShellResult throws when it finds a message. The
 * returned views point at string literals, so they stay valid for the whole run.
 */
#include "ui/links/shell_result.h"

#include <array>
#include <string>

#include "errors/exceptions.h"

namespace vendrill {
namespace {

struct ShellFailure {
    std::intptr_t code;
    std::string_view windowsName;
    std::string_view message;
};

// The failure codes of ShellExecute that have a message.
constexpr std::array<ShellFailure, 13> kShellFailures{{
    {0, "", "The operating system is out of memory or resources."},
    {2, "ERROR_FILE_NOT_FOUND", "The specified file was not found."},
    {3, "ERROR_PATH_NOT_FOUND", "The specified path was not found."},
    {5, "SE_ERR_ACCESSDENIED", "The operating system denied access to the specified file."},
    {8, "SE_ERR_OOM", "There was not enough memory to complete the operation."},
    {11, "ERROR_BAD_FORMAT", "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image)."},
    {26, "SE_ERR_SHARE", "A sharing violation occurred."},
    {27, "SE_ERR_ASSOCINCOMPLETE", "The filename association is incomplete or invalid."},
    {28, "SE_ERR_DDETIMEOUT",
     "The DDE transaction could not be completed because the request timed out."},
    {29, "SE_ERR_DDEFAIL", "The DDE transaction failed."},
    {30, "SE_ERR_DDEBUSY",
     "The DDE transaction could not be completed because other DDE transactions were being "
     "processed."},
    {31, "SE_ERR_NOASSOC", "There is no application associated with the given filename extension."},
    {32, "SE_ERR_DLLNOTFOUND", "The specified dynamic-link library was not found."},
}};

}  // namespace

std::optional<std::string_view> ShellResultMessage(std::intptr_t code) {
    // Read as unsigned, a negative code becomes a huge number, so -1 counts as success just as 33
    // does.
    if (static_cast<std::uintptr_t>(code) > 32) return std::nullopt;
    for (const ShellFailure& failure : kShellFailures) {
        if (failure.code == code) return failure.message;
    }
    // A code up to 32 that the table lacks, such as 1 or 4, ends here, and CheckShellResult then
    // raises nothing.
    return std::nullopt;
}

void CheckShellResult(std::intptr_t code) {
    // The exception gets a string of its own, made from the view.
    if (auto message = ShellResultMessage(code)) throw EMyException(std::string(*message));
}

}  // namespace vendrill
