// lane_interpolate.h: a pixel batch's perspective-correct inputs, over the widest vectors the CPU
// has.
//
// Every lane takes the plane formula of the scalar reference, (f0 + dx fx + dy fy) * w with
// w = 1 / (1/w plane at the pixel), in that order and without fused operations, so that every
// instruction set gives the same bits. The lanes of a batch come in runs, one per triangle.
#pragma once

#include <cstdint>
#include <vector>

#include "device/raster/setup.h"

namespace dev::raster {

struct LaneRun {
    float x0 = 0, y0 = 0;           // the triangle's plane origin
    const Plane* planes = nullptr;  // z, 1/w, then the varyings
    int first = 0, end = 0;         // its lanes [first, end)
};

struct LaneInput {
    float* lanes;  // the input register component to fill, kLanes floats
    int plane;     // its plane, counted from the triangle's first
};

struct LaneBatch {
    const float* posX = nullptr;  // pixel positions, kLanes each
    const float* posY = nullptr;
    const LaneRun* runs = nullptr;  // consecutive, in lane order
    int runCount = 0;
    const LaneInput* inputs = nullptr;
    int inputCount = 0;
    float* depth = nullptr;  // when not null: the interpolated z of each lane
};

// Fills the lanes of every run; lanes outside the runs keep what they hold.
void InterpolateLanes(const LaneBatch& batch);

// The instruction sets InterpolateLanes can take on this CPU, and a way to pin one (0: the best
// again), so that tests can hold them against each other.
std::vector<std::int64_t> InterpolateTargets();
void PinInterpolateTarget(std::int64_t target);

}  // namespace dev::raster
