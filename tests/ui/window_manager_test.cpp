// The real desktop program under a real window manager, which frames a
// window only once it is on the screen: what the remembered place does over
// several starts, and a session end while an error box is open.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "desktop_session.h"
#include "test_server.h"

namespace vendrill::test {
namespace {

namespace fs = std::filesystem;

using test::ReadAll;

// The words of a stored "a,b,c,d" value.
std::vector<int> StoredWords(const fs::path& configHome, const std::string& name) {
    const std::string file = ReadAll(configHome / "Vendrill" / "VendrillMain.reg");
    std::smatch match;
    // The name goes into the pattern as it stands, so a caller must escape the parentheses in it.
    // The quotes on both sides keep "NormPos" from matching a longer name such as
    // "NormPos(1280x1024)". A value that is absent or has other than four numbers gives an empty
    // vector.
    if (!std::regex_search(file, match,
                           std::regex('"' + name + R"re("="(-?\d+),(-?\d+),(-?\d+),(-?\d+)")re")))
        return {};
    // Group 0 is the whole match, so the four numbers are groups 1 to 4.
    return {std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]), std::stoi(match[4])};
}

// One settings folder serves all four starts: the first moves the window and saves its place, and
// the other three must show and save that same place.
TEST(WindowManagerTest, ThePlaceLeftByAMoveComesBackUnchangedOverSeveralStarts) {
    TDesktopSession session;
    ASSERT_FALSE(session.display().empty());
    ScratchDir config;

    pid_t pid = session.Start(config.path());
    auto window = session.FindWindow(pid, "Vendrill");
    ASSERT_TRUE(window) << "the main window did not appear";
    // The wait can also end with the geometry as it last was, so the place is checked again below.
    auto designed = session.WaitForGeometry(
        *window, [](const TWindowGeometry& g) { return g.frameX == 350 && g.frameY == 229; });
    ASSERT_TRUE(designed);
    EXPECT_EQ(designed->frameX, 350) << designed->Describe();
    EXPECT_EQ(designed->frameY, 229) << designed->Describe();
    EXPECT_EQ(designed->clientWidth, 495);
    EXPECT_EQ(designed->clientHeight, 260);

    session.MoveFrame(*window, 412, 317);
    // Any place but the first one ends this wait, not only 412, 317: the later checks compare with
    // the place measured here, wherever the window manager put the frame.
    auto moved = session.WaitForGeometry(
        *window, [](const TWindowGeometry& g) { return g.frameX != 350 || g.frameY != 229; });
    ASSERT_TRUE(moved);
    ASSERT_FALSE(moved->frameX == 350 && moved->frameY == 229) << "the move did not happen";
    // The stored values are read only after the program has exited, as closing is what saves them.
    session.Close(*window);
    ASSERT_EQ(TDesktopSession::WaitForExit(pid), 0);

    // The frame's place, and the maximised place as minus the frame's edges.
    const std::vector<int> place = {moved->frameX, moved->frameY, moved->frameX + moved->frameWidth,
                                    moved->frameY + moved->frameHeight};
    // The order is left, top, right, bottom, with right and bottom as coordinates, not sizes: a
    // frame of 505 by 290 at 412, 317 would be stored as 412,317,917,607.
    EXPECT_EQ(StoredWords(config.path(), "NormPos"), place);
    EXPECT_EQ(StoredWords(config.path(), R"(NormPos\(1280x1024\))"), place);
    const std::vector<int> minMax = StoredWords(config.path(), "MinMaxPos");
    // This has to stop the test when the value is missing, as the empty vector must not be indexed
    // below.
    ASSERT_EQ(minMax.size(), 4u);
    // A left border of 5 pixels is stored as -5 in the third word; the fourth takes the bottom
    // border, not the title bar's height.
    EXPECT_EQ(minMax[2], -moved->left);
    EXPECT_EQ(minMax[3], -moved->bottom);

    // Each start reads what the one before it saved, but is compared with the first start's place,
    // so an error of a border's width per start cannot creep in.
    for (int start = 2; start <= 4; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        pid = session.Start(config.path());
        window = session.FindWindow(pid, "Vendrill");
        ASSERT_TRUE(window);
        auto shown = session.WaitForGeometry(*window, [&](const TWindowGeometry& g) {
            return g.frameX == moved->frameX && g.frameY == moved->frameY;
        });
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->frameX, moved->frameX) << shown->Describe();
        EXPECT_EQ(shown->frameY, moved->frameY) << shown->Describe();
        EXPECT_EQ(shown->clientWidth, 495);
        EXPECT_EQ(shown->clientHeight, 260);
        session.Close(*window);
        ASSERT_EQ(TDesktopSession::WaitForExit(pid), 0);
        EXPECT_EQ(StoredWords(config.path(), "NormPos"), place);
    }
}

// A stored field's text.
std::string StoredText(const fs::path& configHome, const std::string& name) {
    const std::string file = ReadAll(configHome / "Vendrill" / "VendrillMain.reg");
    std::smatch match;
    // The name is given without its "_Text" ending. A field stored empty gives an empty string,
    // which "(none)" keeps apart from one not stored at all.
    if (!std::regex_search(file, match, std::regex('"' + name + R"re(_Text"="([^"]*)")re")))
        return "(none)";
    return match[1];
}

