#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vendrill::test {

// The one overall limit of these tests' waits: generous, it only catches a
// hang; nothing here measures how fast anything is.
inline constexpr std::chrono::seconds kPatience{120};

// A window's place on the display: the frame's rectangle and the client
// area's, in screen coordinates.
struct TWindowGeometry {
    int frameX = 0, frameY = 0, frameWidth = 0, frameHeight = 0;
    int clientWidth = 0, clientHeight = 0;
    int left = 0, right = 0, top = 0, bottom = 0;  // the frame's edges
    std::string Describe() const;
};

// The real desktop program on the tests' display with its window manager
// (tests/support/window_manager.sh), driven as a user drives it.
class TDesktopSession {
  public:
    // Fails the test when the window manager's display is not there.
    TDesktopSession();
    // On a display of the test's own.
    explicit TDesktopSession(std::string display) : display_(std::move(display)) {}
    // Kills what is still running of the programs it started.
    ~TDesktopSession();
    TDesktopSession(const TDesktopSession&) = delete;
    TDesktopSession& operator=(const TDesktopSession&) = delete;

    // Starts the program with its settings in configHome.
    pid_t Start(const std::filesystem::path& configHome);

    // The program's visible window of this title, once it is there.
    std::optional<std::string> FindWindow(pid_t pid, const std::string& title) const;
    // Every visible window of the program with this title.
    std::vector<std::string> FindWindows(pid_t pid, const std::string& title) const;
    // How many top-level windows of the program the window manager shows.
    int ManagedWindows(pid_t pid) const;
    std::optional<TWindowGeometry> Geometry(const std::string& window) const;
    // Polls the geometry until it satisfies the test or the time is up;
    // returns the last one seen.
    std::optional<TWindowGeometry> WaitForGeometry(
        const std::string& window, const std::function<bool(const TWindowGeometry&)>& done) const;

    void MoveFrame(const std::string& window, int x, int y) const;
    // The close box: the window manager asks the window to close.
    void Close(const std::string& window) const;
    void TypeText(const std::string& window, const std::string& text) const;
    // Real key presses, in xdotool's names ("alt+s Tab ctrl+v").
    void PressKeys(const std::string& window, const std::string& keys) const;
    void Click(const std::string& window, int x, int y) const;
    // Activates the window and presses the keys (xdotool's names: "Escape").
    void Key(const std::string& window, const std::string& keys) const;
    void Minimise(const std::string& window) const;
    // The window manager's state atoms of the window (_NET_WM_STATE), and the
    // top-level windows bottom to top.
    std::string WindowState(const std::string& window) const;
    std::vector<std::string> StackingOrder() const;

    // Closes the program by its main window's close box once it is idle,
    // whenever that is: while a run goes on the close box only asks, the
    // question is declined and asked again, and the notice it leaves when
    // the run ends first is dismissed. The exit status, nothing if it goes on (then it
    // is killed).
    std::optional<int> CloseWhenIdle(pid_t pid, const std::string& mainWindow) const;

    // Polls the condition until it holds or the one overall limit of these
    // tests, which only catches a hang, has passed; whether it came.
    static bool WaitUntil(const std::function<bool()>& done);
    // The exit status once the program has ended, nothing if it goes on
    // (then it is killed).
    static std::optional<int> WaitForExit(pid_t pid, int seconds = 120);
    // Whether it has ended by now; its status in that case.
    static std::optional<int> Ended(pid_t pid);

    const std::string& display() const { return display_; }

  private:
    std::string Run(const std::string& command) const;

    std::string display_;
    std::vector<pid_t> started_;
};

}  // namespace vendrill::test
