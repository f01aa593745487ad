/*
 * Builds the folder's path from the shell's known folder.
 */
#include <shlobj.h>
#include <windows.h>

#include "engine/progress/run_history.h"

namespace vendrill {

std::filesystem::path DefaultRunHistoryFolder() {
    PWSTR folder = nullptr;
    std::filesystem::path result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder)))
        result = std::filesystem::path(folder) / L"Vendrill";
    // The caller frees the string even when the call failed; null is accepted.
    CoTaskMemFree(folder);
    return result;
}

}  // namespace vendrill
