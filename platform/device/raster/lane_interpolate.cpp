// lane_interpolate.cpp: InterpolateLanes for each compiled instruction set, chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "device/raster/lane_interpolate.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cassert>
#include <cstdint>
#include <vector>

#include "device/raster/lane_interpolate.h"
#include "device/raster/stage_link.h"
#include "device/shader/shader.h"

HWY_BEFORE_NAMESPACE();
namespace dev::raster {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using D = hn::CappedTag<float, shader::kLanes>;
using V = hn::Vec<D>;

// Always blended: whether a vector lies wholly in its run is a coin toss a branch would lose.
HWY_INLINE void Put(float* p, V v, hn::Mask<D> keep) {
    const D d;
    hn::StoreU(hn::IfThenElse(keep, v, hn::LoadU(d, p)), d, p);
}

// Room past the last lane for a run's last vector, which may reach beyond it.
constexpr int kPad = 16;

}  // namespace

// Run by run, then vector by vector. Each run computes whole vectors from its first lane on
// with its own planes as scalars, into a scratch row per input: the lanes it reaches past its
// end are the next run's, which writes them after it. There is nothing to select per lane, so
// a triangle of a pixel or two costs its planes once. Then the rows go to the inputs, vector by
// vector, the lanes outside the runs kept.
void InterpolateLanesT(const LaneBatch& b) {
    if (b.runCount == 0) return;
    assert(b.inputCount <= kMaxVaryings * 4);
    const D d;
    const hn::RebindToSigned<D> di;
    const int n = static_cast<int>(hn::Lanes(d));
    const int inputs = b.inputCount, rows = inputs + (b.depth ? 1 : 0);
    HWY_ALIGN float scratch[kMaxVaryings * 4 + 1][shader::kLanes + kPad];
    // The positions with room past the last lane, for the same reason.
    HWY_ALIGN float posX[shader::kLanes + kPad], posY[shader::kLanes + kPad];
    for (int l = 0; l < shader::kLanes; l += n) {
        hn::Store(hn::LoadU(d, b.posX + l), d, posX + l);
        hn::Store(hn::LoadU(d, b.posY + l), d, posY + l);
    }
    const V one = hn::Set(d, 1.0f);
    for (int r = 0; r < b.runCount; ++r) {
        const LaneRun& run = b.runs[r];
        const Plane* planes = run.planes;
        const Plane iw = planes[1];
        const V x0 = hn::Set(d, run.x0), y0 = hn::Set(d, run.y0);
        for (int l = run.first; l < run.end; l += n) {
            const V x = hn::Sub(hn::LoadU(d, posX + l), x0);
            const V y = hn::Sub(hn::LoadU(d, posY + l), y0);
            const auto at = [&](const Plane& p) {
                return hn::Add(hn::Add(hn::Set(d, p.f0), hn::Mul(hn::Set(d, p.dx), x)),
                               hn::Mul(hn::Set(d, p.dy), y));
            };
            const V w = hn::Div(one, at(iw));
            for (int k = 0; k < inputs; ++k)
                hn::StoreU(hn::Mul(at(planes[b.inputs[k].plane]), w), d, scratch[k] + l);
            if (b.depth) hn::StoreU(at(planes[0]), d, scratch[inputs] + l);
        }
    }
    const int first = b.runs[0].first, end = b.runs[b.runCount - 1].end;
    const auto iota = hn::Iota(di, 0);
    for (int base = first / n * n; base < end; base += n) {
        const auto lane = hn::Add(iota, hn::Set(di, base));
        const hn::Mask<D> keep = hn::RebindMask(
            d, hn::And(hn::Gt(lane, hn::Set(di, first - 1)), hn::Lt(lane, hn::Set(di, end))));
        // Almost every vector of a batch lies inside the runs (a packed batch is full but for
        // the tile's last): those store without the blend's read of what the lanes hold.
        const bool whole = base >= first && base + n <= end;
        for (int k = 0; k < rows; ++k) {
            const V v = hn::LoadU(d, scratch[k] + base);
            float* out = (k < inputs ? b.inputs[k].lanes : b.depth) + base;
            if (whole)
                hn::StoreU(v, d, out);
            else
                Put(out, v, keep);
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
