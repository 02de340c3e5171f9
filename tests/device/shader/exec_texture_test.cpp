// Texture instructions and quads: texld and its variants, level of detail from the 2 x 2 quad,
// dsx/dsy, the empty stage, vertex texture fetch, vPos and vFace.
#include <algorithm>

#include "device/shader/exec_machine.h"
#include "device/shader/program.h"
#include "exec_harness.h"

namespace {

using namespace exectest;

// 4 x 4, texel (x, y) has red 10x + 50y + 5.
dev::Texture Grid() {
    dev::Texture t;
    dev::MipLevel l;
    l.width = l.height = 4;
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x)
            l.texels.push_back(0x80000000u | (10 * x + 50 * y + 5) << 16);
    t.levels.push_back(l);
    return t;
}

// 8 x 8 with four levels; level n is one colour, red 100 + n.
dev::Texture Levels() {
    dev::Texture t;
    for (int n = 0; n < 4; ++n) {
        dev::MipLevel l;
        l.width = l.height = 8 >> n;
        l.texels.assign(std::size_t(l.width * l.height), 0xFF000000u | std::uint32_t(100 + n)
                                                                           << 16);
        t.levels.push_back(l);
    }
    return t;
}

float Red255(const Lanes& l, int lane) {
    return l.c[0][lane] * 255.0f;
}

TEST(ExecTexture, TexelCentresAndProjection) {
    const dev::Texture grid = Grid();
    for (const char* program : {"ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n",
                                "ps_2_0\ndcl t0\ndcl_2d s0\ntexldp r0, t0, s0\nmov oC0, r0\n"}) {
        for (ExecPath path : {ExecPath::Scalar, ExecPath::Best}) {
            auto s = Build(program, path);
            ASSERT_TRUE(s);
            PixelBatch b;
            b.stages[0].texture = &grid;
            for (int i = 0; i < kLanes; ++i) {  // texel centres, times 2 in every component
                b.inputs[0].c[0][i] = 2.0f * (float(i & 3) + 0.5f) / 4.0f;
                b.inputs[0].c[1][i] = 2.0f * (float(i >> 2) + 0.5f) / 4.0f;
                b.inputs[0].c[3][i] = 2.0f;
            }
            const bool projected = std::string(program).find("texldp") != std::string::npos;
            if (!projected)
                for (int i = 0; i < kLanes; ++i) {
                    b.inputs[0].c[0][i] *= 0.5f;
                    b.inputs[0].c[1][i] *= 0.5f;
                }
            b.Run(*s);
            for (int i = 0; i < kLanes; ++i) {
                EXPECT_FLOAT_EQ(Red255(b.color[0], i), float(10 * (i & 3) + 50 * (i >> 2) + 5))
                    << program << i;
                EXPECT_FLOAT_EQ(b.color[0].c[3][i], 128.0f / 255.0f);
            }
        }
    }
}

// Coordinates exactly on texel edges pick the texel after the edge on the plain path and in each
// instruction set's vector texld (the default stage state: point filtering and clamp).
TEST(ExecTexture, TexelEdgesRoundUpOnEveryPath) {
    const dev::Texture grid = Grid();
    shasm::AssembleResult a =
        shasm::Assemble("ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n");
    ASSERT_TRUE(a.ok) << a.error;
    dev::shader::Program program;
    std::string error;
    ASSERT_EQ(dev::shader::ReadProgram(a.tokens.data(), a.tokens.size(), program, error), 0)
        << error;
    for (const dev::shader::KernelTable* k : exectest::EveryPath()) {
        auto s = dev::shader::CreateShaderWithKernels(program, ShaderType::Pixel, error, *k);
        ASSERT_TRUE(s) << error;
        PixelBatch b;
        b.stages[0].texture = &grid;
        for (int i = 0; i < kLanes; ++i) {  // u on the edges 0, 1/4, 2/4, 3/4, v on 1/4 .. 4/4
            b.inputs[0].c[0][i] = float(i & 3) / 4.0f;
            b.inputs[0].c[1][i] = float((i >> 2) + 1) / 4.0f;
        }
        b.Run(*s);
        for (int i = 0; i < kLanes; ++i) {
            const int x = i & 3, y = std::min((i >> 2) + 1, 3);  // v = 1 clamps to the last row
            EXPECT_FLOAT_EQ(Red255(b.color[0], i), float(10 * x + 50 * y + 5))
                << k->name << " lane " << i;
        }
    }
}

