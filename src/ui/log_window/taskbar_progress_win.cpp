/*
 * Drives the progress shown on a window's taskbar button through the shell's ITaskbarList3.
 * CreateTaskbarProgress obtains and initialises the interface, then hands it to an object that
 * releases it on destruction. Any failure on the way gives null, so the caller simply goes without
 * this display.
 */
#include <shobjidl.h>
#include <windows.h>

#include "ui/log_window/taskbar_progress.h"

namespace vendrill {
namespace {

// ITaskbarList3 of the shell, for one window.
class TWin32TaskbarProgress : public TTaskbarProgress {
  public:
    // Takes over the caller's reference without adding one, which is why the destructor's single
    // Release is enough.
    TWin32TaskbarProgress(ITaskbarList3* taskbar, HWND window)
        : taskbar_(taskbar), window_(window) {}
    ~TWin32TaskbarProgress() override { taskbar_->Release(); }
    TWin32TaskbarProgress(const TWin32TaskbarProgress&) = delete;
    TWin32TaskbarProgress& operator=(const TWin32TaskbarProgress&) = delete;

    bool SetValue(int percent) override {
        // Clamped to the scale of 100 passed below: -5 becomes 0 and 130 becomes 100.
        const ULONGLONG value = percent < 0 ? 0 : percent > 100 ? 100 : percent;
        // The state comes first because a new value alone does not lift an error state left by
        // SetError.
        return SUCCEEDED(taskbar_->SetProgressState(window_, TBPF_NORMAL)) &&
               SUCCEEDED(taskbar_->SetProgressValue(window_, value, 100));
    }
    bool SetError() override { return SUCCEEDED(taskbar_->SetProgressState(window_, TBPF_ERROR)); }
    bool Clear() override {
        return SUCCEEDED(taskbar_->SetProgressState(window_, TBPF_NOPROGRESS));
    }

  private:
    ITaskbarList3* taskbar_;
    HWND window_;
};

}  // namespace

std::unique_ptr<TTaskbarProgress> CreateTaskbarProgress(void* nativeWindow) {
    if (!nativeWindow) return nullptr;
    ITaskbarList3* taskbar = nullptr;
    // COM must already be initialised on the calling thread, or this fails and the result is null.
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&taskbar))))
        return nullptr;
    // The interface must be initialised before its other methods are used. No wrapper owns the
    // reference yet, so it is released by hand.
    if (FAILED(taskbar->HrInit())) {
        taskbar->Release();
        return nullptr;
    }
    return std::make_unique<TWin32TaskbarProgress>(taskbar, static_cast<HWND>(nativeWindow));
}

}  // namespace vendrill
