// exec_simd_loop.cpp: the instruction loop of each instruction set, with the vector kernels
// called directly, and the batch set-up in its widest stores.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "device/shader/exec_simd_loop.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>

#include "device/shader/exec_simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace dev::shader::HWY_NAMESPACE {
namespace {

#include "device/shader/exec_loop.inc"

}  // namespace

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
                Dp3(m, op);
                break;
            case Kind::Dp4:
                Dp4(m, op);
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

}  // namespace dev::shader::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
