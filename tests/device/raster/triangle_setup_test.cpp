// Triangle setup on every instruction set the CPU has: the same edges, bounds and planes to the
// bit, and nothing written past the triangle's own planes nor left unwritten in the triangle.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include <hwy/targets.h>

#include "device/raster/lane_interpolate.h"
#include "device/raster/setup.h"

namespace {

using dev::raster::Plane;
using dev::raster::Rect;
using dev::raster::Snapped;
using dev::raster::Triangle;

struct Result {
    bool drawn = false;
    Triangle tri;
    std::vector<Plane> planes;
};

bool SameBits(const Result& a, const Result& b) {
    if (a.drawn != b.drawn) return false;
    if (!a.drawn) return true;
    const Triangle &s = a.tri, &t = b.tri;
    for (int i = 0; i < 3; ++i)
        if (s.a[i] != t.a[i] || s.b[i] != t.b[i] || s.c[i] != t.c[i]) return false;
    return std::memcmp(&s.bounds, &t.bounds, sizeof s.bounds) == 0 &&
           std::memcmp(&s.x0, &t.x0, sizeof s.x0) == 0 &&
           std::memcmp(&s.y0, &t.y0, sizeof s.y0) == 0 &&
           std::memcmp(&s.face, &t.face, sizeof s.face) == 0 && s.firstPlane == t.firstPlane &&
           std::memcmp(&s.small, &t.small, sizeof s.small) == 0 &&
           std::memcmp(a.planes.data(), b.planes.data(), a.planes.size() * sizeof(Plane)) == 0;
}

TEST(TriangleSetup, EveryInstructionSetGivesTheSameBits) {
    // Screen corners in pixels: both windings, horizontal and vertical edges (the top-left
    // rule), sub-pixel slivers, one past kSmallSpan, one across the scissor's edge, one outside
    // it, and corners far out in the guard band.
    // clang-format off
    const struct Corners {
        float p[3][2];
    } shapes[] = {
        {{{1.5f, 1.5f}, {14.25f, 1.5f}, {1.5f, 14.75f}}},
        {{{1.5f, 1.5f}, {1.5f, 14.75f}, {14.25f, 1.5f}}},
        {{{4, 4}, {9, 4}, {9, 9}}},
        {{{4, 9}, {9, 4}, {9, 9}}},
        {{{2.001f, 3.003f}, {2.002f, 7.9f}, {2.004f, 3.1f}}},
        {{{0.2f, 0.3f}, {130.7f, 2.1f}, {40.6f, 90.4f}}},
        {{{28, 20}, {40, 26}, {30, 39}}},
        {{{50, 50}, {60, 52}, {55, 61}}},
        {{{-8100.25f, -3000.5f}, {9000.75f, 40.125f}, {12.5f, 8190.0f}}},
    };
    // clang-format on
    const Rect scissor{0, 0, 32, 32};
    const int varyingCounts[] = {0, 1, 2, 3, 4, 6, 14, 16, 48};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-4.0f, 4.0f);
    for (const Corners& shape : shapes)
        for (const int varyingFloats : varyingCounts) {
            const int screenFloats = dev::raster::kScreenHeader + varyingFloats;
            const int planeCount = 2 + varyingFloats;
            std::vector<float> screen(3 * static_cast<std::size_t>(screenFloats));
            for (float& f : screen) f = value(random);
            Snapped s[3];
            for (int k = 0; k < 3; ++k) {
                float* v = &screen[static_cast<std::size_t>(k) * screenFloats];
                v[0] = shape.p[k][0];
                v[1] = shape.p[k][1];
                s[k] = dev::raster::SnapPosition(v);
            }
            const std::int64_t area = dev::raster::SnappedArea(s[0], s[1], s[2]);
            ASSERT_NE(area, 0);
            // Sentinels a plane past the triangle's own on either side.
            const Plane sentinel{-7, -7, -7};
            // The chunk's storage holds old bytes where setup places a triangle without
            // zeroing it: any field setup leaves alone keeps them and differs between fills.
            auto run = [&](unsigned char fill) {
                Result r;
                std::vector<Triangle> triangles(1);
                std::memset(static_cast<void*>(triangles.data()), fill, sizeof(Triangle));
                triangles.clear();
                std::vector<Plane> planes(static_cast<std::size_t>(planeCount) + 2, sentinel);
                dev::raster::KeptSource source;
                source.screens = screen.data();
                source.snapped = s;
                source.screenFloats = screenFloats;
                source.varyingFloats = varyingFloats;
                source.scissor = scissor;
                const std::uint32_t corners[3] = {0, 1, 2};
                r.drawn = dev::raster::ChosenSetupKept()(source, corners, area, 5, triangles,
                                                         planes.data() + 1);
                EXPECT_EQ(triangles.size(), r.drawn ? 1u : 0u);
                if (r.drawn) r.tri = triangles.back();
                for (const std::size_t k : {std::size_t{0}, planes.size() - 1})
                    EXPECT_EQ(std::memcmp(&planes[k], &sentinel, sizeof sentinel), 0)
                        << "plane written outside the triangle's own";
                r.planes.assign(planes.begin() + 1, planes.end() - 1);
                return r;
            };
            const std::vector<std::int64_t> targets = dev::raster::InterpolateTargets();
            dev::raster::PinInterpolateTarget(targets.back());
            const Result want = run(0x00);
            for (const std::int64_t target : targets)
                for (const unsigned char fill : {0x00, 0xA5}) {
                    dev::raster::PinInterpolateTarget(target);
                    EXPECT_TRUE(SameBits(run(fill), want))
                        << hwy::TargetName(target) << " against " << hwy::TargetName(targets.back())
                        << ", storage filled with " << int{fill} << ", corner 0 at ("
                        << shape.p[0][0] << ", " << shape.p[0][1] << "), " << varyingFloats
                        << " varyings";
                }
        }
    dev::raster::PinInterpolateTarget(0);
}

}  // namespace
