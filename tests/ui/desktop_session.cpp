/*
 * Drives the program from outside, as a user would, on the display of the test's window manager.
 * Start launches it and remembers the process; the other methods find its windows and move,
 * measure, type into or close them by running xdotool, wmctrl, xprop and xwininfo through Run. Run
 * throws when a tool fails: the searches and Geometry turn that into an empty result, while the
 * plain actions pass it on. Exit statuses are collected through Ended, which keeps them for later
 * calls.
 */
#include "desktop_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "test_server.h"

// POSIX leaves this declaration to the program that uses it.
extern char** environ;

namespace vendrill::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kPoll = 100ms;

// Finds the first whole number after the label, minus sign included, since a window may lie left
// of or above the screen: "Width: 640" gives 640. The label becomes part of a regular expression,
// so special characters in it would not be taken literally.
std::optional<int> Number(const std::string& text, const std::string& label) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(label + R"(\s*(-?\d+))"))) return std::nullopt;
    return std::stoi(match[1]);
}

}  // namespace

// The edges come in the order left, right, top, bottom, as in _NET_FRAME_EXTENTS.
std::string TWindowGeometry::Describe() const {
    std::ostringstream out;
    out << "frame " << frameWidth << 'x' << frameHeight << " at " << frameX << ',' << frameY
        << ", client " << clientWidth << 'x' << clientHeight << ", edges " << left << ',' << right
        << ',' << top << ',' << bottom;
    return out.str();
}

TDesktopSession::~TDesktopSession() {
    // A program a failed test leaves behind would hold ctest's output open.
    for (const pid_t pid : started_) {
        if (!Ended(pid)) {
            kill(pid, SIGKILL);
            // Also collects the killed process, so that it does not stay behind as a zombie.
            WaitForExit(pid, 5);
        }
    }
}

// A missing setting is recorded as a failure but does not throw, so the object then exists with an
// empty display.
TDesktopSession::TDesktopSession() {
    const char* file = std::getenv("VENDRILL_TEST_WM_ENV_FILE");
    if (file == nullptr) {
        ADD_FAILURE() << "VENDRILL_TEST_WM_ENV_FILE is not set: run the tests through ctest";
        return;
    }
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("DISPLAY=")) display_ = line.substr(8);
    if (display_.empty()) ADD_FAILURE() << "no window manager display in " << file;
}

// The assignment in front sets the display for the command alone and leaves the test's own
// environment as it is.
std::string TDesktopSession::Run(const std::string& command) const {
    return RunCommand("DISPLAY=" + ShellQuote(display_) + ' ' + command);
}

// Starts the program with a copy of the test's environment in which three variables are replaced.
// The inherited entries are dropped first, because with two entries of one name the program could
// read the old one. On failure the result is -1, which is not added to started_.
pid_t TDesktopSession::Start(const std::filesystem::path& configHome) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        if (!entry.starts_with("XDG_CONFIG_HOME=") && !entry.starts_with("DISPLAY=") &&
            !entry.starts_with("QT_QPA_PLATFORM="))
            environment.emplace_back(entry);
    }
    environment.push_back("XDG_CONFIG_HOME=" + configHome.string());
    environment.push_back("DISPLAY=" + display_);
    // Makes Qt open real X11 windows even where the tests themselves run on another platform
    // plugin.
    environment.push_back("QT_QPA_PLATFORM=xcb");
    std::vector<char*> envp;
    // Taken only once `environment` is complete: a later push_back could move the strings and
    // leave these pointers dangling.
    for (auto& entry : environment) envp.push_back(entry.data());
    // posix_spawn finds the end of the list by this null pointer.
    envp.push_back(nullptr);
    std::string program = VENDRILL_PROGRAM_PATH;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return -1;
    }
    started_.push_back(pid);
    return pid;
}

