// reader.cpp: token stream to Program. Every token is bounds-checked before it is read, every
// length field is checked against the operands it must hold, and every register, mask,
// swizzle, modifier and flow construct is checked against the model, so the translator can
// trust a Program completely. The first fault found ends the read with one message.
#include "device/shader/reader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "device/shader/opcode_table.h"

namespace dev::shader {
namespace {

// Turns a shader token stream into a Program, or stops at the first fault with an error code and
// one line of text. ReadProgramChecked builds one Reader per call; its Run checks the version
// token, then takes the instructions in order. ReadInstruction decodes the operands through
// ReadDst, ReadSrc and ReadAddress, and CheckOperands, CheckFlow and CheckCounts judge the result
// before it joins the Program. They share state that grows along the stream: registers declared,
// blocks open, bodies and slots used. Finish settles what needs the whole stream.
// ReadMode::Structure puts CheckShape in place of the three checks and skips Finish.
constexpr std::uint32_t kEndToken = 0x0000FFFF;
constexpr std::uint16_t kCommentOp = 0xFFFE;
// The swizzle x, y, z, w packed two bits each with x lowest: 0 | 1 << 2 | 2 << 4 | 3 << 6 = 0xE4.
constexpr std::uint8_t kIdentity = 0xE4;

// The register type is split in the token: bits 28-30 give its low three bits and bits 11-12 its
// upper two. For 0xA0E40800 that is 2 from the top and 8 from bit 11, so type 10. The index sits
// in bits 0-10, just below the second part.
RegType TypeOf(std::uint32_t tok) {
    return RegType(((tok >> 28) & 7) | ((tok >> 8) & 0x18));
}

// True when all four two-bit fields are equal, that is .x, .y, .z or .w repeated. For example 0x55
// is 01 01 01 01, y in each place.
bool IsReplicate(std::uint8_t swizzle) {
    return swizzle == 0x00 || swizzle == 0x55 || swizzle == 0xAA || swizzle == 0xFF;
}

// Undoes the unpacking in ReadSrc, so the checks can compare a whole swizzle with one byte.
std::uint8_t PackSwizzle(const SrcParam& s) {
    return std::uint8_t(s.swizzle[0] | (s.swizzle[1] << 2) | (s.swizzle[2] << 4) |
                        (s.swizzle[3] << 6));
}

// One open if, loop or rep. The opening kind is kept so that the closing instruction can be
// matched against it.
struct Block {
    Flow kind;
    // Set by the first else of an if, so that a second one is refused.
    bool sawElse = false;
};

// One body of code: the main program (label -1) or a subroutine, with the labels it calls.
struct Body {
    // Finish takes a negative label as the sign that there is no depth to store, since nothing
    // calls the main program.
    int label = -1;
    // Labels in the order of the calls, duplicates included. They may name subroutines that come
    // later in the stream, so whether they exist is tested in Finish.
    std::vector<std::uint32_t> callees;
};

// Holds the state of one read. Run resets the output Program but not the other members, so a
// Reader serves one stream and is then dropped.
class Reader {
public:
    // Keeps the token pointer and references to the Program and the error text, so all three must
    // outlive the Reader.
    Reader(const std::uint32_t* tokens, std::size_t count, Program& out, std::string& error,
           ReadMode mode)
        : t_(tokens),
          n_(count),
          out_(out),
          error_(error),
          structural_(mode == ReadMode::Structure) {}

