#pragma once

namespace vendrill {

// Which of standard input, output and error were closed when the program
// started.
struct ClosedStandardStreams {
    bool input = false;
    bool output = false;
    bool error = false;
};

// To be called first thing at start-up. A descriptor 0, 1 or 2 left closed
// by whoever started the program (cron, a supervisor) would be taken by the
// next file or socket opened, the server's connection among them, and what
// is meant for standard output would then go to the server. Opens the null
// device onto each closed one and tells which they were.
ClosedStandardStreams OpenClosedStandardStreams();

}  // namespace vendrill
