#pragma once

#include "cli_options.h"

namespace vendrill::cli {

// First thing at start-up: fills closed standard descriptors with the null
// device and makes a write to a closed pipe an error the program reports
// (exit 1 with its reason) instead of its silent end.
void PrepareProcess();

// Refuses, before anything reaches the server, a backup that is to go to a
// standard output that was closed at start-up, or a restore that is to come
// from such a standard input.
void CheckBackupStreams(const CliOptions& options);

}  // namespace vendrill::cli
