// sampler.h: the texture sampler behind every texld of the shader machine.
//
// One routine samples one coordinate: texel centres at half-integers, the address mode per axis,
// point or linear filtering, mip selection from a level of detail, and (0, 0, 0, 1) for an empty
// stage. It uses only exact IEEE operations in a fixed order so that every execution path of the
// machine gets the same bits from it. Cube textures keep six faces per mip level in
// Texture::levels (level * 6 + face, faces +X -X +Y -Y +Z -Z).
#pragma once

#include <cstdint>

#include "device/sampler/texture.h"

namespace dev {

// Channel values of a 0xAARRGGBB texel as (r, g, b, a) in [0, 1].
void TexelToFloat(std::uint32_t argb, float out[4]);

// Mip levels of one face of the texture (levels.size(), or a sixth of it for cube maps).
int LevelCount(const Texture& texture);

// Samples at (u, v, w) with level of detail `lod` (log2 of the texel footprint, biases already
// added; <= 0 magnifies). u, v are 2D coordinates; cube maps take the direction (u, v, w).
void SampleTexture(const TextureStage& stage, float u, float v, float w, float lod, float out[4]);

// The level of detail for a footprint of (dudx, dvdx) and (dudy, dvdy) in normalised coordinates
// on a texture of level 0 size width x height: log2 of the longer side in texels.
float LevelOfDetail(float dudx, float dvdx, float dudy, float dvdy, int width, int height);

}  // namespace dev
