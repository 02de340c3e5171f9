// opcode_table.h: what each opcode looks like and which shader model may use it, and which
// registers each model has. The reader validates against these tables and the assembler and
// disassembler take their names from them, so text and tokens can never disagree.
#pragma once

#include <cstdint>
#include <string_view>

#include "device/shader/opcodes.h"

namespace dev::shader {

// The six models we run, one bit each so a table row can name several.
enum class Model : std::uint8_t { Vs20, Vs2x, Vs30, Ps20, Ps2x, Ps30 };
constexpr std::uint8_t ModelBit(Model m) {
    return std::uint8_t(1u << unsigned(m));
}
constexpr std::uint8_t kVs20 = 1, kVs2x = 2, kVs30 = 4, kPs20 = 8, kPs2x = 16, kPs30 = 32;
constexpr std::uint8_t kVsAll = kVs20 | kVs2x | kVs30;
constexpr std::uint8_t kPsAll = kPs20 | kPs2x | kPs30;
constexpr std::uint8_t kAllModels = kVsAll | kPsAll;
constexpr std::uint8_t kFlowModels = kVsAll | kPs2x | kPs30;        // static flow control
constexpr std::uint8_t kExtModels = kVs2x | kVs30 | kPs2x | kPs30;  // predication, dynamic flow

// Model of a version token's fields; false for anything we do not run (1.x, _sw, 4.0, ...).
bool ModelOf(ShaderType type, int major, int minor, Model& out);
bool IsVertex(Model m);
bool IsModel30(Model m);
const char* ModelName(Model m);  // "vs_2_0" ...

// The operand layout after the instruction token.
enum class Shape : std::uint8_t {
    Plain,  // [dst] src*
    Dcl,    // declaration token, dst
    DefF,   // dst, four float32
    DefI,   // dst, four int32
    DefB,   // dst, one DWORD
};

// Flow-control role, for nesting checks.
enum class Flow : std::uint8_t {
    None,
    If,
    Else,
    EndIf,
    Loop,
    EndLoop,
    Rep,
    EndRep,
    Break,
    Call,
    Ret,
    Label,
};

struct OpcodeInfo {
    Opcode op;
    const char* name;     // assembler mnemonic without suffixes
    std::uint8_t models;  // Model bits that may use it
    bool hasDst;
    std::uint8_t srcCount;  // for sincos: the 3.0 count; 2.x adds two constants
    std::uint8_t slots;     // instruction slots it takes
    Shape shape;
    Flow flow;
    bool comparison;  // bits 16-23 carry a Comparison
    bool texture;     // samples a texture (ps_2_0 texture slot, no _sat)
};

// Row for an opcode number, or null when the number is not one we know in SM2/3.
const OpcodeInfo* FindOpcode(std::uint16_t op);
// Row for a mnemonic (lower case, no suffix), or null. "texld", "texldp", "texldb" share op 66
// and are told apart by `control`.
const OpcodeInfo* FindOpcodeByName(std::string_view name, std::uint8_t& control);
// Source count of `info` in model m (sincos takes two extra constants before 3.0).
int SourceCount(const OpcodeInfo& info, Model m);

// Registers: how many of `type` the model has (0 = none).
std::uint32_t RegisterCount(Model m, RegType type);
// Assembler spelling of a register type in model m: "r", "c", "oPos" ... Registers with fixed
// names (RastOut, MiscType, DepthOut, Loop) print whole: index is part of the name.
// Returns null for a type the model has not.
const char* RegisterName(Model m, RegType type, std::uint32_t index, bool& numbered);

const char* ComparisonSuffix(Comparison c);  // "_gt" ...
const char* UsageName(DeclUsage u);          // "position" ...
const char* SamplerTypeName(SamplerType t);  // "2d", "cube", "volume"
constexpr int kUsageCount = 14;

// ps_2_0 source swizzles other than these need the arbitrary-swizzle capability.
bool IsPs20Swizzle(std::uint8_t swizzle);

}  // namespace dev::shader
