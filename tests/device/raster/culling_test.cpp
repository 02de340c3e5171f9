// Culling by screen winding and the face sign the pixel program sees.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "device/pipeline_fixture.h"

namespace {

using namespace pipetest;
using dev::CullMode;

// Both tests use a pixel program that turns the sign of job.face into a colour, so the target
// shows which side of a triangle was drawn, or by a zero that nothing was. The first pairs each
// cull mode with both windings of one triangle; the second renders a whole sphere with the default
// state and again with culling off. The two programs use opposite colours: front is red in the
// first and green in the second.
constexpr int kSize = 16;

constexpr std::uint32_t kFront = 0xFFFF0000, kBack = 0xFF00FF00;

// Red for a front face, green for a back face.
LambdaPixels::Body FaceColour() {
    return [](const dev::shader::Constants&, dev::shader::PixelJob& job) {
        for (int l = 0; l < job.count; ++l) {
            job.colorOut[0].c[0][l] = job.face > 0 ? 1.0f : 0.0f;
            job.colorOut[0].c[1][l] = job.face < 0 ? 1.0f : 0.0f;
            job.colorOut[0].c[2][l] = 0;
            job.colorOut[0].c[3][l] = 1;
        }
    };
}

TEST(Culling, ModesAgainstWindings) {
    dev::Device device(1);
    PassVertices vs;
    LambdaPixels ps(FaceColour());
    // Screen y runs down: (1,1) -> (14,1) -> (1,14) turns clockwise as seen.
    const Vertex cw[3] = {AtScreen(1, 1, kSize, kSize), AtScreen(14, 1, kSize, kSize),
                          AtScreen(1, 14, kSize, kSize)};
    const Vertex ccw[3] = {cw[0], cw[2], cw[1]};
    struct Case {
        CullMode cull;
        bool clockwise;
        std::uint32_t pixel;  // at (3, 3)
    } cases[] = {
        {CullMode::None, true, kFront},
        {CullMode::None, false, kBack},
        {CullMode::Clockwise, true, 0},
        {CullMode::Clockwise, false, kBack},
        {CullMode::CounterClockwise, true, kFront},
        {CullMode::CounterClockwise, false, 0},
    };
    for (const Case& k : cases) {
        dev::RenderTarget t = MakeTarget(kSize, kSize);
        dev::DrawState s = PlainState(t, vs, ps);
        s.cull = k.cull;
        const std::uint32_t idx[] = {0, 1, 2};
        ASSERT_EQ(device.DrawIndexed(s, k.clockwise ? cw : ccw, 3, VertexFormat(), idx, 1), 0);
        EXPECT_EQ(Pixel(t, 3, 3), k.pixel)
            << "cull " << int(k.cull) << " clockwise " << k.clockwise;
    }
    EXPECT_EQ(dev::DrawState{}.cull, CullMode::CounterClockwise);
}

// A long draw of one-pixel triangles, each kind in turn: clockwise, counter-clockwise,
// degenerate, clockwise across the near plane (clipped, still covering its pixel) and one off
// the screen. Culling works through the draw a block at a time, on any number of workers: each
// pixel must show its own triangle, or nothing when its mode or kind drops it.
TEST(Culling, EveryTriangleOfALongDrawInItsPlace) {
    constexpr int kCount = 200;
    enum Kind { kClockwise, kCounter, kDegenerate, kClipped, kOffScreen, kKinds };
    std::vector<Vertex> v;
    std::vector<std::uint32_t> idx;
    for (int k = 0; k < kCount; ++k) {
        const double x = k % kSize, y = k / kSize;
        Vertex c[3] = {AtScreen(x - 0.2, y - 0.2, kSize, kSize),
                       AtScreen(x + 0.8, y - 0.2, kSize, kSize),
                       AtScreen(x - 0.2, y + 0.8, kSize, kSize)};
        switch (k % kKinds) {
            case kCounter:
                std::swap(c[1], c[2]);
                break;
            case kDegenerate:
                c[2] = AtScreen(x + 1.8, y - 0.2, kSize, kSize);
                break;
            case kClipped:
                // z = 0 is crossed a fifth of the way from the pixel to corner 1.
                c[1] = AtScreen(x + 0.8, y - 0.2, kSize, kSize, -1.0f);
                break;
            case kOffScreen:
                for (Vertex& corner : c) corner.pos[0] -= 4.0f;
                break;
        }
        for (const Vertex& corner : c) {
            idx.push_back(static_cast<std::uint32_t>(v.size()));
            v.push_back(corner);
        }
    }
    PassVertices vs;
    LambdaPixels ps(FaceColour());
    for (const int workers : {1, 3})
        for (const CullMode cull :
             {CullMode::None, CullMode::Clockwise, CullMode::CounterClockwise}) {
            dev::Device device(workers);
            dev::RenderTarget t = MakeTarget(kSize, kSize);
            dev::DrawState s = PlainState(t, vs, ps);
            s.cull = cull;
            ASSERT_EQ(device.DrawIndexed(s, v.data(), static_cast<int>(v.size()), VertexFormat(),
                                         idx.data(), kCount),
                      0);
            for (int k = 0; k < kSize * kSize; ++k) {
                const int kind = k < kCount ? k % kKinds : kOffScreen;
                const std::uint32_t want =
                    kind == kCounter ? (cull == CullMode::CounterClockwise ? 0 : kBack)
                    : (kind == kClockwise || kind == kClipped) && cull != CullMode::Clockwise
                        ? kFront
                        : 0;
                EXPECT_EQ(Pixel(t, k % kSize, k / kSize), want)
                    << "triangle " << k << ", cull " << int(cull) << ", " << workers << " workers";
            }
        }
}

// A closed sphere, wound clockwise seen from outside as the model loader leaves meshes, under a
// perspective projection: with the default state no back face reaches a pixel, with culling
// off and no depth test they do (so the check can fail).
TEST(Culling, ClosedMeshShowsNoBackFacesByDefault) {
    constexpr int kW = 64;
    std::vector<Vertex> v;
    std::vector<std::uint32_t> idx;
    constexpr int kRings = 12, kSegments = 16;
    const double pi = std::acos(-1.0);
    for (int r = 0; r <= kRings; ++r)
        for (int s = 0; s <= kSegments; ++s) {
            const double th = pi * r / kRings, ph = 2 * pi * s / kSegments;
            // View space: left-handed, camera at the origin looking along +z, sphere at z = 4.
            const double x = std::sin(th) * std::cos(ph), y = std::cos(th),
                         z = 4 + std::sin(th) * std::sin(ph);
            const double zn = 1, zf = 10;
            Vertex vert;
            vert.pos[0] = static_cast<float>(x * 2.0);
            vert.pos[1] = static_cast<float>(y * 2.0);
            // The sphere spans z from 3 to 5, well between zn = 1 and zf = 10, so no triangle is
            // clipped and only culling can remove one.
            vert.pos[2] = static_cast<float>(z * zf / (zf - zn) - zn * zf / (zf - zn));
            vert.pos[3] = static_cast<float>(z);
            v.push_back(vert);
        }
    for (int r = 0; r < kRings; ++r)
        for (int s = 0; s < kSegments; ++s) {
            const std::uint32_t a = r * (kSegments + 1) + s, b = a + 1, c = a + kSegments + 1,
                                d = c + 1;
            // Two triangles per cell, 384 in all. In the top ring a and b are both the pole, so
            // (a, b, c) has no area there and draws nothing.
            idx.insert(idx.end(), {a, b, c, b, d, c});
        }
    dev::Device device(1);
    PassVertices vs;
    LambdaPixels ps([](const dev::shader::Constants&, dev::shader::PixelJob& job) {
        for (int l = 0; l < job.count; ++l) {
            job.colorOut[0].c[0][l] = job.face < 0 ? 1.0f : 0.0f;
            job.colorOut[0].c[1][l] = job.face > 0 ? 1.0f : 0.0f;
            job.colorOut[0].c[2][l] = 0;
            job.colorOut[0].c[3][l] = 1;
        }
    });
    // Takes the state by value, so pointing it at the local target leaves the caller's state
    // alone. A failed ASSERT leaves only the lambda and not the test; the counts then keep their
    // old values.
    auto render = [&](dev::DrawState s, int& front, int& back) {
        dev::RenderTarget t = MakeTarget(kW, kW);
        s.target = &t;
        ASSERT_EQ(device.DrawIndexed(s, v.data(), static_cast<int>(v.size()), VertexFormat(),
                                     idx.data(), static_cast<int>(idx.size() / 3)),
                  0);
        front = back = 0;
        for (std::uint32_t p : t.color32()) {
            // Exact colours are compared, so background pixels count as neither side.
            front += p == 0xFF00FF00u;
            back += p == 0xFFFF0000u;
        }
    };
    // PlainState needs a target reference, but render puts its own target in its place, so nothing
    // is drawn into this one.
    dev::RenderTarget dummy = MakeTarget(kW, kW);
    dev::DrawState defaults;
    defaults.vertexShader = &vs;
    defaults.pixelShader = &ps;
    int front = 0, back = 0;
    render(defaults, front, back);
    // The sphere is about 16 pixels in radius on screen, some 800 pixels in area, so 500 shows it
    // was really drawn and that the zero below means something.
    EXPECT_GT(front, 500);
    EXPECT_EQ(back, 0);
    // Triangles land in index order with no depth test, so a far one drawn later overwrites a
    // nearer one and its back face shows.
    dev::DrawState open = PlainState(dummy, vs, ps);
    render(open, front, back);
    EXPECT_GT(back, 0);
}

}  // namespace
