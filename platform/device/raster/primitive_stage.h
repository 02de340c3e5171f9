// primitive_stage.h: the second phase of a draw, from indexed triangles to set-up triangles.
//
// A range of the index list is rejected, clipped, divided, culled and set up into its own
// SetupChunk, in index order; ranges run side by side, each binned to tiles on its own, and a
// tile draws the chunks' bins in chunk order, so submission order survives any number of workers.
// With `defer`, an unclipped kept triangle is only bounded and listed, and its tile sets it up.
#pragma once

#include <cstdint>
#include <vector>

#include "device/raster/clip.h"
#include "device/raster/draw_state.h"
#include "device/raster/setup.h"
#include "device/raster/vertex_stage.h"

namespace dev::raster {

// Both are kept one per worker or per range in arrays: a cache line each, so that workers
// growing their own lists never write to a line another worker's list lives on.
struct alignas(64) SetupScratch {
    std::vector<float> screen;  // a clipped polygon after the divide
    std::vector<float> clipOut, clipScratch;
};

// A drawn triangle of a chunk, as its bins list it: the index of its source triangle in the
// draw's index list, set up by the tile worker that draws it (SetupDeferredFn), or with kStored
// set, the index of a triangle set up in the chunk.
constexpr std::uint32_t kStored = 0x80000000u;

struct alignas(64) SetupChunk {
    std::vector<std::uint32_t> drawnList;  // one entry per triangle that draws, as above
    std::vector<Triangle> triangles;       // the stored ones
    // Each triangle's bounds again, packed: binning reads these twice, and four to a cache line
    // cost a quarter of the lines that whole triangles would.
    std::vector<Rect> bounds;
    std::vector<Plane> planes;  // Triangle::firstPlane indexes here; longer than used
    std::uint64_t drawn = 0;    // source triangles that gave at least one
};

struct PrimitiveStage {
    const PostVertices* post = nullptr;
    const std::uint32_t* indices = nullptr;
    CullMode cull = CullMode::CounterClockwise;
    Rect scissor;
    GuardBand band;
    ViewportTransform view;
    int varyingFloats = 0;
    // Kept triangles are only culled and bounded here, and set up where they are drawn.
    bool defer = false;

    // Sets up triangles [first, end) into `out`.
    void Run(int first, int end, SetupScratch& scratch, SetupChunk& out) const;

private:
    // Run's path for a triangle that crosses one of `planes`.
    void Clip(std::uint32_t i0, std::uint32_t i1, std::uint32_t i2, std::uint32_t planes,
              SetupScratch& scratch, SetupChunk& out, std::size_t& planesUsed,
              std::uint64_t& drawn) const;
};

}  // namespace dev::raster
