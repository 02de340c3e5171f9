// device.cpp: DrawIndexed from state checks to the last merged pixel.
//
// A draw runs in three phases, each spread over the worker pool and each writing only what its
// task owns, so that the frame is the same bits for any worker count:
//   1. vertices: fetch, vertex program, link outputs to pixel inputs, outcodes (ranges of
//      vertices);
//   2. primitives: clip, divide, viewport, cull, setup, binning to tiles (in index order);
//   3. pixels: each tile draws its triangles in submission order (one tile per task).
#include "device/device.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "device/raster/clip.h"
#include "device/raster/quad_raster.h"
#include "device/raster/setup.h"
#include "device/raster/stage_link.h"
#include "device/raster/vertex_fetch.h"
#include "device/raster/worker_pool.h"

namespace dev {

namespace {

constexpr int kTileSize = 32;       // even, so 2 x 2 quads never straddle two tiles
constexpr int kVertexChunk = 256;   // vertices per task, a multiple of kLanes
constexpr int kSetupChunk = 512;    // triangles per task

struct SetupScratch {
    std::vector<float> screen;       // a clipped polygon after the divide
    std::vector<float> clipOut, clipScratch;
};

struct SetupChunk {
    std::vector<raster::Triangle> triangles;
    std::vector<raster::Plane> planes;
    std::uint64_t drawn = 0;         // source triangles that gave at least one
};

struct BinEntry {
    const raster::Triangle* tri;
    const raster::Plane* planes;
};

struct VertexScratch {
    shader::Lanes inputs[raster::kMaxVsInputs];
    shader::Lanes outputs[raster::kMaxVsOutputs];
};

const shader::Constants& ZeroConstants() {
    static const shader::Constants zero{};
    return zero;
}

}  // namespace

struct Device::Impl {
    explicit Impl(int workers) : pool(workers) {}

