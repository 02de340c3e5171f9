// Reader tests: hand-laid token streams decode to the fields they encode, and every kind of bad
// stream is refused with its own cause.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device/shader/reader.h"

// The token streams below are laid out one instruction a row.
// clang-format off

namespace dev::shader {
namespace {

using Tokens = std::vector<std::uint32_t>;

// The end token is exactly this value. The low half marks the end and the high half has to stay
// zero: the refusal table feeds 0x0001FFFF and expects BadControl, not a normal end.
constexpr std::uint32_t kEnd = 0x0000FFFF;
// The high half of a version token names the program kind, 0xFFFE for vertex and 0xFFFF for pixel.
// The low half holds the major version in its upper byte and the minor in its lower one, so
// 0xFFFE0201 is major 2, minor 1, which is how the 2_x models are told from 2_0.
constexpr std::uint32_t kVs20 = 0xFFFE0200, kVs2x = 0xFFFE0201, kVs30 = 0xFFFE0300;
constexpr std::uint32_t kPs20 = 0xFFFF0200, kPs2x = 0xFFFF0201, kPs30 = 0xFFFF0300;

// Builds an instruction token. The length counts the tokens that follow and not the instruction
// token itself, and it includes predicate and address tokens, so a plain mov has 2, a predicated
// one 3, and an add with a predicate and one indexed source 5.
std::uint32_t Ins(Opcode op, std::uint32_t length, std::uint32_t control = 0, bool predicated = false) {
    // The opcode fills bits 0-15, control starts at bit 16, length at bit 24, and the predicate
    // flag is bit 28. Nothing is masked here, so a length above 15 would spill into the predicate
    // flag. Ins with opcode value 1 and length 2 gives 0x02000001, the mov token of the worked
    // example.
    return std::uint32_t(op) | control << 16 | length << 24 | (predicated ? 1u << 28 : 0u);
}
// Builds the part that destination and source tokens share. Dst and Src add their own fields on
// top, so the bits from 16 to 27 are left clear here.
std::uint32_t Reg(RegType type, std::uint32_t index) {
    std::uint32_t t = std::uint32_t(type);
    // Bit 31 marks a parameter token. The five-bit register type is split: its low three bits go
    // to bits 28-30 and its high two to bits 11-12. A type of value 10 with index 0 gives 2 << 28
    // and 8 << 8, so 0xA0000800. The index is not masked and has to stay below 2048, or it would
    // change the type bits.
    return 0x80000000u | (t & 7) << 28 | (t & 0x18) << 8 | index;
}
// The write mask takes one bit per component from bit 16, x lowest, so 0xF writes xyzw and 0x3
// only xy. The result modifiers start at bit 20; the refusal rows use 1 for _sat, 2 for _pp and 4
// for _centroid.
std::uint32_t Dst(RegType type, std::uint32_t index, std::uint32_t mask = 0xF, std::uint32_t mods = 0) {
    return Reg(type, index) | mask << 16 | mods << 20;
}
// The swizzle holds two bits per component, x in the lowest pair. 0xE4 is 11 10 01 00 and leaves
// xyzw in place, 0x55 repeats y, 0x00 repeats x, and 0xE1 swaps x and y. The source modifier sits
// above it, from bit 24.
std::uint32_t Src(RegType type, std::uint32_t index, std::uint32_t swizzle = 0xE4, SrcMod mod = SrcMod::None) {
    return Reg(type, index) | swizzle << 16 | std::uint32_t(mod) << 24;
}
// This bit, or-ed into an operand, says that its index is relative. One more token with the
// address register then follows the operand directly and has to be counted in the instruction's
// length; leaving it out gives BadLength in the refusal table.
constexpr std::uint32_t kRelative = 0x2000;

// Reads a stream and returns the cause, so that a test can compare it directly. The size passed on
// is in tokens, not bytes. The error text stays local and appears only in the failure message.
ReadError Read(const Tokens& t, Program& p) {
    std::string error;
    ReadError e = ReadProgramChecked(t.data(), t.size(), p, error);
    // Ties the two results together: the text has to be empty exactly when the cause is None. A
    // refusal without a message fails here, and so does a message left behind by a successful
    // read.
    EXPECT_EQ(e == ReadError::None, error.empty()) << error;
    return e;
}

// The tokens of this case are literal numbers, so it checks the bit layout without relying on Ins,
// Dst and Src. A mistake shared by those helpers and the reader could otherwise go unnoticed.
TEST(Reader, WorkedVertexExampleDecodes) {
    // vs_2_0 / dcl_position v0 / dcl_texcoord v1 / m4x4 oPos, v0, c0 / mov oT0.xy, -v1.yx
    const Tokens t = {0xFFFE0200, 0x0200001F, 0x80000000, 0x900F0000, 0x0200001F, 0x80000005, 0x900F0001,
                      0x03000014, 0xC00F0000, 0x90E40000, 0xA0E40000, 0x02000001, 0xE0030000, 0x91010001, kEnd};
    Program p;
    // This and the size check below are ASSERTs because the rest indexes into p.instructions.
    // After a refusal or a short result, those accesses would run past the end of the vector.
    ASSERT_EQ(Read(t, p), ReadError::None);
    EXPECT_EQ(p.type, ShaderType::Vertex);
    EXPECT_EQ(p.major, 2);
    EXPECT_EQ(p.minor, 0);
    ASSERT_EQ(p.instructions.size(), 4u);
    // The second dcl carries 0x80000005, whose low bits give usage 5, TexCoord. The register comes
    // from the next token, 0x900F0001, an input with index 1.
    const Instruction& dcl = p.instructions[1];
    EXPECT_EQ(dcl.op, Opcode::Dcl);
    EXPECT_EQ(dcl.usage, DeclUsage::TexCoord);
    EXPECT_EQ(dcl.dst.type, RegType::Input);
    EXPECT_EQ(dcl.dst.index, 1u);
    const Instruction& m4 = p.instructions[2];
    EXPECT_EQ(m4.op, Opcode::M4x4);
    EXPECT_EQ(m4.dst.type, RegType::RastOut);
    // The count is of operands as written. The matrix is named by its first row alone, c0,
    // although m4x4 goes on to use the three constants after it as well.
    EXPECT_EQ(m4.srcCount, 2);
    EXPECT_EQ(m4.src[1].type, RegType::Const);
    // Offsets count from the version token at 0. The first dcl takes tokens 1 to 3 and the second
    // 4 to 6, so the m4x4 token is at 7.
    EXPECT_EQ(m4.tokenOffset, 7u);
    const Instruction& mov = p.instructions[3];
    // oT0 of a 2.0 vertex program decodes to the same register type that the 3.0 streams below use
    // for o#, so the model version is needed to tell which of the two is meant.
    EXPECT_EQ(mov.dst.type, RegType::Output);
    EXPECT_EQ(mov.dst.writeMask, 0x3);
    EXPECT_EQ(mov.src[0].mod, SrcMod::Neg);
    // The source token 0x91010001 has swizzle byte 0x01. Its lowest pair is 1, which is y, and the
    // other three are 0, which is x. The 1 in bits 24-27 is the negation checked above.
    const std::uint8_t yxxx[4] = {1, 0, 0, 0};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(mov.src[0].swizzle[c], yxxx[c]) << c;
}

// The high half of a comment token is its length, so 0x0003FFFE covers three words. The last of
// them equals the end token, so a reader that searched for the end instead of stepping over the
// comment would stop there and find no instructions. The word after the real end is no valid
// instruction and must not be looked at.
TEST(Reader, CommentsAreSkippedAndTrailingTokensIgnored) {
    // A constant-table comment of three words, one of them with bit 31 set, before the code.
    const Tokens t = {kPs20, 0x0003FFFE, 0x42415443, 0xFFFFFFFF, 0x0000FFFF,
                      Ins(Opcode::Mov, 2), Dst(RegType::ColorOut, 0), Src(RegType::Const, 3), kEnd, 0xDEADBEEF};
    Program p;
    ASSERT_EQ(Read(t, p), ReadError::None);
    ASSERT_EQ(p.instructions.size(), 1u);
    EXPECT_EQ(p.type, ShaderType::Pixel);
    EXPECT_EQ(p.instructions[0].src[0].index, 3u);
}

TEST(Reader, ExtendedOperandsDecode) {
    // vs_3_0: predicate after the destination, c[a0.y + 5], o[aL] inside a loop, split register
    // type bits (i#, aL, b#, p0), comparison codes and 3.0 sincos with one source.
    const Tokens t = {
        kVs30,
        Ins(Opcode::Dcl, 2), 0x80000000, Dst(RegType::Output, 0),             // dcl_position o0
        Ins(Opcode::Dcl, 2), 0x80010005, Dst(RegType::Output, 1),             // dcl_texcoord1 o1
        Ins(Opcode::DefI, 5), Dst(RegType::ConstInt, 0), 2, 1, 1, 0,         // defi i0, 2, 1, 1, 0
        Ins(Opcode::SetP, 3, 4), Dst(RegType::Predicate, 0), Src(RegType::Temp, 1), Src(RegType::Const, 0),
        Ins(Opcode::Add, 5, 0, true), Dst(RegType::Temp, 0, 0x3), Src(RegType::Predicate, 0, 0x55, SrcMod::Not),
        Src(RegType::Const, 5, 0xE4) | kRelative, Src(RegType::Addr, 0, 0x55), Src(RegType::Temp, 2, 0x00, SrcMod::Abs),
        Ins(Opcode::Loop, 2), Src(RegType::Loop, 0), Src(RegType::ConstInt, 0),
        Ins(Opcode::Mov, 3), Dst(RegType::Output, 1) | kRelative, Src(RegType::Loop, 0), Src(RegType::Temp, 0),
        Ins(Opcode::EndLoop, 0),
        Ins(Opcode::SinCos, 2), Dst(RegType::Temp, 3, 0x3), Src(RegType::Temp, 0, 0x00),
        Ins(Opcode::Mov, 2), Dst(RegType::Output, 0), Src(RegType::Temp, 0),
        kEnd};
    Program p;
    ASSERT_EQ(Read(t, p), ReadError::None);
    // The ten are two dcl, defi, setp, add, loop, mov, endloop, sincos and mov. Declarations,
    // definitions and flow control each take a place of their own, and the indexes below depend on
    // that.
    ASSERT_EQ(p.instructions.size(), 10u);
    EXPECT_EQ(p.instructions[1].usage, DeclUsage::TexCoord);
    // In 0x80010005 the usage is in the low bits and the usage index starts at bit 16, which gives
    // texcoord1.
    EXPECT_EQ(p.instructions[1].usageIndex, 1);
    EXPECT_EQ(p.instructions[2].literal.i[0], 2);
    // For setp the control field is the comparison, and code 4 is less-than.
    EXPECT_EQ(p.instructions[3].control, std::uint8_t(Comparison::Lt));
    const Instruction& add = p.instructions[4];
    EXPECT_TRUE(add.predicated);
    EXPECT_EQ(add.predicate.mod, SrcMod::Not);
    // The predicate token has swizzle 0x55, so each component of the result is guarded by p0.y,
    // which is component 1.
    EXPECT_EQ(add.predicate.swizzle[0], 1);
    // Five tokens follow the add, but only two are sources. The destination, the predicate and the
    // address token go to fields of their own, and counting one of them as a source would shift
    // the operands after it.
    ASSERT_EQ(add.srcCount, 2);
    EXPECT_TRUE(add.src[0].relative);
    // The operand keeps its constant offset, 5, separate from the address register. The component
    // comes from the address token's swizzle, 0x55, so c[a0.y + 5] is read with component 1.
    EXPECT_EQ(add.src[0].index, 5u);
    EXPECT_EQ(add.src[0].relType, RegType::Addr);
    EXPECT_EQ(add.src[0].relComponent, 1);
    EXPECT_EQ(add.src[1].mod, SrcMod::Abs);
    // A loop names two registers, and both arrive as sources in token order: the counter aL first,
    // then the integer constant that drives it.
    EXPECT_EQ(p.instructions[5].src[0].type, RegType::Loop);
    EXPECT_EQ(p.instructions[5].src[1].type, RegType::ConstInt);
    // A destination can be indexed too. Its address token comes straight after the destination and
    // before the source, which is why this mov has length 3.
    EXPECT_TRUE(p.instructions[6].dst.relative);
    EXPECT_EQ(p.instructions[6].dst.relType, RegType::Loop);
    EXPECT_EQ(p.instructions[8].srcCount, 1);
}

// The test above puts the predicate token right after the destination; here it follows the last
// source. Both positions have to decode to the same fields.
TEST(Reader, PredicateTokenMayComeLast) {
    const Tokens t = {kPs2x, Ins(Opcode::SetP, 3, 1), Dst(RegType::Predicate, 0), Src(RegType::Const, 0), Src(RegType::Const, 1),
                      Ins(Opcode::Mov, 3, 0, true), Dst(RegType::Temp, 0), Src(RegType::Const, 2), Src(RegType::Predicate, 0),
                      Ins(Opcode::Mov, 2), Dst(RegType::ColorOut, 0), Src(RegType::Temp, 0), kEnd};
    Program p;
    ASSERT_EQ(Read(t, p), ReadError::None);
    const Instruction& mov = p.instructions[1];
    EXPECT_TRUE(mov.predicated);
    EXPECT_EQ(mov.predicate.type, RegType::Predicate);
    // A count of 1 with c2 in the first place shows that the trailing p0 was taken out of the
    // operand list and not kept as a second source.
    EXPECT_EQ(mov.srcCount, 1);
    EXPECT_EQ(mov.src[0].index, 2u);
}

// One stream that has to be refused, with the cause it should report. A stream may break several
// rules, and expected is the one reported first: the row with rep in ps_2_0 also lacks a write to
// oC0, yet has to give OpcodeNotInModel and not Undeclared.
struct RefusalCase {
    const char* what;
    Tokens tokens;
    ReadError expected;
};

// Returns head, then body the given number of times, then tail. The head is taken by value and
// extended, so the caller's tokens do not change. With times 1 and an empty tail it simply joins
// two pieces, which lets calls be nested to put a dcl behind code.
Tokens Repeat(Tokens head, const Tokens& body, int times, const Tokens& tail) {
    for (int i = 0; i < times; ++i) head.insert(head.end(), body.begin(), body.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST(Reader, RefusesBadStreams) {
    // The three tokens are kept as an array so that rows can place them one by one in a braced
    // list. The vector below holds the same tokens for Repeat.
    const std::uint32_t movR0C0[] = {Ins(Opcode::Mov, 2), Dst(RegType::Temp, 0), Src(RegType::Const, 0)};
    const Tokens mov(movR0C0, movR0C0 + 3);
    const Tokens dclV0 = {Ins(Opcode::Dcl, 2), 0x80000000, Dst(RegType::Input, 0)};
    // Limit rows sit just past the border. 257 one-slot movs exceed the 256 of vs_2_0, and 33
    // texture reads exceed the 32 of ps_2_0. The m4x4 from kVertexConstants - 3 needs four
    // constants, of which the last is number kVertexConstants, one too high. When a rule is added
    // to the reader, rows that break it as well may start to report the new cause if it is checked
    // earlier.
    const RefusalCase cases[] = {
        {"empty", {}, ReadError::Truncated},
        {"not a version", {0x12345678, kEnd}, ReadError::BadVersion},
        {"vs_1_1", {0xFFFE0101, kEnd}, ReadError::OldModel},
        {"ps_1_4", {0xFFFF0104, kEnd}, ReadError::OldModel},
        {"vs_2_sw", {0xFFFE02FF, kEnd}, ReadError::UnsupportedModel},
        {"ps_4_0", {0xFFFF0400, kEnd}, ReadError::UnsupportedModel},
        {"no end token", {kVs20, movR0C0[0], movR0C0[1], movR0C0[2]}, ReadError::NoEndToken},
        {"end token with stray bits", {kVs20, 0x0001FFFF}, ReadError::BadControl},
        {"comment past the end", {kVs20, 0x0005FFFE, 1, 2, kEnd}, ReadError::Truncated},
        {"instruction past the end", {kVs20, Ins(Opcode::Mov, 4), Dst(RegType::Temp, 0), kEnd}, ReadError::Truncated},
        {"length too long", {kVs20, Ins(Opcode::Mov, 3), Dst(RegType::Temp, 0), Src(RegType::Const, 0), Src(RegType::Const, 1), kEnd},
         ReadError::BadLength},
        {"length too short", {kVs20, Ins(Opcode::Mov, 1), Dst(RegType::Temp, 0), kEnd}, ReadError::BadLength},
        {"length zero with operands", {kVs20, Ins(Opcode::Add, 0), kEnd}, ReadError::BadLength},
        {"dcl length short", {kVs20, Ins(Opcode::Dcl, 1), 0x80000000, kEnd}, ReadError::BadLength},
        {"def length short", {kVs20, Ins(Opcode::Def, 4), Dst(RegType::Const, 0), 0, 0, 0, kEnd}, ReadError::BadLength},
        {"relative token missing", {kVs20, Ins(Opcode::Mov, 2), Dst(RegType::Temp, 0), Src(RegType::Const, 0) | kRelative, kEnd},
         ReadError::BadLength},
        {"parameter token first", {kVs20, Dst(RegType::Temp, 0), kEnd}, ReadError::BadParameter},
        {"source without bit 31", {kVs20, Ins(Opcode::Mov, 2), Dst(RegType::Temp, 0), 0x20E40000, kEnd}, ReadError::BadParameter},
        {"unknown opcode", {kVs20, Ins(Opcode(99), 0), kEnd}, ReadError::UnknownOpcode},
        {"1.x opcode", {kPs20, Ins(Opcode(64), 1), Dst(RegType::Addr, 0), kEnd}, ReadError::UnknownOpcode},
        {"texld in a vertex program", {kVs20, Ins(Opcode::Tex, 3), Dst(RegType::Temp, 0), Src(RegType::Temp, 0), Src(RegType::Sampler, 0), kEnd},
         ReadError::OpcodeNotInModel},
        {"rep in ps_2_0", {kPs20, Ins(Opcode::Rep, 1), Src(RegType::ConstInt, 0), kEnd}, ReadError::OpcodeNotInModel},
        {"comparison code 0", {kVs2x, Ins(Opcode::BreakC, 2, 0), Src(RegType::Temp, 0), Src(RegType::Temp, 1), kEnd},
         ReadError::BadControl},
        {"comparison of whole vectors", {kVs2x, Ins(Opcode::IfC, 2, 1), Src(RegType::Temp, 0), Src(RegType::Temp, 1, 0x00),
                                         Ins(Opcode::EndIf, 0), kEnd}, ReadError::BadSwizzle},
        {"texld variant 3", {kPs20, Ins(Opcode::Tex, 3, 3), Dst(RegType::Temp, 0), Src(RegType::Temp, 0), Src(RegType::Sampler, 0), kEnd},
         ReadError::BadControl},
        {"co-issue bit", {kPs20, Ins(Opcode::Mov, 2) | 0x40000000, Dst(RegType::Temp, 0), Src(RegType::Const, 0), kEnd},
         ReadError::BadControl},
        {"r12 in vs_2_0", {kVs20, Ins(Opcode::Mov, 2), Dst(RegType::Temp, 12), Src(RegType::Const, 0), kEnd},
         ReadError::BadRegisterNumber},
        {"c32 in ps_2_0", {kPs20, Ins(Opcode::Mov, 2), Dst(RegType::Temp, 0), Src(RegType::Const, 32), kEnd},
         ReadError::BadRegisterNumber},
        {"oC0 in a vertex program", {kVs20, Ins(Opcode::Mov, 2), Dst(RegType::ColorOut, 0), Src(RegType::Const, 0), kEnd},
         ReadError::BadRegister},
        {"t0 in ps_3_0", {kPs30, Ins(Opcode::Dcl, 2), 0x80000000, Dst(RegType::Addr, 0), kEnd}, ReadError::BadRegister},
        {"register type 16", {kVs20, Ins(Opcode::Mov, 2), Dst(RegType::Temp, 0), Src(RegType::TempFloat16, 0), kEnd},
         ReadError::BadRegister},
        {"vFace in arithmetic", {kPs30, Ins(Opcode::Dcl, 2), 0x80000000, Dst(RegType::MiscType, 1), Ins(Opcode::Mov, 2),
                                 Dst(RegType::Temp, 0), Src(RegType::MiscType, 1), kEnd}, ReadError::BadRegister},
        {"mov to a0", {kVs20, Ins(Opcode::Mov, 2), Dst(RegType::Addr, 0), Src(RegType::Const, 0), kEnd}, ReadError::BadRegister},
        {"negated aL", {kVs20, Ins(Opcode::Loop, 2), Src(RegType::Loop, 0, 0xE4, SrcMod::Neg), Src(RegType::ConstInt, 0),
                        Ins(Opcode::EndLoop, 0), kEnd}, ReadError::BadModifier},
        {"swizzled i#", {kVs20, Ins(Opcode::Rep, 1), Src(RegType::ConstInt, 0, 0x00), Ins(Opcode::EndRep, 0), kEnd},
         ReadError::BadSwizzle},
        {"m4x4 past the last constant", {kVs20, Ins(Opcode::M4x4, 3), Dst(RegType::Temp, 0), Src(RegType::Temp, 0),
                                         Src(RegType::Const, kVertexConstants - 3), kEnd}, ReadError::BadRegisterNumber},
        {"c1024 in vs_2_0", {kVs20, Ins(Opcode::Mov, 2), Dst(RegType::Temp, 0), Src(RegType::Const, kVertexConstants), kEnd},
         ReadError::BadRegisterNumber},
        {"ps_2_sw", {0xFFFF02FF, kEnd}, ReadError::UnsupportedModel},
        {"ps_3_sw", {0xFFFF03FF, kEnd}, ReadError::UnsupportedModel},
        {"ps_2_x texld into oC0", {kPs2x, Ins(Opcode::Dcl, 2), 0x90000000, Dst(RegType::Sampler, 0), Ins(Opcode::Tex, 3),
                                   Dst(RegType::ColorOut, 0), Src(RegType::Temp, 0), Src(RegType::Sampler, 0), kEnd},
         ReadError::BadRegister},
        {"vFace as a value cmp chooses", {kPs30, Ins(Opcode::Dcl, 2), 0x80000000, Dst(RegType::MiscType, 1), Ins(Opcode::Cmp, 4),
                                          Dst(RegType::Temp, 0), Src(RegType::Const, 0), Src(RegType::MiscType, 1),
                                          Src(RegType::Const, 1), kEnd}, ReadError::BadRegister},
        {"ps_2_0 never writes oC0", {kPs20, Ins(Opcode::Mov, 2), Dst(RegType::Temp, 0), Src(RegType::Const, 0), kEnd},
         ReadError::Undeclared},
        {"ps_2_0 writes oC0 twice", {kPs20, Ins(Opcode::Mov, 2), Dst(RegType::ColorOut, 0), Src(RegType::Const, 0),
                                     Ins(Opcode::Mov, 2), Dst(RegType::ColorOut, 0), Src(RegType::Const, 1), kEnd},
         ReadError::BadOrder},
        {"ps_2_0 texld from a constant", {kPs20, Ins(Opcode::Dcl, 2), 0x90000000, Dst(RegType::Sampler, 0), Ins(Opcode::Tex, 3),
                                          Dst(RegType::Temp, 0), Src(RegType::Const, 0), Src(RegType::Sampler, 0), kEnd},
         ReadError::BadRegister},
        {"def twice", Repeat({kVs20}, {Ins(Opcode::DefB, 2), Dst(RegType::ConstBool, 3), 1}, 2, {kEnd}), ReadError::BadDeclaration},
        {"empty write mask", {kVs20, Ins(Opcode::Mov, 2), Dst(RegType::Temp, 0, 0), Src(RegType::Const, 0), kEnd},
         ReadError::BadWriteMask},
        {"sincos .z", {kVs30, Ins(Opcode::SinCos, 2), Dst(RegType::Temp, 0, 0x4), Src(RegType::Temp, 0, 0), kEnd},
         ReadError::BadWriteMask},
        {"ps_2_0 arbitrary swizzle", {kPs20, Ins(Opcode::Mov, 2), Dst(RegType::Temp, 0), Src(RegType::Const, 0, 0xE1), kEnd},
         ReadError::BadSwizzle},
        {"_abs before 3.0", {kVs2x, Ins(Opcode::Mov, 2), Dst(RegType::Temp, 0), Src(RegType::Const, 0, 0xE4, SrcMod::Abs), kEnd},
         ReadError::BadModifier},
        {"1.x bias modifier", {kPs20, Ins(Opcode::Mov, 2), Dst(RegType::Temp, 0), Src(RegType::Const, 0, 0xE4, SrcMod::Bias), kEnd},
         ReadError::BadModifier},
        {"reserved modifier 14", {kVs20, Ins(Opcode::Mov, 2), Dst(RegType::Temp, 0), Src(RegType::Const, 0, 0xE4, SrcMod(14)), kEnd},
         ReadError::BadModifier},
        {"_sat in vs_2_0", {kVs20, Ins(Opcode::Mov, 2), Dst(RegType::Temp, 0, 0xF, 1), Src(RegType::Const, 0), kEnd},
         ReadError::BadModifier},
        {"_pp in a vertex program", {kVs30, Ins(Opcode::Mov, 2), Dst(RegType::Temp, 0, 0xF, 2), Src(RegType::Const, 0), kEnd},
         ReadError::BadModifier},
        {"_centroid outside a dcl", {kPs30, Ins(Opcode::Mov, 2), Dst(RegType::Temp, 0, 0xF, 4), Src(RegType::Const, 0), kEnd},
         ReadError::BadModifier},
        {"result shift", {kPs20, Ins(Opcode::Mov, 2), Dst(RegType::Temp, 0) | 1u << 24, Src(RegType::Const, 0), kEnd},
         ReadError::BadModifier},
        {"indexed constant in ps_2_0", {kPs2x, Ins(Opcode::Mov, 3), Dst(RegType::Temp, 0), Src(RegType::Const, 0) | kRelative,
                                        Src(RegType::Loop, 0), kEnd}, ReadError::BadRelative},
        {"indexed by r0", {kVs20, Ins(Opcode::Mov, 3), Dst(RegType::Temp, 0), Src(RegType::Const, 0) | kRelative,
                           Src(RegType::Temp, 0), kEnd}, ReadError::BadRelative},
        {"aL outside a loop", {kVs20, Ins(Opcode::Mov, 3), Dst(RegType::Temp, 0), Src(RegType::Const, 0) | kRelative,
                               Src(RegType::Loop, 0), kEnd}, ReadError::BadRelative},
        {"predicated in vs_2_0", {kVs20, Ins(Opcode::Mov, 3, 0, true), Dst(RegType::Temp, 0), Src(RegType::Predicate, 0),
                                  Src(RegType::Const, 0), kEnd}, ReadError::BadPredicate},
        {"predicate is not p0", {kVs2x, Ins(Opcode::Mov, 3, 0, true), Dst(RegType::Temp, 0), Src(RegType::Const, 0),
                                 Src(RegType::Const, 1), kEnd}, ReadError::BadPredicate},
        {"sampler of unknown type", {kPs20, Ins(Opcode::Dcl, 2), 0x80000000, Dst(RegType::Sampler, 0), kEnd},
         ReadError::BadDeclaration},
        {"usage 14", {kVs20, Ins(Opcode::Dcl, 2), 0x8000000E, Dst(RegType::Input, 0), kEnd}, ReadError::BadDeclaration},
        {"input declared twice", Repeat({kVs20}, dclV0, 2, {kEnd}), ReadError::BadDeclaration},
        {"vs_3_0 without position", {kVs30, Ins(Opcode::Dcl, 2), 0x80000005, Dst(RegType::Output, 0), kEnd},
         ReadError::BadDeclaration},
        {"o1 written without dcl", {kVs30, Ins(Opcode::Dcl, 2), 0x80000000, Dst(RegType::Output, 0), Ins(Opcode::Mov, 2),
                                    Dst(RegType::Output, 1), Src(RegType::Const, 0), kEnd}, ReadError::Undeclared},
        {"input read without dcl", {kVs20, Ins(Opcode::Mov, 2), Dst(RegType::Temp, 0), Src(RegType::Input, 0), kEnd},
         ReadError::Undeclared},
        {"sampler used without dcl", {kPs20, Ins(Opcode::Dcl, 2), 0x80000000, Dst(RegType::Addr, 0), Ins(Opcode::Tex, 3),
                                      Dst(RegType::Temp, 0), Src(RegType::Addr, 0), Src(RegType::Sampler, 0), kEnd},
         ReadError::Undeclared},
        {"dcl after code", Repeat(Repeat({kVs20}, mov, 1, {}), dclV0, 1, {kEnd}), ReadError::BadOrder},
        {"257 slots in vs_2_0", Repeat({kVs20}, mov, 257, {kEnd}), ReadError::TooManyInstructions},
        {"33 texture reads in ps_2_0",
         Repeat({kPs20, Ins(Opcode::Dcl, 2), 0x90000000, Dst(RegType::Sampler, 0)},
                {Ins(Opcode::Tex, 3), Dst(RegType::Temp, 0), Src(RegType::Temp, 0), Src(RegType::Sampler, 0)}, 33, {kEnd}),
         ReadError::TooManyInstructions},
        {"endif without if", {kVs20, Ins(Opcode::EndIf, 0), kEnd}, ReadError::BadNesting},
        {"rep left open", {kVs20, Ins(Opcode::Rep, 1), Src(RegType::ConstInt, 0), kEnd}, ReadError::BadNesting},
        {"else twice", {kVs20, Ins(Opcode::If, 1), Src(RegType::ConstBool, 0), Ins(Opcode::Else, 0), Ins(Opcode::Else, 0),
                        Ins(Opcode::EndIf, 0), kEnd}, ReadError::BadNesting},
        {"loop straddles if", {kVs20, Ins(Opcode::If, 1), Src(RegType::ConstBool, 0), Ins(Opcode::Rep, 1), Src(RegType::ConstInt, 0),
                               Ins(Opcode::EndIf, 0), Ins(Opcode::EndRep, 0), kEnd}, ReadError::BadNesting},
        {"nested rep in vs_2_0", {kVs20, Ins(Opcode::Rep, 1), Src(RegType::ConstInt, 0), Ins(Opcode::Rep, 1), Src(RegType::ConstInt, 0),
                                  Ins(Opcode::EndRep, 0), Ins(Opcode::EndRep, 0), kEnd}, ReadError::BadNesting},
        {"break outside a loop", {kVs2x, Ins(Opcode::Break, 0), kEnd}, ReadError::BadNesting},
        {"ret inside an if", {kVs20, Ins(Opcode::If, 1), Src(RegType::ConstBool, 0), Ins(Opcode::Ret, 0), Ins(Opcode::EndIf, 0), kEnd},
         ReadError::BadNesting},
        {"subroutine without ret", {kVs20, Ins(Opcode::Ret, 0), Ins(Opcode::Label, 1), Src(RegType::Label, 0), kEnd},
         ReadError::BadNesting},
        {"label defined twice", {kVs20, Ins(Opcode::Ret, 0), Ins(Opcode::Label, 1), Src(RegType::Label, 0), Ins(Opcode::Ret, 0),
                                 Ins(Opcode::Label, 1), Src(RegType::Label, 0), Ins(Opcode::Ret, 0), kEnd}, ReadError::BadCall},
        {"call of a missing label", {kVs20, Ins(Opcode::Call, 1), Src(RegType::Label, 3), Ins(Opcode::Ret, 0), kEnd}, ReadError::BadCall},
        {"call backwards", {kVs20, Ins(Opcode::Ret, 0), Ins(Opcode::Label, 1), Src(RegType::Label, 0), Ins(Opcode::Call, 1),
                            Src(RegType::Label, 0), Ins(Opcode::Ret, 0), kEnd}, ReadError::BadCall},
        {"label without ret before it", {kVs20, Ins(Opcode::Label, 1), Src(RegType::Label, 0), Ins(Opcode::Ret, 0), kEnd},
         ReadError::BadOrder},
        {"code after the subroutines", {kVs20, Ins(Opcode::Ret, 0), movR0C0[0], movR0C0[1], movR0C0[2], kEnd}, ReadError::BadOrder},
    };
    for (const RefusalCase& c : cases) {
        Program p;
        std::string error;
        ReadError e = ReadProgramChecked(c.tokens.data(), c.tokens.size(), p, error);
        // The names are compared instead of the enum values, so a failure prints both causes as
        // readable words.
        EXPECT_EQ(ReadErrorName(e), std::string(ReadErrorName(c.expected))) << c.what << ": " << error;
        EXPECT_FALSE(error.empty()) << c.what;
        // The plain entry point has to refuse the same stream, with -1 in place of the cause. It
        // is given the p and error of the first call, so it also runs on objects already used
        // once.
        EXPECT_EQ(ReadProgram(c.tokens.data(), c.tokens.size(), p, error), -1) << c.what;
        // Many rows go wrong only after some instructions have been decoded, such as a rep left
        // open. The program must still come back empty, so that a caller cannot run the part
        // before the error.
        EXPECT_TRUE(p.instructions.empty()) << c.what;
    }
}

// Forms that compilers emit and the runtime runs, though a strict reading of the documentation
// refuses them; each with the rule that once refused it.
TEST(Reader, AcceptsWhatCompilersEmit) {
    // Unlike the dclV0 of the refusal test, which has usage 0, this one has usage 5, a texture
    // coordinate.
    const Tokens dclV0 = {Ins(Opcode::Dcl, 2), 0x80000005, Dst(RegType::Input, 0)};       // dcl_texcoord v0
    const Tokens dclS0 = {Ins(Opcode::Dcl, 2), 0x90000000, Dst(RegType::Sampler, 0)};     // dcl_2d s0
    const Tokens dclFace = {Ins(Opcode::Dcl, 2), 0x80000000, Dst(RegType::MiscType, 1)};  // dcl vFace
    // Wraps a body into a complete ps_3_0 stream. The declarations have to come first, since a dcl
    // after code is refused with BadOrder.
    auto ps30 = [&](const Tokens& dcls, const Tokens& body) {
        Tokens t = {kPs30};
        t.insert(t.end(), dcls.begin(), dcls.end());
        t.insert(t.end(), body.begin(), body.end());
        t.push_back(kEnd);
        return t;
    };
    // The texture rows read both v0 and s0, so both need a dcl. Without one the stream would be
    // refused as Undeclared and would say nothing about the destination register being tried.
    Tokens samplerDcls = dclV0;
    samplerDcls.insert(samplerDcls.end(), dclS0.begin(), dclS0.end());
    // The constant rows stay just inside the limit that the refusal table crosses. A m4x4 from
    // kVertexConstants - 4 ends on the last constant, kVertexConstants - 1, while the refused row
    // starts one higher. The def has length 5, its destination and four values, of which
    // 0x40400000 is 3.0 as a float.
    const struct {
        const char* what;
        Tokens tokens;
    } cases[] = {
        // texture reads wrote r# only
        {"texld oC0 (ps_3_0)", ps30(samplerDcls, {Ins(Opcode::Tex, 3), Dst(RegType::ColorOut, 0), Src(RegType::Input, 0),
                                                  Src(RegType::Sampler, 0)})},
        {"texldl oC1.xy (ps_3_0)", ps30(samplerDcls, {Ins(Opcode::TexLdl, 3), Dst(RegType::ColorOut, 1, 0x3),
                                                      Src(RegType::Input, 0), Src(RegType::Sampler, 0)})},
        // vFace was a comparison operand of setp, if_comp and break_comp only
        {"cmp r0, vFace, c0, c1", ps30(dclFace, {Ins(Opcode::Cmp, 4), Dst(RegType::Temp, 0), Src(RegType::MiscType, 1, 0x00),
                                                 Src(RegType::Const, 0), Src(RegType::Const, 1),
                                                 Ins(Opcode::Mov, 2), Dst(RegType::ColorOut, 0), Src(RegType::Temp, 0)})},
        // vertex constants ended at c255 whatever the device offers
        {"def c297 (vs_2_0)", {kVs20, Ins(Opcode::Def, 5), Dst(RegType::Const, 297), 0x40400000, 0, 0, 0,
                               Ins(Opcode::Mov, 2), Dst(RegType::RastOut, 0), Src(RegType::Const, 297), kEnd}},
        {"m4x4 from the last four constants (vs_2_x)", {kVs2x, Ins(Opcode::M4x4, 3), Dst(RegType::RastOut, 0),
                                                        Src(RegType::Const, 0), Src(RegType::Const, kVertexConstants - 4), kEnd}},
        {"c1023 (vs_3_0)", {kVs30, Ins(Opcode::Dcl, 2), 0x80000000, Dst(RegType::Output, 0), Ins(Opcode::Mov, 2),
                            Dst(RegType::Output, 0), Src(RegType::Const, kVertexConstants - 1), kEnd}},
    };
    for (const auto& c : cases) {
        Program p;
        std::string error;
        EXPECT_EQ(ReadProgramChecked(c.tokens.data(), c.tokens.size(), p, error), ReadError::None) << c.what << ": " << error;
        // Acceptance alone is not enough: a reader that returned None without storing the decoded
        // instructions would pass the check above but fail here.
        EXPECT_FALSE(p.instructions.empty()) << c.what;
    }
}

// Both labels lie after the calls that name them, as needed, because a backward call is refused
// with BadCall. That leaves the call depth as the one thing that can separate the two models.
TEST(Reader, NestedCallsWithinTheModelLimit) {
    // main calls l0, l0 calls l1: depth 2, allowed in vs_2_x, refused in vs_2_0.
    Tokens body = {Ins(Opcode::Call, 1), Src(RegType::Label, 0), Ins(Opcode::Ret, 0),
                   Ins(Opcode::Label, 1), Src(RegType::Label, 0), Ins(Opcode::Call, 1), Src(RegType::Label, 1), Ins(Opcode::Ret, 0),
                   Ins(Opcode::Label, 1), Src(RegType::Label, 1), Ins(Opcode::Ret, 0), kEnd};
    // The two streams differ in the version token alone, so a different result can come only from
    // the model's limit.
    Tokens vs2x = {kVs2x}, vs20 = {kVs20};
    vs2x.insert(vs2x.end(), body.begin(), body.end());
    vs20.insert(vs20.end(), body.begin(), body.end());
    Program p;
    EXPECT_EQ(Read(vs2x, p), ReadError::None);
    // The seven are call and ret of the main part, label, call and ret of l0, and label and ret of
    // l1. Labels count as instructions.
    EXPECT_EQ(p.instructions.size(), 7u);
    // The same p is passed again although it still holds the accepted program. The cause is
    // BadNesting, the one also used for unbalanced blocks, and not BadCall, which the refusal
    // table expects for missing, repeated or backward labels.
    EXPECT_EQ(Read(vs20, p), ReadError::BadNesting);
}

}  // namespace
}  // namespace dev::shader
// clang-format on
