#pragma once

#include <string>
#include <vector>

#include "engine/service/run.h"
#include "errors/exceptions.h"

namespace vendrill::test {

// A view that records every call a run makes of it, in order: "ClearLog",
// "ShowLog", "AddLine:" and the text, "SetBusyCursor:true" or ":false". The
// call named in throwAt is recorded and then raises "the view failed".
class RecordingView : public TRunView {
  public:
    std::vector<std::string> calls;
    std::vector<std::string> lines;  // the texts of the AddLine calls
    std::string throwAt;

    void ClearLog() override { Record("ClearLog"); }
    void ShowLog() override { Record("ShowLog"); }
    void AddLine(const std::string& text) override {
        lines.push_back(text);
        Record("AddLine:" + text);
    }
    void SetBusyCursor(bool busy) override {
        Record(busy ? "SetBusyCursor:true" : "SetBusyCursor:false");
    }

  private:
    void Record(std::string call) {
        calls.push_back(std::move(call));
        if (!throwAt.empty() && calls.back() == throwAt) throw Exception("the view failed");
    }
};

}  // namespace vendrill::test
