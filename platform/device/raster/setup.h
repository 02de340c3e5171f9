// setup.h: triangle setup, from three screen-space vertices to what the rasteriser steps.
//
// Positions are snapped to 1/256 pixel (kSubPixelBits) and the three edge functions are exact
// 64-bit integers, so the top-left rule is decided without rounding and a shared edge gives
// each pixel to exactly one of its two triangles. Pixel (i, j) is sampled at (i, j), the
// Direct3D 9 centre. Attributes become plane equations f(x, y) = f0 + dx (x - x0) + dy (y - y0)
// over the snapped positions: depth linear in screen space, everything else divided by w.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "device/raster/draw_state.h"

namespace dev::raster {

constexpr int kSubPixelBits = 8;
constexpr int kSubPixelScale = 1 << kSubPixelBits;

struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // [x0, x1) x [y0, y1)
};

// A screen-space vertex: x, y in pixels, z the depth after the viewport, then 1/w and every
// varying component already multiplied by 1/w.
constexpr int kScreenHeader = 4;

struct Plane {
    float f0 = 0, dx = 0, dy = 0;
};

struct Triangle {
    // Nothing set up yet: no edges, empty bounds, front-facing.
    Triangle() : c{}, a{}, b{}, x0(0), y0(0), face(1), firstPlane(0), small(false) {}
    // For a triangle that setup is about to fill: it writes every field below, so a chunk's
    // triangles are placed without storing each of them twice.
    struct Unfilled {};
    explicit Triangle(Unfilled) {}

    // Edge value at pixel (0, 0), fill-rule bias included; inside: all >= 0
    std::int64_t c[3];
    std::int64_t a[3];         // change per pixel step in x
    std::int64_t b[3];         // change per pixel step in y
    Rect bounds;               // covered pixels lie inside, already scissored
    float x0, y0;              // plane origin (the snapped first vertex)
    float face;                // > 0 clockwise on screen (front), < 0 counter-clockwise
    std::uint32_t firstPlane;  // z, 1/w, then the varyings, in a plane array
    // The edge values fit 31 bits at every pixel within kEdgeReach of the bounds, whatever part
    // of them a tile draws: set for every triangle of at most kSmallSpan pixels a side.
    bool small;
};

// A small triangle's sides in pixels, and how far past its bounds the rasteriser may evaluate
// its edges (a quad's second column and row, and the 32-bit loop's step past the last quad).
constexpr int kSmallSpan = 64;
constexpr int kEdgeReach = 3;

// Sets up the triangle unless it is culled, degenerate or covers no pixel of `scissor`.
// `planes` receives 2 + varyingFloats planes. Returns true when there is something to draw.
bool SetupTriangle(const float* v0, const float* v1, const float* v2, int varyingFloats,
                   CullMode cull, Rect scissor, Triangle& tri, Plane* planes);

// A screen position on the sub-pixel grid, as setup snaps it; x is kUnsnapped for a position
// beyond what setup takes (no triangle using it is drawn). Vertices shared by several
// triangles are snapped once, and culling then needs nothing but these two integers a vertex.
constexpr std::int32_t kUnsnapped = INT32_MIN;
struct Snapped {
    std::int32_t x = kUnsnapped, y = 0;
};

// floor(v * 256 + 0.5) without a call into the maths library (the baseline instruction set has
// no rounding instruction). Only positions inside the setup limit arrive here: the sum is exact
// in a double and far inside 64 bits, and truncation corrected downwards is floor.
inline std::int64_t SnapCoordinate(float v) {
    const double scaled = static_cast<double>(v) * kSubPixelScale + 0.5;
    const auto t = static_cast<std::int64_t>(scaled);
    return static_cast<double>(t) > scaled ? t - 1 : t;
}

// Screen positions at least this far from the origin, in pixels, are not snapped.
constexpr float kSnapLimit = 4.0f * 1024 * 1024;

// Inline: the vertex stage snaps every unclipped vertex.
inline Snapped SnapPosition(const float* screen) {
    // Clipping keeps positions within the guard band; anything else (an overflow while
    // clipping extreme values) is dropped before it can reach the integer edge functions. The
    // limit also keeps every snapped value inside 31 bits.
    Snapped s;
    if (!(std::fabs(screen[0]) < kSnapLimit && std::fabs(screen[1]) < kSnapLimit)) return s;
    s.x = static_cast<std::int32_t>(SnapCoordinate(screen[0]));
    s.y = static_cast<std::int32_t>(SnapCoordinate(screen[1]));
    return s;
}

