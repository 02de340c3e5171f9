// data/GradTex.bmp is exactly what tools/rampgen writes: the checked-in ramp never drifts from
// its generator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/file_io.h"
#include "ramp.h"

namespace {

TEST(RampFile, MatchesItsGenerator) {
    std::vector<std::uint8_t> onDisk;
    std::string error;
    ASSERT_TRUE(core::ReadFile(std::string(TOON_SOURCE_DIR) + "/data/GradTex.bmp", onDisk, error))
        << error;
    EXPECT_TRUE(onDisk == rampgen::BuildRampBmp())
        << "data/GradTex.bmp is stale: run rampgen data/GradTex.bmp from the repository root";
}

// Bands only ever get lighter, start black and end white.
TEST(RampFile, BandsRunFromBlackToWhite) {
    EXPECT_EQ(rampgen::ToneAt(0), 0);
    EXPECT_EQ(rampgen::ToneAt(rampgen::kWidth - 1), 255);
    for (int x = 1; x < rampgen::kWidth; ++x) EXPECT_GE(rampgen::ToneAt(x), rampgen::ToneAt(x - 1));
}

}  // namespace
