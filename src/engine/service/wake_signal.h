#pragma once

#include <chrono>
#include <optional>

namespace vendrill {

// A flag that a thread can sleep on: a pipe on POSIX (readable while set),
// a manual-reset event on Windows. Set is async-signal-safe on POSIX and may
// be called from any thread on Windows (where a console handler runs on a
// thread of its own).
class TWakeSignal {
  public:
    TWakeSignal() noexcept;
    ~TWakeSignal();
    TWakeSignal(const TWakeSignal&) = delete;
    TWakeSignal& operator=(const TWakeSignal&) = delete;

    void Set() noexcept;
    void Clear() noexcept;
    // False when the system gave no pipe or event: then nothing can sleep on
    // it, and a sleeper has to look at what it stands for now and then.
    bool Usable() const noexcept;
#ifdef _WIN32
    void* Handle() const noexcept {
        return event_;
    }
#else
    // Readable while set, for poll() beside what a caller waits on; -1 when
    // not usable.
    int Descriptor() const noexcept {
        return pipe_[0];
    }
#endif

  private:
#ifdef _WIN32
    void* event_ = nullptr;
#else
    int pipe_[2] = {-1, -1};
#endif
};

// A hold of its own on another's wake signal, for a thread that sleeps on a
// signal it does not own: it stays sound when the signal itself is gone (then
// it is never set again).
class TWakeSignalHold {
  public:
    // Holds nothing when given nothing, or when the system gave no copy.
    explicit TWakeSignalHold(const TWakeSignal* signal) noexcept;
    ~TWakeSignalHold();
    TWakeSignalHold(const TWakeSignalHold&) = delete;
    TWakeSignalHold& operator=(const TWakeSignalHold&) = delete;
    bool Holds() const noexcept;

  private:
    friend void SleepOnWakeSignals(const TWakeSignal&, const TWakeSignalHold&,
                                   std::optional<std::chrono::steady_clock::time_point>);
#ifdef _WIN32
    void* event_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// Sleeps until `own` (which must be usable) or the held signal is set, or
// `until` (when given) has come.
void SleepOnWakeSignals(const TWakeSignal& own, const TWakeSignalHold& other,
                        std::optional<std::chrono::steady_clock::time_point> until);

}  // namespace vendrill
