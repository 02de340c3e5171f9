// The SIMD path against the plain one: the same bits for the library's and the demo's programs
// and for a program that exercises every vector kernel with masks, modifiers, saturate and a
// destination that is also a source, over inputs that include zeros, signed zeros, infinities,
// NaN and subnormals. (Any NaN equals any NaN: its payload is not part of a frame.)
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "device/sampler/texture.h"
#include "device/shader/exec_machine.h"
#include "exec_harness.h"

namespace {

using namespace exectest;
namespace math = dev::shader::math;

struct Rng {
    std::uint32_t s = 12345;
    std::uint32_t Next() {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
    float Range(float lo, float hi) { return lo + (hi - lo) * float(Next() & 0xFFFF) / 65535.0f; }
};

float Special(Rng& r) {
    static const float kSpecial[] = {0.0f, -0.0f,  1.0f,    -1.0f, INFINITY, -INFINITY,
                                     NAN,  1e-40f, -3e-39f, 1e30f, 0.5f,     2.0f};
    if ((r.Next() & 3) == 0) return kSpecial[r.Next() % (sizeof kSpecial / sizeof kSpecial[0])];
    return r.Range(-4, 4);
}

bool SameBits(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || Bits(a) == Bits(b);
}

std::vector<std::uint32_t> ReadTokens(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::uint32_t> tokens(bytes.size() / 4);
    std::memcpy(tokens.data(), bytes.data(), tokens.size() * 4);
    return tokens;
}

std::unique_ptr<dev::shader::Shader> Load(const std::vector<std::uint32_t>& t,
                                          const dev::shader::KernelTable& kernels) {
    std::string error;
    const ShaderType type = (t[0] >> 16) == 0xFFFE ? ShaderType::Vertex : ShaderType::Pixel;
    dev::shader::Program program;
    EXPECT_EQ(dev::shader::ReadProgram(t.data(), t.size(), program, error), 0) << error;
    auto s = dev::shader::CreateShaderWithKernels(program, type, error, kernels);
    EXPECT_TRUE(s) << error;
    return s;
}

dev::Texture Noise(Rng& r, int w, int h, int levels) {
    dev::Texture t;
    for (int l = 0; l < levels; ++l) {
        dev::MipLevel m;
        m.width = std::max(1, w >> l);
        m.height = std::max(1, h >> l);
        for (int k = 0; k < m.width * m.height; ++k) m.texels.push_back(r.Next() * 2654435761u);
        t.levels.push_back(m);
    }
    return t;
}

// Runs `tokens` on the plain path and on each instruction set's vector kernels over several
// batches of inputs and compares every output bit.
void Compare(const std::vector<std::uint32_t>& tokens, bool specials, const char* name);

void CompareOne(const std::vector<std::uint32_t>& tokens, bool specials, const std::string& name,
                const dev::shader::KernelTable& kernels) {
    ASSERT_GT(tokens.size(), 1u) << name;
    auto plain = Load(tokens, dev::shader::ScalarKernels());
    auto simd = Load(tokens, kernels);
    ASSERT_TRUE(plain && simd) << name;
    Rng r;
    dev::Texture tex0 = Noise(r, 16, 8, 4), tex1 = Noise(r, 8, 1, 1);
    for (int batch = 0; batch < 8; ++batch) {
        dev::shader::Constants k;
        for (auto& c : k.f)
            for (float& v : c) v = r.Range(-2, 2);
        for (int b = 0; b < 64; ++b) k.f[48 + 3 * b][3] = r.Range(-50, 50);  // palette translations
        k.i[0][0] = 3;
        k.i[0][2] = 1;
        k.b = 0x0F;
        if (plain->Info().type == ShaderType::Pixel) {
            PixelBatch a, b;
            for (int s = 0; s < 12; ++s)
                for (int c = 0; c < 4; ++c)
                    for (int i = 0; i < kLanes; ++i)
                        a.inputs[s].c[c][i] = b.inputs[s].c[c][i] =
                            specials ? Special(r) : r.Range(-1.5f, 1.5f);
            for (auto* p : {&a, &b}) {
                p->constants = k;
                p->stages[0].texture = &tex0;
                p->stages[0].sampler.minFilter = p->stages[0].sampler.magFilter =
                    dev::TextureFilter::Linear;
                p->stages[0].sampler.mipFilter = dev::TextureFilter::Linear;
                p->stages[0].sampler.addressU = dev::TextureAddress::Wrap;
                p->stages[1].texture = &tex1;
            }
            a.Run(*plain);
            b.Run(*simd);
            EXPECT_EQ(a.job.killMask, b.job.killMask) << name;
            for (int n = 0; n < 4; ++n)
                for (int c = 0; c < 4; ++c)
                    for (int i = 0; i < kLanes; ++i)
                        ASSERT_TRUE(SameBits(a.color[n].c[c][i], b.color[n].c[c][i]))
                            << name << " batch " << batch << " oC" << n << " component " << c
                            << " lane " << i << ": " << a.color[n].c[c][i] << " vs "
                            << b.color[n].c[c][i];
        } else {
            VertexBatch a, b;
            for (int s = 0; s < 16; ++s)
                for (int c = 0; c < 4; ++c)
                    for (int i = 0; i < kLanes; ++i)
                        a.inputs[s].c[c][i] = b.inputs[s].c[c][i] =
                            specials ? Special(r) : r.Range(-1.5f, 1.5f);
            for (int i = 0; i < kLanes; ++i)  // bone indices and weights as the library gives them
                for (int c = 0; c < 4; ++c) {
                    a.inputs[2].c[c][i] = b.inputs[2].c[c][i] = float(r.Next() % 64);
                    a.inputs[1].c[c][i] = b.inputs[1].c[c][i] = 0.25f;
                }
            a.constants = b.constants = k;
            a.Run(*plain);
            b.Run(*simd);
            for (const auto& o : plain->Info().outputs)
                for (int c = 0; c < 4; ++c)
                    for (int i = 0; i < kLanes; ++i)
                        ASSERT_TRUE(SameBits(a.outputs[o.slot].c[c][i], b.outputs[o.slot].c[c][i]))
                            << name << " batch " << batch << " output " << int(o.slot)
                            << " component " << c << " lane " << i;
        }
    }
}

void Compare(const std::vector<std::uint32_t>& tokens, bool specials, const char* name) {
    const auto all = dev::shader::AllSimdKernels();
    ASSERT_FALSE(all.empty());
    for (const dev::shader::KernelTable* k : all)
        CompareOne(tokens, specials, std::string(name) + " on " + k->name, *k);
}

TEST(ExecSimd, ShippedProgramsGiveTheSameBits) {
    const std::string root = TOON_SOURCE_DIR;
    for (const char* f : {"/platform/shaders/model_vs.vso", "/platform/shaders/model_ps.pso",
                          "/data/SkinMesh4_DirSpotPointLight_ToonVS.vso",
                          "/data/SkinMesh4_DirSpotPointLight_ToonPS.pso"})
        Compare(ReadTokens(root + f), false, f);
}

TEST(ExecSimd, EveryVectorKernelWithSpecialValues) {
    const char* text =
        "ps_3_0\ndcl_texcoord v0\ndcl_texcoord1 v1\ndcl_texcoord2 v2\nmov r0, v0\n"
        "mov r0.xy, r0.yx\nmov r0.zw, r0.wzxy\nadd r1, r0, -v1_abs\nmul_sat r2, r1.zxyw, v2\n"
        "mad r3, r2, v1, -r0\nmin r4, r3, v0\nmax r4.yw, r4.xxxy, v2\nmov r5, v1\nabs r6, -v2\n"
        "lrp r6.xy, v0, v1, v2\ncmp r7, v0, v1, -v2\nrcp r8.x, v0.y\nrcp r8.y, v1.x\n"
        "rsq r8.z, v2.w\nrsq_sat r8.w, v0.z\ndp3 r9.x, v0, v1\ndp4 r9.y, v1, v2\n"
        "dp2add r9.z, v0, v2, v1.w\nnrm r10, v1\nnrm r11.xyz, r10.zxyw\nadd r12, r0, r1\n"
        "add r12, r12, r2\nadd r12, r12, r3\nadd r13, r4, r5\nadd r13, r13, r6\nadd r13, r13, r7\n"
        "add r14, r8, r9\nmad r14, r10, r11, r14\nmov oC0, r12\nmov oC1, r13\nmov oC2, r14\n"
        "mov_sat oC3, r14.wzyx\n";
    shasm::AssembleResult a = shasm::Assemble(text);
    ASSERT_TRUE(a.ok) << a.error;
    Compare(a.tokens, true, "kernel mix");
    Compare(a.tokens, false, "kernel mix, plain values");
    a = shasm::Assemble(
        "vs_3_0\ndcl_position v0\ndcl_texcoord v3\ndcl_position o0\ndcl_texcoord o1\n"
        "dcl_texcoord1 o2\nmov o0, v0\nslt r0, v0, v3\nsge r0.zw, v3.yxzw, v0\nmov o1, r0\n"
        "sge_sat o2, -v3, v0_abs\n");
    ASSERT_TRUE(a.ok) << a.error;
    Compare(a.tokens, true, "vertex comparisons");
}

TEST(ExecSimd, MovaAndRelativeReadsAroundDefs) {
    // mova over NaN, infinities, halves and huge values (the vector rounding and its clamp), then
    // reads through a0 that land on a def, beside one, and out of range, as dp4, dp3 and mov
    // with their own kernels and as a predicated read that takes the general one.
    shasm::AssembleResult a = shasm::Assemble(
        "vs_3_0\ndef c9, 7, 8, 9, 10\ndef c200, 1, 2, 3, 4\ndcl_position v0\ndcl_texcoord v3\n"
        "dcl_position o0\ndcl_texcoord o1\ndcl_texcoord1 o2\n"
        "mul r0, v0, c60.x\nmova a0, r0\ndp4 r1.x, v3, c[a0.x + 9]\ndp3 r1.y, v3, c[a0.y + 198]\n"
        "mov r1.zw, c[a0.z + 10].yx\nsetp_gt p0, v3, c60.y\n(p0) mov r1, c[a0.w + 8]\n"
        "mova a0.xy, v3\nmov r2, c[a0.x + 9]\nmov r2.w, -c[a0.y + 200].z\n"
        "mov o0, r1\nmov o1, r2\nmov o2, v0\n");
    ASSERT_TRUE(a.ok) << a.error;
    Compare(a.tokens, true, "mova and relative reads");
    Compare(a.tokens, false, "mova and relative reads, plain values");
}

TEST(ExecSimd, RelativeReadsBeyondTheGatherCache) {
    // More distinct c[a0.n + k] rows than the vector path caches, then instructions whose
    // relative sources would share a cache slot by the order their rows first appear (k = 0
    // and 8, 1 and 9 and 17): each source must still read its own row, and a row read again
    // after its slot was taken over must be gathered again.
    std::string text =
        "vs_3_0\ndcl_position v0\ndcl_texcoord v3\ndcl_position o0\ndcl_texcoord o1\n"
        "dcl_texcoord1 o2\nmul r0, v3, c60.x\nmova a0, r0\nmov r1, c[a0.x]\n";
    for (int k = 1; k < 8; ++k) text += "add r1, r1, c[a0.x + " + std::to_string(k) + "]\n";
    text +=
        "add r2, c[a0.x], c[a0.x + 8]\nmad r3, c[a0.x + 1], c[a0.x + 9], c[a0.x + 17]\n"
        "add r2, r2, c[a0.y + 8]\ndp4 r3.x, r3, c[a0.x]\nmov o0, r1\nmov o1, r2\nmov o2, r3\n";
    shasm::AssembleResult a = shasm::Assemble(text);
    ASSERT_TRUE(a.ok) << a.error;
    Compare(a.tokens, false, "relative reads beyond the gather cache");
}

TEST(ExecSimd, RelativeReadsAtBothEndsOfTheConstants) {
    // c[a0.n + k] whose lanes reach the first and last rows of the constant file, one row past
    // either end (which reads zeros) and a def among library rows, in lanes of either half of a
    // batch, with swizzles: the vector path loads whole rows there, and a row off by one at an
    // end, a swizzle taken from the wrong row or a def missed shows in one lane only.
    shasm::AssembleResult a = shasm::Assemble(
        "vs_3_0\ndef c500, 7, 8, 9, 10\ndcl_position v0\ndcl_position o0\ndcl_texcoord o1\n"
        "dcl_texcoord1 o2\ndcl_texcoord2 o3\nmova a0, v0\nmov o0, c[a0.x].wzyx\n"
        "mov o1, c[a0.y + 1].yyxw\nmov o2, c[a0.z]\nadd o3, c[a0.z + 1].zxwy, c[a0.w]\n");
    ASSERT_TRUE(a.ok) << a.error;
    auto plain = Load(a.tokens, dev::shader::ScalarKernels());
    ASSERT_TRUE(plain);
    // Per a0 component, the rows its lanes take (16 each, shuffled over the lanes per batch):
    // the top of the file clear of the def, the bottom, both ends with the def and one past
    // each end, and one row for all.
    const int kRows[4][kLanes] = {
        {1023, 501, 1022, 502, 1000, 777, 640, 1023, 900, 513, 1021, 600, 700, 800, 1010, 1020},
        {-1, 498, 0, 1, 2, 497, 3, 250, 400, 12, 0, 100, 200, 300, 498, 5},
        {-1, 1024, 0, 1023, 500, 499, 501, 1022, -2, 1025, 500, 1, 65536, -65536, 10, 999},
        {1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023, 1023,
         1023},
    };
    Rng r;
    dev::shader::Constants k;
    for (auto& row : k.f)
        for (float& v : row) v = r.Range(-100, 100);
    for (auto& row : k.i)  // what lies past the last row: a read there would not be zeros
        for (std::int32_t& v : row) v = 0x3F800000 + int(r.Next() % 1000);
    for (const dev::shader::KernelTable* t : dev::shader::AllSimdKernels()) {
        auto simd = Load(a.tokens, *t);
        ASSERT_TRUE(simd);
        for (int batch = 0; batch < 16; ++batch) {
            VertexBatch want, got;
            want.constants = got.constants = k;
            for (int c = 0; c < 4; ++c) {
                int order[kLanes];
                for (int i = 0; i < kLanes; ++i) order[i] = i;
                for (int i = kLanes - 1; i > 0; --i) std::swap(order[i], order[r.Next() % (i + 1)]);
                for (int i = 0; i < kLanes; ++i)
                    want.inputs[0].c[c][i] = got.inputs[0].c[c][i] = float(kRows[c][order[i]]);
            }
            want.Run(*plain);
            got.Run(*simd);
            for (const auto& o : plain->Info().outputs)
                for (int c = 0; c < 4; ++c)
                    for (int i = 0; i < kLanes; ++i)
                        ASSERT_TRUE(
                            SameBits(want.outputs[o.slot].c[c][i], got.outputs[o.slot].c[c][i]))
                            << t->name << " output " << int(o.slot) << " channel " << c << " lane "
                            << i << ", a0 " << want.inputs[0].c[0][i] << ", "
                            << want.inputs[0].c[1][i] << ", " << want.inputs[0].c[2][i];
        }
    }
}

TEST(ExecSimd, TranscendentalsOverTheirWholeRange) {
    // exp across the subnormal and overflow edges, log across every octave and the subnormals,
    // pow over mixed signs and magnitudes and zero bases: the vector routines pick each lane's
    // branch of the plain one, so every lane must match.
    auto plain = Build(
        "ps_3_0\ndcl_texcoord v0\nexp r0.x, v0.x\nlog r0.y, v0.y\npow r0.z, v0.z, v0.w\n"
        "pow r0.w, v0.y, v0.x\nmov oC0, r0\n");
    ASSERT_TRUE(plain);
    shasm::AssembleResult a = shasm::Assemble(
        "ps_3_0\ndcl_texcoord v0\nexp r0.x, v0.x\nlog r0.y, v0.y\n"
        "pow r0.z, v0.z, v0.w\npow r0.w, v0.y, v0.x\nmov oC0, r0\n");
    ASSERT_TRUE(a.ok);
    Rng r;
    for (const dev::shader::KernelTable* k : dev::shader::AllSimdKernels()) {
        auto simd = Load(a.tokens, *k);
        ASSERT_TRUE(simd);
        for (int batch = 0; batch < 2000; ++batch) {
            PixelBatch want;
            for (int i = 0; i < kLanes; ++i) {
                const int n = batch * kLanes + i;
                want.inputs[0].c[0][i] = -160.0f + 0.00917f * float(n);  // -160 .. 133
                want.inputs[0].c[1][i] =
                    math::FromBits(std::uint32_t(n) * 133169u);  // all exponents
                // Signed zero bases, every third one beside ordinary ones and every lane of
                // every third batch, as a spot cone's pow sees at its edge and outside it.
                want.inputs[0].c[2][i] = n % 3 == 0 || batch % 3 == 0
                                             ? (n % 2 ? -0.0f : 0.0f)
                                             : r.Range(-8, 8) * float(1 << (n % 12));
                want.inputs[0].c[3][i] = Special(r) * 3.0f;
            }
            PixelBatch got = want;
            want.Run(*plain);
            got.Run(*simd);
            for (int c = 0; c < 4; ++c)
                for (int i = 0; i < kLanes; ++i)
                    ASSERT_TRUE(SameBits(want.color[0].c[c][i], got.color[0].c[c][i]))
                        << k->name << " component " << c << " input "
                        << want.inputs[0].c[c == 3 ? 1 : c][i] << ": " << want.color[0].c[c][i]
                        << " vs " << got.color[0].c[c][i];
        }
    }
}

// One bilinear texld of `tex` under `mode`, coordinates from fill(batch) for each batch it
// returns true for, on the plain path and on every vector one: the same bits in every channel.
template <class Fill>
void ExpectBilinearTexldSame(const dev::Texture& tex, Fill fill) {
    const char* text = "ps_3_0\ndcl_texcoord v0.xy\ndcl_2d s0\ntexld r0, v0, s0\nmov oC0, r0\n";
    auto plain = Build(text);
    ASSERT_TRUE(plain);
    shasm::AssembleResult a = shasm::Assemble(text);
    ASSERT_TRUE(a.ok);
    for (const dev::shader::KernelTable* k : dev::shader::AllSimdKernels()) {
        auto simd = Load(a.tokens, *k);
        ASSERT_TRUE(simd);
        for (dev::TextureAddress mode : {dev::TextureAddress::Wrap, dev::TextureAddress::Clamp})
            for (int batch = 0;; ++batch) {
                PixelBatch want;
                want.stages[0].texture = &tex;
                want.stages[0].sampler.addressU = want.stages[0].sampler.addressV = mode;
                want.stages[0].sampler.magFilter = want.stages[0].sampler.minFilter =
                    dev::TextureFilter::Linear;
                if (!fill(batch, want.inputs[0])) break;
                PixelBatch got = want;
                want.Run(*plain);
                got.Run(*simd);
                for (int c = 0; c < 4; ++c)
                    for (int i = 0; i < kLanes; ++i)
                        ASSERT_TRUE(SameBits(want.color[0].c[c][i], got.color[0].c[c][i]))
                            << k->name << " channel " << c << " lane " << i << " batch " << batch
                            << " at " << want.inputs[0].c[0][i] << ", " << want.inputs[0].c[1][i];
            }
    }
}

TEST(ExecSimd, BilinearTexldNearAndFarCoordinates) {
    // The vector bilinear route under wrap and clamp: batches of ordinary coordinates, and
    // batches where some lanes are NaN, infinite, clamped far away or on either side of the
    // distance up to which positions skip the NaN and clamp handling (2^22 texels).
    const float kFar[] = {NAN,        INFINITY,   -INFINITY,  1e30f,   -1e30f, 262144.03f,
                          -262144.0f, 262143.97f, -262143.9f, 6.25e6f, -7e6f,  0.03125f};
    Rng r;
    const dev::Texture tex = Noise(r, 16, 8, 1);
    ExpectBilinearTexldSame(tex, [&](int batch, dev::shader::Lanes& uv) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kLanes; ++i)
                uv.c[c][i] =
                    batch % 2 == 0 || r.Next() % 4 != 0 ? r.Range(-3, 3) : kFar[r.Next() % 12];
        return batch < 64;
    });
}

