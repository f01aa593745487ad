#pragma once

#include <string>

#include "engine/service/run_stop.h"

namespace vendrill::cli {

// SIGINT, SIGTERM and SIGHUP (Ctrl-C and Ctrl-Break on Windows) during a
// run: the first asks the run to stop, which ends the server's work too; a
// second one ends the program at once, removing the partial file of a
// backup kept here first.

// Notes which of those signals the program was started to ignore (a job
// started in the background by a script ignores SIGINT): they stay ignored.
// Called first thing in main.
void NoteSignalsIgnoredAtStart();

// From now on the signals ask `stop` to stop the run. The client library
// sets handlers of its own for SIGINT and SIGTERM when it is loaded, which
// drop every connection at once and heed no signal ignored at start; these
// replace them, so they are set after the library is loaded.
void StopRunOnSignals(TRunStop& stop);

// The signal that asked for the stop; 0 while none has.
int StopSignal();

// The partial file a second signal removes; empty names none.
void NamePartialFile(const std::string& path);
// Removes that file now, for a program that ends at once.
void RemovePartialFile() noexcept;

}  // namespace vendrill::cli
