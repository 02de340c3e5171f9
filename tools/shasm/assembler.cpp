// assembler.cpp: assembly text to tokens, one line at a time. The syntax is checked here, with
// line and column; what the bytecode allows (register ranges per model, masks, nesting) is left
// to the device's reader, whose refusal is mapped back to the line of the instruction, so the
// two can never disagree about what a valid program is. Without validation the reader checks
// the structure only, and the few model rules checked here while parsing are skipped too.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "device/shader/opcode_table.h"
#include "device/shader/reader.h"
#include "shasm/shasm.h"

namespace shasm {
namespace {

using namespace dev::shader;

struct AsmFault {
    int column;
    std::string message;
};

[[noreturn]] void Throw(int column, std::string message) {
    throw AsmFault{column, std::move(message)};
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view Trim(std::string_view s, int& column) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
        ++column;
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// A piece of a line and the column of its first character.
struct Piece {
    std::string_view text;
    int column;
};

std::uint32_t RegToken(RegType type, std::uint32_t index) {
    std::uint32_t t = std::uint32_t(type);
    return 0x80000000u | (t & 7) << 28 | (t & 0x18) << 8 | index;
}

int ComponentOf(char c) {
    switch (std::tolower(static_cast<unsigned char>(c))) {
        case 'x':
        case 'r':
            return 0;
        case 'y':
        case 'g':
            return 1;
        case 'z':
        case 'b':
            return 2;
        case 'w':
        case 'a':
            return 3;
        default:
            return -1;
    }
}

struct Operand {
    std::vector<std::uint32_t> tokens;  // register token and its address token
    RegType type = RegType::Temp;
};

class LineAssembler {
public:
    LineAssembler(Model model, ShaderType shaderType, bool validate)
        : model_(model), vs_(shaderType == ShaderType::Vertex), validate_(validate) {}
    std::vector<std::uint32_t> Instruction(Piece line);

private:
    struct Register {
        RegType type;
        std::uint32_t index;
        bool relative = false;
        std::uint32_t address = 0;  // the address token
    };

    Register ParseRegister(std::string_view text, int column, std::size_t& used);
    std::uint32_t ParseDst(Piece p, std::uint32_t mods, Operand& out);
    void ParseSrc(Piece p, bool allowNot, Operand& out);
    std::uint32_t ParseInt(Piece p);
    std::uint32_t ParseFloat(Piece p);

    Model model_;
    bool vs_;
    // Off: what the model allows is left unchecked, as the structure-only read does
    bool validate_;
};

LineAssembler::Register LineAssembler::ParseRegister(std::string_view text, int column,
                                                     std::size_t& used) {
    std::size_t i = 0;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
    std::string name = Lower(text.substr(0, i));
    std::size_t digitsAt = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    std::string_view digits = text.substr(digitsAt, i - digitsAt);
    if (name.empty()) Throw(column, "expected a register, found '" + std::string(text) + "'");

    struct Fixed {
        const char* name;
        RegType type;
        std::uint32_t index;
    };
    static const Fixed kFixed[] = {
        {"opos", RegType::RastOut, 0},  {"ofog", RegType::RastOut, 1},
        {"opts", RegType::RastOut, 2},  {"odepth", RegType::DepthOut, 0},
        {"vpos", RegType::MiscType, 0}, {"vface", RegType::MiscType, 1},
        {"al", RegType::Loop, 0},
    };
    struct Numbered {
        const char* name;
        RegType type;
    };
    static const Numbered kNumbered[] = {
        {"r", RegType::Temp},      {"v", RegType::Input},     {"c", RegType::Const},
        {"a", RegType::Addr},      {"t", kRegTexture},        {"od", RegType::AttrOut},
        {"ot", RegType::Output},   {"o", RegType::Output},    {"i", RegType::ConstInt},
        {"oc", RegType::ColorOut}, {"s", RegType::Sampler},   {"b", RegType::ConstBool},
        {"l", RegType::Label},     {"p", RegType::Predicate},
    };
    Register reg{RegType::Temp, 0};
    bool found = false, numbered = false;
    for (const Fixed& f : kFixed) {
        if (name == f.name) {
            if (!digits.empty()) {
                // Built by appending: g++ 12 at -O3 takes the prepend of "'" into a temporary
                // (operator+(const char*, string&&)) for an overlapping copy (-Wrestrict).
                std::string message = "'";
                message.append(text.substr(0, i)).append("' takes no number");
                Throw(column, message);
            }
            reg = {f.type, f.index};
            found = true;
        }
    }
    for (const Numbered& n : kNumbered) {
        if (!found && name == n.name) {
            reg.type = n.type;
            found = numbered = true;
        }
    }
    std::string shown(text.substr(0, i));
    if (!found) Throw(column, "unknown register '" + shown + "'");
    // Names that exist only in some models.
    bool ok = true;
    if (name == "a") ok = vs_;
    if (name == "t") ok = !vs_;
    if (name == "ot") ok = vs_ && !IsModel30(model_);
    if (name == "o") ok = model_ == Model::Vs30;
    if (!ok || RegisterCount(model_, reg.type) == 0) {
        Throw(column, "register '" + shown + "' does not exist in " + ModelName(model_));
    }
    if (numbered && !digits.empty()) {
        if (digits.size() > 5) Throw(column, "register number of '" + shown + "' is too large");
        reg.index = std::uint32_t(std::strtoul(std::string(digits).c_str(), nullptr, 10));
    }
    bool haveIndex = !numbered || !digits.empty();

    if (i < text.size() && text[i] == '[') {
        std::size_t close = text.find(']', i);
        if (close == std::string_view::npos) Throw(column + int(i), "missing ']'");
        std::string_view inside = text.substr(i + 1, close - i - 1);
        int insideColumn = column + int(i) + 1;
        bool haveAddress = false;
        // Each term is at most 8191, so the 64-bit sum cannot wrap; it is held to the model's
        // range term by term, so c[8191 + ... + 64] cannot come round to c0.
        std::uint64_t offset = 0;
        const std::uint32_t range = RegisterCount(model_, reg.type);
        while (true) {
            std::size_t plus = inside.find('+');
            std::string_view term = inside.substr(0, plus);
            int termColumn = insideColumn;
            term = Trim(term, termColumn);
            if (term.empty()) Throw(termColumn, "empty term in '[...]'");
            if (std::isdigit(static_cast<unsigned char>(term[0]))) {
                std::string digitsText(term);
                char* end = nullptr;
                unsigned long v = std::strtoul(digitsText.c_str(), &end, 10);
                if (*end != 0 || v > 8191) Throw(termColumn, "bad offset '" + digitsText + "'");
                offset += v;
                if (reg.index + offset >= range) {
                    Throw(termColumn, "offset sum " + std::to_string(reg.index + offset) +
                                          " in '[...]' is past the " + std::to_string(range) +
                                          " of " + ModelName(model_));
                }
            } else {
                if (haveAddress) Throw(termColumn, "two address registers in '[...]'");
                haveAddress = true;
                std::string t = Lower(term);
                if (t == "al") {
                    if (RegisterCount(model_, RegType::Loop) == 0) {
                        Throw(termColumn, std::string("aL does not exist in ") + ModelName(model_));
                    }
                    reg.address = RegToken(RegType::Loop, 0) | 0xE4u << 16;
                } else if (vs_ && t.size() >= 2 && t[0] == 'a' && t[1] == '0' &&
                           (t.size() == 2 ||
                            (t.size() == 4 && t[2] == '.' && ComponentOf(t[3]) >= 0))) {
                    // The component is written as a replicate swizzle, a0 alone as .xyzw (x).
                    std::uint32_t swizzle = 0xE4;
                    if (t.size() == 4) swizzle = std::uint32_t(ComponentOf(t[3])) * 0x55u;
                    reg.address = RegToken(RegType::Addr, 0) | swizzle << 16;
                } else {
                    Throw(termColumn, "expected a0.x/y/z/w, aL or a number in '[...]', found '" +
                                          std::string(term) + "'");
                }
            }
            if (plus == std::string_view::npos) break;
            insideColumn += int(plus) + 1;
            inside.remove_prefix(plus + 1);
        }
        if (!haveAddress) {
            // c[12] is plain c12
            if (haveIndex && numbered && !digits.empty()) Throw(column, "index given twice");
        } else {
            reg.relative = true;
        }
        reg.index += std::uint32_t(offset);  // below the model's range, checked term by term
        haveIndex = true;
        i = close + 1;
    }
    if (!haveIndex) Throw(column, "register '" + shown + "' needs a number");
    std::uint32_t count = RegisterCount(model_, reg.type);
    if (reg.index >= count) {
        Throw(column, "register '" + shown + "' index " + std::to_string(reg.index) +
                          " is past the " + std::to_string(count) + " of " + ModelName(model_));
    }
    used = i;
    return reg;
}

std::uint32_t LineAssembler::ParseDst(Piece p, std::uint32_t mods, Operand& out) {
    std::size_t used = 0;
    Register reg = ParseRegister(p.text, p.column, used);
    std::uint32_t mask = 0xF;
    std::string_view rest = p.text.substr(used);
    if (!rest.empty() && rest[0] == '.') {
        mask = 0;
        int last = -1;
        for (std::size_t k = 1; k < rest.size(); ++k) {
            int c = ComponentOf(rest[k]);
            if (c < 0)
                Throw(p.column + int(used + k),
                      std::string("bad write mask letter '") + rest[k] + "'");
            if (c <= last) Throw(p.column + int(used + k), "write mask letters out of order");
            last = c;
            mask |= 1u << c;
        }
        if (mask == 0) Throw(p.column + int(used), "empty write mask");
        rest = {};
    }
    if (!rest.empty())
        Throw(p.column + int(used), "unexpected '" + std::string(rest) + "' after the destination");
    out.type = reg.type;
    out.tokens.push_back(RegToken(reg.type, reg.index) | mask << 16 | mods << 20 |
                         (reg.relative ? 0x2000u : 0));
    if (reg.relative) out.tokens.push_back(reg.address);
    return mask;
}

void LineAssembler::ParseSrc(Piece p, bool allowNot, Operand& out) {
    std::string_view text = p.text;
    int column = p.column;
    bool negate = false, logicalNot = false, abs = false;
    if (!text.empty() && text[0] == '-') {
        negate = true;
        text.remove_prefix(1);
        ++column;
        text = Trim(text, column);
    } else if (!text.empty() && text[0] == '!') {
        if (!allowNot && validate_) Throw(column, "'!' applies only to p0 and b# conditions");
        logicalNot = true;
        text.remove_prefix(1);
        ++column;
        text = Trim(text, column);
    }
    std::size_t used = 0;
    Register reg = ParseRegister(text, column, used);
    std::uint32_t swizzle = 0xE4;
    bool haveSwizzle = false;
    std::size_t i = used;
    while (i < text.size()) {
        if (text[i] == '_') {
            std::size_t j = i + 1;
            while (j < text.size() && std::isalnum(static_cast<unsigned char>(text[j]))) ++j;
            std::string mod = Lower(text.substr(i + 1, j - i - 1));
            if (mod != "abs" || abs)
                Throw(column + int(i), "unknown source modifier '_" + mod + "'");
            if (!IsModel30(model_) && validate_)
                Throw(column + int(i), "_abs needs a 3.0 model; use the abs instruction");
            abs = true;
            i = j;
        } else if (text[i] == '.' && !haveSwizzle) {
            std::size_t j = i + 1;
            int comps[4];
            int n = 0;
            while (j < text.size() && std::isalpha(static_cast<unsigned char>(text[j]))) {
                int c = ComponentOf(text[j]);
                if (c < 0 || n == 4) Throw(column + int(j), "bad swizzle");
                comps[n++] = c;
                ++j;
            }
            if (n == 0) Throw(column + int(i), "empty swizzle");
            swizzle = 0;
            for (int k = 0; k < 4; ++k)
                swizzle |= std::uint32_t(comps[k < n ? k : n - 1]) << (2 * k);
            haveSwizzle = true;
            i = j;
        } else {
            Throw(column + int(i),
                  "unexpected '" + std::string(text.substr(i)) + "' after the source");
        }
    }
    SrcMod mod = SrcMod::None;
    if (logicalNot)
        mod = SrcMod::Not;
    else if (abs)
        mod = negate ? SrcMod::AbsNeg : SrcMod::Abs;
    else if (negate)
        mod = SrcMod::Neg;
    out.type = reg.type;
    out.tokens.push_back(RegToken(reg.type, reg.index) | swizzle << 16 | std::uint32_t(mod) << 24 |
                         (reg.relative ? 0x2000u : 0));
    if (reg.relative) out.tokens.push_back(reg.address);
}

std::uint32_t LineAssembler::ParseInt(Piece p) {
    std::string text(p.text);
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (text.empty() || *end != 0 || errno != 0 || v < INT32_MIN || v > INT32_MAX) {
        Throw(p.column, "expected an integer, found '" + text + "'");
    }
    return std::uint32_t(std::int32_t(v));
}

std::uint32_t LineAssembler::ParseFloat(Piece p) {
    // strtof reads decimal, exponent, hex-float, inf and nan spellings; a C-style trailing 'f'
    // (1.5f) is allowed too.
    std::string text(p.text);
    char* end = nullptr;
    float v = std::strtof(text.c_str(), &end);
    if (!text.empty() && *end != 0 && (*end == 'f' || *end == 'F') && end[1] == 0 &&
        end != text.c_str())
        end++;
    if (text.empty() || *end != 0) Throw(p.column, "expected a number, found '" + text + "'");
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

std::vector<std::uint32_t> LineAssembler::Instruction(Piece line) {
    std::string_view text = line.text;
    int column = line.column;

    // (p0.x) / (!p0) prefix
    Operand predicate;
    bool predicated = false;
    if (text[0] == '(') {
        std::size_t close = text.find(')');
        if (close == std::string_view::npos) Throw(column, "missing ')' after the predicate");
        int pc = column + 1;
        std::string_view inside = Trim(text.substr(1, close - 1), pc);
        ParseSrc({inside, pc}, true, predicate);
        if (predicate.type != RegType::Predicate)
            Throw(pc, "an instruction is predicated only by p0");
        predicated = true;
        column += int(close) + 1;
        text = Trim(text.substr(close + 1), column);
        if (text.empty()) Throw(column, "predicate without an instruction");
    }

    std::size_t nameEnd = 0;
    while (nameEnd < text.size() && !std::isspace(static_cast<unsigned char>(text[nameEnd])))
        ++nameEnd;
    std::string mnemonic = Lower(text.substr(0, nameEnd));
    int nameColumn = column;
    column += int(nameEnd);
    std::string_view rest = Trim(text.substr(nameEnd), column);

    // Operands, split at commas.
    std::vector<Piece> operands;
    if (!rest.empty()) {
        std::size_t start = 0;
        while (true) {
            std::size_t comma = rest.find(',', start);
            std::string_view part = rest.substr(
                start, comma == std::string_view::npos ? rest.size() - start : comma - start);
            int pc = column + int(start);
            part = Trim(part, pc);
            if (part.empty()) Throw(pc, "empty operand");
            operands.push_back({part, pc});
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
    }

    // Mnemonic and its suffixes.
    std::vector<std::string> parts;
    {
        std::size_t start = 0;
        while (true) {
            std::size_t us = mnemonic.find('_', start);
            parts.push_back(
                mnemonic.substr(start, us == std::string::npos ? std::string::npos : us - start));
            if (us == std::string::npos) break;
            start = us + 1;
        }
    }
    std::uint8_t control = 0;
    const OpcodeInfo* info = FindOpcodeByName(parts[0], control);
    if (info == nullptr) Throw(nameColumn, "unknown instruction '" + parts[0] + "'");
    if (validate_ && (info->models & ModelBit(model_)) == 0) {
        Throw(nameColumn, "'" + parts[0] + "' is not available in " + ModelName(model_));
    }
    std::uint32_t mods = 0;
    int usage = -1;
    std::uint32_t usageIndex = 0;
    int samplerType = -1;
    bool comparison = false;
    for (std::size_t k = 1; k < parts.size(); ++k) {
        const std::string& s = parts[k];
        static const char* const kCmp[] = {"gt", "eq", "ge", "lt", "ne", "le"};
        bool done = false;
        for (int c = 0; c < 6 && !done; ++c) {
            if (s == kCmp[c] && k == 1 && !comparison &&
                (info->op == Opcode::If || info->op == Opcode::Break || info->op == Opcode::SetP)) {
                control = std::uint8_t(c + 1);
                comparison = done = true;
                if (info->op == Opcode::If) info = FindOpcode(std::uint16_t(Opcode::IfC));
                if (info->op == Opcode::Break) info = FindOpcode(std::uint16_t(Opcode::BreakC));
            }
        }
        if (done) continue;
        if (s == "sat" && info->hasDst && !(mods & 1)) {
            mods |= 1;
            continue;
        }
        if (s == "pp" && info->hasDst && !(mods & 2)) {
            mods |= 2;
            continue;
        }
        if (s == "centroid" && info->hasDst && !(mods & 4)) {
            mods |= 4;
            continue;
        }
        if (info->op == Opcode::Dcl && k == 1) {
            if (s == "2d") {
                samplerType = 2;
                continue;
            }
            if (s == "cube") {
                samplerType = 3;
                continue;
            }
            if (s == "volume") {
                samplerType = 4;
                continue;
            }
            std::size_t d = s.size();
            while (d > 0 && std::isdigit(static_cast<unsigned char>(s[d - 1]))) --d;
            std::string base = s.substr(0, d);
            for (int u = 0; u < kUsageCount; ++u) {
                if (base == UsageName(DeclUsage(u))) usage = u;
            }
            if (usage >= 0) {
                if (d < s.size()) {
                    if (s.size() - d > 2)
                        Throw(nameColumn, "usage index of '" + s + "' is too large");
                    usageIndex = std::uint32_t(std::atoi(s.c_str() + d));
                    if (usageIndex > 15) Throw(nameColumn, "usage index of '" + s + "' is past 15");
                }
                continue;
            }
        }
        Throw(nameColumn, "unknown suffix '_" + s + "' on '" + parts[0] + "'");
    }
    if (info->comparison && !comparison)
        Throw(nameColumn, "'" + parts[0] + "' needs a comparison (_gt, _lt ...)");

    int srcCount = SourceCount(*info, model_);
    std::size_t want = info->shape == Shape::Dcl    ? 1
                       : info->shape == Shape::DefB ? 2
                       : info->shape == Shape::Plain
                           ? std::size_t((info->hasDst ? 1 : 0) + srcCount)
                           : 5;
    if (operands.size() != want) {
        Throw(operands.size() > want ? operands[want].column : nameColumn,
              "'" + mnemonic + "' takes " + std::to_string(want) + " operand" +
                  (want == 1 ? "" : "s") + ", found " + std::to_string(operands.size()));
    }
    if (predicated && (!info->hasDst || info->shape != Shape::Plain)) {
        Throw(line.column, "'" + parts[0] + "' cannot be predicated");
    }

    std::vector<std::uint32_t> out;
    out.push_back(0);
    switch (info->shape) {
        case Shape::Dcl: {
            Operand dst;
            ParseDst(operands[0], mods, dst);
            std::uint32_t decl = 0x80000000u;
            if (dst.type == RegType::Sampler) {
                if (samplerType < 0) Throw(nameColumn, "a sampler dcl needs _2d, _cube or _volume");
                decl |= std::uint32_t(samplerType) << 27;
            } else {
                if (samplerType >= 0) Throw(nameColumn, "texture type on a dcl of a non-sampler");
                bool needsUsage =
                    (vs_ && (dst.type == RegType::Input || dst.type == RegType::Output)) ||
                    (model_ == Model::Ps30 && dst.type == RegType::Input);
                if (validate_ && needsUsage && usage < 0) {
                    Throw(nameColumn, "this dcl needs a usage (dcl_position, dcl_texcoord1 ...)");
                }
                if (validate_ && !needsUsage && usage >= 0)
                    Throw(nameColumn, "this register is declared without a usage");
                if (usage >= 0) decl |= std::uint32_t(usage) | usageIndex << 16;
            }
            out.push_back(decl);
            out.insert(out.end(), dst.tokens.begin(), dst.tokens.end());
            break;
        }
        case Shape::DefF:
        case Shape::DefI:
        case Shape::DefB: {
            Operand dst;
            ParseDst(operands[0], mods, dst);
            out.insert(out.end(), dst.tokens.begin(), dst.tokens.end());
            if (info->shape == Shape::DefB) {
                std::string b = Lower(operands[1].text);
                if (b == "true")
                    out.push_back(1);
                else if (b == "false")
                    out.push_back(0);
                else
                    Throw(operands[1].column, "expected true or false");
            } else {
                for (int k = 1; k < 5; ++k) {
                    out.push_back(info->shape == Shape::DefF ? ParseFloat(operands[k])
                                                             : ParseInt(operands[k]));
                }
            }
            break;
        }
        case Shape::Plain: {
            std::size_t next = 0;
            if (info->hasDst) {
                Operand dst;
                ParseDst(operands[next++], mods, dst);
                out.insert(out.end(), dst.tokens.begin(), dst.tokens.end());
            }
            if (predicated) out.insert(out.end(), predicate.tokens.begin(), predicate.tokens.end());
            bool conditionOperand =
                info->op == Opcode::If || info->op == Opcode::CallNz || info->op == Opcode::BreakP;
            for (int k = 0; k < srcCount; ++k) {
                Operand src;
                bool allowNot = conditionOperand && k == srcCount - 1;
                ParseSrc(operands[next++], allowNot, src);
                out.insert(out.end(), src.tokens.begin(), src.tokens.end());
            }
            break;
        }
    }
    std::size_t length = out.size() - 1;
    if (length > 15) Throw(nameColumn, "instruction too long");
    out[0] = std::uint32_t(info->op) | std::uint32_t(control) << 16 | std::uint32_t(length) << 24 |
             (predicated ? 1u << 28 : 0u);
    return out;
}

// Where a comment starts in a line: ';' or "//".
std::size_t CommentStart(std::string_view line) {
    std::size_t semi = line.find(';');
    std::size_t slashes = line.find("//");
    return std::min(semi, slashes);
}

}  // namespace

AssembleResult Assemble(std::string_view text, std::string_view fileName,
                        const AssembleOptions& options) {
    AssembleResult result;
    std::vector<std::pair<int, int>> lineOfToken;  // source line and column of each token
    int lineNumber = 0, lastLine = 1;              // lastLine: the last line that holds code
    bool haveVersion = false;
    Model model = Model::Vs20;
    ShaderType type = ShaderType::Vertex;
    std::unique_ptr<LineAssembler> assembler;
    auto fail = [&](int line, int column, const std::string& message) {
        result.ok = false;
        result.tokens.clear();
        result.lines.clear();
        result.line = line;
        result.column = column;
        result.error = std::string(fileName) + ":" + std::to_string(line) + ":" +
                       std::to_string(column) + ": " + message;
        return result;
    };

    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t eol = text.find('\n', start);
        std::string_view line =
            text.substr(start, eol == std::string_view::npos ? text.size() - start : eol - start);
        start = eol == std::string_view::npos ? text.size() + 1 : eol + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = line.substr(0, std::min(line.size(), CommentStart(line)));
        int column = 1;
        line = Trim(line, column);
        if (line.empty()) continue;
        lastLine = lineNumber;
        try {
            if (!haveVersion) {
                std::string v = Lower(line);
                static const struct {
                    const char* name;
                    std::uint32_t token;
                    Model model;
                } kVersions[] = {
                    {"vs_2_0", 0xFFFE0200, Model::Vs20}, {"vs_2_x", 0xFFFE0201, Model::Vs2x},
                    {"vs_3_0", 0xFFFE0300, Model::Vs30}, {"ps_2_0", 0xFFFF0200, Model::Ps20},
                    {"ps_2_x", 0xFFFF0201, Model::Ps2x}, {"ps_3_0", 0xFFFF0300, Model::Ps30},
                };
                for (const auto& k : kVersions) {
                    if (v == k.name) {
                        haveVersion = true;
                        model = k.model;
                        type = IsVertex(model) ? ShaderType::Vertex : ShaderType::Pixel;
                        result.tokens.push_back(k.token);
                        lineOfToken.push_back({lineNumber, column});
                    }
                }
                if (!haveVersion) {
                    Throw(
                        column,
                        "expected a version (vs_2_0, vs_2_x, vs_3_0, ps_2_0, ps_2_x, ps_3_0), found '" +
                            std::string(line) + "'");
                }
                assembler = std::make_unique<LineAssembler>(model, type, options.validate);
                continue;
            }
            std::vector<std::uint32_t> tokens = assembler->Instruction({line, column});
            result.tokens.insert(result.tokens.end(), tokens.begin(), tokens.end());
            lineOfToken.resize(result.tokens.size(), {lineNumber, column});
        } catch (const AsmFault& fault) {
            return fail(lineNumber, fault.column, fault.message);
        }
    }
    if (!haveVersion) return fail(1, 1, "no version line");
    result.tokens.push_back(0x0000FFFF);
    lineOfToken.push_back({lastLine, 1});  // faults found at the end belong to the last line

    Program program;
    std::string error;
    std::size_t at = 0;
    ReadMode mode = options.validate ? ReadMode::Validate : ReadMode::Structure;
    if (ReadProgramChecked(result.tokens.data(), result.tokens.size(), program, error, &at, mode) !=
        ReadError::None) {
        std::pair<int, int> where =
            at < lineOfToken.size() ? lineOfToken[at] : std::pair<int, int>{lineNumber, 1};
        // The reader's message starts with its token index, which means nothing in a source.
        std::size_t colon = error.find(": ");
        return fail(where.first, where.second,
                    colon == std::string::npos ? error : error.substr(colon + 2));
    }
    result.ok = true;
    for (const auto& where : lineOfToken) result.lines.push_back(where.first);
    return result;
}

}  // namespace shasm
