// Inputs of the pixel program: perspective-correct interpolation, linking of vertex outputs
// to pixel inputs by semantic, and the 2.x colour clamp.
#include <gtest/gtest.h>

#include "device/pipeline_fixture.h"
#include "oracle/oracle_raster.h"

namespace {

using namespace pipetest;

// A Recorder supplies the body of the pixel program and keeps the inputs that each covered pixel
// received, and the tests then compare them with expected values. The first test takes those from
// the oracle's clip-space weights at every recorded pixel. The second reads a single pixel of a
// quad whose values can be worked out by hand, once for each linking or clamping case.
constexpr int kSize = 32;

// Records TEXCOORD0 and COLOR0 of every covered pixel.
struct Recorder {
    // -99 marks a pixel that was never shaded and lies outside the range of every input used here.
    // Pixel (x, y), component c is at (y * kSize + x) * 4 + c.
    std::vector<float> uv = std::vector<float>(kSize * kSize * 4, -99.0f);
    std::vector<float> color = std::vector<float>(kSize * kSize * 4, -99.0f);
    LambdaPixels::Body Body() {
        // The lambda keeps a pointer to this Recorder, so the Recorder must stay in place and
        // outlive any draw that uses the body.
        return [this](const dev::shader::Constants&, dev::shader::PixelJob& job) {
            for (int l = 0; l < job.count; ++l) {
                // The program also runs for lanes that are not covered; recording them would mark
                // pixels outside the triangle as drawn.
                if (!(job.coverMask & (1u << l))) continue;
                const int at =
                    static_cast<int>(job.posY[l]) * kSize + static_cast<int>(job.posX[l]);
                for (int c = 0; c < 4; ++c) {
                    uv[at * 4 + c] = job.inputs[1].c[c][l];
                    color[at * 4 + c] = job.inputs[0].c[c][l];
                }
            }
            for (int c = 0; c < 4; ++c)
                for (int l = 0; l < job.count; ++l) job.colorOut[0].c[c][l] = 1;
        };
    }
};

TEST(Interpolation, PerspectiveCorrectAgainstClipSpaceWeights) {
    dev::Device device(1);
    PassVertices vs;
    Recorder rec;
    LambdaPixels ps(rec.Body());
    // Strongly different w per vertex.
    std::vector<Vertex> v = {AtScreen(1, 1, kSize, kSize, 0.2f, 1.0f),
                             AtScreen(30, 3, kSize, kSize, 0.5f, 4.0f),
                             AtScreen(4, 29, kSize, kSize, 0.9f, 0.25f)};
    const float uv[3][4] = {{0, 0, 1, 5}, {1, 0, 2, -3}, {0, 1, 3, 0.5f}};
    double clip[3][4];
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 4; ++c) {
            v[k].uv[c] = uv[k][c];
            clip[k][c] = v[k].pos[c];
        }
    dev::RenderTarget t = MakeTarget(kSize, kSize);
    dev::DrawState s = PlainState(t, vs, ps);
    const std::uint32_t idx[] = {0, 1, 2};
    ASSERT_EQ(device.DrawIndexed(s, v.data(), 3, VertexFormat(), idx, 1), 0);
    int checked = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const int at = y * kSize + x;
            // Only drawn pixels are compared; coverage itself is not tested here.
            if (rec.uv[at * 4] == -99.0f) continue;
            const oracle::HomogeneousSample h =
                oracle::SampleClipTriangle(clip, kSize, kSize, x, y);
            ASSERT_TRUE(h.valid);
            for (int c = 0; c < 4; ++c) {
                const double want = h.b[0] * uv[0][c] + h.b[1] * uv[1][c] + h.b[2] * uv[2][c];
                // The tolerance grows with the value: for 5 it is 0.0012.
                EXPECT_NEAR(rec.uv[at * 4 + c], want, 2e-4 * (1 + std::fabs(want)))
                    << x << "," << y << " c" << c;
            }
            ++checked;
        }
    // The triangle's area is 403 pixels, so this fails if the recorder hardly ran.
    EXPECT_GT(checked, 200);
}

// Outputs in other slots than the inputs; an input with no matching output reads (0, 0, 0, 1);
// 2.x colour inputs are clamped at the vertices (so a midpoint of 2 and 0 is 0.5, not 1).
TEST(Interpolation, LinkingBySemanticAndColourClamp) {
    dev::Device device(1);
    PassVertices vs(/*colorOut=*/5, /*uvOut=*/7);
    struct Case {
        int major;
        bool dropTexcoord;
        float wantColor, wantUv[4];
    } cases[] = {{3, false, 1.0f, {0.25f, 0.5f, 0.75f, 1.0f}},
                 {2, false, 0.5f, {0.25f, 0.5f, 0.75f, 1.0f}},
                 {3, true, 1.0f, {0, 0, 0, 1}}};
    for (const Case& k : cases) {
        // A new recorder for each case, so that a pixel left undrawn reads -99 and fails instead
        // of passing on an earlier case's values.
        Recorder rec;
        // The major version is all that differs between the first two cases: 3 passes colour 2
        // through, 2 clamps it to 1 at the vertices.
        LambdaPixels ps(rec.Body(), k.major);
        // TEXCOORD3: nobody writes it.
        if (k.dropTexcoord) ps.MutableInfo().inputs[1].usageIndex = 3;
        // Left edge colour 2, right edge 0: pixel column 16 of 32 sits halfway.
        std::vector<Vertex> v = {AtScreen(0, 0, kSize, kSize), AtScreen(32, 0, kSize, kSize),
                                 AtScreen(32, 32, kSize, kSize), AtScreen(0, 32, kSize, kSize)};
        for (int i = 0; i < 4; ++i) {
            const float c = (i == 0 || i == 3) ? 2.0f : 0.0f;
            for (int ch = 0; ch < 4; ++ch) v[i].color[ch] = c;
            const float uv[4] = {0.25f, 0.5f, 0.75f, 1.0f};
            for (int ch = 0; ch < 4; ++ch) v[i].uv[ch] = uv[ch];
        }
        dev::RenderTarget t = MakeTarget(kSize, kSize);
        dev::DrawState s = PlainState(t, vs, ps);
        const std::uint32_t idx[] = {0, 1, 2, 0, 2, 3};
        ASSERT_EQ(device.DrawIndexed(s, v.data(), 4, VertexFormat(), idx, 2), 0);
        // Pixel (16, 5), clear of the quad's diagonal. It is sampled at x = 16 exactly, so colour
        // is 2 * (1 - 16 / 32) = 1, or 0.5 once the left edge is clamped to 1.
        const int at = 5 * kSize + 16;
        EXPECT_FLOAT_EQ(rec.color[at * 4], k.wantColor) << "ps major " << k.major;
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(rec.uv[at * 4 + c], k.wantUv[c]) << c;
    }
}

}  // namespace
