// lane_interpolate.cpp: InterpolateLanes for each compiled instruction set, chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "device/raster/lane_interpolate.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstdint>
#include <vector>

#include "device/raster/lane_interpolate.h"
#include "device/shader/shader.h"

HWY_BEFORE_NAMESPACE();
namespace dev::raster {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using D = hn::CappedTag<float, shader::kLanes>;
using V = hn::Vec<D>;

// The lanes of `keep` take v; the others keep what they hold.
HWY_INLINE void Put(float* p, V v, hn::Mask<D> keep) {
    const D d;
    hn::StoreU(hn::IfThenElse(keep, v, hn::LoadU(d, p)), d, p);
}

}  // namespace

// Run by run: each run computes whole vectors from its first lane on with its own planes as
// scalars, so that there is nothing to select per lane and a triangle of a pixel or two costs
// its planes once. A vector's lanes past the run's end are the next run's, which writes them
// after it; a vector that would reach past the batch's lanes starts early enough to stay
// inside them, and keeps every lane outside the run and the batch as it was.
void InterpolateLanesT(const LaneBatch& b) {
    if (b.runCount == 0) return;
    const D d;
    const hn::RebindToSigned<D> di;
    const int n = static_cast<int>(hn::Lanes(d));
    // The batch's fields in locals: the stores to the lanes could alias it, and the compiler
    // would load them again for every input.
    const int inputs = b.inputCount;
    const LaneInput* const in = b.inputs;
    const LaneRun* const runs = b.runs;
    const int runCount = b.runCount;
    const float* const posX = b.posX;
    const float* const posY = b.posY;
    float* const depth = b.depth;
    const int end = runs[runCount - 1].end;
    const V one = hn::Set(d, 1.0f);
    const auto iota = hn::Iota(di, 0);
    for (int r = 0; r < runCount; ++r) {
        const LaneRun& run = runs[r];
        const Plane* planes = run.planes;
        const Plane iw = planes[1];
        const V x0 = hn::Set(d, run.x0), y0 = hn::Set(d, run.y0);
        for (int l = run.first; l < run.end; l += n) {
            const int at = l + n <= shader::kLanes ? l : shader::kLanes - n;
            const bool whole = at == l && l + n <= end;
            const auto lane = hn::Add(iota, hn::Set(di, at));
            const hn::Mask<D> keep = hn::RebindMask(
                d, hn::And(hn::Gt(lane, hn::Set(di, l - 1)), hn::Lt(lane, hn::Set(di, end))));
            const V x = hn::Sub(hn::LoadU(d, posX + at), x0);
            const V y = hn::Sub(hn::LoadU(d, posY + at), y0);
            const auto value = [&](const Plane& p) {
                return hn::Add(hn::Add(hn::Set(d, p.f0), hn::Mul(hn::Set(d, p.dx), x)),
                               hn::Mul(hn::Set(d, p.dy), y));
            };
            const V w = hn::Div(one, value(iw));
            if (whole) {
                for (int k = 0; k < inputs; ++k)
                    hn::StoreU(hn::Mul(value(planes[in[k].plane]), w), d, in[k].lanes + at);
                if (depth) hn::StoreU(value(planes[0]), d, depth + at);
            } else {
                for (int k = 0; k < inputs; ++k)
                    Put(in[k].lanes + at, hn::Mul(value(planes[in[k].plane]), w), keep);
                if (depth) Put(depth + at, value(planes[0]), keep);
            }
        }
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace dev::raster
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace dev::raster {

HWY_EXPORT(InterpolateLanesT);

void InterpolateLanes(const LaneBatch& batch) {
    HWY_DYNAMIC_DISPATCH(InterpolateLanesT)(batch);
}

std::vector<std::int64_t> InterpolateTargets() {
    return hwy::SupportedAndGeneratedTargets();
}

void PinInterpolateTarget(std::int64_t target) {
    hwy::SetSupportedTargetsForTest(target);
}

}  // namespace dev::raster
#endif
