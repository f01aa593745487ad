#include "ui/pickers/initial_folder.h"

#include "engine/service/location.h"
#include "errors/exceptions.h"

namespace vendrill {
namespace {

#ifdef _WIN32
constexpr bool kPathsStartWithSlash = false;
#else
constexpr bool kPathsStartWithSlash = true;
#endif

// Where a file's own name begins: no name holds one of these on either system.
constexpr std::string_view kNameSeparators = "\\/:";

// The text up to and including its last separator; empty without one.
std::string_view FolderPart(std::string_view text) {
    const auto last = text.find_last_of(kNameSeparators);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

}  // namespace

std::string InitialFolder(std::string_view fieldText) {
    // A local path of a system whose paths start with a slash (as the engine
    // takes such a database location) has slashes for separators as well.
    const bool slashPath = kPathsStartWithSlash && fieldText.starts_with('/');
    const auto last = fieldText.find_last_of(slashPath ? "\\:/" : "\\:");
    if (last == std::string_view::npos) return {};
    std::string folder(fieldText.substr(0, last + 1));
    const char end = folder.back();
    if (folder.size() > 1 && (end == '\\' || (slashPath && end == '/')) &&
        folder[folder.size() - 2] != ':')
        folder.pop_back();
    return folder;
}

std::string ProposedBackupName(std::string_view databaseText, std::string_view backupText) {
    // The path as the server has it, without the server's name in front.
    std::string path(databaseText);
    try {
        path = DecomposeDatabaseName(databaseText).databasePath;
    } catch (const EOperationError&) {
    }
    const std::string_view databaseFolder = FolderPart(path);
    const std::string_view name = std::string_view(path).substr(databaseFolder.size());
    if (name.empty()) return {};
    const auto dot = name.find_last_of('.');
    const std::string_view stem =
        dot == 0 || dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::string_view backupFolder = FolderPart(backupText);
    return std::string(backupFolder.empty() ? databaseFolder : backupFolder) + std::string(stem) +
           ".fbk";
}

}  // namespace vendrill
