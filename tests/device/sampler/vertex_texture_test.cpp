// Vertex programs sample stages of their own: a vs_3_0 program moves quads by what texldl reads
// from its s0 and hands the texel on as the colour, and the frame must be the one an exact
// reference draws. A texture on the pixel stages, or on another vertex stage, is not the vertex
// program's s0: that reads (0, 0, 0, 1) and leaves the quads where they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "device/pipeline_fixture.h"
#include "device/sampler/texture.h"
#include "device/shader/program.h"
#include "shasm/shasm.h"

namespace {

using namespace pipetest;

constexpr int kSize = 64;
constexpr double kShift = 8.0;  // pixels of displacement for a channel of 1.0

// Displaces x by 8 px per unit of red and y (down) by 8 px per unit of green; the pixel sees the
// texel as (b, a, r) so that alpha shows in the frame too.
constexpr char kVs[] =
    "vs_3_0\ndcl_position v0\ndcl_texcoord v1\ndcl_2d s0\ndcl_position o0\ndcl_color o1\n"
    "texldl r0, v1, s0\nmul r1.xy, r0.xy, c0.xy\nadd r1.xy, r1.xy, v0.xy\nmov r1.zw, v0.zw\n"
    "mov o0, r1\nmov o1, r0.zwxy\n";
constexpr char kPs[] = "ps_3_0\ndcl_color v0\nmov oC0, v0\n";

std::unique_ptr<dev::shader::Shader> Make(const char* text, dev::shader::ShaderType type,
                                          dev::shader::ExecPath path) {
    shasm::AssembleResult a = shasm::Assemble(text);
    EXPECT_TRUE(a.ok) << a.error;
    std::string error;
    auto s = dev::shader::CreateShader(a.tokens.data(), a.tokens.size(), type, error, path);
    EXPECT_TRUE(s) << error;
    return s;
}

// 2 x 2 texels, then one 1 x 1 level; 0 or 255 in red and green keep the displacement exact.
dev::Texture TwoLevels() {
    dev::Texture t;
    t.levels.push_back({2, 2, {0x10000040u, 0x50FF0080u, 0x9000FFC0u, 0xD0FFFFF0u}});
    t.levels.push_back({1, 1, {0x30FFFF20u}});
    return t;
}

// Direct3D 9 sampling in doubles, clamp addressing: texel centres at +0.5, nearest texel
// floor(u * n), bilinear about u * n - 0.5; a point mip filter takes level floor(lod + 0.5).
struct Texel {
    double c[4];  // r, g, b, a
};
Texel Fetch(const dev::MipLevel& l, int x, int y) {
    x = std::clamp(x, 0, l.width - 1);
    y = std::clamp(y, 0, l.height - 1);
    const std::uint32_t t = l.texels[std::size_t(y * l.width + x)];
    return {{double((t >> 16) & 0xFF) / 255, double((t >> 8) & 0xFF) / 255, double(t & 0xFF) / 255,
             double(t >> 24) / 255}};
}
Texel Reference(const dev::Texture& t, const dev::SamplerState& s, double u, double v, double lod) {
    std::size_t level = 0;
    if (lod > 0 && s.mipFilter == dev::TextureFilter::Point)
        level = std::min(t.levels.size() - 1, std::size_t(std::floor(lod + 0.5)));
    const dev::MipLevel& l = t.levels[level];
    const bool linear = (lod > 0 ? s.minFilter : s.magFilter) == dev::TextureFilter::Linear;
    if (!linear) return Fetch(l, int(std::floor(u * l.width)), int(std::floor(v * l.height)));
    const double pu = u * l.width - 0.5, pv = v * l.height - 0.5;
    const int x = int(std::floor(pu)), y = int(std::floor(pv));
    const double fu = pu - x, fv = pv - y;
    Texel r;
    for (int c = 0; c < 4; ++c) {
        const double top = Fetch(l, x, y).c[c] * (1 - fu) + Fetch(l, x + 1, y).c[c] * fu;
        const double bottom = Fetch(l, x, y + 1).c[c] * (1 - fu) + Fetch(l, x + 1, y + 1).c[c] * fu;
        r.c[c] = top * (1 - fv) + bottom * fv;
    }
    return r;
}

enum class Bound { VertexStage0, VertexStage1, PixelStage0 };

struct Case {
    const char* name;
    Bound bound;
    dev::TextureFilter filter, mipFilter;
    double du, lod;  // added to each quad's texel-centre u; the LOD texldl names
};

TEST(VertexTexture, QuadsMovedByTheirTexelMatchTheExactReference) {
    const dev::Texture texture = TwoLevels();
    const Case cases[] = {
        {"point, level 0", Bound::VertexStage0, dev::TextureFilter::Point, dev::TextureFilter::None,
         0, 0},
        {"linear a quarter texel on", Bound::VertexStage0, dev::TextureFilter::Linear,
         dev::TextureFilter::None, 0.125, 0},
        {"point mip filter at LOD 1", Bound::VertexStage0, dev::TextureFilter::Point,
         dev::TextureFilter::Point, 0, 1},
        {"LOD 1 without a mip filter stays on level 0", Bound::VertexStage0,
         dev::TextureFilter::Point, dev::TextureFilter::None, 0, 1},
        {"texture on pixel stage 0 only", Bound::PixelStage0, dev::TextureFilter::Point,
         dev::TextureFilter::None, 0, 0},
        {"texture on vertex stage 1 only", Bound::VertexStage1, dev::TextureFilter::Point,
         dev::TextureFilter::None, 0, 0},
    };
    for (dev::shader::ExecPath path :
         {dev::shader::ExecPath::Best, dev::shader::ExecPath::Scalar}) {
        auto vs = Make(kVs, dev::shader::ShaderType::Vertex, path);
        auto ps = Make(kPs, dev::shader::ShaderType::Pixel, path);
        ASSERT_TRUE(vs && ps);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (path == dev::shader::ExecPath::Best ? ", best path" : ", plain path"));
            dev::RenderTarget target =
                MakeTarget(kSize, kSize, dev::ColorFormat::X8R8G8B8, 0x203040);
            dev::shader::Constants k;
            k.f[0][0] = float(2 * kShift / kSize);  // 8 px in clip units, exact
            k.f[0][1] = -float(2 * kShift / kSize);
            dev::DrawState state = PlainState(target, *vs, *ps);
            state.vsConstants = &k;
            dev::TextureStage stage{&texture, {}};
            stage.sampler.magFilter = stage.sampler.minFilter = c.filter;
            stage.sampler.mipFilter = c.mipFilter;
            if (c.bound == Bound::VertexStage0) state.vertexStages[0] = stage;
            if (c.bound == Bound::VertexStage1) state.vertexStages[1] = stage;
            if (c.bound == Bound::PixelStage0) state.stages[0] = stage;

            // One 8 x 8 quad a texel, edges on half pixels so that no centre is on an edge.
            std::vector<Vertex> vertices;
            std::vector<std::uint32_t> indices;
            std::uint32_t expected[kSize][kSize];
            for (auto& row : expected)
                for (std::uint32_t& p : row) p = 0x203040;
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    const double x0 = 4.5 + 24 * i, y0 = 4.5 + 24 * j;
                    const double u = (i + 0.5) / 2 + c.du, v = (j + 0.5) / 2;
                    const auto base = std::uint32_t(vertices.size());
                    for (int corner = 0; corner < 4; ++corner) {
                        Vertex p =
                            AtScreen(x0 + 8 * (corner & 1), y0 + 8 * (corner >> 1), kSize, kSize);
                        p.uv[0] = float(u);
                        p.uv[1] = float(v);
                        p.uv[3] = float(c.lod);
                        vertices.push_back(p);
                    }
                    for (std::uint32_t n : {0u, 1u, 2u, 1u, 3u, 2u}) indices.push_back(base + n);

                    Texel t{{0, 0, 0, 1}};
                    if (c.bound == Bound::VertexStage0)
                        t = Reference(texture, stage.sampler, u, v, c.lod);
                    const double left = x0 + kShift * t.c[0], top = y0 + kShift * t.c[1];
                    auto unorm = [](double x) { return std::uint32_t(std::floor(x * 255 + 0.5)); };
                    const std::uint32_t colour =
                        unorm(t.c[2]) << 16 | unorm(t.c[3]) << 8 | unorm(t.c[0]);
                    for (int y = 0; y < kSize; ++y)
                        for (int x = 0; x < kSize; ++x)
                            if (x > left && x < left + 8 && y > top && y < top + 8)
                                expected[y][x] = colour;
                }
            ASSERT_EQ(
                dev::Device(2).DrawIndexed(state, vertices.data(), int(vertices.size()),
                                           VertexFormat(), indices.data(), int(indices.size() / 3)),
                0);
            int wrong = 0;
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x)
                    if ((Pixel(target, x, y) & 0xFFFFFF) != expected[y][x] && ++wrong <= 3)
                        ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex
                                      << Pixel(target, x, y) << " instead of " << expected[y][x];
            EXPECT_EQ(wrong, 0);
        }
    }
}