TEST(ExecSimd, BilinearTexldWithOneLaneAtTheEdge) {
    // Batches whose lanes all read a texel and its right neighbour inside the row, the last
    // such pair included, but for one lane (each lane in turn) whose pair wraps or clamps at
    // the left or right edge: the vector route reads a row's pair as one load only where every
    // lane's pair is whole. Rows run to the last and wrap or clamp there too.
    constexpr int kWidth = 16, kHeight = 8;
    // The column the odd lane's left texel is at: past either edge, the last whole pair, none.
    const int kOddColumn[] = {kWidth - 1, -1, kWidth - 2, 0};
    constexpr int kOdd = static_cast<int>(std::size(kOddColumn));
    Rng r;
    const dev::Texture tex = Noise(r, kWidth, kHeight, 1);
    auto at = [&](int texel, int size) {  // a coordinate whose floor(p * size - 0.5) is texel
        return (float(texel) + 0.5f + r.Range(0.1f, 0.9f)) / float(size);
    };
    ExpectBilinearTexldSame(tex, [&](int batch, dev::shader::Lanes& uv) {
        if (batch == kOdd * kLanes) return false;
        const int odd = kOddColumn[batch / kLanes], lane = batch % kLanes;
        for (int i = 0; i < kLanes; ++i) {
            uv.c[0][i] = at(i == lane ? odd : int(r.Next() % (kWidth - 1)), kWidth);
            uv.c[1][i] = at(int(r.Next() % (kHeight + 1)) - 1, kHeight);
        }
        return true;
    });
}

