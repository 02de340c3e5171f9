// device.cpp: DrawIndexed from state checks to the last merged pixel.
//
// The checks every draw makes (one log line and -1 for anything that cannot draw), then three
// phases, each spread over the worker pool and each writing only what its task owns, so that
// the frame is the same bits for any worker count:
//   1. vertices (raster/vertex_stage): fetch, vertex program, linking, outcodes, ranges of
//      vertices per task;
//   2. primitives (raster/primitive_stage): index check, clip, divide, cull, setup, ranges of the
//      index list per task, each range then binned to tiles by the same task, here;
//   3. pixels (raster/quad_raster): each tile draws its triangles in submission order, walking
//      the ranges' bins in order (with several workers, setting up each unclipped one itself).
#include "device/device.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <optional>

#include "core/log.h"
#include "device/raster/draw_refusal.h"
#include "device/raster/primitive_stage.h"
#include "device/raster/quad_raster.h"
#include "device/raster/stage_link.h"
#include "device/raster/vertex_fetch.h"
#include "device/raster/vertex_stage.h"
#include "device/raster/worker_pool.h"

namespace dev {

namespace {

// A power of two, so a tile is found with a shift (a division by a tile size known only at run
// time was most of binning's cost), and even, so 2 x 2 quads never straddle two tiles. Measured
// on the demo frame with 4 workers: 16 and 64 both slower than 32 (more bins per triangle, or
// too few tiles to share out).
constexpr int kTileShift = 5;
// Vertex and setup ranges a worker. Since a tile sets up its own triangles, a setup range only
// culls and bins, and fewer ranges cost fewer hand-outs and bin lists; two a phase still let a
// late or pre-empted worker's share be split among the others, which one would not (measured on
// the demo frame on 4 free cores, medians of 3 rounds, vertex and setup ranges a worker: 4 and 4
// 1.48 / 0.964 / 0.575 ms at 1 / 2 / 4 workers, 2 and 2 1.47 / 0.950 / 0.572, 1 and 2 1.46 /
// 0.946 / 0.565, within noise of 2 and 2; before, on a loaded machine, 4 had beaten 2).
constexpr int kVertexRangesPerWorker = 2;
constexpr int kSetupRangesPerWorker = 2;
constexpr int kMinRange = 64;  // below this a task costs more to hand out than it saves

// The size of the vertex or setup ranges for `count` items, `perWorker` a worker, each worker's
// share then covering the same part of the vertex and of the index list.
int RangeSize(int count, int workers, int perWorker, int multiple) {
    const int ranges = perWorker * workers;
    const long long size = std::max((static_cast<long long>(count) + ranges - 1) / ranges,
                                    static_cast<long long>(kMinRange));
    return static_cast<int>(
        std::min((size + multiple - 1) / multiple * multiple, static_cast<long long>(INT_MAX / 2)));
}

// One setup chunk's triangles by tile, binned by the task that set them up while they are
// still in its cache: tile t's are triangles[first[t], first[t + 1]) as indices into the chunk,
// in index order. A line each, as the chunks' own lists are.
struct alignas(64) ChunkBins {
    std::vector<int> first;  // tiles + 1
    std::vector<std::uint32_t> triangles;
    std::vector<std::int64_t> cost;  // per tile: the pixels of its triangles' bounds inside it
    raster::Rect covered{};          // every bound of the chunk lies inside; empty without any

