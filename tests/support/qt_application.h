#pragma once
// For a GoogleTest program that needs Qt's widgets but not the desktop
// program's start-up: one QApplication for the whole test program. Register
// it once with testing::AddGlobalTestEnvironment(new vendrill::test::QtApplication).

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

namespace vendrill::test {

class QtApplication : public testing::Environment {
  public:
    void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

  private:
    // QApplication keeps the references for its lifetime.
    int argc_ = 1;
    char arg0_[9] = "vendrill";
    char* argv_[2] = {arg0_, nullptr};
    std::unique_ptr<QApplication> app_;
};

}  // namespace vendrill::test
