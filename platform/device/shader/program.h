// program.h: a shader program as the reader leaves it, one decoded Instruction per
// instruction token, before translation. The reader guarantees that every register, mask,
// swizzle, modifier and flow-control construct in a Program is allowed by its version, so the
// translator and the executor never see bytecode they must refuse. (A Program read for tools
// with ReadMode::Structure, reader.h, has its structure checked only and is never run.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/shader/opcodes.h"

namespace dev::shader {

struct SrcParam {
    RegType type = RegType::Temp;
    std::uint32_t index = 0;
    std::uint8_t swizzle[4] = {0, 1, 2, 3};  // source component read for x, y, z, w
    SrcMod mod = SrcMod::None;
    bool relative = false;            // index += relType[relIndex].relComponent
    RegType relType = RegType::Addr;  // a0 (Addr) or aL (Loop)
    std::uint32_t relIndex = 0;
    std::uint8_t relComponent = 0;
};

struct DstParam {
    RegType type = RegType::Temp;
    std::uint32_t index = 0;
    std::uint8_t writeMask = 0xF;  // bit 0 x ... bit 3 w
    bool saturate = false;
    bool partialPrecision = false;
    bool centroid = false;
    std::int8_t shift = 0;  // ps result shift; always 0 in the models we accept
    bool relative = false;  // vs_3_0 o#[aL]
    RegType relType = RegType::Loop;
    std::uint32_t relIndex = 0;
    std::uint8_t relComponent = 0;
};

struct Instruction {
    Opcode op = Opcode::Nop;
    std::uint8_t control = 0;  // bits 16-23: Comparison for ifc/breakc/setp, TexVariant for tex
    bool predicated = false;
    SrcParam predicate;  // p0 with swizzle; mod Not for "!p0"
    bool hasDst = false;
    DstParam dst;
    int srcCount = 0;
    SrcParam src[4];
    // dcl: the declaration token decoded
    DeclUsage usage = DeclUsage::Position;
    std::uint8_t usageIndex = 0;
    SamplerType samplerType = SamplerType::Unknown;
    // def / defi / defb: the literal
    union {
        float f[4];
        std::int32_t i[4];
        std::uint32_t b;
    } literal = {{0, 0, 0, 0}};
    std::uint32_t tokenOffset = 0;  // index of the instruction token in the stream, for messages
};

struct Program {
    ShaderType type = ShaderType::Vertex;
    std::uint8_t major = 2;
    std::uint8_t minor = 0;                 // 0, 1 (2_x) or 0xFF (_sw, refused)
    std::vector<Instruction> instructions;  // comments and the end token are not kept
};

// Reads and validates a token stream. Returns 0 and fills `out`, or -1 with a one-line cause in
// `error` (the caller logs it). Never reads outside [tokens, tokens + count).
int ReadProgram(const std::uint32_t* tokens, std::size_t count, Program& out, std::string& error);

}  // namespace dev::shader
