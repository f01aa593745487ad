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
#include <vector>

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

// Runs side by side each name their partial file in a slot of their own;
// the second signal removes every one named, and none that was named and
// then given up.
TEST(RunSignalsDeathTest, ASecondSignalRemovesThePartialFileOfEverySlot) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::filesystem::path folder = ::testing::TempDir();
    const auto partial = [&](std::size_t slot) {
        return folder / ("vendrill-run-signals-slot-" + std::to_string(slot) + ".fbk.part");
    };
    const std::size_t slots[] = {0, 1, 7, kPartialFileSlots - 1};
    for (std::size_t slot : slots) std::ofstream(partial(slot)) << "part of a backup";
    const std::filesystem::path givenUp = folder / "vendrill-run-signals-given-up.fbk.part";
    std::ofstream(givenUp) << "a finished backup's former name";
    EXPECT_EXIT(
        {
            NoteSignalsIgnoredAtStart();
            TRunStop stop;
            StopRunOnSignals(stop);
            std::vector<std::thread> runs;
            for (std::size_t slot : slots)
                runs.emplace_back(
                    [&, slot] { NamePartialFileInSlot(slot, partial(slot).string()); });
            for (std::thread& run : runs) run.join();
            NamePartialFileInSlot(3, givenUp.string());
            NamePartialFileInSlot(3, "");
            // Out of the table: named nowhere.
            NamePartialFileInSlot(kPartialFileSlots, givenUp.string());
            std::raise(SIGINT);
            if (!stop.Requested()) std::_Exit(3);
            std::thread([] { std::raise(SIGINT); }).join();
            std::_Exit(4);
        },
        ::testing::KilledBySignal(SIGINT), "");
    for (std::size_t slot : slots) {
        EXPECT_FALSE(std::filesystem::exists(partial(slot))) << slot;
        std::filesystem::remove(partial(slot));
    }
    EXPECT_TRUE(std::filesystem::exists(givenUp));
    std::filesystem::remove(givenUp);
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
