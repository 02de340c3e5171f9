// filter.h: the filter routines of one 2D level, one per filter mode.
//
// Each has a vector twin beside it for the shader machine's wide path (point-inl.h,
// bilinear-inl.h) that does the same operations in the same order, so both paths of the
// machine read the same bits. The level must be Usable (texel.h).
#pragma once

#include <cstdint>

#include "device/sampler/texture.h"

namespace dev {

// Nearest texel: floor(u * n), so a coordinate exactly on a texel edge picks the texel after it
// (right, below). Each texel owns [k, k + 1) of u * n, half-open as pixels own their edges by
// the fill rule; Direct3D 9 leaves the exact edge open, and a floor of the float product is the
// one choice the vector twin repeats bit for bit.
void SamplePoint(const MipLevel& level, const SamplerState& s, float u, float v, float out[4]);

// SamplePoint under clamp in u and v for the lanes set in `lanes`, results to out[c][i]: the
// short path of the library's default state (point-inl.h is its vector twin).
void SamplePointClampLanes(const MipLevel& level, const float* u, const float* v, int count,
                           std::uint32_t lanes, float* const out[4]);

// Bilinear: texel position u * n - 0.5, its floor and fraction, four texels folded by the
// address mode, blended in u and then in v.
void SampleBilinear(const MipLevel& level, const SamplerState& s, float u, float v, float out[4]);

}  // namespace dev
