// exec_simd.cpp: the vector kernels of the hot arithmetic instructions, compiled by Highway for
// each x86-64 instruction set it targets (see exec.cpp for the choice and the rules they keep).
//
// Every kernel here mirrors its plain twin operation for operation: same operand order, no
// MulAdd (which is an FMA on AVX2 and wider), comparisons and selects where the plain code uses
// ?: or branches. texld has vector versions for the two sampler states model drawing uses (one
// level, point and clamp; bilinear with clamp or power-of-two wrap); anything else, and the
// instructions that do not pay as vectors, take the plain kernels in every target.
//
// On top of these general kernels, each hot instruction of a program gets at load a kernel made
// for it (its write mask and modifiers as template arguments, MakeFast), which batches with every
// lane active run back to back; a batch's cost is then mostly its arithmetic and texture reads.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "device/shader/exec_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cfloat>

#include "device/sampler/sampler.h"
#include "device/shader/exec_machine.h"

HWY_BEFORE_NAMESPACE();
namespace dev::shader {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using D = hn::CappedTag<float, kLanes>;
using DU = hn::RebindToUnsigned<D>;
using V = hn::Vec<D>;

HWY_INLINE bool SameInEveryLane(const std::int32_t* a) {
    const hn::RebindToSigned<D> di;
    const auto first = hn::Set(di, a[0]);
    for (int i = 0; i < kLanes; i += int(hn::Lanes(di)))
        if (!hn::AllTrue(di, hn::Eq(hn::LoadU(di, a + i), first))) return false;
    return true;
}

// c[a0.n + k] as gathers from the library's constants, then the program's defs patched in
// lane by lane: the same values as the plain ResolveRelative.
void GatherConstants(Machine& m, const SrcOp& s, int slot) {
    const D d;
    const hn::RebindToSigned<D> di;
    Lanes& out = m.regs[kSrcScratchBase + slot];
    if (SameInEveryLane(m.a0[s.relComponent])) {
        // One row for the whole batch (vertices of one bone): its values set, defs included.
        static const float kZero[4] = {0, 0, 0, 0};
        const std::int64_t idx = std::int64_t(s.index) + m.a0[s.relComponent][0];
        const float* row = (idx >= 0 && idx < std::int64_t(kVertexConstants)) ? ConstRow(m, std::uint32_t(idx)) : kZero;
        for (int c = 0; c < 4; ++c) {
            const V v = hn::Set(d, row[s.swizzle[c]]);
            for (int i = 0; i < kLanes; i += int(hn::Lanes(d))) hn::Store(v, d, out.c[c] + i);
        }
        return;
    }
    const float* base = &m.constants->f[0][0];
    bool nearDefs = false;  // some lane reads a row in the range that has defs
    for (int i = 0; i < kLanes; i += int(hn::Lanes(d))) {
        const auto idx =
            hn::Add(hn::LoadU(di, m.a0[s.relComponent] + i), hn::Set(di, std::int32_t(s.index)));
        nearDefs = nearDefs ||
                   !hn::AllFalse(di, hn::And(hn::Gt(idx, hn::Set(di, m.prog->defFirst - 1)),
                                             hn::Lt(idx, hn::Set(di, m.prog->defLast + 1))));
        const auto valid = hn::And(hn::Gt(idx, hn::Set(di, -1)), hn::Lt(idx, hn::Set(di, std::int32_t(kVertexConstants))));
        const auto safe = hn::ShiftLeft<2>(hn::IfThenElseZero(valid, idx));
        const auto validF = hn::RebindMask(d, valid);
        for (int c = 0; c < 4; ++c) {
            const V v = hn::GatherIndex(d, base, hn::Add(safe, hn::Set(di, s.swizzle[c])));
            hn::Store(hn::IfThenElseZero(validF, v), d, out.c[c] + i);
        }
    }
    if (!m.prog->anyDefF || !nearDefs) return;
    for (int i = 0; i < kLanes; ++i) {
        const std::int64_t idx = std::int64_t(s.index) + m.a0[s.relComponent][i];
        if (idx < 0 || idx >= std::int64_t(kVertexConstants) || !m.prog->hasDefF[idx]) continue;
        for (int c = 0; c < 4; ++c) out.c[c][i] = m.prog->defF[idx][s.swizzle[c]];
    }
}

// Channel addresses of a source; a uniform c# points into the constant store itself.
HWY_INLINE void SourceV(Machine& m, const SrcOp& s, int slot, const float* p[4]) {
    if (s.uniform) {
        const float* row = ConstRow(m, s.index);
        for (int c = 0; c < 4; ++c) p[c] = row + s.comp[c];
        return;
    }
    if (s.relative && s.type == RegType::Const && s.relType == RegType::Addr) {
        // Index, component and swizzle name the read; the generation says a0 is unchanged.
        const std::uint32_t key =
            1u + (s.index << 12 | std::uint32_t(s.relComponent) << 8 | std::uint32_t(s.swizzle[0]) |
                  std::uint32_t(s.swizzle[1]) << 2 | std::uint32_t(s.swizzle[2]) << 4 |
                  std::uint32_t(s.swizzle[3]) << 6);
        int hit = -1;
        for (int k = 0; k < kGatherCacheSize; ++k)
            if (m.gathers[k].key == key && m.gathers[k].generation == m.a0Generation) hit = k;
        if (hit < 0) {
            hit = m.nextGather;
            m.nextGather = (m.nextGather + 1) % kGatherCacheSize;
            GatherConstants(m, s, kGatherCacheBase - kSrcScratchBase + hit);
            m.gathers[hit] = {key, m.a0Generation};
        }
        for (int c = 0; c < 4; ++c) p[c] = m.regs[kGatherCacheBase + hit].c[c];
        return;
    }
    Source(m, s, slot, p);
}

// Lanes i.. of one source channel, modifier applied.
HWY_INLINE V Load(const SrcOp& s, const float* p, int i) {
    const D d;
    const DU du;
    const V raw = s.uniform ? hn::Set(d, *p) : hn::Load(d, p + i);
    const auto bits = hn::BitCast(du, raw);
    return hn::BitCast(d, hn::Xor(hn::And(bits, hn::Set(du, s.andMask)), hn::Set(du, s.xorMask)));
}

HWY_INLINE V Saturate(V v) {
    const D d;
    const V one = hn::Set(d, 1.0f), zero = hn::Zero(d);
    return hn::IfThenElse(hn::Gt(v, zero), hn::IfThenElse(hn::Lt(v, one), v, one), zero);
}

// Where the kernel puts its result: straight into the destination when every lane runs and no
// later channel reads what an earlier one writes, else into the result register for the masked
// writer.
struct Out {
    Lanes* reg;
    bool direct;
    bool saturate;
};

HWY_INLINE Out Target(Machine& m, const Op& op) {
    const bool direct = op.direct && !op.predicated && m.active == kAllLanes;
    return {direct ? &m.regs[op.dst.reg] : &m.regs[kResultReg], direct, direct && op.dst.saturate};
}

HWY_INLINE void Put(const Out& o, V v, int c, int i) {
    const D d;
    hn::Store(o.saturate ? Saturate(v) : v, d, o.reg->c[c] + i);
}

// WriteResult in vectors: each written channel blended into the destination under its lane
// mask, so that the lanes that do not run keep their bits.
void WriteResultV(Machine& m, const Op& op) {
    alignas(64) static constexpr std::uint32_t kLaneBit[kLanes] = {
        1u << 0, 1u << 1, 1u << 2,  1u << 3,  1u << 4,  1u << 5,  1u << 6,  1u << 7,
        1u << 8, 1u << 9, 1u << 10, 1u << 11, 1u << 12, 1u << 13, 1u << 14, 1u << 15};
    const int reg = DestReg(m, op);
    if (reg < 0) return;
    const D d;
    const DU du;
    const Lanes& r = m.regs[kResultReg];
    Lanes& dst = m.regs[reg];
    for (int c = 0; c < 4; ++c) {
        if (!(op.dst.mask & (1u << c))) continue;
        const auto lanes = hn::Set(du, LaneMask(m, op, c));
        for (int i = 0; i < kLanes; i += int(hn::Lanes(d))) {
            const auto run =
                hn::RebindMask(d, hn::Ne(hn::And(lanes, hn::Load(du, kLaneBit + i)), hn::Zero(du)));
            V v = hn::Load(d, r.c[c] + i);
            if (op.dst.saturate) v = Saturate(v);
            hn::Store(hn::IfThenElse(run, v, hn::Load(d, dst.c[c] + i)), d, dst.c[c] + i);
        }
    }
}

HWY_INLINE void Finish(Machine& m, const Op& op, const Out& o) {
    if (!o.direct) WriteResultV(m, op);
}

template <class F>
HWY_INLINE void Unary(Machine& m, const Op& op, F f) {
    const D d;
    const float* a[4];
    SourceV(m, op.src[0], 0, a);
    const Out o = Target(m, op);
    for (int c = 0; c < 4; ++c) {
        if (!(op.dst.mask & (1u << c))) continue;
        for (int i = 0; i < kLanes; i += int(hn::Lanes(d)))
            Put(o, f(Load(op.src[0], a[c], i)), c, i);
    }
    Finish(m, op, o);
}

template <class F>
HWY_INLINE void Binary(Machine& m, const Op& op, F f) {
    const D d;
    const float *a[4], *b[4];
    SourceV(m, op.src[0], 0, a);
    SourceV(m, op.src[1], 1, b);
    const Out o = Target(m, op);
    for (int c = 0; c < 4; ++c) {
        if (!(op.dst.mask & (1u << c))) continue;
        for (int i = 0; i < kLanes; i += int(hn::Lanes(d)))
            Put(o, f(Load(op.src[0], a[c], i), Load(op.src[1], b[c], i)), c, i);
    }
    Finish(m, op, o);
}

template <class F>
HWY_INLINE void Ternary(Machine& m, const Op& op, F f) {
    const D d;
    const float *a[4], *b[4], *e[4];
    SourceV(m, op.src[0], 0, a);
    SourceV(m, op.src[1], 1, b);
    SourceV(m, op.src[2], 2, e);
    const Out o = Target(m, op);
    for (int c = 0; c < 4; ++c) {
        if (!(op.dst.mask & (1u << c))) continue;
        for (int i = 0; i < kLanes; i += int(hn::Lanes(d)))
            Put(o, f(Load(op.src[0], a[c], i), Load(op.src[1], b[c], i), Load(op.src[2], e[c], i)),
                c, i);
    }
    Finish(m, op, o);
}

// One value per lane, written to every channel of the mask.
template <class F>
HWY_INLINE void Replicated(Machine& m, const Op& op, F f) {
    const D d;
    const Out o = Target(m, op);
    for (int i = 0; i < kLanes; i += int(hn::Lanes(d))) {
        const V v = f(i);
        for (int c = 0; c < 4; ++c)
            if (op.dst.mask & (1u << c)) Put(o, v, c, i);
    }
    Finish(m, op, o);
}

void Mov(Machine& m, const Op& op) {
    Unary(m, op, [](V a) { return a; });
}
void Add(Machine& m, const Op& op) {
    Binary(m, op, [](V a, V b) { return hn::Add(a, b); });
}
void Mul(Machine& m, const Op& op) {
    Binary(m, op, [](V a, V b) { return hn::Mul(a, b); });
}
void Mad(Machine& m, const Op& op) {
    Ternary(m, op, [](V a, V b, V c) { return hn::Add(hn::Mul(a, b), c); });
}
void Min(Machine& m, const Op& op) {
    Binary(m, op, [](V a, V b) { return hn::IfThenElse(hn::Lt(a, b), a, b); });
}
void Max(Machine& m, const Op& op) {
    Binary(m, op, [](V a, V b) { return hn::IfThenElse(hn::Ge(a, b), a, b); });
}
void Slt(Machine& m, const Op& op) {
    Binary(m, op, [](V a, V b) { return hn::IfThenElseZero(hn::Lt(a, b), hn::Set(D(), 1.0f)); });
}
void Sge(Machine& m, const Op& op) {
    Binary(m, op, [](V a, V b) { return hn::IfThenElseZero(hn::Ge(a, b), hn::Set(D(), 1.0f)); });
}
void Abs(Machine& m, const Op& op) {
    Unary(m, op, [](V a) {
        const DU du;
        return hn::BitCast(D(), hn::And(hn::BitCast(du, a), hn::Set(du, 0x7FFFFFFFu)));
    });
}
void Lrp(Machine& m, const Op& op) {
    Ternary(m, op, [](V a, V b, V c) { return hn::Add(hn::Mul(a, hn::Sub(b, c)), c); });
}
void Cmp(Machine& m, const Op& op) {
    Ternary(m, op, [](V a, V b, V c) { return hn::IfThenElse(hn::Ge(a, hn::Zero(D())), b, c); });
}

HWY_INLINE V Rsq(V x) {
    const D d;
    const DU du;
    const V a = hn::BitCast(d, hn::And(hn::BitCast(du, x), hn::Set(du, 0x7FFFFFFFu)));
    return hn::IfThenElse(hn::Eq(a, hn::Zero(d)), hn::Set(d, FLT_MAX),
                          hn::Div(hn::Set(d, 1.0f), hn::Sqrt(a)));
}

// core/exact_math.h's Exp2, Log2 and Pow lane for lane: every branch of the plain routine is computed
// and the lane's own is selected, special inputs last, so each lane gets the same bits.
HWY_INLINE V Pow2(hn::Vec<hn::RebindToSigned<D>> e) {
    const hn::RebindToSigned<D> di;
    return hn::BitCast(D(), hn::ShiftLeft<23>(hn::Add(e, hn::Set(di, 127))));
}

// The polynomial of exp2 about n = floor(x + 0.5), x already in range.
HWY_INLINE V ExpPoly(V x, V n) {
    const D d;
    const V t = hn::Mul(hn::Sub(x, n), hn::Set(d, math::kLn2));
    V p = hn::Set(d, math::kExpPoly[0]);
    for (int k = 1; k < 8; ++k) p = hn::Add(hn::Mul(p, t), hn::Set(d, math::kExpPoly[k]));
    return p;
}

// A batch whose every lane is an ordinary input takes only the plain routine's common branch,
// which the selects would pick anyway: x in (-126, 127) puts n, and so e, in [-126, 127].
HWY_INLINE V Exp2(V x) {
    const D d;
    const hn::RebindToSigned<D> di;
    if (hn::AllTrue(d, hn::And(hn::Gt(x, hn::Set(d, -126.0f)), hn::Lt(x, hn::Set(d, 127.0f))))) {
        const V n = hn::Floor(hn::Add(x, hn::Set(d, 0.5f)));
        return hn::Mul(ExpPoly(x, n), Pow2(hn::ConvertTo(di, n)));
    }
    const auto inRange = hn::And(hn::Lt(x, hn::Set(d, 128.0f)), hn::Gt(x, hn::Set(d, -150.0f)));
    const V xc = hn::IfThenElse(inRange, x, hn::Zero(d));
    const V n = hn::Floor(hn::Add(xc, hn::Set(d, 0.5f)));
    const V p = ExpPoly(xc, n);
    const auto e = hn::ConvertTo(di, n);
    const V low = hn::Mul(hn::Mul(p, Pow2(hn::Add(e, hn::Set(di, 126)))), Pow2(hn::Set(di, -126)));
    const V high = hn::Mul(hn::Mul(p, hn::Set(d, 2.0f)), Pow2(hn::Sub(e, hn::Set(di, 1))));
    const V mid = hn::Mul(p, Pow2(e));
    V r = hn::IfThenElse(hn::RebindMask(d, hn::Lt(e, hn::Set(di, -126))), low,
                         hn::IfThenElse(hn::RebindMask(d, hn::Gt(e, hn::Set(di, 127))), high, mid));
    r = hn::IfThenElse(hn::Le(x, hn::Set(d, -150.0f)), hn::Zero(d), r);
    r = hn::IfThenElse(hn::Ge(x, hn::Set(d, 128.0f)), hn::Set(d, math::FromBits(0x7F800000u)), r);
    return hn::IfThenElse(hn::IsNaN(x), x, r);
}

// log2 of a normal finite a, less `bias` in its exponent.
HWY_INLINE V Log2Normal(V a, hn::Vec<hn::RebindToSigned<D>> bias) {
    const D d;
    const DU du;
    const hn::RebindToSigned<D> di;
    const auto u = hn::BitCast(du, a);
    auto e = hn::Sub(hn::BitCast(di, hn::ShiftRight<23>(u)), hn::Set(di, 127));
    V m = hn::BitCast(d, hn::Or(hn::And(u, hn::Set(du, 0x007FFFFFu)), hn::Set(du, 0x3F800000u)));
    const auto big = hn::Gt(m, hn::Set(d, math::kSqrtHalfUp));
    m = hn::IfThenElse(big, hn::Mul(m, hn::Set(d, 0.5f)), m);
    e = hn::IfThenElse(hn::RebindMask(di, big), hn::Add(e, hn::Set(di, 1)), e);
    const V one = hn::Set(d, 1.0f);
    const V s = hn::Div(hn::Sub(m, one), hn::Add(m, one));
    const V s2 = hn::Mul(s, s);
    V p = hn::Set(d, math::kLogPoly[0]);
    for (int k = 1; k < 6; ++k) p = hn::Add(hn::Mul(p, s2), hn::Set(d, math::kLogPoly[k]));
    const V ln = hn::Mul(hn::Mul(hn::Set(d, 2.0f), s), p);
    return hn::Add(hn::ConvertTo(d, hn::Sub(e, bias)), hn::Mul(ln, hn::Set(d, math::kLog2e)));
}

// As Exp2: with every lane normal and finite (NaN fails both tests) nothing is scaled or special.
HWY_INLINE V Log2(V x) {
    const D d;
    const DU du;
    const hn::RebindToSigned<D> di;
    const V a = hn::BitCast(d, hn::And(hn::BitCast(du, x), hn::Set(du, 0x7FFFFFFFu)));
    const V inf = hn::Set(d, math::FromBits(0x7F800000u));
    if (hn::AllTrue(d, hn::And(hn::Ge(a, hn::Set(d, FLT_MIN)), hn::Lt(a, inf))))
        return Log2Normal(a, hn::Zero(di));
    const auto sub = hn::Lt(a, hn::Set(d, FLT_MIN));
    const V an = hn::IfThenElse(sub, hn::Mul(a, hn::Set(d, 8388608.0f)), a);
    V r = Log2Normal(an, hn::IfThenElseZero(hn::RebindMask(di, sub), hn::Set(di, 23)));
    r = hn::IfThenElse(hn::Eq(a, inf), a, r);
    r = hn::IfThenElse(hn::Eq(a, hn::Zero(d)), hn::Set(d, -FLT_MAX), r);
    return hn::IfThenElse(hn::IsNaN(a), a, r);
}

void ExpK(Machine& m, const Op& op) {
    const float* a[4];
    SourceV(m, op.src[0], 0, a);
    Replicated(m, op, [&](int i) { return Exp2(Load(op.src[0], a[0], i)); });
}

void LogK(Machine& m, const Op& op) {
    const float* a[4];
    SourceV(m, op.src[0], 0, a);
    Replicated(m, op, [&](int i) { return Log2(Load(op.src[0], a[0], i)); });
}

void PowK(Machine& m, const Op& op) {
    const float *a[4], *b[4];
    SourceV(m, op.src[0], 0, a);
    SourceV(m, op.src[1], 1, b);
    Replicated(m, op, [&](int i) {
        const D d;
        const V l = Log2(Load(op.src[0], a[0], i));
        const V y = Load(op.src[1], b[0], i);
        const V r = Exp2(hn::Mul(y, l));
        return hn::IfThenElse(hn::AndNot(hn::IsNaN(l), hn::Eq(y, hn::Zero(d))), hn::Set(d, 1.0f),
                              r);
    });
}

// mova as math::RoundToIndex lane for lane: floor(x + 0.5) held to [-65536, 65536], NaN to 0.
// Lanes the instruction leaves alone (a predicate, inactive lanes) take the plain kernel.
Kernel gSharedMovA = nullptr;

void MovAK(Machine& m, const Op& op) {
    for (int c = 0; c < 4; ++c)
        if ((op.dst.mask & (1u << c)) && LaneMask(m, op, c) != kAllLanes) {
            gSharedMovA(m, op);
            return;
        }
    const D d;
    const hn::RebindToSigned<D> di;
    const float* a[4];
    SourceV(m, op.src[0], 0, a);
    ++m.a0Generation;
    for (int c = 0; c < 4; ++c) {
        if (!(op.dst.mask & (1u << c))) continue;
        for (int i = 0; i < kLanes; i += int(hn::Lanes(d))) {
            const V x = Load(op.src[0], a[c], i);
            V r = hn::Floor(hn::Add(x, hn::Set(d, 0.5f)));
            r = hn::Min(hn::Max(r, hn::Set(d, -65536.0f)), hn::Set(d, 65536.0f));
            r = hn::IfThenElse(hn::IsNaN(x), hn::Zero(d), r);
            hn::StoreU(hn::ConvertTo(di, r), di, m.a0[c] + i);
        }
    }
}

void RcpK(Machine& m, const Op& op) {
    const float* a[4];
    SourceV(m, op.src[0], 0, a);
    Replicated(m, op, [&](int i) {
        const D d;
        const V x = Load(op.src[0], a[0], i);
        return hn::IfThenElse(hn::Eq(x, hn::Zero(d)), hn::Set(d, FLT_MAX),
                              hn::Div(hn::Set(d, 1.0f), x));
    });
}

void RsqK(Machine& m, const Op& op) {
    const float* a[4];
    SourceV(m, op.src[0], 0, a);
    Replicated(m, op, [&](int i) { return Rsq(Load(op.src[0], a[0], i)); });
}

template <int N>
void Dot(Machine& m, const Op& op) {
    const float *a[4], *b[4];
    SourceV(m, op.src[0], 0, a);
    SourceV(m, op.src[1], 1, b);
    Replicated(m, op, [&](int i) {
        V s = hn::Mul(Load(op.src[0], a[0], i), Load(op.src[1], b[0], i));
        for (int c = 1; c < N; ++c)
            s = hn::Add(s, hn::Mul(Load(op.src[0], a[c], i), Load(op.src[1], b[c], i)));
        return s;
    });
}

void Dp2Add(Machine& m, const Op& op) {
    const float *a[4], *b[4], *e[4];
    SourceV(m, op.src[0], 0, a);
    SourceV(m, op.src[1], 1, b);
    SourceV(m, op.src[2], 2, e);
    Replicated(m, op, [&](int i) {
        V s = hn::Mul(Load(op.src[0], a[0], i), Load(op.src[1], b[0], i));
        s = hn::Add(s, hn::Mul(Load(op.src[0], a[1], i), Load(op.src[1], b[1], i)));
        return hn::Add(s, Load(op.src[2], e[0], i));
    });
}

void Nrm(Machine& m, const Op& op) {
    const D d;
    const float* a[4];
    SourceV(m, op.src[0], 0, a);
    const Out o = Target(m, op);
    for (int i = 0; i < kLanes; i += int(hn::Lanes(d))) {
        const V x = Load(op.src[0], a[0], i), y = Load(op.src[0], a[1], i);
        const V z = Load(op.src[0], a[2], i), w = Load(op.src[0], a[3], i);
        const V f = hn::Add(hn::Add(hn::Mul(x, x), hn::Mul(y, y)), hn::Mul(z, z));
        const V s = Rsq(f);
        // All four products first: the destination may be the source.
        const V r[4] = {hn::Mul(x, s), hn::Mul(y, s), hn::Mul(z, s), hn::Mul(w, s)};
        for (int c = 0; c < 4; ++c)
            if (op.dst.mask & (1u << c)) Put(o, r[c], c, i);
    }
    Finish(m, op, o);
}

// texld on a stage in the library's default state (one 2D level, point filtering, clamp): the
// texel addresses as vectors and a gather, with exactly the plain sampler's arithmetic
// (floor(u * width) clamped, so a texel edge picks the texel after it as the sampler's does;
// channels as n * kUnormScale). Any other state takes the shared kernel.
HWY_INLINE hn::Vec<hn::RebindToSigned<D>> TexelIndex(V p, std::int32_t max) {
    const D d;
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

Kernel gSharedTex = nullptr;

HWY_INLINE V Channel(hn::Vec<DU> t, int shift) {
    const D d;
    const DU du;
    const hn::RebindToSigned<D> di;
    const auto bits = hn::And(hn::ShiftRightSame(t, shift), hn::Set(du, 0xFFu));
    return hn::Mul(hn::ConvertTo(d, hn::BitCast(di, bits)), hn::Set(d, kUnormScale));
}

// An address mode the vector bilinear path folds itself: clamp, or wrap on a power-of-two size.
bool VectorAddress(TextureAddress mode, int size) {
    return mode == TextureAddress::Clamp ||
           (mode == TextureAddress::Wrap && (size & (size - 1)) == 0);
}

HWY_INLINE hn::Vec<hn::RebindToSigned<D>> Fold(hn::Vec<hn::RebindToSigned<D>> i,
                                               TextureAddress mode, int size) {
    const hn::RebindToSigned<D> di;
    if (mode == TextureAddress::Wrap)
        return hn::And(i, hn::Set(di, size - 1));  // two's complement mod
    return hn::Min(hn::Max(i, hn::Zero(di)), hn::Set(di, size - 1));
}

// Bilinear filtering of one level, the plain sampler's arithmetic step for step: texel position
// u * n - 0.5, its floor and fraction (0 for NaN or far-off coordinates), four texels folded by
// the address mode, blended in u and then in v.
void TexBilinear(Machine& m, const Op& op, const MipLevel& level, const SamplerState& s) {
    const D d;
    const DU du;
    const hn::RebindToSigned<D> di;
    const float* a[4];
    SourceV(m, op.src[0], 0, a);
    const bool direct = !op.dst.relative && !op.predicated && m.active == kAllLanes;
    const Out o{direct ? &m.regs[op.dst.reg] : &m.regs[kResultReg], direct,
                direct && op.dst.saturate};
    const V fw = hn::Set(d, float(level.width)), fh = hn::Set(d, float(level.height));
    const V half = hn::Set(d, 0.5f), zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    const auto width = hn::Set(di, level.width), oneI = hn::Set(di, 1);
    const std::uint32_t* texels = level.texels.data();
    for (int i = 0; i < kLanes; i += int(hn::Lanes(d))) {
        const V pu = hn::Sub(hn::Mul(Load(op.src[0], a[0], i), fw), half);
        const V pv = hn::Sub(hn::Mul(Load(op.src[0], a[1], i), fh), half);
        auto index = [&](V p) {
            p = hn::IfThenElse(hn::IsNaN(p), zero, p);
            p = hn::Min(hn::Max(p, hn::Set(d, -1.0e8f)), hn::Set(d, 1.0e8f));
            return hn::ConvertTo(di, hn::Floor(p));
        };
        const auto x0 = index(pu), y0 = index(pv);
        V fu = hn::IfThenElse(hn::IsNaN(pu), zero, hn::Sub(pu, hn::ConvertTo(d, x0)));
        V fv = hn::IfThenElse(hn::IsNaN(pv), zero, hn::Sub(pv, hn::ConvertTo(d, y0)));
        fu = hn::IfThenElse(hn::And(hn::Ge(fu, zero), hn::Le(fu, one)), fu, zero);
        fv = hn::IfThenElse(hn::And(hn::Ge(fv, zero), hn::Le(fv, one)), fv, zero);
        const auto xa = Fold(x0, s.addressU, level.width),
                   xb = Fold(hn::Add(x0, oneI), s.addressU, level.width);
        const auto ya = hn::Mul(Fold(y0, s.addressV, level.height), width);
        const auto yb = hn::Mul(Fold(hn::Add(y0, oneI), s.addressV, level.height), width);
        const auto t00 = hn::GatherIndex(du, texels, hn::Add(ya, xa));
        const auto t10 = hn::GatherIndex(du, texels, hn::Add(ya, xb));
        const auto t01 = hn::GatherIndex(du, texels, hn::Add(yb, xa));
        const auto t11 = hn::GatherIndex(du, texels, hn::Add(yb, xb));
        static constexpr int kShift[4] = {16, 8, 0, 24};
        V ch[4];
        for (int c = 0; c < 4; ++c) {
            const V c00 = Channel(t00, kShift[c]), c10 = Channel(t10, kShift[c]);
            const V c01 = Channel(t01, kShift[c]), c11 = Channel(t11, kShift[c]);
            const V top = hn::Add(c00, hn::Mul(hn::Sub(c10, c00), fu));
            const V bottom = hn::Add(c01, hn::Mul(hn::Sub(c11, c01), fu));
            ch[c] = hn::Add(top, hn::Mul(hn::Sub(bottom, top), fv));
        }
        for (int c = 0; c < 4; ++c)
            if (op.dst.mask & (1u << c)) Put(o, ch[op.samplerSwizzle[c]], c, i);
    }
    Finish(m, op, o);
}

// How the vector texld takes a stage; worked out once per stage and batch (the state cannot
// change inside a batch), since FixedLevel and PointClampLevel look at the whole state.
enum TexRoute : std::uint8_t { kRouteUnknown, kRouteShared, kRouteBilinear, kRoutePoint };

TexRoute StageRoute(Machine& m, int index) {
    const TextureStage* stage = (m.stages && index < m.stageCount) ? &m.stages[index] : nullptr;
    TexRoute route = kRouteShared;
    const MipLevel* level = nullptr;
    if (const MipLevel* fixed = stage ? FixedLevel(*stage) : nullptr) {
        const SamplerState& s = stage->sampler;
        if (s.magFilter == TextureFilter::Linear && VectorAddress(s.addressU, fixed->width) &&
            VectorAddress(s.addressV, fixed->height)) {
            route = kRouteBilinear;
            level = fixed;
        } else if (s.magFilter != TextureFilter::Linear && s.addressU == TextureAddress::Clamp &&
                   s.addressV == TextureAddress::Clamp) {
            route = kRoutePoint;  // PointClampLevel, without looking at the state a second time
            level = fixed;
        }
    }
    m.texRoute[index] = route;
    m.texLevel[index] = level;
    return route;
}

void Tex(Machine& m, const Op& op) {
    const bool plain = op.kind == Kind::Tex && op.control == 0 && op.index < kTextureStages;
    TexRoute route = kRouteShared;
    if (plain) {
        route = TexRoute(m.texRoute[op.index]);
        if (route == kRouteUnknown) route = StageRoute(m, int(op.index));
    }
    if (route == kRouteBilinear) {
        TexBilinear(m, op, *m.texLevel[op.index], m.stages[op.index].sampler);
        return;
    }
    if (route != kRoutePoint) {
        gSharedTex(m, op);
        return;
    }
    const MipLevel* level = m.texLevel[op.index];
    const D d;
    const DU du;
    const hn::RebindToSigned<D> di;
    const float* a[4];
    SourceV(m, op.src[0], 0, a);
    const bool direct = !op.dst.relative && !op.predicated && m.active == kAllLanes;
    const Out o{direct ? &m.regs[op.dst.reg] : &m.regs[kResultReg], direct,
                direct && op.dst.saturate};
    const V fw = hn::Set(d, float(level->width)), fh = hn::Set(d, float(level->height));
    const V scale = hn::Set(d, kUnormScale);
    const auto width = hn::Set(di, level->width);
    const std::uint32_t* texels = level->texels.data();
    // A one-row texture (a ramp) clamps every v to row 0: its index is x alone.
    const bool oneRow = level->height == 1;
    for (int i = 0; i < kLanes; i += int(hn::Lanes(d))) {
        auto index = TexelIndex(hn::Mul(Load(op.src[0], a[0], i), fw), level->width - 1);
        if (!oneRow) {
            const auto y = TexelIndex(hn::Mul(Load(op.src[0], a[1], i), fh), level->height - 1);
            index = hn::Add(hn::Mul(y, width), index);
        }
        const auto t = hn::GatherIndex(du, texels, index);
        const auto mask = hn::Set(du, 0xFFu);
        V ch[4];
        ch[0] =
            hn::Mul(hn::ConvertTo(d, hn::BitCast(di, hn::And(hn::ShiftRight<16>(t), mask))), scale);
        ch[1] =
            hn::Mul(hn::ConvertTo(d, hn::BitCast(di, hn::And(hn::ShiftRight<8>(t), mask))), scale);
        ch[2] = hn::Mul(hn::ConvertTo(d, hn::BitCast(di, hn::And(t, mask))), scale);
        ch[3] = hn::Mul(hn::ConvertTo(d, hn::BitCast(di, hn::ShiftRight<24>(t))), scale);
        for (int c = 0; c < 4; ++c)
            if (op.dst.mask & (1u << c)) Put(o, ch[op.samplerSwizzle[c]], c, i);
    }
    Finish(m, op, o);
}

// texld in the full-lane chain: the stage's route looked up once per batch as Tex does, and on
// the point route Tex's arithmetic with the writes straight into the destination; any other
// route is Tex itself.
void FastTex(Machine& m, const Op& op) {
    TexRoute route = TexRoute(m.texRoute[op.index]);
    if (route == kRouteUnknown) route = StageRoute(m, int(op.index));
    if (route != kRoutePoint) {
        Tex(m, op);
        return;
    }
    const MipLevel& level = *m.texLevel[op.index];
    const D d;
    const DU du;
    const hn::RebindToSigned<D> di;
    const SrcOp& s = op.src[0];
    const float* u = SourceRow(m, s, 0);
    const float* v = SourceRow(m, s, 1);
    Lanes& out = m.regs[op.dst.reg];
    const V fw = hn::Set(d, float(level.width)), fh = hn::Set(d, float(level.height));
    const auto width = hn::Set(di, level.width);
    const std::uint32_t* texels = level.texels.data();
    static constexpr int kShift[4] = {16, 8, 0, 24};
    for (int i = 0; i < kLanes; i += int(hn::Lanes(d))) {
        auto index = TexelIndex(hn::Mul(Load(s, u, i), fw), level.width - 1);
        if (level.height != 1) {  // a one-row texture (a ramp) clamps every v to row 0
            const auto y = TexelIndex(hn::Mul(Load(s, v, i), fh), level.height - 1);
            index = hn::Add(hn::Mul(y, width), index);
        }
        const auto t = hn::GatherIndex(du, texels, index);
        for (int c = 0; c < 4; ++c) {
            if (!(op.dst.mask & (1u << c))) continue;
            const V x = Channel(t, kShift[op.samplerSwizzle[c]]);
            hn::Store(op.dst.saturate ? Saturate(x) : x, d, out.c[c] + i);
        }
    }
}

// [SECTION] kernels made for one instruction
//
// Most instructions of real programs run with every lane active, unpredicated, on registers
// named directly. For those the general kernels above spend most of their time deciding things
// that never change between batches (uniform or lanes, modifier, mask, where to write); here each
// such instruction gets a kernel with its write mask and modifiers fixed, reading every source
// as 16 lanes of its component row (a c# from its broadcast register). Each computes all
// its channels of a vector before storing any, so a destination that is also a source is safe.
// The arithmetic is the general kernels' own, so the bits are the same.

struct Ops {
    static V Mov(V a) { return a; }
    static V Add(V a, V b) { return hn::Add(a, b); }
    static V Mul(V a, V b) { return hn::Mul(a, b); }
    static V Mad(V a, V b, V c) { return hn::Add(hn::Mul(a, b), c); }
    static V Min(V a, V b) { return hn::IfThenElse(hn::Lt(a, b), a, b); }
    static V Max(V a, V b) { return hn::IfThenElse(hn::Ge(a, b), a, b); }
    static V Cmp(V a, V b, V c) { return hn::IfThenElse(hn::Ge(a, hn::Zero(D())), b, c); }
    static V Rcp(V x) {
        const D d;
        return hn::IfThenElse(hn::Eq(x, hn::Zero(d)), hn::Set(d, FLT_MAX),
                              hn::Div(hn::Set(d, 1.0f), x));
    }
};

template <bool Mod>
HWY_INLINE V FastLoad(const Machine& m, const SrcOp& s, int c, int i) {
    const D d;
    const V raw = hn::Load(d, SourceRow(m, s, c) + i);
    if (!Mod) return raw;
    const DU du;
    const auto bits = hn::BitCast(du, raw);
    return hn::BitCast(d, hn::Xor(hn::And(bits, hn::Set(du, s.andMask)), hn::Set(du, s.xorMask)));
}

enum class Shape : std::uint8_t { Unary, Binary, Ternary, Dot3, Dot4, Rcp, Rsq, Nrm, Pow };

// A source of an instruction with relative reads: its channel addresses, resolved for the batch
// as the general kernels resolve them (c[a0] through the gather cache).
struct RelSource {
    const float* p[4];
};

template <bool Mod, bool Rel>
HWY_INLINE V FastRead(const Machine& m, const RelSource& r, const SrcOp& s, int c, int i) {
    if constexpr (!Rel) return FastLoad<Mod>(m, s, c, i);
    const D d;
    const V raw = hn::Load(d, r.p[c] + i);
    if (!Mod) return raw;
    const DU du;
    const auto bits = hn::BitCast(du, raw);
    return hn::BitCast(d, hn::Xor(hn::And(bits, hn::Set(du, s.andMask)), hn::Set(du, s.xorMask)));
}

HWY_INLINE void Resolve(Machine& m, const SrcOp& s, int slot, RelSource& r) {
    if (s.relative) {
        SourceV(m, s, slot, r.p);
        return;
    }
    for (int c = 0; c < 4; ++c) r.p[c] = SourceRow(m, s, c);
}

// Channels spelled out rather than looped over, so that results stay in vector registers.
template <Shape S, V (*F)(V), V (*F2)(V, V), V (*F3)(V, V, V), int M, bool Mod, bool Rel>
void FastKernel(Machine& m, const Op& op) {
    const D d;
    Lanes& out = m.regs[op.dst.reg];
    const bool saturate = op.dst.saturate;
    const SrcOp &sa = op.src[0], &sb = op.src[1], &se = op.src[2];
    RelSource ra, rb, re;
    if constexpr (Rel) {
        Resolve(m, sa, 0, ra);
        if (op.srcCount > 1) Resolve(m, sb, 1, rb);
        if (op.srcCount > 2) Resolve(m, se, 2, re);
    }
    auto store = [&](V v, int c, int i) {
        hn::Store(saturate ? Saturate(v) : v, d, out.c[c] + i);
    };
    for (int i = 0; i < kLanes; i += int(hn::Lanes(d))) {
        auto A = [&](int c) { return FastRead<Mod, Rel>(m, ra, sa, c, i); };
        auto B = [&](int c) { return FastRead<Mod, Rel>(m, rb, sb, c, i); };
        auto E = [&](int c) { return FastRead<Mod, Rel>(m, re, se, c, i); };
        if constexpr (S == Shape::Unary || S == Shape::Binary || S == Shape::Ternary) {
            auto channel = [&](int c) {
                if constexpr (S == Shape::Unary)
                    return F(A(c));
                else if constexpr (S == Shape::Binary)
                    return F2(A(c), B(c));
                else
                    return F3(A(c), B(c), E(c));
            };
            const V zero = hn::Zero(d);
            const V r0 = (M & 1) ? channel(0) : zero;
            const V r1 = (M & 2) ? channel(1) : zero;
            const V r2 = (M & 4) ? channel(2) : zero;
            const V r3 = (M & 8) ? channel(3) : zero;
            if constexpr ((M & 1) != 0) store(r0, 0, i);
            if constexpr ((M & 2) != 0) store(r1, 1, i);
            if constexpr ((M & 4) != 0) store(r2, 2, i);
            if constexpr ((M & 8) != 0) store(r3, 3, i);
        } else if constexpr (S == Shape::Nrm) {
            // Nrm's order: the squared length from x, y, z, its rsq, then all four products.
            const V x = A(0), y = A(1), z = A(2), w = A(3);
            const V f = hn::Add(hn::Add(hn::Mul(x, x), hn::Mul(y, y)), hn::Mul(z, z));
            const V q = Rsq(f);
            if constexpr ((M & 1) != 0) store(hn::Mul(x, q), 0, i);
            if constexpr ((M & 2) != 0) store(hn::Mul(y, q), 1, i);
            if constexpr ((M & 4) != 0) store(hn::Mul(z, q), 2, i);
            if constexpr ((M & 8) != 0) store(hn::Mul(w, q), 3, i);
        } else {
            V v;
            if constexpr (S == Shape::Pow) {
                const V l = Log2(A(0));
                const V y = B(0);
                const V r = Exp2(hn::Mul(y, l));
                v = hn::IfThenElse(hn::AndNot(hn::IsNaN(l), hn::Eq(y, hn::Zero(d))),
                                   hn::Set(d, 1.0f), r);
            } else if constexpr (S == Shape::Dot3 || S == Shape::Dot4) {
                v = hn::Mul(A(0), B(0));
                v = hn::Add(v, hn::Mul(A(1), B(1)));
                v = hn::Add(v, hn::Mul(A(2), B(2)));
                if constexpr (S == Shape::Dot4)
                    v = hn::Add(v, hn::Mul(A(3), B(3)));
            } else if constexpr (S == Shape::Rcp) {
                v = Ops::Rcp(A(0));
            } else {
                v = Rsq(A(0));
            }
            if constexpr ((M & 1) != 0) store(v, 0, i);
            if constexpr ((M & 2) != 0) store(v, 1, i);
            if constexpr ((M & 4) != 0) store(v, 2, i);
            if constexpr ((M & 8) != 0) store(v, 3, i);
        }
    }
}

// Masks worth a kernel of their own: every common one for the cheap instructions, only the
// usual ones for those whose arithmetic dwarfs the dispatch (each kernel is compiled for every
// instruction set, so these also bound the build).
template <Shape S>
constexpr bool MaskPays(int mask) {
    if (S == Shape::Pow) return mask == 0x1;
    if (S == Shape::Nrm) return mask == 0x7 || mask == 0xF;
    if (S == Shape::Rcp || S == Shape::Rsq)
        return mask == 0x1 || mask == 0x2 || mask == 0x4 || mask == 0x8;
    return true;
}

template <Shape S, V (*F)(V), V (*F2)(V, V), V (*F3)(V, V, V), int M, bool Mod, bool Rel>
Kernel KernelIfPays() {
    if constexpr (MaskPays<S>(M))
        return FastKernel<S, F, F2, F3, M, Mod, Rel>;
    else
        return nullptr;
}

template <Shape S, V (*F)(V), V (*F2)(V, V), V (*F3)(V, V, V), bool Mod, bool Rel>
Kernel PickMask(std::uint8_t mask) {
    switch (mask) {
        case 0x1: return KernelIfPays<S, F, F2, F3, 0x1, Mod, Rel>();
        case 0x2: return KernelIfPays<S, F, F2, F3, 0x2, Mod, Rel>();
        case 0x4: return KernelIfPays<S, F, F2, F3, 0x4, Mod, Rel>();
        case 0x8: return KernelIfPays<S, F, F2, F3, 0x8, Mod, Rel>();
        case 0x3: return KernelIfPays<S, F, F2, F3, 0x3, Mod, Rel>();
        case 0x7: return KernelIfPays<S, F, F2, F3, 0x7, Mod, Rel>();
        case 0xF: return KernelIfPays<S, F, F2, F3, 0xF, Mod, Rel>();
        default: return nullptr;
    }
}

// Relative reads get kernels of their own only where skinning puts them: dp3, dp4 and mov.
template <Shape S, V (*F)(V) = nullptr, V (*F2)(V, V) = nullptr, V (*F3)(V, V, V) = nullptr>
Kernel Pick(const Op& op, bool mod, bool rel) {
    if (rel) {
        if constexpr (S == Shape::Dot3 || S == Shape::Dot4 || S == Shape::Unary)
            return mod ? PickMask<S, F, F2, F3, true, true>(op.dst.mask)
                       : PickMask<S, F, F2, F3, false, true>(op.dst.mask);
        return nullptr;
    }
    return mod ? PickMask<S, F, F2, F3, true, false>(op.dst.mask)
               : PickMask<S, F, F2, F3, false, false>(op.dst.mask);
}

Kernel MakeFast(const Op& op) {
    if (op.predicated || op.dst.relative || op.dst.reg == kResultReg) return nullptr;
    bool mod = false, rel = false;
    for (int k = 0; k < op.srcCount; ++k) {
        const SrcOp& s = op.src[k];
        mod = mod || s.andMask != 0xFFFFFFFFu || s.xorMask != 0;
        if (s.relative) {
            rel = true;
            continue;
        }
        for (int c = 0; c < 4; ++c)
            if (s.reg[c] == kResultReg || (s.reg[c] >= kSrcScratchBase && s.reg[c] < kResultReg))
                return nullptr;
    }
    switch (op.kind) {
        case Kind::Mov: return Pick<Shape::Unary, Ops::Mov>(op, mod, rel);
        case Kind::Add: return Pick<Shape::Binary, nullptr, Ops::Add>(op, mod, rel);
        case Kind::Mul: return Pick<Shape::Binary, nullptr, Ops::Mul>(op, mod, rel);
        case Kind::Min: return Pick<Shape::Binary, nullptr, Ops::Min>(op, mod, rel);
        case Kind::Max: return Pick<Shape::Binary, nullptr, Ops::Max>(op, mod, rel);
        case Kind::Mad: return Pick<Shape::Ternary, nullptr, nullptr, Ops::Mad>(op, mod, rel);
        case Kind::Cmp: return Pick<Shape::Ternary, nullptr, nullptr, Ops::Cmp>(op, mod, rel);
        case Kind::Dp3: return Pick<Shape::Dot3>(op, mod, rel);
        case Kind::Dp4: return Pick<Shape::Dot4>(op, mod, rel);
        case Kind::Rcp: return Pick<Shape::Rcp>(op, mod, rel);
        case Kind::Rsq: return Pick<Shape::Rsq>(op, mod, rel);
        case Kind::Nrm: return Pick<Shape::Nrm>(op, mod, rel);
        case Kind::Pow: return Pick<Shape::Pow>(op, mod, rel);
        case Kind::Tex:
            return op.control == 0 && op.index < kTextureStages && !rel ? FastTex : nullptr;
        default: return nullptr;
    }
}

void FillK(Lanes& l, const float v[4]) {
    const D d;
    for (int c = 0; c < 4; ++c) {
        const V x = hn::Set(d, v[c]);
        for (int i = 0; i < kLanes; i += int(hn::Lanes(d))) hn::Store(x, d, l.c[c] + i);
    }
}

void CopyK(Lanes& to, const Lanes& from) {
    const D d;
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < kLanes; i += int(hn::Lanes(d)))
            hn::Store(hn::Load(d, from.c[c] + i), d, to.c[c] + i);
}

#include "device/shader/exec_loop.inc"

// The instruction loop of this target, with the vector kernels called directly.
void ExecuteSimd(Machine& m, const KernelTable& k) {
    const Op* first = m.prog->ops.data();
    RunOps(m, [&](const Op& op, std::uint32_t budget) -> int {
        if ((m.active | m.idle) == kAllLanes) {
            // Instructions with kernels of their own follow one another here without the flow
            // control switch; none of them changes the active lanes, and flow control has none.
            // Every lane that counts runs; the kernels that write all lanes also compute the
            // idle ones, which is cheaper than masking them out.
            const std::size_t at = std::size_t(&op - first);
            const std::uint32_t n = std::min<std::uint32_t>(m.runs[at], budget);
            const Kernel* f = m.fast + at;
            const Op* o = &op;
            for (std::uint32_t k = 0; k < n; ++k) f[k](m, o[k]);
            if (n) return int(n);
        }
        switch (op.kind) {
            case Kind::Mov:
                Mov(m, op);
                break;
            case Kind::Add:
                Add(m, op);
                break;
            case Kind::Mul:
                Mul(m, op);
                break;
            case Kind::Mad:
                Mad(m, op);
                break;
            case Kind::Min:
                Min(m, op);
                break;
            case Kind::Max:
                Max(m, op);
                break;
            case Kind::Cmp:
                Cmp(m, op);
                break;
            case Kind::Dp3:
                Dot<3>(m, op);
                break;
            case Kind::Dp4:
                Dot<4>(m, op);
                break;
            case Kind::Rcp:
                RcpK(m, op);
                break;
            case Kind::Rsq:
                RsqK(m, op);
                break;
            case Kind::Tex:
                Tex(m, op);
                break;
            default:
                k.k[int(op.kind)](m, op);
                break;
        }
        return 1;
    });
}

}  // namespace

