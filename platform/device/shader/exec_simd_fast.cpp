// exec_simd_fast.cpp: the kernels made for one instruction (MakeFast), per instruction set: the
// choice among them, and those of mov, add and mul (exec_simd_fast-inl.h has the
// template).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "device/shader/exec_simd_fast.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "device/shader/exec_simd_fast-inl.h"

HWY_BEFORE_NAMESPACE();
namespace dev::shader::HWY_NAMESPACE {

// The instruction's kernel, or null: its sources and destination as the template reads them
// (no predicate, no relative destination, no scratch register), then its kind.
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
    if (op.kind == Kind::Tex)
        return op.control == 0 && op.index < kTextureStages && !rel ? FastTex : nullptr;
    for (auto part : {FastMovAddMul, FastMinMax, FastMadCmp, FastDp3, FastDp4, FastMath})
        if (const Kernel k = part(op, mod, rel)) return k;
    return nullptr;
}

Kernel FastMovAddMul(const Op& op, bool mod, bool rel) {
    switch (op.kind) {
        case Kind::Mov:
            return Pick<Shape::Unary, Ops::Mov, nullptr, nullptr, true>(op, mod, rel);
        case Kind::Add:
            return Pick<Shape::Binary, nullptr, Ops::Add, nullptr, true>(op, mod, rel);
        case Kind::Mul:
            return Pick<Shape::Binary, nullptr, Ops::Mul, nullptr, true>(op, mod, rel);
        default:
            return nullptr;
    }
}

}  // namespace dev::shader::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
