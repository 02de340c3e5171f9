// triangle_setup.cpp: SetupEdgesAndPlanes for each compiled instruction set, chosen at run time.
//
// The edges are integers; every plane is the same two products, difference and scaling
// whatever the vector width, each lane on its own with no fused operation, so every instruction
// set gives the same bits.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "device/raster/triangle_setup.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstddef>
#include <cstdlib>
#include <vector>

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

// x86 with AVX2 sets up the three edges side by side in 64-bit lanes (mul_epi32 is the exact
// 32 x 32 -> 64 product) and the bounds in two int32 lanes, the scalar form's operations on the
// same values; elsewhere the scalar form runs.
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
#define DEV_RASTER_SETUP_AVX2 1
#else
#define DEV_RASTER_SETUP_AVX2 0
#endif

namespace {

#if DEV_RASTER_SETUP_AVX2
static_assert(sizeof(Snapped) == 8 && sizeof(Rect) == 16, "corners and bounds are loaded whole");
// A triangle's corners as loaded, (x0, y0, x1, y1) and (x2, y2), kept in registers from the
// load to the last use: copied to the stack as three 8-byte values and read back 16 bytes at a
// time, each read was a failed store forward (measured on the demo frame: a fifth of the
// set-up at the tile).
struct Corners {
    __m128i c01, c2;
};
HWY_INLINE Corners LoadCorners(const Snapped& a, const Snapped& b, const Snapped& c) {
    return {_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&a)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&b))),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&c))};
}
// Corners 1 and 2 exchanged where `swap`.
HWY_INLINE Corners SwapLastTwo(const Corners& k, bool swap) {
    const __m128i mask = _mm_set1_epi64x(-static_cast<std::int64_t>(swap));
    const __m128i keepHigh = _mm_set_epi64x(-static_cast<std::int64_t>(swap), 0);
    return {_mm_blendv_epi8(k.c01, _mm_unpacklo_epi64(k.c01, k.c2), keepHigh),
            _mm_blendv_epi8(k.c2, _mm_unpackhi_epi64(k.c01, k.c01), mask)};
}
#else
struct Corners {
    Snapped s[3];
};
HWY_INLINE Corners LoadCorners(const Snapped& a, const Snapped& b, const Snapped& c) {
    return {{a, b, c}};
}
#endif

// SnappedBounds.
HWY_INLINE bool Bounds(const Corners& corners, Rect scissor, Rect& bounds, bool& small) {
#if DEV_RASTER_SETUP_AVX2
    // Lanes (x, y) of each corner; the maxima and minima of lanes 0 and 1 are the box.
    const __m128i c01 = corners.c01, c2 = corners.c2;
    const __m128i c1 = _mm_unpackhi_epi64(c01, c01);
    const __m128i lo = _mm_min_epi32(_mm_min_epi32(c01, c1), c2);
    const __m128i hi = _mm_max_epi32(_mm_max_epi32(c01, c1), c2);
    const __m128i clip = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&scissor));
    const __m128i first = _mm_max_epi32(
        _mm_srai_epi32(_mm_add_epi32(lo, _mm_set1_epi32(kSubPixelScale - 1)), kSubPixelBits), clip);
    const __m128i last =
        _mm_min_epi32(_mm_add_epi32(_mm_srai_epi32(hi, kSubPixelBits), _mm_set1_epi32(1)),
                      _mm_unpackhi_epi64(clip, clip));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&bounds), _mm_unpacklo_epi64(first, last));
    small = (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(
                 _mm_sub_epi32(hi, lo), _mm_set1_epi32(kSmallSpan * kSubPixelScale)))) &
             3) == 0;
    return (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(last, first))) & 3) == 3;
#else
    return SnappedBounds(corners.s[0], corners.s[1], corners.s[2], scissor, bounds, small);
#endif
}

