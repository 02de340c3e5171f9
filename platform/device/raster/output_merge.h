// output_merge.h: the last step of a pixel: depth test and write, blend, colour write.
//
// Conversions follow the nearest documented rule (float to n-bit unsigned normalised: NaN to 0,
// clamp to [0, 1], scale by 2^n - 1, add 0.5, truncate) for depth and for every colour channel,
// in 32-bit and in 16-bit R5G6B5 targets alike.
#pragma once

#include <cstdint>

#include "device/raster/draw_state.h"

namespace dev::raster {

inline float Saturate(float v) {
    // Written so that NaN becomes 0.
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// At a tie the upper code: trunc(v * max + 0.5) in float arithmetic, so a value whose float
// product is exactly k + 0.5 (often the case for the float nearest (k + 0.5) / max) becomes
// k + 1. Direct3D 9 leaves exact ties to the implementation (others round them to even); we
// fix round-half-up because it is one add and a truncation that every vector conversion
// (quad_raster's ToUnorm4) repeats bit for bit, and a fixed choice keeps frames the same bits.
inline std::uint32_t ToUnorm(float v, int maxValue) {
    return static_cast<std::uint32_t>(Saturate(v) * static_cast<float>(maxValue) + 0.5f);
}

inline std::uint16_t QuantizeDepth(float z) {
    return static_cast<std::uint16_t>(ToUnorm(z, 65535));
}

inline bool DepthPasses(CompareFunc func, std::uint16_t incoming, std::uint16_t stored) {
    switch (func) {
        case CompareFunc::Never:
            return false;
        case CompareFunc::Less:
            return incoming < stored;
        case CompareFunc::Equal:
            return incoming == stored;
        case CompareFunc::LessEqual:
            return incoming <= stored;
        case CompareFunc::Greater:
            return incoming > stored;
        case CompareFunc::NotEqual:
            return incoming != stored;
        case CompareFunc::GreaterEqual:
            return incoming >= stored;
        case CompareFunc::Always:
            return true;
    }
    return false;
}

// The comparison as three bits: pass when incoming is less (bit 0), equal (bit 1), greater (bit 2).
inline std::uint32_t DepthPassBits(CompareFunc func) {
    std::uint32_t bits = 0;
    for (int order = 0; order < 3; ++order) {
        const std::uint16_t stored = 1, incoming = static_cast<std::uint16_t>(order);
        if (DepthPasses(func, incoming, stored)) bits |= 1u << order;
    }
    return bits;
}

inline bool DepthPassesBits(std::uint32_t bits, std::uint16_t incoming, std::uint16_t stored) {
    const int order = (incoming > stored) * 2 + (incoming == stored);
    return (bits >> order) & 1u;
}

struct BlendSetup {
    bool enabled = false;
    BlendFactor src = BlendFactor::One;
    BlendFactor dst = BlendFactor::Zero;
};

// Blends (when enabled) the saturated source colour over the destination; both r, g, b, a.
void BlendColor(const BlendSetup& blend, const float src[4], const float dst[4], float out[4]);

// The colour saturated and packed (0xAARRGGBB, or R5G6B5 without alpha).
inline std::uint32_t EncodeArgb(const float rgba[4]) {
    return ToUnorm(rgba[3], 255) << 24 | ToUnorm(rgba[0], 255) << 16 | ToUnorm(rgba[1], 255) << 8 |
           ToUnorm(rgba[2], 255);
}
inline std::uint16_t EncodeR5G6B5(const float rgba[4]) {
    return static_cast<std::uint16_t>(ToUnorm(rgba[0], 31) << 11 | ToUnorm(rgba[1], 63) << 5 |
                                      ToUnorm(rgba[2], 31));
}
// The stored pixel as 0..1 floats. Neither format has a real alpha: it reads 1.
void DecodeArgb(std::uint32_t argb, float rgba[4]);
void DecodeR5G6B5(std::uint16_t v, float rgba[4]);

}  // namespace dev::raster
