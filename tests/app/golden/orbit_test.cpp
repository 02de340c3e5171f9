// The orbit of the demo's moving lights as a pure function of the stored angle.
#include <gtest/gtest.h>

#include <cmath>

#include "lighting.h"

namespace {

TEST(Orbit, FirstFrameValues) {
    const OrbitStep step = AdvanceOrbit(0.0f);
    EXPECT_EQ(step.orbitAngle, 0.02f);  // the first drawn frame is at 0.02, not 0
    EXPECT_NEAR(step.pointPosition.x, 11.9992f, 1e-4);
    EXPECT_EQ(step.pointPosition.y, 400.0f);
    EXPECT_NEAR(step.pointPosition.z, 349.880f, 1e-3);
    EXPECT_EQ(step.spotPosition.x, 0.0f);
    EXPECT_NEAR(step.spotPosition.y, 1099.860f, 1e-3);
    EXPECT_NEAR(step.spotPosition.z, -236.0009f, 1e-4);
    EXPECT_EQ(step.spotDirection.x, 0.0f);
    EXPECT_NEAR(step.spotDirection.y, -699.860f, 1e-3);
    EXPECT_NEAR(step.spotDirection.z, -13.9991f, 1e-4);
}

// Every frame: both lights on their circles, the spot aimed through the centre.
TEST(Orbit, CirclesAndAimHoldOverManyFrames) {
    float angle = 0.0f;
    for (int frame = 1; frame <= 2000; ++frame) {
        const OrbitStep s = AdvanceOrbit(angle);
        angle = s.orbitAngle;
        const double px = s.pointPosition.x, pz = s.pointPosition.z + 250.0;
        ASSERT_NEAR(std::hypot(px, pz), 600.0, 1e-3) << "frame " << frame;
        ASSERT_EQ(s.pointPosition.y, 400.0f);
        const double sy = s.spotPosition.y - 400.0, sz = s.spotPosition.z + 250.0;
        ASSERT_NEAR(std::hypot(sy, sz), 700.0, 1e-3) << "frame " << frame;
        // The direction is exactly the stored centre minus the stored position.
        ASSERT_EQ(s.spotDirection.y, static_cast<float>(400.0 - s.spotPosition.y));
        ASSERT_EQ(s.spotDirection.z, static_cast<float>(-250.0 - s.spotPosition.z));
    }
}

// The angle is never wrapped: it passes 2 pi on frame 315 and keeps its float drift.
TEST(Orbit, AngleIsNeverWrapped) {
    struct Case {
        int frames;
        float expected;
    };
    const Case cases[] = {
        {314, 6.279994964599609f}, {315, 6.299994945526123f}, {100000, 2001.330078125f}};
    float angle = 0.0f;
    int done = 0;
    for (const Case& c : cases) {
        for (; done < c.frames; ++done) angle = AdvanceOrbit(angle).orbitAngle;
        EXPECT_EQ(angle, c.expected) << "after " << c.frames << " frames";
    }
    EXPECT_LT(6.279994964599609, 2 * M_PI);
    EXPECT_GT(6.299994945526123, 2 * M_PI);
    // Sine and cosine see the unreduced angle.
    const OrbitStep late = AdvanceOrbit(2001.330078125f);
    const double a = static_cast<double>(late.orbitAngle);
    EXPECT_EQ(late.pointPosition.x, static_cast<float>(std::sin(a) * 600.0));
}

}  // namespace
