// Where a restored frame is shown among the screens' work areas.
#include "settings/frame_on_screen.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace vendrill {
namespace {

// Runs two placement functions over tables of frames and work areas. One takes a corner and a
// fixed size and gives back a corner; the other takes a whole rectangle and may also shrink it. A
// parameterized test makes one call and one comparison per table entry. Both tables share the
// screen constants, and an entry's name becomes part of its test's name, so it must be unique
// within its table and made of letters and digits.
struct Case {
    std::string name;
    // Wider than int, so that an entry can hold a corner beyond the int range, such as INT_MAX +
    // 10.
    std::int64_t left, top;
    Size frame;
    // Order matters: a frame that touches none of the areas is expected on the first one.
    std::vector<Rect> areas;
    Point expected;
};

const Rect kSmall{0, 0, 1024, 768};
const Rect kFullHd{0, 0, 1920, 1080};
// A second screen right of a Full HD primary, with a panel at its top.
const Rect kRightOfFullHd{1920, 32, 3200, 1024};
const Size kFrame{497, 283};

class FrameOnScreenTest : public testing::TestWithParam<Case> {};

TEST_P(FrameOnScreenTest, PlacesTheWholeFrame) {
    const Case& c = GetParam();
    EXPECT_EQ(FrameOnScreen(c.left, c.top, c.frame, c.areas), c.expected);
}

// The furthest corner that still shows the whole frame is the area's far edge less the frame's
// size: 1024 - 497 = 527 and 768 - 283 = 485 on the small screen, 1423 and 797 on Full HD.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameOnScreenTest,
    testing::Values(
        Case{"WhollyOnTheScreenStays", 350, 229, kFrame, {kSmall}, {350, 229}},
        Case{"TouchingTheFarEdgesStays", 1024 - 497, 768 - 283, kFrame, {kSmall}, {527, 485}},
        Case{"APlaceOfALargerScreenComesWhollyOnto", 1300, 700, kFrame, {kSmall}, {527, 485}},
        Case{"CutOffAtTheBottomMovesUpOnly", 500, 508, kFrame, {kSmall}, {500, 485}},
        Case{"CutOffAtTheTopAndLeft", -20, -5, kFrame, {kSmall}, {0, 0}},
        Case{"WhollyOnTheSecondScreenStays",
             2500,
             500,
             kFrame,
             {kFullHd, kRightOfFullHd},
             {2500, 500}},
        Case{"MostlyOnTheSecondScreenGoesWhollyOntoIt",
             1800,
             10,
             kFrame,
             {kFullHd, kRightOfFullHd},
             {1920, 32}},
        Case{"MostlyOnThePrimaryGoesWhollyOntoIt",
             1600,
             900,
             kFrame,
             {kFullHd, kRightOfFullHd},
             {1423, 797}},
        Case{"OffEveryScreenGoesOntoThePrimary",
             5000,
             5000,
             kFrame,
             {kFullHd, kRightOfFullHd},
             {1423, 797}},
        Case{"FarOutAtTheIntRangeGoesOntoThePrimary",
             std::int64_t{INT_MAX} + 10,
             std::int64_t{INT_MIN} - 10,
             kFrame,
             {kSmall},
             {527, 0}},
        Case{"LargerThanTheScreenKeepsItsCornerOnIt", -300, 100, {1200, 900}, {kSmall}, {0, 0}},
        Case{"WithoutScreensNothingMoves", -300, 100, kFrame, {}, {-300, 100}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

struct ResizableCase {
    std::string name;
    Rect frame;
    std::vector<Rect> areas;
    Rect expected;
};

class ResizableFrameOnScreenTest : public testing::TestWithParam<ResizableCase> {};

TEST_P(ResizableFrameOnScreenTest, PlacesAndSizesTheWholeFrame) {
    const ResizableCase& c = GetParam();
    EXPECT_EQ(ResizableFrameOnScreen(c.frame, c.areas), c.expected);
}

// The log window's designed frame, 1100 by 359 at 210, 419.
const Rect kLogFrame{210, 419, 1310, 778};

// Size is kept where it fits: 1280 - 1100 gives the left edge 180. On the small screen the width
// shrinks to 1024, while the height of 359 stays and gives the top 768 - 359 = 409.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResizableFrameOnScreenTest,
    testing::Values(
        ResizableCase{"WhollyOnTheScreenStays", kLogFrame, {kFullHd}, kLogFrame},
        ResizableCase{"CutOffAtTheRightMovesLeftKeepingItsSize",
                      kLogFrame,
                      {Rect{0, 0, 1280, 1024}},
                      {180, 419, 1280, 778}},
        ResizableCase{
            "WiderThanTheScreenIsMadeAsWideAndMoved", kLogFrame, {kSmall}, {0, 409, 1024, 768}},
        ResizableCase{
            "LargerThanTheScreenEveryWayFillsIt", {-50, -50, 2000, 1200}, {kSmall}, kSmall},
        ResizableCase{"SizedToTheScreenThatShowsMostOfIt",
                      {1800, 100, 3300, 400},
                      {kFullHd, kRightOfFullHd},
                      {1920, 100, 3200, 400}},
        ResizableCase{"WithoutScreensNothingChanges", kLogFrame, {}, kLogFrame}),
    [](const testing::TestParamInfo<ResizableCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vendrill
