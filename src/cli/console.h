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

#ifdef _WIN32
// Windows: Ctrl-C, Ctrl-Break and the end of the console (its window closed,
// the user logged off, the system shut down) reach a console program as
// console events, each on a thread of its own; from now on each calls
// `onEvent` with SIGINT, SIGBREAK or SIGTERM. Ctrl-C that the console was
// told to ignore for this program stays ignored: the system gives it to no
// handler. The system ends the program as soon as the handler of an end of
// the console returns, so that one returns never: the program ends when its
// run has (or when the system's wait for it runs out).
void ForwardConsoleEvents(void (*onEvent)(int signalNumber));
#endif

}  // namespace vendrill::cli