TEST(WindowManagerTest, AltAndCtrlChordsTypeNothingWhileTheEditingKeysWork) {
    TDesktopSession session;
    ASSERT_FALSE(session.display().empty());
    ScratchDir config;
    const pid_t pid = session.Start(config.path());
    const auto window = session.FindWindow(pid, "Vendrill");
    ASSERT_TRUE(window);
    ASSERT_TRUE(session.WaitForGeometry(
        *window, [](const TWindowGeometry& g) { return g.frameX == 350 && g.frameY == 229; }));
    // The focus starts in the password field; back from it: user, backup
    // file, database, each past its folder button.
    session.PressKeys(*window, "shift+Tab End alt+s alt+x ctrl+e ctrl+shift+q alt+5 ctrl+KP_5 2");
    // Step by step: b is typed, cut, pasted twice to "bb", and the undo takes back the second
    // paste; c then makes "bc". Alt+B must add nothing.
    session.PressKeys(*window, "shift+Tab shift+Tab b alt+b ctrl+a ctrl+x ctrl+v ctrl+v ctrl+z c");
    // Only the plain d and b may arrive, giving "db"; the three chords between them must leave no
    // character.
    session.PressKeys(*window, "shift+Tab shift+Tab d alt+d alt+shift+d ctrl+o b");
    session.Close(*window);
    ASSERT_EQ(TDesktopSession::WaitForExit(pid), 0);
    // End put the caret behind the preset SYSDBA, so of all the keys sent there only the last, the
    // plain 2, shows.
    EXPECT_EQ(StoredText(config.path(), "edUser"), "SYSDBA2");
    EXPECT_EQ(StoredText(config.path(), "edBackup"), "bc");
    EXPECT_EQ(StoredText(config.path(), "edDatabase"), "db");
}

