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
#include <utility>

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

// One draw of a list, from its checks to its pixels. A list's draws run each phase together, so
// each keeps its own stages, vertices, chunks and rasterisers until its pixels are drawn.
struct DrawJob {
    IndexedDraw in;
    int result = 0;
    bool drawing = false;  // passed its checks and has triangles to set up
    raster::StageLink link;
    raster::VertexFetch fetch;
    raster::VertexStage vertexStage;
    raster::PrimitiveStage primitiveStage;
    raster::Rect scissor{};
    int vertexRange = 0, vertexRanges = 0;
    int setupRange = 0, setupChunks = 0, firstChunk = 0;  // its chunks in the device's list
    bool indicesBad = false;  // set by its setup tasks (atomically), read after their run
    std::size_t planeCount = 0;
    raster::PixelContext ctx;
    raster::KeptSource kept;
    std::uint64_t number = 0;  // the device's count of draws that reached the pixel phase
};

}  // namespace

struct Device::Impl {
    explicit Impl(int workers) : pool(workers) {}

    raster::WorkerPool pool;
    DrawStats stats;
    std::vector<std::unique_ptr<raster::VertexScratch>> vertexScratch;  // per worker
    // Per draw of a list; never smaller than the largest draw so far in that place: growing a
    // vector fills what it adds, and a frame of draws of several sizes would fill the difference
    // on this thread alone every frame.
    std::vector<raster::PostVertices> posts;
    std::vector<int> postVertices;
    std::vector<raster::SetupScratch> setupScratch;  // per worker
    std::vector<raster::SetupChunk> chunks;          // the list's draws' chunks, one after another
    std::vector<ChunkBins> chunkBins;                // per chunk
    TileDeal deal;
    std::vector<DrawJob> jobs;
    // The vertex and setup runs' tasks as (draw, range), worker after worker and within a
    // worker draw after draw: each worker shades and sets up the same part of every draw.
    std::vector<std::pair<int, int>> tasks;
    std::vector<int> taskShareEnds;
    // Per worker and draw of a list, rebuilt in place by the worker at its first tile of a draw
    // (a rasteriser holds the draw's context): a worker without a tile in the draw skips it, and
    // the several kilobytes a rasteriser starts with are written in the cache that then uses
    // them, not on the calling thread for every worker while the others wait (measured on the
    // demo frame with 4 workers: the calling thread's work between setup and pixels 7.0 -> 2.5
    // us a draw).
    struct alignas(64) WorkerRasterizer {
        std::optional<raster::QuadRasterizer> r;
        std::uint64_t draw = 0;  // the draw `r` was built for
    };
    struct alignas(64) Worker {
        std::vector<WorkerRasterizer> rasterizers;  // by place in the list
        // Planes of the triangles this worker sets up as it draws them: a ring of slots, one
        // per pending triangle of the rasteriser's batch (at most kLanes) and one to fill.
        std::vector<raster::Plane> ring;
    };
    std::vector<Worker> workers;
    std::uint64_t draws = 0;  // numbers the draws that reach the pixel phase, from 1

    // Checks jobs[j] and makes its stages; false when it has nothing to draw (its result set).
    bool Check(DrawJob& job);
    // Draws jobs [first, last), which share a target and passed Check.
    void Run(int first, int last);
    // Fills tasks and taskShareEnds for `items(job)` ranges of each job in [first, last).
    template <class Items>
    void PlanTasks(int first, int last, Items items);
};

Device::Device(int threads) : impl_(std::make_unique<Impl>(raster::ResolveWorkerCount(threads))) {
    for (int i = 0; i < impl_->pool.Size(); ++i)
        impl_->vertexScratch.push_back(std::make_unique<raster::VertexScratch>());
    impl_->setupScratch.resize(impl_->pool.Size());
    impl_->workers.resize(impl_->pool.Size());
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

// The refusal of a draw with an index past its vertices, naming the first: -1, or 0 when every
// index is in range.
int BadIndex(const IndexedDraw& in) {
    const std::size_t indexCount = static_cast<std::size_t>(in.triangleCount) * 3;
    for (std::size_t i = 0; i < indexCount; ++i)
        if (in.indices[i] >= static_cast<std::uint32_t>(in.vertexCount))
            return core::Fail(core::LogArea::Device, DrawRefusal::IndexOutOfRange,
                              "[draw] index %u at %zu {} (%d)", in.indices[i], i, in.vertexCount);
    return 0;
}

}  // namespace

