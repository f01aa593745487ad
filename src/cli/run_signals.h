#pragma once

#include <cstddef>
#include <string>

#include "engine/service/run_stop.h"

namespace vendrill::cli {

// SIGINT, SIGTERM and SIGHUP (Ctrl-C and Ctrl-Break on Windows) during a
// run: the first asks the run to stop, which ends the server's work too; a
// second one ends the program at once, removing first the partial file of
// every backup kept here that is under way.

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

// Runs going on at the same time each name their partial file in a slot of
// their own, from 0 up; a job runs at most this many.
inline constexpr std::size_t kPartialFileSlots = 64;

// The partial file of the run in `slot` that a second signal removes; empty
// names none.
void NamePartialFileInSlot(std::size_t slot, const std::string& path);
// The same for the one run of a backup or restore: slot 0.
void NamePartialFile(const std::string& path);
// Removes every named partial file now, for a program that ends at once.
void RemovePartialFiles() noexcept;

}  // namespace vendrill::cli
