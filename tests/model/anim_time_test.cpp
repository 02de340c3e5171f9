// The demo's playback position, frame by frame, over the totals that behave differently.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "anim_time.h"

namespace {

float PlayFrames(float total, int frames) {
    float t = 0.0f;
    for (int i = 0; i < frames; ++i) t = StepAnimTime(t, total);
    return t;
}

TEST(AnimTime, WrapRuleOverTotalsAndFrames) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float total;
        int frames;
        float expected;
    } cases[] = {
        {1000, 1, 100},   {1000, 10, 1000},  // equal to the total: no wrap
        {1000, 11, 100},  {1000, 20, 1000}, {1000, 1001, 100},
        {1050, 10, 1000}, {1050, 11, 50},  // the excess is carried over
        {1050, 21, 1050}, {1050, 22, 100},  {1050, 42, 1050},
        {0, 1, 100},      {0, 3, 300},      {0, 1000, 100000},   // subtracting 0 changes nothing
        {50, 1, 50},      {50, 2, 100},     {50, 1000, 50000},   // grows by 100 - T a frame
        {-1, 1, 101},     {-1, 3, 303},     {-1, 1000, 101000},  // no model: grows by 101
        {nan, 5, 500},                                           // a NaN never wraps
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlayFrames(c.total, c.frames), c.expected)
            << "total " << c.total << ", " << c.frames << " frames";
}

}  // namespace
