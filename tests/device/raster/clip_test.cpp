// Clipping: near and far planes exactly, x and y through the guard band and the scissor,
// checked against a per-pixel homogeneous oracle that never clips.
#include <gtest/gtest.h>

#include <random>

#include "device/pipeline_fixture.h"
#include "oracle/oracle_raster.h"

namespace {

using namespace pipetest;

// Each test draws indexed triangles with TouchCounter as the pixel program, then reads the target
// back pixel by pixel. Every draw of a pixel adds 1 to its blue byte, so one exact compare shows
// both a gap (0) and a double draw (2). Each draw gets a freshly cleared target, since counts
// would otherwise add up across draws. The expected counts come from the oracle, fed the same clip
// coordinates, or from shapes whose coverage can be worked out by hand.
constexpr int kSize = 64;

TEST(Clipping, NearAndFarPlanesMatchTheHomogeneousOracle) {
    dev::Device device(1);
    PassVertices vs;
    TouchCounter counter;
    std::mt19937 rng(3);
    // With w drawn from -1.5 to 3, about a third of the vertices lie behind the eye; z from -1 to
    // 3 falls on both sides of 0 and of w.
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
            // Widening float to double is exact, so the oracle sees the very positions the device
            // gets.
            for (int c = 0; c < 4; ++c) clip[k][c] = v[k].pos[c];
        }
        // A coverage figure only: it looks at w of all three vertices but at z of the first alone,
        // and the pixel checks below do not depend on it.
        const bool crosses = v[0].pos[3] < 0 || v[1].pos[3] < 0 || v[2].pos[3] < 0 ||
                             v[0].pos[2] < 0 || v[0].pos[2] > v[0].pos[3];
        crossing += crosses;
        dev::RenderTarget t = MakeTarget(kSize, kSize);
        dev::DrawState s = PlainState(t, vs, counter.ps);
        // Must come after PlainState, which leaves psConstants null here. Without the additive
        // blend a second draw would overwrite the pixel and go unseen.
        counter.Apply(s);
        const std::uint32_t idx[] = {0, 1, 2};
        ASSERT_EQ(device.DrawIndexed(s, v.data(), 3, VertexFormat(), idx, 1), 0);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const oracle::HomogeneousSample h =
                    oracle::SampleClipTriangle(clip, kSize, kSize, x, y);
                if (!h.valid) continue;
                // Centres within a hair of an edge or a plane may go either way.
                constexpr double kMargin = 1e-3;
                // Signed distances: the three edge weights, then near (z >= 0) and far (z <= w),
                // scaled by |w| so that the sign survives a negative w. With w = 2 and z = 1.999
                // the far margin is 0.0005, below kMargin, and the pixel is skipped.
                const double margins[] = {h.b[0], h.b[1], h.b[2], h.z / std::fabs(h.w),
                                          (h.w - h.z) / std::fabs(h.w)};
                // A sample with w <= 0 is behind the eye and must stay undrawn, whatever its
                // weights say.
                bool inside = h.w > 0, near = false;
                for (double m : margins) {
                    inside &= m >= 0;
                    near |= std::fabs(m) < kMargin;
                }
                if (near) continue;
                ASSERT_EQ(Touches(t, x, y), inside ? 1 : 0)
                    << "triangle " << n << " pixel " << x << "," << y;
            }
    }
    // Keeps the test from passing on triangles that hardly ever need clipping.
    EXPECT_GT(crossing, 100);
}

// A jittered floor that runs from behind the eye to beyond the far plane: the triangles that
// share an edge are clipped to the same new vertices, so no pixel is drawn twice and none is
// lost between them.
TEST(Clipping, ClippedMeshKeepsSharedEdgesExact) {
    dev::Device device(1);
    PassVertices vs;
    TouchCounter counter;
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    constexpr int kN = 10;
    // Maps view z to clip z with w = z: at z = 0.5 clip z is 0, at z = 12 it is 12 = w, so these
    // two depths lie exactly on the near and far planes.
    const float zn = 0.5f, zf = 12.0f, a = zf / (zf - zn), b = -zn * zf / (zf - zn);
    std::vector<Vertex> v;
    for (int j = 0; j <= kN; ++j)
        for (int i = 0; i <= kN; ++i) {
            const float x = -6.0f + 12.0f * i / kN + jitter(rng),
                        z = -2.0f + 16.0f * j / kN + jitter(rng);
            const float y = -1.0f + 0.3f * jitter(rng);
            Vertex vert;
            vert.pos[0] = x;
            vert.pos[1] = y;
            vert.pos[2] = z * a + b;
            vert.pos[3] = z;
            v.push_back(vert);
        }
    std::vector<std::uint32_t> idx;
    for (int j = 0; j < kN; ++j)
        for (int i = 0; i < kN; ++i) {
            // Cell (0, 0) has p = 0, q = 1, r = 11, t = 12 and gives (0, 11, 1) and (1, 11, 12),
            // which run along their shared edge 1-11 in opposite directions.
            const std::uint32_t p = j * (kN + 1) + i, q = p + 1, r = p + kN + 1, t = r + 1;
            idx.insert(idx.end(), {p, r, q, q, r, t});
        }
    dev::RenderTarget t = MakeTarget(kSize, kSize);
    dev::DrawState s = PlainState(t, vs, counter.ps);
    counter.Apply(s);
    ASSERT_EQ(device.DrawIndexed(s, v.data(), static_cast<int>(v.size()), VertexFormat(),
                                 idx.data(), static_cast<int>(idx.size() / 3)),
              0);
    int covered = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Needs no margin: even a centre exactly on a shared edge may belong to one triangle
            // at most.
            ASSERT_LE(Touches(t, x, y), 1) << x << "," << y;
            // Where the oracle puts the centre clearly inside one triangle, it must be drawn.
            for (std::size_t k = 0; k < idx.size(); k += 3) {
                double clip[3][4];
                for (int m = 0; m < 3; ++m)
                    for (int c = 0; c < 4; ++c) clip[m][c] = v[idx[k + m]].pos[c];
                const oracle::HomogeneousSample h =
                    oracle::SampleClipTriangle(clip, kSize, kSize, x, y);
                const double margin = 1e-3;
                if (h.valid && h.w > 0 && h.b[0] > margin && h.b[1] > margin && h.b[2] > margin &&
                    h.z / h.w > margin && (h.w - h.z) / h.w > margin) {
                    ASSERT_EQ(Touches(t, x, y), 1) << x << "," << y;
                    ++covered;
                    // One triangle that clearly holds the centre is enough, and stopping here
                    // counts the pixel once in covered.
                    break;
                }
            }
        }
    EXPECT_GT(covered, kSize * kSize / 4);
}

