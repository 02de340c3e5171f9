// Pixel batches: covered pixels packed for programs that never look at a neighbour, whole quads
// for those that do. Both forms must give the same bits as drawing one triangle at a time.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "device/pipeline_fixture.h"
#include "shasm/shasm.h"

namespace {

using namespace pipetest;

constexpr int kSize = 48;

// Small triangles, many per batch: a strip whose shared edges split quads between neighbours,
// a stack of triangles over one spot, and layers of random ones at random depths and w.
struct Scene {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    Scene() {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        auto add = [&](double x, double y) {
            const float z = 0.1f + 0.8f * unit(rng), w = 0.5f + 1.5f * unit(rng);
            Vertex v = AtScreen(x, y, kSize, kSize, z, w);
            for (int c = 0; c < 4; ++c) {
                v.color[c] = unit(rng);
                v.uv[c] = unit(rng);
            }
            indices.push_back(static_cast<std::uint32_t>(vertices.size()));
            vertices.push_back(v);
        };
        for (int i = 0; i < 12; ++i) {
            const double x = 1.3 + 3.7 * i;
            add(x, 3.2), add(x + 3.7, 3.2), add(x, 9.6);
            add(x + 3.7, 3.2), add(x + 3.7, 9.6), add(x, 9.6);
        }
        for (int i = 0; i < 60; ++i) {  // a stack over one spot: a place in every batch
            const double x = 30 + 2 * unit(rng), y = 30 + 2 * unit(rng);
            add(x, y), add(x + 5, y + unit(rng)), add(x + unit(rng), y + 5);
        }
        for (int i = 0; i < 300; ++i) {
            const double x = 2 + (kSize - 10) * unit(rng), y = 2 + (kSize - 10) * unit(rng);
            add(x, y), add(x + 7 * unit(rng), y + 1.5 * unit(rng)),
                add(x + 2 * unit(rng), y + 7 * unit(rng));
        }
    }
};

struct Form {
    dev::ColorFormat format;
    bool depthBuffer, depthTest, blend, writesDepth;
};

// Colour from both inputs and vPos; oDepth (when the program writes it) from even columns only,
// the others keep their interpolated depth. Counts the lanes it sees.
struct Program {
    int helpers = 0, lanes = 0, notQuads = 0;
    LambdaPixels ps{[this](const dev::shader::Constants&, dev::shader::PixelJob& job) {
        const dev::shader::Lanes& color = job.inputs[0];
        const dev::shader::Lanes& uv = job.inputs[1];
        for (int l = 0; l < job.count; ++l) {
            if (!(job.coverMask & (1u << l))) ++helpers;
            job.colorOut[0].c[0][l] = color.c[0][l] * uv.c[0][l] + job.posX[l] / kSize;
            job.colorOut[0].c[1][l] = color.c[1][l] - uv.c[1][l];
            job.colorOut[0].c[2][l] = uv.c[2][l];
            job.colorOut[0].c[3][l] = color.c[3][l];
            if (static_cast<int>(job.posX[l]) % 2 == 0) job.depthOut[l] = uv.c[3][l];
        }
        for (int q = 0; q + 3 < job.count; q += 4)
            if (job.posX[q + 1] != job.posX[q] + 1 || job.posY[q + 2] != job.posY[q] + 1 ||
                job.posX[q + 3] != job.posX[q] + 1 || job.posY[q + 3] != job.posY[q] + 1)
                ++notQuads;
        lanes += job.count;
    }};
    Program(const Form& f, bool quads) {
        ps.MutableInfo().writesDepth = f.writesDepth;
        ps.MutableInfo().usesDerivatives = quads;  // the program says it reads dsx: quads it gets
    }
};

struct Image {
    std::vector<std::uint32_t> color32;
    std::vector<std::uint16_t> color16, depth;
    bool operator==(const Image&) const = default;
};

// The scene in one draw, or one draw per triangle (batches that never mix triangles).
Image Draw(const Form& f, Program& program, bool oneByOne) {
    dev::Device device(1);
    PassVertices vs;
    const Scene scene;
    dev::RenderTarget t =
        MakeTarget(kSize, kSize, f.format, 0x5A5A5A5A, f.depthBuffer ? 0xC000 : -1);
    dev::DrawState s = PlainState(t, vs, program.ps);
    s.depthTest = f.depthTest;
    s.depthFunc = dev::CompareFunc::Less;
    s.blend = f.blend;
    const int triangles = static_cast<int>(scene.indices.size() / 3);
    for (int first = 0; first < triangles; first += oneByOne ? 1 : triangles) {
        const int count = oneByOne ? 1 : triangles;
        EXPECT_EQ(
            device.DrawIndexed(s, scene.vertices.data(), static_cast<int>(scene.vertices.size()),
                               VertexFormat(), scene.indices.data() + 3 * first, count),
            0);
    }
    return {t.color32(), t.color16(), t.depth()};
}

TEST(PixelPacking, PackedAndQuadBatchesDrawWhatSingleTrianglesDraw) {
    const Form forms[] = {
        {dev::ColorFormat::X8R8G8B8, true, true, false, false},
        {dev::ColorFormat::R5G6B5, true, true, false, false},
        {dev::ColorFormat::X8R8G8B8, true, true, true, false},
        {dev::ColorFormat::R5G6B5, true, false, true, false},
        {dev::ColorFormat::X8R8G8B8, true, true, false, true},
        {dev::ColorFormat::X8R8G8B8, false, true, false, false},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(testing::Message() << "16-bit " << (f.format == dev::ColorFormat::R5G6B5)
                                        << " depth " << f.depthBuffer << f.depthTest << " blend "
                                        << f.blend << " oDepth " << f.writesDepth);
        Program reference(f, true), packed(f, false), quads(f, true);
        const Image want = Draw(f, reference, true);
        EXPECT_TRUE(Draw(f, packed, false) == want);
        EXPECT_TRUE(Draw(f, quads, false) == want);
        EXPECT_EQ(packed.helpers, 0);
        EXPECT_GT(quads.helpers, 0);
        EXPECT_EQ(quads.notQuads, 0);
        EXPECT_GT(packed.notQuads, 0);
        // Packing is the point: fewer lanes than whole quads for the same pixels.
        EXPECT_LT(packed.lanes, quads.lanes - quads.helpers / 2);
    }
}

// Each triangle drawn twice, near and then far, in cells of their own: the far copy must lose
// every pixel, also where the near one's pixels went to two batches.
TEST(PixelPacking, ALaterFartherCopyLosesEveryPixel) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> in(0.0, 8.0);
    std::vector<Vertex> v;
    for (int cell = 0; cell < (kSize / 8) * (kSize / 8); ++cell) {
        const double x = 8 * (cell % (kSize / 8)), y = 8 * (cell / (kSize / 8));
        const double corners[3][2] = {
            {x + in(rng) / 4, y + in(rng) / 4}, {x + 8, y + in(rng)}, {x + in(rng), y + 8}};
        for (const float z : {0.3f, 0.5f})
            for (const auto& c : corners) {
                v.push_back(AtScreen(c[0], c[1], kSize, kSize, z));
                for (int k = 0; k < 3; ++k) v.back().color[k] = z == 0.3f ? 1.0f : 0.0f;
            }
    }
    std::vector<std::uint32_t> idx(v.size());
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<std::uint32_t>(i);
    for (const bool quads : {false, true}) {
        SCOPED_TRACE(quads);
        dev::Device device(1);
        PassVertices vs;
        LambdaPixels ps(ColorFromInput());
        ps.MutableInfo().usesDerivatives = quads;
        dev::RenderTarget t =
            MakeTarget(kSize, kSize, dev::ColorFormat::X8R8G8B8, 0x808080, 0xFFFF);
        dev::DrawState s = PlainState(t, vs, ps);
        s.depthTest = true;
        s.depthFunc = dev::CompareFunc::Less;
        ASSERT_EQ(device.DrawIndexed(s, v.data(), static_cast<int>(v.size()), VertexFormat(),
                                     idx.data(), static_cast<int>(idx.size() / 3)),
                  0);
        int near = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                ASSERT_NE(Pixel(t, x, y) & 0xFFFFFF, 0u) << x << "," << y;
                near += (Pixel(t, x, y) & 0xFFFFFF) == 0xFFFFFF;
            }
        EXPECT_GT(near, kSize * kSize / 4);
    }
}

