// opcode_table.cpp: the rows of the opcode table and the per-model register files. Changing a
// row changes what the reader accepts and what the assembler writes, together.
#include "device/shader/opcode_table.h"

#include <cstring>

namespace dev::shader {
namespace {

using O = Opcode;
using S = Shape;
using F = Flow;

// One row per opcode we accept in SM2/3. Slots follow the model pages; they only feed the
// length limits.
// clang-format off
constexpr OpcodeInfo kOpcodes[] = {
    // op           name       models        dst   src slot shape    flow        cmp    tex
    {O::Nop,      "nop",      kAllModels,   false, 0, 1, S::Plain, F::None,    false, false},
    {O::Mov,      "mov",      kAllModels,   true,  1, 1, S::Plain, F::None,    false, false},
    {O::Add,      "add",      kAllModels,   true,  2, 1, S::Plain, F::None,    false, false},
    {O::Sub,      "sub",      kAllModels,   true,  2, 1, S::Plain, F::None,    false, false},
    {O::Mad,      "mad",      kAllModels,   true,  3, 1, S::Plain, F::None,    false, false},
    {O::Mul,      "mul",      kAllModels,   true,  2, 1, S::Plain, F::None,    false, false},
    {O::Rcp,      "rcp",      kAllModels,   true,  1, 1, S::Plain, F::None,    false, false},
    {O::Rsq,      "rsq",      kAllModels,   true,  1, 1, S::Plain, F::None,    false, false},
    {O::Dp3,      "dp3",      kAllModels,   true,  2, 1, S::Plain, F::None,    false, false},
    {O::Dp4,      "dp4",      kAllModels,   true,  2, 1, S::Plain, F::None,    false, false},
    {O::Min,      "min",      kAllModels,   true,  2, 1, S::Plain, F::None,    false, false},
    {O::Max,      "max",      kAllModels,   true,  2, 1, S::Plain, F::None,    false, false},
    {O::Slt,      "slt",      kVsAll,       true,  2, 1, S::Plain, F::None,    false, false},
    {O::Sge,      "sge",      kVsAll,       true,  2, 1, S::Plain, F::None,    false, false},
    {O::Exp,      "exp",      kAllModels,   true,  1, 1, S::Plain, F::None,    false, false},
    {O::Log,      "log",      kAllModels,   true,  1, 1, S::Plain, F::None,    false, false},
    {O::Lit,      "lit",      kVsAll,       true,  1, 3, S::Plain, F::None,    false, false},
    {O::Dst,      "dst",      kVsAll,       true,  2, 1, S::Plain, F::None,    false, false},
    {O::Lrp,      "lrp",      kAllModels,   true,  3, 2, S::Plain, F::None,    false, false},
    {O::Frc,      "frc",      kAllModels,   true,  1, 1, S::Plain, F::None,    false, false},
    {O::M4x4,     "m4x4",     kAllModels,   true,  2, 4, S::Plain, F::None,    false, false},
    {O::M4x3,     "m4x3",     kAllModels,   true,  2, 3, S::Plain, F::None,    false, false},
    {O::M3x4,     "m3x4",     kAllModels,   true,  2, 4, S::Plain, F::None,    false, false},
    {O::M3x3,     "m3x3",     kAllModels,   true,  2, 3, S::Plain, F::None,    false, false},
    {O::M3x2,     "m3x2",     kAllModels,   true,  2, 2, S::Plain, F::None,    false, false},
    {O::Call,     "call",     kFlowModels,  false, 1, 2, S::Plain, F::Call,    false, false},
    {O::CallNz,   "callnz",   kFlowModels,  false, 2, 3, S::Plain, F::Call,    false, false},
    {O::Loop,     "loop",     kVsAll | kPs30, false, 2, 3, S::Plain, F::Loop,  false, false},
    {O::Ret,      "ret",      kFlowModels,  false, 0, 1, S::Plain, F::Ret,     false, false},
    {O::EndLoop,  "endloop",  kVsAll | kPs30, false, 0, 2, S::Plain, F::EndLoop, false, false},
    {O::Label,    "label",    kFlowModels,  false, 1, 0, S::Plain, F::Label,   false, false},
    {O::Dcl,      "dcl",      kAllModels,   true,  0, 0, S::Dcl,   F::None,    false, false},
    {O::Pow,      "pow",      kAllModels,   true,  2, 3, S::Plain, F::None,    false, false},
    {O::Crs,      "crs",      kAllModels,   true,  2, 2, S::Plain, F::None,    false, false},
    {O::Sgn,      "sgn",      kVsAll,       true,  3, 3, S::Plain, F::None,    false, false},
    {O::Abs,      "abs",      kAllModels,   true,  1, 1, S::Plain, F::None,    false, false},
    {O::Nrm,      "nrm",      kAllModels,   true,  1, 3, S::Plain, F::None,    false, false},
    {O::SinCos,   "sincos",   kAllModels,   true,  1, 8, S::Plain, F::None,    false, false},
    {O::Rep,      "rep",      kFlowModels,  false, 1, 3, S::Plain, F::Rep,     false, false},
    {O::EndRep,   "endrep",   kFlowModels,  false, 0, 2, S::Plain, F::EndRep,  false, false},
    {O::If,       "if",       kFlowModels,  false, 1, 3, S::Plain, F::If,      false, false},
    {O::IfC,      "if",       kExtModels,   false, 2, 3, S::Plain, F::If,      true,  false},
    {O::Else,     "else",     kFlowModels,  false, 0, 1, S::Plain, F::Else,    false, false},
    {O::EndIf,    "endif",    kFlowModels,  false, 0, 1, S::Plain, F::EndIf,   false, false},
    {O::Break,    "break",    kExtModels,   false, 0, 1, S::Plain, F::Break,   false, false},
    {O::BreakC,   "break",    kExtModels,   false, 2, 3, S::Plain, F::Break,   true,  false},
    {O::MovA,     "mova",     kVsAll,       true,  1, 1, S::Plain, F::None,    false, false},
    {O::DefB,     "defb",     kFlowModels,  true,  0, 0, S::DefB,  F::None,    false, false},
    {O::DefI,     "defi",     kFlowModels,  true,  0, 0, S::DefI,  F::None,    false, false},
    {O::TexKill,  "texkill",  kPsAll,       true,  0, 1, S::Plain, F::None,    false, true},
    {O::Tex,      "texld",    kPsAll,       true,  2, 1, S::Plain, F::None,    false, true},
    {O::ExpP,     "expp",     kVsAll,       true,  1, 1, S::Plain, F::None,    false, false},
    {O::LogP,     "logp",     kVsAll,       true,  1, 1, S::Plain, F::None,    false, false},
    {O::Def,      "def",      kAllModels,   true,  0, 0, S::DefF,  F::None,    false, false},
    {O::Cmp,      "cmp",      kPsAll,       true,  3, 1, S::Plain, F::None,    false, false},
    {O::Dp2Add,   "dp2add",   kPsAll,       true,  3, 2, S::Plain, F::None,    false, false},
    {O::Dsx,      "dsx",      kPs2x | kPs30, true, 1, 2, S::Plain, F::None,    false, false},
    {O::Dsy,      "dsy",      kPs2x | kPs30, true, 1, 2, S::Plain, F::None,    false, false},
    {O::TexLdd,   "texldd",   kPs2x | kPs30, true, 4, 3, S::Plain, F::None,    false, true},
    {O::SetP,     "setp",     kExtModels,   true,  2, 1, S::Plain, F::None,    true,  false},
    {O::TexLdl,   "texldl",   kVs30 | kPs30, true, 2, 2, S::Plain, F::None,    false, true},
    {O::BreakP,   "breakp",   kExtModels,   false, 1, 3, S::Plain, F::Break,   false, false},
};
// clang-format on

bool EqualNoCase(std::string_view a, const char* b) {
    // Only `a` is folded to lower case, so `b` must already be lower case, as the names in
    // kOpcodes are. "MOV" matches "mov", but a table name with a capital could never match.
    std::size_t n = std::strlen(b);
    // Comparing lengths first rejects prefixes such as "mo" for "mov" and keeps a[i] in range,
    // since a string_view has no terminator to stop at.
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = a[i];
        // Folds ASCII letters by hand, so the result does not depend on the locale.
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

}  // namespace

// Maps the version by exact pairs: 2.0, 2.1 (the 2_x models) and 3.0. On false `out` is left
// untouched, so the caller must test the result before using it. Any type other than Vertex counts
// as pixel.
bool ModelOf(ShaderType type, int major, int minor, Model& out) {
    bool vs = type == ShaderType::Vertex;
    if (major == 2 && minor == 0)
        out = vs ? Model::Vs20 : Model::Ps20;
    else if (major == 2 && minor == 1)
        out = vs ? Model::Vs2x : Model::Ps2x;
    else if (major == 3 && minor == 0)
        out = vs ? Model::Vs30 : Model::Ps30;
    else
        return false;
    return true;
}

bool IsVertex(Model m) {
    return m == Model::Vs20 || m == Model::Vs2x || m == Model::Vs30;
}
bool IsModel30(Model m) {
    return m == Model::Vs30 || m == Model::Ps30;
}

const char* ModelName(Model m) {
    // The order must follow the Model enumerators, because the value is used directly as the
    // index.
    static const char* const kNames[] = {"vs_2_0", "vs_2_x", "vs_3_0",
                                         "ps_2_0", "ps_2_x", "ps_3_0"};
    // There is no range check: `m` must be one of the six enumerators, such as a value ModelOf has
    // set.
    return kNames[unsigned(m)];
}

// Searches row by row because the opcode numbers have gaps, for example from 48 to 65. The
// returned row is static and stays valid for the whole run. The model is not considered here, so
// the caller has to test info.models itself. Cnd, Phase, Comment and End have numbers but no row,
// and give null.
const OpcodeInfo* FindOpcode(std::uint16_t op) {
    for (const OpcodeInfo& info : kOpcodes) {
        if (std::uint16_t(info.op) == op) return &info;
    }
    return nullptr;
}

const OpcodeInfo* FindOpcodeByName(std::string_view name, std::uint8_t& control) {
    // Cleared before any lookup, so a plain mnemonic or an unknown one also leaves a defined value
    // behind.
    control = 0;
    // The projected and biased forms have no rows of their own. They are matched before the table
    // scan and return the Tex row, with the variant in `control`: 1 for "texldp", 2 for "texldb".
    if (EqualNoCase(name, "texldp")) {
        control = std::uint8_t(TexVariant::Project);
        return FindOpcode(std::uint16_t(Opcode::Tex));
    }
    if (EqualNoCase(name, "texldb")) {
        control = std::uint8_t(TexVariant::Bias);
        return FindOpcode(std::uint16_t(Opcode::Tex));
    }
    // The first match wins, so the rows IfC and BreakC cannot be reached by name. Code that has
    // seen a comparison suffix must fetch them by number through FindOpcode. Moving them above If
    // and Break would change what the bare mnemonics mean.
    for (const OpcodeInfo& info : kOpcodes) {
        // "if" and "break" name both the plain and the comparing forms; the plain one is first.
        if (EqualNoCase(name, info.name)) return &info;
    }
    return nullptr;
}

int SourceCount(const OpcodeInfo& info, Model m) {
    // The sincos row holds 1, which is right for the 3.0 models only. Callers should therefore ask
    // here for a count instead of reading srcCount.
    if (info.op == Opcode::SinCos && !IsModel30(m)) return 3;
    return info.srcCount;
}

// Valid indices run from 0 to the count less one. Zero also means that the model lacks the type
// altogether, and RegisterName relies on that to refuse it.
std::uint32_t RegisterCount(Model m, RegType type) {
    bool vs = IsVertex(m);
    bool is30 = IsModel30(m);
    // True for the same four models as kExtModels. Together with `vs`, as in `vs || ext` below, it
    // covers the models of kFlowModels, which is all but ps_2_0.
    bool ext = m != Model::Vs20 && m != Model::Ps20;
    switch (type) {
        case RegType::Temp:
            return (m == Model::Vs20 || m == Model::Ps20) ? 12 : 32;
        case RegType::Input:
            return vs ? 16 : (is30 ? 10 : 2);
        case RegType::Const:
            // The vertex count is the shared constant, not a number per model, because the
            // constant stores are sized by it too. The pixel counts do vary: 224 in ps_3_0 and 32
            // before.
            return vs ? kVertexConstants : (is30 ? 224 : 32);
        case RegType::Addr:
            return vs ? 1 : (is30 ? 0 : 8);  // a0, or the ps t# registers
        case RegType::RastOut:
            // vs_3_0 has no fixed position, fog and size outputs; its results go through the 12
            // Output registers. The 3 here has to agree with the three names in RegisterName.
            return (vs && !is30) ? 3 : 0;
        case RegType::AttrOut:
            return (vs && !is30) ? 2 : 0;
        case RegType::Output:
            return vs ? (is30 ? 12 : 8) : 0;
        case RegType::ConstInt:
            return (vs || ext) ? 16 : 0;
        case RegType::ColorOut:
            return vs ? 0 : 4;
        case RegType::DepthOut:
            return vs ? 0 : 1;
        case RegType::Sampler:
            // Vertex programs get samplers only in 3.0, the same vertex model that the texldl row
            // admits.
            return vs ? (is30 ? 4 : 0) : 16;
        case RegType::ConstBool:
            return (vs || ext) ? 16 : 0;
        case RegType::Loop:
            // Present in the models that the loop and endloop rows allow: every vertex model and
            // ps_3_0.
            return (vs || is30) ? 1 : 0;
        case RegType::MiscType:
            return m == Model::Ps30 ? 2 : 0;
        case RegType::Label:
            // ps_2_0 has none, in step with the call and label rows. The 3.0 models allow 2048
            // labels and the others 16.
            return (vs || ext) ? (is30 ? 2048 : 16) : 0;
        case RegType::Predicate:
            // Follows the same set of models as the setp and breakp rows, so a program that may
            // set the predicate also has the register.
            return ext ? 1 : 0;
        default:
            // Const2, Const3, Const4 and TempFloat16 end up here, so they count as absent in all
            // models.
            return 0;
    }
}

// When `numbered` comes back true the caller appends the index: Addr 3 in ps_2_0 gives "t" and so
// t3. When it is false the text is already the whole name, as with RastOut 1, which gives "oFog".
// The index of a numbered type is not checked against RegisterCount here.
const char* RegisterName(Model m, RegType type, std::uint32_t index, bool& numbered) {
    numbered = true;
    // Types the model lacks stop here, so the cases below can assume the type exists. For example,
    // Addr in ps_3_0 returns null and never reaches the "t" spelling.
    if (RegisterCount(m, type) == 0) return nullptr;
    bool vs = IsVertex(m);
    switch (type) {
        case RegType::Temp:
            return "r";
        case RegType::Input:
            return "v";
        case RegType::Const:
            return "c";
        case RegType::Addr:
            return vs ? "a" : "t";
        case RegType::RastOut:
            numbered = false;
            // An index past the last fixed name gives null even though the type exists, so callers
            // must handle null for a bad index as well as for a missing type.
            return index == 0 ? "oPos" : index == 1 ? "oFog" : index == 2 ? "oPts" : nullptr;
        case RegType::AttrOut:
            return "oD";
        case RegType::Output:
            // Same register type, two spellings: vs_3_0 writes o#, the earlier vertex models oT#.
            // Pixel models were turned away above.
            return IsModel30(m) ? "o" : "oT";
        case RegType::ConstInt:
            return "i";
        case RegType::ColorOut:
            return "oC";
        case RegType::DepthOut:
            numbered = false;
            return index == 0 ? "oDepth" : nullptr;
        case RegType::Sampler:
            return "s";
        case RegType::ConstBool:
            return "b";
        case RegType::Loop:
            numbered = false;
            return index == 0 ? "aL" : nullptr;
        case RegType::MiscType:
            numbered = false;
            return index == 0 ? "vPos" : index == 1 ? "vFace" : nullptr;
        case RegType::Label:
            return "l";
        case RegType::Predicate:
            return "p";
        default:
            return nullptr;
    }
}

const char* ComparisonSuffix(Comparison c) {
    // Without a default case, compilers that warn about unhandled enumerators can point here when
    // Comparison grows.
    switch (c) {
        case Comparison::Gt:
            return "_gt";
        case Comparison::Eq:
            return "_eq";
        case Comparison::Ge:
            return "_ge";
        case Comparison::Lt:
            return "_lt";
        case Comparison::Ne:
            return "_ne";
        case Comparison::Le:
            return "_le";
    }
    // Reached by values outside the enumeration, such as a raw 0 or 7 cast from a token.
    return nullptr;
}

const char* UsageName(DeclUsage u) {
    // Indexed by the DeclUsage number, so the order has to match the enumerators from Position at
    // 0 to Sample at 13. A usage added there needs a larger kUsageCount and a name here.
    static const char* const kNames[kUsageCount] = {
        "position", "blendweight", "blendindices", "normal", "psize", "texcoord", "tangent",
        "binormal", "tessfactor",  "positiont",    "color",  "fog",   "depth",    "sample"};
    // The bound check lets a raw usage field be passed in: 13 gives "sample", 14 gives null.
    unsigned i = unsigned(u);
    return i < kUsageCount ? kNames[i] : nullptr;
}

const char* SamplerTypeName(SamplerType t) {
    switch (t) {
        case SamplerType::Tex2D:
            return "2d";
        case SamplerType::Cube:
            return "cube";
        case SamplerType::Volume:
            return "volume";
        default:
            // Covers any value without a spelling, so callers have to check for null before
            // printing.
            return nullptr;
    }
}

bool IsPs20Swizzle(std::uint8_t swizzle) {
    // identity, the four replicates, and the three rotations ps_2_0 allows
    switch (swizzle) {
        // Two bits per component, x in the lowest pair. 0xE4 is 11 10 01 00 in binary, so x, y, z
        // and w each read themselves.
        case 0xE4:
        case 0x00:
        case 0x55:
        case 0xAA:
        case 0xFF:
        // 0xC9 is 11 00 10 01, read from the low end as y, z, x, w. By the same reading 0xD2 is z,
        // x, y, w.
        case 0xC9:
        case 0xD2:
        // 0x1B is 00 01 10 11, the full reversal w, z, y, x.
        case 0x1B:
            return true;
        default:
            // False does not make the swizzle malformed; it means that ps_2_0 needs the
            // arbitrary-swizzle capability for it.
            return false;
    }
}

}  // namespace dev::shader
