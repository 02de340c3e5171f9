// triangle_setup.cpp: SetupEdgesAndPlanes for each compiled instruction set, chosen at run time.
//
// The edges are integers; every plane is the same two products, difference and scaling
// whatever the vector width, each lane on its own with no fused operation, so every instruction
// set gives the same bits.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "device/raster/triangle_setup.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstdlib>

#include "device/raster/setup.h"

HWY_BEFORE_NAMESPACE();
namespace dev::raster {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// One attribute's plane; the vector form below makes the very same operations a vector at a
// time.
HWY_INLINE void PlaneFor(const float* const v[3], int src, float d1x, float d1y, float d2x,
                         float d2y, float invArea, Plane& plane) {
    const float f0 = v[0][src], f1 = v[1][src], f2 = v[2][src];
    const float e1 = f1 - f0, e2 = f2 - f0;
    plane.f0 = f0;
    plane.dx = (e1 * d2y - e2 * d1y) * invArea;
    plane.dy = (e2 * d1x - e1 * d2x) * invArea;
}

// The planes of a triangle whose first corner is v[0] and the others lie (d1x, d1y) and
// (d2x, d2y) from it: 2 + varyingFloats of them, from component 2 of each screen vertex on.
HWY_INLINE void SetupPlanes(const float* const v[3], float d1x, float d1y, float d2x, float d2y,
                  float invArea, int varyingFloats, Plane* planes) {
    static_assert(sizeof(Plane) == 3 * sizeof(float), "planes are stored as packed float triples");
    const hn::CappedTag<float, 8> d;
    const int lanes = static_cast<int>(hn::Lanes(d));
    // z, 1/w, then the varyings, as the screen vertex holds them from component 2 on.
    const int count = 2 + varyingFloats;
    if (count < lanes) {
        for (int k = 0; k < count; ++k) PlaneFor(v, k + 2, d1x, d1y, d2x, d2y, invArea, planes[k]);
        return;
    }
    const auto vd1x = hn::Set(d, d1x), vd1y = hn::Set(d, d1y), vd2x = hn::Set(d, d2x),
               vd2y = hn::Set(d, d2y), vInvArea = hn::Set(d, invArea);
    auto group = [&](int k) {
        const auto f0 = hn::LoadU(d, v[0] + k + 2), f1 = hn::LoadU(d, v[1] + k + 2),
                   f2 = hn::LoadU(d, v[2] + k + 2);
        const auto e1 = hn::Sub(f1, f0), e2 = hn::Sub(f2, f0);
        const auto dx = hn::Mul(hn::Sub(hn::Mul(e1, vd2y), hn::Mul(e2, vd1y)), vInvArea);
        const auto dy = hn::Mul(hn::Sub(hn::Mul(e2, vd1x), hn::Mul(e1, vd2x)), vInvArea);
        hn::StoreInterleaved3(f0, dx, dy, d, &planes[k].f0);
    };
    int k = 0;
    for (; k + lanes <= count; k += lanes) group(k);
    // The last few as a group overlapping the one before: the planes it makes again come out
    // with the same bits.
    if (k < count) group(count - lanes);
}

}  // namespace

void SetupEdgesAndPlanesT(const float* v0, const float* v1, const float* v2,
                          const Snapped* snapped, std::int64_t area, int varyingFloats,
                          Triangle& tri, Plane* planes) {
    // Screen y runs down, so a positive area is clockwise as seen: the front face. A back face
    // is set up with its last two corners swapped, which turns it clockwise too.
    const bool back = area < 0;
    tri.face = back ? -1.0f : 1.0f;
    const Snapped s1 = back ? snapped[2] : snapped[1], s2 = back ? snapped[1] : snapped[2];
    const float* const v[3] = {v0, back ? v2 : v1, back ? v1 : v2};
    const std::int64_t x[3] = {snapped[0].x, s1.x, s2.x}, y[3] = {snapped[0].y, s1.y, s2.y};
    // An edge value at pixel p is dx (p.y - y_i) - dy (p.x - x_i) in sub-pixels squared, each
    // factor bounded by the triangle's sides and the reach past them: for spans up to
    // kSmallSpan, 2 kSmallSpan (kSmallSpan + kEdgeReach + 1) 2^16 stays well below 2^30.
    static_assert(2 * std::int64_t{kSmallSpan} * (kSmallSpan + kEdgeReach + 1) * kSubPixelScale *
                      kSubPixelScale <
                  (std::int64_t{1} << 30));
    for (int i = 0; i < 3; ++i) {
        const int j = i == 2 ? 0 : i + 1;
        const std::int64_t dx = x[j] - x[i], dy = y[j] - y[i];
        // E(p) = (p.y - a.y) dx - (p.x - a.x) dy, positive inside a clockwise triangle.
        tri.a[i] = -dy * kSubPixelScale;
        tri.b[i] = dx * kSubPixelScale;
        // Top edge: horizontal, going right (the interior below it). Left edge: going up. Both
        // are a negative (dy, -dx) in one key, as |dx| < 2^31; the others lose a unit.
        const std::int64_t key = dy * (std::int64_t{1} << 32) - dx;
        tri.c[i] = x[i] * dy - y[i] * dx + ~(key >> 63);
    }

    const float px[3] = {static_cast<float>(x[0]) / kSubPixelScale,
                         static_cast<float>(x[1]) / kSubPixelScale,
                         static_cast<float>(x[2]) / kSubPixelScale};
    const float py[3] = {static_cast<float>(y[0]) / kSubPixelScale,
                         static_cast<float>(y[1]) / kSubPixelScale,
                         static_cast<float>(y[2]) / kSubPixelScale};
    tri.x0 = px[0];
    tri.y0 = py[0];
    const float d1x = px[1] - px[0], d1y = py[1] - py[0];
    const float d2x = px[2] - px[0], d2y = py[2] - py[0];
    const float invArea = static_cast<float>(static_cast<double>(kSubPixelScale * kSubPixelScale) /
                                             static_cast<double>(std::llabs(area)));
    SetupPlanes(v, d1x, d1y, d2x, d2y, invArea, varyingFloats, planes);
}


}  // namespace HWY_NAMESPACE
}  // namespace dev::raster
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace dev::raster {

HWY_EXPORT(SetupEdgesAndPlanesT);

void SetupEdgesAndPlanes(const float* v0, const float* v1, const float* v2, const Snapped* snapped,
                         std::int64_t area, int varyingFloats, Triangle& tri, Plane* planes) {
    HWY_DYNAMIC_DISPATCH(SetupEdgesAndPlanesT)(v0, v1, v2, snapped, area, varyingFloats, tri,
                                               planes);
}

EdgesAndPlanesFn ChosenEdgesAndPlanes() {
    return &HWY_DYNAMIC_DISPATCH(SetupEdgesAndPlanesT);
}

}  // namespace dev::raster
#endif
