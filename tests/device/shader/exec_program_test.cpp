// Shader creation and program interfaces: refusals, input and output bindings of each model,
// vertex-only instructions, matrices that overwrite their source, and nothing leaking from one
// batch or program into the next.
#include <cfloat>

#include "device/shader/program.h"
#include "exec_harness.h"

namespace {

using namespace exectest;
using dev::shader::DeclUsage;

TEST(ExecProgram, CreateShaderRefusesTheWrongTypeAndPassesReaderErrors) {
    // One valid pixel program serves the whole test: it is refused as a vertex shader, accepted as
    // a pixel shader, then cut short.
    shasm::AssembleResult a = shasm::Assemble("ps_2_0\ndcl t0\nmov oC0, t0\n");
    ASSERT_TRUE(a.ok) << a.error;
    std::string error;
    EXPECT_FALSE(
        dev::shader::CreateShader(a.tokens.data(), a.tokens.size(), ShaderType::Vertex, error));
    EXPECT_NE(error.find("pixel program"), std::string::npos) << error;
    error.clear();
    EXPECT_TRUE(
        dev::shader::CreateShader(a.tokens.data(), a.tokens.size(), ShaderType::Pixel, error))
        << error;

    // Dropping two tokens removes the end token and the source operand of the final mov, so the
    // stream stops in the middle of an instruction.
    std::vector<std::uint32_t> truncated(a.tokens.begin(), a.tokens.end() - 2);
    std::string readerError;
    dev::shader::Program program;
    // The reader reports failure with a negative result. Its message is kept so that CreateShader
    // can be held to passing on exactly the same text.
    ASSERT_LT(dev::shader::ReadProgram(truncated.data(), truncated.size(), program, readerError),
              0);
    error.clear();
    EXPECT_FALSE(
        dev::shader::CreateShader(truncated.data(), truncated.size(), ShaderType::Pixel, error));
    EXPECT_EQ(error, readerError);
    // A null pointer with a count of zero must be refused with a message too. The error string
    // still holds the previous message here, so the check after it only shows that the string
    // isn't left empty.
    EXPECT_FALSE(dev::shader::CreateShader(nullptr, 0, ShaderType::Pixel, error));
    EXPECT_FALSE(error.empty());
}

TEST(ExecProgram, Vs20OutputsByRegisterAndClampedColours) {
    // Register numbers and usage indices differ on purpose: v7 is declared as texcoord3, so a
    // binding that reported the register number would give 7 instead of 3. The values in c0 lie on
    // both sides of [0, 1], which lets the same constant test clamping at each end.
    auto s = Build(
        "vs_2_0\ndef c0, 2, -1, 0.5, 7\ndcl_position v0\ndcl_texcoord3 v7\n"
        "mov oPos, v0\nmov oD0, c0\nmov oD1.xy, c0.z\nmov oT2.xy, v7\nmov oFog, c0.x\n");
    ASSERT_TRUE(s);
    const auto& info = s->Info();
    ASSERT_EQ(info.inputs.size(), 2u);
    EXPECT_EQ(info.inputs[1].usage, DeclUsage::TexCoord);
    EXPECT_EQ(info.inputs[1].usageIndex, 3);
    struct Want {
        DeclUsage usage;
        int index, mask;
    };
    // The expected order is position, fog, colours, then texture coordinates, although the program
    // writes oD0 before oFog. The masks come from the writes: oD1.xy and oT2.xy give 0x3, while a
    // write without a mask counts as 0xF, for fog as well.
    const Want want[] = {{DeclUsage::Position, 0, 0xF},
                         {DeclUsage::Fog, 0, 0xF},
                         {DeclUsage::Color, 0, 0xF},
                         {DeclUsage::Color, 1, 0x3},
                         {DeclUsage::TexCoord, 2, 0x3}};
    ASSERT_EQ(info.outputs.size(), 5u);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(info.outputs[k].usage, want[k].usage) << k;
        EXPECT_EQ(info.outputs[k].usageIndex, want[k].index) << k;
        EXPECT_EQ(info.outputs[k].mask, want[k].mask) << k;
    }
    EXPECT_EQ(info.outputs[info.positionSlot].usage, DeclUsage::Position);
    VertexBatch b;
    // Inputs go in through the slot that Info reports, not through the register number.
    Fill(b.inputs[info.inputs[0].slot], 1, 2, 3, 1);
    // The 9s sit in components that the .xy write to oT2 must not copy. If one turned up in the
    // output, the mask was ignored.
    Fill(b.inputs[info.inputs[1].slot], 0.25f, 0.75f, 9, 9);
    b.Run(*s);
    // The index into info.outputs follows the table above, so 2 is the first colour, 1 is fog and
    // 4 is the texture coordinate. From c0 = (2, -1, 0.5, 7) the colour becomes 1, 0 and 0.5 in
    // its first three components.
    const Lanes& d0 = b.outputs[info.outputs[2].slot];
    EXPECT_EQ(d0.c[0][3], 1.0f);  // colours clamp to [0, 1]
    EXPECT_EQ(d0.c[1][3], 0.0f);
    EXPECT_EQ(d0.c[2][3], 0.5f);
    EXPECT_EQ(b.outputs[info.outputs[1].slot].c[0][3], 1.0f);  // so does fog
    const Lanes& t2 = b.outputs[info.outputs[4].slot];
    EXPECT_EQ(t2.c[1][3], 0.75f);
    EXPECT_EQ(t2.c[3][3], 1.0f);  // unwritten output components read (0, 0, 0, 1)
    EXPECT_EQ(b.outputs[info.positionSlot].c[2][3], 3.0f);
}