    ReadError Run();
    // Index of the instruction token last begun, or of the end token after a good read. The error
    // text can name a later token, because operand faults are reported at the operand: a bad
    // destination at token 6 of an instruction at token 5 gives "token 6" in the text and 5 here.
    std::size_t ErrorToken() const { return at_; }

private:
    ReadError Fail(ReadError e, std::size_t at, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    ReadError ReadInstruction(std::size_t pos, std::size_t end, std::uint32_t tok,
                              const OpcodeInfo& info, Instruction& ins);
    ReadError ReadDst(std::size_t& cur, std::size_t end, DstParam& d);
    ReadError ReadSrc(std::size_t& cur, std::size_t end, SrcParam& s);
    ReadError ReadAddress(std::size_t& cur, std::size_t end, RegType& type, std::uint32_t& index,
                          std::uint8_t& component);

    ReadError CheckRegister(std::size_t at, RegType type, std::uint32_t index);
    // The Instruction is not const because this step finishes decoding a dcl: it clears the raw
    // declaration word and the fields that do not apply to the register.
    ReadError CheckShape(const OpcodeInfo& info, Instruction& ins);
    ReadError CheckDcl(const Instruction& ins);
    ReadError CheckDef(const OpcodeInfo& info, const Instruction& ins);
    ReadError CheckOperands(const OpcodeInfo& info, Instruction& ins);
    ReadError CheckGenericSrc(const Instruction& ins, const SrcParam& s, bool allowNot);
    ReadError CheckDst(const OpcodeInfo& info, const Instruction& ins);
    ReadError CheckFlow(const OpcodeInfo& info, const Instruction& ins);
    ReadError CheckCounts(const OpcodeInfo& info, const Instruction& ins);
    ReadError Finish();

    bool InLoop() const;

    const std::uint32_t* t_;
    std::size_t n_;
    Program& out_;
    std::string& error_;
    bool structural_;  // ReadMode::Structure: the semantic checks are skipped
    // Run sets the real value through ModelOf before the first instruction is read; every check
    // after that depends on it.
    Model model_ = Model::Vs20;
    std::size_t at_ = 0;  // instruction token being read, for messages

    // declarations seen: component masks per register
    std::uint8_t declInput_[16] = {}, declOutput_[12] = {}, declTexture_[8] = {}, declMisc_[2] = {};
    // One bit per sampler, bit n for s#n, set by its dcl and tested when a texture instruction
    // names it.
    std::uint16_t declSamplers_ = 0;
    // Marks registers that already have a literal, indexed by register number once CheckRegister
    // has bounded it.
    std::vector<bool> definedConst_ = std::vector<bool>(kVertexConstants, false);
    std::vector<bool> definedInt_ = std::vector<bool>(16, false),
                      definedBool_ = std::vector<bool>(16, false);
    // Set by a dcl of a POSITION0 output with a full mask; Finish requires it in vs_3_0.
    bool positionOut_ = false;
    // Set by the first instruction that is neither a declaration, a definition nor a label. From
    // then on CheckFlow refuses dcl and def.
    bool seenCode_ = false;
    std::uint8_t colorWritten_ = 0;  // oC# written (ps_2_0: at most once each)

    // flow control
    std::vector<Block> blocks_;
    bool mainEnded_ = false;  // the main program's top-level ret has been seen
    bool inBody_ = false;     // inside a subroutine (after its label, before its ret)
    // Starts with the main program at index 0 and gains an entry at each label, so back() is the
    // body being read and stream order is kept for Finish.
    std::vector<Body> bodies_ = {Body{}};
    // Indexed by label number. Register indices are 11 bits wide (mask 0x7FF), so 2047 is the
    // largest and 2048 entries cover them.
    std::vector<bool> labelDefined_ = std::vector<bool>(2048, false);

    // slots
    std::uint32_t slots_ = 0, texSlots_ = 0;
};

// Writes the error text and hands the code back, so that a check can fail in one return statement.
// A long message is cut at 255 characters. The prefix needs at most 28 more, "token " and ": "
// around a 20-digit index, so the 320-byte line holds both parts whole.
ReadError Reader::Fail(ReadError e, std::size_t at, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    char line[320];
    std::snprintf(line, sizeof line, "token %zu: %s", at, text);
    error_ = line;
    return e;
}

// Looks for loop alone and not rep, because rep has no aL. CheckFlow's test for break counts both
// kinds.
bool Reader::InLoop() const {
    for (const Block& b : blocks_) {
        if (b.kind == Flow::Loop) return true;
    }
    return false;
}

// Drives the whole read. Each pass of the loop handles one comment or one instruction and moves
// pos past it by its own length field; the end token is the way out on success.
ReadError Reader::Run() {
    // Clears what the caller passed in, so that instructions of an earlier read do not stay in
    // front of the new ones.
    out_ = Program{};
    if (n_ == 0) return Fail(ReadError::Truncated, 0, "empty stream");
    std::uint32_t version = t_[0];
    // The upper half of the version token tells vertex from pixel and the two low bytes hold major
    // and minor: 0xFFFE0300 is a vertex program, version 3.0.
    std::uint32_t kind = version >> 16;
    if (kind != 0xFFFE && kind != 0xFFFF) {
        return Fail(ReadError::BadVersion, 0, "0x%08X is not a version token", version);
    }
    ShaderType type = kind == 0xFFFE ? ShaderType::Vertex : ShaderType::Pixel;
    int major = int((version >> 8) & 0xFF), minor = int(version & 0xFF);
    const char* prefix = type == ShaderType::Vertex ? "vs" : "ps";
    if (major == 1)
        return Fail(ReadError::OldModel, 0, "%s_1_%d programs are not run", prefix, minor);
    // Tested before ModelOf so that a software model gets its own message instead of the general
    // one.
    if (minor == 0xFF && (major == 2 || major == 3)) {
        return Fail(ReadError::UnsupportedModel, 0,
                    "%s_%d_sw is a software model, which is not run", prefix, major);
    }
    if (!ModelOf(type, major, minor, model_)) {
        return Fail(ReadError::UnsupportedModel, 0, "model %s %d.%d is not run", prefix, major,
                    minor);
    }
    out_.type = type;
    out_.major = std::uint8_t(major);
    out_.minor = std::uint8_t(minor);

    std::size_t pos = 1;
    for (;;) {
        // Set before anything can fail, because the later checks and ErrorToken report this
        // position.
        at_ = pos;
        // Guards the read of t_[pos] below. A length field can bring pos exactly to n_, which
        // means that the end token is missing.
        if (pos >= n_) return Fail(ReadError::NoEndToken, pos, "stream ends without an end token");
        std::uint32_t tok = t_[pos];
        if (tok == kEndToken) break;
        std::uint16_t op = std::uint16_t(tok & 0xFFFF);
        // Must come before the tests of bits 29-30 below, since a comment's length fills bits
        // 16-30 and a long one would look like reserved bits.
        if (op == kCommentOp) {
            if (tok & 0x80000000u)
                return Fail(ReadError::BadParameter, pos, "comment token with bit 31 set");
            std::size_t length = (tok >> 16) & 0x7FFF;
            // Compares with the tokens left, not with pos + length. pos is below n_ here, so the
            // subtraction cannot wrap.
            if (length > n_ - pos - 1) {
                return Fail(ReadError::Truncated, pos, "comment of %zu tokens runs past the stream",
                            length);
            }
            // Steps over the comment token and its body: 0x0003FFFE holds length 3, so pos moves
            // by 4.
            pos += 1 + length;
            continue;
        }
        // The exact end token left the loop above, so a low half of 0xFFFF here comes with
        // something in the upper half.
        if (op == 0xFFFF)
            return Fail(ReadError::BadControl, pos, "end token 0x%08X has stray bits", tok);
        // Bit 31 marks operand tokens. Meeting one here usually means that the length before it
        // was too small.
        if (tok & 0x80000000u) {
            return Fail(ReadError::BadParameter, pos,
                        "parameter token 0x%08X where an instruction belongs", tok);
        }
        if (tok & 0x60000000u)
            return Fail(ReadError::BadControl, pos, "reserved or co-issue bits set");
        const OpcodeInfo* info = FindOpcode(op);
        if (info == nullptr)
            return Fail(ReadError::UnknownOpcode, pos, "unknown opcode %u", unsigned(op));
        // Skipped for structure reads, which accept an opcode the table knows even if this model
        // lacks it.
        if (!structural_ && (info->models & ModelBit(model_)) == 0) {
            return Fail(ReadError::OpcodeNotInModel, pos, "%s is not available in %s", info->name,
                        ModelName(model_));
        }
        // Four bits, so an instruction has at most 15 tokens after its own. The test below keeps
        // them all inside the stream, and ReadInstruction then has only this smaller range to
        // respect.
        std::size_t length = (tok >> 24) & 0xF;
        if (length > n_ - pos - 1) {
            return Fail(ReadError::Truncated, pos, "%s of %zu tokens runs past the stream",
                        info->name, length);
        }
        Instruction ins;
        ins.op = info->op;
        ins.tokenOffset = std::uint32_t(pos);
        ReadError e = ReadInstruction(pos, pos + 1 + length, tok, *info, ins);
        if (e != ReadError::None) return e;
        if (structural_) {
            // The flow and slot state stays untouched in this mode, which is why ReadAddress
            // leaves out its loop test for structure reads.
            if ((e = CheckShape(*info, ins)) != ReadError::None) return e;
        } else {
            // The order matters: CheckOperands proves that src[0] of a call or label really is a
            // label register before CheckFlow uses its index. The instruction is stored after all
            // three checks, so the slot limits also bound the size of the Program.
            if ((e = CheckOperands(*info, ins)) != ReadError::None) return e;
            if ((e = CheckFlow(*info, ins)) != ReadError::None) return e;
            if ((e = CheckCounts(*info, ins)) != ReadError::None) return e;
        }
        out_.instructions.push_back(ins);
        pos += 1 + length;
    }
    at_ = pos;
    // Finish needs the flow state gathered by CheckFlow, so it has nothing to judge in a structure
    // read.
    return structural_ ? ReadError::None : Finish();
}

// Decodes one instruction from the tokens between pos + 1 and end, which the caller has proved to
// lie inside the stream. The operands must use up that range exactly; fewer or more tokens than
// the length field promises is BadLength.
ReadError Reader::ReadInstruction(std::size_t pos, std::size_t end, std::uint32_t tok,
                                  const OpcodeInfo& info, Instruction& ins) {
    // The instruction token holds the opcode in bits 0-15, control in 16-23, length in 24-27 and
    // the predicate flag in bit 28. So 0x13000001 is opcode 1, predicated, with three operand
    // tokens.
    ins.control = std::uint8_t((tok >> 16) & 0xFF);
    ins.predicated = (tok >> 28) & 1;
    // What control means depends on the opcode: a comparison code from 1 to 6, or a texld variant
    // from 0 to 2. Elsewhere it must be zero, so no unknown bit passes unnoticed.
    if (info.comparison) {
        if (ins.control < 1 || ins.control > 6) {
            return Fail(ReadError::BadControl, pos, "%s with comparison code %u", info.name,
                        ins.control);
        }
    } else if (info.op == Opcode::Tex) {
        if (ins.control > 2)
            return Fail(ReadError::BadControl, pos, "texld variant %u", ins.control);
    } else if (ins.control != 0) {
        return Fail(ReadError::BadControl, pos, "%s with control bits 0x%02X", info.name,
                    ins.control);
    }
    if (ins.predicated) {
        if (!structural_ && (ModelBit(model_) & kExtModels) == 0) {
            return Fail(ReadError::BadPredicate, pos, "predication is not available in %s",
                        ModelName(model_));
        }
        // Only plain instructions with a destination can be predicated, since the predicate
        // chooses which components of the destination are written.
        if (!info.hasDst || info.shape != Shape::Plain) {
            return Fail(ReadError::BadPredicate, pos, "%s cannot be predicated", info.name);
        }
    }

    std::size_t cur = pos + 1;
    // Relies on cur never passing end, as the difference is unsigned. Each operand reader is
    // entered with at least one token left, and ReadAddress tests again before it takes a second.
    auto need = [&](std::size_t tokens) { return end - cur >= tokens; };
    auto shortOf = [&]() {
        return Fail(ReadError::BadLength, pos,
                    "length field of %s is %zu, too short for its operands", info.name,
                    end - pos - 1);
    };
    ReadError e = ReadError::None;
    switch (info.shape) {
        case Shape::Dcl: {
            // A dcl is two operands: the declaration token, then a destination token that names
            // the register.
            if (!need(1)) return shortOf();
            std::uint32_t decl = t_[cur++];
            if ((decl & 0x80000000u) == 0)
                return Fail(ReadError::BadDeclaration, cur - 1, "declaration token without bit 31");
            ins.hasDst = true;
            if (!need(1)) return shortOf();
            if ((e = ReadDst(cur, end, ins.dst)) != ReadError::None) return e;
            // The declaration token is decoded against the register it declares (CheckDcl).
            ins.usage = DeclUsage(decl & 0x1F);
            // Both readings of the declaration token are stored here, and the checks later clear
            // the one that does not fit the register. 0x80010005 gives usage 5 with index 1;
            // 0x90000000 gives sampler type 2.
            ins.usageIndex = std::uint8_t((decl >> 16) & 0xF);
            ins.samplerType = SamplerType((decl >> 27) & 0xF);
            // The literal field carries the raw word, as a dcl has no literal of its own.
            // CheckShape does the clearing for structure reads.
            ins.literal.b = decl;  // kept for CheckDcl; cleared there
            break;
        }
        case Shape::DefF:
        case Shape::DefI:
        case Shape::DefB: {
            ins.hasDst = true;
            if (!need(1)) return shortOf();
            if ((e = ReadDst(cur, end, ins.dst)) != ReadError::None) return e;
            // defb has one word, def and defi have four.
            std::size_t words = info.shape == Shape::DefB ? 1 : 4;
            if (!need(words)) return shortOf();
            if (words == 1) {
                ins.literal.b = t_[cur];
            } else {
                // Copies the bits as they stand. For def they are floats, later read through
                // literal.f, so a conversion here would change the values.
                std::memcpy(ins.literal.i, &t_[cur], 16);
            }
            cur += words;
            break;
        }
        case Shape::Plain: {
            if (info.hasDst) {
                ins.hasDst = true;
                if (!need(1)) return shortOf();
                if ((e = ReadDst(cur, end, ins.dst)) != ReadError::None) return e;
            }
            // End of the sources. It moves back by one when the predicate is the last token.
            std::size_t srcEnd = end;
            if (ins.predicated) {
                // The predicate follows the destination in compiler output; some writers put it
                // last. Take it where it is found.
                std::size_t predAt;
                // For the operands dst, p0, src the predicate is at cur and the sources run to
                // end. For dst, src, p0 the token at cur is another type, so the last token is
                // taken and srcEnd becomes end - 1.
                if (need(1) && TypeOf(t_[cur]) == RegType::Predicate) {
                    predAt = cur;
                } else if (end > cur) {
                    predAt = end - 1;
                    srcEnd = end - 1;
                } else {
                    return Fail(ReadError::BadLength, pos,
                                "predicated %s without a predicate token", info.name);
                }
                std::size_t p = predAt;
                // The range given is one token long, so a predicate with the relative bit set
                // fails in ReadAddress and cannot take the next operand as its address.
                if ((e = ReadSrc(p, predAt + 1, ins.predicate)) != ReadError::None) return e;
                // Moves past a predicate that stood in front of the sources. One at the back is
                // left out by srcEnd instead.
                if (predAt == cur) cur = p;
                if (ins.predicate.type != RegType::Predicate || ins.predicate.index != 0 ||
                    ins.predicate.relative) {
                    return Fail(ReadError::BadPredicate, predAt, "predicate token is not p0");
                }
                if (ins.predicate.mod != SrcMod::None && ins.predicate.mod != SrcMod::Not) {
                    return Fail(ReadError::BadModifier, predAt, "predicate with modifier %u",
                                unsigned(ins.predicate.mod));
                }
            }
            // The number can differ between models for the same opcode, so it is asked for with
            // the model. It must not exceed the four entries of ins.src.
            int count = SourceCount(info, model_);
            for (int i = 0; i < count; ++i) {
                // Tested before every source because a relative one takes two tokens, so the
                // length alone does not tell how many sources fit.
                if (srcEnd - cur < 1) {
                    return Fail(ReadError::BadLength, pos,
                                "%s needs %d sources, the length field leaves room for %d",
                                info.name, count, i);
                }
                if ((e = ReadSrc(cur, srcEnd, ins.src[i])) != ReadError::None) return e;
            }
            ins.srcCount = count;
            if (cur != srcEnd) {
                return Fail(ReadError::BadLength, pos, "%s has %zu tokens more than its operands",
                            info.name, srcEnd - cur);
            }
            // Takes in a predicate at the back, which lies between srcEnd and end, so that the
            // common test below holds.
            cur = end;
            break;
        }
    }
    // Catches dcl and def forms with tokens left over; the plain form has made its own test by
    // now.
    if (cur != end) {
        return Fail(ReadError::BadLength, pos, "length field of %s is %zu, its operands take fewer",
                    info.name, end - pos - 1);
    }
    return ReadError::None;
}

// Decodes the destination token at cur, and the address token after it if bit 13 is set. The
// caller makes sure that one token is there. 0x80130001 gives register type 0, index 1, mask 3 (x
// and y) and saturate. cur is left behind the last token used.
ReadError Reader::ReadDst(std::size_t& cur, std::size_t end, DstParam& d) {
    std::size_t at = cur;
    std::uint32_t tok = t_[cur++];
    if ((tok & 0x80000000u) == 0)
        return Fail(ReadError::BadParameter, at, "destination token without bit 31");
    if (tok & 0xC000u)
        return Fail(ReadError::BadParameter, at, "destination token with reserved bits set");
    d.type = TypeOf(tok);
    d.index = tok & 0x7FF;
    d.writeMask = std::uint8_t((tok >> 16) & 0xF);
    // Bits 20-22 are saturate, partial precision and centroid. Whether the model and the
    // instruction allow them is left to CheckDst and CheckDcl.
    std::uint32_t mods = (tok >> 20) & 0xF;
    if (mods & 0x8) return Fail(ReadError::BadModifier, at, "unknown result modifier 0x%X", mods);
    d.saturate = mods & 1;
    d.partialPrecision = (mods >> 1) & 1;
    d.centroid = (mods >> 2) & 1;
    std::uint32_t shift = (tok >> 24) & 0xF;
    if (shift != 0)
        return Fail(ReadError::BadModifier, at, "result shift %u is a 1.x feature", shift);
    d.shift = 0;
    if (tok & 0x2000u) {
        d.relative = true;
        return ReadAddress(cur, end, d.relType, d.relIndex, d.relComponent);
    }
    return ReadError::None;
}

// Source counterpart of ReadDst, with the same demand for one token at cur. Bits 16-23 hold the
// swizzle and bits 24-27 the modifier.
ReadError Reader::ReadSrc(std::size_t& cur, std::size_t end, SrcParam& s) {
    std::size_t at = cur;
    std::uint32_t tok = t_[cur++];
    if ((tok & 0x80000000u) == 0)
        return Fail(ReadError::BadParameter, at, "source token without bit 31");
    if (tok & 0xC000u)
        return Fail(ReadError::BadParameter, at, "source token with reserved bits set");
    s.type = TypeOf(tok);
    s.index = tok & 0x7FF;
    std::uint32_t swizzle = (tok >> 16) & 0xFF;
    // Two bits per component, lowest first: 0x1B gives 3, 2, 1, 0, which reads w, z, y, x.
    for (int c = 0; c < 4; ++c) s.swizzle[c] = std::uint8_t((swizzle >> (2 * c)) & 3);
    std::uint32_t mod = (tok >> 24) & 0xF;
    // Keeps the cast to SrcMod within known codes. Codes from the 1.x models pass here and are
    // refused by CheckShape, CheckGenericSrc or requireType.
    if (mod > 13) return Fail(ReadError::BadModifier, at, "unknown source modifier %u", mod);
    s.mod = SrcMod(mod);
    if (tok & 0x2000u) {
        s.relative = true;
        return ReadAddress(cur, end, s.relType, s.relIndex, s.relComponent);
    }
    return ReadError::None;
}

// Reads the extra token that a relative operand carries and accepts a0 in vertex programs, or aL
// where the model has it.
ReadError Reader::ReadAddress(std::size_t& cur, std::size_t end, RegType& type,
                              std::uint32_t& index, std::uint8_t& component) {
    // The missing token has no position of its own, so the fault is reported at the instruction.
    if (cur >= end) return Fail(ReadError::BadLength, at_, "relative address token missing");
    std::size_t at = cur;
    std::uint32_t tok = t_[cur++];
    if ((tok & 0x80000000u) == 0)
        return Fail(ReadError::BadParameter, at, "address token without bit 31");
    type = TypeOf(tok);
    index = tok & 0x7FF;
    // The low two bits of the swizzle field, that is the component read for x; one component is
    // enough for an index.
    component = std::uint8_t((tok >> 16) & 3);
    // Pixel programs use the same type number for t#, so the type alone does not prove an address
    // register.
    bool a0 = type == RegType::Addr && IsVertex(model_);
    bool aL = type == RegType::Loop && RegisterCount(model_, RegType::Loop) > 0;
    // Index 0 is the one register of either kind, and the relative bit is refused so that an
    // address cannot itself be indexed.
    if ((!a0 && !aL) || index != 0 || (tok & 0x2000u)) {
        return Fail(ReadError::BadRelative, at, "relative addressing needs a0 or aL");
    }
    // A subroutine may be called from inside a loop, and its callers are not tied to it here, so
    // aL is accepted anywhere in one. In the main program a loop must be open.
    if (aL && !structural_ && !inBody_ && !InLoop())
        return Fail(ReadError::BadRelative, at, "aL used outside a loop");
    return ReadError::None;
}

// Checks that the type exists in the model and that index is below its count. The declaration
// masks and definition tables are indexed by register number, so this has to pass before they are
// touched.
ReadError Reader::CheckRegister(std::size_t at, RegType type, std::uint32_t index) {
    std::uint32_t count = RegisterCount(model_, type);
    if (count == 0) {
        return Fail(ReadError::BadRegister, at, "register type %u does not exist in %s",
                    unsigned(type), ModelName(model_));
    }
    if (index >= count) {
        bool numbered;
        // RegisterName also tells whether registers of this type carry a number; without one the
        // message gives the bare index.
        const char* name = RegisterName(model_, type, 0, numbered);
        return Fail(ReadError::BadRegisterNumber, at, "register %s%u is past the %u of %s",
                    numbered ? name : "", index, count, ModelName(model_));
    }
    return ReadError::None;
}

// Structure only: every register named exists in the model, and the fields that text spells
// (write mask, usage, texture type, source modifier) have a spelling.
ReadError Reader::CheckShape(const OpcodeInfo& info, Instruction& ins) {
    ReadError e;
    if (ins.hasDst) {
        if ((e = CheckRegister(at_, ins.dst.type, ins.dst.index)) != ReadError::None) return e;
        if (ins.dst.writeMask == 0) return Fail(ReadError::BadWriteMask, at_, "empty write mask");
    }
    if (info.shape == Shape::Dcl) {
        // Takes the raw word left by ReadInstruction and clears it, so that the stored dcl has no
        // stray literal.
        std::uint32_t decl = ins.literal.b;
        ins.literal.b = 0;
        // The register decides which half of the declaration counts: a sampler has a texture type
        // and no usage, other registers the reverse. The unused half gets a neutral value.
        if (ins.dst.type == RegType::Sampler) {
            ins.usage = DeclUsage::Position;
            ins.usageIndex = 0;
            if (SamplerTypeName(ins.samplerType) == nullptr) {
                return Fail(ReadError::BadDeclaration, at_, "sampler of unknown texture type %u",
                            unsigned(ins.samplerType));
            }
        } else {
            ins.samplerType = SamplerType::Unknown;
            if ((decl & 0x1F) >= unsigned(kUsageCount)) {
                return Fail(ReadError::BadDeclaration, at_, "unknown usage %u",
                            unsigned(decl & 0x1F));
            }
        }
        return ReadError::None;
    }
    // Accepts the five modifiers below and leaves out where each may stand, since ! on a value
    // operand is a question of meaning, not of structure.
    auto source = [&](const SrcParam& s) -> ReadError {
        if ((e = CheckRegister(at_, s.type, s.index)) != ReadError::None) return e;
        switch (s.mod) {
            case SrcMod::None:
            case SrcMod::Neg:
            case SrcMod::Abs:
            case SrcMod::AbsNeg:
            case SrcMod::Not:
                return ReadError::None;
            default:
                return Fail(ReadError::BadModifier, at_, "source modifier %u is a 1.x feature",
                            unsigned(s.mod));
        }
    };
    if (ins.predicated && (e = source(ins.predicate)) != ReadError::None) return e;
    for (int i = 0; i < ins.srcCount; ++i) {
        if ((e = source(ins.src[i])) != ReadError::None) return e;
    }
    return ReadError::None;
}

// Finishes the decoding of a dcl now that its register is known, and records the declared
// components for the later reads and writes. Types that the model cannot declare leave the switch
// and reach the failure at the end.
ReadError Reader::CheckDcl(const Instruction& in) {
    // The object behind the reference is the non-const Instruction in Run, so writing through the
    // cast is well defined, and the changes are in what Run stores.
    Instruction& ins = const_cast<Instruction&>(in);
    std::uint32_t decl = ins.literal.b;
    ins.literal.b = 0;
    const DstParam& d = ins.dst;
    std::size_t at = at_;
    ReadError e = CheckRegister(at, d.type, d.index);
    if (e != ReadError::None) return e;
    if (d.relative) return Fail(ReadError::BadRelative, at, "dcl of a relative register");
    if (d.writeMask == 0) return Fail(ReadError::BadWriteMask, at, "dcl with an empty mask");
    bool vs = IsVertex(model_);
    // Pixel declarations may carry _pp and _centroid but not _sat; vertex declarations carry none
    // of the three.
    bool pixelMods = !vs && !d.saturate;
    if ((d.saturate || d.partialPrecision || d.centroid) && !pixelMods) {
        return Fail(ReadError::BadModifier, at, "modifier on a dcl of this register");
    }
    auto usageDecl = [&](std::uint8_t* masks, const char* what) -> ReadError {
        // The mask leaves bit 31, the index in bits 16-19 and the usage in bits 0-4. 0x80010005
        // passes; any other bit is refused.
        if ((decl & 0x7FF0FFE0u) != 0 || (decl & 0x1F) >= unsigned(kUsageCount)) {
            return Fail(ReadError::BadDeclaration, at, "bad usage token 0x%08X for %s", decl, what);
        }
        ins.samplerType = SamplerType::Unknown;
        // One register may be declared in parts. v0.xy (mask 3) followed by v0.zw (mask 12) shares
        // no bit and passes; a further v0.y (mask 2) overlaps and is refused.
        if (masks[d.index] & d.writeMask) {
            return Fail(ReadError::BadDeclaration, at, "%s%u declared twice", what, d.index);
        }
        masks[d.index] |= d.writeMask;
        return ReadError::None;
    };
    auto plainDecl = [&](std::uint8_t* masks, const char* what, DeclUsage usage) -> ReadError {
        // These registers have a fixed meaning, so the token must be bare. The usage comes from
        // the register itself: t3 becomes TexCoord with index 3.
        if (decl != 0x80000000u)
            return Fail(ReadError::BadDeclaration, at, "%s dcl carries usage bits", what);
        ins.usage = usage;
        ins.usageIndex = std::uint8_t(d.index);
        ins.samplerType = SamplerType::Unknown;
        if (masks[d.index] & d.writeMask) {
            return Fail(ReadError::BadDeclaration, at, "%s%u declared twice", what, d.index);
        }
        masks[d.index] |= d.writeMask;
        return ReadError::None;
    };
    switch (d.type) {
        case RegType::Sampler: {
            ins.usage = DeclUsage::Position;
            ins.usageIndex = 0;
            // Clears the way for bits 27-30, the texture type, and bit 31; everything below them
            // must be zero.
            if ((decl & 0x07FFFFFFu) != 0)
                return Fail(ReadError::BadDeclaration, at, "sampler dcl with stray bits");
            if (ins.samplerType != SamplerType::Tex2D && ins.samplerType != SamplerType::Cube &&
                ins.samplerType != SamplerType::Volume) {
                return Fail(ReadError::BadDeclaration, at, "sampler s%u of unknown texture type %u",
                            d.index, unsigned(ins.samplerType));
            }
            if (d.writeMask != 0xF || d.partialPrecision || d.centroid) {
                return Fail(ReadError::BadDeclaration, at, "sampler dcl with a mask or modifier");
            }
            if (declSamplers_ & (1u << d.index))
                return Fail(ReadError::BadDeclaration, at, "s%u declared twice", d.index);
            declSamplers_ = std::uint16_t(declSamplers_ | (1u << d.index));
            return ReadError::None;
        }
        case RegType::Input:
            // Inputs carry a usage in vertex programs and ps_3_0. In the earlier pixel models v#
            // is a colour, numbered by its register.
            if (vs || model_ == Model::Ps30) {
                return usageDecl(declInput_, "v");
            }
            return plainDecl(declInput_, "v", DeclUsage::Color);
        case RegType::Output:
            if (model_ != Model::Vs30) break;
            if ((e = usageDecl(declOutput_, "o")) != ReadError::None) return e;
            // A second dcl with another usage cannot stand in for this one: Finish asks for usage
            // Position with index 0.
            if (ins.usage == DeclUsage::Position && ins.usageIndex == 0) {
                if (d.writeMask != 0xF)
                    return Fail(ReadError::BadDeclaration, at,
                                "POSITION output without a full mask");
                positionOut_ = true;
            }
            return ReadError::None;
        case RegType::Addr:  // ps t#
            // In a vertex program this type is a0, which takes no dcl.
            if (vs) break;
            return plainDecl(declTexture_, "t", DeclUsage::TexCoord);
        case RegType::MiscType:
            if (decl != 0x80000000u)
                return Fail(ReadError::BadDeclaration, at, "vPos/vFace dcl carries usage bits");
            ins.usage = DeclUsage::Position;
            ins.usageIndex = 0;
            ins.samplerType = SamplerType::Unknown;
            // Index 0 is vPos and 1 is vFace. Any second dcl is refused, even one of other
            // components. The stored mask is not zero, because an empty one was refused above, so
            // it also serves as the flag that CheckGenericSrc reads.
            if (declMisc_[d.index])
                return Fail(ReadError::BadDeclaration, at, "%s declared twice",
                            d.index ? "vFace" : "vPos");
            declMisc_[d.index] = d.writeMask;
            return ReadError::None;
        default:
            break;
    }
    return Fail(ReadError::BadDeclaration, at, "register type %u cannot be declared in %s",
                unsigned(d.type), ModelName(model_));
}

// The instruction's shape decides which constant file it may define: def for c#, defi for i#, defb
// for b#. The register is bounded before the table of earlier definitions is indexed.
ReadError Reader::CheckDef(const OpcodeInfo& info, const Instruction& ins) {
    RegType want = info.shape == Shape::DefF   ? RegType::Const
                   : info.shape == Shape::DefI ? RegType::ConstInt
                                               : RegType::ConstBool;
    const DstParam& d = ins.dst;
    if (d.type != want)
        return Fail(ReadError::BadRegister, at_, "%s of register type %u", info.name,
                    unsigned(d.type));
    ReadError e = CheckRegister(at_, d.type, d.index);
    if (e != ReadError::None) return e;
    if (d.relative)
        return Fail(ReadError::BadRelative, at_, "%s of a relative register", info.name);
    // A definition supplies the whole register, so a partial mask has no meaning here.
    if (d.writeMask != 0xF)
        return Fail(ReadError::BadWriteMask, at_, "%s without a full mask", info.name);
    if (d.saturate || d.partialPrecision || d.centroid)
        return Fail(ReadError::BadModifier, at_, "modifier on %s", info.name);
    // One definition per register; this also bounds the number of instructions that take no
    // slot, so a stream cannot grow the program without limit.
    std::vector<bool>& defined = want == RegType::Const      ? definedConst_
                                 : want == RegType::ConstInt ? definedInt_
                                                             : definedBool_;
    if (defined[d.index])
        return Fail(ReadError::BadDeclaration, at_, "%s of a register defined before", info.name);
    defined[d.index] = true;
    return ReadError::None;
}

// Sources of arithmetic: temporaries, inputs, constants and (ps_2_x) texture coordinates.
ReadError Reader::CheckGenericSrc(const Instruction& ins, const SrcParam& s, bool allowNot) {
    ReadError e = CheckRegister(at_, s.type, s.index);
    if (e != ReadError::None) return e;
    bool vs = IsVertex(model_);
    bool ok = s.type == RegType::Temp || s.type == RegType::Input || s.type == RegType::Const ||
              (!vs && s.type == kRegTexture) || s.type == RegType::MiscType;
    if (!ok)
        return Fail(ReadError::BadRegister, at_, "register type %u is no source here",
                    unsigned(s.type));
    if (s.type == RegType::MiscType && s.index == 1) {
        // Only vFace's sign means anything, so the documentation allows it in comparisons alone
        // (setp, if_comp, break_comp). Compilers also write `face ? a : b` as cmp with vFace as
        // the operand compared with 0, which the runtime runs; real output wins over the page.
        bool compare = ins.op == Opcode::SetP || ins.op == Opcode::IfC ||
                       ins.op == Opcode::BreakC || (ins.op == Opcode::Cmp && &s == &ins.src[0]);
        // The cmp case compares addresses to find out that s is the first operand, so callers must
        // pass a reference into ins.src and not a copy.
        if (!compare)
            return Fail(ReadError::BadRegister, at_, "vFace is only a comparison operand");
    }
    switch (s.mod) {
        case SrcMod::None:
        case SrcMod::Neg:
            break;
        case SrcMod::Abs:
        case SrcMod::AbsNeg:
            if (!IsModel30(model_))
                return Fail(ReadError::BadModifier, at_, "_abs needs a 3.0 model");
            break;
        case SrcMod::Not:
            if (!allowNot) return Fail(ReadError::BadModifier, at_, "! on a value operand");
            break;
        default:
            return Fail(ReadError::BadModifier, at_, "source modifier %u is a 1.x feature",
                        unsigned(s.mod));
    }
    // ps_2_0 accepts a limited set of swizzles, listed by IsPs20Swizzle; ps_2_x and later take
    // any.
    if (model_ == Model::Ps20 && !IsPs20Swizzle(PackSwizzle(s))) {
        return Fail(ReadError::BadSwizzle, at_, "swizzle 0x%02X needs ps_2_x", PackSwizzle(s));
    }
    if (s.relative) {
        // What may be indexed: c# in vertex programs, v# as well in vs_3_0, and in ps_3_0 only v#
        // by aL. ps_2_0 and ps_2_x index nothing.
        bool ok2 = false;
        if (vs)
            ok2 = s.type == RegType::Const || (model_ == Model::Vs30 && s.type == RegType::Input);
        else
            ok2 = model_ == Model::Ps30 && s.type == RegType::Input && s.relType == RegType::Loop;
        if (!ok2)
            return Fail(ReadError::BadRelative, at_, "register type %u cannot be indexed",
                        unsigned(s.type));
    }
    // Inputs must be declared (indexed vs_3_0/ps_3_0 inputs are checked by their base only
    // when not relative: the index is only known at run time).
    if (!s.relative) {
        // Temporaries and constants need no dcl and stay true. For the others a mask that is not
        // zero shows that the register was declared.
        bool declared = true;
        if (s.type == RegType::Input)
            declared = declInput_[s.index] != 0;
        else if (s.type == kRegTexture && !vs)
            declared = declTexture_[s.index] != 0;
        else if (s.type == RegType::MiscType)
            declared = declMisc_[s.index] != 0;
        if (!declared)
            return Fail(ReadError::Undeclared, at_, "input register %u of type %u read without dcl",
                        s.index, unsigned(s.type));
    }
    return ReadError::None;
}

// Rules for the register written, apart from the choice of type by opcode, which CheckOperands has
// made before the call.
ReadError Reader::CheckDst(const OpcodeInfo& info, const Instruction& ins) {
    const DstParam& d = ins.dst;
    ReadError e = CheckRegister(at_, d.type, d.index);
    if (e != ReadError::None) return e;
    bool vs = IsVertex(model_);
    if (d.writeMask == 0) return Fail(ReadError::BadWriteMask, at_, "empty write mask");
    // The one indexed destination is o#[aL] in vs_3_0.
    if (d.relative &&
        !(model_ == Model::Vs30 && d.type == RegType::Output && d.relType == RegType::Loop)) {
        return Fail(ReadError::BadRelative, at_, "destination cannot be indexed here");
    }
    if (d.centroid) return Fail(ReadError::BadModifier, at_, "_centroid outside a dcl");
    if (d.partialPrecision && vs)
        return Fail(ReadError::BadModifier, at_, "_pp in a vertex program");
    if (d.saturate) {
        if (vs && model_ != Model::Vs30)
            return Fail(ReadError::BadModifier, at_, "_sat needs vs_3_0");
        if (info.texture || info.op == Opcode::MovA || info.op == Opcode::SetP) {
            return Fail(ReadError::BadModifier, at_, "_sat on %s", info.name);
        }
        if (!vs && !IsModel30(model_) &&
            (d.type == RegType::ColorOut || d.type == RegType::DepthOut)) {
            return Fail(ReadError::BadModifier, at_,
                        "_sat on a colour or depth output before ps_3_0");
        }
    }
    // Every component written must have been declared. With o1.xy declared (3), a write to o1.xyz
    // (7) leaves 3 & 7 = 3, not 7, and fails. An indexed output is not tested, as its register is
    // known only at run time.
    if (vs && d.type == RegType::Output && model_ == Model::Vs30 && !d.relative &&
        (declOutput_[d.index] & d.writeMask) != d.writeMask) {
        return Fail(ReadError::Undeclared, at_, "o%u written outside its dcl", d.index);
    }
    if (model_ == Model::Ps20 && d.type == RegType::ColorOut) {
        if (ins.op != Opcode::Mov || d.writeMask != 0xF || d.saturate) {
            return Fail(ReadError::BadWriteMask, at_, "ps_2_0 writes oC%u only by a plain full mov",
                        d.index);
        }
        if (colorWritten_ & (1u << d.index))
            return Fail(ReadError::BadOrder, at_, "oC%u written twice", d.index);
    }
    // Recorded for every model, not just ps_2_0, because Finish looks at bit 0 for ps_2_x too.
    if (d.type == RegType::ColorOut) colorWritten_ = std::uint8_t(colorWritten_ | (1u << d.index));
    if (model_ == Model::Ps20 && d.type == RegType::DepthOut) {
        // The opcode is tested first, so src[0] is looked at only for mov, which has one.
        if (ins.op != Opcode::Mov || !IsReplicate(PackSwizzle(ins.src[0]))) {
            return Fail(ReadError::BadSwizzle, at_,
                        "ps_2_0 writes oDepth only by mov of one component");
        }
    }
    return ReadError::None;
}

// Sorts instructions by the operands they take. Declarations, definitions and flow control return
// early with rules of their own; the rest goes through destination, sources, matrix rows and fixed
// masks in that order.
ReadError Reader::CheckOperands(const OpcodeInfo& info, Instruction& ins) {
    if (info.shape == Shape::Dcl) return CheckDcl(ins);
    if (info.shape != Shape::Plain) return CheckDef(info, ins);
    bool vs = IsVertex(model_);
    ReadError e;
    // Demands one of two register types, with the same type given twice where one is allowed, and
    // refuses indexing. CheckRegister comes last, so a wrong type is reported before a wrong
    // number.
    auto requireType = [&](const SrcParam& s, RegType a, RegType b, const char* what) -> ReadError {
        if (s.type != a && s.type != b)
            return Fail(ReadError::BadRegister, at_, "%s needs %s", info.name, what);
        if (s.relative)
            return Fail(ReadError::BadRelative, at_, "%s of %s is not indexed", what, info.name);
        // Conditions (b#, p0) check their own modifier and swizzle; labels, aL, i# take none.
        bool condition = s.type == RegType::ConstBool || s.type == RegType::Predicate;
        if (!condition && s.mod != SrcMod::None)
            return Fail(ReadError::BadModifier, at_, "modifier on %s", what);
        // p0 and samplers are exempt because their callers have their own swizzle rules; other
        // registers here are named whole.
        if (s.type != RegType::Predicate && s.type != RegType::Sampler &&
            PackSwizzle(s) != kIdentity) {
            return Fail(ReadError::BadSwizzle, at_, "swizzle on %s", what);
        }
        return CheckRegister(at_, s.type, s.index);
    };
    auto checkCondition = [&](const SrcParam& s, bool notOnBool) -> ReadError {
        if ((e = requireType(s, RegType::ConstBool, RegType::Predicate, "b# or p0")) !=
            ReadError::None)
            return e;
        if (s.type == RegType::Predicate) {
            // A branch needs a single truth value, so the swizzle must pick one component of p0,
            // such as p0.x (0x00).
            if (!IsReplicate(PackSwizzle(s)))
                return Fail(ReadError::BadSwizzle, at_, "p0 condition of one component");
            if (s.mod != SrcMod::None && s.mod != SrcMod::Not)
                return Fail(ReadError::BadModifier, at_, "p0 modifier");
        } else if (s.mod != SrcMod::None && !(notOnBool && s.mod == SrcMod::Not)) {
            return Fail(ReadError::BadModifier, at_, "modifier on b%u", s.index);
        }
        return ReadError::None;
    };

    switch (info.op) {
        case Opcode::Call:
        case Opcode::Label:
            return requireType(ins.src[0], RegType::Label, RegType::Label, "a label");
        case Opcode::CallNz:
            if ((e = requireType(ins.src[0], RegType::Label, RegType::Label, "a label")) !=
                ReadError::None)
                return e;
            return checkCondition(ins.src[1], true);
        case Opcode::If:
            return checkCondition(ins.src[0], true);
        case Opcode::BreakP:
            // checkCondition would accept b# as well, so the type is narrowed first.
            if (ins.src[0].type != RegType::Predicate)
                return Fail(ReadError::BadRegister, at_, "breakp needs p0");
            return checkCondition(ins.src[0], false);
        case Opcode::Loop:
            if ((e = requireType(ins.src[0], RegType::Loop, RegType::Loop, "aL")) !=
                ReadError::None)
                return e;
            return requireType(ins.src[1], RegType::ConstInt, RegType::ConstInt, "i#");
        case Opcode::Rep:
            return requireType(ins.src[0], RegType::ConstInt, RegType::ConstInt, "i#");
        default:
            break;
    }
    // Comparisons and instructions without operands end here. With srcCount 0 the loop does
    // nothing and the instruction passes.
    if (!info.hasDst) {
        for (int i = 0; i < ins.srcCount; ++i) {
            if ((e = CheckGenericSrc(ins, ins.src[i], false)) != ReadError::None) return e;
            // if_comp and break_comp compare one component of each side (vFace is one already).
            bool face = ins.src[i].type == RegType::MiscType && ins.src[i].index == 1;
            if (info.comparison && !face && !IsReplicate(PackSwizzle(ins.src[i]))) {
                return Fail(ReadError::BadSwizzle, at_,
                            "%s compares single components (.x, .y, .z or .w)", info.name);
            }
        }
        return ReadError::None;
    }

    // Destination type by instruction.
    const DstParam& d = ins.dst;
    bool dstOk;
    switch (info.op) {
        case Opcode::MovA:
            dstOk = d.type == RegType::Addr;
            break;
        case Opcode::SetP:
            dstOk = d.type == RegType::Predicate;
            break;
        case Opcode::TexKill:
            // texkill writes nothing, but the register it tests stands in the destination slot, so
            // it is decoded and checked as one.
            dstOk = d.type == RegType::Temp || (!vs && d.type == kRegTexture);
            break;
        case Opcode::Tex:
        case Opcode::TexLdl:
        case Opcode::TexLdd:
            // The documentation has texture reads write r# only, but compilers send a ps_3_0 sample
            // that is the pixel's colour straight to oC#, and the runtime runs it: real output wins.
            dstOk =
                d.type == RegType::Temp || (model_ == Model::Ps30 && d.type == RegType::ColorOut);
            break;
        default:
            // Lists output types over all models of the kind. Those absent from the current model
            // are refused by CheckRegister inside CheckDst.
            dstOk = d.type == RegType::Temp ||
                    (vs ? (d.type == RegType::RastOut || d.type == RegType::AttrOut ||
                           d.type == RegType::Output)
                        : (d.type == RegType::ColorOut || d.type == RegType::DepthOut));
    }
    if (!dstOk) {
        return Fail(ReadError::BadRegister, at_, "%s cannot write register type %u", info.name,
                    unsigned(d.type));
    }
    if ((e = CheckDst(info, ins)) != ReadError::None) return e;
    if (info.op == Opcode::TexKill) {
        if (d.saturate || d.partialPrecision)
            return Fail(ReadError::BadModifier, at_, "modifier on texkill");
        // CheckGenericSrc does not see this operand, so the need for a dcl of t# is tested here.
        bool declared = d.type == RegType::Temp || declTexture_[d.index] != 0;
        if (!declared) return Fail(ReadError::Undeclared, at_, "t%u tested without dcl", d.index);
    }

    // Sources.
    bool texture = info.op == Opcode::Tex || info.op == Opcode::TexLdl || info.op == Opcode::TexLdd;
    for (int i = 0; i < ins.srcCount; ++i) {
        const SrcParam& s = ins.src[i];
        // The second source of a texture read is a sampler, which CheckGenericSrc would refuse; it
        // is handled here in full and skipped below.
        if (texture && i == 1) {
            if ((e = requireType(s, RegType::Sampler, RegType::Sampler, "a sampler")) !=
                ReadError::None)
                return e;
            if (s.mod != SrcMod::None)
                return Fail(ReadError::BadModifier, at_, "modifier on a sampler");
            if (!IsModel30(model_) && PackSwizzle(s) != kIdentity) {
                return Fail(ReadError::BadSwizzle, at_, "swizzled sampler before 3.0");
            }
            // The sampler's texture type comes from its dcl, so one without a dcl could not be
            // read.
            if ((declSamplers_ & (1u << s.index)) == 0) {
                return Fail(ReadError::Undeclared, at_, "s%u sampled without dcl", s.index);
            }
            continue;
        }
        if ((e = CheckGenericSrc(ins, s, false)) != ReadError::None) return e;
        // Sources after the first are the constants that some models ask for; they must be c#
        // without modifier or index.
        if (info.op == Opcode::SinCos && i > 0 &&
            (s.type != RegType::Const || s.mod != SrcMod::None || s.relative)) {
            return Fail(ReadError::BadRegister, at_,
                        "sincos takes plain constants as its extra operands");
        }
        if (texture && i == 0 && !IsModel30(model_) && s.type != RegType::Temp &&
            s.type != kRegTexture) {
            return Fail(ReadError::BadRegister, at_,
                        "texture coordinates come from r# or t# before 3.0");
        }
        // Before 3.0 the coordinates must be used as they stand. From 3.0 a swizzle is allowed,
        // but the test below still refuses a modifier.
        if (texture && i == 0 && !IsModel30(model_)) {
            if (s.mod != SrcMod::None || PackSwizzle(s) != kIdentity) {
                return Fail(ReadError::BadSwizzle, at_,
                            "texture coordinates with a modifier or swizzle before 3.0");
            }
        }
        if (texture && s.mod != SrcMod::None && i == 0) {
            return Fail(ReadError::BadModifier, at_, "modifier on texture coordinates");
        }
    }

    // A matrix source names the first of several consecutive registers; all must exist.
    int rows = 0;
    switch (info.op) {
        case Opcode::M4x4:
        case Opcode::M3x4:
            rows = 4;
            break;
        case Opcode::M4x3:
        case Opcode::M3x3:
            rows = 3;
            break;
        case Opcode::M3x2:
            rows = 2;
            break;
        default:
            break;
    }
    // With 256 registers, a four-row matrix at c252 ends at 252 + 4 = 256 and passes; at c253 it
    // gives 257 and fails. An indexed base cannot be tested before run time.
    if (rows > 0 && !ins.src[1].relative &&
        ins.src[1].index + std::uint32_t(rows) > RegisterCount(model_, ins.src[1].type)) {
        return Fail(ReadError::BadRegisterNumber, at_,
                    "%s reads %d registers from %u, past the last", info.name, rows,
                    ins.src[1].index);
    }
    if (rows > 0 && ins.src[1].type == RegType::Input && !ins.src[1].relative) {
        // Starts at 1 because CheckGenericSrc has checked the first register. The range test above
        // keeps the index inside the registers that exist.
        for (int k = 1; k < rows; ++k) {
            if (declInput_[ins.src[1].index + std::uint32_t(k)] == 0) {
                return Fail(ReadError::Undeclared, at_, "%s reads v%u without dcl", info.name,
                            ins.src[1].index + std::uint32_t(k));
            }
        }
    }

    // Masks that the instruction fixes.
    std::uint8_t m = d.writeMask;
    switch (info.op) {
        case Opcode::SinCos:
            // Mask values 1, 2 and 3 are .x, .y and .xy.
            if (m != 1 && m != 2 && m != 3)
                return Fail(ReadError::BadWriteMask, at_, "sincos writes .x, .y or .xy");
            break;
        case Opcode::Crs:
            if (m & 8) return Fail(ReadError::BadWriteMask, at_, "crs cannot write .w");
            break;
        case Opcode::Tex:
        case Opcode::TexLdd:
        case Opcode::TexLdl:
            if (!IsModel30(model_) && m != 0xF)
                return Fail(ReadError::BadWriteMask, at_, "texld writes all four components");
            break;
        default:
            break;
    }
    return ReadError::None;
}

// Follows block structure and the split into bodies, one instruction at a time. ret is refused
// while a block is open, so blocks_ is empty at each label and describes the current body alone.
ReadError Reader::CheckFlow(const OpcodeInfo& info, const Instruction& ins) {
    bool declaration = info.shape != Shape::Plain;
    if (declaration) {
        // A declaration after code would come too late for instructions that were already checked
        // against the masks.
        if (seenCode_ || mainEnded_)
            return Fail(ReadError::BadOrder, at_, "%s after the first instruction", info.name);
        return ReadError::None;
    }
    if (info.flow != Flow::Label) seenCode_ = true;
    // After the main program's ret, code belongs to some subroutine, so a label has to come first.
    if (mainEnded_ && !inBody_ && info.flow != Flow::Label) {
        return Fail(ReadError::BadOrder, at_,
                    "%s after the main program's ret, outside a subroutine", info.name);
    }
    // Counts loop and rep together. The new block is already in the list when it is counted, so in
    // vs_2_0 a rep inside a loop gives 2 and fails, while an if in between adds nothing.
    int loopLimit = model_ == Model::Vs20 ? 1 : 4;
    switch (info.flow) {
        case Flow::If:
        case Flow::Loop:
        case Flow::Rep: {
            blocks_.push_back(Block{info.flow});
            int loops = 0;
            for (const Block& b : blocks_) loops += b.kind != Flow::If;
            if (loops > loopLimit)
                return Fail(ReadError::BadNesting, at_, "loops nested deeper than %d", loopLimit);
            if (blocks_.size() > 24)
                return Fail(ReadError::BadNesting, at_, "flow control nested deeper than 24");
            break;
        }
        case Flow::Else:
            if (blocks_.empty() || blocks_.back().kind != Flow::If || blocks_.back().sawElse) {
                return Fail(ReadError::BadNesting, at_, "else without its if");
            }
            blocks_.back().sawElse = true;
            break;
        case Flow::EndIf:
        case Flow::EndLoop:
        case Flow::EndRep: {
            Flow open = info.flow == Flow::EndIf     ? Flow::If
                        : info.flow == Flow::EndLoop ? Flow::Loop
                                                     : Flow::Rep;
            // The innermost block must be of the matching kind, so if, loop, endif fails at the
            // endif.
            if (blocks_.empty() || blocks_.back().kind != open) {
                return Fail(ReadError::BadNesting, at_, "%s without its opening instruction",
                            info.name);
            }
            blocks_.pop_back();
            break;
        }
        case Flow::Break: {
            bool inLoop = false;
            // Searches all open blocks, since a break normally stands inside an if within its
            // loop.
            for (const Block& b : blocks_) inLoop |= b.kind != Flow::If;
            if (!inLoop) return Fail(ReadError::BadNesting, at_, "%s outside a loop", info.name);
            break;
        }
        case Flow::Call: {
            std::uint32_t label = ins.src[0].index;
            // A call to a label already seen would go backwards. Refusing it, the body's own label
            // included, makes recursion impossible and gives Finish the order it needs.
            if (labelDefined_[label])
                return Fail(ReadError::BadCall, at_, "call of l%u, defined before the call", label);
            bodies_.back().callees.push_back(label);
            break;
        }
        case Flow::Ret:
            if (!blocks_.empty())
                return Fail(ReadError::BadNesting, at_, "ret inside an open block");
            // Ends the subroutine if one is open, otherwise the main program. A main program with
            // no subroutines may also stop at the end token without a ret.
            if (inBody_)
                inBody_ = false;
            else
                mainEnded_ = true;
            break;
        case Flow::Label: {
            std::uint32_t label = ins.src[0].index;
            // A label is allowed only between bodies: after the main ret and after the ret of the
            // subroutine before it.
            if (!mainEnded_ || inBody_)
                return Fail(ReadError::BadOrder, at_, "label l%u does not follow a ret", label);
            if (labelDefined_[label])
                return Fail(ReadError::BadCall, at_, "label l%u defined twice", label);
            labelDefined_[label] = true;
            inBody_ = true;
            bodies_.push_back(Body{int(label), {}});
            break;
        }
        default:
            break;
    }
    return ReadError::None;
}

// Adds the cost of this instruction and compares after adding, so a program that uses exactly the
// limit passes. Predication costs one slot more.
ReadError Reader::CheckCounts(const OpcodeInfo& info, const Instruction& ins) {
    std::uint32_t slots = info.slots + (ins.predicated ? 1 : 0);
    // ps_2_0 has separate budgets, 64 arithmetic and 32 texture slots. In the other models texture
    // instructions count with the rest, and texSlots_ stays 0 under a limit that it cannot reach.
    if (model_ == Model::Ps20 && info.texture)
        texSlots_ += slots;
    else
        slots_ += slots;
    std::uint32_t limit = 0, texLimit = 0xFFFFFFFFu;
    switch (model_) {
        case Model::Vs20:
        case Model::Vs2x:
            limit = 256;
            break;
        case Model::Ps20:
            limit = 64;
            texLimit = 32;
            break;
        case Model::Ps2x:
            limit = 512;
            break;
        case Model::Vs30:
        case Model::Ps30:
            limit = 32768;
            break;
    }
    if (slots_ > limit)
        return Fail(ReadError::TooManyInstructions, at_, "more than %u instruction slots", limit);
    if (texSlots_ > texLimit)
        return Fail(ReadError::TooManyInstructions, at_, "more than %u texture slots", texLimit);
    return ReadError::None;
}

// Checks that need the whole stream: everything closed, every called label defined, calls not too
// deep, and the required outputs present.
ReadError Reader::Finish() {
    if (!blocks_.empty())
        return Fail(ReadError::BadNesting, at_, "%zu blocks still open at the end", blocks_.size());
    // The open subroutine is the last one added, so back() names it.
    if (inBody_)
        return Fail(ReadError::BadNesting, at_, "subroutine l%d has no ret", bodies_.back().label);
    // Calls only go forward, so the bodies form a chain that can be walked from the last.
    std::vector<int> depth(2048, 0);
    // depth[n] is the number of call levels below label n. If main calls l0 and l0 calls l1,
    // walking from the back gives l1 0, l0 1 and main 2, which vs_2_0 refuses (limit 1) and the
    // other models accept (limit 4).
    int callLimit = model_ == Model::Vs20 ? 1 : 4;
    // Counts down with an unsigned index by testing before the decrement. Callees lie after their
    // callers, so their depth is known by the time it is read.
    for (std::size_t k = bodies_.size(); k-- > 0;) {
        int deepest = 0;
        for (std::uint32_t callee : bodies_[k].callees) {
            // The set of labels is complete only now. A subroutine that nothing calls is walked as
            // well, so its own calls must be valid too.
            if (!labelDefined_[callee])
                return Fail(ReadError::BadCall, at_, "call of l%u, which is never defined", callee);
            deepest = std::max(deepest, 1 + depth[callee]);
        }
        if (deepest > callLimit)
            return Fail(ReadError::BadNesting, at_, "calls nested deeper than %d", callLimit);
        if (bodies_[k].label >= 0) depth[std::size_t(bodies_[k].label)] = deepest;
    }
    // Bit 0 stands for oC0. ps_3_0 is not held to this rule.
    if ((model_ == Model::Ps20 || model_ == Model::Ps2x) && (colorWritten_ & 1) == 0) {
        return Fail(ReadError::Undeclared, at_, "%s program that never writes oC0",
                    ModelName(model_));
    }
    if (model_ == Model::Vs30 && !positionOut_) {
        return Fail(ReadError::BadDeclaration, at_, "vs_3_0 program without a POSITION0 output");
    }
    return ReadError::None;
}

}  // namespace

// The table is indexed by the enumerator's value, so its order must follow ReadError exactly, and
// a new code needs its name at the same place.
const char* ReadErrorName(ReadError e) {
    static const char* const kNames[] = {"None",
                                         "Truncated",
                                         "BadVersion",
                                         "OldModel",
                                         "UnsupportedModel",
                                         "NoEndToken",
                                         "BadLength",
                                         "UnknownOpcode",
                                         "OpcodeNotInModel",
                                         "BadControl",
                                         "BadParameter",
                                         "BadRegister",
                                         "BadRegisterNumber",
                                         "BadWriteMask",
                                         "BadSwizzle",
                                         "BadModifier",
                                         "BadRelative",
                                         "BadPredicate",
                                         "BadDeclaration",
                                         "Undeclared",
                                         "BadOrder",
                                         "TooManyInstructions",
                                         "BadNesting",
                                         "BadCall"};
    unsigned i = unsigned(e);
    // The cast to unsigned turns a negative value into a large one, so one comparison covers both
    // ends, and a value outside the table gives "?".
    return i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "?";
}

// Entry point that keeps the exact error code. On failure the Program is emptied, so the caller
// does not get the instructions read before the fault. errorToken may be null; otherwise it is
// also set on success, to the index of the end token.
ReadError ReadProgramChecked(const std::uint32_t* tokens, std::size_t count, Program& out,
                             std::string& error, std::size_t* errorToken, ReadMode mode) {
    error.clear();
    // A null pointer is treated as an empty stream, which Run refuses as Truncated before it reads
    // a token.
    if (tokens == nullptr) count = 0;
    Reader reader(tokens, count, out, error, mode);
    ReadError e = reader.Run();
    if (e != ReadError::None) out = Program{};
    if (errorToken != nullptr) *errorToken = reader.ErrorToken();
    return e;
}

// Reduces the result to 0 or -1 for callers that need just the text, and leaves the error position
// and the read mode at their defaults.
int ReadProgram(const std::uint32_t* tokens, std::size_t count, Program& out, std::string& error) {
    return ReadProgramChecked(tokens, count, out, error) == ReadError::None ? 0 : -1;
}

}  // namespace dev::shader