TEST(ExecSimd, PointTexldAtTexelEdgesAndSpecialCoordinates) {
    // The vector point route (clamp, one level) against the plain one: a one-row ramp read at
    // (u, constant row) as the toon program reads it, and a texture of several rows whose v
    // differs from lane to lane, and swizzled copies; coordinates on texel edges and one step
    // either side, at 0 and 1, signed zero, NaN, infinities and far away.
    const char* text =
        "ps_3_0\ndef c0, 0, 0.5, 1, 0\ndcl_texcoord v0.xy\ndcl_2d s0\ndcl_2d s1\n"
        "mov r2.y, c0.y\nmov r2.x, v0.x\ntexld r0, r2, s1\ntexld r1, v0, s0\n"
        "texld r3, v0, s1\nmov oC0, r0\nmov oC1, r1.wzyx\nmov oC2, r3\nmov oC3, r0.zxwy\n";
    shasm::AssembleResult a = shasm::Assemble(text);
    ASSERT_TRUE(a.ok);
    auto plain = Load(a.tokens, dev::shader::ScalarKernels());
    ASSERT_TRUE(plain);
    const float kEdge[] = {0.0f,      -0.0f,       1.0f,       0.125f,  0.12499999f, 0.12500001f,
                           0.875f,    0.99999994f, 1.0000001f, -1e-30f, NAN,         INFINITY,
                           -INFINITY, 1e30f,       -1e30f,     0.5f,    16777216.0f, -16777218.0f};
    constexpr int kEdges = sizeof kEdge / sizeof kEdge[0];
    Rng r;
    const dev::Texture ramp = Noise(r, 8, 1, 1), tex = Noise(r, 8, 16, 1);
    for (const dev::shader::KernelTable* k : dev::shader::AllSimdKernels()) {
        auto simd = Load(a.tokens, *k);
        ASSERT_TRUE(simd);
        for (int batch = 0; batch < 64; ++batch) {
            PixelBatch want;
            want.stages[0].texture = &tex;
            want.stages[1].texture = &ramp;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kLanes; ++i)
                    want.inputs[0].c[c][i] =
                        r.Next() % 3 == 0 ? r.Range(-0.5f, 1.5f) : kEdge[r.Next() % kEdges];
            PixelBatch got = want;
            want.Run(*plain);
            got.Run(*simd);
            for (int n = 0; n < 4; ++n)
                for (int c = 0; c < 4; ++c)
                    for (int i = 0; i < kLanes; ++i)
                        ASSERT_TRUE(SameBits(want.color[n].c[c][i], got.color[n].c[c][i]))
                            << k->name << " oC" << n << " channel " << c << " at "
                            << want.inputs[0].c[0][i] << ", " << want.inputs[0].c[1][i];
        }
    }
}

