// texel.h: texel positions, address modes and unpacking, shared by every filter routine.
//
// The plain routines (point.cpp, bilinear.cpp, sampler.cpp's volumes) call these; the vector
// twins (point-inl.h, bilinear-inl.h) repeat them operation for operation, so both get the
// same bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/exact_math.h"
#include "device/sampler/texture.h"

namespace dev::texel {

// Texel position p = u * n - 0.5 turned into an index without overflow: NaN and far-away
// coordinates land on a large finite index that the address mode then folds.
inline std::int32_t FloorIndex(float p) {
    if (core::exact::IsNan(p)) return 0;
    if (p < -1.0e8f) p = -1.0e8f;
    if (p > 1.0e8f) p = 1.0e8f;
    return std::int32_t(core::exact::Floor(p));
}

// Folds an index into [0, n) by the address mode; -1 means "the border colour".
inline std::int32_t Address(std::int32_t i, std::int32_t n, TextureAddress mode) {
    switch (mode) {
        case TextureAddress::Wrap: {
            std::int32_t r = i % n;
            return r < 0 ? r + n : r;
        }
        case TextureAddress::Mirror: {
            std::int32_t r = i % (2 * n);
            if (r < 0) r += 2 * n;
            return r < n ? r : 2 * n - 1 - r;
        }
        case TextureAddress::Border:
            return (i < 0 || i >= n) ? -1 : i;
        case TextureAddress::MirrorOnce: {
            std::int32_t r = i < 0 ? -i - 1 : i;
            return r >= n ? n - 1 : r;
        }
        case TextureAddress::Clamp:
        default:
            return i < 0 ? 0 : (i >= n ? n - 1 : i);
    }
}

inline std::uint32_t Fetch(const MipLevel& level, const SamplerState& s, std::int32_t x,
                           std::int32_t y) {
    std::int32_t ax = Address(x, level.width, s.addressU);
    std::int32_t ay = Address(y, level.height, s.addressV);
    if (ax < 0 || ay < 0) return s.borderColor;
    return level.texels[std::size_t(ay) * std::size_t(level.width) + std::size_t(ax)];
}

// The blend weight of a texel position p past its floor i: 0 for NaN, and for coordinates
// clamped far away (whose fraction is no longer in [0, 1]).
inline float Fraction(float p, std::int32_t i) {
    float f = core::exact::IsNan(p) ? 0.0f : p - float(i);
    return (f >= 0.0f && f <= 1.0f) ? f : 0.0f;
}

inline bool Usable(const MipLevel& level) {
    return level.width > 0 && level.height > 0 && level.depth > 0 &&
           level.texels.size() >=
               std::size_t(level.width) * std::size_t(level.height) * std::size_t(level.depth);
}

}  // namespace dev::texel
