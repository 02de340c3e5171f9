// What a batch keeps from the one before on the same thread: broadcast constants stay while the
// same shader runs on the same constant values, so a changed value, another shader (pixel or
// vertex) or a new shader in an old one's place must each be seen at once. And batches that
// are not whole: any count from 1 to 16 and lanes switched off by flow control, with texld in
// the instruction chain, give the plain path's bits on every instruction set.
#include <cmath>
#include <vector>

#include "device/shader/exec_machine.h"
#include "device/shader/program.h"
#include "exec_harness.h"

namespace {

using namespace exectest;
using dev::shader::KernelTable;

std::unique_ptr<dev::shader::Shader> BuildOn(const char* text, const KernelTable& kernels) {
    shasm::AssembleResult a = shasm::Assemble(text);
    EXPECT_TRUE(a.ok) << a.error;
    if (!a.ok) return nullptr;
    const ShaderType type = (a.tokens[0] >> 16) == 0xFFFE ? ShaderType::Vertex : ShaderType::Pixel;
    dev::shader::Program program;
    std::string error;
    EXPECT_EQ(dev::shader::ReadProgram(a.tokens.data(), a.tokens.size(), program, error), 0);
    auto s = dev::shader::CreateShaderWithKernels(program, type, error, kernels);
    EXPECT_TRUE(s) << error;
    return s;
}

// Every lane of oC0 (pixel) or o1 (vertex) holds `want`.
void ExpectEverywhere(const Lanes& l, const float want[4], const std::string& what) {
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < kLanes; ++i)
            ASSERT_EQ(l.c[c][i], want[c]) << what << " component " << c << " lane " << i;
}

void SetRow(dev::shader::Constants& k, int row, float x, float y, float z, float w) {
    k.f[row][0] = x;
    k.f[row][1] = y;
    k.f[row][2] = z;
    k.f[row][3] = w;
}

// Reads constants through kernels of their own (add, mad: broadcast) and general ones (a
// predicated mov, pow), next to a def.
const char* kPixelA =
    "ps_3_0\ndef c7, 1, 2, 3, 4\ndcl_texcoord v0\nadd r0, v0, c0\nmad r0, r0, c1, c7\n"
    "setp_ge p0, v0, v0\n(p0) add r0.w, r0.w, c2.x\nmov oC0, r0\n";
// The same constants in another order: other broadcast registers.
const char* kPixelB = "ps_3_0\ndcl_texcoord v0\nmul r0, c2, c1\nadd r0, r0, c0\nmov oC0, r0\n";
const char* kVertex =
    "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord o1\nmov o0, v0\n"
    "mad o1, v0, c1, c0\n";

TEST(ExecBatch, ConstantsChangedBetweenDrawsAreSeen) {
    for (const KernelTable* k : EveryPath()) {
        auto a = BuildOn(kPixelA, *k);
        ASSERT_TRUE(a);
        PixelBatch p;  // v0 = (0, 0, 0, 1)
        // Each step changes the one Constants object in place, as a caller between draws does.
        struct Step {
            int row;
            float v[4];
            float want[4];
        };
        const Step steps[] = {
            {0, {1, 1, 1, 1}, {1, 2, 3, 4}},  // (1, 1, 1, 2) * c1 (0) + c7, w + c2.x (0)
            {1, {2, 2, 2, 2}, {3, 4, 5, 8}},
            {7, {9, 9, 9, 9}, {3, 4, 5, 8}},   // c7 has a def: the library's value is not read
            {2, {5, 0, 0, 0}, {3, 4, 5, 13}},  // read by a general kernel
            {1, {-0.0f, 1, 1, 1}, {1, 3, 4, 11}},
            {0, {-1, -1, -1, -1}, {1, 1, 2, 9}},
        };
        for (const Step& s : steps) {
            SetRow(p.constants, s.row, s.v[0], s.v[1], s.v[2], s.v[3]);
            for (int repeat = 0; repeat < 2; ++repeat) {
                p.Run(*a);
                ExpectEverywhere(p.color[0], s.want,
                                 std::string(k->name) + " row " + std::to_string(s.row));
            }
        }
    }
}

