#include "device/raster/vertex_stage.h"

#include <algorithm>

#include "device/raster/four_lanes.h"
#include "device/raster/output_merge.h"
#include "device/raster/setup.h"

namespace dev::raster {

namespace {

// SnapPosition for four lanes, their x in `x` and y in `y`, into out[0..3]; kOutUnsnapped
// added to codes[0..3] for each lane that is not snapped.
#if defined(__SSE2__)
// SnapCoordinate's very operations in doubles, two lanes at a time; its truncation to 64 bits
// becomes one to 32, the same for values inside the limit, and only those are kept.
inline __m128i SnapTwo(__m128 v) {
    const __m128d scaled =
        _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(v), _mm_set1_pd(kSubPixelScale)), _mm_set1_pd(0.5));
    const __m128i t = _mm_cvttpd_epi32(scaled);
    const __m128i up = _mm_castpd_si128(_mm_cmpgt_pd(_mm_cvtepi32_pd(t), scaled));
    return _mm_add_epi32(t, _mm_shuffle_epi32(up, _MM_SHUFFLE(2, 0, 2, 0)));
}

void SnapFour(F4 x, F4 y, Snapped* out, std::uint32_t* codes) {
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)),
                 limit = _mm_set1_ps(kSnapLimit);
    const __m128i inside =
        _mm_castps_si128(_mm_and_ps(_mm_cmplt_ps(_mm_and_ps(x.v, magnitude), limit),
                                    _mm_cmplt_ps(_mm_and_ps(y.v, magnitude), limit)));
    const __m128i unsnapped = _mm_setr_epi32(kUnsnapped, 0, kUnsnapped, 0);
    const __m128 xHigh = _mm_movehl_ps(x.v, x.v), yHigh = _mm_movehl_ps(y.v, y.v);
    // (x, y) pairs: lanes 0 and 1, then 2 and 3.
    const __m128i pairs[2] = {_mm_unpacklo_epi32(SnapTwo(x.v), SnapTwo(y.v)),
                              _mm_unpacklo_epi32(SnapTwo(xHigh), SnapTwo(yHigh))};
    const __m128i keep[2] = {_mm_unpacklo_epi32(inside, inside),
                             _mm_unpackhi_epi32(inside, inside)};
    static_assert(sizeof(Snapped) == 2 * sizeof(std::int32_t), "snapped pairs are stored whole");
    for (int k = 0; k < 2; ++k)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + 2 * k),
            _mm_or_si128(_mm_and_si128(keep[k], pairs[k]), _mm_andnot_si128(keep[k], unsnapped)));
    __m128i* const code = reinterpret_cast<__m128i*>(codes);
    _mm_storeu_si128(code, _mm_or_si128(_mm_loadu_si128(code),
                                        _mm_andnot_si128(inside, _mm_set1_epi32(kOutUnsnapped))));
}
#else
void SnapFour(F4 x, F4 y, Snapped* out, std::uint32_t* codes) {
    float xs[4], ys[4];
    StoreF4(xs, x);
    StoreF4(ys, y);
    for (int i = 0; i < 4; ++i) {
        const float screen[2] = {xs[i], ys[i]};
        out[i] = SnapPosition(screen);
        if (out[i].x == kUnsnapped) codes[i] |= kOutUnsnapped;
    }
}
#endif

}  // namespace

// Precomputes centre and half extents so that projection is one multiply and one add per axis. For
// x = 0 and width = 640 both are 320, so x/w of -1 lands on 0 and +1 on 640.
ViewportTransform ViewportTransform::For(const Viewport& vp) {
    ViewportTransform t;
    t.halfWidth = static_cast<float>(vp.width) * 0.5f;
    t.halfHeight = static_cast<float>(vp.height) * 0.5f;
    t.centreX = static_cast<float>(vp.x) + t.halfWidth;
    t.centreY = static_cast<float>(vp.y) + t.halfHeight;
    t.minZ = vp.minZ;
    t.depthScale = vp.maxZ - vp.minZ;
    return t;
}

// Needs a non-zero w; Run calls it only for vertices whose outcode has passed. The y term is
// subtracted because clip y points up and screen y down. screen must hold kScreenHeader +
// varyingFloats floats.
void ViewportTransform::Project(const float* clip, float* screen, int varyingFloats) const {
    const float invW = 1.0f / clip[3];
    screen[0] = centreX + clip[0] * invW * halfWidth;
    screen[1] = centreY - clip[1] * invW * halfHeight;
    screen[2] = minZ + clip[2] * invW * depthScale;
    screen[3] = invW;
    for (int k = 0; k < varyingFloats; ++k) screen[kScreenHeader + k] = clip[4 + k] * invW;
}

// With two varyings both records take 4 + 8 = 12 floats. Resizing does not clear elements that
// already exist, so a reused object may hold old screen and snapped values for vertices that Run
// skips.
void PostVertices::Resize(int vertexCount, const StageLink& link) {
    floats = link.FloatsPerVertex();
    screenFloats = kScreenHeader + 4 * link.count;
    clip.resize(static_cast<std::size_t>(vertexCount) * floats);
    outcodes.resize(static_cast<std::size_t>(vertexCount));
    screen.resize(static_cast<std::size_t>(vertexCount) * screenFloats);
    snapped.resize(static_cast<std::size_t>(vertexCount));
}

