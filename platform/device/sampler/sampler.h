// sampler.h: the texture sampler behind every texld of the shader machine.
//
// SampleTexture samples one coordinate: texel centres at half-integers, the address mode per axis,
// point or linear filtering, mip selection from a level of detail, and (0, 0, 0, 1) for an empty
// stage. It uses only exact IEEE operations in a fixed order so that every execution path of the
// machine gets the same bits from it. Cube textures keep six faces per mip level in
// Texture::levels (level * 6 + face, faces +X -X +Y -Y +Z -Z).
#pragma once

#include <cstdint>

#include "device/sampler/texture.h"

namespace dev {

// Channel values of a 0xAARRGGBB texel as (r, g, b, a) in [0, 1]: n * kUnormScale.
void TexelToFloat(std::uint32_t argb, float out[4]);
constexpr float kUnormScale = 1.0f / 255.0f;

// Mip levels of one face of the texture (levels.size(), or a sixth of it for cube maps).
int LevelCount(const Texture& texture);

// Samples at (u, v, w) with level of detail `lod` (log2 of the texel footprint, biases already
// added; <= 0 magnifies). u, v are 2D coordinates; volume textures add w; cube maps take the
// direction (u, v, w).
void SampleTexture(const TextureStage& stage, float u, float v, float w, float lod, float out[4]);

// SampleTexture for the lanes set in `lanes` (lane i: u[i], v[i], w[i], lod[i]; lod may be null
// when NeedsLod is false), results to out[c][i]. It takes the routine RouteLanes names.
void SampleLanes(const TextureStage& stage, const float* u, const float* v, const float* w,
                 const float* lod, int count, std::uint32_t lanes, float* const out[4]);

// Whether the sample can depend on its level of detail: not with one level (or no mip filter)
// and the same filter for magnification and minification, as the library's defaults are.
bool NeedsLod(const TextureStage& stage);

// How a batch of lanes samples a stage. A 2D stage whose level of detail cannot matter samples
// one level by its magFilter; of those, the library's default state (point filtering, clamp)
// and bilinear filtering under address modes folded as vectors have routines of their own,
// each with a vector twin (point-inl.h, bilinear-inl.h). The state cannot change inside a
// batch, so a caller may look this up once a batch.
enum class LaneFilter : std::uint8_t {
    Any,         // SampleTexture lane by lane: mip selection, cube maps, volumes
    OneLevel,    // one level, any filter and address mode
    PointClamp,  // one level, point, clamp in u and v (SamplePointClampLanes)
    Bilinear,    // one level, linear, VectorAddress in u and v (SampleBilinear)
};
struct LaneRoute {
    LaneFilter filter = LaneFilter::Any;
    const MipLevel* level = nullptr;  // the one level, unless Any
};
LaneRoute RouteLanes(const TextureStage& stage);

// An address mode bilinear-inl.h folds as vectors: clamp, or wrap on a power-of-two size.
inline bool VectorAddress(TextureAddress mode, int size) {
    return mode == TextureAddress::Clamp ||
           (mode == TextureAddress::Wrap && (size & (size - 1)) == 0);
}

// The level of detail for a footprint of (dudx, dvdx) and (dudy, dvdy) in normalised coordinates
// on a texture of level 0 size width x height: log2 of the longer side in texels.
float LevelOfDetail(float dudx, float dvdx, float dudy, float dvdy, int width, int height);

}  // namespace dev
