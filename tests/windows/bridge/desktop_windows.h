#pragma once

#include <QTest>

#include <memory>
#include <string>

#include "bridge_tools.h"
#include "hang_limit.h"
#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/vendrill_main.h"

namespace vendrill::test {

// The desktop program's two windows, made as the program makes them, with
// the main one shown, for a test against the server of this ctest run.
class DesktopWindows {
  protected:
    DesktopWindows() : server(RequireTestServer()) {
        main = std::make_unique<TVendrillMain>();
        VendrillMain = main.get();
        log = std::make_unique<TVendrillLog>();
        VendrillLog = log.get();
        main->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(main.get(), kHangLimitMilliseconds));
    }
    ~DesktopWindows() {
        log.reset();
        main.reset();
    }
    DesktopWindows(const DesktopWindows&) = delete;
    DesktopWindows& operator=(const DesktopWindows&) = delete;

    // A file in the server's data folder, as the program's fields name it.
    std::string Location(const std::string& fileName) const {
        return server.host + ":" + ServerPath(server, fileName);
    }

    const TestServer& server;
    std::unique_ptr<TVendrillMain> main;
    std::unique_ptr<TVendrillLog> log;
};

}  // namespace vendrill::test
