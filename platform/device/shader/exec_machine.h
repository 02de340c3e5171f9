// exec_machine.h: the state of one batch while a program runs, and what every kernel shares.
//
// A Machine is a register array of Lanes (16 lanes of x, y, z, w each) laid out as translate.h
// numbers it, plus the registers that are not float lanes: a0 (integer lanes), p0 (a lane bit
// mask per component) and aL (uniform: loop counts come from integer constants). `active` holds
// the lanes that the current instruction may change; flow control narrows it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/exact_math.h"
#include "device/shader/translate.h"

namespace dev::shader {

// The kernels name the shared routines math::Exp2 and so on, as they did while these lived here.
namespace math = core::exact;

constexpr std::uint32_t kAllLanes = (1u << kLanes) - 1;

struct Machine;
using Kernel = void (*)(Machine&, const Op&);

struct Machine {
    Lanes* regs = nullptr;
    const Translated* prog = nullptr;
    const Constants* constants = nullptr;
    const TextureStage* stages = nullptr;  // null: every stage empty
    int stageCount = 0;
    std::int32_t a0[4][kLanes];  // cleared only for programs that use it
    std::uint32_t p0[4] = {};
    std::int32_t aL = 0;
    std::uint32_t active = kAllLanes;
    // Lanes past the batch's count. They never run, but the full-lane chain may compute them
    // along (nothing of theirs is seen: their outputs are set again afterwards).
    std::uint32_t idle = 0;
    std::uint32_t killMask = 0;
    // The vector path keeps its last few c[a0.n + k] reads (skinning reads each bone row twice);
    // a mova starts a new generation, which retires them all.
    std::uint32_t a0Generation = 1;
    struct GatherEntry {
        std::uint32_t key = 0, generation = 0;
    } gathers[kGatherCacheSize];  // by SrcOp::gatherSlot
    // Each a0 component's least and greatest lane, as the vector gathers last found them in the
    // generation `a0RangeGeneration` names (0: never): a bone's rows are read one by one through
    // the same component.
    std::int32_t a0Least[4], a0Greatest[4];
    std::uint32_t a0RangeGeneration[4] = {};
    // Per instruction, the kernel to run when every lane is active: one specialised for it (see
    // KernelTable::fastKernel), else the general one, null at flow control; indexed like
    // prog->ops. Null for the plain path.
    const Kernel* fast = nullptr;
    // Per instruction, how many in a row from it on have a kernel in `fast` (0 at flow control).
    const std::uint16_t* runs = nullptr;
    // The vector texld's reading of each stage's state, made at its first texld in the batch:
    // 0 not yet looked at, else 1 + the LaneFilter of its LaneRoute (sampler.h); `texLevel` the
    // route's level.
    std::uint8_t texRoute[kTextureStages] = {};
    const MipLevel* texLevel[kTextureStages];
};

struct KernelTable;
// Runs the whole program of m.prog on these kernels (flow control included).
void ExecuteWithTable(Machine& m, const KernelTable& kernels);

struct KernelTable {
    Kernel k[int(Kind::Count)] = {};
    void (*execute)(Machine&, const KernelTable&) = ExecuteWithTable;
    const char* name = "plain";  // the instruction set of the vector kernels
    // Kernels that read c# sources marked `uniform` from the constant store itself (ConstRow)
    // instead of from broadcast registers; the executor broadcasts only what others read.
    bool readsUniform[int(Kind::Count)] = {};
    // A kernel made for one instruction's kind, write mask and modifiers, reading every source
    // as 16 lanes of its register (c# from its broadcast register), for batches where every lane
    // runs; null when the instruction has none. It gives the same bits as the general kernel.
    Kernel (*fastKernel)(const Op& op) = nullptr;
    // Batch set-up in this instruction set's widest stores (null: the portable loops): a
    // register set to one value per component, and a register copied.
    void (*fill)(Lanes& l, const float v[4]) = nullptr;
    void (*copy)(Lanes& to, const Lanes& from) = nullptr;
};

// The instruction set the Best path runs on this machine ("AVX3", "AVX2", ...).
const char* SimdTargetName();
// The vector kernels of every instruction set that was compiled in and that this CPU runs, so
// that tests can hold each of them against the plain path.
std::vector<const KernelTable*> AllSimdKernels();

// A shader that runs on the given kernels (CreateShaderFromProgram picks them by ExecPath);
// `rewrite` as for Translate.
std::unique_ptr<Shader> CreateShaderWithKernels(const Program& program, ShaderType expected,
                                                std::string& error, const KernelTable& kernels,
                                                bool rewrite = true);

// The plain path: every kernel a loop over the lanes.
const KernelTable& ScalarKernels();
// The widest SIMD path this CPU runs (falls back to the plain kernels where SIMD does not pay).
const KernelTable& SimdKernels();
// Texture, quad and register kernels, the same in both paths (exec_texture.cpp).
void AddSharedKernels(KernelTable& table);

// c# as the program sees it: its def, else the library's value (index < kVertexConstants).
inline const float* ConstRow(const Machine& m, std::uint32_t index) {
    return m.prog->hasDefF[index] ? m.prog->defF[index] : m.constants->f[index];
}
inline std::int32_t IntConst(const Machine& m, std::uint32_t index, int c) {
    if (index >= 16) return 0;
    if (m.prog->hasDefI & (1u << index)) return m.prog->defI[index][c];
    return m.constants->i[index][c];
}
inline bool BoolConst(const Machine& m, std::uint32_t index) {
    if (index >= 16) return false;
    if (m.prog->hasDefB & (1u << index)) return (m.prog->defB >> index) & 1u;
    return (m.constants->b >> index) & 1u;
}

// Reads a relatively addressed source into its scratch register (exec.cpp).
void ResolveRelative(Machine& m, const SrcOp& s, int slot);

// The lanes that channel c of a source reads: one component row of its register, at the
// row's byte offset from the register array (a relative read's rows are its scratch register's).
inline const float* SourceRow(const Machine& m, const SrcOp& s, int c) {
    return reinterpret_cast<const float*>(reinterpret_cast<const char*>(m.regs) + s.row[c]);
}

// The four channel addresses of a source, relative reads resolved.
inline void Source(Machine& m, const SrcOp& s, int slot, const float* p[4]) {
    if (s.relative) ResolveRelative(m, s, slot);
    for (int c = 0; c < 4; ++c) p[c] = SourceRow(m, s, c);
}

inline float ApplyMod(const SrcOp& s, float v) {
    return math::FromBits((math::Bits(v) & s.andMask) ^ s.xorMask);
}

// Lanes whose component c this instruction writes: the active lanes, narrowed by the predicate.
inline std::uint32_t LaneMask(const Machine& m, const Op& op, int c) {
    if (!op.predicated) return m.active;
    std::uint32_t p = m.p0[op.predSwizzle[c]];
    return m.active & (op.predNot ? ~p : p);
}

// saturate: [0, 1], with NaN going to 0.
inline float Saturate(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// The destination register, or -1 when o#[aL] points past the outputs.
inline int DestReg(const Machine& m, const Op& op) {
    if (!op.dst.relative) return op.dst.reg;
    std::int64_t r = std::int64_t(op.dst.reg) + m.aL;
    if (r < kOutBase || r >= kOutBase + 12) return -1;
    return int(r);
}

// Writes the result register (kResultReg) through the write mask, saturate and lane mask.
void WriteResult(Machine& m, const Op& op);

// Per-lane comparison of ifc, breakc and setp.
inline bool Compare(std::uint8_t code, float a, float b) {
    switch (Comparison(code)) {
        case Comparison::Gt:
            return a > b;
        case Comparison::Eq:
            return a == b;
        case Comparison::Ge:
            return a >= b;
        case Comparison::Lt:
            return a < b;
        case Comparison::Ne:
            return a != b;
        case Comparison::Le:
            return a <= b;
    }
    return false;
}

}  // namespace dev::shader
