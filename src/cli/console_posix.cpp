/*
 * Passes arguments and text through as plain bytes on the C streams, with no conversion or flush;
 * the hidden prompt gives an empty string.
 */
#include <cstdio>

#include "console.h"

namespace vendrill::cli {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

void WriteOutput(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void WriteError(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
}

std::string ReadHiddenConsoleLine(std::string_view) {
    return {};
}

}  // namespace vendrill::cli
