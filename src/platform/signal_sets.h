#pragma once

#include <signal.h>

namespace vendrill {

// The signals that end the program when a session ends or a terminal closes
// or is interrupted: SIGINT, SIGTERM and SIGHUP.
inline constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Those signals as a set, for a signal mask.
inline sigset_t EndingSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : kEndingSignals) sigaddset(&set, signalNumber);
    return set;
}

}  // namespace vendrill
