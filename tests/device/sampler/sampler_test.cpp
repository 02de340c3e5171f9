// The texture sampler: texel centres, address modes, filtering, mip selection, cube faces and
// the empty stage, on textures small enough to check by hand.
#include "device/sampler/sampler.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using dev::MipLevel;
using dev::Texture;
using dev::TextureAddress;
using dev::TextureFilter;
using dev::TextureStage;

// A row of four texels whose red channel is 10, 20, 30, 40 (green 0, blue 0, alpha 255).
Texture Row4() {
    Texture t;
    MipLevel l;
    l.width = 4;
    l.height = 1;
    for (std::uint32_t r : {10u, 20u, 30u, 40u}) l.texels.push_back(0xFF000000u | r << 16);
    t.levels.push_back(l);
    return t;
}

float Red(const TextureStage& s, float u, float v = 0.5f, float lod = 0) {
    float out[4];
    dev::SampleTexture(s, u, v, 0, lod, out);
    return out[0] * 255.0f;
}

TEST(Sampler, PointSamplingUnderEachAddressMode) {
    struct Case {
        TextureAddress mode;
        float u;
        float red;
    };
    const Case cases[] = {
        {TextureAddress::Clamp, 0.375f, 20},  // texel 1's centre
        {TextureAddress::Clamp, 0.25f, 20},   // an edge picks the texel above it
        {TextureAddress::Clamp, 0.2499f, 10},      {TextureAddress::Clamp, -3.0f, 10},
        {TextureAddress::Clamp, 7.0f, 40},         {TextureAddress::Wrap, 1.125f, 10},
        {TextureAddress::Wrap, -0.125f, 40},       {TextureAddress::Mirror, 1.125f, 40},
        {TextureAddress::Mirror, -0.125f, 10},     {TextureAddress::Mirror, 2.125f, 10},
        {TextureAddress::MirrorOnce, -0.375f, 20}, {TextureAddress::MirrorOnce, -5.0f, 40},
        {TextureAddress::Border, 1.01f, 0x33},     {TextureAddress::Border, 0.99f, 40},
    };
    const Texture t = Row4();
    for (const Case& c : cases) {
        TextureStage s;
        s.texture = &t;
        s.sampler.addressU = c.mode;
        s.sampler.borderColor = 0x00330000;
        EXPECT_FLOAT_EQ(Red(s, c.u), c.red) << "mode " << int(c.mode) << " u " << c.u;
    }
}

// A point sample exactly on a texel edge takes the texel after it, in u and in v, on the
// library's short path (clamp) and the general one (wrap) alike; a hair before the edge, the
// texel before it.
TEST(Sampler, PointSamplesOnATexelEdgeRoundUp) {
    Texture t;  // 4 x 4, texel (x, y) has red 10 x + 50 y + 5
    MipLevel l;
    l.width = l.height = 4;
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x)
            l.texels.push_back(0xFF000000u | (10 * x + 50 * y + 5) << 16);
    t.levels.push_back(l);
    struct Case {
        float u, v;
        int x, y;
    };
    const float before = std::nextafter(0.5f, 0.0f);
    const Case cases[] = {
        {0.25f, 0.625f, 1, 2}, {0.5f, 0.625f, 2, 2}, {0.75f, 0.625f, 3, 2},  {0.625f, 0.25f, 2, 1},
        {0.625f, 0.75f, 2, 3}, {0.5f, 0.5f, 2, 2},   {before, before, 1, 1},
    };
    for (TextureAddress mode : {TextureAddress::Clamp, TextureAddress::Wrap}) {
        TextureStage s;
        s.texture = &t;
        s.sampler.addressU = s.sampler.addressV = mode;
        float u[16], v[16], red[16], other[3][16];
        float* const out[4] = {red, other[0], other[1], other[2]};
        int n = 0;
        for (const Case& c : cases) {
            u[n] = c.u;
            v[n++] = c.v;
            EXPECT_FLOAT_EQ(Red(s, c.u, c.v), float(10 * c.x + 50 * c.y + 5))
                << "mode " << int(mode) << " at (" << c.u << ", " << c.v << ")";
        }
        dev::SampleLanes(s, u, v, u, nullptr, n, (1u << n) - 1, out);
        for (int i = 0; i < n; ++i)
            EXPECT_FLOAT_EQ(red[i] * 255.0f, float(10 * cases[i].x + 50 * cases[i].y + 5))
                << "lanes, mode " << int(mode) << " case " << i;
    }
}

