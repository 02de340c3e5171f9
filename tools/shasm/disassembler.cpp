// disassembler.cpp: tokens to assembly text, through the device's reader in its structure-only
// mode, so a program the device refuses is still printed (that is when people look at one), and
// every field it keeps comes out in a form the assembler reads back to the same tokens. The
// validating read gives the verdict, printed as the first line.
#include <cstdio>
#include <cstring>
#include <string>

#include "device/shader/opcode_table.h"
#include "device/shader/reader.h"
#include "shasm/shasm.h"

namespace shasm {
namespace {

using namespace dev::shader;

// Prints a token array in two stages: a structural read builds a Program, then each instruction
// becomes one line of text. Disassemble reads the tokens a second time, with validation, only to
// fill valid and verdict. InstructionText builds the line from small helpers that return
// fragments, and a default such as a full mask gives an empty fragment, so callers can join them
// without tests. The helpers keep no state; the model is handed down because register names depend
// on it.
const char kComponents[] = "xyzw";

// A register type without a name for this model prints as "?", since a std::string must not be
// built from a null pointer. When numbered comes back false the index is left out.
std::string RegisterText(Model model, RegType type, std::uint32_t index) {
    bool numbered = true;
    const char* name = RegisterName(model, type, index, numbered);
    if (name == nullptr) return "?";
    return numbered ? std::string(name) + std::to_string(index) : std::string(name);
}

// Bit c of the mask selects component c, so 0x5 gives ".xz". The full mask 0xF is the default and
// prints nothing.
std::string MaskText(std::uint8_t mask) {
    if (mask == 0xF) return "";
    std::string s = ".";
    for (int c = 0; c < 4; ++c) {
        if (mask & (1 << c)) s += kComponents[c];
    }
    return s;
}

// The shortest spelling: trailing repeats of the last component are implied.
std::string SwizzleText(const std::uint8_t swizzle[4]) {
    if (swizzle[0] == 0 && swizzle[1] == 1 && swizzle[2] == 2 && swizzle[3] == 3) return "";
    // {0,1,1,1} shrinks n from 4 to 2 and prints ".xy"; {0,0,0,0} stops at n = 1 and prints ".x".
    // The n > 1 test keeps one letter and keeps swizzle[n - 2] inside the array.
    int n = 4;
    while (n > 1 && swizzle[n - 2] == swizzle[n - 1]) --n;
    std::string s = ".";
    for (int c = 0; c < n; ++c) s += kComponents[swizzle[c]];
    return s;
}

// The component must be 0 to 3, as it indexes kComponents; the loop register ignores it.
std::string RelativeText(Model model, RegType type, std::uint8_t component) {
    if (type == RegType::Loop) return "[aL]";
    (void)model;
    return std::string("[a0.") + kComponents[component] + "]";
}

// The order of the pieces matters: sign or "!", register, "_abs", then swizzle. AbsNeg contributes
// at both ends, the '-' in front and "_abs" behind.
std::string SrcText(Model model, const SrcParam& s) {
    std::string out;
    if (s.mod == SrcMod::Neg || s.mod == SrcMod::AbsNeg) out += '-';
    if (s.mod == SrcMod::Not) out += '!';
    if (s.relative && s.type == RegType::Const) {
        // c[a0.x + 12], as our sources index the constant file
        std::string address = RelativeText(model, s.relType, s.relComponent);
        // Strips the brackets from "[a0.x]" so that the offset can go inside the new pair. Index
        // 12 gives "c[a0.x + 12]", index 0 just "c[a0.x]".
        out += "c[" + address.substr(1, address.size() - 2);
        if (s.index != 0) out += " + " + std::to_string(s.index);
        out += "]";
    } else {
        out += RegisterText(model, s.type, s.index);
        if (s.relative) out += RelativeText(model, s.relType, s.relComponent);
    }
    if (s.mod == SrcMod::Abs || s.mod == SrcMod::AbsNeg) out += "_abs";
    out += SwizzleText(s.swizzle);
    return out;
}

std::string DstText(Model model, const DstParam& d) {
    std::string out = RegisterText(model, d.type, d.index);
    if (d.relative) out += RelativeText(model, d.relType, d.relComponent);
    return out + MaskText(d.writeMask);
}

std::string ResultMods(const DstParam& d) {
    std::string s;
    if (d.saturate) s += "_sat";
    if (d.partialPrecision) s += "_pp";
    if (d.centroid) s += "_centroid";
    return s;
}

// The literal is held as raw bits, so they are copied into a float, not converted: 0x3F800000
// prints as 1. Nine significant digits are enough for any finite float to read back to the same
// value.
std::string FloatText(std::int32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double(f));
    return text;
}

// The opcode must be one FindOpcode knows, because info is used without a null test.
std::string InstructionText(Model model, const Instruction& ins) {
    const OpcodeInfo* info = FindOpcode(std::uint16_t(ins.op));
    std::string line;
    if (ins.predicated) {
        // Appended piece by piece: "(" + SrcText(...) is the prepend into a temporary that g++ 12
        // at -O3 takes for an overlapping copy (-Wrestrict).
        line.append("(").append(SrcText(model, ins.predicate)).append(") ");
    }
    if (ins.op == Opcode::Dcl) {
        line += "dcl";
        bool plain =
            (model == Model::Ps20 || model == Model::Ps2x) || ins.dst.type == RegType::MiscType;
        // Samplers are tested before plain, so they get their type suffix on the ps 2.x models
        // too. Otherwise a usage is printed only where plain is false, and a usage index of 0 is
        // left implied.
        if (ins.dst.type == RegType::Sampler) {
            line += std::string("_") + SamplerTypeName(ins.samplerType);
        } else if (!plain) {
            line += std::string("_") + UsageName(ins.usage);
            if (ins.usageIndex != 0) line += std::to_string(ins.usageIndex);
        }
        return line + ResultMods(ins.dst) + " " + DstText(model, ins.dst);
    }
    // One opcode covers three mnemonics, told apart by control; any value other than Project or
    // Bias prints as texld.
    if (ins.op == Opcode::Tex) {
        line += ins.control == std::uint8_t(TexVariant::Project) ? "texldp"
                : ins.control == std::uint8_t(TexVariant::Bias)  ? "texldb"
                                                                 : "texld";
    } else {
        line += info->name;
    }
    // For comparison opcodes the same control field holds the comparison, so its meaning depends
    // on the opcode.
    if (info->comparison) line += ComparisonSuffix(Comparison(ins.control));
    if (ins.hasDst) line += ResultMods(ins.dst);
    std::string operands;
    auto add = [&](const std::string& s) { operands += (operands.empty() ? " " : ", ") + s; };
    if (ins.hasDst) add(DstText(model, ins.dst));
    // The def shapes take their values from the literal, not from src. DefF passes the integer
    // view of the literal so that FloatText gets the exact bits.
    switch (info->shape) {
        case Shape::DefF:
            for (int k = 0; k < 4; ++k) add(FloatText(ins.literal.i[k]));
            break;
        case Shape::DefI:
            for (int k = 0; k < 4; ++k) add(std::to_string(ins.literal.i[k]));
            break;
        case Shape::DefB:
            add(ins.literal.b ? "true" : "false");
            break;
        default:
            for (int k = 0; k < ins.srcCount; ++k) add(SrcText(model, ins.src[k]));
            break;
    }
    return line + operands;
}

}  // namespace

