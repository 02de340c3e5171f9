// stage_link.h: what travels from the vertex program to the pixel program.
//
// Linking is done once per draw: every pixel-program input is matched by semantic (usage and
// index) to a vertex-program output. vs_2_x names its outputs by register (oD# COLOR#, oT#
// TEXCOORD#) and ps_2_x its inputs likewise (v# COLOR#, t# TEXCOORD#), so matching by semantic
// is also the register rule of the 2.x models. Post-transform vertices then carry only the
// linked values: position first, then one float4 per varying, in pixel-input order.
#pragma once

#include <cstdint>

#include "device/shader/shader.h"

namespace dev::raster {

constexpr int kMaxVaryings = 12;
constexpr int kMaxVsInputs = 16;
constexpr int kMaxVsOutputs = 12;

struct Varying {
    int psSlot = 0;           // PixelJob input slot it feeds
    int vsSlot = -1;          // VertexJob output slot it comes from; -1: nothing (reads 0,0,0,1)
    bool clampUnit = false;   // 2.x colour inputs are 0..1 registers: clamp before interpolation
    std::uint8_t mask = 0xF;  // components the pixel program declares; only these are interpolated
};

struct StageLink {
    int count = 0;
    Varying varyings[kMaxVaryings];
    int positionSlot = 0;
    int FloatsPerVertex() const { return 4 + 4 * count; }
};

// Fills `link`. Returns 0, or -1 (logged) when the programs cannot run together.
int LinkStages(const shader::ShaderInfo& vs, const shader::ShaderInfo& ps, StageLink& link);

}  // namespace dev::raster