    // Also adds each touched tile's cost into `total`, the row of the worker that runs the task
    // (shared by that worker's chunks): reading every chunk's costs afterwards would cost one
    // thread a miss a line.
    void Bin(const std::vector<raster::Rect>& bounds, const std::vector<std::uint32_t>& drawnList,
             int tileShift, int tilesX, int tiles, std::int64_t* total);
};

raster::Rect Union(const raster::Rect& a, const raster::Rect& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// A counting sort: counts and costs by tile, then each triangle placed backwards from its tiles'
// ends, which leaves every tile's list in index order and first[] at the starts.
void ChunkBins::Bin(const std::vector<raster::Rect>& bounds,
                    const std::vector<std::uint32_t>& drawnList, int tileShift, int tilesX,
                    int tiles, std::int64_t* total) {
    first.assign(static_cast<std::size_t>(tiles) + 1, 0);
    cost.assign(static_cast<std::size_t>(tiles), 0);
    covered = raster::Rect{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    if (tiles == 1) {
        // One tile over the whole target: every triangle in it, in order.
        if (triangles.size() < bounds.size()) triangles.resize(bounds.size());
        for (std::size_t i = 0; i < bounds.size(); ++i) {
            const raster::Rect& b = bounds[i];
            cost[0] += static_cast<std::int64_t>(b.y1 - b.y0) * (b.x1 - b.x0);
            covered = Union(covered, b);
            triangles[i] = drawnList[i];
        }
        first[1] = static_cast<int>(bounds.size());
        if (!bounds.empty())
            std::atomic_ref<std::int64_t>(total[0]).fetch_add(cost[0], std::memory_order_relaxed);
        return;
    }
    // Bounds lie inside the target, so shifts of them are divisions.
    const int tileSize = 1 << tileShift;
    // The tiles the chunk touches: only those can have a cost to add.
    int touchedX0 = tilesX, touchedX1 = -1, touchedY0 = tiles, touchedY1 = -1;
    for (const raster::Rect& b : bounds) {
        covered = Union(covered, b);
        touchedX0 = std::min(touchedX0, b.x0 >> tileShift);
        touchedX1 = std::max(touchedX1, (b.x1 - 1) >> tileShift);
        touchedY0 = std::min(touchedY0, b.y0 >> tileShift);
        touchedY1 = std::max(touchedY1, (b.y1 - 1) >> tileShift);
        for (int ty = b.y0 >> tileShift; ty <= (b.y1 - 1) >> tileShift; ++ty) {
            const int rows = std::min(b.y1, (ty + 1) * tileSize) - std::max(b.y0, ty * tileSize);
            for (int tx = b.x0 >> tileShift; tx <= (b.x1 - 1) >> tileShift; ++tx) {
                const std::size_t tile = static_cast<std::size_t>(ty) * tilesX + tx;
                ++first[tile];
                const int columns =
                    std::min(b.x1, (tx + 1) * tileSize) - std::max(b.x0, tx * tileSize);
                cost[tile] += static_cast<std::int64_t>(rows) * columns;
            }
        }
    }
    for (int ty = touchedY0; ty <= touchedY1; ++ty)
        for (int t = ty * tilesX + touchedX0; t <= ty * tilesX + touchedX1; ++t)
            if (first[t] > 0)
                std::atomic_ref<std::int64_t>(total[t]).fetch_add(cost[t],
                                                                  std::memory_order_relaxed);
    for (std::size_t t = 1; t < first.size(); ++t) first[t] += first[t - 1];
    // Only grown: what a resize adds it fills, and the chunks' sizes change from draw to draw.
    const std::size_t binned = static_cast<std::size_t>(first.back());
    if (triangles.size() < binned) triangles.resize(binned);
    for (std::size_t i = bounds.size(); i-- > 0;) {
        const raster::Rect& b = bounds[i];
        for (int ty = b.y0 >> tileShift; ty <= (b.y1 - 1) >> tileShift; ++ty)
            for (int tx = b.x0 >> tileShift; tx <= (b.x1 - 1) >> tileShift; ++tx)
                triangles[static_cast<std::size_t>(
                    --first[static_cast<std::size_t>(ty) * tilesX + tx])] = drawnList[i];
    }
}

// The pixel phase's tasks, one a tile with triangles, and which worker takes which first. A
// tile goes to the worker that set up most of its triangles' pixels, as long as that worker's
// share stays within an even split of the draw's cost; else to the least loaded. The set-up
// triangles are then more often read on the core that wrote them, rather than fetched from
// another core's cache, and the next draw's setup rewrites fewer lines that another core holds
// (measured on the demo frame with 4 workers: set-up per triangle 2.8 times its one-worker cost
// where other cores had read the chunks, 1.0 times without a pixel phase). The character's
// index order mixes its regions, so a tile's best worker holds only 55% of its cost at 4 workers
// (the deal reaches 38%, 56% at 2; a blind one 25% and 50%): 0.88 -> 0.82 ms a frame at 4.
struct TileDeal {
    std::vector<std::int64_t> cost;   // worker w's row: the pixels of the bounds w set up, by tile
    std::vector<int> active;          // tiles with triangles, heaviest first
    std::vector<std::int64_t> total;  // per tile, the sum of the rows
    std::vector<int> owner;           // per tile in `active`
    std::vector<int> order;           // the tasks: tiles, share after share
    std::vector<int> shareEnds;
    std::vector<std::int64_t> load;
    std::vector<int> fill;

    void Reset(int tiles, int workers) {
        cost.assign(static_cast<std::size_t>(tiles) * workers, 0);
        total.resize(static_cast<std::size_t>(tiles));
    }
    std::int64_t* Row(int worker, int tiles) {
        return cost.data() + static_cast<std::size_t>(worker) * tiles;
    }
    // Over the tiles [tx0, tx1] x [ty0, ty1], which hold every triangle.
    void Deal(int tiles, int tilesX, int workers, int tx0, int ty0, int tx1, int ty1);
};

void TileDeal::Deal(int tiles, int tilesX, int workers, int tx0, int ty0, int tx1, int ty1) {
    active.clear();
    std::int64_t sum = 0;
    for (int ty = ty0; ty <= ty1; ++ty)
        for (int t = ty * tilesX + tx0; t <= ty * tilesX + tx1; ++t) {
            std::int64_t all = 0;
            for (int w = 0; w < workers; ++w) all += cost[static_cast<std::size_t>(w) * tiles + t];
            // A bound is never empty, so a tile with a triangle costs at least a pixel.
            if (all == 0) continue;
            total[t] = all;
            sum += all;
            active.push_back(t);
        }
    std::stable_sort(active.begin(), active.end(),
                     [&](int a, int b) { return total[a] > total[b]; });
    const std::int64_t even = (sum + workers - 1) / workers;
    load.assign(static_cast<std::size_t>(workers), 0);
    owner.resize(active.size());
    shareEnds.assign(static_cast<std::size_t>(workers), 0);
    for (std::size_t i = 0; i < active.size(); ++i) {
        const int t = active[i];
        int w = 0;
        for (int v = 1; v < workers; ++v)
            if (cost[static_cast<std::size_t>(v) * tiles + t] >
                cost[static_cast<std::size_t>(w) * tiles + t])
                w = v;
        if (load[w] + total[t] > even)
            for (int v = 0; v < workers; ++v)
                if (load[v] < load[w]) w = v;
        owner[i] = w;
        load[w] += total[t];
        ++shareEnds[w];
    }
    fill.resize(static_cast<std::size_t>(workers));
    for (int w = 0, start = 0; w < workers; ++w) {
        fill[w] = start;
        start += shareEnds[w];
        shareEnds[w] = start;
    }
    // Heaviest first within each share: what a worker takes from a late share is then small.
    order.resize(active.size());
    for (std::size_t i = 0; i < active.size(); ++i) order[fill[owner[i]]++] = active[i];
}

// How many triangles ahead of the one it draws a tile asks for the next ones' set-up data: a
// tile's triangles were mostly set up on other cores, and a miss a line (measured on the demo
// frame with 4 workers: pixel phase 0.48 -> 0.41 ms; 1 to 8 ahead within noise of each other, 16
// slower).
constexpr int kDrawAhead = 3;

// A rasteriser's batch holds at most kLanes triangles, each pending one in a slot of its own.
constexpr std::size_t kRingSlots = shader::kLanes + 1;

// A triangle set up at its tile reads its corners' rows, which the vertex phase wrote on any
// core: its corners are asked for two steps ahead and the rows they name one step ahead, so the
// corners are in the cache when they are read to find the rows.
void PrefetchCorners(std::uint32_t entry, const std::uint32_t* indices) {
    if (!(entry & raster::kStored))
        __builtin_prefetch(indices + 3 * static_cast<std::size_t>(entry));
}

void Prefetch(const raster::SetupChunk& chunk, std::uint32_t entry, std::size_t planeCount,
              const std::uint32_t* indices, const raster::KeptSource& source) {
    if (!(entry & raster::kStored)) {
        const std::uint32_t* corners = indices + 3 * static_cast<std::size_t>(entry);
        const std::size_t rowBytes = static_cast<std::size_t>(source.screenFloats) * sizeof(float);
        for (int c = 0; c < 3; ++c) {
            __builtin_prefetch(source.snapped + corners[c]);
            const char* row = reinterpret_cast<const char*>(source.screens) + corners[c] * rowBytes;
            for (std::size_t b = 0; b < rowBytes; b += 64) __builtin_prefetch(row + b);
            __builtin_prefetch(row + rowBytes - 1);
        }
        return;
    }
    const std::uint32_t triangle = entry & ~raster::kStored;
    const char* t = reinterpret_cast<const char*>(&chunk.triangles[triangle]);
    __builtin_prefetch(t);
    __builtin_prefetch(t + 64);
    const char* p = reinterpret_cast<const char*>(chunk.planes.data() + triangle * planeCount);
    for (std::size_t b = 0; b < planeCount * sizeof(raster::Plane); b += 64)
        __builtin_prefetch(p + b);
}

const shader::Constants& ZeroConstants() {
    static const shader::Constants zero{};
    return zero;
}

}  // namespace

struct Device::Impl {
    explicit Impl(int workers) : pool(workers) {}

    raster::WorkerPool pool;
    DrawStats stats;
    std::vector<std::unique_ptr<raster::VertexScratch>> vertexScratch;  // per worker
    raster::PostVertices post;
    int postVertices = 0;                            // what `post` is sized for
    std::vector<raster::SetupScratch> setupScratch;  // per worker
    std::vector<raster::SetupChunk> chunks;
    std::vector<ChunkBins> chunkBins;  // per chunk
    TileDeal deal;
    // Per worker, rebuilt in place by the worker at its first tile of a draw (a rasteriser holds
    // the draw's context): a worker without a tile in the draw skips it, and the several
    // kilobytes a rasteriser starts with are written in the cache that then uses them, not on
    // the calling thread for every worker while the others wait (measured on the demo frame
    // with 4 workers: the calling thread's work between setup and pixels 7.0 -> 2.5 us a draw).
    struct alignas(64) WorkerRasterizer {
        std::optional<raster::QuadRasterizer> r;
        std::uint64_t draw = 0;  // the draw `r` was built for
        // Planes of the triangles this worker sets up as it draws them: a ring of slots, one
        // per pending triangle of the rasteriser's batch (at most kLanes) and one to fill.
        std::vector<raster::Plane> ring;
    };
    std::vector<WorkerRasterizer> rasterizers;
    std::uint64_t draws = 0;  // numbers the draws that reach the pixel phase, from 1
};

Device::Device(int threads) : impl_(std::make_unique<Impl>(raster::ResolveWorkerCount(threads))) {
    for (int i = 0; i < impl_->pool.Size(); ++i)
        impl_->vertexScratch.push_back(std::make_unique<raster::VertexScratch>());
    impl_->setupScratch.resize(impl_->pool.Size());
    impl_->rasterizers.resize(impl_->pool.Size());
}

Device::~Device() = default;

int Device::Threads() const {
    return impl_->pool.Size();
}

void Device::Clear(RenderTarget& target, int left, int top, int right, int bottom,
                   std::uint32_t argb, float z) {
    const RenderTarget::ClearPlan plan = target.PlanClear(left, top, right, bottom, argb, z);
    impl_->pool.Run(plan.bands,
                    [&](int band, int) { target.ClearBand(plan, plan.firstBand + band); });
}

const DrawStats& Device::Stats() const {
    return impl_->stats;
}

namespace {

int CheckTarget(const RenderTarget* t) {
    if (!t) return core::Fail(core::LogArea::Device, DrawRefusal::NoTarget, "[draw] {}");
    const std::size_t pixels = static_cast<std::size_t>(t->width > 0 ? t->width : 0) *
                               static_cast<std::size_t>(t->height > 0 ? t->height : 0);
    if (pixels == 0)
        return core::Fail(core::LogArea::Device, DrawRefusal::EmptyTarget, "[draw] {}");
    const std::size_t colour =
        t->format == ColorFormat::X8R8G8B8 ? t->color32().size() : t->color16().size();
    if (colour != pixels || (!t->depth().empty() && t->depth().size() != pixels))
        return core::Fail(core::LogArea::Device, DrawRefusal::TargetBuffersWrongSize,
                          "[draw] render target %dx%d {}", t->width, t->height);
    return 0;
}

}  // namespace

int Device::DrawIndexed(const DrawState& state, const void* vertices, int vertexCount,
                        const VertexLayout& layout, const std::uint32_t* indices,
                        int triangleCount) {
    Impl& d = *impl_;
    if (CheckTarget(state.target) < 0) return -1;
    if (!state.vertexShader)
        return core::Fail(core::LogArea::Device, DrawRefusal::NoVertexProgram, "[draw] {}");
    if (!state.pixelShader)
        return core::Fail(core::LogArea::Device, DrawRefusal::NoPixelProgram, "[draw] {}");
    if (vertexCount < 0 || triangleCount < 0 || (vertexCount > 0 && !vertices) ||
        (triangleCount > 0 && !indices))
        return core::Fail(core::LogArea::Device, DrawRefusal::BadBuffers,
                          "[draw] {} (%d vertices, %d triangles)", vertexCount, triangleCount);
    raster::StageLink link;
    if (raster::LinkStages(state.vertexShader->Info(), state.pixelShader->Info(), link) < 0)
        return -1;
    raster::VertexFetch fetch;
    if (raster::BindInputs(state.vertexShader->Info(), layout, fetch) < 0) return -1;
    // The indices are checked by the setup tasks, each on its own range just before it sets the
    // range up (the indices are then in its cache, and no phase of its own waits for the check);
    // the draw fails after that phase, having drawn nothing. A refusal found earlier still names
    // the first bad index, as it would have without the viewport's or scissor's problem.
    auto badIndex = [&]() -> int {
        const std::size_t indexCount = static_cast<std::size_t>(triangleCount) * 3;
        for (std::size_t i = 0; i < indexCount; ++i)
            if (indices[i] >= static_cast<std::uint32_t>(vertexCount))
                return core::Fail(core::LogArea::Device, DrawRefusal::IndexOutOfRange,
                                  "[draw] index %u at %zu {} (%d)", indices[i], i, vertexCount);
        return 0;
    };
    RenderTarget& target = *state.target;
    Viewport vp = state.viewport;
    if (vp.width == 0 && vp.height == 0) {
        vp.x = vp.y = 0;
        vp.width = target.width;
        vp.height = target.height;
    }
    // As SetViewport refuses one, a viewport that leaves the target cannot draw.
    if (vp.width <= 0 || vp.height <= 0 || vp.x < 0 || vp.y < 0 || vp.width > target.width - vp.x ||
        vp.height > target.height - vp.y) {
        if (badIndex() < 0) return -1;
        return core::Fail(core::LogArea::Device, DrawRefusal::ViewportOffTarget,
                          "[draw] viewport %dx%d at (%d, %d) {} (%dx%d)", vp.width, vp.height, vp.x,
                          vp.y, target.width, target.height);
    }
    if (triangleCount == 0) return 0;

    const raster::Rect scissor{std::max(vp.x, 0), std::max(vp.y, 0),
                               std::min(vp.x + vp.width, target.width),
                               std::min(vp.y + vp.height, target.height)};
    if (scissor.x0 >= scissor.x1 || scissor.y0 >= scissor.y1) return badIndex();
    const raster::GuardBand band = raster::GuardBandFor(vp.width, vp.height);
    const shader::Constants& vsConstants = state.vsConstants ? *state.vsConstants : ZeroConstants();
    const shader::Constants& psConstants = state.psConstants ? *state.psConstants : ZeroConstants();
    const raster::ViewportTransform view = raster::ViewportTransform::For(vp);

    using Clock = std::chrono::steady_clock;
    auto nanosSince = [](Clock::time_point t) {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t).count());
    };
    Clock::time_point phaseStart = Clock::now();

