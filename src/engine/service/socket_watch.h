#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vendrill {

// One TCP socket of this process: its descriptor and its own address, written
// as the server writes a client's (MON$REMOTE_ADDRESS): "127.0.0.1/38858".
// The address tells a socket apart from a later one that reuses the number.
struct TSocketMark {
    int fd = -1;
    std::string localAddress;
    bool operator==(const TSocketMark&) const = default;
};

// The client library keeps its sockets to itself; these find the one a call
// opened, by comparing the process's TCP sockets before and after it.
std::vector<TSocketMark> OpenTcpSockets();
// The one socket open now that was not open before; nothing when there is
// none or more than one (then it cannot be told which is the call's).
std::optional<TSocketMark> SoleNewSocket(const std::vector<TSocketMark>& before);

// Shuts the socket down both ways, so a call blocked on it returns with a
// network error; only while the descriptor is still that socket.
void ShutDownSocket(const TSocketMark& socket) noexcept;

#ifdef _WIN32
// Windows: a connection that no socket handle of this process holds (one the
// client library made through system calls of its own) cannot be shut down.
// A program with no thread to leave the blocked call on names what to do
// instead; it runs on the thread that asked for the shutdown.
void WhenSocketCannotBeShutDown(void (*abandon)() noexcept);
#endif

// The time in which one call (an attach) opens its socket, on any thread.
// The socket it opened is the one new socket, but only when no other such
// call was under way at any moment of it: an attach given up on a thread of
// its own may open or close its socket at any time, and its socket could be
// taken for ours. While windows overlap, none of them guesses.
class TSocketWindow {
  public:
    TSocketWindow();
    ~TSocketWindow();
    TSocketWindow(const TSocketWindow&) = delete;
    TSocketWindow& operator=(const TSocketWindow&) = delete;

    // The one socket opened since the window opened; nothing when there is
    // none or more than one, or when another window was open meanwhile.
    std::optional<TSocketMark> SoleNewSocket() const;
    // Another window was open at some moment since this one opened.
    bool Overlapped() const;
    // The call has ended: the window no longer keeps others from guessing.
    // A later look still compares with the list taken at its opening, and
    // tells nothing once another window has opened since.
    void Close();
    bool Closed() const { return closed_; }
    // Why the last look named no socket, for a message; empty when it named
    // one or none was taken.
    const std::string& Miss() const { return miss_; }

  private:
    std::vector<TSocketMark> before_;
    mutable std::string miss_;
    bool othersOpenAtStart_ = false;
    bool closed_ = false;
    std::uint64_t serial_ = 0;
};

}  // namespace vendrill