void VertexStage::Run(int first, int end, VertexScratch& s, PostVertices& out) const {
    const StageLink& l = *link;
    // Everything the lane loops read in locals: their vector stores may alias anything, and
    // each would read the counts and the link through memory again.
    const int floats = out.floats, screenFloats = out.screenFloats, count = l.count;
    struct Source {
        const shader::Lanes* lanes;  // nullptr: nothing writes it, it reads (0, 0, 0, 1)
        bool clamp;
    } sources[kMaxVaryings];
    for (int v = 0; v < count; ++v)
        sources[v] = {l.varyings[v].vsSlot < 0 ? nullptr : &s.outputs[l.varyings[v].vsSlot],
                      l.varyings[v].clampUnit};
    const F4 centreX = SplatF4(view.centreX), centreY = SplatF4(view.centreY),
             minZ = SplatF4(view.minZ), halfWidth = SplatF4(view.halfWidth),
             halfHeight = SplatF4(view.halfHeight), depthScale = SplatF4(view.depthScale);
    float* const clipBase = out.clip.data();
    float* const screenBase = out.screen.data();
    Snapped* const snappedBase = out.snapped.data();
    for (int batch = first; batch < end; batch += shader::kLanes) {
        const int n = std::min(shader::kLanes, end - batch);
        FetchVertices(*fetch, vertices, batch, n, s.inputs);
        // No output is reset before the program runs: it writes every one it declares whole,
        // which are all that position and the varyings are linked to (VertexJob::outputs).
        shader::VertexJob job;
        job.count = n;
        job.inputs = s.inputs;
        job.outputs = s.outputs;
        job.stages = stages;
        program->RunVertices(*constants, job);
        const shader::Lanes& pos = s.outputs[l.positionSlot];
        std::uint32_t* const codes = &out.outcodes[static_cast<std::size_t>(batch)];
        // First: the snapping below adds to the codes.
        OutcodeLanes(pos.c[0], pos.c[1], pos.c[2], pos.c[3], n, band, codes);

        // Lanes to vertices four lanes at a time: each float4 is loaded as lanes, turned into
        // four vertices' float4s and stored whole; the screen forms are made on the lanes with
        // Project()'s operations in its order, so they are the same bits.
        float* base = clipBase + static_cast<std::size_t>(batch) * floats;
        const int whole = n & ~3;
        for (int lane = 0; lane < whole; lane += 4) {
            float* clip = base + lane * floats;
            float* screen = screenBase + static_cast<std::size_t>(batch + lane) * screenFloats;
            F4 x = LoadF4(pos.c[0] + lane), y = LoadF4(pos.c[1] + lane),
               z = LoadF4(pos.c[2] + lane), w = LoadF4(pos.c[3] + lane);
            const F4 invW = SplatF4(1.0f) / w;
            F4 sx = centreX + x * invW * halfWidth;
            F4 sy = centreY - y * invW * halfHeight;
            F4 sz = minZ + z * invW * depthScale;
            F4 sw = invW;
            // Every lane is snapped, whether its outcode asks for clipping or not: nothing reads
            // the snapped form of a vertex that is clipped.
            SnapFour(sx, sy, snappedBase + batch + lane, codes + lane);
            Transpose4(x, y, z, w);
            Transpose4(sx, sy, sz, sw);
            const F4 clipVertex[4] = {x, y, z, w}, screenVertex[4] = {sx, sy, sz, sw};
            for (int i = 0; i < 4; ++i) {
                StoreF4(clip + i * floats, clipVertex[i]);
                StoreF4(screen + i * screenFloats, screenVertex[i]);
            }
            for (int v = 0; v < count; ++v) {
                const Source& src = sources[v];
                F4 c[4];
                for (int k = 0; k < 4; ++k) {
                    if (!src.lanes)
                        c[k] = SplatF4(k == 3 ? 1.0f : 0.0f);
                    else {
                        c[k] = LoadF4(src.lanes->c[k] + lane);
                        if (src.clamp) c[k] = SaturateF4(c[k]);
                    }
                }
                F4 d[4] = {c[0] * invW, c[1] * invW, c[2] * invW, c[3] * invW};
                Transpose4(c[0], c[1], c[2], c[3]);
                Transpose4(d[0], d[1], d[2], d[3]);
                for (int i = 0; i < 4; ++i) {
                    StoreF4(clip + i * floats + 4 + 4 * v, c[i]);
                    StoreF4(screen + i * screenFloats + kScreenHeader + 4 * v, d[i]);
                }
            }
        }
        // The last lanes of a range one at a time.
        for (int lane = whole; lane < n; ++lane) {
            float* clip = base + lane * out.floats;
            for (int c = 0; c < 4; ++c) clip[c] = pos.c[c][lane];
            for (int v = 0; v < l.count; ++v) {
                const Varying& var = l.varyings[v];
                for (int c = 0; c < 4; ++c) {
                    float& value = clip[4 + 4 * v + c];
                    if (var.vsSlot < 0)
                        value = c == 3 ? 1.0f : 0.0f;
                    else if (var.clampUnit)
                        value = Saturate(s.outputs[var.vsSlot].c[c][lane]);
                    else
                        value = s.outputs[var.vsSlot].c[c][lane];
                }
            }
        }
        // The last lanes' screen forms are made only where the outcode needs no clipping (the
        // rest are never read), and snapped.
        for (int lane = whole; lane < n; ++lane) {
            if (codes[lane] & (kClipMask | kOutInvalid)) continue;
            const std::size_t index = static_cast<std::size_t>(batch + lane);
            float* screen = &out.screen[index * out.screenFloats];
            view.Project(base + lane * out.floats, screen, 4 * l.count);
            out.snapped[index] = SnapPosition(screen);
            if (out.snapped[index].x == kUnsnapped) codes[lane] |= kOutUnsnapped;
        }
    }
}

}  // namespace dev::raster
