#include "ui/pickers/initial_folder.h"

namespace vendrill {

std::string InitialFolder(std::string_view fieldText) {
    const auto last = fieldText.find_last_of("\\:");
    if (last == std::string_view::npos) return {};
    std::string folder(fieldText.substr(0, last + 1));
    if (folder.size() > 1 && folder.back() == '\\' && folder[folder.size() - 2] != ':')
        folder.pop_back();
    return folder;
}

}  // namespace vendrill
