// Shader machine throughput: shaded pixels per second for a toon-like pixel program (N.L from two
// lights, a ramp look-up, a texture look-up, the material colour) and for the demo's own toon
// pixel program, skinned vertices per second for the demo's four-bone vertex program, each on
// the plain kernels and on the widest vector kernels this CPU runs. One core, batches of 16.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "device/shader/exec_machine.h"
#include "device/shader/shader.h"

namespace {

using namespace dev::shader;

// ps_3_0
//   def c60, 0, 1, 0.5, 0
//   dcl_texcoord v0.xy / dcl_texcoord1 v1.xyz / dcl_2d s0 / dcl_2d s1
//   dp3 r0.x, v1, c8          ; light 0
//   max r0.x, r0.x, c60.x
//   dp3 r0.z, v1, c15         ; light 1
//   max r0.z, r0.z, c60.x
//   mad r0.x, r0.z, c60.z, r0.x
//   mov r0.y, c60.z
//   texld r1, r0, s1          ; ramp
//   texld r2, v0, s0          ; material texture
//   mul r1, r1, c0
//   mad r1, r1, r2, c4
//   mov oC0, r1
const std::uint32_t kToonLike[] = {
    0xFFFF0300, 0x05000051, 0xA00F003C, 0x00000000, 0x3F800000, 0x3F000000, 0x00000000, 0x0200001F,
    0x80000005, 0x90030000, 0x0200001F, 0x80010005, 0x90070001, 0x0200001F, 0x90000000, 0xA00F0800,
    0x0200001F, 0x90000000, 0xA00F0801, 0x03000008, 0x80010000, 0x90E40001, 0xA0E40008, 0x0300000B,
    0x80010000, 0x80000000, 0xA000003C, 0x03000008, 0x80040000, 0x90E40001, 0xA0E4000F, 0x0300000B,
    0x80040000, 0x80AA0000, 0xA000003C, 0x04000004, 0x80010000, 0x80AA0000, 0xA0AA003C, 0x80000000,
    0x02000001, 0x80020000, 0xA0AA003C, 0x03000042, 0x800F0001, 0x80E40000, 0xA0E40801, 0x03000042,
    0x800F0002, 0x90E40000, 0xA0E40800, 0x03000005, 0x800F0001, 0x80E40001, 0xA0E40000, 0x04000004,
    0x800F0001, 0x80E40001, 0x80E40002, 0xA0E40004, 0x02000001, 0x800F0800, 0x80E40001, 0x0000FFFF,
};

std::vector<std::uint32_t> ReadTokens(const char* relative) {
    std::ifstream f(std::string(TOON_SOURCE_DIR) + relative, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::uint32_t> tokens(bytes.size() / 4);
    if (!tokens.empty()) std::memcpy(tokens.data(), bytes.data(), tokens.size() * 4);
    return tokens;
}

std::uint32_t Hash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    return x;
}

dev::Texture MakeTexture(int w, int h) {
    dev::Texture t;
    dev::MipLevel l;
    l.width = w;
    l.height = h;
    for (int i = 0; i < w * h; ++i) l.texels.push_back(Hash(std::uint32_t(i)) | 0xFF000000u);
    t.levels.push_back(l);
    return t;
}

void RunPixels(benchmark::State& state, const std::uint32_t* tokens, std::size_t count,
               ExecPath path, bool libraryStage0 = false, bool demoRamp = false) {
    std::string error;
    auto shader = CreateShader(tokens, count, ShaderType::Pixel, error, path);
    if (!shader) {
        state.SkipWithError(error.c_str());
        return;
    }
    static const dev::Texture tex = MakeTexture(256, 256), ramp = MakeTexture(64, 4),
                              rampRow = MakeTexture(256, 1);
    Constants k;
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 4; ++c) k.f[r][c] = 0.25f + 0.01f * float(r + c);
    PixelJob job;
    Lanes inputs[12], color[4];
    for (int s = 0; s < 12; ++s)
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < kLanes; ++i)
                inputs[s].c[c][i] =
                    float(Hash(std::uint32_t(s * 64 + c * 16 + i)) & 1023) / 1023.0f;
    dev::TextureStage stages[dev::kTextureStages];
    stages[0].texture = &tex;
    stages[1].texture = demoRamp ? &rampRow : &ramp;
    if (libraryStage0) {  // as model drawing sets the material's stage: bilinear, wrapped
        stages[0].sampler.addressU = stages[0].sampler.addressV = dev::TextureAddress::Wrap;
        stages[0].sampler.magFilter = stages[0].sampler.minFilter = dev::TextureFilter::Linear;
    }
    job.count = kLanes;
    job.coverMask = 0xFFFF;
    job.inputs = inputs;
    job.stages = stages;
    job.colorOut = color;
    for (auto _ : state) {
        shader->RunPixels(k, job);
        benchmark::DoNotOptimize(color[0].c[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * kLanes);
    state.SetLabel(path == ExecPath::Scalar ? "plain" : SimdTargetName());
}

void BM_ToonLikePixels(benchmark::State& state) {
    RunPixels(state, kToonLike, sizeof kToonLike / 4, ExecPath(state.range(0)));
}
BENCHMARK(BM_ToonLikePixels)->Arg(int(ExecPath::Best))->Arg(int(ExecPath::Scalar));

void BM_ToonLikePixelsBilinear(benchmark::State& state) {
    RunPixels(state, kToonLike, sizeof kToonLike / 4, ExecPath(state.range(0)), true);
}
BENCHMARK(BM_ToonLikePixelsBilinear)->Arg(int(ExecPath::Best))->Arg(int(ExecPath::Scalar));

// The cost of one instruction: 64 dependent full-mask adds.
void BM_AddChainPixels(benchmark::State& state) {
    static const std::vector<std::uint32_t> t = [] {
        std::vector<std::uint32_t> v = {0xFFFF0300, 0x05000051, 0xA00F0000, 0x3F800000, 0x3F800000,
                                        0x3F800000, 0x3F800000, 0x02000001, 0x800F0000, 0xA0E40000};
        for (int k = 0; k < 64; ++k)
            v.insert(v.end(), {0x03000002, 0x800F0000, 0x80E40000, 0xA0E40000});
        v.insert(v.end(), {0x02000001, 0x800F0800, 0x80E40000, 0x0000FFFF});
        return v;
    }();
    RunPixels(state, t.data(), t.size(), ExecPath(state.range(0)));
}
BENCHMARK(BM_AddChainPixels)->Arg(int(ExecPath::Best))->Arg(int(ExecPath::Scalar));

void BM_DemoToonPixels(benchmark::State& state) {
    static const std::vector<std::uint32_t> t =
        ReadTokens("/data/SkinMesh4_DirSpotPointLight_ToonPS.pso");
    RunPixels(state, t.data(), t.size(), ExecPath(state.range(0)), true);
}
BENCHMARK(BM_DemoToonPixels)->Arg(int(ExecPath::Best))->Arg(int(ExecPath::Scalar));

// The demo's program with the demo's ramp, one row of 256 (its three ramp reads take the
// one-row route), for the cost of the point lookups against BM_DemoToonPixels' four-row ramp.
void BM_DemoToonPixelsRampRow(benchmark::State& state) {
    static const std::vector<std::uint32_t> t =
        ReadTokens("/data/SkinMesh4_DirSpotPointLight_ToonPS.pso");
    RunPixels(state, t.data(), t.size(), ExecPath(state.range(0)), true, true);
}
BENCHMARK(BM_DemoToonPixelsRampRow)->Arg(int(ExecPath::Best))->Arg(int(ExecPath::Scalar));

void BM_SkinnedVertices(benchmark::State& state) {
    static const std::vector<std::uint32_t> t =
        ReadTokens("/data/SkinMesh4_DirSpotPointLight_ToonVS.vso");
    std::string error;
    const ExecPath path = ExecPath(state.range(0));
    auto shader = CreateShader(t.data(), t.size(), ShaderType::Vertex, error, path);
    if (!shader) {
        state.SkipWithError(error.c_str());
        return;
    }
    Constants k;
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 4; ++c)
            k.f[r][c] = float(Hash(std::uint32_t(r * 4 + c)) & 255) / 128.0f - 1.0f;
    Lanes inputs[16], outputs[12];
    for (int s = 0; s < 16; ++s)
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < kLanes; ++i)
                inputs[s].c[c][i] = float(Hash(std::uint32_t(s * 64 + c * 16 + i)) & 255) / 255.0f;
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < kLanes; ++i) {
            inputs[1].c[c][i] = 0.25f;                                        // weights
            inputs[2].c[c][i] = float(Hash(std::uint32_t(c * 16 + i)) % 64);  // bone indices
        }
    VertexJob job;
    job.count = kLanes;
    job.inputs = inputs;
    job.outputs = outputs;
    for (auto _ : state) {
        shader->RunVertices(k, job);
        benchmark::DoNotOptimize(outputs[0].c[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * kLanes);
    state.SetLabel(path == ExecPath::Scalar ? "plain" : SimdTargetName());
}
BENCHMARK(BM_SkinnedVertices)->Arg(int(ExecPath::Best))->Arg(int(ExecPath::Scalar));

}  // namespace
