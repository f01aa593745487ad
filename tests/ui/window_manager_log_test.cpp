// The log window under a real window manager on screens of two sizes: its
// whole frame, title bar and borders too, is on the screen, as the main
// window's is. A run against a server that is down shows it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "desktop_session.h"
#include "test_server.h"

namespace vendrill::test {
namespace {

namespace fs = std::filesystem;

// Start's middle, in the main window's client area.
constexpr int kStartX = 106 + 192 + 185 / 2;
constexpr int kStartY = 128 + 69 / 2;

// A port on this machine where nothing listens.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (fd >= 0) ::close(fd);
    return bound ? ntohs(address.sin_port) : 0;
}

// A display of its own with a screen of the given size, stopped at the end.
class TOwnDisplay {
  public:
    TOwnDisplay(const fs::path& folder, const std::string& size) : folder_(folder) {
        RunCommand(ShellQuote(VENDRILL_WINDOW_MANAGER_SCRIPT) + " start " +
                   ShellQuote(folder.string()) + ' ' + size);
        const std::string env = ReadAll(folder / "display.env");
        display_ = env.substr(env.find('=') + 1);
        display_.erase(display_.find_last_not_of("\r\n") + 1);
    }
    ~TOwnDisplay() {
        try {
            RunCommand(ShellQuote(VENDRILL_WINDOW_MANAGER_SCRIPT) + " stop " +
                       ShellQuote(folder_.string()));
        } catch (...) {
        }
    }
    const std::string& display() const { return display_; }

  private:
    fs::path folder_;
    std::string display_;
};

struct TScreenCase {
    std::string name;
    std::string size;
    int width, height;
    // Where the log's frame goes, and its outer size.
    int frameX, frameY, frameWidth, frameHeight;
};

class LogWindowPlace : public testing::TestWithParam<TScreenCase> {};

TEST_P(LogWindowPlace, TheWholeFrameIsOnTheScreen) {
    const TScreenCase& c = GetParam();
    ScratchDir config, displays;
    TOwnDisplay own(displays.path() / "display", c.size);
    TDesktopSession session(own.display());
    fs::create_directories(config.path() / "Vendrill");
    std::ofstream(config.path() / "Vendrill" / "VendrillMain.reg", std::ios::binary)
        << "Windows Registry Editor Version 5.00\r\n\r\n"
        << "[HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain]\r\n"
        << "\"edDatabase_Text\"=\"127.0.0.1/" << ClosedPort() << ":/nowhere/x.fdb\"\r\n"
        << "\"edBackup_Text\"=\"/nowhere/x.fbk\"\r\n";

    const pid_t pid = session.Start(config.path());
    const auto main = session.FindWindow(pid, "Vendrill");
    ASSERT_TRUE(main) << "the main window did not appear";
    session.TypeText(*main, "pw");
    session.Click(*main, kStartX, kStartY);
    const auto log = session.FindWindow(pid, "Backup/Restore Log.*");
    ASSERT_TRUE(log) << "the run showed no log window";
    const auto shown = session.WaitForGeometry(*log, [&](const TWindowGeometry& g) {
        return g.top > 0 && g.frameX == c.frameX && g.frameY == c.frameY &&
               g.frameWidth == c.frameWidth && g.frameHeight == c.frameHeight;
    });
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->frameX, c.frameX) << shown->Describe();
    EXPECT_EQ(shown->frameY, c.frameY) << shown->Describe();
    EXPECT_EQ(shown->frameWidth, c.frameWidth) << shown->Describe();
    EXPECT_EQ(shown->frameHeight, c.frameHeight) << shown->Describe();
    EXPECT_GE(shown->frameX, 0);
    EXPECT_GE(shown->frameY, 0);
    EXPECT_LE(shown->frameX + shown->frameWidth, c.width);
    EXPECT_LE(shown->frameY + shown->frameHeight, c.height);

    // The error box of the failed attach; then the program closes.
    for (const std::string& window : session.FindWindows(pid, "vendrill"))
        if (window != *main && window != *log) session.Key(window, "Return");
    session.Close(*main);
    EXPECT_EQ(TDesktopSession::WaitForExit(pid), 0);
}

INSTANTIATE_TEST_SUITE_P(
    , LogWindowPlace,
    testing::Values(
        // The designed 1100 by 359 frame at 210, 419 moves left by what is
        // cut off at the right.
        TScreenCase{"At1280x1024", "1280x1024", 1280, 1024, 180, 419, 1100, 359},
        // Wider than the screen: as wide as the screen, and up by what is cut
        // off at the bottom.
        TScreenCase{"At1024x768", "1024x768", 1024, 768, 0, 409, 1024, 359}),
    [](const testing::TestParamInfo<TScreenCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vendrill::test
