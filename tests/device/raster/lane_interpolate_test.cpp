// Batch interpolation on every instruction set the CPU has: the bits of the one-lane formula,
// in the lanes of each run only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <hwy/targets.h>

#include "device/raster/lane_interpolate.h"
#include "device/shader/shader.h"

namespace {

using dev::raster::LaneBatch;
using dev::raster::LaneInput;
using dev::raster::LaneRun;
using dev::raster::Plane;
using dev::shader::kLanes;

std::uint32_t Bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

TEST(LaneInterpolate, EveryInstructionSetGivesTheOneLaneBitsInItsRunsOnly) {
    constexpr int kInputs = 9;
    const float inf = std::numeric_limits<float>::infinity(),
                nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> any(-3.0f, 3.0f);
    // A triangle's planes for each lane: z, 1/w, then the inputs. The third one's 1/w is 0
    // everywhere, its first input plane NaN and its second infinite.
    std::vector<Plane> planes(kLanes * (2 + kInputs));
    for (Plane& p : planes) p = {any(rng), any(rng) * 0.1f, any(rng) * 0.1f};
    planes[2 * (2 + kInputs) + 1] = {0, 0, 0};
    planes[2 * (2 + kInputs) + 2] = {nan, 1, 1};
    planes[2 * (2 + kInputs) + 3] = {1, inf, 0};
    float posX[kLanes], posY[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        posX[l] = static_cast<float>(100 + (l * 7) % 13);
        posY[l] = static_cast<float>(40 + l / 3);
    }
    // clang-format off
    const struct Layout {
        std::vector<std::pair<int, int>> runs;
    } layouts[] = {{{{0, 16}}}, {{{0, 5}, {5, 11}, {11, 16}}}, {{{3, 4}}}, {{{0, 13}}}, {{{7, 9}, {9, 15}}},
                   // a run a lane, then one lane's run inside longer ones: many runs share a vector
                   {{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8},
                     {8, 9}, {9, 10}, {10, 11}, {11, 12}, {12, 13}, {13, 14}, {14, 15}, {15, 16}}},
                   {{{1, 6}, {6, 7}, {7, 12}}},
                   // runs of a triangle of a pixel or two: three to six of them in a vector of 4 or 8
                   {{{0, 1}, {1, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 8}, {8, 9}, {9, 10}, {10, 12}, {12, 14}, {14, 16}}}};
    // clang-format on
    for (const std::int64_t target : dev::raster::InterpolateTargets()) {
        dev::raster::PinInterpolateTarget(target);
        for (const Layout& layout : layouts) {
            const float kUntouched = -12345.0f;
            std::vector<float> out(kInputs * kLanes, kUntouched), depth(kLanes, kUntouched);
            LaneInput inputs[kInputs];
            for (int k = 0; k < kInputs; ++k) inputs[k] = {out.data() + k * kLanes, 2 + k};
            std::vector<LaneRun> runs;
            for (std::size_t r = 0; r < layout.runs.size(); ++r) {
                const Plane* p = planes.data() + r * (2 + kInputs);
                runs.push_back(
                    {100.5f - r, 40.25f + r, p, layout.runs[r].first, layout.runs[r].second});
            }
            LaneBatch batch;
            batch.posX = posX;
            batch.posY = posY;
            batch.runs = runs.data();
            batch.runCount = static_cast<int>(runs.size());
            batch.inputs = inputs;
            batch.inputCount = kInputs;
            batch.depth = depth.data();
            dev::raster::InterpolateLanes(batch);
            for (int l = 0; l < kLanes; ++l) {
                const LaneRun* run = nullptr;
                for (const LaneRun& r : runs)
                    if (l >= r.first && l < r.end) run = &r;
                const float fx = posX[l] - (run ? run->x0 : 0), fy = posY[l] - (run ? run->y0 : 0);
                for (int k = 0; k <= kInputs; ++k) {
                    float want = kUntouched;
                    if (run) {
                        const Plane& iw = run->planes[1];
                        const Plane& p = run->planes[k == kInputs ? 0 : 2 + k];
                        const float w = 1.0f / (iw.f0 + iw.dx * fx + iw.dy * fy);
                        want = p.f0 + p.dx * fx + p.dy * fy;
                        if (k < kInputs) want = want * w;
                    }
                    const float got = k == kInputs ? depth[l] : out[k * kLanes + l];
                    ASSERT_EQ(Bits(got), Bits(want))
                        << hwy::TargetName(target) << " lane " << l << " input " << k;
                }
            }
        }
    }
    dev::raster::PinInterpolateTarget(0);
}

}  // namespace
