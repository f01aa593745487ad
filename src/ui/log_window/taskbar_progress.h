#pragma once

#include <memory>

namespace vendrill {

// The progress on a window's taskbar button.
class TTaskbarProgress {
  public:
    virtual ~TTaskbarProgress() = default;
    // The normal state, at this percent.
    virtual bool SetValue(int percent) = 0;
    // The error state, kept until the next run sets a value.
    virtual bool SetError() = 0;
    // No progress shown.
    virtual bool Clear() = 0;
};

// The taskbar button of the native window (an HWND on Windows); nothing
// where the platform shows no progress there.
std::unique_ptr<TTaskbarProgress> CreateTaskbarProgress(void* nativeWindow);

}  // namespace vendrill
