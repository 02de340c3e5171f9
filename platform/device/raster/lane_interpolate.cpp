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
    return hn::RebindMask(
        d, hn::And(hn::Gt(lane, hn::Set(di, first - 1)), hn::Lt(lane, hn::Set(di, end))));
}

// Always blended: whether a vector lies wholly in its run is a coin toss a branch would lose.
HWY_INLINE void Put(float* p, V v, hn::Mask<D> keep) {
    const D d;
    hn::StoreU(hn::IfThenElse(keep, v, hn::LoadU(d, p)), d, p);
}

// A vector's lanes take each value from the run they belong to: the first run that reaches
// into the vector fills every lane, each later one the lanes from its first on.
struct RunPick {
    const LaneRun* runs;
    int r0, r1;                        // the runs that reach into the vector
    hn::Mask<D> from[shader::kLanes];  // lanes at or past runs[r0 + i].first, i >= 1

    V Pick(float LaneRun::*field) const {
        const D d;
        V v = hn::Set(d, runs[r0].*field);
        for (int r = r0 + 1; r < r1; ++r)
            v = hn::IfThenElse(from[r - r0], hn::Set(d, runs[r].*field), v);
        return v;
    }
    V Pick(int plane, float Plane::*field) const {
        const D d;
        V v = hn::Set(d, runs[r0].planes[plane].*field);
        for (int r = r0 + 1; r < r1; ++r)
            v = hn::IfThenElse(from[r - r0], hn::Set(d, runs[r].planes[plane].*field), v);
        return v;
    }
};

// One plane value for the vector's lanes, the same selection as RunPick::Pick: with one run
// or two reaching in (almost every vector) the runs' planes are found once for the vector,
// not once a value.
template <int kRuns>  // 1, 2, or 0 for any number
HWY_INLINE V PickPlane(const RunPick& pick, const Plane* p0, const Plane* p1, int plane,
                       float Plane::*field) {
    const D d;
    if constexpr (kRuns == 1) {
        return hn::Set(d, p0[plane].*field);
    } else if constexpr (kRuns == 2) {
        return hn::IfThenElse(pick.from[1], hn::Set(d, p1[plane].*field),
                              hn::Set(d, p0[plane].*field));
    } else {
        return pick.Pick(plane, field);
    }
}

// The same for a run's own field.
template <int kRuns>
HWY_INLINE V PickRun(const RunPick& pick, float LaneRun::*field) {
    const D d;
    if constexpr (kRuns == 1) {
        return hn::Set(d, pick.runs[pick.r0].*field);
    } else if constexpr (kRuns == 2) {
        return hn::IfThenElse(pick.from[1], hn::Set(d, pick.runs[pick.r0 + 1].*field),
                              hn::Set(d, pick.runs[pick.r0].*field));
    } else {
        return pick.Pick(field);
    }
}

// The inputs (and the depth when asked) of the vector at lane `base`.
template <int kRuns>
HWY_INLINE void Inputs(const LaneBatch& b, const RunPick& pick, int base, bool whole,
                       hn::Mask<D> keep) {
    const D d;
    const Plane* p0 = pick.runs[pick.r0].planes;
    const Plane* p1 = kRuns == 2 ? pick.runs[pick.r0 + 1].planes : p0;
    const V x = hn::Sub(hn::LoadU(d, b.posX + base), PickRun<kRuns>(pick, &LaneRun::x0));
    const V y = hn::Sub(hn::LoadU(d, b.posY + base), PickRun<kRuns>(pick, &LaneRun::y0));
    const V at = hn::Add(hn::Add(PickPlane<kRuns>(pick, p0, p1, 1, &Plane::f0),
                                 hn::Mul(PickPlane<kRuns>(pick, p0, p1, 1, &Plane::dx), x)),
                         hn::Mul(PickPlane<kRuns>(pick, p0, p1, 1, &Plane::dy), y));
    const V w = hn::Div(hn::Set(d, 1.0f), at);
    for (int k = 0; k < b.inputCount; ++k) {
        const int plane = b.inputs[k].plane;
        const V v =
            hn::Mul(hn::Add(hn::Add(PickPlane<kRuns>(pick, p0, p1, plane, &Plane::f0),
                                    hn::Mul(PickPlane<kRuns>(pick, p0, p1, plane, &Plane::dx), x)),
                            hn::Mul(PickPlane<kRuns>(pick, p0, p1, plane, &Plane::dy), y)),
                    w);
        if (whole)
            hn::StoreU(v, d, b.inputs[k].lanes + base);
        else
            Put(b.inputs[k].lanes + base, v, keep);
    }
    if (b.depth) {
        const V v = hn::Add(hn::Add(PickPlane<kRuns>(pick, p0, p1, 0, &Plane::f0),
                                    hn::Mul(PickPlane<kRuns>(pick, p0, p1, 0, &Plane::dx), x)),
                            hn::Mul(PickPlane<kRuns>(pick, p0, p1, 0, &Plane::dy), y));
        if (whole)
            hn::StoreU(v, d, b.depth + base);
        else
            Put(b.depth + base, v, keep);
    }
}

}  // namespace

// Vector by vector rather than run by run: a vector that several runs share takes each lane's
// plane values by selection and divides once, instead of once for each run.
void InterpolateLanesT(const LaneBatch& b) {
    if (b.runCount == 0) return;
    const D d;
    const hn::RebindToSigned<D> di;
    const int n = static_cast<int>(hn::Lanes(d));
    const int first = b.runs[0].first, end = b.runs[b.runCount - 1].end;
    RunPick pick;
    pick.runs = b.runs;
    pick.r0 = 0;
    for (int base = first / n * n; base < end; base += n) {
        while (b.runs[pick.r0].end <= base) ++pick.r0;
        pick.r1 = pick.r0 + 1;
        const auto lane = hn::Iota(di, base);
        for (; pick.r1 < b.runCount && b.runs[pick.r1].first < base + n; ++pick.r1)
            pick.from[pick.r1 - pick.r0] =
                hn::RebindMask(d, hn::Gt(lane, hn::Set(di, b.runs[pick.r1].first - 1)));
        const hn::Mask<D> keep = InRun(base, first, end);
        // Almost every vector of a batch lies inside the runs (a packed batch is full but for
        // the tile's last): those store without the blend's read of what the lanes hold.
        const bool whole = base >= first && base + n <= end;
        switch (pick.r1 - pick.r0) {
            case 1:
                Inputs<1>(b, pick, base, whole, keep);
                break;
            case 2:
                Inputs<2>(b, pick, base, whole, keep);
                break;
            default:
                Inputs<0>(b, pick, base, whole, keep);
                break;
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
