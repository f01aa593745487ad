// The location parser against a model of its rule table, written as a scan
// over the characters, and the pieces put back together give the text again.
#include <optional>

#include "engine/service/location.h"
#include "errors/exceptions.h"
#include "fuzz_support.h"

namespace {

using vendrill::DatabaseLocation;
using vendrill::TProtocol;

// The index returned counts from the start of text, not from `from`, so callers can cut with it
// directly.
std::optional<std::size_t> First(std::string_view text, char c, std::size_t from = 0) {
    for (std::size_t i = from; i < text.size(); ++i)
        if (text[i] == c) return i;
    return std::nullopt;
}

// The first rule that matches wins, so the order of the tests matters: "srv@C:\a.fdb" splits at
// the `@`, before its colon is looked at.
std::optional<DatabaseLocation> Model(std::string_view text) {
    if (text.size() >= 2 && text[0] == '\\' && text[1] == '\\') {
        // The search starts past the two leading backslashes: in "\\srv\a.fdb" it finds index 5,
        // giving server "srv" and path "a.fdb". Without a third backslash the text is refused, not
        // tried against the later rules.
        auto slash = First(text, '\\', 2);
        if (!slash) return std::nullopt;
        return DatabaseLocation{std::string(text.substr(2, *slash - 2)),
                                std::string(text.substr(*slash + 1)), TProtocol::NamedPipe};
    }
    if (auto at = First(text, '@'))
        return DatabaseLocation{std::string(text.substr(0, *at)), std::string(text.substr(*at + 1)),
                                TProtocol::SPX};
    if (auto colon = First(text, ':')) {
        // A lone colon followed by a backslash is a drive letter, so "C:\a.fdb" is local, while
        // the second colon in "srv:C:\a.fdb" makes "srv" a TCP server.
        const bool secondColon = First(text, ':', *colon + 1).has_value();
        const bool backslashNext = *colon + 1 < text.size() && text[*colon + 1] == '\\';
        if (!secondColon && backslashNext)
            return DatabaseLocation{"", std::string(text), TProtocol::Local};
        return DatabaseLocation{std::string(text.substr(0, *colon)),
                                std::string(text.substr(*colon + 1)), TProtocol::TCP};
    }
#ifndef _WIN32
    if (!text.empty() && text[0] == '/')
        return DatabaseLocation{"", std::string(text), TProtocol::Local};
#endif
    return std::nullopt;
}

// Puts back the separators that the split dropped; a local path lost none.
std::string Joined(const DatabaseLocation& parts) {
    switch (parts.protocol) {
        case TProtocol::TCP:
            return parts.serverName + ":" + parts.databasePath;
        case TProtocol::SPX:
            return parts.serverName + "@" + parts.databasePath;
        case TProtocol::NamedPipe:
            return "\\\\" + parts.serverName + "\\" + parts.databasePath;
        case TProtocol::Local:
            return parts.databasePath;
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = vendrill::fuzz::AsText(data, size);
    const std::optional<DatabaseLocation> expected = Model(text);
    // A TCP server part before an `@` (or a bracketed server) is read as the
    // client library reads it, which the model leaves to location_test's table.
    const std::size_t at = text.find('@');
    // With no colon or bracket, find gives npos, which is greater than any `at`, so "srv@a" is
    // modelled and "srv:a@b" is not.
    const bool modelled =
        at == std::string_view::npos || (text.find(':') > at && text.find('[') > at);
    try {
        const DatabaseLocation parts = vendrill::DecomposeDatabaseName(text);
        if (modelled) {
            // A failed check aborts instead of throwing, so the catch below cannot hide it.
            FUZZ_CHECK(expected.has_value());
            FUZZ_CHECK(parts.protocol == expected->protocol);
            FUZZ_CHECK(parts.serverName == expected->serverName);
            FUZZ_CHECK(parts.databasePath == expected->databasePath);
        }
        // From here on the checks also cover texts the model leaves out.
        FUZZ_CHECK(Joined(parts) == text);
        FUZZ_CHECK(parts.protocol != TProtocol::Local || parts.serverName.empty());
        const std::string manager = vendrill::ServiceManagerName(parts.serverName, parts.protocol);
        FUZZ_CHECK(manager.ends_with("service_mgr"));
        FUZZ_CHECK(manager.find(parts.serverName) != std::string::npos);
    } catch (const vendrill::EOperationError& e) {
        // A refusal is a mismatch only when the model applies and accepts the text.
        FUZZ_CHECK(!modelled || !expected.has_value());
        FUZZ_CHECK(e.Message() == "Database name decomposition error");
    }
    return 0;
}