TEST(ExecBatch, ShadersTakingTurnsOnOneThread) {
    for (const KernelTable* k : EveryPath()) {
        auto a = BuildOn(kPixelA, *k), b = BuildOn(kPixelB, *k), v = BuildOn(kVertex, *k);
        ASSERT_TRUE(a && b && v);
        PixelBatch p;
        VertexBatch q;
        SetRow(p.constants, 0, 1, 2, 3, 4);
        SetRow(p.constants, 1, 2, 2, 2, 2);
        SetRow(p.constants, 2, 3, 3, 3, 3);
        SetRow(q.constants, 0, 10, 20, 30, 40);  // the vertex program's own constants
        SetRow(q.constants, 1, 0.5f, 0.5f, 0.5f, 0.5f);
        const float wantA[4] = {3, 6, 9, 17}, wantB[4] = {7, 8, 9, 10},
                    wantV[4] = {10, 20, 30, 40.5f};
        for (int turn = 0; turn < 3; ++turn) {
            const std::string t = std::string(k->name) + " turn " + std::to_string(turn);
            p.Run(*a);
            ExpectEverywhere(p.color[0], wantA, t + " A");
            q.Run(*v);
            ExpectEverywhere(q.outputs[1], wantV, t + " vertex");
            p.Run(*b);
            ExpectEverywhere(p.color[0], wantB, t + " B");
            p.Run(*b);
            ExpectEverywhere(p.color[0], wantB, t + " B again");
        }
    }
}

TEST(ExecBatch, NewShaderSeesItsOwnDefs) {
    // Shaders made one after the other often take the freed one's memory; a def of the new
    // one must not be taken for the old one's broadcast.
    for (const KernelTable* k : EveryPath())
        for (int n = 1; n <= 4; ++n) {
            const std::string text = "ps_3_0\ndef c0, " + std::to_string(n) +
                                     ", 0, 0, 0\ndcl_texcoord v0\nadd r0, v0, c0\nmov oC0, r0\n";
            auto s = BuildOn(text.c_str(), *k);
            ASSERT_TRUE(s);
            PixelBatch p;
            p.Run(*s);
            const float want[4] = {float(n), 0, 0, 1};
            ExpectEverywhere(p.color[0], want, std::string(k->name) + " def " + std::to_string(n));
        }
}

TEST(ExecBatch, VertexOutputsStartAsZeroZeroZeroOne) {
    // o1 is half written, o2 not at all: what a lane leaves (every lane past the count) reads
    // (0, 0, 0, 1), after a batch that filled them.
    const char* text =
        "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord o1\ndcl_texcoord1 o2\n"
        "mov o0, v0\nadd o1.xy, v0, c0\n";
    const char* dirty =
        "vs_3_0\ndcl_position v0\ndcl_position o0\ndcl_texcoord o1\ndcl_texcoord1 o2\n"
        "mov o0, c1\nmov o1, c1\nmov o2, c1\n";
    for (const KernelTable* k : EveryPath()) {
        auto s = BuildOn(text, *k), d = BuildOn(dirty, *k);
        ASSERT_TRUE(s && d);
        for (int count : {16, 15, 5, 1}) {
            VertexBatch b;
            SetRow(b.constants, 0, 2, 3, 4, 5);
            SetRow(b.constants, 1, 9, 9, 9, 9);
            b.Run(*d);
            b.job.count = count;
            b.Run(*s);
            for (int i = 0; i < kLanes; ++i) {
                const bool ran = i < count;
                const float o1[4] = {ran ? 2.0f : 0.0f, ran ? 3.0f : 0.0f, 0, 1};
                for (int c = 0; c < 4; ++c) {
                    ASSERT_EQ(b.outputs[1].c[c][i], o1[c])
                        << k->name << " count " << count << " o1 lane " << i << " component " << c;
                    ASSERT_EQ(b.outputs[2].c[c][i], c == 3 ? 1.0f : 0.0f)
                        << k->name << " count " << count << " o2 lane " << i << " component " << c;
                }
            }
        }
    }
}