// What a vertex program may do with its stages, as the reader holds it: texldl on s0..s3, no
// texld (there is no quad to take a level of detail from) and no fifth sampler.
TEST(VertexTexture, VertexProgramsReadFourSamplersByTexldlOnly) {
    const shasm::AssembleResult a = shasm::Assemble(kVs);
    ASSERT_TRUE(a.ok) << a.error;
    struct Case {
        const char* name;
        std::uint32_t from, to;  // every token equal to `from` becomes `to`
        bool accepted;
    };
    const Case cases[] = {
        {"as assembled", 0, 0, true},
        {"texld instead of texldl", 0x0300005Fu, 0x03000042u, false},
        {"s3 for s0", 0x0800u, 0x0803u, true},
        {"s4 for s0", 0x0800u, 0x0804u, false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> tokens = a.tokens;
        for (std::uint32_t& t : tokens) {
            if (c.from >= 0x10000u && t == c.from) t = c.to;
            // a sampler register (type 10) as a dcl destination or a source: its number
            const bool sampler = (t & 0x80000000u) && ((t >> 28 & 7) | (t >> 8 & 0x18)) == 10;
            if (c.from < 0x10000u && sampler && (t & 0x7FF) == (c.from & 0x7FF))
                t = (t & ~0x7FFu) | (c.to & 0x7FF);
        }
        dev::shader::Program program;
        std::string error;
        EXPECT_EQ(dev::shader::ReadProgram(tokens.data(), tokens.size(), program, error) == 0,
                  c.accepted)
            << c.name << ": " << error;
    }
}

}  // namespace