bool Device::Impl::Check(DrawJob& job) {
    const IndexedDraw& in = job.in;
    job.drawing = false;
    job.result = -1;
    if (!in.state) {
        core::Fail(core::LogArea::Device, DrawRefusal::NoTarget, "[draw] {}");
        return false;
    }
    const DrawState& state = *in.state;
    if (CheckTarget(state.target) < 0) return false;
    if (!state.vertexShader) {
        core::Fail(core::LogArea::Device, DrawRefusal::NoVertexProgram, "[draw] {}");
        return false;
    }
    if (!state.pixelShader) {
        core::Fail(core::LogArea::Device, DrawRefusal::NoPixelProgram, "[draw] {}");
        return false;
    }
    if (in.vertexCount < 0 || in.triangleCount < 0 || (in.vertexCount > 0 && !in.vertices) ||
        (in.triangleCount > 0 && !in.indices) || !in.layout) {
        core::Fail(core::LogArea::Device, DrawRefusal::BadBuffers,
                   "[draw] {} (%d vertices, %d triangles)", in.vertexCount, in.triangleCount);
        return false;
    }
    if (raster::LinkStages(state.vertexShader->Info(), state.pixelShader->Info(), job.link) < 0)
        return false;
    if (raster::BindInputs(state.vertexShader->Info(), *in.layout, job.fetch) < 0) return false;
    // The indices are checked by the setup tasks, each on its own range just before it sets the
    // range up (the indices are then in its cache, and no phase of its own waits for the check);
    // the draw fails after that phase, having drawn nothing. A refusal found earlier still names
    // the first bad index, as it would have without the viewport's or scissor's problem.
    const RenderTarget& target = *state.target;
    Viewport vp = state.viewport;
    if (vp.width == 0 && vp.height == 0) {
        vp.x = vp.y = 0;
        vp.width = target.width;
        vp.height = target.height;
    }
    // As SetViewport refuses one, a viewport that leaves the target cannot draw.
    if (vp.width <= 0 || vp.height <= 0 || vp.x < 0 || vp.y < 0 || vp.width > target.width - vp.x ||
        vp.height > target.height - vp.y) {
        if (BadIndex(in) < 0) return false;
        core::Fail(core::LogArea::Device, DrawRefusal::ViewportOffTarget,
                   "[draw] viewport %dx%d at (%d, %d) {} (%dx%d)", vp.width, vp.height, vp.x, vp.y,
                   target.width, target.height);
        return false;
    }
    job.result = 0;
    if (in.triangleCount == 0) return false;
    job.scissor =
        raster::Rect{std::max(vp.x, 0), std::max(vp.y, 0), std::min(vp.x + vp.width, target.width),
                     std::min(vp.y + vp.height, target.height)};
    if (job.scissor.x0 >= job.scissor.x1 || job.scissor.y0 >= job.scissor.y1) {
        job.result = BadIndex(in);
        return false;
    }
    const raster::GuardBand band = raster::GuardBandFor(vp.width, vp.height);
    const raster::ViewportTransform view = raster::ViewportTransform::For(vp);

    raster::VertexStage& vs = job.vertexStage;
    vs = raster::VertexStage{};
    vs.fetch = &job.fetch;
    vs.link = &job.link;
    vs.program = state.vertexShader;
    vs.constants = state.vsConstants ? state.vsConstants : &ZeroConstants();
    vs.stages = state.vertexStages;  // never the pixel stages
    vs.vertices = static_cast<const std::uint8_t*>(in.vertices);
    vs.band = band;
    vs.view = view;

    raster::PrimitiveStage& ps = job.primitiveStage;
    ps = raster::PrimitiveStage{};
    ps.indices = in.indices;
    ps.cull = state.cull;
    ps.scissor = job.scissor;
    ps.band = band;
    ps.view = view;
    ps.varyingFloats = 4 * job.link.count;
    // With several workers the kept triangles are set up by the tile that draws them: set up
    // on one core and read on another, the triangle and its planes cost cache-line transfers
    // both ways (measured on the demo frame with 4 workers: setup 0.190 -> 0.066 ms, pixels
    // 0.326 -> 0.375, the frame 0.656 -> 0.580; 11% of the triangles are set up twice or more,
    // once a tile). A lone worker draws in the cache setup wrote: 1.48 -> 1.50 ms deferred.
    ps.defer = pool.Size() > 1;
    job.planeCount = 2 + static_cast<std::size_t>(ps.varyingFloats);
    job.drawing = true;
    return true;
}