// A display of its own with a screen of the given size, stopped at the end.
class TOwnDisplay {
  public:
    TOwnDisplay(const fs::path& folder, const std::string& size) : folder_(folder) {
        RunCommand(ShellQuote(VENDRILL_WINDOW_MANAGER_SCRIPT) + " start " +
                   ShellQuote(folder.string()) + ' ' + size);
        const std::string env = ReadAll(folder / "display.env");
        // The display's name is what follows the first equals sign: "NAME=:7" gives ":7". Without
        // such a sign, npos + 1 wraps to 0 and the whole text is kept.
        display_ = env.substr(env.find('=') + 1);
        display_.erase(display_.find_last_not_of("\r\n") + 1);
    }
    ~TOwnDisplay() {
        // An exception leaving a destructor would end the whole test program, so a failed stop is
        // swallowed.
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

// Starts the program on the display and gives its frame once framed where
// the test expects it (or as it last was).
std::optional<TWindowGeometry> StartAndMeasure(
    TDesktopSession& session, const fs::path& config, pid_t& pid, std::string& window,
    const std::function<bool(const TWindowGeometry&)>& placed) {
    // The pid is set before the window is looked for, so the caller has it even when nothing is
    // returned; the window's id is set only when found.
    pid = session.Start(config);
    const auto found = session.FindWindow(pid, "Vendrill");
    if (!found) return std::nullopt;
    window = *found;
    return session.WaitForGeometry(window, placed);
}

// The settings folder outlives both displays and carries the place from one to the other. The
// inner block ends the large display's session and then the display itself before the small one
// starts.
TEST(WindowManagerTest, APlaceCutOffByASmallerScreenComesWhollyOntoItAndThenStays) {
    ScratchDir config, displays;
    TWindowGeometry left;
    {
        TOwnDisplay large(displays.path() / "large", "1920x1080");
        TDesktopSession session(large.display());
        pid_t pid = 0;
        std::string window;
        // Edges above zero show that the window manager has framed the window; before that a move
        // would not be one of the frame.
        ASSERT_TRUE(StartAndMeasure(session, config.path(), pid, window,
                                    [](const TWindowGeometry& g) { return g.left + g.top > 0; }));
        session.MoveFrame(window, 1300, 700);
        const auto moved = session.WaitForGeometry(
            window, [](const TWindowGeometry& g) { return g.frameX == 1300 && g.frameY == 700; });
        // The exact place matters here: 1300 lies beyond the smaller screen's right edge at 1024,
        // and a frame starting at 700 reaches below its bottom at 768.
        ASSERT_TRUE(moved && moved->frameX == 1300 && moved->frameY == 700);
        left = *moved;
        session.Close(window);
        ASSERT_EQ(TDesktopSession::WaitForExit(pid), 0);
    }

    TOwnDisplay small(displays.path() / "small", "1024x768");
    TDesktopSession session(small.display());
    // The least move that shows the whole frame, title bar and borders too.
    const int x = 1024 - left.frameWidth, y = 768 - left.frameHeight;
    // The first start must pull in the place saved on the large screen; the second begins from
    // what the first saved and must not move it again. A frame of 505 by 290 would come to 519,
    // 478.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start) + " on the smaller screen");
        pid_t pid = 0;
        std::string window;
        const auto shown = StartAndMeasure(
            session, config.path(), pid, window,
            [&](const TWindowGeometry& g) { return g.frameX == x && g.frameY == y && g.top > 0; });
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->frameX, x) << shown->Describe();
        EXPECT_EQ(shown->frameY, y) << shown->Describe();
        EXPECT_EQ(shown->frameWidth, left.frameWidth);
        EXPECT_EQ(shown->frameHeight, left.frameHeight);
        session.Close(window);
        ASSERT_EQ(TDesktopSession::WaitForExit(pid), 0);
        // Right and bottom equal the screen's size, as x + frameWidth is 1024 and y + frameHeight
        // is 768. The parentheses around the vector keep the macro from splitting it at its
        // commas.
        EXPECT_EQ(StoredWords(config.path(), R"(NormPos\(1024x768\))"),
                  (std::vector<int>{x, y, 1024, 768}));
    }
}

TEST(WindowManagerTest, ASessionEndWhileAnErrorBoxIsOpenEndsTheProgram) {
    TDesktopSession session;
    ASSERT_FALSE(session.display().empty());
    ScratchDir config;
    // A file where the settings folder belongs: every save fails with a box.
    std::ofstream(config.path() / "Vendrill") << "not a folder";

    const pid_t pid = session.Start(config.path());
    const auto window = session.FindWindow(pid, "Vendrill");
    ASSERT_TRUE(window);
    // Closing triggers the save that fails, and the program stays up with its box.
    session.Close(*window);
    // The error box of the failed save, beside the main window.
    ASSERT_TRUE(TDesktopSession::WaitUntil([&] { return session.ManagedWindows(pid) == 2; }))
        << "no error box appeared";

    // The box gets no answer from the test, so the program must get past it by itself and still
    // exit with 0.
    kill(pid, SIGTERM);
    EXPECT_EQ(TDesktopSession::WaitForExit(pid), 0) << "the program did not end";
}

}  // namespace
}  // namespace vendrill::test
