// exec_simd_texture.cpp: texld as vectors for the sampler states that model drawing uses (one
// level, point and clamp; bilinear with clamp or power-of-two wrap), through the sampler's
// vector routines (device/sampler/*-inl.h); any other state, and every other texture
// instruction, takes the shared plain kernel.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "device/shader/exec_simd_texture.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "device/sampler/bilinear-inl.h"
#include "device/sampler/point-inl.h"
#include "device/shader/exec_simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace dev::shader::HWY_NAMESPACE {
namespace {

namespace vs = ::dev::sampler::HWY_NAMESPACE;

// The stage's LaneRoute, looked up at its first texld in the batch (the state cannot change
// inside one): Machine::texRoute holds 1 + the filter, 0 while not looked at.
HWY_INLINE LaneFilter StageFilter(Machine& m, std::uint32_t index) {
    if (m.texRoute[index] == 0) {
        LaneRoute route;
        if (m.stages && int(index) < m.stageCount) route = RouteLanes(m.stages[index]);
        m.texRoute[index] = std::uint8_t(1 + int(route.filter));
        m.texLevel[index] = route.level;
    }
    return LaneFilter(m.texRoute[index] - 1);
}

void TexBilinear(Machine& m, const Op& op, const MipLevel& level, const SamplerState& s) {
    const D d;
    const float* a[4];
    SourceV(m, op.src[0], 0, a);
    const Out o = Target(m, op, !op.dst.relative);
    for (int i = 0; i < kLanes; i += int(hn::Lanes(d))) {
        V ch[4];
        vs::SampleBilinear(d, level, s, Load(op.src[0], a[0], i), Load(op.src[0], a[1], i), ch);
        for (int c = 0; c < 4; ++c)
            if (op.dst.mask & (1u << c)) Put(o, ch[op.samplerSwizzle[c]], c, i);
    }
    Finish(m, op, o);
}

void TexPoint(Machine& m, const Op& op, const MipLevel& level) {
    const D d;
    const float* a[4];
    SourceV(m, op.src[0], 0, a);
    const Out o = Target(m, op, !op.dst.relative);
    for (int i = 0; i < kLanes; i += int(hn::Lanes(d))) {
        const auto t =
            vs::PointClampTexels(d, level, Load(op.src[0], a[0], i), Load(op.src[0], a[1], i));
        for (int c = 0; c < 4; ++c)
            if (op.dst.mask & (1u << c)) Put(o, vs::TexelChannel(d, t, op.samplerSwizzle[c]), c, i);
    }
    Finish(m, op, o);
}

}  // namespace

void Tex(Machine& m, const Op& op) {
    const bool plain = op.kind == Kind::Tex && op.control == 0 && op.index < kTextureStages;
    const LaneFilter filter = plain ? StageFilter(m, op.index) : LaneFilter::Any;
    if (filter == LaneFilter::Bilinear)
        TexBilinear(m, op, *m.texLevel[op.index], m.stages[op.index].sampler);
    else if (filter == LaneFilter::PointClamp)
        TexPoint(m, op, *m.texLevel[op.index]);
    else
        gSharedTex(m, op);
}

// texld in the full-lane chain: on the point and bilinear routes Tex's arithmetic with the
// writes straight into the destination; any other route is Tex itself. All texels are fetched first, so that
// what the mask, swizzle and saturate decide is looked at once a channel, not once a vector.
void FastTex(Machine& m, const Op& op) {
    const LaneFilter filter = StageFilter(m, op.index);
    const D d;
    constexpr int kVectors = kLanes / int(hn::MaxLanes(D()));
    if (filter == LaneFilter::Bilinear) {
        const MipLevel& level = *m.texLevel[op.index];
        const SamplerState& state = m.stages[op.index].sampler;
        const int step = int(hn::Lanes(d));
        const SrcOp& s = op.src[0];
        const float* u = SourceRow(m, s, 0);
        const float* v = SourceRow(m, s, 1);
        V ch[kVectors][4];
        for (int k = 0; k < kVectors; ++k)
            vs::SampleBilinear(d, level, state, Load(s, u, k * step), Load(s, v, k * step), ch[k]);
        Lanes& out = m.regs[op.dst.reg];
        for (int c = 0; c < 4; ++c) {
            if (!(op.dst.mask & (1u << c))) continue;
            const int from = op.samplerSwizzle[c];
            for (int k = 0; k < kVectors; ++k)
                hn::Store(op.dst.saturate ? Saturate(ch[k][from]) : ch[k][from], d,
                          out.c[c] + k * step);
        }
        return;
    }
    if (filter != LaneFilter::PointClamp) {
        Tex(m, op);
        return;
    }
    const MipLevel& level = *m.texLevel[op.index];
    const int step = int(hn::Lanes(d));
    const SrcOp& s = op.src[0];
    const float* u = SourceRow(m, s, 0);
    // A one-row texture never reads v (PointClampTexels).
    const float* v = level.height == 1 ? u : SourceRow(m, s, 1);
    hn::Vec<DU> t[kVectors];
    for (int k = 0; k < kVectors; ++k)
        t[k] = vs::PointClampTexels(d, level, Load(s, u, k * step), Load(s, v, k * step));
    // A texel's channel is n / 255 with n in [0, 255], already inside [0, 1] (255 / 255 rounds
    // to 1 exactly), so _sat, which the reader refuses on texld anyway, would change no bit. Each channel's shift is a constant of its own case, and
    // the mask and scale are set once for all of them.
    const DU du;
    const hn::RebindToSigned<D> di;
    const auto low = hn::Set(du, 0xFFu);
    const auto scale = hn::Set(d, kUnormScale);
    Lanes& out = m.regs[op.dst.reg];
    for (int c = 0; c < 4; ++c) {
        if (!(op.dst.mask & (1u << c))) continue;
        float* row = out.c[c];
        switch (op.samplerSwizzle[c]) {
            case 0:
                for (int k = 0; k < kVectors; ++k)
                    hn::Store(
                        hn::Mul(hn::ConvertTo(
                                    d, hn::BitCast(di, hn::And(hn::ShiftRight<16>(t[k]), low))),
                                scale),
                        d, row + k * step);
                break;
            case 1:
                for (int k = 0; k < kVectors; ++k)
                    hn::Store(
                        hn::Mul(hn::ConvertTo(
                                    d, hn::BitCast(di, hn::And(hn::ShiftRight<8>(t[k]), low))),
                                scale),
                        d, row + k * step);
                break;
            case 2:
                for (int k = 0; k < kVectors; ++k)
                    hn::Store(hn::Mul(hn::ConvertTo(d, hn::BitCast(di, hn::And(t[k], low))), scale),
                              d, row + k * step);
                break;
            default:  // alpha, the top byte: the shift alone
                for (int k = 0; k < kVectors; ++k)
                    hn::Store(
                        hn::Mul(hn::ConvertTo(d, hn::BitCast(di, hn::ShiftRight<24>(t[k]))), scale),
                        d, row + k * step);
                break;
        }
    }
}

}  // namespace dev::shader::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