template <class Items>
void Device::Impl::PlanTasks(int first, int last, Items items) {
    const int n = pool.Size();
    tasks.clear();
    taskShareEnds.resize(static_cast<std::size_t>(n));
    for (int w = 0; w < n; ++w) {
        for (int j = first; j < last; ++j) {
            const int count = items(jobs[j]);
            for (int r = raster::WorkerPool::ShareStart(count, w, n);
                 r < raster::WorkerPool::ShareStart(count, w + 1, n); ++r)
                tasks.emplace_back(j, r);
        }
        taskShareEnds[w] = static_cast<int>(tasks.size());
    }
}

void Device::Impl::Run(int first, int last) {
    using Clock = std::chrono::steady_clock;
    auto nanosSince = [](Clock::time_point t) {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t).count());
    };
    Clock::time_point phaseStart = Clock::now();
    const int workerCount = pool.Size();
    RenderTarget& target = *jobs[first].in.state->target;

    // Phase 1: vertices, in ranges.
    if (posts.size() < static_cast<std::size_t>(last)) {
        posts.resize(static_cast<std::size_t>(last));
        postVertices.resize(static_cast<std::size_t>(last), 0);
    }
    for (int j = first; j < last; ++j) {
        DrawJob& job = jobs[j];
        job.vertexRanges = job.setupChunks = 0;
        if (!job.drawing) continue;
        postVertices[j] = std::max(postVertices[j], job.in.vertexCount);
        posts[j].Resize(postVertices[j], job.link);
        job.primitiveStage.post = &posts[j];
        job.vertexRange =
            RangeSize(job.in.vertexCount, workerCount, kVertexRangesPerWorker, shader::kLanes);
        job.vertexRanges = (job.in.vertexCount + job.vertexRange - 1) / job.vertexRange;
    }
    PlanTasks(first, last, [](const DrawJob& job) { return job.vertexRanges; });
    pool.Run(static_cast<int>(tasks.size()), taskShareEnds.data(), [&](int task, int worker) {
        const auto [j, range] = tasks[static_cast<std::size_t>(task)];
        const DrawJob& job = jobs[j];
        job.vertexStage.Run(range * job.vertexRange,
                            std::min(job.in.vertexCount, (range + 1) * job.vertexRange),
                            *vertexScratch[worker], posts[j]);
    });
    stats.vertexNanos += nanosSince(phaseStart);
    phaseStart = Clock::now();

    // Phase 2: primitives, in ranges of each index list, each into its own chunk. Binning:
    // every tile keeps its triangles in submission order, draw after draw, chunk after chunk and
    // each chunk's in index order. A lone worker has nobody to share tiles with: one tile over
    // the whole target (a power of two at least its longer side) draws each triangle once, in
    // one pass.
    int tileShift = kTileShift;
    if (workerCount == 1)
        while (tileShift < 30 && (1 << tileShift) < std::max(target.width, target.height))
            ++tileShift;
    const int tileSize = 1 << tileShift;
    const int tilesX = (target.width + tileSize - 1) / tileSize;
    const int tilesY = (target.height + tileSize - 1) / tileSize;
    const int tiles = tilesX * tilesY;
    deal.Reset(tiles, workerCount);
    int allChunks = 0;
    for (int j = first; j < last; ++j) {
        DrawJob& job = jobs[j];
        job.firstChunk = allChunks;
        if (!job.drawing) continue;
        job.setupRange = RangeSize(job.in.triangleCount, workerCount, kSetupRangesPerWorker, 1);
        job.setupChunks = (job.in.triangleCount + job.setupRange - 1) / job.setupRange;
        job.indicesBad = false;
        allChunks += job.setupChunks;
    }
    if (chunks.size() < static_cast<std::size_t>(allChunks)) {
        chunks.resize(allChunks);
        chunkBins.resize(allChunks);
    }
    PlanTasks(first, last, [](const DrawJob& job) { return job.setupChunks; });
    pool.Run(static_cast<int>(tasks.size()), taskShareEnds.data(), [&](int task, int worker) {
        const auto [j, local] = tasks[static_cast<std::size_t>(task)];
        DrawJob& job = jobs[j];
        const std::uint32_t* indices = job.in.indices;
        const std::size_t begin = static_cast<std::size_t>(local) * job.setupRange * 3;
        const std::size_t end =
            std::min(static_cast<std::size_t>(job.in.triangleCount), begin / 3 + job.setupRange) *
            3;
        std::uint32_t largest = 0;
        for (std::size_t i = begin; i < end; ++i) largest = std::max(largest, indices[i]);
        if (largest >= static_cast<std::uint32_t>(job.in.vertexCount)) {
            std::atomic_ref<bool>(job.indicesBad).store(true, std::memory_order_relaxed);
            return;
        }
        const int chunk = job.firstChunk + local;
        const int firstTriangle = local * job.setupRange;
        const int lastTriangle = std::min(job.in.triangleCount, firstTriangle + job.setupRange);
        job.primitiveStage.Run(firstTriangle, lastTriangle, setupScratch[worker], chunks[chunk]);
        chunkBins[chunk].Bin(chunks[chunk].bounds, chunks[chunk].drawnList, tileShift, tilesX,
                             tiles, deal.Row(worker, tiles));
    });
    // A draw with a bad index draws nothing; the others draw.
    std::uint64_t drawn = 0;
    raster::Rect covered{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
    std::size_t ringPlanes = 0;
    for (int j = first; j < last; ++j) {
        DrawJob& job = jobs[j];
        if (!job.drawing) continue;
        if (job.indicesBad) {
            job.result = BadIndex(job.in);
            job.drawing = false;
            // Its tiles' costs stay in the deal: an estimate, never a pixel.
            continue;
        }
        for (int c = job.firstChunk; c < job.firstChunk + job.setupChunks; ++c) {
            drawn += chunks[c].drawn;
            covered = Union(covered, chunkBins[c].covered);
        }
        ringPlanes = std::max(ringPlanes, job.planeCount);
    }
    if (covered.x0 < covered.x1)
        deal.Deal(tiles, tilesX, workerCount, covered.x0 >> tileShift, covered.y0 >> tileShift,
                  (covered.x1 - 1) >> tileShift, (covered.y1 - 1) >> tileShift);
    else
        deal.Deal(tiles, tilesX, workerCount, 0, 0, -1, -1);
    stats.setupNanos += nanosSince(phaseStart);
    phaseStart = Clock::now();

    // Phase 3: pixels, one tile per task, each drawing the draws' triangles in it in order.
    // Every pixel a triangle writes lies inside its bounds, so inside its chunk's.
    for (int j = first; j < last; ++j)
        if (jobs[j].drawing)
            for (int c = jobs[j].firstChunk; c < jobs[j].firstChunk + jobs[j].setupChunks; ++c)
                target.MarkWritten(chunkBins[c].covered.x0, chunkBins[c].covered.y0,
                                   chunkBins[c].covered.x1, chunkBins[c].covered.y1);
    const RenderTarget::Pixels pixels = target.MarkedPixels();
    for (int j = first; j < last; ++j) {
        DrawJob& job = jobs[j];
        if (!job.drawing) continue;
        const DrawState& state = *job.in.state;
        raster::PixelContext& ctx = job.ctx;
        ctx = raster::PixelContext{};
        ctx.program = state.pixelShader;
        ctx.constants = state.psConstants ? state.psConstants : &ZeroConstants();
        ctx.stages = state.stages;
        ctx.link = &job.link;
        ctx.depthTest = state.depthTest && !target.depth().empty();
        ctx.depthWrite = ctx.depthTest && state.depthWrite;
        ctx.depthFunc = state.depthFunc;
        ctx.blend = {state.blend, state.srcBlend, state.dstBlend};
        ctx.format = target.format;
        ctx.color32 = pixels.color32;
        ctx.color16 = pixels.color16;
        ctx.depth = pixels.depth;
        ctx.pitch = target.width;
        ctx.height = target.height;
        job.number = ++draws;
        job.kept = raster::KeptSource{};
        job.kept.screens = posts[j].screen.data();
        job.kept.snapped = posts[j].snapped.data();
        job.kept.screenFloats = posts[j].screenFloats;
        job.kept.varyingFloats = job.primitiveStage.varyingFloats;
        job.kept.scissor = job.scissor;
    }
    const raster::SetupDeferredFn setupDeferred = raster::ChosenSetupDeferred();
    // A lone tile's triangles were all set up on this thread, and are still in its cache.
    const bool prefetch = tiles > 1;
    auto drawTile = [&](int task, int worker) {
        const int tile = deal.order[task];
        const int tx = tile % tilesX, ty = tile / tilesX;
        const raster::Rect clip{tx * tileSize, ty * tileSize, tx * tileSize + tileSize,
                                ty * tileSize + tileSize};
        Worker& own = workers[worker];
        if (own.rasterizers.size() < static_cast<std::size_t>(last))
            own.rasterizers.resize(static_cast<std::size_t>(last));
        if (own.ring.size() < kRingSlots * ringPlanes) own.ring.resize(kRingSlots * ringPlanes);
        raster::Plane* const ring = own.ring.data();
        raster::Triangle tri(raster::Triangle::Unfilled{});
        for (int j = first; j < last; ++j) {
            const DrawJob& job = jobs[j];
            if (!job.drawing) continue;
            const int chunkEnd = job.firstChunk + job.setupChunks;
            bool any = false;
            for (int c = job.firstChunk; c < chunkEnd && !any; ++c)
                any = chunkBins[c].first[tile] < chunkBins[c].first[tile + 1];
            if (!any) continue;
            WorkerRasterizer& slot = own.rasterizers[j];
            if (slot.draw != job.number) {
                slot.r.emplace(job.ctx);
                slot.draw = job.number;
            }
            raster::QuadRasterizer& r = *slot.r;
            const std::uint32_t* indices = job.in.indices;
            const std::size_t planeCount = job.planeCount;
            std::size_t next = 0;  // the ring's slot to fill
            // The one draw path for both kinds of entry: a stored triangle is read from its
            // chunk, any other set up here, into the ring's next slot; that slot is taken for
            // good once the triangle is pending in the batch.
            auto drawEntry = [&](const raster::SetupChunk& c, std::uint32_t e) {
                if (e & raster::kStored) {
                    const std::uint32_t i = e & ~raster::kStored;
                    r.Draw(c.triangles[i], c.planes.data() + i * planeCount, clip);
                    return;
                }
                raster::Plane* const planes = ring + next * planeCount;
                setupDeferred(job.kept, indices + 3 * static_cast<std::size_t>(e), tri, planes);
                r.Draw(tri, planes, clip);
                if (r.LastPlanes() == planes) next = next + 1 == kRingSlots ? 0 : next + 1;
            };
            // Every chunk's bin starts for this tile at once, and each next chunk's first
            // triangle while this one's are drawn: other cores wrote them (measured on the demo
            // frame with 4 workers: pixel phase 0.405 -> 0.391 ms).
            if (prefetch)
                for (int c = job.firstChunk; c < chunkEnd; ++c)
                    __builtin_prefetch(&chunkBins[c].first[tile]);
            for (int chunk = job.firstChunk; chunk < chunkEnd; ++chunk) {
                const raster::SetupChunk& c = chunks[chunk];
                const ChunkBins& bins = chunkBins[chunk];
                if (prefetch && chunk + 1 < chunkEnd) {
                    const ChunkBins& nextBins = chunkBins[chunk + 1];
                    const int from = nextBins.first[tile];
                    if (from < nextBins.first[tile + 1]) {
                        __builtin_prefetch(&nextBins.triangles[from]);
                        PrefetchCorners(nextBins.triangles[from], indices);
                        Prefetch(chunks[chunk + 1], nextBins.triangles[from], planeCount, indices,
                                 job.kept);
                    }
                }
                // Every triangle of a chunk has the same number of planes: its first is found
                // without reading the triangle.
                const int end = bins.first[tile + 1];
                for (int k = bins.first[tile]; k < end; ++k) {
                    if (prefetch && k + 2 * kDrawAhead < end)
                        PrefetchCorners(bins.triangles[k + 2 * kDrawAhead], indices);
                    if (prefetch && k + kDrawAhead < end)
                        Prefetch(c, bins.triangles[k + kDrawAhead], planeCount, indices, job.kept);
                    drawEntry(c, bins.triangles[k]);
                }
            }
            // Its batches drawn: the ring's slots are free for the next draw.
            r.Finish();
        }
    };
    pool.Run(static_cast<int>(deal.order.size()), deal.shareEnds.data(), drawTile);

    stats.pixelNanos += nanosSince(phaseStart);
    stats.triangles += drawn;
    for (int j = first; j < last; ++j) {
        const DrawJob& job = jobs[j];
        if (!job.drawing) continue;
        stats.vertices += static_cast<std::uint64_t>(job.in.vertexCount);
        for (const Worker& own : workers)
            if (static_cast<std::size_t>(j) < own.rasterizers.size() &&
                own.rasterizers[j].draw == job.number)
                stats.pixels += own.rasterizers[j].r->Pixels();
    }
}