TEST(Sampler, BadCoordinatesStayInsideTheTexture) {
    const Texture t = Row4();
    TextureStage s;
    s.texture = &t;
    for (TextureAddress mode : {TextureAddress::Clamp, TextureAddress::Wrap, TextureAddress::Mirror,
                                TextureAddress::MirrorOnce})
        for (TextureFilter f : {TextureFilter::Point, TextureFilter::Linear})
            for (float u : {NAN, INFINITY, -INFINITY, 3e38f, -3e38f}) {
                s.sampler.addressU = s.sampler.addressV = mode;
                s.sampler.magFilter = f;
                float r = Red(s, u, u);
                EXPECT_TRUE(r == 10 || r == 20 || r == 30 || r == 40 || (r > 10 && r < 40)) << u;
            }
}

TEST(Sampler, LinearFilteringBlendsNeighbours) {
    // Red, green, blue and white quadrants of a 4 x 4 texture average to (0.5, 0.5, 0.5) at
    // the centre, and a texel centre returns the texel unblended.
    Texture t;
    MipLevel l;
    l.width = l.height = 4;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const std::uint32_t quad[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
            l.texels.push_back(quad[(y / 2) * 2 + x / 2]);
        }
    t.levels.push_back(l);
    TextureStage s;
    s.texture = &t;
    s.sampler.magFilter = TextureFilter::Linear;
    float out[4];
    dev::SampleTexture(s, 0.5f, 0.5f, 0, 0, out);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
    EXPECT_FLOAT_EQ(out[2], 0.5f);
    EXPECT_FLOAT_EQ(out[3], 1.0f);
    dev::SampleTexture(s, 0.125f, 0.125f, 0, 0, out);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[1], 0.0f);
}

TEST(Sampler, MipSelection) {
    // Level n is a single colour with red = 100 + n.
    Texture t;
    for (int n = 0; n < 4; ++n) {
        MipLevel l;
        l.width = l.height = 8 >> n;
        l.texels.assign(std::size_t(l.width * l.height), 0xFF000000u | std::uint32_t(100 + n)
                                                                           << 16);
        t.levels.push_back(l);
    }
    TextureStage s;
    s.texture = &t;
    struct Case {
        TextureFilter mip;
        int maxMip;
        float lod;
        float red;
    };
    const Case cases[] = {
        {TextureFilter::None, 0, 2.0f, 100},    // no mip-mapping: always the top level
        {TextureFilter::None, 2, 0.0f, 102},    // MAXMIPLEVEL is the largest level allowed
        {TextureFilter::Point, 0, -1.0f, 100},  // magnified
        {TextureFilter::Point, 0, 1.4f, 101},
        {TextureFilter::Point, 0, 1.6f, 102},
        // Halfway between two levels the smaller one: floor(LOD + 0.5).
        {TextureFilter::Point, 0, 0.5f, 101},
        {TextureFilter::Point, 0, 1.5f, 102},
        {TextureFilter::Point, 0, 2.5f, 103},
        {TextureFilter::Point, 0, 1.4999999f, 101},
        {TextureFilter::Point, 0, 9.0f, 103},  // past the smallest level
        {TextureFilter::Point, 1, 1.0f, 102},
        {TextureFilter::Linear, 0, 1.25f, 101.25f},
        {TextureFilter::Linear, 0, 3.5f, 103},
    };
    for (const Case& c : cases) {
        s.sampler.mipFilter = c.mip;
        s.sampler.maxMipLevel = c.maxMip;
        EXPECT_NEAR(Red(s, 0.3f, 0.6f, c.lod), c.red, 1e-4)
            << "mip " << int(c.mip) << " lod " << c.lod;
    }
    EXPECT_FLOAT_EQ(dev::LevelOfDetail(0.25f, 0, 0, 0.125f, 8, 8), 1.0f);
    EXPECT_FLOAT_EQ(dev::LevelOfDetail(0, 0, 0, 0.5f, 8, 16), 3.0f);
}

