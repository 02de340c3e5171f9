// Assembler and disassembler tests: lines against hand-laid tokens, errors with their line and
// column, and the round trip text -> tokens -> text -> the same tokens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "device/shader/reader.h"
#include "shasm/shasm.h"

namespace {

using Tokens = std::vector<std::uint32_t>;

// Token lists are compared as text so that a failure prints them in the hexadecimal form used in
// the tables; 0x1F becomes 0000001F and a space. That is nine characters and the terminator, which
// fits the buffer.
std::string Hex(const Tokens& t) {
    std::string s;
    char buf[16];
    for (std::uint32_t v : t) {
        std::snprintf(buf, sizeof buf, "%08X ", v);
        s += buf;
    }
    return s;
}

// One line under test, inside the smallest program that makes it valid.
struct LineCase {
    // Also the first line of the program, so it decides which registers and instructions the line
    // under test may use.
    const char* version;
    const char* before;  // lines ahead of it (declarations, an opening loop ...)
    const char* line;
    const char* after;  // lines that close what it opens
    Tokens expected;    // the tokens of `line` alone
};

std::string Program(const LineCase& c) {
    return std::string(c.version) + "\n" + c.before + "\n" + c.line + "\n" + c.after + "\n";
}

// One case a row.
// clang-format off
const LineCase kLines[] = {
    {"vs_2_0", "dcl_position v0", "m4x4 oPos, v0, c0", "", {0x03000014, 0xC00F0000, 0x90E40000, 0xA0E40000}},
    {"vs_2_0", "dcl_texcoord v1", "mov oT0.xy, -v1.yx", "", {0x02000001, 0xE0030000, 0x91010001}},
    {"vs_2_0", "", "dcl_texcoord1 v3.xy", "", {0x0200001F, 0x80010005, 0x90030003}},
    {"vs_2_0", "", "dcl_blendindices v2", "", {0x0200001F, 0x80000002, 0x900F0002}},
    {"vs_2_0", "", "def c0, 1, 0, 0.5, -2", "", {0x05000051, 0xA00F0000, 0x3F800000, 0, 0x3F000000, 0xC0000000}},
    {"vs_2_0", "", "def c1, -inf, 1.5f, 1e-3, 0x1p-2", "", {0x05000051, 0xA00F0001, 0xFF800000, 0x3FC00000, 0x3A83126F, 0x3E800000}},
    {"vs_2_0", "", "defi i1, 3, 0, -1, 0", "", {0x05000030, 0xF00F0001, 3, 0, 0xFFFFFFFF, 0}},
    {"vs_2_0", "", "defb b0, true", "", {0x0200002F, 0xE00F0800, 1}},
    {"vs_2_0", "", "mova a0.x, r0.x", "", {0x0200002E, 0xB0010000, 0x80000000}},
    {"vs_2_0", "", "mov r0, c[a0.x + 12]", "", {0x03000001, 0x800F0000, 0xA0E4200C, 0xB0000000}},
    {"vs_2_0", "", "mov r0, c12[a0.y]", "", {0x03000001, 0x800F0000, 0xA0E4200C, 0xB0550000}},
    {"vs_2_0", "", "MOV R1.W, C3.Z // case and a // comment", "", {0x02000001, 0x80080001, 0xA0AA0003}},
    {"vs_2_0", "", "rep i0", "endrep", {0x01000026, 0xF0E40000}},
    {"vs_2_0", "", "loop aL, i0", "endloop", {0x0200001B, 0xF0E40800, 0xF0E40000}},
    {"vs_2_0", "loop aL, i0", "mov oPos, c[aL + 1]", "endloop", {0x03000001, 0xC00F0000, 0xA0E42001, 0xF0E40800}},
    {"vs_2_0", "", "if b3", "endif", {0x01000028, 0xE0E40803}},
    {"vs_2_0", "if b0", "else", "endif", {0x0000002A}},
    {"vs_2_0", "", "call l2", "ret\nlabel l2\nret", {0x01000019, 0xA0E41002}},
    {"vs_2_0", "", "callnz l0, b1", "ret\nlabel l0\nret", {0x0200001A, 0xA0E41000, 0xE0E40801}},
    {"vs_2_0", "call l0\nret", "label l0", "ret", {0x0100001E, 0xA0E41000}},
    {"vs_2_0", "", "sincos r0.xy, r1.x, c0, c1", "", {0x04000025, 0x80030000, 0x80000001, 0xA0E40000, 0xA0E40001}},
    {"vs_2_0", "", "expp r0.x, c0.w", "", {0x0200004E, 0x80010000, 0xA0FF0000}},
    {"vs_2_x", "", "setp_lt p0, r0, r1", "", {0x0304005E, 0xB00F1000, 0x80E40000, 0x80E40001}},
    {"vs_2_x", "", "(!p0.y) add r0.xy, r1, r2", "", {0x14000002, 0x80030000, 0xBD551000, 0x80E40001, 0x80E40002}},
    {"vs_2_x", "", "if_gt r0.x, c0.x", "endif", {0x02010029, 0x80000000, 0xA0000000}},
    {"vs_2_x", "rep i0", "break_ne r0.x, c0.x", "endrep", {0x0205002D, 0x80000000, 0xA0000000}},
    {"vs_2_x", "rep i0", "breakp !p0.x", "endrep", {0x01000060, 0xBD001000}},
    {"vs_2_x", "", "callnz l0, !p0.z", "ret\nlabel l0\nret", {0x0200001A, 0xA0E41000, 0xBDAA1000}},
    {"vs_3_0", "dcl_position o0\ndcl_texcoord o1\nloop aL, i0", "mov o1[aL].xy, r0_abs", "endloop",
     {0x03000001, 0xE0032001, 0xF0E40800, 0x8BE40000}},
    {"vs_3_0", "dcl_position o0", "sincos r0.y, -r1_abs.w", "", {0x02000025, 0x80020000, 0x8CFF0001}},
    {"vs_3_0", "dcl_position o0\ndcl_2d s2", "texldl r0, r1, s2", "", {0x0300005F, 0x800F0000, 0x80E40001, 0xA0E40802}},
    {"vs_3_0", "dcl_position o0", "dcl_2d s2", "", {0x0200001F, 0x90000000, 0xA00F0802}},
    {"vs_3_0", "dcl_position o0", "mov_sat o0, c0", "", {0x02000001, 0xE01F0000, 0xA0E40000}},
    {"ps_2_0", "", "dcl t0.xy", "mov oC0, c0", {0x0200001F, 0x80000000, 0xB0030000}},
    {"ps_2_0", "", "dcl_pp v1.xyz", "mov oC0, c0", {0x0200001F, 0x80000000, 0x90270001}},
    {"ps_2_0", "", "dcl_cube s1", "mov oC0, c0", {0x0200001F, 0x98000000, 0xA00F0801}},
    {"ps_2_0", "", "dcl_volume s15", "mov oC0, c0", {0x0200001F, 0xA0000000, 0xA00F080F}},
    {"ps_2_0", "dcl t0\ndcl_2d s0", "texld r0, t0, s0", "mov oC0, c0", {0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800}},
    {"ps_2_0", "dcl t0\ndcl_2d s0", "texldp r0, t0, s0", "mov oC0, c0", {0x03010042, 0x800F0000, 0xB0E40000, 0xA0E40800}},
    {"ps_2_0", "dcl t0\ndcl_2d s0", "texldb_pp r0, t0, s0", "mov oC0, c0", {0x03020042, 0x802F0000, 0xB0E40000, 0xA0E40800}},
    {"ps_2_0", "dcl t0", "texkill t0", "mov oC0, c0", {0x01000041, 0xB00F0000}},
    {"ps_2_0", "", "mov oC0, c0.wzyx", "", {0x02000001, 0x800F0800, 0xA01B0000}},
    {"ps_2_0", "", "mov oDepth, c0.x", "mov oC0, c0", {0x02000001, 0x900F0800, 0xA0000000}},
    {"ps_2_0", "", "cmp_sat r0, -c0, c1, c2", "mov oC0, c0", {0x04000058, 0x801F0000, 0xA1E40000, 0xA0E40001, 0xA0E40002}},
    {"ps_2_0", "", "dp2add r0.x, c0, c1, c2.x", "mov oC0, c0", {0x0400005A, 0x80010000, 0xA0E40000, 0xA0E40001, 0xA0000002}},
    {"ps_2_x", "", "dcl_centroid t2", "mov oC0, c0", {0x0200001F, 0x80000000, 0xB04F0002}},
    {"ps_2_x", "", "defb b2, false", "mov oC0, c0", {0x0200002F, 0xE00F0802, 0}},
    {"ps_3_0", "", "dcl_texcoord2_centroid v1.xy", "", {0x0200001F, 0x80020005, 0x90430001}},
    {"ps_3_0", "", "dcl vFace", "", {0x0200001F, 0x80000000, 0x900F1001}},
    {"ps_3_0", "", "dcl vPos.xy", "", {0x0200001F, 0x80000000, 0x90031000}},
    {"ps_3_0", "dcl_texcoord v0\ndcl_2d s0", "texldd r0, v0, s0, r1, r2", "",
     {0x0500005D, 0x800F0000, 0x90E40000, 0xA0E40800, 0x80E40001, 0x80E40002}},
    {"ps_3_0", "dcl_texcoord v0", "dsy r0.xy, v0", "", {0x0200005C, 0x80030000, 0x90E40000}},
    {"ps_3_0", "dcl vFace", "if_lt vFace, c0.x", "endif", {0x02040029, 0x90E41001, 0xA0000000}},
    {"ps_3_0", "dcl_texcoord v0\ndcl_texcoord1 v1\nloop aL, i0", "mov r0, v1[aL]", "endloop",
     {0x03000001, 0x800F0000, 0x90E42001, 0xF0E40800}},
    {"ps_3_0", "", "nop", "", {0x00000000}},
};
// clang-format on

TEST(Assembler, LinesMatchHandLaidTokens) {
    // Each row is assembled as a whole program, and then the tokens that came from the tested line
    // are picked out by their source line. The lines around it can thus be there for validity
    // without appearing in the expected tokens.
    for (const LineCase& c : kLines) {
        shasm::AssembleResult r = shasm::Assemble(Program(c));
        ASSERT_TRUE(r.ok) << c.line << ": " << r.error;
        // The two lists run in parallel, one source line for each token, and are indexed together
        // below.
        ASSERT_EQ(r.lines.size(), r.tokens.size());
        int line = 3 + int(std::count(c.before, c.before + std::strlen(c.before), '\n'));
        Tokens got;
        // Writing the bound as k + 1 < size keeps an empty list from wrapping round, as size - 1
        // would.
        for (std::size_t k = 0; k + 1 < r.tokens.size(); ++k) {  // not the end token
            if (r.lines[k] == line) got.push_back(r.tokens[k]);
        }
        EXPECT_EQ(Hex(got), Hex(c.expected)) << c.version << ": " << c.line;
    }
}

// Covers what the table cannot: the version token in front, the end token behind and the order of
// instructions between them. The source also has a comment ahead of the version line and carriage
// returns at the line ends, neither of which may leave a trace in the tokens.
TEST(Assembler, WorkedExampleMatchesWholeStream) {
    shasm::AssembleResult r = shasm::Assemble(
        "; the worked vertex program\r\nvs_2_0\r\ndcl_position v0\r\ndcl_texcoord v1\r\n"
        "m4x4 oPos, v0, c0\r\nmov oT0.xy, -v1.yx\r\n");
    ASSERT_TRUE(r.ok) << r.error;
    // The top half of the first token marks a vertex shader and the lower half gives version 2.0;
    // 0x0000FFFF ends the stream. In 0x03000014 the 3 counts the operand tokens that follow and
    // 0x14 is the opcode of m4x4. The last operand, 0x91010001, carries the minus sign in the
    // digit after the 9 and the swizzle in the byte 01, which reads y, x, x, x: a short swizzle
    // repeats its last component.
    const Tokens expected = {0xFFFE0200, 0x0200001F, 0x80000000, 0x900F0000, 0x0200001F,
                             0x80000005, 0x900F0001, 0x03000014, 0xC00F0000, 0x90E40000,
                             0xA0E40000, 0x02000001, 0xE0030000, 0x91010001, 0x0000FFFF};
    EXPECT_EQ(Hex(r.tokens), Hex(expected));
}

struct ErrorCase {
    const char* text;
    // Both count from 1, and the column is that of the first character of the part complained
    // about.
    int line, column;
};

TEST(Assembler, ErrorsNameLineAndColumn) {
    // In the second line of the third case, "mov r0, q1", the q is the ninth character, hence 2,
    // 9. A missing operand is reported at the instruction, since there is nothing to point at,
    // while a surplus one is reported at its own place, column 13 in "mov r0, c0, c1". A rep left
    // open is reported at the last instruction, not at the rep or at the blank line that follows.
    const ErrorCase cases[] = {
        {"vs_1_1\n", 1, 1},
        {"\n  ; nothing but comments\n", 1, 1},
        {"vs_2_0\nmov r0, q1\n", 2, 9},
        {"vs_2_0\n  add r0, r1\n", 2, 3},
        {"vs_2_0\nmov r0, c0, c1\n", 2, 13},
        {"vs_2_0\nmov r12, c0\n", 2, 5},
        {"vs_2_0\nmov r0, c1024\n", 2, 9},
        {"ps_2_0\nmov r0.yx, c0\n", 2, 9},
        {"vs_2_0\nfoo r0, c0\n", 2, 1},
        {"vs_2_0\nmov_x2 r0, c0\n", 2, 1},
        {"vs_2_0\ntexld r0, r1, s0\n", 2, 1},
        {"vs_2_0\ndef c0, 1, 2, x, 4\n", 2, 15},
        {"vs_3_0\ndcl_position o0\nmov r0, -r1_bx2\n", 3, 12},
        {"vs_2_0\nmov r0, c[a1.x]\n", 2, 11},
        {"vs_2_0\nmov r0, c[a0.x + 12\n", 2, 10},
        {"vs_2_0\ndcl v0\n", 2, 1},
        {"ps_2_0\ndcl_2d t0\n", 2, 1},
        {"vs_2_0\n(p0) mov r0, c0\n", 2, 2},
        // Refusals of the reader land on the instruction they concern.
        {"vs_2_0\nmov r0, c0\nendif\nmov r1, c1\n", 3, 1},
        {"ps_2_0\n  texld r0, t0, s0\n", 2, 3},
        {"vs_2_0\nrep i0\nmov r0, c0\n\n", 3, 1},
        {"vs_2_0\nmov r0, c0\ndcl_position v0\n", 3, 1},
    };
    for (const ErrorCase& c : cases) {
        shasm::AssembleResult r = shasm::Assemble(c.text, "t.asm");
        EXPECT_FALSE(r.ok) << c.text;
        // A failed run must hand back no tokens at all, so a caller cannot pick up half a program.
        EXPECT_TRUE(r.tokens.empty()) << c.text;
        EXPECT_EQ(r.line, c.line) << c.text << r.error;
        EXPECT_EQ(r.column, c.column) << c.text << r.error;
        // The message has to begin with file, line and column, in the form that editors and build
        // tools commonly recognise. Searching backwards from position 0 can match at the very
        // start only, so the next check is a test for a prefix.
        std::string prefix =
            "t.asm:" + std::to_string(c.line) + ":" + std::to_string(c.column) + ": ";
        EXPECT_EQ(r.error.rfind(prefix, 0), 0u) << r.error;
    }
}

// The terms of an offset are added in 64 bits and held to the model's range, so terms that sum
// to 2^32 cannot wrap round to c0 (8191 x 524352 + 64 = 2^32).
TEST(Assembler, RefusesOffsetSumsPastTheRange) {
    // The string already holds one term, so the loop starts at 1 and adds 524351 more. That makes
    // 524352 terms of 8191, or 4294967232, and the closing 64 brings the sum to 4294967296, which
    // would be 0 in 32 bits.
    std::string wrap = "c[8191";
    for (int k = 1; k < 524352; ++k) wrap += "+8191";
    wrap += "+64]";
    // Dropping the first two characters removes "c[", so the second case carries the same sum
    // behind an address register. The last two cases reach 1024 in small steps, one more than the
    // highest constant allowed, once plain and once relative.
    const std::string cases[] = {wrap, "c[a0.x + " + wrap.substr(2), "c[1000 + 24]",
                                 "c[a0.x + 1023 + 1]"};
    for (const std::string& operand : cases) {
        shasm::AssembleResult r = shasm::Assemble("vs_2_0\nmov r0, " + operand + "\n", "t.asm");
        // The first two operands run to millions of characters, so the failure message is cut
        // short.
        EXPECT_FALSE(r.ok) << operand.substr(0, 40);
        EXPECT_NE(r.error.find("past the"), std::string::npos) << r.error.substr(0, 200);
    }
    // The other side of the limit: 1000 + 23 = 1023 is still accepted, which shows that the
    // refusals above come from the range and not from adding terms as such.
    shasm::AssembleResult edge = shasm::Assemble("vs_2_0\nmov r0, c[a0.x + 1000 + 23]\n");
    EXPECT_TRUE(edge.ok) << edge.error;
}

// disassemble(assemble(x)) assembles to the tokens of x.
void ExpectRoundTrip(const std::string& source, const std::string& what) {
    // The fatal checks in this helper leave the helper alone, so a caller that loops over many
    // programs carries on with the next one after a failure.
    shasm::AssembleResult first = shasm::Assemble(source, what);
    ASSERT_TRUE(first.ok) << first.error;
    shasm::DisassembleResult text = shasm::Disassemble(first.tokens.data(), first.tokens.size());
    ASSERT_TRUE(text.ok) << what << ": " << text.error;
    shasm::AssembleResult second = shasm::Assemble(text.text, what + " (disassembled)");
    ASSERT_TRUE(second.ok) << second.error << "\n" << text.text;
    // Tokens are compared, not text. Disassembly may spell a line in another way, for example in
    // lower case or with a shorter swizzle, and is right as long as it means the same tokens.
    EXPECT_EQ(Hex(second.tokens), Hex(first.tokens)) << what << "\n" << text.text;
}

// Uses the same rows as the assembler test, but the whole program takes part here, including the
// lines before and after the tested one. A new row is thereby checked in both directions.
TEST(Disassembler, RoundTripsEveryLine) {
    for (const LineCase& c : kLines) ExpectRoundTrip(Program(c), c.line);
}

TEST(Disassembler, PrintsReadableText) {
    shasm::AssembleResult r = shasm::Assemble(
        "vs_2_x\ndcl_texcoord1 v3\ndef c4, 0.25, -1, 1e+10, 0\nrep i0\n(!p0.y) add r0.xy, -v3.yxxx, c[a0.z + 2]\n"
        "endrep\n");
    ASSERT_TRUE(r.ok) << r.error;
    shasm::DisassembleResult d = shasm::Disassemble(r.tokens.data(), r.tokens.size());
    ASSERT_TRUE(d.ok) << d.error;
    // Pins the exact layout. The body of the rep is indented by four spaces and endrep returns to
    // the margin; the swizzle yxxx is shortened to yx, since repeating the last component restores
    // it. The constants come back in the same short decimal form.
    EXPECT_EQ(
        d.text,
        "vs_2_x\ndcl_texcoord1 v3\ndef c4, 0.25, -1, 1e+10, 0\nrep i0\n    (!p0.y) add r0.xy, -v3.yx, c[a0.z + 2]\n"
        "endrep\n");
}

TEST(Disassembler, RefusesWhatTheReaderRefuses) {
    // A version token for vs_1_1 followed directly by the end token, the same model the assembler
    // refuses in its first error case.
    const Tokens notAProgram = {0xFFFE0101, 0x0000FFFF};
    shasm::DisassembleResult d = shasm::Disassemble(notAProgram.data(), notAProgram.size());
    EXPECT_FALSE(d.ok);
    EXPECT_FALSE(d.error.empty());
}

// Programs whose tokens are sound but which the device refuses: without validation they
// assemble, the disassembler prints them under the validator's verdict, and the text assembles
// back to the same tokens.
TEST(Disassembler, PrintsProgramsTheDeviceRefuses) {
    struct Case {
        const char* text;
        // Matched as a part of the message, so the words around it may change without touching
        // this table.
        const char* verdict;  // part of the reader's refusal
    };
    const Case cases[] = {
        {"ps_2_0\nmov r0, c0\n", "never writes oC0"},
        {"vs_2_0\nendif\nmov r0, v3\n", "endif without"},
        {"vs_2_0\nmov r0, v0\n", "without dcl"},
        {"vs_2_x\nmov r0, -c0_abs.x\n", "_abs needs a 3.0 model"},
        {"vs_2_0\nmov r0, c0\ndcl v0\n", "after the first instruction"},
        {"vs_3_0\nmov r0, !c0\n", "! on a value operand"},
        {"ps_2_0\ntexld r0, c0, s0\nmov oC0, r0\n", "texture coordinates come from r# or t#"},
        {"ps_2_0\ndcl t0\ntexld r0, t0, s0\nmov oC0, r0\n", "s0 sampled without dcl"},
        {"ps_3_0\ndcl vFace\nmov oC0, vFace\n", "vFace is only a comparison operand"},
        {"vs_2_0\nbreak_gt r0.x, r1.x\n", "not available in vs_2_0"},
        {"ps_2_x\ndcl t0\ndcl_2d s0\ntexldl r0, t0, s0\nmov oC0, r0\n", "not available in ps_2_x"},
    };
    for (const Case& c : cases) {
        // The default options validate. This run proves that the program really is refused,
        // without which the looser run below would show nothing special.
        shasm::AssembleResult strict = shasm::Assemble(c.text);
        EXPECT_FALSE(strict.ok) << c.text;
        shasm::AssembleOptions loose;
        // Turns off the check of the finished program but not the parser: the text still has to
        // name instructions and registers that can be written as tokens.
        loose.validate = false;
        shasm::AssembleResult a = shasm::Assemble(c.text, "t.asm", loose);
        ASSERT_TRUE(a.ok) << c.text << a.error;
        shasm::DisassembleResult d = shasm::Disassemble(a.tokens.data(), a.tokens.size());
        ASSERT_TRUE(d.ok) << c.text << d.error;
        // Two separate results: ok says that text could be produced, valid says whether the reader
        // accepts the program. Here the first holds and the second does not.
        EXPECT_FALSE(d.valid) << c.text;
        EXPECT_NE(d.verdict.find(c.verdict), std::string::npos) << c.text << d.verdict;
        // The verdict is the first line of the text and starts with a semicolon. The assembler
        // takes it as a comment, which is what allows the text to be assembled again below.
        EXPECT_EQ(d.text.rfind("; validator: refused: " + d.verdict + "\n", 0), 0u) << d.text;
        // The program is still one that validation refuses, so the way back needs the loose
        // options as well.
        shasm::AssembleResult back = shasm::Assemble(d.text, "t.asm", loose);
        ASSERT_TRUE(back.ok) << back.error << "\n" << d.text;
        EXPECT_EQ(Hex(back.tokens), Hex(a.tokens)) << d.text;
    }
}

// What the text cannot say stays refused, with or without validation: lengths that disagree
// with the operands, registers the model has not, 1.x modifiers, unknown declarations.
TEST(Disassembler, RefusesStreamsThatAreNotSound) {
    // Each stream is a version token and one instruction, most of them closed by the end token. In
    // 0x01000001 the length says one operand where mov takes two. In 0x800F000C the low digits
    // name register 12, while vs_2_0 stops at r11. In 0xA0E40400 they are 0x400, or 1024, one past
    // the last constant.
    const Tokens cases[] = {
        {0xFFFE0200, 0x02000063, 0x0000FFFF},                          // unknown opcode 99
        {0xFFFE0200, 0x01000001, 0x800F0000, 0x0000FFFF},              // mov with one operand
        {0xFFFE0200, 0x02000001, 0x800F000C, 0xA0E40000, 0x0000FFFF},  // r12 in vs_2_0
        {0xFFFE0200, 0x02000001, 0x800F0000, 0xA0E40400, 0x0000FFFF},  // c1024
        {0xFFFE0200, 0x0200002F, 0xE0000800, 0x00000001, 0x0000FFFF},  // defb b0 with an empty mask
        {0xFFFF0200, 0x02000001, 0x800F0000, 0xA2E40000, 0x0000FFFF},  // 1.x bias modifier
        {0xFFFF0200, 0x0200001F, 0x80000000, 0xA00F0800, 0x0000FFFF},  // sampler of no type
        {0xFFFE0200, 0x0200001F, 0x8000000E, 0x900F0000, 0x0000FFFF},  // usage 14
        {0xFFFE0200, 0x02000001, 0x800F0000, 0xA0E40000},              // no end token
    };
    for (const Tokens& t : cases) {
        shasm::DisassembleResult d = shasm::Disassemble(t.data(), t.size());
        // Printing the text as well as the tokens shows what the disassembler made of a stream it
        // should have turned down.
        EXPECT_FALSE(d.ok) << Hex(t) << "\n" << d.text;
        EXPECT_FALSE(d.error.empty()) << Hex(t);
    }
}

}  // namespace