TEST(ExecProgram, PixelInputsAndOutputsOfEachModel) {
    auto p20 = Build("ps_2_0\ndcl v1\ndcl t2.xy\nadd r0, v1, t2\nmov oC0, r0\nmov oDepth, r0.x\n");
    ASSERT_TRUE(p20);
    ASSERT_EQ(p20->Info().inputs.size(), 2u);
    EXPECT_EQ(p20->Info().inputs[0].usage, DeclUsage::Color);
    EXPECT_EQ(p20->Info().inputs[0].usageIndex, 1);
    EXPECT_EQ(p20->Info().inputs[1].usage, DeclUsage::TexCoord);
    EXPECT_EQ(p20->Info().inputs[1].usageIndex, 2);
    EXPECT_TRUE(p20->Info().writesDepth);
    // Bit n stands for oCn, so a program that writes only oC0 gives 1, and the later one that
    // writes oC0 and oC2 gives 0x5.
    EXPECT_EQ(p20->Info().colorOutputMask, 1u);
    PixelBatch b;
    Fill(b.inputs[0], 0.25f, 0, 0, 1);
    Fill(b.inputs[1], 0.5f, 0, 0, 0);
    // Depth starts at a value the program can't produce, so reading 0.75 (0.25 + 0.5) afterwards
    // proves that oDepth was written.
    for (float& z : b.job.depthOut) z = 0.9f;
    b.Run(*p20);
    EXPECT_EQ(b.color[0].c[0][0], 0.75f);
    EXPECT_EQ(b.job.depthOut[0], 0.75f);

    // ps_3_0: several outputs; one written only in some lanes keeps (0, 0, 0, 1) in the others.
    auto p30 = Build(
        "ps_3_0\ndef c0, 0.5, 0, 0, 0\ndcl_color v0\ndcl_texcoord5 v3.xy\nmov oC0, v0\n"
        "setp_gt p0.x, v3.x, c0.x\nif p0.x\nmov oC2, v3\nendif\n");
    ASSERT_TRUE(p30);
    EXPECT_EQ(p30->Info().colorOutputMask, 0x5u);
    EXPECT_FALSE(p30->Info().writesDepth);
    EXPECT_EQ(p30->Info().inputs[1].usage, DeclUsage::TexCoord);
    EXPECT_EQ(p30->Info().inputs[1].usageIndex, 5);
    PixelBatch c;
    // v3 is the second declared input and so arrives as inputs[1], not inputs[3]. Lanes 0 to 7 get
    // 0 and fail the test against 0.5; the rest get 1 and take the branch. Lane 0 then checks the
    // untouched default and lane 9 the written value.
    for (int i = 0; i < kLanes; ++i) c.inputs[1].c[0][i] = i < 8 ? 0.0f : 1.0f;
    c.Run(*p30);
    EXPECT_EQ(c.color[2].c[0][0], 0.0f);
    EXPECT_EQ(c.color[2].c[3][0], 1.0f);
    EXPECT_EQ(c.color[2].c[0][9], 1.0f);
}

