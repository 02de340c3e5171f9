// vertex_stage.h: the first phase of a draw, from vertex-buffer bytes to post-transform
// vertices.
//
// A range of vertices is fetched and run through the vertex program kLanes at a time; each
// vertex then keeps only what the pixel program will read (position, then the linked varyings,
// 2.x colours clamped), its clip outcode and, when it needs no clipping, its screen form and
// snapped position, so that the triangles sharing it do not divide or snap it again.
#pragma once

#include <cstdint>
#include <vector>

#include "device/raster/clip.h"
#include "device/raster/draw_state.h"
#include "device/raster/setup.h"
#include "device/raster/stage_link.h"
#include "device/raster/vertex_fetch.h"

namespace dev::raster {

// Clip space to screen: x, y in pixels (y down), z scaled into [MinZ, MaxZ], 1/w, and every
// varying multiplied by 1/w for perspective-correct interpolation.
struct ViewportTransform {
    float centreX = 0, centreY = 0, halfWidth = 0, halfHeight = 0, minZ = 0, depthScale = 1;

    static ViewportTransform For(const Viewport& vp);
    void Project(const float* clip, float* screen, int varyingFloats) const;
};

struct VertexScratch {
    shader::Lanes inputs[kMaxVsInputs];
    shader::Lanes outputs[kMaxVsOutputs];
};

struct PostVertices {
    int floats = 0;        // per vertex in `clip`: position then varyings
    int screenFloats = 0;  // per vertex in `screen`
    std::vector<float> clip;
    std::vector<std::uint32_t> outcodes;
    std::vector<float> screen;     // valid where the outcode needs no clipping
    std::vector<Snapped> snapped;  // the screen position as setup snaps it, valid likewise
    void Resize(int vertexCount, const StageLink& link);
};

struct VertexStage {
    const VertexFetch* fetch = nullptr;
    const StageLink* link = nullptr;
    const shader::Shader* program = nullptr;
    const shader::Constants* constants = nullptr;
    const TextureStage* stages = nullptr;  // kVertexTextureStages entries
    const std::uint8_t* vertices = nullptr;
    GuardBand band;
    ViewportTransform view;

    // Processes vertices [first, end) into `out` (sized by PostVertices::Resize).
    void Run(int first, int end, VertexScratch& scratch, PostVertices& out) const;
};

}  // namespace dev::raster