// Targets of odd sizes, where a quad's right column or bottom row can lie outside: triangles
// over the last columns and rows, flat ones at shared depths (ties) and sloped ones, under
// compare functions that pass below, above and on ties. Packed batches and whole quads drawn
// at once give what one triangle a draw gives.
TEST(PixelPacking, BatchesAgreeAtTheEdgesOfOddTargets) {
    const struct Case {
        int width, height;
        dev::CompareFunc func;
    } cases[] = {
        {47, 48, dev::CompareFunc::Less},    {48, 45, dev::CompareFunc::LessEqual},
        {33, 31, dev::CompareFunc::Greater}, {31, 33, dev::CompareFunc::GreaterEqual},
        {35, 37, dev::CompareFunc::Equal},   {37, 35, dev::CompareFunc::NotEqual},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << " x " << c.height << " compare " << static_cast<int>(c.func));
        std::mt19937 rng(c.width * 100 + c.height);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<Vertex> v;
        for (int i = 0; i < 240; ++i) {
            // Near the right edge, the bottom edge or the corner, reaching up to 3 pixels past it.
            const int side = i % 3;
            const double x = side == 1 ? (c.width - 8) * unit(rng) : c.width - 9 + 10 * unit(rng);
            const double y = side == 0 ? (c.height - 8) * unit(rng) : c.height - 9 + 10 * unit(rng);
            const bool flat = i % 2 == 0;
            const float level = 0.25f * static_cast<float>(1 + i % 3);
            const double corners[3][2] = {{x, y},
                                          {x + 2 + 4 * unit(rng), y + unit(rng)},
                                          {x + unit(rng), y + 2 + 4 * unit(rng)}};
            for (const auto& p : corners) {
                const float z = flat ? level : static_cast<float>(0.1 + 0.8 * unit(rng));
                v.push_back(AtScreen(p[0], p[1], c.width, c.height, z,
                                     static_cast<float>(0.5 + unit(rng))));
                for (int k = 0; k < 3; ++k) v.back().color[k] = static_cast<float>(unit(rng));
            }
        }
        std::vector<std::uint32_t> idx(v.size());
        for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<std::uint32_t>(i);
        const int triangles = static_cast<int>(idx.size() / 3);
        auto draw = [&](bool quads, bool oneByOne) {
            dev::Device device(1);
            PassVertices vs;
            LambdaPixels ps(ColorFromInput());
            ps.MutableInfo().usesDerivatives = quads;
            dev::RenderTarget t =
                MakeTarget(c.width, c.height, dev::ColorFormat::X8R8G8B8, 0x808080, 0x8000);
            dev::DrawState s = PlainState(t, vs, ps);
            s.depthTest = true;
            s.depthFunc = c.func;
            for (int first = 0; first < triangles; first += oneByOne ? 1 : triangles)
                EXPECT_EQ(
                    device.DrawIndexed(s, v.data(), static_cast<int>(v.size()), VertexFormat(),
                                       idx.data() + 3 * first, oneByOne ? 1 : triangles),
                    0);
            return Image{t.color32(), t.color16(), t.depth()};
        };
        const Image want = draw(true, true);
        int written = 0, edge = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const bool drawn =
                    want.color32[static_cast<std::size_t>(y) * c.width + x] != 0x808080;
                written += drawn;
                edge += drawn && (x == c.width - 1 || y == c.height - 1);
            }
        EXPECT_GT(written, c.width * c.height / 16);
        EXPECT_GT(edge, 0);
        EXPECT_TRUE(draw(false, false) == want);
        EXPECT_TRUE(draw(true, false) == want);
    }
}

