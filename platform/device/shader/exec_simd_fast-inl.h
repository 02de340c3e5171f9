// exec_simd_fast-inl.h: the template of the kernels made for one instruction (MakeFast), per
// instruction set; the files exec_simd_fast*.cpp each compile the kernels of a few instructions
// from it, so the instantiations (every write mask and modifier, for each instruction set) build
// in parallel. Include it after hwy/foreach_target.h, outside any namespace.
//
// Most instructions of real programs run with every lane active, unpredicated, unsaturated, on
// registers named directly. For those the general kernels spend most of their time deciding things that
// never change between batches (uniform or lanes, modifier, mask, where to write); here each
// such instruction gets a kernel with its write mask and modifiers fixed, reading every source
// as 16 lanes of its component row (a c# from its broadcast register). Each computes all its
// channels of a vector before storing any, so a destination that is also a source is safe.
// The arithmetic is the general kernels' own (exec_simd_ops-inl.h), so the bits are the same.

// Included again for each instruction set; the guard toggles with HWY_TARGET_TOGGLE.
#if defined(DEV_SHADER_EXEC_SIMD_FAST_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef DEV_SHADER_EXEC_SIMD_FAST_INL_H_
#undef DEV_SHADER_EXEC_SIMD_FAST_INL_H_
#else
#define DEV_SHADER_EXEC_SIMD_FAST_INL_H_
#endif

#include <hwy/highway.h>

#include "device/shader/exec_simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace dev::shader::HWY_NAMESPACE {

enum class Shape : std::uint8_t { Unary, Binary, Ternary, Dot3, Dot4, Rcp, Rsq, Nrm, Pow };

// The register that holds a relative source's channels for this batch, resolved as the general
// kernels resolve it (c[a0] through the gather cache); channel c is its component row c.
HWY_INLINE const Lanes& RelativeRegister(Machine& m, const SrcOp& s, int slot) {
    if (s.gatherKey) return GatheredRegister(m, s);
    ResolveRelative(m, s, slot);
    return m.regs[kSrcScratchBase + slot];
}

// With Rel, source kRel (the palette row of skinning's dp3, dp4 and mov) is the one relative
// source; the others are read as written.
template <Shape S>
constexpr int kRelSource = S == Shape::Unary ? 0 : 1;

// Channels spelled out rather than looped over, so that results stay in vector registers.
template <Shape S, V (*F)(V), V (*F2)(V, V), V (*F3)(V, V, V), int M, bool Mod, bool Rel, bool Sat>
void FastKernel(Machine& m, const Op& op) {
    const D d;
    Lanes& out = m.regs[op.dst.reg];
    const SrcOp &sa = op.src[0], &sb = op.src[1], &se = op.src[2];
    const Lanes* rel = nullptr;
    if constexpr (Rel) rel = &RelativeRegister(m, op.src[kRelSource<S>], kRelSource<S>);
    auto read = [&](const SrcOp& s, int k, int c, int i) {
        const V raw =
            hn::Load(D(), Rel && k == kRelSource<S> ? rel->c[c] + i : SourceRow(m, s, c) + i);
        if constexpr (Mod) return ApplyModV(s, raw);
        return raw;
    };
    // Every vector of the result is made before any is stored: a vector store may alias
    // anything, so a load after one would read the instruction's rows again.
    constexpr int kVectors = kLanes / int(hn::MaxLanes(D()));
    const int step = int(hn::Lanes(d));
    V res[kVectors][4];
    for (int k = 0; k < kVectors; ++k) {
        const int i = k * step;
        auto store = [&](V v, int c, int) { res[k][c] = v; };
        auto A = [&](int c) { return read(sa, 0, c, i); };
        auto B = [&](int c) { return read(sb, 1, c, i); };
        auto E = [&](int c) { return read(se, 2, c, i); };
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
            const V x = A(0), y = A(1), z = A(2), w = A(3);
            const V q = Ops::NrmScale(x, y, z);
            if constexpr ((M & 1) != 0) store(hn::Mul(x, q), 0, i);
            if constexpr ((M & 2) != 0) store(hn::Mul(y, q), 1, i);
            if constexpr ((M & 4) != 0) store(hn::Mul(z, q), 2, i);
            if constexpr ((M & 8) != 0) store(hn::Mul(w, q), 3, i);
        } else {
            V v;
            if constexpr (S == Shape::Pow)
                v = Ops::Pow(A(0), B(0));
            else if constexpr (S == Shape::Dot3)
                v = Ops::Dot<3>(A, B);
            else if constexpr (S == Shape::Dot4)
                v = Ops::Dot<4>(A, B);
            else if constexpr (S == Shape::Rcp)
                v = Ops::Rcp(A(0));
            else
                v = Ops::Rsq(A(0));
            if constexpr ((M & 1) != 0) store(v, 0, i);
            if constexpr ((M & 2) != 0) store(v, 1, i);
            if constexpr ((M & 4) != 0) store(v, 2, i);
            if constexpr ((M & 8) != 0) store(v, 3, i);
        }
    }
    for (int k = 0; k < kVectors; ++k)
        for (int c = 0; c < 4; ++c) {
            if (!(M & (1 << c))) continue;
            V v = res[k][c];
            if constexpr (Sat) v = Saturate(v);
            hn::Store(v, d, out.c[c] + k * step);
        }
}

