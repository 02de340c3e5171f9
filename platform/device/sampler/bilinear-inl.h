// bilinear-inl.h: bilinear filtering of one level as vectors, the twin of bilinear.cpp, for
// code that Highway compiles once per instruction set (include it after hwy/foreach_target.h,
// outside any namespace). It folds the address modes it can as vectors, clamp and wrap on a
// power-of-two size (VectorAddress in sampler.h); RouteLanes sends it no other state.

// Included again for each instruction set; the guard toggles with HWY_TARGET_TOGGLE.
#if defined(DEV_SAMPLER_BILINEAR_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef DEV_SAMPLER_BILINEAR_INL_H_
#undef DEV_SAMPLER_BILINEAR_INL_H_
#else
#define DEV_SAMPLER_BILINEAR_INL_H_
#endif

#include <hwy/highway.h>

#include <cstdint>

#include "device/sampler/point-inl.h"
#include "device/sampler/sampler.h"

HWY_BEFORE_NAMESPACE();
namespace dev::sampler::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Address for an axis of `size` texels: wrap as a two's complement mod, else clamp.
template <class DI>
HWY_INLINE hn::Vec<DI> Fold(DI di, hn::Vec<DI> i, TextureAddress mode, int size) {
    if (mode == TextureAddress::Wrap) return hn::And(i, hn::Set(di, size - 1));
    return hn::Min(hn::Max(i, hn::Zero(di)), hn::Set(di, size - 1));
}

// FloorIndex (texel.h) as vectors.
template <class D>
HWY_INLINE hn::Vec<hn::RebindToSigned<D>> FloorIndex(D d, hn::Vec<D> p) {
    const hn::RebindToSigned<D> di;
    p = hn::IfThenElse(hn::IsNaN(p), hn::Zero(d), p);
    p = hn::Min(hn::Max(p, hn::Set(d, -1.0e8f)), hn::Set(d, 1.0e8f));
    return hn::ConvertTo(di, hn::Floor(p));
}

// Fraction (texel.h) as vectors.
template <class D>
HWY_INLINE hn::Vec<D> Fraction(D d, hn::Vec<D> p, hn::Vec<hn::RebindToSigned<D>> i) {
    const hn::Vec<D> zero = hn::Zero(d);
    const hn::Vec<D> f = hn::IfThenElse(hn::IsNaN(p), zero, hn::Sub(p, hn::ConvertTo(d, i)));
    return hn::IfThenElse(hn::And(hn::Ge(f, zero), hn::Le(f, hn::Set(d, 1.0f))), f, zero);
}

// Where every lane's right texel follows its left one in the row (x neither wraps nor clamps
// between them), each row's pair as one 8-byte load per lane, on x86 AVX2 (eight lanes): half
// the loads of four GatherTexels, and two shuffles a row to split the pairs (the demo frame's
// pixel phase 0.960 -> 0.934 ms). False where some lane's pair is split, and elsewhere.
template <class DI, class VU = hn::Vec<hn::RebindToUnsigned<DI>>>
HWY_INLINE bool TexelPairs(DI di, const std::uint32_t* texels, hn::Vec<DI> ya, hn::Vec<DI> yb,
                           hn::Vec<DI> xa, hn::Vec<DI> xb, VU& t00, VU& t10, VU& t01, VU& t11) {
#if HWY_ARCH_X86 && HWY_TARGET == HWY_AVX2
    if constexpr (hn::MaxLanes(DI()) == 8) {
        if (!hn::AllTrue(di, hn::Eq(xb, hn::Add(xa, hn::Set(di, 1))))) return false;
        std::uint32_t at[2][8];
        TexelIndices(hn::Add(ya, xa).raw, at[0]);
        TexelIndices(hn::Add(yb, xa).raw, at[1]);
        // Lanes 0, 1 | 4, 5 in one vector and 2, 3 | 6, 7 in the other, so that taking the
        // even and the odd halves of each pair puts the lanes back in order.
        auto two = [&](std::uint32_t j, std::uint32_t k) {
            const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + j));
            return _mm_castpd_si128(
                _mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double*>(texels + k)));
        };
        for (int row = 0; row < 2; ++row) {
            const std::uint32_t* a = at[row];
            const __m256 p = _mm256_castsi256_ps(_mm256_inserti128_si256(
                _mm256_castsi128_si256(two(a[0], a[1])), two(a[4], a[5]), 1));
            const __m256 q = _mm256_castsi256_ps(_mm256_inserti128_si256(
                _mm256_castsi128_si256(two(a[2], a[3])), two(a[6], a[7]), 1));
            const VU left{_mm256_castps_si256(_mm256_shuffle_ps(p, q, _MM_SHUFFLE(2, 0, 2, 0)))};
            const VU right{_mm256_castps_si256(_mm256_shuffle_ps(p, q, _MM_SHUFFLE(3, 1, 3, 1)))};
            (row == 0 ? t00 : t01) = left;
            (row == 0 ? t10 : t11) = right;
        }
        return true;
    }