// A program that writes oDepth in some lanes only: the others keep their interpolated depth,
// so the odd columns come out as they do for a program without oDepth.
TEST(PixelPacking, LanesThatSkipODepthKeepTheirOwnDepth) {
    for (const bool quads : {false, true}) {
        SCOPED_TRACE(quads);
        const Form plain{dev::ColorFormat::X8R8G8B8, true, true, false, false};
        const Form written{dev::ColorFormat::X8R8G8B8, true, true, false, true};
        Program a(plain, quads), b(written, quads);
        const Image without = Draw(plain, a, false), with = Draw(written, b, false);
        int evenDiffers = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const std::size_t at = static_cast<std::size_t>(y) * kSize + x;
                if (x % 2) {
                    ASSERT_EQ(with.depth[at], without.depth[at]) << x << "," << y;
                    ASSERT_EQ(with.color32[at], without.color32[at]) << x << "," << y;
                } else {
                    evenDiffers += with.depth[at] != without.depth[at];
                }
            }
        EXPECT_GT(evenDiffers, 0);
    }
}

std::unique_ptr<dev::shader::Shader> Build(const std::string& text) {
    const shasm::AssembleResult a = shasm::Assemble(text);
    EXPECT_TRUE(a.ok) << a.error;
    if (!a.ok) return nullptr;
    std::string error;
    auto s = dev::shader::CreateShader(a.tokens.data(), a.tokens.size(),
                                       dev::shader::ShaderType::Pixel, error);
    EXPECT_TRUE(s) << error;
    return s;
}

