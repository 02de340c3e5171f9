// exec_simd_table.cpp: the kernel table of each instruction set Highway compiles the vector
// path for, and the choice among them on this CPU.
//
// The vector kernels cover the hot arithmetic instructions and texld in the sampler states model
// drawing uses; the rest, and the instructions that do not pay as vectors, keep the plain
// kernels in every target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "device/shader/exec_simd_table.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <vector>

#include "device/shader/exec_simd-inl.h"

HWY_BEFORE_NAMESPACE();
namespace dev::shader::HWY_NAMESPACE {

Kernel gSharedMovA = nullptr;
Kernel gSharedTex = nullptr;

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
        t.k[int(Kind::Dp3)] = Dp3;
        t.k[int(Kind::Dp4)] = Dp4;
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

}  // namespace dev::shader::HWY_NAMESPACE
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
