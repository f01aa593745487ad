#pragma once

// A test of runs against the private server that this ctest run names: a
// backup and a restore service whose output goes to one view of lines, the
// server's major version, and names of the test's own for its files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/service/run.h"
#include "test_server.h"

namespace vendrill::test {

// The lines a run wrote, in order.
class LinesView : public TRunView {
  public:
    std::vector<std::string> lines;
    void ClearLog() override { lines.clear(); }
    void ShowLog() override {}
    void AddLine(const std::string& text) override { lines.push_back(text); }
    void SetBusyCursor(bool) override {}
    bool Has(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool HasStart(const std::string& start) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.starts_with(start); });
    }
};

class ServerRunTest : public testing::Test {
  public:
    ServerRunTest()
        : server(RequireTestServer()),
          version(ServerMajorVersion(server.host, server.user, server.password)) {
        ForwardOutputTo(backup, view);
        ForwardOutputTo(restore, view);
    }

    // The name prefixed with the test's own (a parameterised test's "/" made
    // "-"), so that no two tests share a file on the server.
    static std::string Unique(const std::string& name) {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string test = info->name();
        std::replace(test.begin(), test.end(), '/', '-');
        return test + "-" + name;
    }

    const TestServer& server;
    const int version;
    LinesView view;
    TpFIBBackupService backup{"pFIBBackupService1", "VendrillMain"};
    TpFIBRestoreService restore{"pFIBRestoreService1", "VendrillMain"};
};

}  // namespace vendrill::test