    // Phase 1: vertices, in ranges.
    raster::VertexStage vertexStage;
    vertexStage.fetch = &fetch;
    vertexStage.link = &link;
    vertexStage.program = state.vertexShader;
    vertexStage.constants = &vsConstants;
    vertexStage.stages = state.vertexStages;  // never the pixel stages
    vertexStage.vertices = static_cast<const std::uint8_t*>(vertices);
    vertexStage.band = band;
    vertexStage.view = view;
    // Never smaller than the largest draw so far: growing a vector fills what it adds, and a frame
    // of draws of several sizes would fill the difference on this thread alone every frame.
    d.postVertices = std::max(d.postVertices, vertexCount);
    d.post.Resize(d.postVertices, link);
    const int vertexRange =
        RangeSize(vertexCount, d.pool.Size(), kVertexRangesPerWorker, shader::kLanes);
    d.pool.Run((vertexCount + vertexRange - 1) / vertexRange, [&](int range, int worker) {
        vertexStage.Run(range * vertexRange, std::min(vertexCount, (range + 1) * vertexRange),
                        *d.vertexScratch[worker], d.post);
    });
    d.stats.vertexNanos += nanosSince(phaseStart);
    phaseStart = Clock::now();

    // Phase 2: primitives, in ranges of the index list, each into its own chunk.
    raster::PrimitiveStage primitiveStage;
    primitiveStage.post = &d.post;
    primitiveStage.indices = indices;
    primitiveStage.cull = state.cull;
    primitiveStage.scissor = scissor;
    primitiveStage.band = band;
    primitiveStage.view = view;
    primitiveStage.varyingFloats = 4 * link.count;
    // With several workers the kept triangles are set up by the tile that draws them: set up
    // on one core and read on another, the triangle and its planes cost cache-line transfers
    // both ways (measured on the demo frame with 4 workers: setup 0.190 -> 0.066 ms, pixels
    // 0.326 -> 0.375, the frame 0.656 -> 0.580; 11% of the triangles are set up twice or more,
    // once a tile). A lone worker draws in the cache setup wrote: 1.48 -> 1.50 ms deferred.
    primitiveStage.defer = d.pool.Size() > 1;
    // Binning: every tile keeps its triangles in submission order, chunk after chunk and each
    // chunk's in index order. A lone worker has nobody to share tiles with: one tile over the
    // whole target (a power of two at least its longer side) draws each triangle once, in one
    // pass.
    int tileShift = kTileShift;
    if (d.pool.Size() == 1)
        while (tileShift < 30 && (1 << tileShift) < std::max(target.width, target.height))
            ++tileShift;
    const int tileSize = 1 << tileShift;
    const int tilesX = (target.width + tileSize - 1) / tileSize;
    const int tilesY = (target.height + tileSize - 1) / tileSize;
    const int tiles = tilesX * tilesY;
    d.deal.Reset(tiles, d.pool.Size());
    const int setupRange = RangeSize(triangleCount, d.pool.Size(), kSetupRangesPerWorker, 1);
    const int setupChunks = (triangleCount + setupRange - 1) / setupRange;
    if (d.chunks.size() < static_cast<std::size_t>(setupChunks)) {
        d.chunks.resize(setupChunks);
        d.chunkBins.resize(setupChunks);
    }
    std::atomic<bool> indicesBad{false};
    d.pool.Run(setupChunks, [&](int chunk, int worker) {
        const std::size_t begin = static_cast<std::size_t>(chunk) * setupRange * 3;
        const std::size_t end =
            std::min(static_cast<std::size_t>(triangleCount), begin / 3 + setupRange) * 3;
        std::uint32_t largest = 0;
        for (std::size_t i = begin; i < end; ++i) largest = std::max(largest, indices[i]);
        if (largest >= static_cast<std::uint32_t>(vertexCount)) {
            indicesBad.store(true, std::memory_order_relaxed);
            return;
        }
        const int first = chunk * setupRange;
        const int last = std::min(triangleCount, first + setupRange);
        primitiveStage.Run(first, last, d.setupScratch[worker], d.chunks[chunk]);
        d.chunkBins[chunk].Bin(d.chunks[chunk].bounds, d.chunks[chunk].drawnList, tileShift, tilesX,
                               tiles, d.deal.Row(worker, tiles));
    });
    if (indicesBad.load(std::memory_order_relaxed)) {
        d.stats.setupNanos += nanosSince(phaseStart);
        return badIndex();
    }
    const std::size_t planeCount = 2 + static_cast<std::size_t>(primitiveStage.varyingFloats);
    std::uint64_t drawn = 0;
    raster::Rect covered{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    for (int chunk = 0; chunk < setupChunks; ++chunk) {
        drawn += d.chunks[chunk].drawn;
        covered = Union(covered, d.chunkBins[chunk].covered);
    }
    if (covered.x0 < covered.x1)
        d.deal.Deal(tiles, tilesX, d.pool.Size(), covered.x0 >> tileShift, covered.y0 >> tileShift,
                    (covered.x1 - 1) >> tileShift, (covered.y1 - 1) >> tileShift);
    else
        d.deal.Deal(tiles, tilesX, d.pool.Size(), 0, 0, -1, -1);

    d.stats.setupNanos += nanosSince(phaseStart);
    phaseStart = Clock::now();

    // Phase 3: pixels, one tile per task.
    raster::PixelContext ctx;
    ctx.program = state.pixelShader;
    ctx.constants = &psConstants;
    ctx.stages = state.stages;
    ctx.link = &link;
    ctx.depthTest = state.depthTest && !target.depth().empty();
    ctx.depthWrite = ctx.depthTest && state.depthWrite;
    ctx.depthFunc = state.depthFunc;
    ctx.blend = {state.blend, state.srcBlend, state.dstBlend};
    ctx.format = target.format;
    // Every pixel a triangle writes lies inside its bounds, so inside its chunk's.
    for (int chunk = 0; chunk < setupChunks; ++chunk) {
        const raster::Rect& c = d.chunkBins[chunk].covered;
        target.MarkWritten(c.x0, c.y0, c.x1, c.y1);
    }
    const RenderTarget::Pixels pixels = target.MarkedPixels();
    ctx.color32 = pixels.color32;
    ctx.color16 = pixels.color16;
    ctx.depth = pixels.depth;
    ctx.pitch = target.width;
    ctx.height = target.height;
    const std::uint64_t draw = ++d.draws;
    raster::KeptSource keptSource;
    keptSource.screens = d.post.screen.data();
    keptSource.snapped = d.post.snapped.data();
    keptSource.screenFloats = d.post.screenFloats;
    keptSource.varyingFloats = primitiveStage.varyingFloats;
    keptSource.scissor = scissor;
    const raster::SetupDeferredFn setupDeferred = raster::ChosenSetupDeferred();
    // A lone tile's triangles were all set up on this thread, and are still in its cache.
    const bool prefetch = tiles > 1;
    auto drawTile = [&](int task, int worker) {
        const int tile = d.deal.order[task];
        const int tx = tile % tilesX, ty = tile / tilesX;
        const raster::Rect clip{tx * tileSize, ty * tileSize, tx * tileSize + tileSize,
                                ty * tileSize + tileSize};
        Impl::WorkerRasterizer& own = d.rasterizers[worker];
        if (own.draw != draw) {
            own.r.emplace(ctx);
            own.draw = draw;
        }
        raster::QuadRasterizer& r = *own.r;
        if (own.ring.size() < kRingSlots * planeCount) own.ring.resize(kRingSlots * planeCount);
        raster::Plane* const ring = own.ring.data();
        std::size_t slot = 0;
        raster::Triangle tri(raster::Triangle::Unfilled{});
        // The one draw path for both kinds of entry: a stored triangle is read from its chunk,
        // any other set up here, into the ring's next slot; that slot is taken for good once
        // the triangle is pending in the batch.
        auto drawEntry = [&](const raster::SetupChunk& c, std::uint32_t e) {
            if (e & raster::kStored) {
                const std::uint32_t i = e & ~raster::kStored;
                r.Draw(c.triangles[i], c.planes.data() + i * planeCount, clip);
                return;
            }
            raster::Plane* const planes = ring + slot * planeCount;
            setupDeferred(keptSource, indices + 3 * static_cast<std::size_t>(e), tri, planes);
            r.Draw(tri, planes, clip);
            if (r.LastPlanes() == planes) slot = slot + 1 == kRingSlots ? 0 : slot + 1;
        };
        // Every chunk's bin starts for this tile at once, and each next chunk's first triangle
        // while this one's are drawn: other cores wrote them (measured on the demo frame with 4
        // workers: pixel phase 0.405 -> 0.391 ms).
        if (prefetch)
            for (int chunk = 0; chunk < setupChunks; ++chunk)
                __builtin_prefetch(&d.chunkBins[chunk].first[tile]);
        for (int chunk = 0; chunk < setupChunks; ++chunk) {
            const raster::SetupChunk& c = d.chunks[chunk];
            const ChunkBins& bins = d.chunkBins[chunk];
            if (prefetch && chunk + 1 < setupChunks) {
                const ChunkBins& next = d.chunkBins[chunk + 1];
                const int from = next.first[tile];
                if (from < next.first[tile + 1]) {
                    __builtin_prefetch(&next.triangles[from]);
                    PrefetchCorners(next.triangles[from], indices);
                    Prefetch(d.chunks[chunk + 1], next.triangles[from], planeCount, indices,
                             keptSource);
                }
            }
            // Every triangle of a chunk has the same number of planes: its first is found
            // without reading the triangle.
            const int end = bins.first[tile + 1];
            for (int k = bins.first[tile]; k < end; ++k) {
                if (prefetch && k + 2 * kDrawAhead < end)
                    PrefetchCorners(bins.triangles[k + 2 * kDrawAhead], indices);
                if (prefetch && k + kDrawAhead < end)
                    Prefetch(c, bins.triangles[k + kDrawAhead], planeCount, indices, keptSource);
                drawEntry(c, bins.triangles[k]);
            }
        }
        r.Finish();
    };
    d.pool.Run(static_cast<int>(d.deal.order.size()), d.deal.shareEnds.data(), drawTile);

    d.stats.pixelNanos += nanosSince(phaseStart);
    d.stats.vertices += static_cast<std::uint64_t>(vertexCount);
    d.stats.triangles += drawn;
    for (const Impl::WorkerRasterizer& own : d.rasterizers)
        if (own.draw == draw) d.stats.pixels += own.r->Pixels();
    return 0;
}

}  // namespace dev