// Triangles far beyond the viewport, through the guard band and past it, still give each pixel
// of a covered target exactly once; one wholly outside gives nothing.
TEST(Clipping, HugeTrianglesCoverTheTargetOnce) {
    dev::Device device(1);
    PassVertices vs;
    TouchCounter counter;
    for (double extent : {100.0, 5000.0, 1.0e5, 1.0e7}) {
        // AtScreen multiplies x, y and z by w, so w changes the size of the clip coordinates but
        // not the place on screen; z / w stays 0.5, clear of near and far.
        for (float w : {1.0f, 0.001f, 50.0f}) {
            std::vector<Vertex> v = {AtScreen(-extent, -extent, kSize, kSize, 0.5f, w),
                                     AtScreen(extent, -extent * 0.5, kSize, kSize, 0.5f, w),
                                     AtScreen(extent * 0.75, extent, kSize, kSize, 0.5f, w),
                                     AtScreen(-extent * 0.9, extent * 1.1, kSize, kSize, 0.5f, w)};
            // At extent 100 the shared diagonal crosses the target, from about (0, 14.3) to (43.5,
            // 64), so the seam is tested too; from 5000 up the first triangle alone covers
            // everything.
            const std::uint32_t idx[] = {0, 1, 2, 0, 2, 3};
            dev::RenderTarget t = MakeTarget(kSize, kSize);
            dev::DrawState s = PlainState(t, vs, counter.ps);
            counter.Apply(s);
            ASSERT_EQ(device.DrawIndexed(s, v.data(), 4, VertexFormat(), idx, 2), 0);
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x)
                    ASSERT_EQ(Touches(t, x, y), 1)
                        << "extent " << extent << " w " << w << " at " << x << "," << y;
        }
    }
    // Every x is past the right edge at 64 while the y range overlaps the target, so x alone must
    // reject it.
    std::vector<Vertex> outside = {AtScreen(70, 0, kSize, kSize), AtScreen(9000, 10, kSize, kSize),
                                   AtScreen(80, 60, kSize, kSize)};
    const std::uint32_t idx[] = {0, 1, 2};
    dev::RenderTarget t = MakeTarget(kSize, kSize);
    dev::DrawState s = PlainState(t, vs, counter.ps);
    counter.Apply(s);
    ASSERT_EQ(device.DrawIndexed(s, outside.data(), 3, VertexFormat(), idx, 1), 0);
    for (std::uint32_t p : t.color32()) ASSERT_EQ(p, 0u);
}

// A viewport smaller than the target scissors what it draws and maps clip space onto itself.
TEST(Clipping, ViewportScissorsAndMaps) {
    dev::Device device(1);
    PassVertices vs;
    TouchCounter counter;
    std::vector<Vertex> v(4);
    // With w = 1 these corners reach twice as far as the viewport's clip range of -1 to 1. Their z
    // of 0 lies exactly on the near plane, which counts as inside.
    const float corners[4][2] = {{-2, 2}, {2, 2}, {2, -2}, {-2, -2}};
    for (int k = 0; k < 4; ++k) {
        v[k].pos[0] = corners[k][0];
        v[k].pos[1] = corners[k][1];
    }
    const std::uint32_t idx[] = {0, 1, 2, 0, 2, 3};
    dev::RenderTarget t = MakeTarget(16, 16);
    dev::DrawState s = PlainState(t, vs, counter.ps);
    counter.Apply(s);
    // Centre (8, 5) and half size 4 by 3 put the quad at x 0 to 16 and y -1 to 11. Without the
    // scissor it would spill over columns 0 to 15 and rows 0 to 10.
    s.viewport = {4, 2, 8, 6, 0, 1};
    ASSERT_EQ(device.DrawIndexed(s, v.data(), 4, VertexFormat(), idx, 2), 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(Touches(t, x, y), (x >= 4 && x < 12 && y >= 2 && y < 8) ? 1 : 0)
                << x << "," << y;
}

}  // namespace