const KernelTable* MakeTable() {
    static const KernelTable table = [] {
        KernelTable t = ScalarKernels();
        gSharedTex = t.k[int(Kind::Tex)];
        gSharedMovA = t.k[int(Kind::MovA)];
        t.k[int(Kind::MovA)] = MovAK;
        t.k[int(Kind::Tex)] = Tex;
        t.k[int(Kind::Mov)] = Mov;
        t.k[int(Kind::Add)] = Add;
        t.k[int(Kind::Mul)] = Mul;
        t.k[int(Kind::Mad)] = Mad;
        t.k[int(Kind::Min)] = Min;
        t.k[int(Kind::Max)] = Max;
        t.k[int(Kind::Slt)] = Slt;
        t.k[int(Kind::Sge)] = Sge;
        t.k[int(Kind::Abs)] = Abs;
        t.k[int(Kind::Lrp)] = Lrp;
        t.k[int(Kind::Cmp)] = Cmp;
        t.k[int(Kind::Rcp)] = RcpK;
        t.k[int(Kind::Rsq)] = RsqK;
        t.k[int(Kind::Dp3)] = Dot<3>;
        t.k[int(Kind::Dp4)] = Dot<4>;
        t.k[int(Kind::Dp2Add)] = Dp2Add;
        t.k[int(Kind::Nrm)] = Nrm;
        t.k[int(Kind::Exp)] = ExpK;
        t.k[int(Kind::Log)] = LogK;
        t.k[int(Kind::Pow)] = PowK;
        for (Kind k :
             {Kind::Mov, Kind::Add,    Kind::Mul, Kind::Mad, Kind::Min, Kind::Max, Kind::Slt,
              Kind::Sge, Kind::Abs,    Kind::Lrp, Kind::Cmp, Kind::Rcp, Kind::Rsq, Kind::Dp3,
              Kind::Dp4, Kind::Dp2Add, Kind::Nrm, Kind::Exp, Kind::Log, Kind::Pow, Kind::MovA})
            t.readsUniform[int(k)] = true;
        t.name = hwy::TargetName(HWY_TARGET);
        t.execute = ExecuteSimd;
        t.fastKernel = MakeFast;
        t.fill = FillK;
        t.copy = CopyK;
        return t;
    }();
    return &table;
}

}  // namespace HWY_NAMESPACE
}  // namespace dev::shader
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace dev::shader {

// The widest compiled instruction set the CPU runs; the plain kernels on a CPU older than all
// of them (x86-64 without SSSE3).
const KernelTable& SimdKernels() {
    static const KernelTable* table = [] {
        const std::vector<const KernelTable*> all = AllSimdKernels();
        return all.empty() ? &ScalarKernels() : all.front();
    }();
    return *table;
}

const char* SimdTargetName() {
    return SimdKernels().name;
}

// Widest first.
std::vector<const KernelTable*> AllSimdKernels() {
    std::vector<const KernelTable*> all;
    const std::int64_t cpu = hwy::SupportedTargets();
    (void)cpu;
#define DEV_SHADER_ADD_TARGET(T) \
    if (cpu & HWY_##T) all.push_back(N_##T::MakeTable());
#if HWY_TARGETS & HWY_AVX3_DL
    DEV_SHADER_ADD_TARGET(AVX3_DL)
#endif
#if HWY_TARGETS & HWY_AVX3
    DEV_SHADER_ADD_TARGET(AVX3)
#endif
#if HWY_TARGETS & HWY_AVX2
    DEV_SHADER_ADD_TARGET(AVX2)
#endif
#if HWY_TARGETS & HWY_SSE4
    DEV_SHADER_ADD_TARGET(SSE4)
#endif
#if HWY_TARGETS & HWY_SSSE3
    DEV_SHADER_ADD_TARGET(SSSE3)
#endif
#if HWY_TARGETS & HWY_EMU128
    all.push_back(N_EMU128::MakeTable());  // portable C++: runs anywhere
#endif
#undef DEV_SHADER_ADD_TARGET
    return all;
}

}  // namespace dev::shader
#endif
