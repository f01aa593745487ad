// vendrill-cli's stop signals: the first asks the run to stop, from whatever
// thread it comes to; a second ends the program, the partial file removed.
#include "run_signals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace vendrill::cli {
namespace {

// The handler runs on the thread the signal is sent to: here another one
// than the thread that reads what it noted.
TEST(RunSignalsTest, AStopSignalOnAnotherThreadAsksTheRunToStop) {
    NoteSignalsIgnoredAtStart();
    // The handlers stay for the rest of this process.
    static TRunStop stop;
    StopRunOnSignals(stop);
    ASSERT_EQ(StopSignal(), 0);
    std::thread([] { std::raise(SIGTERM); }).join();
    EXPECT_TRUE(stop.Requested());
    EXPECT_EQ(StopSignal(), SIGTERM);
}

class RunSignalsDeathTest : public ::testing::TestWithParam<int> {};

// In a child of its own: the second signal ends it with that signal, after
// removing the partial file, whichever threads the two come to.
TEST_P(RunSignalsDeathTest, ASecondSignalEndsTheProgramAndRemovesThePartialFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int signalNumber = GetParam();
    // The same name in the child, which runs this test again from its start.
    const std::filesystem::path partial =
        std::filesystem::path(::testing::TempDir()) /
        ("vendrill-run-signals-" + std::to_string(signalNumber) + ".fbk.part");
    std::ofstream(partial) << "part of a backup";
    ASSERT_TRUE(std::filesystem::exists(partial));
    EXPECT_EXIT(
        {
            NoteSignalsIgnoredAtStart();
            TRunStop stop;
            StopRunOnSignals(stop);
            NamePartialFile(partial.string());
            std::thread([signalNumber] { std::raise(signalNumber); }).join();
            if (!stop.Requested()) std::_Exit(3);
            std::raise(signalNumber);
            std::_Exit(4);
        },
        ::testing::KilledBySignal(signalNumber), "");
    EXPECT_FALSE(std::filesystem::exists(partial));
    std::filesystem::remove(partial);
}

INSTANTIATE_TEST_SUITE_P(StopSignals, RunSignalsDeathTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP));

// A signal the program was started to ignore stays ignored.
TEST(RunSignalsDeathTest, ASignalIgnoredAtStartStaysIgnored) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            NoteSignalsIgnoredAtStart();
            TRunStop stop;
            StopRunOnSignals(stop);
            std::raise(SIGHUP);
            std::raise(SIGHUP);
            std::_Exit(stop.Requested() ? 5 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vendrill::cli