    raster::WorkerPool pool;
    DrawStats stats;
    std::vector<std::unique_ptr<VertexScratch>> vertexScratch;
    std::vector<float> post;               // per vertex: position, then the varyings
    std::vector<std::uint32_t> outcodes;
    std::vector<float> projected;          // per vertex inside every clip plane: after the divide
    std::vector<SetupScratch> setupScratch;  // per worker
    std::vector<SetupChunk> chunks;
    std::vector<std::vector<BinEntry>> bins;  // per tile: triangles in submission order
    std::vector<int> activeTiles;
};

Device::Device(int threads) : impl_(std::make_unique<Impl>(raster::ResolveWorkerCount(threads))) {
    for (int i = 0; i < impl_->pool.Size(); ++i)
        impl_->vertexScratch.push_back(std::make_unique<VertexScratch>());
    impl_->setupScratch.resize(impl_->pool.Size());
}

Device::~Device() = default;

int Device::Threads() const { return impl_->pool.Size(); }

const DrawStats& Device::Stats() const { return impl_->stats; }

namespace {

int CheckTarget(const RenderTarget* t) {
    if (!t) return core::Fail(core::LogArea::Device, "[draw] no render target");
    const std::size_t pixels = static_cast<std::size_t>(t->width > 0 ? t->width : 0) *
                               static_cast<std::size_t>(t->height > 0 ? t->height : 0);
    if (pixels == 0) return core::Fail(core::LogArea::Device, "[draw] render target is empty");
    const std::size_t colour = t->format == ColorFormat::X8R8G8B8 ? t->color32.size() : t->color16.size();
    if (colour != pixels || (!t->depth.empty() && t->depth.size() != pixels))
        return core::Fail(core::LogArea::Device, "[draw] render target %dx%d has buffers of the wrong size",
                          t->width, t->height);
    return 0;
}

}  // namespace

int Device::DrawIndexed(const DrawState& state, const void* vertices, int vertexCount,
                        const VertexLayout& layout, const std::uint32_t* indices, int triangleCount) {
    Impl& d = *impl_;
    if (CheckTarget(state.target) < 0) return -1;
    if (!state.vertexShader || !state.pixelShader)
        return core::Fail(core::LogArea::Device, "[draw] no vertex or pixel program bound");
    if (vertexCount < 0 || triangleCount < 0 || (vertexCount > 0 && !vertices) ||
        (triangleCount > 0 && !indices))
        return core::Fail(core::LogArea::Device, "[draw] bad vertex or index buffer (%d vertices, %d triangles)",
                          vertexCount, triangleCount);
    raster::StageLink link;
    if (raster::LinkStages(state.vertexShader->Info(), state.pixelShader->Info(), link) < 0) return -1;
    raster::VertexFetch fetch;
    if (raster::BindInputs(state.vertexShader->Info(), layout, fetch) < 0) return -1;
    for (std::size_t i = 0; i < static_cast<std::size_t>(triangleCount) * 3; ++i)
        if (indices[i] >= static_cast<std::uint32_t>(vertexCount))
            return core::Fail(core::LogArea::Device, "[draw] index %u at %zu is outside %d vertices",
                              indices[i], i, vertexCount);
    RenderTarget& target = *state.target;
    Viewport vp = state.viewport;
    if (vp.width == 0 && vp.height == 0) {
        vp.x = vp.y = 0;
        vp.width = target.width;
        vp.height = target.height;
    }
    // As SetViewport refuses one, a viewport that leaves the target cannot draw.
    if (vp.width <= 0 || vp.height <= 0 || vp.x < 0 || vp.y < 0 || vp.width > target.width - vp.x ||
        vp.height > target.height - vp.y)
        return core::Fail(core::LogArea::Device, "[draw] viewport %dx%d at (%d, %d) does not fit the %dx%d target",
                          vp.width, vp.height, vp.x, vp.y, target.width, target.height);
    if (triangleCount == 0) return 0;

    const raster::Rect scissor{std::max(vp.x, 0), std::max(vp.y, 0),
                               std::min(vp.x + vp.width, target.width),
                               std::min(vp.y + vp.height, target.height)};
    if (scissor.x0 >= scissor.x1 || scissor.y0 >= scissor.y1) return 0;
    const raster::GuardBand band = raster::GuardBandFor(vp.width, vp.height);
    const int floats = link.FloatsPerVertex();
    const shader::Constants& vsConstants = state.vsConstants ? *state.vsConstants : ZeroConstants();
    const shader::Constants& psConstants = state.psConstants ? *state.psConstants : ZeroConstants();

    using Clock = std::chrono::steady_clock;
    auto nanosSince = [](Clock::time_point t) {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t).count());
    };
    Clock::time_point phaseStart = Clock::now();

    const int varyingFloats = 4 * link.count;
    const int screenFloats = raster::kScreenHeader + varyingFloats;
    const float halfW = static_cast<float>(vp.width) * 0.5f, halfH = static_cast<float>(vp.height) * 0.5f;
    const float centreX = static_cast<float>(vp.x) + halfW, centreY = static_cast<float>(vp.y) + halfH;
    const float depthScale = vp.maxZ - vp.minZ;
    constexpr std::uint32_t kRejectMask = raster::kClipMask | raster::kOutLeft | raster::kOutRight |
                                          raster::kOutTop | raster::kOutBottom;
    auto project = [&](const float* in, float* out) {
        const float invW = 1.0f / in[3];
        out[0] = centreX + in[0] * invW * halfW;
        out[1] = centreY - in[1] * invW * halfH;
        out[2] = vp.minZ + in[2] * invW * depthScale;
        out[3] = invW;
        for (int k = 0; k < varyingFloats; ++k) out[4 + k] = in[4 + k] * invW;
    };
    const int planeCount = 2 + varyingFloats;

    // Phase 1: vertices.
    d.post.resize(static_cast<std::size_t>(vertexCount) * floats);
    d.outcodes.resize(static_cast<std::size_t>(vertexCount));
    d.projected.resize(static_cast<std::size_t>(vertexCount) * screenFloats);
    const auto* bytes = static_cast<const std::uint8_t*>(vertices);
    const int chunks = (vertexCount + kVertexChunk - 1) / kVertexChunk;
    d.pool.Run(chunks, [&](int chunk, int worker) {
        VertexScratch& s = *d.vertexScratch[worker];
        const int end = std::min(vertexCount, (chunk + 1) * kVertexChunk);
        for (int first = chunk * kVertexChunk; first < end; first += shader::kLanes) {
            const int n = std::min(shader::kLanes, end - first);
            raster::FetchVertices(fetch, bytes, first, n, s.inputs);
            // Outputs a program leaves unwritten read (0, 0, 0, 1), never a previous batch.
            auto reset = [&](int slot) {
                for (int c = 0; c < 4; ++c)
                    std::fill_n(s.outputs[slot].c[c], shader::kLanes, c == 3 ? 1.0f : 0.0f);
            };
            reset(link.positionSlot);
            for (int v = 0; v < link.count; ++v)
                if (link.varyings[v].vsSlot >= 0) reset(link.varyings[v].vsSlot);
            shader::VertexJob job;
            job.count = n;
            job.inputs = s.inputs;
            job.outputs = s.outputs;
            job.stages = state.stages;
            state.vertexShader->RunVertices(vsConstants, job);
            for (int l = 0; l < n; ++l) {
                float* out = &d.post[static_cast<std::size_t>(first + l) * floats];
                for (int c = 0; c < 4; ++c) out[c] = s.outputs[link.positionSlot].c[c][l];
                for (int v = 0; v < link.count; ++v) {
                    const raster::Varying& var = link.varyings[v];
                    float* dst = out + 4 + 4 * v;
                    for (int c = 0; c < 4; ++c) {
                        float value = var.vsSlot >= 0 ? s.outputs[var.vsSlot].c[c][l] : (c == 3 ? 1.0f : 0.0f);
                        if (var.clampUnit) value = raster::Saturate(value);
                        dst[c] = value;
                    }
                }
                const std::uint32_t code = raster::Outcode(out, band);
                d.outcodes[first + l] = code;
                // Most vertices need no clipping: divide them once here rather than in every
                // triangle that shares them.
                if (!(code & (raster::kClipMask | raster::kOutInvalid)))
                    project(out, &d.projected[static_cast<std::size_t>(first + l) * screenFloats]);
            }
        }
    });

    d.stats.vertexNanos += nanosSince(phaseStart);
    phaseStart = Clock::now();

    // Phase 2: primitives. Chunks of the index list are set up side by side, each into its own
    // list; binning then walks the chunks in order, so every tile sees submission order.
    const int setupChunks = (triangleCount + kSetupChunk - 1) / kSetupChunk;
    if (d.chunks.size() < static_cast<std::size_t>(setupChunks)) d.chunks.resize(setupChunks);
    for (SetupScratch& w : d.setupScratch) {
        w.screen.resize(static_cast<std::size_t>(raster::kMaxClipVertices) * screenFloats);
        w.clipOut.resize(static_cast<std::size_t>(raster::kMaxClipVertices) * floats);
        w.clipScratch.resize(w.clipOut.size());
    }
    d.pool.Run(setupChunks, [&](int chunk, int worker) {
        SetupChunk& out = d.chunks[chunk];
        SetupScratch& w = d.setupScratch[worker];
        out.triangles.clear();
        out.planes.clear();
        out.drawn = 0;
        auto emit = [&](const float* a, const float* b, const float* c, CullMode cull) {
            raster::Triangle tri;
            const std::size_t at = out.planes.size();
            out.planes.resize(at + planeCount);
            if (!raster::SetupTriangle(a, b, c, varyingFloats, cull, scissor, tri, &out.planes[at])) {
                out.planes.resize(at);
                return;
            }
            tri.firstPlane = static_cast<std::uint32_t>(at);
            out.triangles.push_back(tri);
        };
        float* screen = w.screen.data();
        const int end = std::min(triangleCount, (chunk + 1) * kSetupChunk);
        for (int t = chunk * kSetupChunk; t < end; ++t) {
            const std::uint32_t i0 = indices[3 * t], i1 = indices[3 * t + 1], i2 = indices[3 * t + 2];
            const std::uint32_t c0 = d.outcodes[i0], c1 = d.outcodes[i1], c2 = d.outcodes[i2];
            if ((c0 & c1 & c2 & kRejectMask) || ((c0 | c1 | c2) & raster::kOutInvalid)) continue;
            const float* p0 = &d.post[static_cast<std::size_t>(i0) * floats];
            const float* p1 = &d.post[static_cast<std::size_t>(i1) * floats];
            const float* p2 = &d.post[static_cast<std::size_t>(i2) * floats];
            const std::uint32_t planes = (c0 | c1 | c2) & raster::kClipMask;
            const std::size_t before = out.triangles.size();
            if (!planes) {
                emit(&d.projected[static_cast<std::size_t>(i0) * screenFloats],
                     &d.projected[static_cast<std::size_t>(i1) * screenFloats],
                     &d.projected[static_cast<std::size_t>(i2) * screenFloats], state.cull);
            } else {
                const int n = raster::ClipTriangle(p0, p1, p2, floats, planes, band, w.clipOut.data(),
                                                   w.clipScratch.data());
                if (n < 3) continue;
                for (int k = 0; k < n; ++k)
                    project(&w.clipOut[static_cast<std::size_t>(k) * floats], screen + k * screenFloats);
                // The polygon's winding decides culling and face; a fan sliver that rounding
                // turns the other way is dropped rather than drawn as a back face.
                double area = 0;
                for (int k = 0; k < n; ++k) {
                    const float* a = screen + k * screenFloats;
                    const float* b = screen + ((k + 1) % n) * screenFloats;
                    area += static_cast<double>(a[0]) * b[1] - static_cast<double>(b[0]) * a[1];
                }
                if (area == 0 || (state.cull == CullMode::Clockwise && area > 0) ||
                    (state.cull == CullMode::CounterClockwise && area < 0))
                    continue;
                const CullMode keep = area > 0 ? CullMode::CounterClockwise : CullMode::Clockwise;
                for (int k = 1; k + 1 < n; ++k)
                    emit(screen, screen + k * screenFloats, screen + (k + 1) * screenFloats, keep);
            }
            if (out.triangles.size() > before) ++out.drawn;
        }
    });

    // Binning: every tile keeps its triangles in submission order.
    const int tilesX = (target.width + kTileSize - 1) / kTileSize;
    const int tilesY = (target.height + kTileSize - 1) / kTileSize;
    d.bins.resize(static_cast<std::size_t>(tilesX) * tilesY);
    for (auto& bin : d.bins) bin.clear();
    std::uint64_t drawn = 0;
    for (int chunk = 0; chunk < setupChunks; ++chunk) {
        const SetupChunk& c = d.chunks[chunk];
        drawn += c.drawn;
        for (const raster::Triangle& tri : c.triangles) {
            const raster::Rect& b = tri.bounds;
            const BinEntry entry{&tri, &c.planes[tri.firstPlane]};
            for (int ty = b.y0 / kTileSize; ty <= (b.y1 - 1) / kTileSize; ++ty)
                for (int tx = b.x0 / kTileSize; tx <= (b.x1 - 1) / kTileSize; ++tx)
                    d.bins[static_cast<std::size_t>(ty) * tilesX + tx].push_back(entry);
        }
    }
    d.activeTiles.clear();
    for (std::size_t i = 0; i < d.bins.size(); ++i)
        if (!d.bins[i].empty()) d.activeTiles.push_back(static_cast<int>(i));

    d.stats.setupNanos += nanosSince(phaseStart);
    phaseStart = Clock::now();

    // Phase 3: pixels, one tile per task.
    raster::PixelContext ctx;
    ctx.program = state.pixelShader;
    ctx.constants = &psConstants;
    ctx.stages = state.stages;
    ctx.link = &link;
    ctx.depthTest = state.depthTest && !target.depth.empty();
    ctx.depthWrite = ctx.depthTest && state.depthWrite;
    ctx.depthFunc = state.depthFunc;
    ctx.blend = {state.blend, state.srcBlend, state.dstBlend};
    ctx.format = target.format;
    ctx.color32 = target.color32.data();
    ctx.color16 = target.color16.data();
    ctx.depth = target.depth.data();
    ctx.pitch = target.width;
    std::vector<std::unique_ptr<raster::QuadRasterizer>> rasterizers;
    for (int i = 0; i < d.pool.Size(); ++i)
        rasterizers.push_back(std::make_unique<raster::QuadRasterizer>(ctx));
    d.pool.Run(static_cast<int>(d.activeTiles.size()), [&](int task, int worker) {
        const int tile = d.activeTiles[task];
        const int tx = tile % tilesX, ty = tile / tilesX;
        const raster::Rect clip{tx * kTileSize, ty * kTileSize, tx * kTileSize + kTileSize,
                                ty * kTileSize + kTileSize};
        raster::QuadRasterizer& r = *rasterizers[worker];
        for (const BinEntry& e : d.bins[tile]) r.Draw(*e.tri, e.planes, clip);
        r.Finish();
    });

    d.stats.pixelNanos += nanosSince(phaseStart);
    d.stats.vertices += static_cast<std::uint64_t>(vertexCount);
    d.stats.triangles += drawn;
    for (const auto& r : rasterizers) d.stats.pixels += r->Pixels();
    return 0;
}

}  // namespace dev