TEST(PixelPacking, TranslationTellsWhichProgramsLookAtNeighbours) {
    const struct Case {
        const char* body;
        bool derivatives;
        std::uint16_t lodSamplers;
    } cases[] = {
        {"mov oC0, v0", false, 0},
        {"dsx r0, v0\nmov oC0, r0", true, 0},
        {"dsy r0, v0\nmov oC0, r0", true, 0},
        {"texld r0, v0, s3\nmov oC0, r0", false, 1u << 3},
        {"texldb r0, v0, s1\ntexldp r1, v0, s5\nadd oC0, r0, r1", false, 1u << 1 | 1u << 5},
        {"texldl r0, v0, s2\nmov oC0, r0", false, 0},
        {"texldd r0, v0, s2, v0, v0\nmov oC0, r0", true, 0},
    };
    for (const Case& k : cases) {
        auto ps = Build(
            std::string("ps_3_0\ndcl_texcoord v0\ndcl_2d s1\ndcl_2d s2\ndcl_2d s3\ndcl_2d s5\n") +
            k.body + "\n");
        ASSERT_TRUE(ps) << k.body;
        EXPECT_EQ(ps->Info().usesDerivatives, k.derivatives) << k.body;
        EXPECT_EQ(ps->Info().lodSamplers, k.lodSamplers) << k.body;
    }
}

// A triangle over half of a kSize target (partial quads along its long edge), TEXCOORD0 = the
// pixel position times `scale`, w = 1.
dev::RenderTarget DrawRamp(const dev::shader::Shader& ps, const dev::Texture* texture,
                           dev::TextureFilter mip, float scale) {
    dev::Device device(1);
    PassVertices vs;
    dev::RenderTarget t = MakeTarget(kSize, kSize);
    dev::DrawState s = PlainState(t, vs, ps);
    s.stages[0].texture = texture;
    s.stages[0].sampler.mipFilter = mip;
    std::vector<Vertex> v = {AtScreen(0, 0, kSize, kSize), AtScreen(kSize, 0, kSize, kSize),
                             AtScreen(0, kSize, kSize, kSize)};
    for (Vertex& x : v) {
        const float sx = (x.pos[0] + 1) * kSize / 2, sy = (1 - x.pos[1]) * kSize / 2;
        x.uv[0] = sx * scale;
        x.uv[1] = sy * scale;
    }
    const std::uint32_t idx[] = {0, 1, 2};
    EXPECT_EQ(device.DrawIndexed(s, v.data(), 3, VertexFormat(), idx, 1), 0);
    return t;
}

// Every pixel strictly below the anti-diagonal is covered; the background is 0.
void ExpectCoveredPixels(const dev::RenderTarget& t, std::uint32_t want) {
    int covered = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const std::uint32_t p = Pixel(t, x, y);
            if (x + y < kSize - 1) {
                ASSERT_EQ(p, want) << x << "," << y;
            }
            covered += p != 0;
        }
    EXPECT_GT(covered, kSize * kSize / 3);
}

TEST(PixelPacking, DerivativesSeeTheirQuad) {
    // oC0 = (dsy v * 8, dsx u * 8, dsx v + 0.25, dsy u + 0.25): 64 in every channel when the
    // four lanes of each quad are the pixel and its right, lower and diagonal neighbours.
    auto ps = Build(
        "ps_3_0\ndef c0, 8, 8, 0.25, 0\ndcl_texcoord v0\ndsx r0, v0\ndsy r1, v0\n"
        "mul r2.x, r0.x, c0.x\nmul r2.y, r1.y, c0.y\nadd r2.z, r0.y, c0.z\nadd r2.w, r1.x, c0.z\n"
        "mov oC0, r2.yxzw\n");
    ASSERT_TRUE(ps);
    const dev::RenderTarget t = DrawRamp(*ps, nullptr, dev::TextureFilter::None, 1.0f / 32);
    ExpectCoveredPixels(t, 0x40404040);
}

TEST(PixelPacking, ImplicitLodSeesTheQuadWhenTheStageNeedsIt) {
    // Levels 64, 32, 16 and 8 texels wide, each one colour; u and v grow by 1/16 a pixel: four
    // texels of level 0, so the level of detail is 2 where the footprint is read from a quad.
    dev::Texture mipmapped;
    const std::uint32_t colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    for (int l = 0; l < 4; ++l) {
        const int size = 64 >> l;
        mipmapped.levels.push_back(
            {size, size, std::vector<std::uint32_t>(size * size, colours[l])});
    }
    auto ps = Build("ps_3_0\ndcl_texcoord v0\ndcl_2d s0\ntexld r0, v0, s0\nmov oC0, r0\n");
    ASSERT_TRUE(ps);
    const struct Case {
        dev::TextureFilter mip;
        std::uint32_t want;
    } cases[] = {{dev::TextureFilter::Point, colours[2]}, {dev::TextureFilter::None, colours[0]}};
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.mip));
        ExpectCoveredPixels(DrawRamp(*ps, &mipmapped, k.mip, 1.0f / 16), k.want);
    }
}

}  // namespace
