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
    const auto t00 = hn::GatherIndex(du, texels, hn::Add(ya, xa));
    const auto t10 = hn::GatherIndex(du, texels, hn::Add(ya, xb));
    const auto t01 = hn::GatherIndex(du, texels, hn::Add(yb, xa));
    const auto t11 = hn::GatherIndex(du, texels, hn::Add(yb, xb));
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
