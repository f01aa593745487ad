#pragma once

class QWidget;

namespace vendrill {

// Ends the program when it is asked to (SIGTERM, SIGINT, SIGHUP: a session
// ending, a terminal closing) through EndProgram, so that the window goes
// through its normal close and remembers its fields as when the user closes
// it.
void CloseOnTerminationSignal(QWidget* window);

// Ends the program on its own request: closes the window (the main window),
// and with it the program, as the user's close box does. A run under way is
// stopped, the server's work with it, and the close is carried out as soon
// as the run has ended.
// Open dialogs and message boxes are dismissed, now and from then on (their
// texts go to the standard error output), so that nothing waits for a user
// who is gone.
void EndProgram(QWidget* window);

}  // namespace vendrill
