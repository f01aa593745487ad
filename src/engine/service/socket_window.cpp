#include <algorithm>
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
    const char* const overlapped = "another attach of this program was under way meanwhile";
    miss_.clear();
    if (Overlapped()) {
        miss_ = overlapped;
        return std::nullopt;
    }
    std::optional<TSocketMark> found = vendrill::SoleNewSocket(before_);
    // One that opened while the list was taken is not told apart either.
    if (Overlapped()) {
        miss_ = overlapped;
        return std::nullopt;
    }
    if (!found) {
        std::size_t fresh = 0;
        for (const TSocketMark& socket : OpenTcpSockets())
            if (std::find(before_.begin(), before_.end(), socket) == before_.end()) ++fresh;
        miss_ = fresh == 0 ? std::string("the last look found no new connection of this program")
                           : "the last look found " + std::to_string(fresh) + " new connection" +
                                 (fresh == 1 ? "" : "s") + " of this program";
    }
    return found;
}

}  // namespace vendrill