HWY_INLINE void EdgesAndPlanes(const float* v0, const float* v1, const float* v2,
                               const Corners& corners, std::int64_t area, int varyingFloats,
                               Triangle& tri, Plane* planes) {
    // Screen y runs down, so a positive area is clockwise as seen: the front face. A back face
    // is set up with its last two corners swapped, which turns it clockwise too.
    const bool back = area < 0;
    tri.face = back ? -1.0f : 1.0f;
    const float* const v[3] = {v0, back ? v2 : v1, back ? v1 : v2};
    // An edge value at pixel p is dx (p.y - y_i) - dy (p.x - x_i) in sub-pixels squared, each
    // factor bounded by the triangle's sides and the reach past them: for spans up to
    // kSmallSpan, 2 kSmallSpan (kSmallSpan + kEdgeReach + 1) 2^16 stays well below 2^30.
    static_assert(2 * std::int64_t{kSmallSpan} * (kSmallSpan + kEdgeReach + 1) * kSubPixelScale *
                      kSubPixelScale <
                  (std::int64_t{1} << 30));
    // E(p) = (p.y - a.y) dx - (p.x - a.x) dy, positive inside a clockwise triangle. Top edge:
    // horizontal, going right (the interior below it); left edge: going up. Both are a
    // negative (dy, -dx) in one key, as |dx| < 2^31; the others lose a unit.
    float px[3], py[3];
#if DEV_RASTER_SETUP_AVX2
    static_assert(offsetof(Triangle, a) == offsetof(Triangle, c) + 3 * sizeof(std::int64_t) &&
                      offsetof(Triangle, b) == offsetof(Triangle, a) + 3 * sizeof(std::int64_t),
                  "c, a and b are stored as one run, each store's spare lane covered by the next");
    // Lane i: corner i and corner i + 1 (the fourth lane repeats corner 2 and is never stored).
    const Corners s = SwapLastTwo(corners, back);
    const __m128i c01 = s.c01, c2 = s.c2;
    const __m128i xs = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(c01), _mm_castsi128_ps(c2), _MM_SHUFFLE(0, 0, 2, 0)));
    const __m128i ys = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castsi128_ps(c01), _mm_castsi128_ps(c2), _MM_SHUFFLE(1, 1, 3, 1)));
    const __m128i xn = _mm_shuffle_epi32(xs, _MM_SHUFFLE(0, 0, 2, 1));
    const __m128i yn = _mm_shuffle_epi32(ys, _MM_SHUFFLE(0, 0, 2, 1));
    // |x|, |y| < 2^30 (SnapPosition's limit): the differences fit 32 bits.
    const __m256i x = _mm256_cvtepi32_epi64(xs), y = _mm256_cvtepi32_epi64(ys);
    const __m256i dx = _mm256_cvtepi32_epi64(_mm_sub_epi32(xn, xs));
    const __m256i dy = _mm256_cvtepi32_epi64(_mm_sub_epi32(yn, ys));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i key = _mm256_sub_epi64(_mm256_slli_epi64(dy, 32), dx);
    const __m256i topLeft = _mm256_cmpgt_epi64(zero, key);
    const __m256i c =
        _mm256_add_epi64(_mm256_sub_epi64(_mm256_mul_epi32(x, dy), _mm256_mul_epi32(y, dx)),
                         _mm256_xor_si256(topLeft, _mm256_set1_epi64x(-1)));
    const __m256i ea = _mm256_slli_epi64(_mm256_sub_epi64(zero, dy), kSubPixelBits);
    const __m256i eb = _mm256_slli_epi64(dx, kSubPixelBits);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(tri.c), c);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(tri.a), ea);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(tri.b), _mm256_castsi256_si128(eb));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(tri.b + 2), _mm256_extracti128_si256(eb, 1));
    const __m128 scale = _mm_set1_ps(1.0f / kSubPixelScale);
    float pxs[4], pys[4];
    _mm_storeu_ps(pxs, _mm_mul_ps(_mm_cvtepi32_ps(xs), scale));
    _mm_storeu_ps(pys, _mm_mul_ps(_mm_cvtepi32_ps(ys), scale));
    for (int i = 0; i < 3; ++i) {
        px[i] = pxs[i];
        py[i] = pys[i];
    }
