// lane_interpolate.cpp: InterpolateLanes for each compiled instruction set, chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "device/raster/lane_interpolate.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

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

// Lanes [first, end) of the vector that starts at lane `base`.
HWY_INLINE hn::Mask<D> InRun(int base, int first, int end) {
    const D d;
    const hn::RebindToSigned<D> di;
    const auto lane = hn::Iota(di, base);
    return hn::RebindMask(d, hn::And(hn::Gt(lane, hn::Set(di, first - 1)), hn::Lt(lane, hn::Set(di, end))));
}

// Always blended: whether a vector lies wholly in its run is a coin toss a branch would lose.
HWY_INLINE void Put(float* p, V v, hn::Mask<D> keep) {
    const D d;
    hn::StoreU(hn::IfThenElse(keep, v, hn::LoadU(d, p)), d, p);
}

}  // namespace

void InterpolateLanesT(const LaneBatch& b) {
    const D d;
    const int n = static_cast<int>(hn::Lanes(d));
    for (int r = 0; r < b.runCount; ++r) {
        const LaneRun& run = b.runs[r];
        const int g0 = run.first / n, g1 = (run.end + n - 1) / n;
        HWY_ALIGN float fx[shader::kLanes], fy[shader::kLanes], w[shader::kLanes];
        hn::Mask<D> keep[shader::kLanes];
        // All the divisions go first so that they overlap instead of each waiting for the one before.
        const Plane& iw = run.planes[1];
        for (int g = g0; g < g1; ++g) {
            const V x = hn::Sub(hn::LoadU(d, b.posX + g * n), hn::Set(d, run.x0));
            const V y = hn::Sub(hn::LoadU(d, b.posY + g * n), hn::Set(d, run.y0));
            const V at = hn::Add(hn::Add(hn::Set(d, iw.f0), hn::Mul(hn::Set(d, iw.dx), x)), hn::Mul(hn::Set(d, iw.dy), y));
            hn::Store(x, d, fx + g * n);
            hn::Store(y, d, fy + g * n);
            hn::Store(hn::Div(hn::Set(d, 1.0f), at), d, w + g * n);
            keep[g] = InRun(g * n, run.first, run.end);
        }
        for (int k = 0; k < b.inputCount; ++k) {
            float* lanes = b.inputs[k].lanes;
            const Plane& pl = run.planes[b.inputs[k].plane];
            const V f0 = hn::Set(d, pl.f0), dx = hn::Set(d, pl.dx), dy = hn::Set(d, pl.dy);
            for (int g = g0; g < g1; ++g) {
                const V v = hn::Mul(hn::Add(hn::Add(f0, hn::Mul(dx, hn::Load(d, fx + g * n))),
                                            hn::Mul(dy, hn::Load(d, fy + g * n))),
                                    hn::Load(d, w + g * n));
                Put(lanes + g * n, v, keep[g]);
            }
        }
        if (b.depth) {
            const Plane& z = run.planes[0];
            const V f0 = hn::Set(d, z.f0), dx = hn::Set(d, z.dx), dy = hn::Set(d, z.dy);
            for (int g = g0; g < g1; ++g) {
                const V v = hn::Add(hn::Add(f0, hn::Mul(dx, hn::Load(d, fx + g * n))), hn::Mul(dy, hn::Load(d, fy + g * n)));
                Put(b.depth + g * n, v, keep[g]);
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

void InterpolateLanes(const LaneBatch& batch) { HWY_DYNAMIC_DISPATCH(InterpolateLanesT)(batch); }

std::vector<std::int64_t> InterpolateTargets() { return hwy::SupportedAndGeneratedTargets(); }

void PinInterpolateTarget(std::int64_t target) { hwy::SetSupportedTargetsForTest(target); }

}  // namespace dev::raster
#endif
