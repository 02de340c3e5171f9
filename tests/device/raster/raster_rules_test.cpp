// Coverage rules: pixel centres at integers, the top-left fill rule, shared edges drawn once,
// checked against the brute-force oracle.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "device/pipeline_fixture.h"
#include "oracle/oracle_raster.h"

namespace {

using namespace pipetest;

constexpr int kSize = 64;  // a power of two keeps screen <-> clip conversions exact

struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    void Add(oracle::Point a, oracle::Point b, oracle::Point c) {
        for (const oracle::Point& p : {a, b, c}) {
            indices.push_back(static_cast<std::uint32_t>(vertices.size()));
            vertices.push_back(AtScreen(p.x, p.y, kSize, kSize));
        }
    }
};

int Draw(dev::Device& device, dev::DrawState& state, const Mesh& mesh) {
    return device.DrawIndexed(state, mesh.vertices.data(), static_cast<int>(mesh.vertices.size()),
                              VertexFormat(), mesh.indices.data(),
                              static_cast<int>(mesh.indices.size() / 3));
}

TEST(RasterRules, DiagonalSplitOfASquareGivesFifteenAndTen) {
    dev::Device device(1);
    PassVertices vs;
    TouchCounter counter;
    struct Case {
        oracle::Point a, b, c;
        int pixels;
    } cases[] = {{{0, 0}, {5, 0}, {5, 5}, 15}, {{0, 5}, {0, 0}, {5, 5}, 10}};
    dev::RenderTarget both = MakeTarget(kSize, kSize);
    for (const Case& k : cases) {
        dev::RenderTarget t = MakeTarget(kSize, kSize);
        for (dev::RenderTarget* target : {&t, &both}) {
            dev::DrawState s = PlainState(*target, vs, counter.ps);
            counter.Apply(s);
            Mesh m;
            m.Add(k.a, k.b, k.c);
            ASSERT_EQ(Draw(device, s, m), 0);
        }
        int pixels = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) pixels += Touches(t, x, y);
        EXPECT_EQ(pixels, k.pixels);
    }
    // Together: columns and rows 0-4, each pixel once.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            ASSERT_EQ(Touches(both, x, y), (x < 5 && y < 5) ? 1 : 0) << x << "," << y;
}

TEST(RasterRules, RandomTrianglesMatchTheOracle) {
    dev::Device device(1);
    PassVertices vs;
    TouchCounter counter;
    std::mt19937 rng(7);
    // Coarse grids make centres land exactly on edges and vertices often.
    for (int grid : {1, 2, 256}) {
        std::uniform_int_distribution<int> coord(-8 * grid, 72 * grid);
        for (int n = 0; n < 400; ++n) {
            oracle::Point p[3];
            for (auto& q : p) q = {coord(rng) / double(grid), coord(rng) / double(grid)};
            dev::RenderTarget t = MakeTarget(kSize, kSize);
            dev::DrawState s = PlainState(t, vs, counter.ps);
            counter.Apply(s);
            Mesh m;
            m.Add(p[0], p[1], p[2]);
            ASSERT_EQ(Draw(device, s, m), 0);
            const std::vector<int> want = oracle::Coverage(kSize, kSize, p[0], p[1], p[2]);
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x)
                    ASSERT_EQ(Touches(t, x, y), want[static_cast<std::size_t>(y) * kSize + x])
                        << "pixel " << x << "," << y << " triangle (" << p[0].x << "," << p[0].y
                        << ") (" << p[1].x << "," << p[1].y << ") (" << p[2].x << "," << p[2].y
                        << ")";
        }
    }
}

// Triangles large enough that their edge values leave 32 bits over part of the target, and
// slivers a pixel wide across all of it: the wide and the narrow coverage loop, and the choice
// between them tile by tile, against the oracle.
TEST(RasterRules, LargeAndThinTrianglesMatchTheOracle) {
    constexpr int kBig = 512;
    dev::Device device(1);
    PassVertices vs;
    TouchCounter counter;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> coord(-64, kBig + 64), jitter(-0.6, 0.6);
    for (int n = 0; n < 24; ++n) {
        oracle::Point p[3];
        for (auto& q : p) q = {coord(rng), coord(rng)};
        // A sliver from p0 to p1.
        if (n % 2) p[2] = {p[0].x + jitter(rng), p[0].y + jitter(rng) + 1};
        // On the snap grid.
        for (auto& q : p) q = {std::round(q.x * 256) / 256, std::round(q.y * 256) / 256};
        dev::RenderTarget t = MakeTarget(kBig, kBig);
        dev::DrawState s = PlainState(t, vs, counter.ps);
        counter.Apply(s);
        std::vector<Vertex> v;
        for (const oracle::Point& q : p) v.push_back(AtScreen(q.x, q.y, kBig, kBig));
        const std::uint32_t idx[] = {0, 1, 2};
        ASSERT_EQ(device.DrawIndexed(s, v.data(), 3, VertexFormat(), idx, 1), 0);
        const std::vector<int> want = oracle::Coverage(kBig, kBig, p[0], p[1], p[2]);
        for (int y = 0; y < kBig; ++y)
            for (int x = 0; x < kBig; ++x)
                ASSERT_EQ(Touches(t, x, y), want[static_cast<std::size_t>(y) * kBig + x])
                    << "pixel " << x << "," << y << " triangle " << n;
    }
}

