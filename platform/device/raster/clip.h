// clip.h: clipping in clip space, before the perspective divide.
//
// Near (z >= 0) and far (z <= w) are clipped exactly. x and y are clipped only against a guard
// band of kGuardBandPixels beyond the viewport: inside it the rasteriser's scissor gives the
// same pixels as exact clipping, and the band keeps fixed-point screen positions small. A last
// plane w >= kMinW keeps the divide safe for matrices that are not a perspective projection.
#pragma once

#include <cstdint>

namespace dev::raster {

constexpr float kGuardBandPixels = 8192.0f;
constexpr float kMinW = 1.0e-6f;
constexpr int kClipPlanes = 7;
constexpr int kMaxClipVertices = 3 + kClipPlanes;

enum OutcodeBits : std::uint32_t {
    kOutNear = 1u << 0,
    kOutFar = 1u << 1,
    kOutGuardLeft = 1u << 2,
    kOutGuardRight = 1u << 3,
    kOutGuardTop = 1u << 4,
    kOutGuardBottom = 1u << 5,
    kOutMinW = 1u << 6,
    kOutLeft = 1u << 7,
    kOutRight = 1u << 8,
    kOutTop = 1u << 9,
    kOutBottom = 1u << 10,
    kOutInvalid = 1u << 11,  // a NaN or infinite component: no triangle using it is drawn
    // Never from Outcode: the vertex stage's mark for a screen position beyond what setup
    // snaps, so that culling finds it in the codes it reads anyway.
    kOutUnsnapped = 1u << 12,
};
constexpr std::uint32_t kClipMask = (1u << kClipPlanes) - 1;

struct GuardBand {
    float x = 1, y = 1;  // |x| <= x * w and |y| <= y * w stay unclipped
};

GuardBand GuardBandFor(int viewportWidth, int viewportHeight);

// Which planes the position (x, y, z, w) is outside of, the viewport's own x/y planes included
// (those only reject triangles that lie wholly outside).
std::uint32_t Outcode(const float* pos, GuardBand band);

// Outcode for `count` positions given as component arrays, one code each into `codes`.
void OutcodeLanes(const float* x, const float* y, const float* z, const float* w, int count,
                  GuardBand band, std::uint32_t* codes);

// Clips the triangle (three vertices of `floats` floats each, position first) against the planes
// in `planes` and writes the polygon to `out` (room for kMaxClipVertices vertices). Returns
// the vertex count, 0 when nothing is left.
int ClipTriangle(const float* v0, const float* v1, const float* v2, int floats,
                 std::uint32_t planes, GuardBand band, float* out, float* scratch);

}  // namespace dev::raster