// Polls until a visible window of this process has exactly this title, and returns the first id
// found. --all makes xdotool demand both the process and the name. The title is a regular
// expression between ^ and $, so "Vendrill" does not find a longer title that begins with it.
std::optional<std::string> TDesktopSession::FindWindow(pid_t pid, const std::string& title) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    do {
        try {
            std::istringstream found(Run("xdotool search --all --onlyvisible --pid " +
                                         std::to_string(pid) + " --name " +
                                         ShellQuote('^' + title + '$')));
            std::string window;
            if (found >> window) return window;
        } catch (const std::exception&) {
            // Not there yet: xdotool fails when it finds nothing.
        }
        // A program that has ended opens no more windows, so the wait stops early.
        if (Ended(pid)) return std::nullopt;
        std::this_thread::sleep_for(kPoll);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

// The same search, made once and without waiting: an empty list is an ordinary answer here.
std::vector<std::string> TDesktopSession::FindWindows(pid_t pid, const std::string& title) const {
    std::vector<std::string> windows;
    try {
        std::istringstream found(Run("xdotool search --all --onlyvisible --pid " +
                                     std::to_string(pid) + " --name " +
                                     ShellQuote('^' + title + '$')));
        for (std::string window; found >> window;) windows.push_back(window);
    } catch (const std::exception&) {
        // None: xdotool fails when it finds nothing.
    }
    return windows;
}

int TDesktopSession::ManagedWindows(pid_t pid) const {
    // The window manager's list: top-level windows only, with their process.
    std::istringstream lines(Run("wmctrl -l -p"));
    int count = 0;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string id, desktop;
        pid_t owner = 0;
        // The line starts with window id, desktop and process id; the rest, host and title, is not
        // read. A line without these three fields is not counted.
        if (words >> id >> desktop >> owner && owner == pid) ++count;
    }
    return count;
}

// Joins two sources: xwininfo gives the client area and its place on the screen,
// _NET_FRAME_EXTENTS the width of the frame's edges. Empty when the window has gone or has no
// extents yet.
std::optional<TWindowGeometry> TDesktopSession::Geometry(const std::string& window) const {
    try {
        const std::string info = Run("xwininfo -id " + window);
        const std::string extents = Run("xprop -id " + window + " _NET_FRAME_EXTENTS");
        std::smatch match;
        if (!std::regex_search(extents, match,
                               std::regex(R"(=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+))")))
            return std::nullopt;
        TWindowGeometry g;
        g.left = std::stoi(match[1]);
        g.right = std::stoi(match[2]);
        g.top = std::stoi(match[3]);
        g.bottom = std::stoi(match[4]);
        const auto x = Number(info, "Absolute upper-left X:");
        const auto y = Number(info, "Absolute upper-left Y:");
        const auto width = Number(info, "Width:");
        const auto height = Number(info, "Height:");
        if (!x || !y || !width || !height) return std::nullopt;
        g.clientWidth = *width;
        g.clientHeight = *height;
        // The frame starts outside the client area. A client of 400x300 at 105,130 with edges
        // 5,5,30,5 gives a frame of 410x335 at 100,100.
        g.frameX = *x - g.left;
        g.frameY = *y - g.top;
        g.frameWidth = *width + g.left + g.right;
        g.frameHeight = *height + g.top + g.bottom;
        return g;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Returns the last geometry measured even when `done` never held, so a caller must check the
// result itself and can show it in a failure message. Empty only if no measurement succeeded.
std::optional<TWindowGeometry> TDesktopSession::WaitForGeometry(
    const std::string& window, const std::function<bool(const TWindowGeometry&)>& done) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::optional<TWindowGeometry> last;
    do {
        if (auto now = Geometry(window)) {
            last = now;
            if (done(*now)) return last;
        }
        std::this_thread::sleep_for(kPoll);
    } while (std::chrono::steady_clock::now() < deadline);
    return last;
}

// The leading 0 keeps the window's own gravity, and each -1 leaves the width or height unchanged.
void TDesktopSession::MoveFrame(const std::string& window, int x, int y) const {
    Run("wmctrl -i -r " + window + " -e 0," + std::to_string(x) + ',' + std::to_string(y) +
        ",-1,-1");
}

// Asks the window to close, as its close box does; the program may put a question first or stay
// open.
void TDesktopSession::Close(const std::string& window) const {
    Run("wmctrl -i -c " + window);
}

// The keystrokes go to whichever window has the focus, so --sync waits until this one is active
// before typing.
void TDesktopSession::TypeText(const std::string& window, const std::string& text) const {
    Run("xdotool windowactivate --sync " + window + " type --delay 10 " + ShellQuote(text));
}

// The keys are not quoted: "Tab Tab Return" reaches xdotool as three keys, pressed in turn.
void TDesktopSession::PressKeys(const std::string& window, const std::string& keys) const {
    Run("xdotool windowactivate --sync " + window + " key --delay 20 " + keys);
}

// The position counts from the window's own upper left corner. The window is not raised first, so
// the click lands on whatever lies on top there.
void TDesktopSession::Click(const std::string& window, int x, int y) const {
    Run("xdotool mousemove --window " + window + ' ' + std::to_string(x) + ' ' + std::to_string(y) +
        " click 1");
}

void TDesktopSession::Key(const std::string& window, const std::string& keys) const {
    Run("xdotool windowactivate --sync " + window + " key " + keys);
}

// --sync returns only once the window is no longer shown.
void TDesktopSession::Minimise(const std::string& window) const {
    Run("xdotool windowminimize --sync " + window);
}

std::string TDesktopSession::WindowState(const std::string& window) const {
    return Run("xprop -id " + window + " _NET_WM_STATE");
}

// The windows from the bottom to the top. Ids are turned from hexadecimal to decimal, the form
// xdotool prints, so they compare equal to those of FindWindow: 0x1a00003 becomes "27262979".
std::vector<std::string> TDesktopSession::StackingOrder() const {
    // "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x..., 0x..."
    const std::string text = Run("xprop -root _NET_CLIENT_LIST_STACKING");
    std::vector<std::string> windows;
    const std::regex id("0x[0-9a-fA-F]+");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), id); it != std::sregex_iterator();
         ++it)
        windows.push_back(std::to_string(std::stoul(it->str(), nullptr, 16)));
    return windows;
}

