#include <mutex>

#include "engine/service/socket_watch.h"

namespace vendrill {
namespace {

// The windows of the whole process.
std::mutex gWindowsMutex;
int gOpenWindows = 0;
std::uint64_t gWindowsOpened = 0;

}  // namespace

TSocketWindow::TSocketWindow() {
    {
        const std::lock_guard lock(gWindowsMutex);
        othersOpenAtStart_ = gOpenWindows > 0;
        ++gOpenWindows;
        serial_ = ++gWindowsOpened;
    }
    // Taken once counted: a window that opens later sees this one open.
    before_ = OpenTcpSockets();
}

TSocketWindow::~TSocketWindow() {
    Close();
}

void TSocketWindow::Close() {
    const std::lock_guard lock(gWindowsMutex);
    if (closed_) return;
    closed_ = true;
    --gOpenWindows;
}

bool TSocketWindow::Overlapped() const {
    const std::lock_guard lock(gWindowsMutex);
    return othersOpenAtStart_ || gWindowsOpened != serial_;
}

std::optional<TSocketMark> TSocketWindow::SoleNewSocket() const {
    if (Overlapped()) return std::nullopt;
    std::optional<TSocketMark> found = vendrill::SoleNewSocket(before_);
    // One that opened while the list was taken is not told apart either.
    if (Overlapped()) return std::nullopt;
    return found;
}

}  // namespace vendrill
