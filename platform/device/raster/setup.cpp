#include "device/raster/setup.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dev::raster {

namespace {

// One attribute's plane; the vector form below makes the very same operations four at a time.
void PlaneFor(const float* const v[3], int src, float d1x, float d1y, float d2x, float d2y,
              float invArea, Plane& plane) {
    const float f0 = v[0][src], f1 = v[1][src], f2 = v[2][src];
    const float e1 = f1 - f0, e2 = f2 - f0;
    plane.f0 = f0;
    plane.dx = (e1 * d2y - e2 * d1y) * invArea;
    plane.dy = (e2 * d1x - e1 * d2x) * invArea;
}

#if defined(__SSE2__)
static_assert(sizeof(Plane) == 3 * sizeof(float), "planes are stored as packed float triples");

// Planes [k, k + 4) from components src.. src + 3, stored as four (f0, dx, dy) triples.
void FourPlanes(const float* const v[3], int src, __m128 d1x, __m128 d1y, __m128 d2x, __m128 d2y,
                __m128 invArea, Plane* planes) {
    const __m128 f0 = _mm_loadu_ps(v[0] + src), f1 = _mm_loadu_ps(v[1] + src),
                 f2 = _mm_loadu_ps(v[2] + src);
    const __m128 e1 = _mm_sub_ps(f1, f0), e2 = _mm_sub_ps(f2, f0);
    const __m128 dx = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(e1, d2y), _mm_mul_ps(e2, d1y)), invArea);
    const __m128 dy = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(e2, d1x), _mm_mul_ps(e1, d2x)), invArea);
    // (f0 dx dy) x 4 lanes into three vectors of consecutive floats.
    const __m128 lo = _mm_unpacklo_ps(f0, dx);                         // f0.0 dx.0 f0.1 dx.1
    const __m128 hi = _mm_unpackhi_ps(f0, dx);                         // f0.2 dx.2 f0.3 dx.3
    const __m128 a = _mm_shuffle_ps(dy, lo, _MM_SHUFFLE(2, 2, 0, 0));  // dy.0 - f0.1 -
    const __m128 b = _mm_shuffle_ps(lo, dy, _MM_SHUFFLE(1, 1, 3, 3));  // dx.1 - dy.1 -
    const __m128 c = _mm_shuffle_ps(dy, hi, _MM_SHUFFLE(2, 2, 2, 2));  // dy.2 - f0.3 -
    const __m128 d = _mm_shuffle_ps(hi, dy, _MM_SHUFFLE(3, 3, 3, 3));  // dx.3 - dy.3 -
    float* out = &planes[0].f0;
    _mm_storeu_ps(out, _mm_shuffle_ps(lo, a, _MM_SHUFFLE(2, 0, 1, 0)));
    _mm_storeu_ps(out + 4, _mm_shuffle_ps(b, hi, _MM_SHUFFLE(1, 0, 2, 0)));
    _mm_storeu_ps(out + 8, _mm_shuffle_ps(c, d, _MM_SHUFFLE(2, 0, 2, 0)));
}
#endif

// The planes of a triangle whose first corner is v[0] and the others lie (d1x, d1y) and
// (d2x, d2y) from it: 2 + varyingFloats of them, from component 2 of each screen vertex on.
void SetupPlanes(const float* const v[3], float d1x, float d1y, float d2x, float d2y, float invArea,
                 int varyingFloats, Plane* planes) {
    // z, 1/w, then the varyings, as the screen vertex holds them from component 2 on.
    const int count = 2 + varyingFloats;
#if defined(__SSE2__)
    if (count >= 4) {
        const __m128 vd1x = _mm_set1_ps(d1x), vd1y = _mm_set1_ps(d1y), vd2x = _mm_set1_ps(d2x),
                     vd2y = _mm_set1_ps(d2y), vInvArea = _mm_set1_ps(invArea);
        int k = 0;
        for (; k + 4 <= count; k += 4)
            FourPlanes(v, k + 2, vd1x, vd1y, vd2x, vd2y, vInvArea, planes + k);
        // The last few as a group overlapping the one before: the planes it makes again come
        // out with the same bits.
        if (k < count)
            FourPlanes(v, count - 4 + 2, vd1x, vd1y, vd2x, vd2y, vInvArea, planes + count - 4);
        return;
    }
#endif
    for (int k = 0; k < count; ++k) PlaneFor(v, k + 2, d1x, d1y, d2x, d2y, invArea, planes[k]);
}

}  // namespace

void SetupEdgesAndPlanes(const float* v0, const float* v1, const float* v2, const Snapped* snapped,
                         std::int64_t area, int varyingFloats, Triangle& tri, Plane* planes) {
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

bool SetupTriangle(const float* v0, const float* v1, const float* v2, int varyingFloats,
                   CullMode cull, Rect scissor, Triangle& tri, Plane* planes) {
    const Snapped s[3] = {SnapPosition(v0), SnapPosition(v1), SnapPosition(v2)};
    if (s[0].x == kUnsnapped || s[1].x == kUnsnapped || s[2].x == kUnsnapped) return false;
    const std::int64_t area = SnappedArea(s[0], s[1], s[2]);
    if (!KeepsArea(area, cull)) return false;
    return SetupSnapped(v0, v1, v2, s, area, varyingFloats, scissor, tri, planes);
}

}  // namespace dev::raster
