#include "ui/pickers/initial_folder.h"

namespace vendrill {
namespace {

#ifdef _WIN32
constexpr bool kPathsStartWithSlash = false;
#else
constexpr bool kPathsStartWithSlash = true;
#endif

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

}  // namespace vendrill