int Device::DrawIndexedList(const IndexedDraw* draws, int count, int* results) {
    Impl& d = *impl_;
    if (count <= 0) return 0;
    if (!draws)
        return core::Fail(core::LogArea::Device, DrawRefusal::BadBuffers,
                          "[draw] {} (a list of %d draws)", count);
    // The list's draws keep their places until its pixels are drawn: its rasterisers hold
    // their contexts.
    if (d.jobs.size() < static_cast<std::size_t>(count)) d.jobs.resize(count);
    for (int j = 0; j < count; ++j) {
        d.jobs[j].in = draws[j];
        d.Check(d.jobs[j]);
    }
    // Runs of draws into one target, each run's phases shared.
    for (int first = 0; first < count;) {
        if (!d.jobs[first].drawing) {
            ++first;
            continue;
        }
        const RenderTarget* target = d.jobs[first].in.state->target;
        int last = first + 1;
        while (last < count && (!d.jobs[last].drawing || d.jobs[last].in.state->target == target))
            ++last;
        d.Run(first, last);
        first = last;
    }
    int result = 0;
    for (int j = 0; j < count; ++j) {
        if (results) results[j] = d.jobs[j].result;
        if (d.jobs[j].result < 0) result = -1;
    }
    return result;
}

int Device::DrawIndexed(const DrawState& state, const void* vertices, int vertexCount,
                        const VertexLayout& layout, const std::uint32_t* indices,
                        int triangleCount) {
    const IndexedDraw draw{&state, vertices, vertexCount, &layout, indices, triangleCount};
    return DrawIndexedList(&draw, 1);
}

}  // namespace dev
