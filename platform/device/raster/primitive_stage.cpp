#include "device/raster/primitive_stage.h"

namespace dev::raster {

void PrimitiveStage::Run(int first, int end, SetupScratch& w, SetupChunk& out) const {
    constexpr std::uint32_t kRejectMask = kClipMask | kOutLeft | kOutRight | kOutTop | kOutBottom;
    const int floats = post->floats, screenFloats = post->screenFloats;
    const int planeCount = 2 + varyingFloats;
    w.screen.resize(static_cast<std::size_t>(kMaxClipVertices) * screenFloats);
    w.clipOut.resize(static_cast<std::size_t>(kMaxClipVertices) * floats);
    w.clipScratch.resize(w.clipOut.size());
    out.triangles.clear();
    out.bounds.clear();
    // Room for one triangle per source triangle up front; clipping may add more.
    out.triangles.reserve(static_cast<std::size_t>(end - first));
    out.bounds.reserve(static_cast<std::size_t>(end - first));
    // Setup writes the planes straight into the chunk's array, which only ever grows: a
    // triangle that does not draw leaves its planes to be overwritten by the next.
    std::size_t planesUsed = 0;
    const std::size_t room = static_cast<std::size_t>(end - first) * planeCount;
    if (out.planes.size() < room) out.planes.resize(room);
    std::size_t planeRoom = out.planes.size();
    auto nextPlanes = [&] {
        if (planesUsed + planeCount > planeRoom) {
            out.planes.resize(2 * (planesUsed + planeCount));
            planeRoom = out.planes.size();
        }
        return out.planes.data() + planesUsed;
    };
    // Setup writes each triangle in its place in the chunk (not a copy made afterwards); one
    // that does not draw is taken off again.
    auto place = [&]() -> Triangle& { return out.triangles.emplace_back(); };
    auto keep = [&](bool drawn) {
        if (!drawn) {
            out.triangles.pop_back();
            return;
        }
        Triangle& tri = out.triangles.back();
        tri.firstPlane = static_cast<std::uint32_t>(planesUsed);
        planesUsed += planeCount;
        out.bounds.push_back(tri.bounds);
    };
    auto emit = [&](const float* a, const float* b, const float* c, CullMode mode) {
        Plane* into = nextPlanes();
        keep(SetupTriangle(a, b, c, varyingFloats, mode, scissor, place(), into));
    };
    float* screen = w.screen.data();
    // The loop's inputs in locals: its stores into the chunk could otherwise be taken to change
    // them, and every triangle would read them again.
    const std::uint32_t* const corners = indices;
    const std::uint32_t* const outcodes = post->outcodes.data();
    const Snapped* const snapped = post->snapped.data();
    const float* const screens = post->screen.data();
    const CullMode cullMode = cull;
    const Rect clipRect = scissor;
    const int varyings = varyingFloats;
    std::uint64_t drawn = 0;
    for (int t = first; t < end; ++t) {
        const std::uint32_t i0 = corners[3 * t], i1 = corners[3 * t + 1], i2 = corners[3 * t + 2];
        const std::uint32_t c0 = outcodes[i0], c1 = outcodes[i1], c2 = outcodes[i2];
        if ((c0 & c1 & c2 & kRejectMask) || ((c0 | c1 | c2) & kOutInvalid)) continue;
        const std::uint32_t planes = (c0 | c1 | c2) & kClipMask;
        if (!planes) {
            // Culling from the snapped positions alone: the half of a model that faces away
            // never reads its vertices' screen forms. A triangle takes its place in the chunk
            // only once it is known to draw.
            const Snapped s[3] = {snapped[i0], snapped[i1], snapped[i2]};
            if (s[0].x == kUnsnapped || s[1].x == kUnsnapped || s[2].x == kUnsnapped) continue;
            const std::int64_t area = SnappedArea(s[0], s[1], s[2]);
            if (!KeepsArea(area, cullMode)) continue;
            Rect bounds;
            bool small;
            if (!SnappedBounds(s[0], s[1], s[2], clipRect, bounds, small)) continue;
            Plane* into = nextPlanes();
            Triangle& tri = out.triangles.emplace_back();
            tri.bounds = bounds;
            tri.small = small;
            tri.firstPlane = static_cast<std::uint32_t>(planesUsed);
            SetupEdgesAndPlanes(screens + static_cast<std::size_t>(i0) * screenFloats,
                                screens + static_cast<std::size_t>(i1) * screenFloats,
                                screens + static_cast<std::size_t>(i2) * screenFloats, s, area,
                                varyings, tri, into);
            planesUsed += planeCount;
            out.bounds.push_back(bounds);
            ++drawn;
            continue;
        }
        const std::size_t before = out.triangles.size();
        const int n = ClipTriangle(&post->clip[static_cast<std::size_t>(i0) * floats],
                                   &post->clip[static_cast<std::size_t>(i1) * floats],
                                   &post->clip[static_cast<std::size_t>(i2) * floats], floats,
                                   planes, band, w.clipOut.data(), w.clipScratch.data());
        if (n < 3) continue;
        for (int k = 0; k < n; ++k)
            view.Project(&w.clipOut[static_cast<std::size_t>(k) * floats],
                         screen + k * screenFloats, varyingFloats);
        // The polygon's winding decides culling and face; a fan sliver that rounding turns
        // the other way is dropped rather than drawn as a back face.
        double area = 0;
        for (int k = 0; k < n; ++k) {
            const float* a = screen + k * screenFloats;
            const float* b = screen + ((k + 1) % n) * screenFloats;
            area += static_cast<double>(a[0]) * b[1] - static_cast<double>(b[0]) * a[1];
        }
        if (area == 0 || (cull == CullMode::Clockwise && area > 0) ||
            (cull == CullMode::CounterClockwise && area < 0))
            continue;
        const CullMode keep = area > 0 ? CullMode::CounterClockwise : CullMode::Clockwise;
        for (int k = 1; k + 1 < n; ++k)
            emit(screen, screen + k * screenFloats, screen + (k + 1) * screenFloats, keep);
        if (out.triangles.size() > before) ++drawn;
    }
    out.drawn = drawn;
}

}  // namespace dev::raster
