#pragma once

class QWidget;

namespace vendrill {

// Closes the window when the program is asked to end (SIGTERM, SIGINT,
// SIGHUP: a session ending, a terminal closing), so that it goes through its
// normal close and remembers its fields as when the user closes it.
void CloseOnTerminationSignal(QWidget* window);

}  // namespace vendrill
