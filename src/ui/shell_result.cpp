/*
 * Turns the result of a shell open into an error text or an exception. ShellResultMessage looks
 * the code up in a fixed table, and CheckShellResult throws whatever text that finds.
 */
#include "ui/shell_result.h"

#include <array>
#include <string>

#include "errors/exceptions.h"

namespace vendrill {
namespace {

// The message views a string literal, so a view handed to a caller stays valid for as long as the
// program runs.
struct ShellFailure {
    std::intptr_t code;
    std::string_view message;
};

// The failure codes of ShellExecute with their Windows names.
constexpr std::array<ShellFailure, 13> kShellFailures{{
    {0, "The operating system is out of memory or resources."},
    {2, "The specified file was not found."},                 // ERROR_FILE_NOT_FOUND
    {3, "The specified path was not found."},                 // ERROR_PATH_NOT_FOUND
    {5, "The operating system denied access to the specified file."},  // SE_ERR_ACCESSDENIED
    {8, "There was not enough memory to complete the operation."},     // SE_ERR_OOM
    {11, "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image)."},  // ERROR_BAD_FORMAT
    {26, "A sharing violation occurred."},                              // SE_ERR_SHARE
    {27, "The filename association is incomplete or invalid."},         // SE_ERR_ASSOCINCOMPLETE
    {28, "The DDE transaction could not be completed because the request timed out."},
    {29, "The DDE transaction failed."},  // SE_ERR_DDEFAIL
    {30, "The DDE transaction could not be completed because other DDE transactions were being "
         "processed."},                                                          // SE_ERR_DDEBUSY
    {31, "There is no application associated with the given filename extension."},  // SE_ERR_NOASSOC
    {32, "The specified dynamic-link library was not found."},  // SE_ERR_DLLNOTFOUND
}};

}  // namespace

std::optional<std::string_view> ShellResultMessage(std::intptr_t code) {
    // Results above 32 mean success. The unsigned comparison puts negative values there too: -1
    // becomes the largest value and gives no message.
    if (static_cast<std::uintptr_t>(code) > 32) return std::nullopt;
    for (const ShellFailure& failure : kShellFailures) {
        if (failure.code == code) return failure.message;
    }
    // A code up to 32 that the table lacks, such as 4, has no message either, so CheckShellResult
    // returns normally for it.
    return std::nullopt;
}

void CheckShellResult(std::intptr_t code) {
    if (auto message = ShellResultMessage(code)) throw EMyException(std::string(*message));
}

}  // namespace vendrill