// Twice the signed area in sub-pixel units squared: > 0 clockwise on screen.
inline std::int64_t SnappedArea(Snapped a, Snapped b, Snapped c) {
    return (static_cast<std::int64_t>(b.x) - a.x) * (static_cast<std::int64_t>(c.y) - a.y) -
           (static_cast<std::int64_t>(c.x) - a.x) * (static_cast<std::int64_t>(b.y) - a.y);
}

// Whether a triangle of this area survives culling and is not degenerate.
inline bool KeepsArea(std::int64_t area, CullMode cull) {
    if (area == 0) return false;
    if (cull == CullMode::Clockwise && area > 0) return false;
    if (cull == CullMode::CounterClockwise && area < 0) return false;
    return true;
}

// A triangle's pixel bounds from its snapped corners, scissored; false when nothing is left.
// Everything on int32: snapped values stay inside 31 bits (SnapPosition's limit), so the
// rounding up by kSubPixelScale - 1 cannot overflow.
[[gnu::always_inline]] inline bool SnappedBounds(Snapped a, Snapped b, Snapped c, Rect scissor,
                                                 Rect& bounds, bool& small) {
    const std::int32_t minX = std::min(a.x, std::min(b.x, c.x)),
                       maxX = std::max(a.x, std::max(b.x, c.x));
    const std::int32_t minY = std::min(a.y, std::min(b.y, c.y)),
                       maxY = std::max(a.y, std::max(b.y, c.y));
    bounds.x0 = std::max((minX + kSubPixelScale - 1) >> kSubPixelBits, scissor.x0);
    bounds.y0 = std::max((minY + kSubPixelScale - 1) >> kSubPixelBits, scissor.y0);
    bounds.x1 = std::min((maxX >> kSubPixelBits) + 1, scissor.x1);
    bounds.y1 = std::min((maxY >> kSubPixelBits) + 1, scissor.y1);
    small =
        maxX - minX <= kSmallSpan * kSubPixelScale && maxY - minY <= kSmallSpan * kSubPixelScale;
    return bounds.x0 < bounds.x1 && bounds.y0 < bounds.y1;
}

// SetupTriangle for vertices already snapped (none kUnsnapped) whose area KeepsArea, once
// SnappedBounds gave `bounds` and `small`: the edges and the planes.
void SetupEdgesAndPlanes(const float* v0, const float* v1, const float* v2, const Snapped* snapped,
                         std::int64_t area, int varyingFloats, Triangle& tri, Plane* planes);

// What setting up a draw's kept triangles reads of its vertices: their screen forms,
// screenFloats each, and their snapped positions, none of a triangle's kUnsnapped.
struct KeptSource {
    const float* screens = nullptr;
    const Snapped* snapped = nullptr;
    int screenFloats = 0;
    int varyingFloats = 0;
    Rect scissor;
};

// SetupSnapped for the triangle of vertices corners[0..2] of `source`, whose area KeepsArea,
// that when it draws goes to the end of `triangles` (its first plane at `firstPlane`, the
// planes written at `planes`). Returns whether it draws. Looked up once for the instruction set
// chosen at run time, for a loop over many triangles; a few arguments, all in registers.
using SetupKeptFn = bool (*)(const KeptSource& source, const std::uint32_t* corners,
                             std::int64_t area, std::uint32_t firstPlane,
                             std::vector<Triangle>& triangles, Plane* planes);
SetupKeptFn ChosenSetupKept();

// The same setup (the same bits) for a triangle that setup only culled, bounded and binned, made
// by the tile worker that draws it into `tri` (its firstPlane 0) and `planes`: the full record
// never crosses cores. The corners must be snapped, of an area KeepsArea, with bounds holding a
// pixel of the scissor.
using SetupDeferredFn = void (*)(const KeptSource& source, const std::uint32_t* corners,
                                 Triangle& tri, Plane* planes);
SetupDeferredFn ChosenSetupDeferred();

// SetupTriangle for vertices already snapped (none kUnsnapped) whose area KeepsArea.
inline bool SetupSnapped(const float* v0, const float* v1, const float* v2, const Snapped* snapped,
                         std::int64_t area, int varyingFloats, Rect scissor, Triangle& tri,
                         Plane* planes) {
    if (!SnappedBounds(snapped[0], snapped[1], snapped[2], scissor, tri.bounds, tri.small))
        return false;
    SetupEdgesAndPlanes(v0, v1, v2, snapped, area, varyingFloats, tri, planes);
    return true;
}

}  // namespace dev::raster
