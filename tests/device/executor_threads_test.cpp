// The real shader machine and sampler under the device's workers: a textured, blended mesh
// through translated programs gives the same frame for any worker count.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "device/pipeline_fixture.h"

namespace {

using namespace pipetest;

// vs_3_0: o0 = v0 (POSITION), o1 = v1 (TEXCOORD0).
const std::uint32_t kVertexTokens[] = {
    0xFFFE0300,
    0x0200001F, 0x80000000, 0x900F0000,  // dcl_position v0
    0x0200001F, 0x80000005, 0x900F0001,  // dcl_texcoord v1
    0x0200001F, 0x80000000, 0xE00F0000,  // dcl_position o0
    0x0200001F, 0x80000005, 0xE00F0001,  // dcl_texcoord o1
    0x02000001, 0xE00F0000, 0x90E40000,  // mov o0, v0
    0x02000001, 0xE00F0001, 0x90E40001,  // mov o1, v1
    0x0000FFFF,
};

// ps_3_0: oC0 = tex2D(s0, v0) * v0 (the coordinates double as a colour).
const std::uint32_t kPixelTokens[] = {
    0xFFFF0300,
    0x0200001F, 0x80000005, 0x900F0000,  // dcl_texcoord v0
    0x0200001F, 0x90000000, 0xA00F0800,  // dcl_2d s0
    0x03000042, 0x800F0000, 0x90E40000, 0xA0E40800,  // texld r0, v0, s0
    0x03000005, 0x800F0800, 0x80E40000, 0x90E40000,  // mul oC0, r0, v0
    0x0000FFFF,
};

TEST(ExecutorThreads, TexturedBlendedMeshIsTheSameForAnyWorkerCount) {
    std::string error;
    auto vs = dev::shader::CreateShader(kVertexTokens, std::size(kVertexTokens), dev::shader::ShaderType::Vertex, error);
    ASSERT_TRUE(vs) << error;
    auto ps = dev::shader::CreateShader(kPixelTokens, std::size(kPixelTokens), dev::shader::ShaderType::Pixel, error);
    ASSERT_TRUE(ps) << error;

    dev::Texture texture;
    texture.levels.resize(1);
    texture.levels[0].width = texture.levels[0].height = 16;
    for (int i = 0; i < 256; ++i) texture.levels[0].texels.push_back(0xFF000000u | (i * 2654435761u >> 8));

    constexpr int kW = 160, kH = 120;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> sx(-20, kW + 20), sy(-20, kH + 20), z(0, 1), w(0.5f, 2), uv(-1, 2);
    std::vector<Vertex> v;
    for (int i = 0; i < 600; ++i) {
        Vertex vert = AtScreen(sx(rng), sy(rng), kW, kH, z(rng), w(rng));
        vert.uv[0] = uv(rng);
        vert.uv[1] = uv(rng);
        vert.uv[3] = 0.6f;  // alpha of the blend
        v.push_back(vert);
    }
    std::vector<std::uint32_t> idx(3 * 800);
    std::uniform_int_distribution<std::uint32_t> pick(0, static_cast<std::uint32_t>(v.size() - 1));
    for (std::uint32_t& i : idx) i = pick(rng);

    std::vector<std::uint32_t> first;
    for (int workers : {1, 4, 16}) {
        dev::Device device(workers);
        dev::RenderTarget t = MakeTarget(kW, kH, dev::ColorFormat::X8R8G8B8, 0xFF102030);
        dev::DrawState s = PlainState(t, *vs, *ps);
        s.blend = true;
        s.depthTest = true;
        s.stages[0].texture = &texture;
        s.stages[0].sampler.addressU = dev::TextureAddress::Wrap;
        s.stages[0].sampler.magFilter = dev::TextureFilter::Linear;
        ASSERT_EQ(device.DrawIndexed(s, v.data(), static_cast<int>(v.size()), VertexFormat(), idx.data(), 800), 0);
        ASSERT_GT(device.Stats().pixels, 5000u);
        if (first.empty())
            first = t.color32;
        else
            EXPECT_TRUE(t.color32 == first) << workers << " workers";
    }
}

}  // namespace