// The demo's programs over fixed inputs hash to one value on every machine, compiler and path:
// a change of this number means frames changed.
// A skinning vertex program and a lit, ramp-shaded pixel program in the demo's manner, kept
// here so that the hash depends on the executor alone.
const char* kHashVs =
    "vs_3_0\ndef c250, 3, 48, 0, 1\ndcl_position v0\ndcl_blendweight v1\ndcl_blendindices v2\n"
    "dcl_normal v3\ndcl_position o0\ndcl_texcoord o1\nmad r0, v2, c250.x, c250.y\nmova a0, r0\n"
    "dp4 r1.x, v0, c[a0.x]\ndp4 r1.y, v0, c[a0.x + 1]\ndp4 r1.z, v0, c[a0.x + 2]\n"
    "mul r3.xyz, r1, v1.x\ndp4 r1.x, v0, c[a0.y]\ndp4 r1.y, v0, c[a0.y + 1]\n"
    "dp4 r1.z, v0, c[a0.y + 2]\nmad r3.xyz, r1, v1.y, r3\ndp3 r2.x, v3, c[a0.z]\n"
    "dp3 r2.y, v3, c[a0.z + 1]\ndp3 r2.z, v3, c[a0.z + 2]\nnrm r4.xyz, r2\nmov r3.w, c250.w\n"
    "m4x4 o0, r3, c0\nmov o1.xyz, r4\nsincos r5.xy, v1.w\nexp r5.z, v3.y\nlog r5.w, v3.x\n"
    "mov o1.w, r5.x\n";
