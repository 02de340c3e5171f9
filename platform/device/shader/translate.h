// translate.h: the internal form the executor runs, made once per program at load.
//
// Every operand is decoded here, never while running: a source becomes one machine register and
// component per output channel (the swizzle resolved) plus two bit masks that apply its modifier
// (and/xor on the sign bit), a destination becomes a register, a write mask and a saturate flag,
// and flow control becomes jumps with their targets resolved. Constants that a program reads
// without relative addressing get a register of their own, broadcast once per batch for the
// kernels that want 16 lanes of them; the vector kernels read them in place (SrcOp::uniform).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/shader/program.h"
#include "device/shader/shader.h"

namespace dev::shader {

enum class Kind : std::uint8_t {
    // component-wise and dot-product arithmetic
    Mov,
    Add,
    Mul,
    Mad,
    Dp3,
    Dp4,
    Dp2Add,
    Min,
    Max,
    Slt,
    Sge,
    Abs,
    Frc,
    Lrp,
    Cmp,
    Crs,
    Nrm,
    Rcp,
    Rsq,
    Sgn,
    Lit,
    Dst,
    // transcendental (our own routines, lane by lane)
    Exp,
    Log,
    Pow,
    SinCos,
    // registers without float lanes
    MovA,
    SetP,
    // pixel quads and textures
    Dsx,
    Dsy,
    Tex,
    TexLdl,
    TexLdd,
    TexKill,
    // flow control
    IfUniform,
    ElseUniform,
    EndIfUniform,  // b# conditions: no lane masks
    IfLanes,
    ElseLanes,
    EndIfLanes,  // p0 / ifc conditions
    Rep,
    EndRep,
    Loop,
    EndLoop,
    Break,
    BreakC,
    BreakP,
    Call,
    CallNzB,
    CallNzP,
    Ret,
    Label,
    End,
    Nop,
    Count
};

// Machine register files, as ranges of Lanes in the machine's register array.
constexpr int kMaxTemps = 32;
constexpr int kScratchTemp = kMaxTemps;  // hidden temp for m#x# writing over its source
constexpr int kTempBase = 0;             // r0..r31, scratch
constexpr int kInputBase = kTempBase + kMaxTemps + 1;  // v0..v15
constexpr int kTexBase = kInputBase + 16;              // t0..t7 (ps_2_x)
constexpr int kOutBase =
    kTexBase + 8;  // vs: oPos oFog oPts oD0 oD1 oT0-7 / o0-o11; ps: oC0-3 oDepth
constexpr int kOutCount = 16;
constexpr int kMiscBase = kOutBase + kOutCount;   // vPos, vFace
constexpr int kSrcScratchBase = kMiscBase + 2;    // one per source operand, for relative reads
constexpr int kResultReg = kSrcScratchBase + 4;   // where a kernel builds its result
constexpr int kGatherCacheBase = kResultReg + 1;  // recent c[a0] reads of the vector path
constexpr int kGatherCacheSize = 8;
constexpr int kConstBase = kGatherCacheBase + kGatherCacheSize;  // broadcast constants follow
// Output register numbers inside the output range.
constexpr int kOutPos = 0, kOutFog = 1, kOutPts = 2, kOutColor0 = 3, kOutTex0 = 5;
constexpr int kOutDepth = 4;  // pixel programs

struct SrcOp {
    std::uint16_t reg[4] = {0, 0, 0, 0};  // machine register per channel
    std::uint8_t comp[4] = {0, 1, 2, 3};  // component per channel
    // Per channel, the byte offset of its component row from the first register (reg, comp
    // as one number, set once the program is translated): the kernels read a source row
    // with one add instead of two look-ups and a multiply-add each time.
    std::uint32_t row[4] = {0, 0, 0, 0};
    std::uint32_t andMask = 0xFFFFFFFFu;  // modifier: (bits & andMask) ^ xorMask
    std::uint32_t xorMask = 0;
    bool negate = false;           // NOT on a b#/p0 operand
    bool uniform = false;          // c# without relative addressing: one value for all lanes
    bool relative = false;         // resolved at run time into kSrcScratchBase + slot
    RegType type = RegType::Temp;  // for relative reads and b#/i#/p0/s# operands
    std::uint32_t index = 0;
    std::uint8_t swizzle[4] = {0, 1, 2, 3};
    RegType relType = RegType::Addr;
    std::uint8_t relComponent = 0;
    // c[a0.n + k] in the vector path: its read's key (index, component, swizzle; never 0) and
    // the gather cache slot it looks in, distinct from the other sources of its instruction
    // (set once the program is translated).
    std::uint32_t gatherKey = 0;
    std::uint8_t gatherSlot = 0;
};

struct DstOp {
    std::uint16_t reg = kResultReg;
    std::uint8_t mask = 0xF;
    bool saturate = false;
    bool relative = false;  // vs_3_0 o#[aL]: reg is the base, aL is added at run time
};

struct Op {
    Kind kind = Kind::Nop;
    std::uint8_t control = 0;  // Comparison, TexVariant
    bool predicated = false;
    bool predNot = false;
    std::uint8_t predSwizzle[4] = {0, 1, 2, 3};
    std::uint8_t srcCount = 0;
    DstOp dst;
    SrcOp src[4];
    std::int32_t target = -1;  // jump target (op index) for flow control
    std::uint32_t index = 0;   // b#, i#, sampler stage, label
    std::uint8_t samplerSwizzle[4] = {0, 1, 2, 3};
    bool pixelGradients = false;  // implicit LOD from the quad (pixel programs)
    bool direct = false;          // a kernel may write channel by channel into the destination
};

struct ConstSlot {
    std::uint16_t index;  // c#
    std::uint16_t reg;    // machine register
};

struct Translated {
    ShaderInfo info;
    std::vector<Op> ops;
    std::vector<ConstSlot> constSlots;
    // Instructions of the straight-line start that read only constants (and each other's
    // results): the executor runs them whenever the constants change instead of in each batch,
    // their destinations staying put in between (translate.cpp, HoistUniform).
    std::vector<Op> uniformOps;
    int registerCount = kConstBase;
    // Temp components that may be read before this batch writes them, cleared per batch so that
    // no value leaks from one batch into the next: (register, component mask).
    std::vector<std::pair<std::uint16_t, std::uint8_t>> clearTemps;
    bool usesA0 = false;
    // Output components the program may leave unwritten in some lane: they start as (0, 0, 0, 1).
    std::uint8_t initOutputs[kOutCount] = {};
    // def / defi / defb of the program, overriding the library's values
    float defF[kVertexConstants][4] = {};
    std::uint8_t hasDefF[kVertexConstants] = {};
    bool anyDefF = false;
    std::int32_t defFirst = std::int32_t(kVertexConstants),
                 defLast = -1;  // the range of c# that have a def
    std::int32_t defI[16][4] = {};
    std::uint16_t hasDefI = 0;
    std::uint16_t defB = 0, hasDefB = 0;
    // inputs copied into machine registers: (machine register, job slot)
    struct Copy {
        std::uint16_t reg;
        std::uint8_t slot;
        std::uint8_t mask;
    };
    std::vector<Copy> inputCopies;
    // Bit n: v# n is one of them. A relative read of any other v# gives 0, as one out of range
    // does: its register holds whatever an earlier batch or program left there.
    std::uint16_t copiedInputs = 0;
    std::vector<Copy> outputCopies;
    std::uint16_t usedOutputs = 0;  // bit per output register written
    bool usesVPos = false, usesVFace = false;
    bool clampColors = false;  // vs_2_x: oD# and oFog clamp to [0, 1]
};

// Translates a program the reader accepted. Returns 0, or -1 with a cause in `error` when the
// program uses something the executor cannot run (the reader should have refused it). With
// `rewrite` false every instruction stays as the program wrote it, with no mov forwarded and
// nothing run once per constant change: the form the tests hold the rewritten one against.
int Translate(const Program& program, Translated& out, std::string& error, bool rewrite = true);

// Makes the runnable shader from an accepted program (CreateShader without the reader).
std::unique_ptr<Shader> CreateShaderFromProgram(const Program& program, ShaderType expected,
                                                std::string& error, ExecPath path = ExecPath::Best);

}  // namespace dev::shader
