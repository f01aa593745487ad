#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vendrill::cli {

// The terminal program's text is UTF-8, as everywhere in the program. On
// Windows these are where it meets the console: the command line is read as
// UTF-16 and converted, text written to a console goes out as UTF-16
// (WriteConsoleW) so any code page shows it, and text written to a file or
// pipe goes out as UTF-8. Elsewhere the terminal speaks UTF-8 already.

// The arguments after the program's name.
std::vector<std::string> ProgramArguments(int argc, char** argv);

void WriteOutput(std::string_view text);
void WriteError(std::string_view text);

// Windows: asks for a line on the console without showing what is typed;
// empty when the input is not a console.
std::string ReadHiddenConsoleLine(std::string_view prompt);

}  // namespace vendrill::cli