TEST(ExecProgram, VertexOnlyInstructions) {
    struct Case {
        const char* body;  // writes r1
        float want[4];
    };
    // Worked from the constants defined below. lit gives y = 0.5 and z = 0.25^2 = 0.0625, and with
    // c0 negated both drop to 0. dst gives (1, 0.25 * 3, 7, 9). The first m4x4 row is c3 . c3 = 1
    // + 4 + 9 + 16 = 30, and c4 to c6 are identity rows that pick out 1, 2 and 3. The m3x3 starts
    // with 1 + 4 + 9 = 14, and w keeps the 4 it had. expp of 3 is 8 and logp of 3 is log2(3).
    const Case cases[] = {
        {"lit r1, c0", {1, 0.5f, 0.0625f, 1}},  // (x, y, _, w) = (0.5, 0.25, _, 2)
        {"lit r1, -c0", {1, 0, 0, 1}},
        {"dst r1, c0, c1", {1, 0.75f, 7, 9}},
        {"sgn r1, c2, r2, r3", {-1, 0, 1, -1}},
        {"m4x4 r1, c3, c3", {30, 1, 2, 3}},             // rows c3 .. c6
        {"mov r1, c3\nm4x4 r1, r1, c4", {1, 2, 3, 4}},  // destination is the source
        {"mov r1, c3\nm3x3 r1, r1, c3",
         {14, 1, 2, 4}},  // later rows still read the old r1.x; w untouched
        {"mov r1, c3\nm3x2 r1.xy, r1, c4", {1, 2, 3, 4}},
        {"expp r1, c1.y", {8, 8, 8, 8}},
        {"logp r1, c1.y", {1.5849625f, 1.5849625f, 1.5849625f, 1.5849625f}},
    };
    for (const Case& c : cases) {
        // Every body runs after the same preamble, which fills r1 with 4, so components that a
        // body leaves alone hold a known value. The closing mov carries r1 to o1, the output
        // checked below.
        auto s =
            Build(std::string("vs_3_0\ndef c0, 0.5, 0.25, 7, 2\ndef c1, 3, 3, 5, 9\n"
                              "def c2, -4, 0, 1e-30, -0.5\ndef c3, 1, 2, 3, 4\ndef c4, 1, 0, 0, 0\n"
                              "def c5, 0, 1, 0, 0\ndef c6, 0, 0, 1, 0\ndef c7, 0, 0, 0, 1\n"
                              "dcl_position v0\ndcl_position o0\ndcl_texcoord o1\nmov o0, v0\n"
                              "mov r1, c3.w\n") +
                  c.body + "\nmov o1, r1\n");
        ASSERT_TRUE(s) << c.body;
        VertexBatch b;
        b.Run(*s);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(b.outputs[1].c[k][2], c.want[k], 1e-5) << c.body << " " << k;
    }
}

TEST(ExecProgram, NothingLeaksBetweenBatchesOrPrograms) {
    // The first program leaves r0-r3 full of 5s; the second reads r2.w before writing it.
    auto dirty = Build(
        "ps_3_0\ndef c0, 5, 5, 5, 5\ndcl_texcoord v0\nmov r0, c0\nmov r1, c0\nmov r2, c0\n"
        "mov r3, c0\nadd r0, r0, r1\nadd r0, r0, r2\nadd r0, r0, r3\nmov oC0, r0\n");
    auto reader =
        Build("ps_3_0\ndef c0, 1, 1, 1, 1\ndcl_texcoord v0\nmov r2.xyz, c0\nmov oC0, r2\n");
    ASSERT_TRUE(dirty && reader);
    // Both programs run on the same batch object, one straight after the other. The reader writes
    // only r2.xyz, so a 5 in the w of its output would be the first program's r2 showing through.
    PixelBatch b;
    b.Run(*dirty);
    b.Run(*reader);
    EXPECT_EQ(b.color[0].c[0][0], 1.0f);
    EXPECT_EQ(b.color[0].c[3][0], 0.0f);
}

