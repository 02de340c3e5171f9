// opcodes.h: the numbers of the shader bytecode (opcodes, register types, modifiers, usages),
// shared by the reader, the executor and the assembler. The tables of names and operand
// shapes live in opcode_table.h.
#pragma once

#include <cstdint>

#include "device/sampler/sampler_type.h"

namespace dev::shader {

// The numbers of the token format, packed as tables.
// clang-format off
enum class Opcode : std::uint16_t {
    Nop = 0, Mov = 1, Add = 2, Sub = 3, Mad = 4, Mul = 5, Rcp = 6, Rsq = 7, Dp3 = 8, Dp4 = 9,
    Min = 10, Max = 11, Slt = 12, Sge = 13, Exp = 14, Log = 15, Lit = 16, Dst = 17, Lrp = 18,
    Frc = 19, M4x4 = 20, M4x3 = 21, M3x4 = 22, M3x3 = 23, M3x2 = 24, Call = 25, CallNz = 26,
    Loop = 27, Ret = 28, EndLoop = 29, Label = 30, Dcl = 31, Pow = 32, Crs = 33, Sgn = 34,
    Abs = 35, Nrm = 36, SinCos = 37, Rep = 38, EndRep = 39, If = 40, IfC = 41, Else = 42,
    EndIf = 43, Break = 44, BreakC = 45, MovA = 46, DefB = 47, DefI = 48,
    TexKill = 65, Tex = 66, ExpP = 78, LogP = 79, Cnd = 80, Def = 81, Cmp = 88, Dp2Add = 90,
    Dsx = 91, Dsy = 92, TexLdd = 93, SetP = 94, TexLdl = 95, BreakP = 96,
    Phase = 0xFFFD, Comment = 0xFFFE, End = 0xFFFF,
};

enum class RegType : std::uint8_t {
    Temp = 0, Input = 1, Const = 2, Addr = 3 /* vs a0; ps t# (Texture) */, RastOut = 4,
    AttrOut = 5, Output = 6 /* oT# before vs_3_0, o# in vs_3_0 */, ConstInt = 7, ColorOut = 8,
    DepthOut = 9, Sampler = 10, Const2 = 11, Const3 = 12, Const4 = 13, ConstBool = 14, Loop = 15,
    TempFloat16 = 16, MiscType = 17, Label = 18, Predicate = 19,
};
constexpr RegType kRegTexture = RegType::Addr;  // the same number in pixel programs

// The c# registers a vertex program of any model may name: the device's capability, which the
// reader checks and every constant store is sized by (capability.cpp says why this many).
constexpr std::uint32_t kVertexConstants = 1024;

enum class SrcMod : std::uint8_t {
    None = 0, Neg = 1, Bias = 2, BiasNeg = 3, Sign = 4, SignNeg = 5, Comp = 6, X2 = 7, X2Neg = 8,
    Dz = 9, Dw = 10, Abs = 11, AbsNeg = 12, Not = 13,
};

enum class Comparison : std::uint8_t { Gt = 1, Eq = 2, Ge = 3, Lt = 4, Ne = 5, Le = 6 };

enum class DeclUsage : std::uint8_t {
    Position = 0, BlendWeight = 1, BlendIndices = 2, Normal = 3, PSize = 4, TexCoord = 5,
    Tangent = 6, Binormal = 7, TessFactor = 8, PositionT = 9, Color = 10, Fog = 11, Depth = 12,
    Sample = 13,
};
// clang-format on

// Bits 16-23 of a texld instruction token.
enum class TexVariant : std::uint8_t { Plain = 0, Project = 1, Bias = 2 };

enum class ShaderType : std::uint8_t { Vertex, Pixel };

}  // namespace dev::shader