TEST(ExecTexture, LevelOfDetailFromTheQuadAndItsOverrides) {
    // Within each quad u and v step by a quarter of the texture per pixel: 2 texels, LOD 1.
    struct Case {
        const char* op;
        float w;  // the coordinate's w: bias or explicit LOD
        float red;
    };
    const Case cases[] = {
        {"texld r0, v0, s0", 0, 101},          {"texldb r0, v0, s0", 1, 102},
        {"texldb r0, v0, s0", -3, 100},        {"texldl r0, v0, s0", 3, 103},
        {"texldd r0, v0, s0, c0, c1", 0, 102},  // explicit gradients of half the texture: LOD 2
    };
    const dev::Texture levels = Levels();
    for (const Case& c : cases) {
        for (ExecPath path : {ExecPath::Scalar, ExecPath::Best}) {
            auto s = Build(std::string("ps_3_0\ndef c0, 0.5, 0, 0, 0\ndef c1, 0, 0.5, 0, 0\n"
                                       "dcl_texcoord v0\ndcl_2d s0\n") +
                               c.op + "\nmov oC0, r0\n",
                           path);
            ASSERT_TRUE(s);
            PixelBatch b;
            b.stages[0].texture = &levels;
            b.stages[0].sampler.mipFilter = dev::TextureFilter::Point;
            for (int i = 0; i < kLanes; ++i) {
                b.inputs[0].c[0][i] = 0.1f + 0.25f * float(i & 1);
                b.inputs[0].c[1][i] = 0.2f + 0.25f * float((i >> 1) & 1);
                b.inputs[0].c[3][i] = c.w;
            }
            b.Run(*s);
            for (int i = 0; i < kLanes; ++i)
                EXPECT_FLOAT_EQ(Red255(b.color[0], i), c.red) << c.op << " lane " << i;
        }
    }
}

TEST(ExecTexture, DerivativesWithinQuads) {
    // v0.x = 3x + 5y + xy over each quad: dsx is 3 on the top row and 4 on the bottom one,
    // dsy 5 in the left column and 6 in the right one.
    for (ExecPath path : {ExecPath::Scalar, ExecPath::Best}) {
        auto s = Build(
            "ps_3_0\ndcl_texcoord v0\ndsx r0.x, v0.x\ndsy r0.y, v0.x\nmov r0.zw, v0.x\n"
            "mov oC0, r0\n",
            path);
        ASSERT_TRUE(s);
        PixelBatch b;
        for (int i = 0; i < kLanes; ++i) {
            const float x = float(i & 1), y = float((i >> 1) & 1);
            b.inputs[0].c[0][i] = 3 * x + 5 * y + x * y + float(i / 4) * 100;
        }
        b.Run(*s);
        for (int i = 0; i < kLanes; ++i) {
            EXPECT_EQ(b.color[0].c[0][i], (i & 2) ? 4.0f : 3.0f) << i;
            EXPECT_EQ(b.color[0].c[1][i], (i & 1) ? 6.0f : 5.0f) << i;
        }
    }
}

TEST(ExecTexture, EmptyStageReadsOpaqueBlack) {
    auto s = Build("ps_2_0\ndcl t0\ndcl_2d s3\ntexld r0, t0, s3\nmov oC0, r0\n");
    ASSERT_TRUE(s);
    PixelBatch b;
    b.Run(*s);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(b.color[0].c[c][5], c == 3 ? 1.0f : 0.0f);
    b.job.stages = nullptr;  // no stages at all
    b.Run(*s);
    EXPECT_EQ(b.color[0].c[3][5], 1.0f);
}

TEST(ExecTexture, VertexTextureFetch) {
    const dev::Texture grid = Grid();
    auto s = Build(
        "vs_3_0\ndcl_position v0\ndcl_texcoord v1\ndcl_2d s1\ndcl_position o0\ndcl_texcoord o1\n"
        "mov o0, v0\ntexldl r0, v1, s1\nmov o1, r0\n");
    ASSERT_TRUE(s);
    VertexBatch b;
    dev::TextureStage stages[4];
    stages[1].texture = &grid;
    b.job.stages = stages;
    Fill(b.inputs[1], 0.625f, 0.875f, 0, 0);  // texel (2, 3)
    b.Run(*s);
    EXPECT_FLOAT_EQ(Red255(b.outputs[1], 0), 175.0f);
}

TEST(ExecTexture, PixelPositionAndFace) {
    auto s = Build(
        "ps_3_0\ndef c0, 0, 1, 2, 0\ndcl vPos.xy\ndcl vFace\nmov r0.xy, vPos\nmov r0.zw, c0.x\n"
        "if_lt vFace, c0.x\nmov r0.z, c0.y\nelse\nmov r0.z, c0.z\nendif\nmov oC0, r0\n");
    ASSERT_TRUE(s);
    for (float face : {1.0f, -1.0f}) {
        PixelBatch b;
        b.job.face = face;
        b.job.posX[6] = 40;
        b.job.posY[6] = 31;
        b.Run(*s);
        EXPECT_EQ(b.color[0].c[0][6], 40.0f);
        EXPECT_EQ(b.color[0].c[1][6], 31.0f);
        EXPECT_EQ(b.color[0].c[2][6], face < 0 ? 1.0f : 2.0f);
    }
}

}  // namespace