// Closes the program through its windows, trying again while a run or a question holds it open.
// Returns its exit status, or nothing when it had to be killed.
std::optional<int> TDesktopSession::CloseWhenIdle(pid_t pid, const std::string& mainWindow) const {
    // Inside the class this name means the member, bounded by kPatience, not the free function of
    // the same name.
    WaitUntil([&] {
        if (Ended(pid)) return true;
        // A box in front is the question, declined by Escape, or the notice
        // it turns into when the run ends first, dismissed by it; the close
        // box then asks again, or closes the idle program.
        for (const std::string& window : FindWindows(pid, "Vendrill")) {
            // The main window can match the same title, and Escape is meant for the boxes alone.
            if (window == mainWindow) continue;
            try {
                Key(window, "Escape");
            } catch (const std::exception&) {
                // The box has gone meanwhile.
            }
        }
        try {
            Close(mainWindow);
        } catch (const std::exception&) {
            // The window has gone meanwhile.
        }
        return Ended(pid).has_value();
    });
    if (!Ended(pid)) {
        // What kept it open, for the failure's record.
        std::string open;
        try {
            open = Run("for w in $(xdotool search --all --pid " + std::to_string(pid) +
                       " --name .); do xwininfo -id $w | sed -n '2p;/Map State/p'; done");
        } catch (const std::exception& e) {
            open = e.what();
        }
        std::cerr << "The program did not close; its windows:\n" << open;
    }
    // Returns at once with the kept status if the program has ended; otherwise allows it one more
    // second before the kill.
    return WaitForExit(pid, 1);
}

bool TDesktopSession::WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    do {
        if (done()) return true;
        std::this_thread::sleep_for(kPoll);
    } while (std::chrono::steady_clock::now() < deadline);
    // Asked once more, so that a condition met during the last pause still counts.
    return done();
}

// Looks without blocking; empty while the process runs. A process ended by a signal gives 128 plus
// its number, as in a shell: SIGKILL, 9, gives 137.
std::optional<int> TDesktopSession::Ended(pid_t pid) {
    // A status once collected is kept: the process cannot be waited for twice.
    static std::map<pid_t, int> ended;
    if (auto known = ended.find(pid); known != ended.end()) return known->second;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) return std::nullopt;
    return ended[pid] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Polls until the process ends or the seconds are over, then kills it. An empty result therefore
// means that it did not end by itself in time.
std::optional<int> TDesktopSession::WaitForExit(pid_t pid, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
        if (auto status = Ended(pid)) return status;
        std::this_thread::sleep_for(kPoll);
    } while (std::chrono::steady_clock::now() < deadline);
    kill(pid, SIGKILL);
    // Blocks, but not for long, since SIGKILL cannot be caught or ignored.
    waitpid(pid, nullptr, 0);
    return std::nullopt;
}

}  // namespace vendrill::test
