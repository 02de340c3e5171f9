// Depth test and write (D16), texkill, oDepth, blending and 32/16-bit colour writes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "device/pipeline_fixture.h"
#include "device/raster/output_merge.h"

namespace {

using namespace pipetest;
using dev::CompareFunc;

// A quad over the whole w x h target at depth z with vertex colour `rgba`.
struct FullQuad {
    // Corners run (-1, -1), (w+1, -1), (w+1, h+1), (-1, h+1), one pixel outside the target on each
    // side, so no target pixel touches an outer edge and coverage there does not depend on how
    // edges are filled.
    std::vector<Vertex> v;
    // Both triangles share the diagonal from corner 0 to corner 2. On a square target that
    // diagonal passes through pixels with x == y, (1, 1) among them, which is the pixel several
    // tests read.
    std::uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    // With rgba null the vertices keep the default colour of Vertex. Tests that then look for a
    // non-zero pixel rely on that default not drawing black with zero alpha.
    FullQuad(int w, int h, float z, const float rgba[4] = nullptr) {
        v = {AtScreen(-1, -1, w, h, z), AtScreen(w + 1, -1, w, h, z),
             AtScreen(w + 1, h + 1, w, h, z), AtScreen(-1, h + 1, w, h, z)};
        if (rgba)
            for (Vertex& x : v)
                for (int c = 0; c < 4; ++c) x.color[c] = rgba[c];
    }
    // Passes on the result of DrawIndexed; the tests take 0 as success and stop otherwise, since
    // the pixels would mean nothing after a failed draw.
    int Draw(dev::Device& d, const dev::DrawState& s) {
        return d.DrawIndexed(s, v.data(), 4, VertexFormat(), idx, 2);
    }
};

// Runs each compare function against three incoming depths. Colour tells whether the pixel passed,
// and the depth buffer tells whether a pass stored the new value and a failure kept the old one.
TEST(DepthBuffer, CompareFunctionsAgainstTheStoredValue) {
    dev::Device device(1);
    PassVertices vs;
    LambdaPixels ps(ColorFromInput());
    const float white[4] = {1, 1, 1, 1};
    // Stored depth 0.5 (32768); incoming equal, nearer and farther.
    struct Case {
        // The three flags say whether the function passes when the incoming depth equals the
        // stored one, is smaller, or is larger; they line up with the entries of zs.
        CompareFunc func;
        bool equal, nearer, farther;
    } cases[] = {
        {CompareFunc::Never, false, false, false},      {CompareFunc::Less, false, true, false},
        {CompareFunc::Equal, true, false, false},       {CompareFunc::LessEqual, true, true, false},
        {CompareFunc::Greater, false, false, true},     {CompareFunc::NotEqual, false, true, true},
        {CompareFunc::GreaterEqual, true, false, true}, {CompareFunc::Always, true, true, true},
    };
    // Neighbouring D16 codes: 0.5 * 65535 = 32767.5 is stored as 32768, and one step of 1/65535
    // either way gives 32767 and 32769. The comparison is thus tried at the smallest difference
    // the buffer can hold.
    const float zs[3] = {0.5f, 0.5f - 1.0f / 65535, 0.5f + 1.0f / 65535};
    for (const Case& k : cases) {
        const bool want[3] = {k.equal, k.nearer, k.farther};
        for (int i = 0; i < 3; ++i) {
            // A fresh target for each draw, because a pass overwrites the stored depth that the
            // next case compares against. Colour starts at 0, so a non-zero pixel means the test
            // passed.
            dev::RenderTarget t = MakeTarget(4, 4, dev::ColorFormat::X8R8G8B8, 0, 32768);
            dev::DrawState s = PlainState(t, vs, ps);
            s.depthTest = true;
            s.depthFunc = k.func;
            FullQuad q(4, 4, zs[i], white);
            ASSERT_EQ(q.Draw(device, s), 0);
            EXPECT_EQ(Pixel(t, 1, 1) != 0, want[i]) << "func " << int(k.func) << " case " << i;
            // Index 5 is y * 4 + x for pixel (1, 1), the same pixel whose colour was just checked.
            const std::uint16_t stored = t.depth()[5];
            // An equal depth that passes writes 32768 over 32768, so for i == 0 this cannot tell a
            // write from no write; the colour check above is what separates the two.
            EXPECT_EQ(stored, want[i] ? static_cast<std::uint16_t>(32768 + (i == 1   ? -1
                                                                            : i == 2 ? 1
                                                                                     : 0))
                                      : 32768);
        }
    }
}

// Checks the stored code for given depths first, then reuses the target and state to show that
// switching depth writes off leaves the test itself working.
TEST(DepthBuffer, D16QuantisationAndWriteSwitch) {
    dev::Device device(1);
    PassVertices vs;
    LambdaPixels ps(ColorFromInput());
    struct Case {
        // Codes are z * 65535 + 0.5, truncated: 0.25 gives 16383.75 + 0.5 = 16384.25, stored as
        // 16384.
        float z;
        std::uint16_t stored;
    } cases[] = {{0.0f, 0}, {1.0f, 65535}, {0.5f, 32768}, {0.25f, 16384}, {1.0f / 65535, 1}};
    for (const Case& k : cases) {
        // The buffer starts at the largest code, so even z = 1 passes, as an equal depth under
        // LESSEQUAL.
        dev::RenderTarget t = MakeTarget(4, 4, dev::ColorFormat::X8R8G8B8, 0, 65535);
        dev::DrawState s = PlainState(t, vs, ps);
        s.depthTest = true;
        FullQuad q(4, 4, k.z);
        ASSERT_EQ(q.Draw(device, s), 0);
        EXPECT_EQ(t.depth()[0], k.stored) << k.z;
        // LESSEQUAL: the same depth drawn again passes; with writes off the buffer stays.
        t.WritableColor32().assign(16, 0);
        s.depthWrite = false;
        // 40000 lies behind the 16384 that z = 0.25 converts to, so the draw passes. A write would
        // therefore replace it, and finding 40000 afterwards proves the write was held back.
        t.WritableDepth().assign(16, 40000);
        FullQuad q2(4, 4, 0.25f);
        ASSERT_EQ(q2.Draw(device, s), 0);
        EXPECT_NE(Pixel(t, 0, 0), 0u);
        EXPECT_EQ(t.depth()[0], 40000);
    }
}

// The viewport's MinZ/MaxZ scale depth; they do not clip it.
TEST(DepthBuffer, ViewportDepthRange) {
    dev::Device device(1);
    PassVertices vs;
    LambdaPixels ps(ColorFromInput());
    // Stored depth is minZ + z * (maxZ - minZ), then converted: 0 in 0.5..1 gives 0.5 and 32768;
    // 0.5 in 0..0.5 gives 0.25 and 16384. With minZ equal to maxZ each z collapses to that one
    // depth.
    struct Case {
        float minZ, maxZ, z;
        std::uint16_t stored;
    } cases[] = {{0.5f, 1.0f, 0.0f, 32768},
                 {0.5f, 1.0f, 1.0f, 65535},
                 {0.0f, 0.5f, 0.5f, 16384},
                 {0.25f, 0.25f, 0.75f, 16384}};
    for (const Case& k : cases) {
        dev::RenderTarget t = MakeTarget(4, 4, dev::ColorFormat::X8R8G8B8, 0, 65535);
        dev::DrawState s = PlainState(t, vs, ps);
        s.depthTest = true;
        s.viewport = {0, 0, 4, 4, k.minZ, k.maxZ};
        FullQuad q(4, 4, k.z);
        ASSERT_EQ(q.Draw(device, s), 0);
        EXPECT_EQ(t.depth()[5], k.stored) << k.minZ << ".." << k.maxZ << " z " << k.z;
    }
}

// texkill discards colour and depth; oDepth replaces the interpolated depth, before the test.
TEST(DepthBuffer, KillAndDepthOutput) {
    dev::Device device(1);
    PassVertices vs;
    LambdaPixels ps([](const dev::shader::Constants&, dev::shader::PixelJob& job) {
        for (int l = 0; l < job.count; ++l) {
            for (int c = 0; c < 4; ++c) job.colorOut[0].c[c][l] = 1;
            // One bit for each lane. Killed lanes still fill in their colour and depth, so the
            // check that column 0 is unchanged shows that the mask discards both.
            if (job.posX[l] == 0) job.killMask |= 1u << l;
            job.depthOut[l] = job.posY[l] / 4.0f;  // rows 0.0, 0.25, 0.5, 0.75
        }
    });
    // The flags are set by hand because a lambda carries no program text from which its use of
    // texkill and oDepth could be read.
    ps.MutableInfo().usesKill = true;
    ps.MutableInfo().writesDepth = true;
    dev::RenderTarget t = MakeTarget(4, 4, dev::ColorFormat::X8R8G8B8, 0, 0x8000);  // stored 0.5
    dev::DrawState s = PlainState(t, vs, ps);
    s.depthTest = true;
    FullQuad q(4, 4, 0.99f);  // would fail the test everywhere without oDepth
    ASSERT_EQ(q.Draw(device, s), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Column 0 is killed. Rows 0 to 2 give depths 0, 0.25 and 0.5, which pass against the
            // stored 0.5 under LESSEQUAL, the last as a tie; row 3 gives 0.75 and fails.
            const bool drawn = x != 0 && y <= 2;
            EXPECT_EQ(Pixel(t, x, y) != 0, drawn) << x << "," << y;
            // Row 2 writes 32768 over the same 0x8000, so for that row only the colour check shows
            // that the tie passed.
            EXPECT_EQ(t.depth()[y * 4 + x], drawn ? (y == 0   ? 0
                                                     : y == 1 ? 16384
                                                              : 32768)
                                                  : 0x8000)
                << x << "," << y;
        }
}

// A depth the program writes and a depth a clear fills in go through one conversion, NaN too.
TEST(DepthBuffer, ClearAndProgramDepthAgree) {
    dev::Device device(1);
    PassVertices vs;
    const float nan = std::numeric_limits<float>::quiet_NaN(),
                inf = std::numeric_limits<float>::infinity();
    // NaN of either sign goes to 0 and values outside 0..1 go to the nearer end. 0.5 / 65535 is
    // the halfway case: 0.5 + 0.5 = 1, so it takes the upper code.
    struct Case {
        float z;
        std::uint16_t stored;
    } cases[] = {{nan, 0},   {-nan, 0},     {-inf, 0},     {inf, 65535},
                 {-0.5f, 0}, {2.0f, 65535}, {0.5f, 32768}, {0.5f / 65535, 1}};
    for (const Case& k : cases) {
        LambdaPixels ps([z = k.z](const dev::shader::Constants&, dev::shader::PixelJob& job) {
            for (int l = 0; l < job.count; ++l) {
                for (int c = 0; c < 4; ++c) job.colorOut[0].c[c][l] = 1;
                job.depthOut[l] = z;
            }
        });
        ps.MutableInfo().writesDepth = true;
        // 0x1234 is none of the expected codes, so a draw or clear that left the depth alone would
        // fail the comparison.
        dev::RenderTarget drawn = MakeTarget(4, 4, dev::ColorFormat::X8R8G8B8, 0, 0x1234);
        dev::DrawState s = PlainState(drawn, vs, ps);
        s.depthTest = true;
        // Always lets the written depth reach the buffer whatever it compares to; otherwise a
        // failed test would hide the conversion.
        s.depthFunc = CompareFunc::Always;
        // 0.75 would be stored as 49151, which is no expected code either, so using the
        // interpolated depth in place of oDepth would show.
        FullQuad q(4, 4, 0.75f);
        ASSERT_EQ(q.Draw(device, s), 0);
        dev::RenderTarget cleared = MakeTarget(4, 4, dev::ColorFormat::X8R8G8B8, 0, 0x1234);
        cleared.Clear(0, 0, 4, 4, 0, k.z);
        EXPECT_EQ(drawn.depth()[5], k.stored) << k.z;
        EXPECT_EQ(cleared.depth()[5], k.stored) << k.z;
        EXPECT_EQ(dev::ToD16(k.z), k.stored) << k.z;
    }
}

TEST(ColorWrite, BlendAndFormats) {
    dev::Device device(1);
    PassVertices vs;
    LambdaPixels ps(ColorFromInput());
    const float src[4] = {1.0f, 0.5f, 0.25f, 0.25f};
    // Traced for the first case: 1 gives 255 (FF), 0.5 gives 128 (80), 0.25 gives 64 (40). Blended
    // blue is 0.8125: 0.8125 * 255 + 0.5 = 207.7, code CF, and in five bits 0.8125 * 31 + 0.5 =
    // 25.7, code 25.
    struct Case {
        dev::ColorFormat format;
        bool blend;
        std::uint32_t before, after;
    } cases[] = {
        // Plain writes: channel * (2^n - 1) + 0.5, truncated; alpha kept in 32-bit.
        {dev::ColorFormat::X8R8G8B8, false, 0xFF0000FF, 0x40FF8040},
        {dev::ColorFormat::R5G6B5, false, 0x001F, 31u << 11 | 32u << 5 | 8u},
        // SRCALPHA / INVSRCALPHA over blue: r 0.25, g 0.125, b 0.0625 + 0.75, a 0.25 * 0.25 + 0.75.
        {dev::ColorFormat::X8R8G8B8, true, 0xFF0000FF, 0xCF4020CF},
        {dev::ColorFormat::R5G6B5, true, 0x001F, 8u << 11 | 8u << 5 | 25u},
    };
    for (const Case& k : cases) {
        dev::RenderTarget t = MakeTarget(4, 4, k.format, k.before, -1);
        dev::DrawState s = PlainState(t, vs, ps);
        s.blend = k.blend;
        FullQuad q(4, 4, 0.5f, src);
        ASSERT_EQ(q.Draw(device, s), 0);
        // The two formats live in separate buffers, so the format picks which to read; the 16-bit
        // value widens to share one comparison.
        const std::uint32_t got =
            k.format == dev::ColorFormat::X8R8G8B8 ? t.color32()[5] : t.color16()[5];
        // Pixel (1, 1) lies on the quad's shared diagonal, so the blended result also needs that
        // pixel drawn once: a second blend would lift red from 0.25 to 0.25 + 0.75 * 0.25 =
        // 0.4375.
        EXPECT_EQ(got, k.after) << std::hex << "format " << int(k.format) << " blend " << k.blend;
    }
}

// Out-of-range program colours are clamped before blending; NaN writes as 0.
// Every lane converts as the one-pixel rule does, at the edges of the range and past them.
TEST(ColorWrite, LanesConvertLikeOnePixel) {
    dev::Device device(1);
    PassVertices vs;
    const float nan = std::numeric_limits<float>::quiet_NaN(),
                inf = std::numeric_limits<float>::infinity();
    static const float values[16] = {nan,    -nan,    -inf,       inf,         -0.0f, 0.0f,
                                     1e-40f, -1e-40f, 0.5f / 255, 0.99999994f, 1.0f,  1.0000001f,
                                     2.0f,   -2.0f,   0.25f,      254.5f / 255};
    // The shift of 5 for each channel mixes different values in one pixel: pixel 0 takes entries
    // 0, 5, 10 and 15. Over the 16 pixels each channel still meets all 16 values.
    auto channel = [](int lane, int c) { return values[(lane + 5 * c) % 16]; };
    LambdaPixels ps([&](const dev::shader::Constants&, dev::shader::PixelJob& job) {
        for (int l = 0; l < job.count; ++l) {
            // The value is chosen by pixel position and not by lane number, so the expected colour
            // does not depend on how pixels are dealt into batches.
            const int pixel = static_cast<int>(job.posY[l]) * 4 + static_cast<int>(job.posX[l]);
            for (int c = 0; c < 4; ++c) job.colorOut[0].c[c][l] = channel(pixel, c);
        }
    });
    for (dev::ColorFormat format : {dev::ColorFormat::X8R8G8B8, dev::ColorFormat::R5G6B5}) {
        dev::RenderTarget t = MakeTarget(4, 4, format, 0x1234, -1);
        dev::DrawState s = PlainState(t, vs, ps);
        FullQuad q(4, 4, 0.5f);
        ASSERT_EQ(q.Draw(device, s), 0);
        for (int pixel = 0; pixel < 16; ++pixel) {
            // Rebuilds the program's colour for this pixel and encodes it with the one-pixel
            // functions, so the draw is compared with that rule and not with constants written
            // here.
            const float rgba[4] = {channel(pixel, 0), channel(pixel, 1), channel(pixel, 2),
                                   channel(pixel, 3)};
            if (format == dev::ColorFormat::X8R8G8B8)
                EXPECT_EQ(t.color32()[pixel], dev::raster::EncodeArgb(rgba)) << pixel;
            else
                EXPECT_EQ(t.color16()[pixel], dev::raster::EncodeR5G6B5(rgba)) << pixel;
        }
    }
}

// A channel whose float product v * 255 is exactly k + 0.5 writes k + 1, on the lane path of a
// draw as in the one-pixel rule; one ulp below such a value, where the product falls under the
// halfway point, it writes k.
TEST(ColorWrite, HalfwayValuesTakeTheUpperCode) {
    // A channel value and the 8-bit code it must become.
    struct Value {
        float v;
        std::uint32_t code;
    };
    std::vector<Value> values;
    for (int k = 0; k < 255; ++k) {
        // The division rounds, so the product may miss k + 0.5 by a little. The loop then moves
        // one float at a time towards it, at most 8 steps. For k = 127, h is 0.5 and the product
        // is exactly 127.5 at once.
        float h = static_cast<float>((k + 0.5) / 255.0);
        for (int step = 0; step < 8 && h * 255.0f != k + 0.5f; ++step)
            h = std::nextafter(h, h * 255.0f < k + 0.5f ? 2.0f : 0.0f);
        // Where no float was found whose product is exactly the halfway value, this k is left out.
        if (h * 255.0f != k + 0.5f) continue;
        values.push_back({h, static_cast<std::uint32_t>(k + 1)});
        // (Near 0 the + 0.5 itself rounds up to 1: only a value whose sum stays below k + 1.)
        const float below = std::nextafter(h, 0.0f);
        if (below * 255.0f + 0.5f < k + 1.0f)
            values.push_back({below, static_cast<std::uint32_t>(k)});
    }
    ASSERT_GT(values.size(), 400u);  // nearly every k has a halfway float and one below it
    // The products are 127.5, 15.5 and 31.5: exact halves at all three channel widths, each going
    // up.
    EXPECT_EQ(dev::raster::ToUnorm(0.5f, 255), 128u);
    EXPECT_EQ(dev::raster::ToUnorm(0.5f, 31), 16u);
    EXPECT_EQ(dev::raster::ToUnorm(0.5f, 63), 32u);
    constexpr int kSide = 32;
    // One pixel for each value: at most two for each of 255 k, so 510 values against 1024 pixels.
    ASSERT_LE(values.size(), std::size_t(kSide * kSide));
    dev::Device device(2);
    PassVertices vs;
    LambdaPixels ps([&](const dev::shader::Constants&, dev::shader::PixelJob& job) {
        for (int l = 0; l < job.count; ++l) {
            const std::size_t p = std::size_t(job.posY[l]) * kSide + std::size_t(job.posX[l]);
            // Pixels past the end of the list get 0 and are not checked below.
            const float v = p < values.size() ? values[p].v : 0.0f;
            // The same value goes to red, green and blue, so each of the three is held to the
            // expected code; alpha stays 1 and gives the FF on top.
            job.colorOut[0].c[0][l] = job.colorOut[0].c[1][l] = job.colorOut[0].c[2][l] = v;
            job.colorOut[0].c[3][l] = 1.0f;
        }
    });
    dev::RenderTarget t = MakeTarget(kSide, kSide, dev::ColorFormat::X8R8G8B8, 0, -1);
    dev::DrawState s = PlainState(t, vs, ps);
    FullQuad q(kSide, kSide, 0.5f);
    ASSERT_EQ(q.Draw(device, s), 0);
    for (std::size_t p = 0; p < values.size(); ++p) {
        const std::uint32_t c = values[p].code;
        EXPECT_EQ(t.color32()[p], 0xFF000000u | c << 16 | c << 8 | c) << "value " << values[p].v;
        EXPECT_EQ(dev::raster::ToUnorm(values[p].v, 255), c) << "value " << values[p].v;
    }
}

// 4 and 1.5 clamp to 1 and write FF, -2 clamps to 0, and NaN writes 0, which makes FFFF0000 in
// alpha, red, green, blue order.
TEST(ColorWrite, ClampsProgramOutput) {
    dev::Device device(1);
    PassVertices vs;
    LambdaPixels ps(ColorFromInput());
    const float wild[4] = {4.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), 1.5f};
    // Each byte of the starting colour differs from the expected one, so a channel left unwritten
    // would be noticed.
    dev::RenderTarget t = MakeTarget(4, 4, dev::ColorFormat::X8R8G8B8, 0x12345678, -1);
    dev::DrawState s = PlainState(t, vs, ps);
    FullQuad q(4, 4, 0.5f, wild);
    ASSERT_EQ(q.Draw(device, s), 0);
    EXPECT_EQ(t.color32()[0], 0xFFFF0000u);
}

}  // namespace
