// quad_raster.h: coverage in 2 x 2 quads, interpolation, pixel program and output merge.
//
// One QuadRasterizer belongs to one worker and draws, tile by tile, the part of each triangle
// that falls in the tile. Pixels are gathered into batches of kLanes across the triangles of the
// tile in submission order. A program that looks at neighbours (derivatives, or an implicit LOD
// on a stage where the LOD matters) gets whole quads, uncovered pixels as helpers; any other gets
// covered pixels only, packed, so that no lane is spent on a helper. A batch never holds two
// pixels of the same place, so each pixel's depth test (made as it joins, before the program
// runs) sees every earlier triangle's result; a batch also keeps to one face sign. The batch
// then interpolates its inputs, runs the pixel program and merges the covered survivors.
#pragma once

#include <cstdint>

#include "device/raster/draw_state.h"
#include "device/raster/four_lanes.h"
#include "device/raster/lane_interpolate.h"
#include "device/raster/output_merge.h"
#include "device/raster/setup.h"
#include "device/raster/stage_link.h"

namespace dev::raster {

struct PixelContext {
    const shader::Shader* program = nullptr;
    const shader::Constants* constants = nullptr;
    const TextureStage* stages = nullptr;
    const StageLink* link = nullptr;
    bool depthTest = false;  // a depth buffer is there and the test is on
    bool depthWrite = false;
    CompareFunc depthFunc = CompareFunc::LessEqual;
    BlendSetup blend;
    ColorFormat format = ColorFormat::X8R8G8B8;
    std::uint32_t* color32 = nullptr;
    std::uint16_t* color16 = nullptr;
    std::uint16_t* depth = nullptr;
    int pitch = 0;   // pixels per row
    int height = 0;  // rows
};

class QuadRasterizer {
public:
    explicit QuadRasterizer(const PixelContext& context);

    // Draws the pixels of `tri` inside `clip` (quad-aligned: x0 and y0 even). Work may stay
    // pending until Finish().
    void Draw(const Triangle& tri, const Plane* planes, Rect clip);
    void Finish() { Flush(); }

    std::uint64_t Pixels() const { return pixels_; }
    // The planes of the pending batch's last triangle, null when nothing is pending: planes a
    // pending triangle uses must stay as they are until its batch is flushed.
    const Plane* LastPlanes() const {
        return runCount_ > 0 ? runs_[runCount_ - 1].planes : nullptr;
    }

private:
    void DrawQuads32(const Triangle& tri, const Plane* planes, Rect r);
    void DrawQuadsSmall(const Triangle& tri, const Plane* planes, Rect r);
    void DrawQuads64(const Triangle& tri, const Plane* planes, Rect r);
    void DrawPixels(const Triangle& tri, const Plane* planes, Rect r);
    void CarryRow(const Triangle& tri, const Plane* planes, int x, int y, std::uint32_t mask);
    void AddQuad(const Triangle& tri, const Plane* planes, int qx, int qy, std::uint32_t mask);
    void AddRowPacked(const Triangle& tri, const Plane* planes, int cx, int qy, std::uint64_t bits);
    std::uint32_t DepthTest(int qx, int qy, I4 depth, std::uint32_t mask) const;
    bool Pack(const Triangle& tri, const Plane* planes, int qx, int qy, std::uint32_t mask, F4 x,
              F4 y, I4 z, std::size_t at, int& n, bool& open);
    void StoreLanes(int n, F4 x, F4 y, I4 z, std::uint32_t mask, std::size_t at);
    void Carry(const Triangle& tri, const Plane* planes, int qx, int qy, std::uint32_t mask);
    // Flushes a batch that overflowed and moves its lanes past kLanes to the new one's start;
    // returns how many moved.
    int FlushFullBatch(const Triangle& tri, const Plane* planes);
    void StartRun(const Triangle& tri, const Plane* planes, int first);
    void Flush();
    void Interpolate();
    void Merge(std::uint32_t alive);
    void MergeOpaque32(std::uint32_t alive, const std::uint32_t* packed);

    const PixelContext& ctx_;
    LaneInput interpolated_[kMaxVaryings * 4];
    int interpolatedCount_ = 0;
    bool quads_ = true;  // lanes are whole quads (else covered pixels only)
    bool earlyDepth_ = false;
    bool writesDepth_ = false;
    std::uint32_t depthBits_ = 0;  // DepthPassBits of the draw's compare function
    std::int32_t passLess_ = 0, passEqual_ = 0, passGreater_ = 0;  // the same as lane masks
    I4 passLanes_[3] = {};                                         // the three, four lanes each
    int count_ = 0;                                                // lanes in the batch
    LaneRun runs_
        [shader::
             kLanes];  // one per triangle, in submission order; the last one's end set at Flush()
    int runCount_ = 0;
    std::uint32_t cover_ = 0;
    std::uint64_t places_[4] = {};  // a bit per pixel place of the batch, see RowPlaces()
    // Per lane, with room for a quad past the last lane (see Pack()): position, pixel in the
    // target, D16 depth.
    float posX_[shader::kLanes + 4] = {}, posY_[shader::kLanes + 4] = {};
    std::size_t laneAt_[shader::kLanes + 4] = {};
    std::uint32_t laneDepth_[shader::kLanes + 4] = {};
    std::uint32_t packedOffset_[16][4] =
        {};  // per quad mask, Pack()'s lanes from the quad's first pixel in the target
    shader::PixelJob job_;
    shader::Lanes inputs_[kMaxVaryings];
    shader::Lanes colors_[4];
    std::uint64_t pixels_ = 0;
};

}  // namespace dev::raster
