#include "device/raster/primitive_stage.h"

#include <algorithm>

namespace dev::raster {

namespace {

// All three corners outside one plane: nothing to draw.
constexpr std::uint32_t kRejectMask = kClipMask | kOutLeft | kOutRight | kOutTop | kOutBottom;
// Any corner with one of these: not the path of a plain triangle.
constexpr std::uint32_t kOtherMask = kClipMask | kOutInvalid | kOutUnsnapped;

// Where the next triangle's planes go, the array grown when full.
Plane* NextPlanes(SetupChunk& out, std::size_t planesUsed, int planeCount) {
    if (planesUsed + planeCount > out.planes.size())
        out.planes.resize(2 * (planesUsed + planeCount));
    return out.planes.data() + planesUsed;
}

}  // namespace

// Kept out of Run's loop, which it would otherwise fill with the state of a path few triangles
// take.
void PrimitiveStage::Clip(std::uint32_t i0, std::uint32_t i1, std::uint32_t i2,
                          std::uint32_t planes, SetupScratch& w, SetupChunk& out,
                          std::size_t& planesUsed, std::uint64_t& drawn) const {
    const int floats = post->floats, screenFloats = post->screenFloats;
    const int planeCount = 2 + varyingFloats;
    float* screen = w.screen.data();
    const int n = ClipTriangle(&post->clip[static_cast<std::size_t>(i0) * floats],
                               &post->clip[static_cast<std::size_t>(i1) * floats],
                               &post->clip[static_cast<std::size_t>(i2) * floats], floats, planes,
                               band, w.clipOut.data(), w.clipScratch.data());
    if (n < 3) return;
    for (int k = 0; k < n; ++k)
        view.Project(&w.clipOut[static_cast<std::size_t>(k) * floats], screen + k * screenFloats,
                     varyingFloats);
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
        return;
    const CullMode keep = area > 0 ? CullMode::CounterClockwise : CullMode::Clockwise;
    const std::size_t before = out.triangles.size();
    for (int k = 1; k + 1 < n; ++k) {
        // Setup writes each triangle in its place in the chunk (not a copy made afterwards);
        // one that does not draw is taken off again.
        Plane* into = NextPlanes(out, planesUsed, planeCount);
        Triangle& tri = out.triangles.emplace_back(Triangle::Unfilled{});
        if (!SetupTriangle(screen, screen + k * screenFloats, screen + (k + 1) * screenFloats,
                           varyingFloats, keep, scissor, tri, into)) {
            out.triangles.pop_back();
            continue;
        }
        tri.firstPlane = static_cast<std::uint32_t>(planesUsed);
        planesUsed += planeCount;
        out.drawnList.push_back(kStored | static_cast<std::uint32_t>(out.triangles.size() - 1));
        out.bounds.push_back(tri.bounds);
    }
    if (out.triangles.size() > before) ++drawn;
}

void PrimitiveStage::Run(int first, int end, SetupScratch& w, SetupChunk& out) const {
    const int floats = post->floats, screenFloats = post->screenFloats;
    const int planeCount = 2 + varyingFloats;
    w.screen.resize(static_cast<std::size_t>(kMaxClipVertices) * screenFloats);
    w.clipOut.resize(static_cast<std::size_t>(kMaxClipVertices) * floats);
    w.clipScratch.resize(w.clipOut.size());
    out.triangles.clear();
    out.bounds.clear();
    out.drawnList.clear();
    // Room for one triangle per source triangle up front; clipping may add more.
    if (!defer) out.triangles.reserve(static_cast<std::size_t>(end - first));
    out.bounds.reserve(static_cast<std::size_t>(end - first));
    out.drawnList.reserve(static_cast<std::size_t>(end - first));
    // Setup writes the planes straight into the chunk's array, which only ever grows: a
    // triangle that does not draw leaves its planes to be overwritten by the next.
    std::size_t planesUsed = 0;
    const std::size_t room = defer ? 0 : static_cast<std::size_t>(end - first) * planeCount;
    if (out.planes.size() < room) out.planes.resize(room);
    // The loop's inputs in locals: its stores into the chunk could otherwise be taken to change
    // them, and every triangle would read them again.
    const std::uint32_t* const corners = indices;
    const std::uint32_t* const outcodes = post->outcodes.data();
    const Snapped* const snapped = post->snapped.data();
    const CullMode cullMode = cull;
    KeptSource source;
    source.screens = post->screen.data();
    source.snapped = snapped;
    source.screenFloats = screenFloats;
    source.varyingFloats = varyingFloats;
    source.scissor = scissor;
    const SetupKeptFn setup = ChosenSetupKept();
    std::size_t planeRoom = out.planes.size();
    std::uint64_t drawn = 0;
    // Culling drops the areas in [cullLow, cullLow + cullSpan] (taken modulo 2^64): those of
    // the culled winding and zero.
    const std::uint64_t cullLow = cullMode == CullMode::CounterClockwise
                                      ? std::uint64_t{1} << 63  // INT64_MIN: every area <= 0
                                      : 0;
    const std::uint64_t cullSpan = cullMode == CullMode::CounterClockwise ? std::uint64_t{1} << 63
                                   : cullMode == CullMode::Clockwise      ? INT64_MAX
                                                                          : 0;
    // A block at a time, in two passes. The first culls from the codes and snapped corners
    // alone (the half of a model that faces away never reads its screen forms), without a
    // branch on the outcome, which follows no order a predictor learns, and lists what is
    // left in order; triangles the codes send another way (rejected, invalid, clipped, not
    // snapped) stay on the list with area 0, which no kept one has. The second sets the list
    // up; a triangle takes its place in the chunk only once its bounds hold a pixel.
    constexpr int kBlock = 64;
    int picked[kBlock];
    std::int64_t areas[kBlock];
    for (int block = first; block < end; block += kBlock) {
        const int blockEnd = std::min(end, block + kBlock);
        int count = 0;
        for (int t = block; t < blockEnd; ++t) {
            const std::uint32_t i0 = corners[3 * t], i1 = corners[3 * t + 1],
                                i2 = corners[3 * t + 2];
            const std::uint32_t c0 = outcodes[i0], c1 = outcodes[i1], c2 = outcodes[i2];
            const bool other = ((c0 & c1 & c2 & kRejectMask) | ((c0 | c1 | c2) & kOtherMask)) != 0;
            // Corners another way may hold anything snapping leaves: the area wraps rather
            // than overflows, and is not used.
            const Snapped s0 = snapped[i0], s1 = snapped[i1], s2 = snapped[i2];
            const std::uint64_t area =
                static_cast<std::uint64_t>((static_cast<std::int64_t>(s1.x) - s0.x) *
                                           (static_cast<std::int64_t>(s2.y) - s0.y)) -
                static_cast<std::uint64_t>((static_cast<std::int64_t>(s2.x) - s0.x) *
                                           (static_cast<std::int64_t>(s1.y) - s0.y));
            const bool culled = area - cullLow <= cullSpan;
            picked[count] = t;
            areas[count] = other ? 0 : static_cast<std::int64_t>(area);
            count += static_cast<int>(other | !culled);
        }
        for (int k = 0; k < count; ++k) {
            const int t = picked[k];
            const std::uint32_t i0 = corners[3 * t], i1 = corners[3 * t + 1],
                                i2 = corners[3 * t + 2];
            const std::int64_t area = areas[k];
            if (area == 0) {
                const std::uint32_t c0 = outcodes[i0], c1 = outcodes[i1], c2 = outcodes[i2];
                if ((c0 & c1 & c2 & kRejectMask) || ((c0 | c1 | c2) & kOutInvalid)) continue;
                const std::uint32_t planes = (c0 | c1 | c2) & kClipMask;
                // Not clipped: a corner is not snapped, and the triangle is not drawn.
                if (!planes) continue;
                Clip(i0, i1, i2, planes, w, out, planesUsed, drawn);
                planeRoom = out.planes.size();
                continue;
            }
            if (defer) {
                Rect bounds;
                bool small;
                if (!SnappedBounds(snapped[i0], snapped[i1], snapped[i2], source.scissor, bounds,
                                   small))
                    continue;
                out.drawnList.push_back(static_cast<std::uint32_t>(t));
                out.bounds.push_back(bounds);
                ++drawn;
                continue;
            }
            if (planesUsed + planeCount > planeRoom) {
                out.planes.resize(2 * (planesUsed + planeCount));
                planeRoom = out.planes.size();
            }
            if (!setup(source, corners + 3 * t, area, static_cast<std::uint32_t>(planesUsed),
                       out.triangles, out.planes.data() + planesUsed))
                continue;
            planesUsed += planeCount;
            out.drawnList.push_back(kStored | static_cast<std::uint32_t>(out.triangles.size() - 1));
            out.bounds.push_back(out.triangles.back().bounds);
            ++drawn;
        }
    }
    out.drawn = drawn;
}

}  // namespace dev::raster