// Triangles of a few pixels, the size of a model's in a frame, at every alignment to the quad
// grid and each alone in its cell of the target: the coverage path for areas within 2 x 2
// quads, and the general one just past that size, against the oracle in one draw.
TEST(RasterRules, FewPixelTrianglesMatchTheOracle) {
    dev::Device device(1);
    PassVertices vs;
    TouchCounter counter;
    std::mt19937 rng(13);
    constexpr int kCell = 8;  // a triangle's corners lie within [cell + 0, cell + 7]
    for (int grid : {1, 2, 256}) {
        std::uniform_int_distribution<int> corner(0, 2 * grid), extent(0, 5 * grid);
        Mesh m;
        std::vector<int> want(static_cast<std::size_t>(kSize) * kSize, 0);
        for (int cy = 0; cy < kSize; cy += kCell)
            for (int cx = 0; cx < kSize; cx += kCell) {
                const double ox = cx + corner(rng) / double(grid),
                             oy = cy + corner(rng) / double(grid);
                oracle::Point p[3];
                for (auto& q : p)
                    q = {ox + extent(rng) / double(grid), oy + extent(rng) / double(grid)};
                m.Add(p[0], p[1], p[2]);
                const std::vector<int> cover = oracle::Coverage(kSize, kSize, p[0], p[1], p[2]);
                for (std::size_t i = 0; i < want.size(); ++i) want[i] += cover[i];
            }
        dev::RenderTarget t = MakeTarget(kSize, kSize);
        dev::DrawState s = PlainState(t, vs, counter.ps);
        counter.Apply(s);
        ASSERT_EQ(Draw(device, s, m), 0);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                ASSERT_EQ(Touches(t, x, y), want[static_cast<std::size_t>(y) * kSize + x])
                    << "pixel " << x << "," << y << " grid 1/" << grid;
    }
}

// A jittered grid and a fan whose centre sits exactly on a pixel centre: every pixel inside the
// outline is drawn once, none outside, whatever the winding of each triangle.
TEST(RasterRules, SharedEdgesTouchEveryPixelExactlyOnce) {
    dev::Device device(1);
    PassVertices vs;
    TouchCounter counter;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> jitter(-300, 300);
    constexpr int kCells = 7, kStep = 8, kOrigin = 4;
    oracle::Point grid[kCells + 1][kCells + 1];
    for (int j = 0; j <= kCells; ++j)
        for (int i = 0; i <= kCells; ++i) {
            const bool border = i == 0 || j == 0 || i == kCells || j == kCells;
            const int jx = border ? 0 : jitter(rng), jy = border ? 0 : jitter(rng);
            // Every third interior vertex stays exactly on a pixel centre.
            const bool onCentre = (i + j) % 3 == 0;
            grid[j][i] = {kOrigin + i * kStep + (onCentre ? 0 : jx / 256.0),
                          kOrigin + j * kStep + (onCentre ? 0 : jy / 256.0)};
        }
    Mesh m;
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i) {
            const oracle::Point a = grid[j][i], b = grid[j][i + 1], c = grid[j + 1][i + 1],
                                d = grid[j + 1][i];
            if ((i + j) % 2) {
                m.Add(a, b, c);
                m.Add(a, d, c);  // the other winding
            } else {
                m.Add(a, b, d);
                m.Add(b, c, d);
            }
        }
    dev::RenderTarget t = MakeTarget(kSize, kSize);
    dev::DrawState s = PlainState(t, vs, counter.ps);
    counter.Apply(s);
    ASSERT_EQ(Draw(device, s, m), 0);
    const int lo = kOrigin, hi = kOrigin + kCells * kStep;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            ASSERT_EQ(Touches(t, x, y), (x >= lo && x < hi && y >= lo && y < hi) ? 1 : 0)
                << x << "," << y;

    // A fan of twelve triangles around pixel centre (32, 32).
    Mesh fan;
    const oracle::Point centre{32, 32};
    const oracle::Point rim[] = {{20, 20}, {32, 18.5}, {44, 20}, {45.25, 32},
                                 {44, 44}, {32, 46},   {20, 44}, {18, 32}};
    for (int k = 0; k < 8; ++k) fan.Add(centre, rim[k], rim[(k + 1) % 8]);
    dev::RenderTarget f = MakeTarget(kSize, kSize);
    s = PlainState(f, vs, counter.ps);
    counter.Apply(s);
    ASSERT_EQ(Draw(device, s, fan), 0);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) ASSERT_LE(Touches(f, x, y), 1) << x << "," << y;
    EXPECT_EQ(Touches(f, 32, 32), 1);
}

TEST(RasterRules, PixelPositionIsTheIntegerCentre) {
    dev::Device device(1);
    PassVertices vs;
    LambdaPixels ps([](const dev::shader::Constants&, dev::shader::PixelJob& job) {
        for (int l = 0; l < job.count; ++l) {
            job.colorOut[0].c[0][l] = job.posX[l] / 255.0f;
            job.colorOut[0].c[1][l] = job.posY[l] / 255.0f;
            job.colorOut[0].c[2][l] = 0;
            job.colorOut[0].c[3][l] = 1;
        }
    });
    // A quad from (0, 0) to (4, 4) covers pixels 0-3 only.
    dev::RenderTarget t = MakeTarget(8, 8, dev::ColorFormat::X8R8G8B8, 0x00000099);
    dev::DrawState s = PlainState(t, vs, ps);
    std::vector<Vertex> v = {AtScreen(0, 0, 8, 8), AtScreen(4, 0, 8, 8), AtScreen(4, 4, 8, 8),
                             AtScreen(0, 4, 8, 8)};
    const std::uint32_t idx[] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(device.DrawIndexed(s, v.data(), 4, VertexFormat(), idx, 2), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const std::uint32_t want =
                (x < 4 && y < 4) ? 0xFF000000u | x << 16 | y << 8 : 0x00000099u;
            EXPECT_EQ(Pixel(t, x, y), want) << x << "," << y;
        }
}

}  // namespace
