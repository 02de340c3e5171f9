#include "device/raster/setup.h"

#include <algorithm>
#include <cmath>

namespace dev::raster {

namespace {

// floor(v * 256 + 0.5) without a call into the maths library (the baseline instruction set has
// no rounding instruction). Only positions inside the setup limit arrive here: the sum is exact
// in a double and far inside 64 bits, and truncation corrected downwards is floor.
std::int64_t Snap(float v) {
    const double scaled = static_cast<double>(v) * kSubPixelScale + 0.5;
    const auto t = static_cast<std::int64_t>(scaled);
    return static_cast<double>(t) > scaled ? t - 1 : t;
}

// Smallest integer pixel centre >= v / kSubPixelScale, and largest <= it.
int CeilPixel(std::int64_t v) {
    return static_cast<int>((v + kSubPixelScale - 1) >> kSubPixelBits);
}
int FloorPixel(std::int64_t v) { return static_cast<int>(v >> kSubPixelBits); }

}  // namespace

bool SetupTriangle(const float* v0, const float* v1, const float* v2, int varyingFloats,
                   CullMode cull, Rect scissor, Triangle& tri, Plane* planes) {
    const float* v[3] = {v0, v1, v2};
    std::int64_t x[3], y[3];
    // Clipping keeps positions within the guard band; anything else (an overflow while
    // clipping extreme values) is dropped before it can reach the integer edge functions.
    constexpr float kLimit = 4.0f * 1024 * 1024;
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(v[i][0]) < kLimit && std::fabs(v[i][1]) < kLimit)) return false;
    for (int i = 0; i < 3; ++i) {
        x[i] = Snap(v[i][0]);
        y[i] = Snap(v[i][1]);
    }
    // Screen y runs down, so a positive area is clockwise as seen: the front face.
    const std::int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (area == 0) return false;
    if (cull == CullMode::Clockwise && area > 0) return false;
    if (cull == CullMode::CounterClockwise && area < 0) return false;
    tri.face = area > 0 ? 1.0f : -1.0f;
    if (area < 0) {
        std::swap(x[1], x[2]);
        std::swap(y[1], y[2]);
        std::swap(v[1], v[2]);
    }

    const std::int64_t minX = std::min({x[0], x[1], x[2]}), maxX = std::max({x[0], x[1], x[2]});
    const std::int64_t minY = std::min({y[0], y[1], y[2]}), maxY = std::max({y[0], y[1], y[2]});
    tri.bounds.x0 = std::max(CeilPixel(minX), scissor.x0);
    tri.bounds.y0 = std::max(CeilPixel(minY), scissor.y0);
    tri.bounds.x1 = std::min(FloorPixel(maxX) + 1, scissor.x1);
    tri.bounds.y1 = std::min(FloorPixel(maxY) + 1, scissor.y1);
    if (tri.bounds.x0 >= tri.bounds.x1 || tri.bounds.y0 >= tri.bounds.y1) return false;

    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const std::int64_t dx = x[j] - x[i], dy = y[j] - y[i];
        // E(p) = (p.y - a.y) dx - (p.x - a.x) dy, positive inside a clockwise triangle.
        tri.a[i] = -dy * kSubPixelScale;
        tri.b[i] = dx * kSubPixelScale;
        tri.c[i] = x[i] * dy - y[i] * dx;
        // Top edge: horizontal, going right (the interior below it). Left edge: going up.
        const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
        if (!topLeft) tri.c[i] -= 1;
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
    const int count = 2 + varyingFloats;
    for (int k = 0; k < count; ++k) {
        const int src = k + 2;  // z, 1/w, then the varyings, as the screen vertex holds them
        const float f0 = v[0][src], f1 = v[1][src], f2 = v[2][src];
        const float e1 = f1 - f0, e2 = f2 - f0;
        planes[k].f0 = f0;
        planes[k].dx = (e1 * d2y - e2 * d1y) * invArea;
        planes[k].dy = (e2 * d1x - e1 * d2x) * invArea;
    }
    return true;
}

}  // namespace dev::raster
