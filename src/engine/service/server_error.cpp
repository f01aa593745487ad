/*
 * Turns a status vector into text in two shapes: a message of several lines for an exception, and
 * a single line for results that carry a detail. Both get their texts from StatusTexts, which
 * walks the vector with whichever interpret call the client library offers and converts each text
 * to the program's own. BuildServerErrorMessage puts the object's name and the SQL error text in
 * front of them.
 */
#include "engine/service/server_error.h"

#include <array>

#include "engine/service/library_text.h"
#include "engine/service/request_buffers.h"

namespace vendrill {
namespace {

// An empty item leaves no blank line behind. The text "table unknown" becomes "Table unknown."
// with a line break; a first character outside a to z stays as it is.
void AppendItem(std::string& message, std::string text) {
    if (text.empty()) return;
    if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    if (text.back() != '.') text += '.';
    message += text;
    message += kLineBreak;
}

std::string RemoveEscapedNewlines(std::string text) {
    for (auto pos = text.find("\\n"); pos != std::string::npos; pos = text.find("\\n", pos))
        text.erase(pos, 2);
    return text;
}

}  // namespace

std::vector<std::string> StatusTexts(const ServicesApi& api, const IscStatus* status) {
    std::vector<std::string> texts;
    // isc_interprete has no size argument and writes at most 1024 bytes.
    std::array<char, 2048> text{};
    // The interpret call moves the cursor on by itself and gives 0 at the end of the vector, which
    // ends the loop. The caller's pointer stays where it was.
    const IscStatus* cursor = status;
    for (;;) {
        text[0] = '\0';
        std::int32_t length =
            api.fb_interpret ? api.fb_interpret(text.data(), text.size() - 1, &cursor)
                             : api.isc_interprete(text.data(), const_cast<IscStatus**>(&cursor));
        if (length <= 0) break;
        text.back() = '\0';
        texts.push_back(FromLibraryText(text.data()));
    }
    return texts;
}

std::string OneLineStatus(const ServicesApi& api, const IscStatus* status) {
    std::string joined;
    for (const std::string& text : StatusTexts(api, status)) {
        if (!joined.empty()) joined += "; ";
        joined += text;
    }
    return joined;
}

std::string OneLineText(std::string_view text) {
    std::string line;
    for (const std::string& part : SplitTextLines(text)) {
        // The parts "a", "" and "b" give "a; b", with no separator for the empty one.
        if (part.empty()) continue;
        if (!line.empty()) line += "; ";
        line += part;
    }
    return line;
}

std::string BuildServerErrorMessage(const ServicesApi& api, const IscStatus* status,
                                    const std::string& qualifiedName) {
    std::string message;
    // A name of fewer than two characters is left out, and the message then starts with the SQL
    // error text.
    if (qualifiedName.size() >= 2) message = qualifiedName + ":" + kLineBreak;

    std::array<char, 512> sqlText{};
    api.sql_interprete(static_cast<short>(api.sqlcode(status)), sqlText.data(),
                       static_cast<short>(sqlText.size()));
    sqlText.back() = '\0';
    AppendItem(message, FromLibraryText(RemoveEscapedNewlines(sqlText.data())));

    for (std::string& text : StatusTexts(api, status)) AppendItem(message, std::move(text));
    return message;
}

}  // namespace vendrill
