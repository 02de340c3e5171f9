// quad_raster.h: coverage in 2 x 2 quads, interpolation, pixel program and output merge.
//
// One QuadRasterizer belongs to one worker and draws the part of a triangle that falls in one
// tile. Quads with at least one covered pixel are gathered, up to kLanes / 4 per batch, from one
// triangle at a time (a triangle never overlaps itself, so testing depth before the program runs
// gives the same result as after it). A batch interpolates its inputs, runs the pixel program
// over whole quads (uncovered pixels are helpers for dsx/dsy) and merges the covered survivors.
#pragma once

#include <cstdint>

#include "device/device.h"
#include "device/raster/output_merge.h"
#include "device/raster/setup.h"
#include "device/raster/stage_link.h"

namespace dev::raster {

struct PixelContext {
    const shader::Shader* program = nullptr;
    const shader::Constants* constants = nullptr;
    const TextureStage* stages = nullptr;
    const StageLink* link = nullptr;
    bool depthTest = false;        // a depth buffer is there and the test is on
    bool depthWrite = false;
    CompareFunc depthFunc = CompareFunc::LessEqual;
    BlendSetup blend;
    ColorFormat format = ColorFormat::X8R8G8B8;
    std::uint32_t* color32 = nullptr;
    std::uint16_t* color16 = nullptr;
    std::uint16_t* depth = nullptr;
    int pitch = 0;                 // pixels per row
};

class QuadRasterizer {
public:
    explicit QuadRasterizer(const PixelContext& context);

    // Draws the pixels of `tri` inside `clip` (quad-aligned: x0 and y0 even).
    void Draw(const Triangle& tri, const Plane* planes, Rect clip);

    std::uint64_t Pixels() const { return pixels_; }

private:
    void AddQuad(int x, int y, std::uint32_t mask, const std::uint16_t depth[4]);
    void Flush();

    const PixelContext& ctx_;
    const Triangle* tri_ = nullptr;
    const Plane* planes_ = nullptr;
    bool earlyDepth_ = false;
    int quads_ = 0;
    std::uint32_t cover_ = 0;
    std::uint16_t laneDepth_[shader::kLanes] = {};
    shader::PixelJob job_;
    shader::Lanes inputs_[kMaxVaryings];
    shader::Lanes colors_[4];
    std::uint64_t pixels_ = 0;
};

}  // namespace dev::raster