TEST(ExecProgram, ComponentsReadBeforeWrittenStartAtZero) {
    // Each reader takes a component of r2 it never wrote, through the channels that kind of
    // instruction reads, right after a program that left r0-r3 full of 5s.
    struct Case {
        const char* body;
        float want[4];
    };
    // With c0 all ones, each result counts the components that were written: dp4 over xyz gives 3,
    // dp3 over xy gives 2, and dp2add gives 1 + 0 + 0 = 1. A stale 5 would stand out, turning the
    // dp4 into 8 and the dp3 into 7.
    const Case cases[] = {
        {"mov r2.xyz, c0\nmov oC0, r2\n", {1, 1, 1, 0}},
        {"mov r2.xyz, c0\ndp4 r3.x, r2, c0\nmov r3.yzw, c0\nmov oC0, r3\n", {3, 1, 1, 1}},
        {"mov r2.xy, c0\ndp3 r3.x, r2, c0\nmov r3.yzw, c0\nmov oC0, r3\n", {2, 1, 1, 1}},
        {"mov r2.x, c0\ndp2add r3.x, r2, c0, r2.y\nmov r3.yzw, c0\nmov oC0, r3\n", {1, 1, 1, 1}},
        {"mov r2.xy, c0\nadd r3, r2, c0\nmov oC0, r3\n", {2, 2, 1, 1}},
        {"mov r2.xy, c0\nmul r3.xy, r2, c0\nmad r3.zw, r2, c0, c0\nmov oC0, r3\n", {1, 1, 1, 1}},
    };
    // Checked with the plain kernels and with the best available ones, and the dirtying program is
    // built for the same path as its readers.
    for (ExecPath path : {ExecPath::Scalar, ExecPath::Best}) {
        auto dirty = Build(
            "ps_3_0\ndef c0, 5, 5, 5, 5\ndcl_texcoord v0\nmov r0, c0\nmov r1, c0\nmov r2, c0\n"
            "mov r3, c0\nadd r0, r0, r1\nadd r0, r0, r2\nadd r0, r0, r3\nmov oC0, r0\n",
            path);
        ASSERT_TRUE(dirty);
        for (const Case& c : cases) {
            auto reader =
                Build(std::string("ps_3_0\ndef c0, 1, 1, 1, 1\ndcl_texcoord v0\n") + c.body, path);
            ASSERT_TRUE(reader) << c.body;
            PixelBatch b;
            // The dirtying program runs again before every reader, because the reader before it
            // has already overwritten some of the registers.
            b.Run(*dirty);
            b.Run(*reader);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(b.color[0].c[k][5], c.want[k]) << c.body << " component " << k;
        }
    }
}

TEST(ExecProgram, LoopIndexedOutputs) {
    // vs_3_0 may write o[aL]; an index past the outputs writes nothing.
    auto s = Build(
        "vs_3_0\ndefi i0, 4, 1, 1, 0\ndef c0, 1, 0, 0, 0\ndcl_position v0\ndcl_position o0\n"
        "dcl_texcoord o1\ndcl_texcoord1 o2\ndcl_texcoord2 o3\ndcl_texcoord3 o4\nmov o0, v0\n"
        "mov r0, c0.y\nloop aL, i0\nadd r0, r0, c0.x\nmov o[aL], r0\nendloop\n");
    ASSERT_TRUE(s);
    VertexBatch b;
    b.Run(*s);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(b.outputs[k].c[0][0], float(k)) << k;
}

}  // namespace
