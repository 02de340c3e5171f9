// exec_simd-inl.h: what the vector path's files share for each instruction set: reading sources
// and writing results as vectors, and the kernels one file defines and another calls (the
// dispatch loop calls the general kernels directly, not through the table). Include it after
// hwy/foreach_target.h, outside any namespace.
//
// The vector path, by file: exec_simd_kernels.cpp the general kernels, exec_simd_texture.cpp
// texld (the sampler's vector routines), exec_simd_fast.cpp the kernels made for one
// instruction, exec_simd_loop.cpp the instruction loop, exec_simd_table.cpp the table of each
// instruction set and the choice among them (see exec.cpp for the rules they keep).

// Included again for each instruction set; the guard toggles with HWY_TARGET_TOGGLE.
#if defined(DEV_SHADER_EXEC_SIMD_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef DEV_SHADER_EXEC_SIMD_INL_H_
#undef DEV_SHADER_EXEC_SIMD_INL_H_
#else
#define DEV_SHADER_EXEC_SIMD_INL_H_
#endif

#include <hwy/highway.h>

#include "device/shader/exec_machine.h"
#include "device/shader/exec_simd_ops-inl.h"

HWY_BEFORE_NAMESPACE();
namespace dev::shader::HWY_NAMESPACE {

// c[a0.n + k] for the batch into source scratch register `slot` (exec_simd_kernels.cpp).
void GatherConstants(Machine& m, const SrcOp& s, int slot);

// The gather-cache register that holds c[a0.n + k] (a source with a gatherKey) for the batch:
// the slot still holds this read while a0 is unchanged (the same generation).
HWY_INLINE const Lanes& GatheredRegister(Machine& m, const SrcOp& s) {
    const int hit = s.gatherSlot;
    Machine::GatherEntry& e = m.gathers[hit];
    if (e.key != s.gatherKey || e.generation != m.a0Generation) {
        GatherConstants(m, s, kGatherCacheBase - kSrcScratchBase + hit);
        e = {s.gatherKey, m.a0Generation};
    }
    return m.regs[kGatherCacheBase + hit];
}

// Channel addresses of a source; a uniform c# points into the constant store itself, and
// c[a0.n + k] into the batch's gather cache.
HWY_INLINE void SourceV(Machine& m, const SrcOp& s, int slot, const float* p[4]) {
    if (s.uniform) {
        const float* row = ConstRow(m, s.index);
        for (int c = 0; c < 4; ++c) p[c] = row + s.comp[c];
        return;
    }
    if (s.gatherKey) {
        const Lanes& gathered = GatheredRegister(m, s);
        for (int c = 0; c < 4; ++c) p[c] = gathered.c[c];
        return;
    }
    Source(m, s, slot, p);
}

// Lanes i.. of one source channel from SourceV's address, modifier applied.
HWY_INLINE V Load(const SrcOp& s, const float* p, int i) {
    const D d;
    return ApplyModV(s, s.uniform ? hn::Set(d, *p) : hn::Load(d, p + i));
}

// Where the kernel puts its result: straight into the destination when every lane runs and no
// later channel reads what an earlier one writes, else into the result register for the masked
// writer.
struct Out {
    Lanes* reg;
    bool direct;
    bool saturate;
};

// `direct` is whether the instruction may write its destination in place at all.
HWY_INLINE Out Target(Machine& m, const Op& op, bool direct) {
    direct = direct && !op.predicated && m.active == kAllLanes;
    return {direct ? &m.regs[op.dst.reg] : &m.regs[kResultReg], direct, direct && op.dst.saturate};
}
HWY_INLINE Out Target(Machine& m, const Op& op) {
    return Target(m, op, op.direct);
}

HWY_INLINE void Put(const Out& o, V v, int c, int i) {
    const D d;
    hn::Store(o.saturate ? Saturate(v) : v, d, o.reg->c[c] + i);
}

// WriteResult in vectors (exec_simd_kernels.cpp).
void WriteResultV(Machine& m, const Op& op);

HWY_INLINE void Finish(Machine& m, const Op& op, const Out& o) {
    if (!o.direct) WriteResultV(m, op);
}

// The general kernels (exec_simd_kernels.cpp): any lanes, any operands.
void Mov(Machine& m, const Op& op);
void Add(Machine& m, const Op& op);
void Mul(Machine& m, const Op& op);
void Mad(Machine& m, const Op& op);
void Min(Machine& m, const Op& op);
void Max(Machine& m, const Op& op);
void Slt(Machine& m, const Op& op);
void Sge(Machine& m, const Op& op);
void Abs(Machine& m, const Op& op);
void Lrp(Machine& m, const Op& op);
void Cmp(Machine& m, const Op& op);
void Dp3(Machine& m, const Op& op);
void Dp4(Machine& m, const Op& op);
void Dp2Add(Machine& m, const Op& op);
void Nrm(Machine& m, const Op& op);
void RcpK(Machine& m, const Op& op);
void RsqK(Machine& m, const Op& op);
void ExpK(Machine& m, const Op& op);
void LogK(Machine& m, const Op& op);
void PowK(Machine& m, const Op& op);
void MovAK(Machine& m, const Op& op);
// The plain kernels the vector ones hand their uncommon cases to (set by exec_simd_table.cpp).
extern Kernel gSharedMovA;
extern Kernel gSharedTex;

// texld (exec_simd_texture.cpp): Tex for any lanes, FastTex in the full-lane chain.
void Tex(Machine& m, const Op& op);
void FastTex(Machine& m, const Op& op);

// The kernel made for one instruction, or null (exec_simd_fast.cpp).
Kernel MakeFast(const Op& op);

// The instruction loop (exec_simd_loop.cpp), and batch set-up in the widest stores.
void ExecuteSimd(Machine& m, const KernelTable& k);
void FillK(Lanes& l, const float v[4]);
void CopyK(Lanes& to, const Lanes& from);

}  // namespace dev::shader::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // DEV_SHADER_EXEC_SIMD_INL_H_
