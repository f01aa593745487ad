/*
 * Implements the wake signal on a Windows event, which a sleeper waits on directly or through a
 * duplicated handle of its own.
 */
#include <windows.h>

#include "engine/service/wake_signal.h"

namespace vendrill {

// Manual reset, initially unset: once set it stays so until Clear, and wakes every sleeper.
TWakeSignal::TWakeSignal() noexcept : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

TWakeSignal::~TWakeSignal() {
    if (event_) CloseHandle(event_);
}

void TWakeSignal::Set() noexcept {
    if (event_) SetEvent(event_);
}

void TWakeSignal::Clear() noexcept {
    if (event_) ResetEvent(event_);
}

bool TWakeSignal::Usable() const noexcept {
    return event_ != nullptr;
}

namespace {

// The copy refers to the same event object and keeps it alive after the original handle is closed;
// the holder must close it.
HANDLE CopyOf(HANDLE event) {
    HANDLE copy = nullptr;
    if (!event || !DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE,
                                   DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

}  // namespace

TWakeSignalHold::TWakeSignalHold(const TWakeSignal* signal) noexcept
    : event_(signal ? CopyOf(signal->Handle()) : nullptr) {}

TWakeSignalHold::~TWakeSignalHold() {
    if (event_) CloseHandle(event_);
}

bool TWakeSignalHold::Holds() const noexcept {
    return event_ != nullptr;
}

void SleepOnWakeSignals(const TWakeSignal& own, const TWakeSignalHold& other,
                        std::optional<std::chrono::steady_clock::time_point> until) {
    const HANDLE handles[2] = {own.Handle(), other.event_};
    DWORD timeoutMs = INFINITE;
    if (until) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(*until - std::chrono::steady_clock::now());
        // A time already past gives 0, a mere poll. The cap stays one below INFINITE, which would
        // mean no timeout at all.
        timeoutMs = left.count() <= 0              ? 0
                    : left.count() >= INFINITE - 1 ? INFINITE - 1
                                                   : static_cast<DWORD>(left.count());
    }
    // Without a held signal the count is 1, which keeps the null second handle out of the wait.
    WaitForMultipleObjects(other.Holds() ? 2 : 1, handles, FALSE, timeoutMs);
}

}  // namespace vendrill