#endif
    (void)di, (void)texels, (void)ya, (void)yb, (void)xa, (void)xb;
    (void)t00, (void)t10, (void)t01, (void)t11;
    return false;
}

// The four channels (red, green, blue, alpha) at (u, v).
template <class D>
HWY_INLINE void SampleBilinear(D d, const MipLevel& level, const SamplerState& s, hn::Vec<D> u,
                               hn::Vec<D> v, hn::Vec<D> out[4]) {
    const hn::RebindToUnsigned<D> du;
    using DI = hn::RebindToSigned<D>;
    const DI di;
    const hn::Vec<D> half = hn::Set(d, 0.5f);
    const hn::Vec<D> pu = hn::Sub(hn::Mul(u, hn::Set(d, float(level.width))), half);
    const hn::Vec<D> pv = hn::Sub(hn::Mul(v, hn::Set(d, float(level.height))), half);
    hn::Vec<DI> x0, y0;
    hn::Vec<D> fu, fv;
    // Positions inside +-2^22 (NaN is not) are neither NaN nor clamped, and p - floor(p) is
    // exact there and in [0, 1): FloorIndex and Fraction's tests would all pass.
    const hn::Vec<D> near = hn::Set(d, 4194304.0f);
    if (hn::AllTrue(d, hn::And(hn::Lt(hn::Abs(pu), near), hn::Lt(hn::Abs(pv), near)))) {
        x0 = hn::ConvertTo(di, hn::Floor(pu));
        y0 = hn::ConvertTo(di, hn::Floor(pv));
        fu = hn::Sub(pu, hn::ConvertTo(d, x0));
        fv = hn::Sub(pv, hn::ConvertTo(d, y0));
    } else {
        x0 = FloorIndex(d, pu);
        y0 = FloorIndex(d, pv);
        fu = Fraction(d, pu, x0);
        fv = Fraction(d, pv, y0);
    }
    const auto oneI = hn::Set(di, 1), width = hn::Set(di, level.width);
    const auto xa = Fold(di, x0, s.addressU, level.width);
    const auto xb = Fold(di, hn::Add(x0, oneI), s.addressU, level.width);
    const auto ya = hn::Mul(Fold(di, y0, s.addressV, level.height), width);
    const auto yb = hn::Mul(Fold(di, hn::Add(y0, oneI), s.addressV, level.height), width);
    const std::uint32_t* texels = level.texels.data();
    hn::Vec<hn::RebindToUnsigned<D>> t00, t10, t01, t11;
    if (!TexelPairs(di, texels, ya, yb, xa, xb, t00, t10, t01, t11)) {
        t00 = GatherTexels(du, texels, hn::Add(ya, xa));
        t10 = GatherTexels(du, texels, hn::Add(ya, xb));
        t01 = GatherTexels(du, texels, hn::Add(yb, xa));
        t11 = GatherTexels(du, texels, hn::Add(yb, xb));
    }
    for (int c = 0; c < 4; ++c) {
        const hn::Vec<D> c00 = TexelChannel(d, t00, c), c10 = TexelChannel(d, t10, c);
        const hn::Vec<D> c01 = TexelChannel(d, t01, c), c11 = TexelChannel(d, t11, c);
        const hn::Vec<D> top = hn::Add(c00, hn::Mul(hn::Sub(c10, c00), fu));
        const hn::Vec<D> bottom = hn::Add(c01, hn::Mul(hn::Sub(c11, c01), fu));
        out[c] = hn::Add(top, hn::Mul(hn::Sub(bottom, top), fv));
    }
}

}  // namespace dev::sampler::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // DEV_SAMPLER_BILINEAR_INL_H_
