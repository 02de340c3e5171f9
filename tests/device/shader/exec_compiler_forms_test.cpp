// Forms the reader accepts because compilers emit them (a texture read straight into oC#, cmp
// choosing by vFace, vertex constants past c255) run as their spelled-out equivalents do, on the
// plain path and on every instruction set.
#include <string>
#include <vector>

#include "device/shader/exec_machine.h"
#include "device/shader/program.h"
#include "exec_harness.h"

namespace {

using namespace exectest;
using dev::shader::KernelTable;

// Builds a shader for one given kernel table, where the harness's Build only takes an ExecPath.
// The text goes through the assembler, ReadProgram and CreateShaderWithKernels in that order. A
// failed step records a test failure with its error, and text that does not assemble gives null,
// so callers assert on the pointer before running it.
std::unique_ptr<dev::shader::Shader> Load(const std::string& text, const KernelTable& kernels) {
    shasm::AssembleResult a = shasm::Assemble(text);
    EXPECT_TRUE(a.ok) << a.error << "\n" << text;
    if (!a.ok) return nullptr;
    // The high half of the first token tells the kind: 0xFFFE opens a vertex program, anything
    // else is taken for a pixel program.
    const ShaderType type = (a.tokens[0] >> 16) == 0xFFFE ? ShaderType::Vertex : ShaderType::Pixel;
    dev::shader::Program program;
    std::string error;
    EXPECT_EQ(dev::shader::ReadProgram(a.tokens.data(), a.tokens.size(), program, error), 0)
        << error;
    auto s = dev::shader::CreateShaderWithKernels(program, type, error, kernels);
    EXPECT_TRUE(s) << error << "\n" << text;
    return s;
}

// 4 x 4 with four levels, every texel of its own colour.
dev::Texture Mipped() {
    dev::Texture t;
    for (int n = 0; n < 3; ++n) {
        dev::MipLevel l;
        // The sides come out as 4, 2 and 1.
        l.width = l.height = 4 >> n;
        // Texel i adds i steps of 0x00102030 and level n adds n steps of 0x00400000, so reading
        // the wrong texel or level shows in the result. Texel 1 of level 1, for example, is
        // 0x80502030.
        for (int i = 0; i < l.width * l.height; ++i)
            l.texels.push_back(0x80000000u + std::uint32_t(i) * 0x00102030u +
                               std::uint32_t(n) * 0x00400000u);
        t.levels.push_back(l);
    }
    return t;
}

TEST(ExecCompilerForms, TextureReadsStraightIntoColourOutputs) {
    struct Case {
        const char* direct;  // the sample written to oC0 by the texture read itself
        const char* viaTemp;
    };
    // The last pair covers a partial write mask: c0 fills oC0 first, so z and w must stay 0.75 and
    // 1 while the texture read replaces only x and y.
    const Case cases[] = {
        {"texld oC0, v0, s0\n", "texld r0, v0, s0\nmov oC0, r0\n"},
        {"texldb oC0, v0, s0\n", "texldb r0, v0, s0\nmov oC0, r0\n"},
        {"texldl oC0, v0, s0\n", "texldl r0, v0, s0\nmov oC0, r0\n"},
        {"mov oC0, c0\ntexld oC0.xy, v0, s0\n",
         "texld r0, v0, s0\nmov r1, c0\nmov r1.xy, r0\nmov oC0, r1\n"},
    };
    const dev::Texture texture = Mipped();
    const std::string head = "ps_3_0\ndef c0, 0.25, 0.5, 0.75, 1\ndcl_texcoord v0\ndcl_2d s0\n";
    for (const KernelTable* k : EveryPath()) {
        for (const Case& c : cases) {
            // Both forms run on the same kernel table, so a difference between them comes from the
            // form of the program and not from the instruction set.
            auto direct = Load(head + c.direct, *k), viaTemp = Load(head + c.viaTemp, *k);
            ASSERT_TRUE(direct && viaTemp);
            PixelBatch a, b;
            for (PixelBatch* batch : {&a, &b}) {
                batch->stages[0].texture = &texture;
                batch->stages[0].sampler.minFilter = dev::TextureFilter::Linear;
                batch->stages[0].sampler.magFilter = dev::TextureFilter::Linear;
                batch->stages[0].sampler.mipFilter = dev::TextureFilter::Point;
                for (int i = 0; i < kLanes; ++i) {
                    // Four lanes in a row make a 2 x 2 quad. The u step between neighbours grows
                    // from 0.13 in the first quad to 0.52 in the last, so the quads differ in
                    // their derivatives and with them in the level that texld picks.
                    batch->inputs[0].c[0][i] = 0.1f + 0.13f * float(i & 3) * float(1 + (i >> 2));
                    batch->inputs[0].c[1][i] = 0.2f + 0.07f * float(i);
                    batch->inputs[0].c[3][i] = float(i % 3);  // bias or LOD
                }
            }
            a.Run(*direct);
            b.Run(*viaTemp);
            // Comparing bits is stricter than comparing floats: 0 and -0 count as different.
            for (int ch = 0; ch < 4; ++ch)
                for (int i = 0; i < kLanes; ++i)
                    ASSERT_EQ(Bits(a.color[0].c[ch][i]), Bits(b.color[0].c[ch][i]))
                        << k->name << ": " << c.direct << "channel " << ch << " lane " << i;
            // The batch starts with -7 in every colour lane. Without this check two programs that
            // both wrote nothing would pass as equal.
            EXPECT_NE(a.color[0].c[0][0], -7.0f)
                << k->name << ": " << c.direct << "oC0 never written";
        }
    }
}

TEST(ExecCompilerForms, CmpChoosesByFace) {
    // cmp picks its second operand where vFace >= 0 (front), its third where it is negative.
    const std::string text =
        "ps_3_0\ndef c0, 1, 2, 3, 4\ndef c1, -5, -6, -7, -8\ndcl vFace\ncmp oC0, vFace, c0, c1\n";
    for (const KernelTable* k : EveryPath()) {
        auto s = Load(text, *k);
        ASSERT_TRUE(s);
        for (float face : {1.0f, -1.0f}) {
            PixelBatch b;
            // The face is one value for the whole batch, so all lanes must choose the same
            // operand: channel 2 is 3 from c0 at the front and -7 from c1 at the back.
            b.job.face = face;
            b.Run(*s);
            for (int ch = 0; ch < 4; ++ch)
                for (int i = 0; i < kLanes; ++i)
                    ASSERT_EQ(b.color[0].c[ch][i], face > 0 ? float(1 + ch) : -float(5 + ch))
                        << k->name << " face " << face << " channel " << ch << " lane " << i;
        }
    }
}

TEST(ExecCompilerForms, VertexConstantsPastTheFirst256) {
    // A def past c255 read directly and through a0, a library value there, and the last
    // register the device offers; one past it reads (0, 0, 0, 0).
    const std::string text =
        "vs_2_0\ndef c297, 3, 0, 0, 0\ndcl_position v0\nmova a0.x, v0.x\nmov oPos, c297\n"
        "mov oT0, c[a0.x + 290]\nmov oT1, c1023\nmov oT2, c[a0.x + 1017]\n";
    // a0 is fed in through v0.x; t0 and t2 are the values wanted in oT0 and oT2, which read c[a0 +
    // 290] and c[a0 + 1017].
    struct Case {
        float a0;
        float t0[4], t2[4];
    };
    const Case cases[] = {
        {7, {3, 0, 0, 0}, {0, 0, 0, 0}},    // c297 (the def); c1024: past the last
        {310, {1, 2, 3, 4}, {0, 0, 0, 0}},  // c600 from the library; c1327
        {6, {0, 0, 0, 0}, {9, 8, 7, 6}},    // c296 unset; c1023
    };
    for (const KernelTable* k : EveryPath()) {
        auto s = Load(text, *k);
        ASSERT_TRUE(s);
        for (const Case& c : cases) {
            VertexBatch b;
            Fill(b.inputs[0], c.a0, 0, 0, 1);
            // Each row is a register number followed by its four values. The -1 row sits on c297,
            // which the program also defines, so oPos shows that the def wins over the library's
            // value.
            const float library[][5] = {
                {600, 1, 2, 3, 4}, {1023, 9, 8, 7, 6}, {297, -1, -1, -1, -1}};
            for (const auto& row : library)
                for (int ch = 0; ch < 4; ++ch) b.constants.f[int(row[0])][ch] = row[1 + ch];
            b.Run(*s);
            // The translator assigns the output slots, so a texcoord is found by its usage and
            // index. The lambda has to return a reference even when the search fails, so it
            // records the failure and hands back the last slot of the batch.
            auto texcoord = [&](int n) -> const Lanes& {
                for (const dev::shader::IOBinding& o : s->Info().outputs)
                    if (o.usage == dev::shader::DeclUsage::TexCoord && o.usageIndex == n)
                        return b.outputs[o.slot];
                ADD_FAILURE() << "no oT" << n;
                return b.outputs[11];
            };
            const Lanes &position = b.outputs[s->Info().positionSlot], &t0 = texcoord(0),
                        &t1 = texcoord(1), &t2 = texcoord(2);
            // oPos reads c297 and oT1 reads c1023 without a0, so their wanted values are the same
            // in every case.
            const float pos[4] = {3, 0, 0, 0}, last[4] = {9, 8, 7, 6};
            const std::string what = std::string(k->name) + " a0 " + std::to_string(c.a0);
            for (int ch = 0; ch < 4; ++ch)
                for (int i = 0; i < kLanes; ++i) {
                    ASSERT_EQ(position.c[ch][i], pos[ch]) << what << " oPos";
                    ASSERT_EQ(t0.c[ch][i], c.t0[ch]) << what << " oT0 channel " << ch;
                    ASSERT_EQ(t1.c[ch][i], last[ch]) << what << " oT1 channel " << ch;
                    ASSERT_EQ(t2.c[ch][i], c.t2[ch]) << what << " oT2 channel " << ch;
                }
        }
    }
}

}  // namespace
