// Clipping: near and far planes exactly, x and y through the guard band and the scissor,
// checked against a per-pixel homogeneous oracle that never clips.
#include <gtest/gtest.h>

#include <random>

#include "device/pipeline_fixture.h"
#include "oracle/oracle_raster.h"

namespace {

using namespace pipetest;

// Draws triangles that leave the view volume or the viewport and checks pixel by pixel how often
// the target was touched: once where covered, not at all elsewhere. TouchCounter supplies the
// pixel program and the draw state that make touches countable, so a gap and a double draw both
// fail. The expected coverage comes from the oracle for random triangles and from plain geometry
// for the fixed shapes.
constexpr int kSize = 64;

TEST(Clipping, NearAndFarPlanesMatchTheHomogeneousOracle) {
    dev::Device device(1);
    PassVertices vs;
    TouchCounter counter;
    // The fixed seed repeats the same triangles from run to run, so a failing triangle number can
    // be found again.
    std::mt19937 rng(3);
    // w runs below zero and z runs below 0 and above w, so the triangles cross both planes and
    // reach behind the eye.
    std::uniform_real_distribution<float> xy(-3.0f, 3.0f), wr(-1.5f, 3.0f), zr(-1.0f, 3.0f);
    int crossing = 0;
    for (int n = 0; n < 300; ++n) {
        std::vector<Vertex> v(3);
        double clip[3][4];
        for (int k = 0; k < 3; ++k) {
            const float w = wr(rng);
            v[k].pos[0] = xy(rng);
            v[k].pos[1] = xy(rng);
            v[k].pos[2] = zr(rng);
            v[k].pos[3] = w;
            // A float converts to double exactly, so the oracle and the device work from the same
            // positions.
            for (int c = 0; c < 4; ++c) clip[k][c] = v[k].pos[c];
        }
        // Serves just the count checked at the end; the expected pixels do not depend on it.
        const bool crosses = v[0].pos[3] < 0 || v[1].pos[3] < 0 || v[2].pos[3] < 0 ||
                             v[0].pos[2] < 0 || v[0].pos[2] > v[0].pos[3];
        crossing += crosses;
        dev::RenderTarget t = MakeTarget(kSize, kSize);
        dev::DrawState s = PlainState(t, vs, counter.ps);
        counter.Apply(s);
        const std::uint32_t idx[] = {0, 1, 2};
        ASSERT_EQ(device.DrawIndexed(s, v.data(), 3, VertexFormat(), idx, 1), 0);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const oracle::HomogeneousSample h = oracle::SampleClipTriangle(clip, kSize, kSize, x, y);
                if (!h.valid) continue;
                // Centres within a hair of an edge or a plane may go either way.
                constexpr double kMargin = 1e-3;
                // Five signed distances, negative when outside: the three edges, then near and
                // far. With z 3 and w 2 the last is (2 - 3) / 2 = -0.5, beyond the far plane.
                // Dividing by the size of w keeps the sign and makes the margin relative.
                const double margins[] = {h.b[0], h.b[1], h.b[2], h.z / std::fabs(h.w),
                                          (h.w - h.z) / std::fabs(h.w)};
                // A point with negative w lies behind the eye and must not be drawn.
                bool inside = h.w > 0, near = false;
                for (double m : margins) {
                    inside &= m >= 0;
                    near |= std::fabs(m) < kMargin;
                }
                if (near) continue;
                ASSERT_EQ(Touches(t, x, y), inside ? 1 : 0) << "triangle " << n << " pixel " << x << "," << y;
            }
    }
    // Guards the test itself: if few triangles crossed a plane, agreement would say little about
    // clipping.
    EXPECT_GT(crossing, 100);
}

// Triangles far beyond the viewport, through the guard band and past it, still give each pixel
// of a covered target exactly once; one wholly outside gives nothing.
TEST(Clipping, HugeTrianglesCoverTheTargetOnce) {
    dev::Device device(1);
    PassVertices vs;
    TouchCounter counter;
    // From just beyond a 64-pixel target up to ten million pixels out. Even at 100 the right edge
    // runs from (100, -50) to (75, 100), clear of the target.
    for (double extent : {100.0, 5000.0, 1.0e5, 1.0e7}) {
        // The screen corners stay the same while w changes, so coverage must not change either.
        for (float w : {1.0f, 0.001f, 50.0f}) {
            std::vector<Vertex> v = {AtScreen(-extent, -extent, kSize, kSize, 0.5f, w),
                                     AtScreen(extent, -extent * 0.5, kSize, kSize, 0.5f, w),
                                     AtScreen(extent * 0.75, extent, kSize, kSize, 0.5f, w),
                                     AtScreen(-extent * 0.9, extent * 1.1, kSize, kSize, 0.5f, w)};
            // The two triangles share the edge from vertex 0 to vertex 2. A pixel on it must go to
            // exactly one of them, which the count of 1 checks.
            const std::uint32_t idx[] = {0, 1, 2, 0, 2, 3};
            dev::RenderTarget t = MakeTarget(kSize, kSize);
            dev::DrawState s = PlainState(t, vs, counter.ps);
            counter.Apply(s);
            ASSERT_EQ(device.DrawIndexed(s, v.data(), 4, VertexFormat(), idx, 2), 0);
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x)
                    ASSERT_EQ(Touches(t, x, y), 1) << "extent " << extent << " w " << w << " at " << x << "," << y;
        }
    }
    // The x values start at 70, past the 64-pixel width, while the y values lie within the height,
    // so x alone has to reject it.
    std::vector<Vertex> outside = {AtScreen(70, 0, kSize, kSize), AtScreen(9000, 10, kSize, kSize),
                                   AtScreen(80, 60, kSize, kSize)};
    const std::uint32_t idx[] = {0, 1, 2};
    dev::RenderTarget t = MakeTarget(kSize, kSize);
    dev::DrawState s = PlainState(t, vs, counter.ps);
    counter.Apply(s);
    ASSERT_EQ(device.DrawIndexed(s, outside.data(), 3, VertexFormat(), idx, 1), 0);
    for (std::uint32_t p : t.color32) ASSERT_EQ(p, 0u);
}

// A viewport smaller than the target scissors what it draws and maps clip space onto itself.
TEST(Clipping, ViewportScissorsAndMaps) {
    dev::Device device(1);
    PassVertices vs;
    TouchCounter counter;
    std::vector<Vertex> v(4);
    // Twice the clip range on every side, so the quad reaches past the viewport and needs cutting.
    const float corners[4][2] = {{-2, 2}, {2, 2}, {2, -2}, {-2, -2}};
    for (int k = 0; k < 4; ++k) {
        v[k].pos[0] = corners[k][0];
        v[k].pos[1] = corners[k][1];
    }
    const std::uint32_t idx[] = {0, 1, 2, 0, 2, 3};
    dev::RenderTarget t = MakeTarget(16, 16);
    dev::DrawState s = PlainState(t, vs, counter.ps);
    counter.Apply(s);
    // Position (4, 2), size 8 by 6, depth 0 to 1. With w 1, x from -2 to 2 maps to 0 to 16 and y
    // to -1 to 11, so without the scissor pixels outside the viewport would be touched.
    s.viewport = {4, 2, 8, 6, 0, 1};
    ASSERT_EQ(device.DrawIndexed(s, v.data(), 4, VertexFormat(), idx, 2), 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(Touches(t, x, y), (x >= 4 && x < 12 && y >= 2 && y < 8) ? 1 : 0) << x << "," << y;
}

}  // namespace
