// exec_simd_ops-inl.h: the arithmetic of the vector kernels, one definition of each operation
// that the general kernels (exec_simd_kernels.cpp) and the kernels made for one instruction
// (exec_simd_fast.cpp) both call, so the two cannot drift apart. Compiled once per instruction
// set: include it after hwy/foreach_target.h, outside any namespace.
//
// Every operation mirrors its plain twin (exec_arith.cpp, core/exact_math.h) operation for
// operation: same operand order, no MulAdd (an FMA on AVX2 and wider), comparisons and selects
// where the plain code uses ?: or branches.

// Included again for each instruction set; the guard toggles with HWY_TARGET_TOGGLE.
#if defined(DEV_SHADER_EXEC_SIMD_OPS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef DEV_SHADER_EXEC_SIMD_OPS_INL_H_
#undef DEV_SHADER_EXEC_SIMD_OPS_INL_H_
#else
#define DEV_SHADER_EXEC_SIMD_OPS_INL_H_
#endif

#include <hwy/highway.h>

#include <cfloat>
#include <cstdint>

#include "device/shader/exec_machine.h"

HWY_BEFORE_NAMESPACE();
namespace dev::shader::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using D = hn::CappedTag<float, kLanes>;
using DU = hn::RebindToUnsigned<D>;
using DI = hn::RebindToSigned<D>;
using V = hn::Vec<D>;
using VI = hn::Vec<DI>;

// A source's modifier (abs, negate) on its raw bits, as ApplyMod does it lane by lane.
HWY_INLINE V ApplyModV(const SrcOp& s, V raw) {
    const D d;
    const DU du;
    const auto bits = hn::BitCast(du, raw);
    return hn::BitCast(d, hn::Xor(hn::And(bits, hn::Set(du, s.andMask)), hn::Set(du, s.xorMask)));
}

HWY_INLINE V Saturate(V v) {
    const D d;
    const V one = hn::Set(d, 1.0f), zero = hn::Zero(d);
    return hn::IfThenElse(hn::Gt(v, zero), hn::IfThenElse(hn::Lt(v, one), v, one), zero);
}

HWY_INLINE V AbsBits(V x) {
    const DU du;
    return hn::BitCast(D(), hn::And(hn::BitCast(du, x), hn::Set(du, 0x7FFFFFFFu)));
}

