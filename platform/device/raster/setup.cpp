/*
 * Snaps a triangle's corners, rejects it by range, then by area, and leaves bounds, edges and
 * planes to SetupSnapped.
 */
#include "device/raster/setup.h"

namespace dev::raster {

bool SetupTriangle(const float* v0, const float* v1, const float* v2, int varyingFloats,
                   CullMode cull, Rect scissor, Triangle& tri, Plane* planes) {
    const Snapped s[3] = {SnapPosition(v0), SnapPosition(v1), SnapPosition(v2)};
    // A NaN or too distant x or y also leaves x at kUnsnapped, so testing x suffices.
    if (s[0].x == kUnsnapped || s[1].x == kUnsnapped || s[2].x == kUnsnapped) return false;
    const std::int64_t area = SnappedArea(s[0], s[1], s[2]);
    if (!KeepsArea(area, cull)) return false;
    // When this returns false, tri.bounds and tri.small are already overwritten, but planes is
    // untouched.
    return SetupSnapped(v0, v1, v2, s, area, varyingFloats, scissor, tri, planes);
}

}  // namespace dev::raster
