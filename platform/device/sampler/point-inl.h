// point-inl.h: nearest-texel sampling under clamp as vectors, the twin of point.cpp's
// SamplePointClampLanes, for code that Highway compiles once per instruction set (include it
// after hwy/foreach_target.h, outside any namespace). The texel addresses are computed as
// vectors and the texels fetched (GatherTexels), with exactly the plain routine's arithmetic:
// floor(u * n) clamped to the level, channels as n * kUnormScale.

// Included again for each instruction set; the guard toggles with HWY_TARGET_TOGGLE.
#if defined(DEV_SAMPLER_POINT_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef DEV_SAMPLER_POINT_INL_H_
#undef DEV_SAMPLER_POINT_INL_H_
#else
#define DEV_SAMPLER_POINT_INL_H_
#endif

#include <hwy/highway.h>

#include <cstdint>

#include "device/sampler/sampler.h"

HWY_BEFORE_NAMESPACE();
namespace dev::sampler::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// The index of texel position p on an axis of max + 1 texels: FloorIndex clamped to the axis.
template <class D>
HWY_INLINE hn::Vec<hn::RebindToSigned<D>> ClampedIndex(D d, hn::Vec<D> p, std::int32_t max) {
    const hn::RebindToSigned<D> di;
    if (max < (1 << 24)) {
        // The same index in fewer steps: negative and NaN go to 0, anything past the last texel
        // to it (max is exact as a float), and for p >= 0 the conversion's truncation is the floor.
        p = hn::IfThenElseZero(hn::Ge(p, hn::Zero(d)), p);
        return hn::ConvertTo(di, hn::Min(p, hn::Set(d, float(max))));
    }
    p = hn::IfThenElse(hn::IsNaN(p), hn::Zero(d), p);
    p = hn::Min(hn::Max(p, hn::Set(d, -1.0e8f)), hn::Set(d, 1.0e8f));
    const auto i = hn::ConvertTo(di, hn::Floor(p));
    return hn::Min(hn::Max(i, hn::Zero(di)), hn::Set(di, max));
}

#if HWY_ARCH_X86 && HWY_TARGET == HWY_AVX2
// Eight texel indices (never negative) out of their vector two at a time.
HWY_INLINE void TexelIndices(__m256i index, std::uint32_t at[8]) {
    const __m128i lo = _mm256_castsi256_si128(index), hi = _mm256_extracti128_si256(index, 1);
    const std::uint64_t pairs[4] = {
        std::uint64_t(_mm_cvtsi128_si64(lo)), std::uint64_t(_mm_extract_epi64(lo, 1)),
        std::uint64_t(_mm_cvtsi128_si64(hi)), std::uint64_t(_mm_extract_epi64(hi, 1))};
    for (int k = 0; k < 4; ++k) {
        at[2 * k] = std::uint32_t(pairs[k]);
        at[2 * k + 1] = std::uint32_t(pairs[k] >> 32);
    }
}
#endif

// texels[index] lane by lane. On x86 AVX2 (eight lanes) as eight loads joined by unpacks: on the
// AVX2 CPU we measure on its hardware gather took 5.1 ns, eight loads and inserts 3.6 ns, and
// unpacks, which do not chain one lane after another, less again (a bilinear batch 237 -> 212
// ns). Elsewhere Highway's gather.
template <class DU>
HWY_INLINE hn::Vec<DU> GatherTexels(DU du, const std::uint32_t* texels,
                                    hn::Vec<hn::RebindToSigned<DU>> index) {
#if HWY_ARCH_X86 && HWY_TARGET == HWY_AVX2
    if constexpr (hn::MaxLanes(DU()) == 8) {
        std::uint32_t at[8];
        TexelIndices(index.raw, at);
        auto one = [&](int k) { return _mm_cvtsi32_si128(int(texels[at[k]])); };
        auto four = [&](int k) {
            return _mm_unpacklo_epi64(_mm_unpacklo_epi32(one(k), one(k + 1)),
                                      _mm_unpacklo_epi32(one(k + 2), one(k + 3)));
        };
        return hn::Vec<DU>{_mm256_inserti128_si256(_mm256_castsi128_si256(four(0)), four(4), 1)};
    }
#endif
    return hn::GatherIndex(du, texels, index);
}

// Channel c (0 red, 1 green, 2 blue, 3 alpha) of 0xAARRGGBB texels, as TexelToFloat gives it.
template <class D>
HWY_INLINE hn::Vec<D> TexelChannel(D d, hn::Vec<hn::RebindToUnsigned<D>> t, int c) {
    static constexpr int kShift[4] = {16, 8, 0, 24};
    const hn::RebindToUnsigned<D> du;
    const hn::RebindToSigned<D> di;
    // Alpha, the top byte, needs no mask.
    const auto bits = c == 3 ? hn::ShiftRight<24>(t)
                             : hn::And(hn::ShiftRightSame(t, kShift[c]), hn::Set(du, 0xFFu));
    return hn::Mul(hn::ConvertTo(d, hn::BitCast(di, bits)), hn::Set(d, kUnormScale));
}

// The texels of a level under point filtering and clamp at (u, v); the channels follow from
// TexelChannel, so a caller unpacks only those it writes.
template <class D>
HWY_INLINE hn::Vec<hn::RebindToUnsigned<D>> PointClampTexels(D d, const MipLevel& level,
                                                             hn::Vec<D> u, hn::Vec<D> v) {
    const hn::RebindToUnsigned<D> du;
    const hn::RebindToSigned<D> di;
    auto index = ClampedIndex(d, hn::Mul(u, hn::Set(d, float(level.width))), level.width - 1);
    // A one-row texture (a ramp) clamps every v to row 0: its index is x alone.
    if (level.height != 1) {
        const auto y =
            ClampedIndex(d, hn::Mul(v, hn::Set(d, float(level.height))), level.height - 1);
        index = hn::Add(hn::Mul(y, hn::Set(di, level.width)), index);
    }
    return GatherTexels(du, level.texels.data(), index);
}

}  // namespace dev::sampler::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // DEV_SAMPLER_POINT_INL_H_
