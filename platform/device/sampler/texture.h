// texture.h: textures and the sampler state of a stage.
//
// Texels are stored 0xAARRGGBB. A texture has one or more mip levels, level 0 largest. Sampling
// follows Direct3D 9: texel centres at half-integers, clamp/wrap/mirror/border addressing per
// axis, point or linear filtering, mip selection from the LOD, and an empty stage returns
// (0, 0, 0, 1).
#pragma once

#include <cstdint>
#include <vector>

#include "device/sampler/sampler_type.h"

namespace dev {

enum class TextureAddress : std::uint8_t {
    Wrap = 1,
    Mirror = 2,
    Clamp = 3,
    Border = 4,
    MirrorOnce = 5
};
enum class TextureFilter : std::uint8_t { None = 0, Point = 1, Linear = 2 };

struct MipLevel {
    int width = 0, height = 0;
    std::vector<std::uint32_t> texels;  // width * height, row-major, top row first
    int depth = 1;                      // volume textures: slices of width * height, front first
};

struct Texture {
    shader::SamplerType type = shader::SamplerType::Tex2D;
    std::vector<MipLevel> levels;  // at least one
};

struct SamplerState {
    TextureAddress addressU = TextureAddress::Clamp;
    TextureAddress addressV = TextureAddress::Clamp;
    TextureAddress addressW = TextureAddress::Clamp;
    TextureFilter magFilter = TextureFilter::Point;
    TextureFilter minFilter = TextureFilter::Point;
    TextureFilter mipFilter = TextureFilter::None;
    std::uint32_t borderColor = 0;
    float mipLodBias = 0;
    int maxMipLevel = 0;
};

struct TextureStage {
    const Texture* texture = nullptr;  // null: an empty stage
    SamplerState sampler;
};

constexpr int kTextureStages = 16;
// Vertex programs (vs_3_0, s0..s3) sample stages of their own, apart from the pixel stages, as
// Direct3D 9 keeps its four vertex samplers apart from the sixteen pixel ones. They take the same
// sampler state; a vertex program has no quad to derive a level of detail from, so its only
// read, texldl, names the LOD itself, and point or linear filtering is all they do (there is no
// anisotropic filter here for either kind of stage).
constexpr int kVertexTextureStages = 4;

}  // namespace dev
