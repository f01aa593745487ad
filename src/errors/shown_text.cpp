#include "errors/shown_text.h"

#include "errors/characters.h"
#include "errors/translate.h"

namespace vendrill {

std::string ShownErrorText(std::string message) {
    // A character outside ASCII ends in a byte above 0x7F, in UTF-8 as in an
    // 8-bit code page, so the last byte decides like the last character.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
    return message;
}

std::string ApplicationTitle(std::string_view executablePath) {
    const std::size_t slash = executablePath.find_last_of("/\\");
    if (slash != std::string_view::npos) executablePath.remove_prefix(slash + 1);
    executablePath = executablePath.substr(0, executablePath.find('.'));
    std::u32string title = text::Decode(executablePath);
    for (std::size_t i = 1; i < title.size(); ++i) title[i] = text::ToLower(title[i]);
    return text::Encode(title);
}

std::string TerminalErrorText(const std::string& message) {
    const std::string shown = ShownErrorText(TranslateErrorText(message));
    std::string result;
    result.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] != '\r') {
            result += shown[i];
            continue;
        }
        result += '\n';
        if (i + 1 < shown.size() && shown[i + 1] == '\n') ++i;
    }
    return result;
}

}  // namespace vendrill