TEST(ExecBatch, RelativeReadsWithOneIndexInEveryLane) {
    // Every lane's a0.x the same (the vertices of one bone): a def, a library row, and rows out
    // of range on both sides, as mov and dp4 read them.
    const char* text =
        "vs_3_0\ndef c9, 1, 2, 3, 4\ndcl_position v0\ndcl_position o0\ndcl_texcoord o1\n"
        "dcl_texcoord1 o2\nmova a0.x, c0.x\nmov o0, v0\nmov o1, c[a0.x + 9].wzyx\n"
        "dp4 o2.x, v0, c[a0.x + 9]\nmov o2.yzw, c0.y\n";
    struct Case {
        float a0;
        float o1[4];
        float dp4;
    };
    const Case cases[] = {
        {0, {4, 3, 2, 1}, 4},         // the def
        {1, {8, 7, 6, 5}, 8},         // c10 = (5, 6, 7, 8)
        {247, {14, 13, 12, 11}, 14},  // c256 = (11, 12, 13, 14), past the first 256
        {1015, {0, 0, 0, 0}, 0},      // c1024: out of range
        {-10, {0, 0, 0, 0}, 0},       // c-1
    };
    for (const KernelTable* k : EveryPath()) {
        auto s = BuildOn(text, *k);
        ASSERT_TRUE(s);
        for (const Case& c : cases) {
            VertexBatch b;  // v0 = (0, 0, 0, 1)
            SetRow(b.constants, 0, c.a0, 0, 0, 0);
            SetRow(b.constants, 9, -1, -1, -1, -1);  // under the def
            SetRow(b.constants, 10, 5, 6, 7, 8);
            SetRow(b.constants, 256, 11, 12, 13, 14);
            b.Run(*s);
            ExpectEverywhere(b.outputs[1], c.o1,
                             std::string(k->name) + " a0 " + std::to_string(c.a0));
            const float o2[4] = {c.dp4, 0, 0, 0};
            ExpectEverywhere(b.outputs[2], o2,
                             std::string(k->name) + " dp4 a0 " + std::to_string(c.a0));
        }
    }
}

dev::Texture Texels(int w, int h) {
    dev::Texture t;
    dev::MipLevel l;
    l.width = w;
    l.height = h;
    for (int i = 0; i < w * h; ++i) l.texels.push_back(0x80000000u + std::uint32_t(i) * 0x010305u);
    t.levels.push_back(l);
    return t;
}

TEST(ExecBatch, PartialBatchesGiveThePlainBits) {
    // texld on a one-row ramp (point, clamp), a 2D texture (point, clamp) and a bilinear wrapped
    // one, inside and outside a divergent if, and a texkill between them.
    const char* text =
        "ps_3_0\ndef c60, 0, 1, 0.5, 0\ndcl_texcoord v0\ndcl_texcoord1 v1\ndcl_2d s0\ndcl_2d s1\n"
        "dcl_2d s2\nmov r0.x, v0.x\nmov r0.y, c60.z\ntexld r1, r0, s1\ntexld r2, v1, s0\n"
        "mov r6, v1\ntexkill r6\nmul r3, r1, r2\nif_gt v0.y, c60.x\ntexld r4, v0, s2\n"
        "add r3, r3, r4\nelse\ntexld r4, v1, s1\nmad r3, r3, r4, c60.z\nendif\ntexld r5, r3, s2\n"
        "add r3, r3, r5\nmov oC0, r3\n";
    const dev::Texture tex = Texels(16, 8), ramp = Texels(32, 1), wrapped = Texels(8, 8);
    auto plain = BuildOn(text, dev::shader::ScalarKernels());
    ASSERT_TRUE(plain);
    for (const KernelTable* k : dev::shader::AllSimdKernels()) {
        auto simd = BuildOn(text, *k);
        ASSERT_TRUE(simd);
        for (int count = 1; count <= kLanes; ++count) {
            PixelBatch want, got;
            for (PixelBatch* b : {&want, &got}) {
                b->job.count = count;
                b->stages[0].texture = &tex;
                b->stages[1].texture = &ramp;
                b->stages[2].texture = &wrapped;
                dev::SamplerState& s = b->stages[2].sampler;
                s.addressU = s.addressV = dev::TextureAddress::Wrap;
                s.magFilter = s.minFilter = dev::TextureFilter::Linear;
                for (int c = 0; c < 4; ++c)
                    for (int i = 0; i < kLanes; ++i) {
                        const float t = float((i * 7 + c * 3 + count) % 17) / 8.0f - 0.9f;
                        b->inputs[0].c[c][i] = t;
                        b->inputs[1].c[c][i] = (c == 2 && i % 5 == 1) ? -t - 1.0f : 1.0f - t;
                    }
            }
            want.Run(*plain);
            got.Run(*simd);
            EXPECT_EQ(want.job.killMask, got.job.killMask) << k->name << " count " << count;
            for (int c = 0; c < 4; ++c)
                for (int i = 0; i < kLanes; ++i)
                    ASSERT_EQ(Bits(want.color[0].c[c][i]), Bits(got.color[0].c[c][i]))
                        << k->name << " count " << count << " component " << c << " lane " << i;
        }
    }
}