// ok says the tokens could be decoded and printed, valid that the device accepts them; a refused
// program can have ok true and valid false. If the structural read fails, its message is in error
// and no text is built.
DisassembleResult Disassemble(const std::uint32_t* tokens, std::size_t count) {
    DisassembleResult result;
    Program program;
    if (ReadProgramChecked(tokens, count, program, result.error, nullptr, ReadMode::Structure) !=
        ReadError::None) {
        return result;
    }
    // A separate Program keeps the validating read away from the one about to be printed.
    Program validated;
    result.valid = ReadProgramChecked(tokens, count, validated, result.verdict) == ReadError::None;
    Model model;
    ModelOf(program.type, program.major, program.minor, model);
    if (!result.valid) result.text = "; validator: refused: " + result.verdict + "\n";
    result.text += std::string(ModelName(model)) + "\n";
    int depth = 0;
    for (const Instruction& ins : program.instructions) {
        const OpcodeInfo* info = FindOpcode(std::uint16_t(ins.op));
        bool closes = info->flow == Flow::EndIf || info->flow == Flow::EndLoop ||
                      info->flow == Flow::EndRep || info->flow == Flow::Else;
        // Closing instructions step out before their own line is printed. Else both closes and
        // opens, so if, add, else, add, endif print at depths 0, 1, 0, 1, 0. An unmatched close
        // must not take depth below zero, as the cast to size_t would then ask for an enormous
        // indent.
        if (closes && depth > 0) --depth;
        result.text +=
            std::string(std::size_t(depth) * 4, ' ') + InstructionText(model, ins) + "\n";
        if (info->flow == Flow::If || info->flow == Flow::Loop || info->flow == Flow::Rep ||
            info->flow == Flow::Else) {
            ++depth;
        }
    }
    result.ok = true;
    return result;
}

}  // namespace shasm
