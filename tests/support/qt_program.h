#pragma once
// For a GoogleTest program that drives the desktop program's windows: the
// application object and the error presentation, created first as at
// start-up and kept for the whole test program. Register it once with
// testing::AddGlobalTestEnvironment(new vendrill::test::QtProgram).

#include <gtest/gtest.h>

#include <memory>

#include "errors/qt/app_exception_dm.h"
#include "errors/qt/application.h"

namespace vendrill::test {

class QtProgram : public testing::Environment {
  public:
    void SetUp() override {
        app_ = std::make_unique<TApplication>(argc_, argv_);
        errors_ = std::make_unique<TdmAppException>(app_.get());
    }
    void TearDown() override {
        errors_.reset();
        app_.reset();
    }

  private:
    // QApplication keeps the references for its lifetime.
    int argc_ = 1;
    char arg0_[9] = "vendrill";
    char* argv_[2] = {arg0_, nullptr};
    std::unique_ptr<TApplication> app_;
    std::unique_ptr<TdmAppException> errors_;
};

}  // namespace vendrill::test