TEST(Sampler, EmptyStageAndCubeFaces) {
    TextureStage empty;
    float out[4];
    dev::SampleTexture(empty, 0.5f, 0.5f, 0.5f, 0, out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[3], 1.0f);

    Texture cube;
    cube.type = dev::shader::SamplerType::Cube;
    for (std::uint32_t f = 0; f < 6; ++f) {
        MipLevel l;
        l.width = l.height = 1;
        l.texels.push_back(0xFF000000u | (f + 1) << 16);
        cube.levels.push_back(l);
    }
    TextureStage s;
    s.texture = &cube;
    const float dirs[6][3] = {{1, 0.2f, 0.1f},  {-1, 0.2f, 0.1f}, {0.1f, 1, 0.2f},
                              {0.1f, -1, 0.2f}, {0.1f, 0.2f, 1},  {0.1f, 0.2f, -1}};
    for (int f = 0; f < 6; ++f) {
        dev::SampleTexture(s, dirs[f][0], dirs[f][1], dirs[f][2], 0, out);
        EXPECT_FLOAT_EQ(out[0] * 255.0f, float(f + 1)) << "face " << f;
    }
}

TEST(Sampler, VolumeTextures) {
    // 2 x 1 x 2: slice 0 holds red 10, 20; slice 1 holds 30, 40.
    Texture t;
    t.type = dev::shader::SamplerType::Volume;
    MipLevel l;
    l.width = 2;
    l.height = 1;
    l.depth = 2;
    for (std::uint32_t r : {10u, 20u, 30u, 40u}) l.texels.push_back(0xFF000000u | r << 16);
    t.levels.push_back(l);
    TextureStage s;
    s.texture = &t;
    float out[4];
    struct Case {
        TextureFilter filter;
        TextureAddress w;
        float u, wc, red;
    };
    const Case cases[] = {
        {TextureFilter::Point, TextureAddress::Clamp, 0.75f, 0.25f, 20},
        {TextureFilter::Point, TextureAddress::Clamp, 0.25f, 0.75f, 30},
        {TextureFilter::Point, TextureAddress::Clamp, 0.25f, 9.0f, 30},
        {TextureFilter::Point, TextureAddress::Wrap, 0.25f, 1.25f, 10},
        {TextureFilter::Linear, TextureAddress::Clamp, 0.25f, 0.5f, 20},  // halfway between slices
        {TextureFilter::Linear, TextureAddress::Clamp, 0.5f, 0.5f, 25},   // the centre of all eight
    };
    for (const Case& c : cases) {
        s.sampler.magFilter = c.filter;
        s.sampler.addressW = c.w;
        dev::SampleTexture(s, c.u, 0.5f, c.wc, 0, out);
        EXPECT_NEAR(out[0] * 255.0f, c.red, 1e-3) << int(c.filter) << " u " << c.u << " w " << c.wc;
    }
    // Fewer texels than the size says: read as an empty stage, not past the end
    l.texels.pop_back();
    t.levels[0] = l;
    dev::SampleTexture(s, 0.9f, 0.9f, 0.9f, 0, out);
    EXPECT_EQ(out[3], 1.0f);
    EXPECT_EQ(out[0], 0.0f);
}

}  // namespace
