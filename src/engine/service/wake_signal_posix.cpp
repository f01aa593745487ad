#include "engine/service/wake_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace vendrill {

TWakeSignal::TWakeSignal() noexcept {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
}

TWakeSignal::~TWakeSignal() {
    for (int fd : pipe_)
        if (fd >= 0) close(fd);
}

void TWakeSignal::Set() noexcept {
    // write is async-signal-safe; a full pipe is set already.
    const int saved = errno;
    if (pipe_[1] >= 0 && write(pipe_[1], "", 1) < 0) {
    }
    errno = saved;
}

void TWakeSignal::Clear() noexcept {
    char drained[64];
    while (pipe_[0] >= 0 && read(pipe_[0], drained, sizeof drained) > 0) {
    }
}

bool TWakeSignal::Usable() const noexcept {
    return pipe_[0] >= 0;
}

TWakeSignalHold::TWakeSignalHold(const TWakeSignal* signal) noexcept
    : fd_(signal && signal->Usable() ? fcntl(signal->Descriptor(), F_DUPFD_CLOEXEC, 0) : -1) {}

TWakeSignalHold::~TWakeSignalHold() {
    if (fd_ >= 0) close(fd_);
}

bool TWakeSignalHold::Holds() const noexcept {
    return fd_ >= 0;
}

void SleepOnWakeSignals(const TWakeSignal& own, const TWakeSignalHold& other,
                        std::optional<std::chrono::steady_clock::time_point> until) {
    pollfd wanted[2] = {{own.Descriptor(), POLLIN, 0}, {other.fd_, POLLIN, 0}};
    int timeoutMs = -1;
    if (until) {
        // Rounded up, so that the sleep does not end just short of `until`.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
        timeoutMs = left.count() <= 0         ? 0
                    : left.count() >= INT_MAX ? INT_MAX
                                              : static_cast<int>(left.count());
    }
    // An interruption by a signal only ends the sleep early: the caller looks
    // at what it waits for again.
    poll(wanted, other.Holds() ? 2 : 1, timeoutMs);
}

}  // namespace vendrill
