// The message translation and the shown-text rules: nothing raised for any
// input, valid UTF-8 stays valid, the box's period and the terminal's line
// breaks follow their rules.
#include "errors/shown_text.h"
#include "errors/translate.h"
#include "fuzz_support.h"
#include "text/utf8.h"

namespace {

bool ValidUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const vendrill::Utf8Sequence sequence = vendrill::DecodeUtf8Sequence(bytes);
        if (!sequence.valid) return false;
        bytes.remove_prefix(sequence.length);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string message(vendrill::fuzz::AsText(data, size));
    const std::string translated = vendrill::TranslateErrorText(message);
    if (ValidUtf8(message)) FUZZ_CHECK(ValidUtf8(translated));

    const std::string shown = vendrill::ShownErrorText(message);
    const bool period = !message.empty() && static_cast<unsigned char>(message.back()) > '.';
    FUZZ_CHECK(shown == (period ? message + "." : message));

    const std::string terminal = vendrill::TerminalErrorText(message);
    FUZZ_CHECK(terminal.find('\r') == std::string::npos);

    const std::string title = vendrill::ApplicationTitle(message);
    FUZZ_CHECK(title.find_first_of("/\\.") == std::string::npos);
    return 0;
}