TEST(ExecBatch, PointSamplesAtAnyCoordinateGiveThePlainBits) {
    // Coordinates on and beside texel edges, far outside, infinite and NaN, on a 2D texture and
    // a one-row ramp.
    const float kCoords[] = {0.0f,      -0.0f, 1e-30f,     0.0624999f, 0.0625f,     0.5f,
                             0.999999f, 1.0f,  1.0000001f, 7.5f,       -0.0000001f, -0.1f,
                             -3.0f,     1e30f, -1e30f,     INFINITY,   -INFINITY,   NAN};
    const int n = int(sizeof kCoords / sizeof kCoords[0]);
    const char* text =
        "ps_3_0\ndcl_texcoord v0\ndcl_2d s0\ndcl_2d s1\ntexld r0, v0, s0\n"
        "texld r1, v0.yxzw, s1\nadd r0, r0, r1\nmov oC0, r0\n";
    const dev::Texture tex = Texels(16, 8), ramp = Texels(32, 1);
    auto plain = BuildOn(text, dev::shader::ScalarKernels());
    ASSERT_TRUE(plain);
    for (const KernelTable* k : dev::shader::AllSimdKernels()) {
        auto simd = BuildOn(text, *k);
        ASSERT_TRUE(simd);
        for (int first = 0; first < n * n; first += kLanes) {
            PixelBatch want, got;
            for (PixelBatch* b : {&want, &got}) {
                b->stages[0].texture = &tex;
                b->stages[1].texture = &ramp;
                for (int i = 0; i < kLanes; ++i) {
                    const int at = (first + i) % (n * n);
                    b->inputs[0].c[0][i] = kCoords[at % n];
                    b->inputs[0].c[1][i] = kCoords[at / n];
                }
            }
            want.Run(*plain);
            got.Run(*simd);
            for (int c = 0; c < 4; ++c)
                for (int i = 0; i < kLanes; ++i)
                    ASSERT_EQ(Bits(want.color[0].c[c][i]), Bits(got.color[0].c[c][i]))
                        << k->name << " u " << got.inputs[0].c[0][i] << " v "
                        << got.inputs[0].c[1][i] << " component " << c;
        }
    }
}

TEST(ExecBatch, PartialVertexBatchesGiveThePlainBits) {
    // Skinning through c[a0] with the bone indices of every lane different, a normalise and
    // clamped colours (vs_2_0), at every count.
    const char* texts[] = {
        "vs_3_0\ndcl_position v0\ndcl_blendindices v2\ndcl_normal v3\ndcl_position o0\n"
        "dcl_texcoord o1\nmova a0, v2\ndp4 r1.x, v0, c[a0.x + 10]\ndp4 r1.y, v0, c[a0.y + 11]\n"
        "dp3 r1.z, v3, c[a0.z + 12]\nmov r1.w, c[a0.w + 13].x\nnrm r2.xyz, r1\nmov o0, r1\n"
        "mad o1.xyz, r2, c0, c1\n",
        "vs_2_0\ndcl_position v0\ndcl_normal v3\nmov oPos, v0\nmul oD0, v3, c2\n"
        "rcp r0.x, v3.x\nmov oT0.x, r0.x\n",
    };
    for (const char* text : texts) {
        auto plain = BuildOn(text, dev::shader::ScalarKernels());
        ASSERT_TRUE(plain);
        for (const KernelTable* k : dev::shader::AllSimdKernels()) {
            auto simd = BuildOn(text, *k);
            ASSERT_TRUE(simd);
            for (int count = 1; count <= kLanes; ++count) {
                VertexBatch want, got;
                for (VertexBatch* b : {&want, &got}) {
                    b->job.count = count;
                    for (int r = 0; r < 64; ++r)
                        SetRow(b->constants, r, 0.5f * float(r % 7) - 1.0f, float(r % 5) - 2.0f,
                               0.25f * float(r % 3), float(r) - 30.0f);
                    for (int c = 0; c < 4; ++c)
                        for (int i = 0; i < kLanes; ++i) {
                            b->inputs[0].c[c][i] = float((i * 5 + c) % 9) * 0.3f - 1.2f;
                            b->inputs[1].c[c][i] = float((i * 3 + c * 7) % 40);  // indices
                            b->inputs[2].c[c][i] = b->inputs[1].c[c][i];
                            b->inputs[3].c[c][i] = float((i + c * 3) % 5) - 2.0f;
                        }
                }
                want.Run(*plain);
                got.Run(*simd);
                for (const auto& o : plain->Info().outputs)
                    for (int c = 0; c < 4; ++c)
                        for (int i = 0; i < kLanes; ++i)
                            ASSERT_EQ(Bits(want.outputs[o.slot].c[c][i]),
                                      Bits(got.outputs[o.slot].c[c][i]))
                                << k->name << " count " << count << " output " << int(o.slot)
                                << " component " << c << " lane " << i << "\n"
                                << text;
            }
        }
    }
}

}  // namespace