// Masks worth a kernel of their own: every common one for the cheap instructions, only the
// usual ones for those whose arithmetic dwarfs the dispatch (each kernel is compiled for every
// instruction set, so these also bound the build).
template <Shape S>
constexpr bool MaskPays(int mask) {
    if (S == Shape::Pow) return mask == 0x1 || mask == 0x8;
    if (S == Shape::Nrm) return mask == 0x7 || mask == 0xF;
    if (S == Shape::Rcp || S == Shape::Rsq)
        return mask == 0x1 || mask == 0x2 || mask == 0x4 || mask == 0x8;
    return true;
}

template <Shape S, V (*F)(V), V (*F2)(V, V), V (*F3)(V, V, V), int M, bool Mod, bool Rel, bool Sat>
Kernel KernelIfPays() {
    if constexpr (MaskPays<S>(M))
        return FastKernel<S, F, F2, F3, M, Mod, Rel, Sat>;
    else
        return nullptr;
}

template <Shape S, V (*F)(V), V (*F2)(V, V), V (*F3)(V, V, V), bool Mod, bool Rel, bool Sat = false>
Kernel PickMask(std::uint8_t mask) {
    switch (mask) {
        case 0x1:
            return KernelIfPays<S, F, F2, F3, 0x1, Mod, Rel, Sat>();
        case 0x2:
            return KernelIfPays<S, F, F2, F3, 0x2, Mod, Rel, Sat>();
        case 0x4:
            return KernelIfPays<S, F, F2, F3, 0x4, Mod, Rel, Sat>();
        case 0x8:
            return KernelIfPays<S, F, F2, F3, 0x8, Mod, Rel, Sat>();
        case 0x3:
            return KernelIfPays<S, F, F2, F3, 0x3, Mod, Rel, Sat>();
        case 0x7:
            return KernelIfPays<S, F, F2, F3, 0x7, Mod, Rel, Sat>();
        case 0xF:
            return KernelIfPays<S, F, F2, F3, 0xF, Mod, Rel, Sat>();
        default:
            return nullptr;
    }
}

// Relative reads get kernels of their own only where skinning puts them: dp3 and dp4 of a
// relative second source, mov of a relative one;
// saturated results only where the demo's programs put them (mov, add and mul of plain
// sources). The rest take the general kernel: a kernel that tested the flag at each store cost
// every instruction more than those few gain.
template <Shape S, V (*F)(V) = nullptr, V (*F2)(V, V) = nullptr, V (*F3)(V, V, V) = nullptr,
          bool SatPays = false>
Kernel Pick(const Op& op, bool mod, bool rel) {
    if (op.dst.saturate) {
        if constexpr (SatPays)
            if (!mod && !rel) return PickMask<S, F, F2, F3, false, false, true>(op.dst.mask);
        return nullptr;
    }
    if (rel) {
        if constexpr (S == Shape::Dot3 || S == Shape::Dot4 || S == Shape::Unary) {
            for (int k = 0; k < op.srcCount; ++k)
                if (op.src[k].relative != (k == kRelSource<S>)) return nullptr;
            return mod ? PickMask<S, F, F2, F3, true, true>(op.dst.mask)
                       : PickMask<S, F, F2, F3, false, true>(op.dst.mask);
        }
        return nullptr;
    }
    return mod ? PickMask<S, F, F2, F3, true, false>(op.dst.mask)
               : PickMask<S, F, F2, F3, false, false>(op.dst.mask);
}

// The kernels of a few instructions each, or null (MakeFast's parts: `mod` says some source
// has a modifier, `rel` some source a relative address).
Kernel FastMovAddMul(const Op& op, bool mod, bool rel);  // exec_simd_fast.cpp
Kernel FastMinMax(const Op& op, bool mod, bool rel);     // exec_simd_fast_minmax.cpp
Kernel FastMadCmp(const Op& op, bool mod, bool rel);     // exec_simd_fast_mad.cpp
Kernel FastDp3(const Op& op, bool mod, bool rel);        // exec_simd_fast_dp3.cpp
Kernel FastDp4(const Op& op, bool mod, bool rel);        // exec_simd_fast_dp4.cpp
Kernel FastMath(const Op& op, bool mod, bool rel);       // exec_simd_fast_math.cpp

}  // namespace dev::shader::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // DEV_SHADER_EXEC_SIMD_FAST_INL_H_