const char* kHashPs =
    "ps_3_0\ndef c60, 0, 1, 0.5, 1e-6\ndcl_texcoord v0.xy\ndcl_texcoord1 v1.xyz\n"
    "dcl_texcoord2 v2.xyz\ndcl_2d s0\ndcl_2d s1\nnrm r0.xyz, v1\nadd r1.xyz, c5, -v2\n"
    "dp3 r1.w, r1, r1\nrsq r1.w, r1.w\nmul r1.xyz, r1, r1.w\ndp3_sat r2.x, r0, r1\nrcp r2.z, c6.x\n"
    "mul r2.x, r2.x, r2.z\nmov r2.y, c60.z\ntexld r3, r2, s1\ntexld r4, v0, s0\nmul r3, r3, r4\n"
    "pow r5.x, r2.x, c2.w\ncmp r5.y, -r5.x, c60.x, r5.x\nmad r3.xyz, c2, r5.y, r3\n"
    "lrp r3.w, r2.x, c0.w, c1.w\nmax r3, r3, c60.x\nmov oC0, r3\n";

std::uint64_t FrameHash(const dev::shader::KernelTable& kernels) {
    std::uint64_t hash = 1469598103934665603ull;
    auto mix = [&](float f) { hash = (hash ^ Bits(f)) * 1099511628211ull; };
    for (const char* text : {kHashVs, kHashPs}) {
        shasm::AssembleResult a = shasm::Assemble(text);
        EXPECT_TRUE(a.ok) << a.error;
        if (!a.ok) return 0;
        auto s = Load(a.tokens, kernels);
        if (!s) return 0;
        Rng r;
        dev::Texture tex0 = Noise(r, 16, 8, 1), ramp = Noise(r, 8, 1, 1);
        dev::shader::Constants k;
        // The rows these programs read; the hash depends on the count
        for (int row = 0; row < 256; ++row)
            for (float& v : k.f[row]) v = r.Range(-2, 2);
        for (int batch = 0; batch < 16; ++batch) {
            if (s->Info().type == ShaderType::Pixel) {
                PixelBatch b;
                b.constants = k;
                b.stages[0].texture = &tex0;
                b.stages[0].sampler.addressU = b.stages[0].sampler.addressV =
                    dev::TextureAddress::Wrap;
                b.stages[0].sampler.magFilter = b.stages[0].sampler.minFilter =
                    dev::TextureFilter::Linear;
                b.stages[1].texture = &ramp;
                for (auto& l : b.inputs)
                    for (auto& c : l.c)
                        for (float& v : c) v = r.Range(-1.5f, 1.5f);
                b.Run(*s);
                for (auto& c : b.color[0].c)
                    for (float v : c) mix(v);
            } else {
                VertexBatch b;
                b.constants = k;
                for (auto& l : b.inputs)
                    for (auto& c : l.c)
                        for (float& v : c) v = r.Range(-1.5f, 1.5f);
                for (auto& c : b.inputs[2].c)
                    for (float& v : c) v = float(r.Next() % 64);
                b.Run(*s);
                for (const auto& o : s->Info().outputs)
                    for (auto& c : b.outputs[o.slot].c)
                        for (float v : c) mix(v);
            }
        }
    }
    return hash;
}

TEST(ExecSimd, FramesAreTheSameBitsEverywhere) {
    const std::uint64_t want = 0x557c992f97172875ull;
    EXPECT_EQ(FrameHash(dev::shader::ScalarKernels()), want) << "plain";
    for (const dev::shader::KernelTable* k : dev::shader::AllSimdKernels())
        EXPECT_EQ(FrameHash(*k), want) << k->name;
}

TEST(ExecSimd, ReportsItsInstructionSet) {
    EXPECT_STRNE(dev::shader::SimdTargetName(), "");
    std::printf("vector kernels: %s; compiled and runnable here:", dev::shader::SimdTargetName());
    for (const dev::shader::KernelTable* k : dev::shader::AllSimdKernels())
        std::printf(" %s", k->name);
    std::printf("\n");
}

}  // namespace