#else
    const Snapped s[3] = {corners.s[0], back ? corners.s[2] : corners.s[1],
                          back ? corners.s[1] : corners.s[2]};
    const std::int64_t x[3] = {s[0].x, s[1].x, s[2].x}, y[3] = {s[0].y, s[1].y, s[2].y};
    for (int i = 0; i < 3; ++i) {
        const int j = i == 2 ? 0 : i + 1;
        const std::int64_t dx = x[j] - x[i], dy = y[j] - y[i];
        tri.a[i] = -dy * kSubPixelScale;
        tri.b[i] = dx * kSubPixelScale;
        const std::int64_t key = dy * (std::int64_t{1} << 32) - dx;
        tri.c[i] = x[i] * dy - y[i] * dx + ~(key >> 63);
        px[i] = static_cast<float>(x[i]) / kSubPixelScale;
        py[i] = static_cast<float>(y[i]) / kSubPixelScale;
    }
#endif
    tri.x0 = px[0];
    tri.y0 = py[0];
    const float d1x = px[1] - px[0], d1y = py[1] - py[0];
    const float d2x = px[2] - px[0], d2y = py[2] - py[0];
    const float invArea = static_cast<float>(static_cast<double>(kSubPixelScale * kSubPixelScale) /
                                             static_cast<double>(std::llabs(area)));
    SetupPlanes(v, d1x, d1y, d2x, d2y, invArea, varyingFloats, planes);
}

}  // namespace

void SetupEdgesAndPlanesT(const float* v0, const float* v1, const float* v2, const Snapped* snapped,
                          std::int64_t area, int varyingFloats, Triangle& tri, Plane* planes) {
    EdgesAndPlanes(v0, v1, v2, LoadCorners(snapped[0], snapped[1], snapped[2]), area, varyingFloats,
                   tri, planes);
}

bool SetupKeptT(const KeptSource& source, const std::uint32_t* corners, std::int64_t area,
                std::uint32_t firstPlane, std::vector<Triangle>& triangles, Plane* planes) {
    const std::uint32_t i0 = corners[0], i1 = corners[1], i2 = corners[2];
    const Corners snapped = LoadCorners(source.snapped[i0], source.snapped[i1], source.snapped[i2]);
    Rect bounds;
    bool small;
    if (!Bounds(snapped, source.scissor, bounds, small)) return false;
    Triangle& tri = triangles.emplace_back(Triangle::Unfilled{});
    tri.bounds = bounds;
    tri.small = small;
    tri.firstPlane = firstPlane;
    const std::size_t floats = static_cast<std::size_t>(source.screenFloats);
    EdgesAndPlanes(source.screens + i0 * floats, source.screens + i1 * floats,
                   source.screens + i2 * floats, snapped, area, source.varyingFloats, tri, planes);
    return true;
}

void SetupDeferredT(const KeptSource& source, const std::uint32_t* corners, Triangle& tri,
                    Plane* planes) {
    const std::uint32_t i0 = corners[0], i1 = corners[1], i2 = corners[2];
    const Snapped &s0 = source.snapped[i0], &s1 = source.snapped[i1], &s2 = source.snapped[i2];
    const Corners snapped = LoadCorners(s0, s1, s2);
    Bounds(snapped, source.scissor, tri.bounds, tri.small);
    tri.firstPlane = 0;
    const std::size_t floats = static_cast<std::size_t>(source.screenFloats);
    EdgesAndPlanes(source.screens + i0 * floats, source.screens + i1 * floats,
                   source.screens + i2 * floats, snapped, SnappedArea(s0, s1, s2),
                   source.varyingFloats, tri, planes);
}

#undef DEV_RASTER_SETUP_AVX2

}  // namespace HWY_NAMESPACE
}  // namespace dev::raster
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace dev::raster {

HWY_EXPORT(SetupEdgesAndPlanesT);

void SetupEdgesAndPlanes(const float* v0, const float* v1, const float* v2, const Snapped* snapped,
                         std::int64_t area, int varyingFloats, Triangle& tri, Plane* planes) {
    HWY_DYNAMIC_DISPATCH(SetupEdgesAndPlanesT)
    (v0, v1, v2, snapped, area, varyingFloats, tri, planes);
}

HWY_EXPORT(SetupKeptT);

SetupKeptFn ChosenSetupKept() {
    return &HWY_DYNAMIC_DISPATCH(SetupKeptT);
}

HWY_EXPORT(SetupDeferredT);

SetupDeferredFn ChosenSetupDeferred() {
    return &HWY_DYNAMIC_DISPATCH(SetupDeferredT);
}

}  // namespace dev::raster
#endif