// core/exact_math.h's Exp2, Log2 and Pow lane for lane: every branch of the plain routine is
// computed and the lane's own is selected, special inputs last, so each lane gets the same bits.
HWY_INLINE V Pow2(VI e) {
    const DI di;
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
    const DI di;
    if (hn::AllTrue(d, hn::And(hn::Gt(x, hn::Set(d, -126.0f)), hn::Lt(x, hn::Set(d, 127.0f))))) {
        const V n = hn::Floor(hn::Add(x, hn::Set(d, 0.5f)));
        return hn::Mul(ExpPoly(x, n), Pow2(hn::ConvertTo(di, n)));
    }
    // Lanes at or below -150 beside ordinary ones (a zero base's pow, y * -FLT_MAX, among lit
    // pixels) take the plain routine's 0; the rest need no scaling still.
    const auto common = hn::And(hn::Gt(x, hn::Set(d, -126.0f)), hn::Lt(x, hn::Set(d, 127.0f)));
    const auto under = hn::Le(x, hn::Set(d, -150.0f));
    if (hn::AllTrue(d, hn::Or(common, under))) {
        const V xm = hn::IfThenElseZero(common, x);
        const V n = hn::Floor(hn::Add(xm, hn::Set(d, 0.5f)));
        return hn::IfThenElseZero(common, hn::Mul(ExpPoly(xm, n), Pow2(hn::ConvertTo(di, n))));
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
HWY_INLINE V Log2Normal(V a, VI bias) {
    const D d;
    const DU du;
    const DI di;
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
    const DI di;
    const V a = AbsBits(x);
    const V inf = hn::Set(d, math::FromBits(0x7F800000u));
    if (hn::AllTrue(d, hn::And(hn::Ge(a, hn::Set(d, FLT_MIN)), hn::Lt(a, inf))))
        return Log2Normal(a, hn::Zero(di));
    // Zero lanes beside normal ones: theirs is -FLT_MAX, the others' the common branch, fed a
    // stand-in where the lane is zero.
    const auto zero = hn::Eq(a, hn::Zero(d));
    if (hn::AllTrue(d, hn::Or(zero, hn::And(hn::Ge(a, hn::Set(d, FLT_MIN)), hn::Lt(a, inf))))) {
        const V r = Log2Normal(hn::IfThenElse(zero, hn::Set(d, 1.0f), a), hn::Zero(di));
        return hn::IfThenElse(zero, hn::Set(d, -FLT_MAX), r);
    }
    const auto sub = hn::Lt(a, hn::Set(d, FLT_MIN));
    const V an = hn::IfThenElse(sub, hn::Mul(a, hn::Set(d, 8388608.0f)), a);
    V r = Log2Normal(an, hn::IfThenElseZero(hn::RebindMask(di, sub), hn::Set(di, 23)));
    r = hn::IfThenElse(hn::Eq(a, inf), a, r);
    r = hn::IfThenElse(hn::Eq(a, hn::Zero(d)), hn::Set(d, -FLT_MAX), r);
    return hn::IfThenElse(hn::IsNaN(a), a, r);
}

// One lane operation per instruction. The kernels take them as function pointers (template
// arguments of the kernels made for one instruction) or call them in their loops.
struct Ops {
    static V Mov(V a) { return a; }
    static V Add(V a, V b) { return hn::Add(a, b); }
    static V Mul(V a, V b) { return hn::Mul(a, b); }
    static V Mad(V a, V b, V c) { return hn::Add(hn::Mul(a, b), c); }
    static V Min(V a, V b) { return hn::IfThenElse(hn::Lt(a, b), a, b); }
    static V Max(V a, V b) { return hn::IfThenElse(hn::Ge(a, b), a, b); }
    static V Slt(V a, V b) { return hn::IfThenElseZero(hn::Lt(a, b), hn::Set(D(), 1.0f)); }
    static V Sge(V a, V b) { return hn::IfThenElseZero(hn::Ge(a, b), hn::Set(D(), 1.0f)); }
    static V Abs(V a) { return AbsBits(a); }
    static V Lrp(V a, V b, V c) { return hn::Add(hn::Mul(a, hn::Sub(b, c)), c); }
    static V Cmp(V a, V b, V c) { return hn::IfThenElse(hn::Ge(a, hn::Zero(D())), b, c); }
    static V Rcp(V x) {
        const D d;
        return hn::IfThenElse(hn::Eq(x, hn::Zero(d)), hn::Set(d, FLT_MAX),
                              hn::Div(hn::Set(d, 1.0f), x));
    }
    static V Rsq(V x) {
        const D d;
        const V a = AbsBits(x);
        return hn::IfThenElse(hn::Eq(a, hn::Zero(d)), hn::Set(d, FLT_MAX),
                              hn::Div(hn::Set(d, 1.0f), hn::Sqrt(a)));
    }
    static V Exp(V x) { return Exp2(x); }
    static V Log(V x) { return Log2(x); }
    // x^y as exp2(y * log2 x), with y = 0 giving 1 wherever the log is a number.
    static V Pow(V x, V y) {
        const D d;
        // A vector of zero bases (a spot light's pow outside its cone) is the plain routine's
        // log2(0) = -FLT_MAX branch: 1 for y = 0, 0 wherever y * -FLT_MAX is at most -150.
        if (hn::AllTrue(d, hn::Eq(x, hn::Zero(d)))) {
            const auto one = hn::Eq(y, hn::Zero(d));
            if (hn::AllTrue(
                    d, hn::Or(one, hn::Le(hn::Mul(y, hn::Set(d, -FLT_MAX)), hn::Set(d, -150.0f)))))
                return hn::IfThenElseZero(one, hn::Set(d, 1.0f));
        }
        const V l = Log2(x);
        const V r = Exp2(hn::Mul(y, l));
        return hn::IfThenElse(hn::AndNot(hn::IsNaN(l), hn::Eq(y, hn::Zero(d))), hn::Set(d, 1.0f),
                              r);
    }
    // nrm's scale: the squared length from x, y, z, then its rsq.
    static V NrmScale(V x, V y, V z) {
        return Rsq(hn::Add(hn::Add(hn::Mul(x, x), hn::Mul(y, y)), hn::Mul(z, z)));
    }
    // dp2add, dp3 and dp4's sum of products, channel by channel from x; a(c) and b(c) read
    // channel c of the two sources.
    template <int N, class A, class B>
    static V Dot(A a, B b) {
        V s = hn::Mul(a(0), b(0));
        for (int c = 1; c < N; ++c) s = hn::Add(s, hn::Mul(a(c), b(c)));
        return s;
    }
};

}  // namespace dev::shader::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // DEV_SHADER_EXEC_SIMD_OPS_INL_H_
