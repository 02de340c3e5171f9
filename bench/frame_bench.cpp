// frame_bench.cpp: one frame of the demo's kind on the software device, whole and by stage.
//
// The scene: a 640 x 480 target cleared, then a skinned cylinder of 4,000 triangles (four
// bones, four weights a vertex, the model vertex layout) covering about 48,000 pixels, drawn
// through a skinning vertex program and a per-pixel three-light toon pixel program with a ramp.
// BM_Frame runs it on 1 worker, 4 workers and one per core; BM_VertexStage, BM_SetupRaster and
// BM_PixelStage split the frame into the vertex program, the fixed-function middle (clip, setup,
// raster, interpolation, merge, with a one-line pixel program) and the pixel program alone;
// BM_PoolRun is the cost of one phase's hand-out to the workers.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "device/device.h"
#include "device/raster/worker_pool.h"
#include "frame_programs.h"
#include "shasm/shasm.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kRings = 50, kSegments = 40;  // 2 * 50 * 40 = 4,000 triangles
constexpr int kBones = 4;

struct ModelVertex {  // 56 bytes, as docs/shader-interface.md lays a model vertex out
    float pos[3];
    float weights[4];
    std::uint8_t bones[4];
    float normal[3];
    float uv[2];
    std::uint32_t color;
};
static_assert(sizeof(ModelVertex) == 56);

dev::VertexLayout ModelLayout() {
    using dev::shader::DeclUsage;
    dev::VertexLayout l;
    l.stride = sizeof(ModelVertex);
    l.elements = {{0, dev::DeclType::Float3, DeclUsage::Position, 0},
                  {12, dev::DeclType::Float4, DeclUsage::BlendWeight, 0},
                  {28, dev::DeclType::UByte4, DeclUsage::BlendIndices, 0},
                  {32, dev::DeclType::Float3, DeclUsage::Normal, 0},
                  {44, dev::DeclType::Float2, DeclUsage::TexCoord, 0},
                  {52, dev::DeclType::Color, DeclUsage::Color, 0}};
    return l;
}

std::unique_ptr<dev::shader::Shader> Build(const char* text, dev::shader::ShaderType type) {
    const shasm::AssembleResult a = shasm::Assemble(text, "frame_bench");
    if (!a.ok) throw std::runtime_error(a.error);
    std::string error;
    auto s = dev::shader::CreateShader(a.tokens.data(), a.tokens.size(), type, error);
    if (!s) throw std::runtime_error(error);
    return s;
}

struct Scene {
    std::vector<ModelVertex> vertices;
    std::vector<std::uint32_t> indices;
    dev::shader::Constants vs, ps;
    dev::Texture skin, ramp;
    std::unique_ptr<dev::shader::Shader> vertexProgram, pixelProgram;
    dev::RenderTarget target;

    Scene() {
        const double pi = std::acos(-1.0);
        const float height = 3.75f;
        for (int r = 0; r <= kRings; ++r)
            for (int s = 0; s <= kSegments; ++s) {
                const double phi = 2 * pi * s / kSegments;
                const float t = static_cast<float>(r) / kRings;  // 0 bottom, 1 top
                ModelVertex v{};
                v.pos[0] = static_cast<float>(std::cos(phi));
                v.pos[1] = (t - 0.5f) * height;
                v.pos[2] = static_cast<float>(std::sin(phi));
                v.normal[0] = v.pos[0];
                v.normal[2] = v.pos[2];
                v.uv[0] = static_cast<float>(s) / kSegments;
                v.uv[1] = 1 - t;
                v.color = 0xFFFFFFFF;
                // Four bones along the height, weights falling off with distance.
                float sum = 0;
                for (int b = 0; b < kBones; ++b) {
                    const float centre = (b + 0.5f) / kBones;
                    const float d = std::fabs(t - centre) * kBones;
                    v.weights[b] = d < 1.5f ? 1.5f - d : 0.0f;
                    sum += v.weights[b];
                    v.bones[b] = static_cast<std::uint8_t>(b);
                }
                for (float& w : v.weights) w /= sum;
                vertices.push_back(v);
            }
        for (int r = 0; r < kRings; ++r)
            for (int s = 0; s < kSegments; ++s) {
                const std::uint32_t a = r * (kSegments + 1) + s, b = a + 1, c = a + kSegments + 1,
                                    d = c + 1;
                // Clockwise on screen seen from outside: the front faces of the default culling.
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }

        // View * projection for a camera 5 units in front (at -z), 1.25 horizontal scale.
        const float sx = 1.25f, sy = sx * kWidth / kHeight, zn = 1, zf = 20;
        const float za = zf / (zf - zn), zb = -zn * zf / (zf - zn);
        const float cols[4][4] = {
            {sx, 0, 0, 0}, {0, sy, 0, 0}, {0, 0, za, 5 * za + zb}, {0, 0, 1, 5}};
        std::memcpy(vs.f[0], cols, sizeof cols);
        // Bones: a small bend about z at each bone's base.
        for (int b = 0; b < kBones; ++b) {
            const float angle = 0.08f * b, c = std::cos(angle), s = std::sin(angle);
            const float pivot = (static_cast<float>(b) / kBones - 0.5f) * height;
            // Row-vector: p' = (p - pivot) R + pivot; columns of the 3 x 4 part.
            const float col0[4] = {c, -s, 0, pivot * s};
            const float col1[4] = {s, c, 0, pivot - pivot * c};
            const float col2[4] = {0, 0, 1, 0};
            std::memcpy(vs.f[48 + 3 * b], col0, sizeof col0);
            std::memcpy(vs.f[49 + 3 * b], col1, sizeof col1);
            std::memcpy(vs.f[50 + 3 * b], col2, sizeof col2);
        }
        // Pixel constants: material, camera, three lights at c8 + 7n.
        const float diffuse[4] = {1, 0.9f, 0.8f, 1};
        std::memcpy(ps.f[0], diffuse, sizeof diffuse);
        const float camera[4] = {0, 0, -5, 1};
        std::memcpy(ps.f[5], camera, sizeof camera);
        auto light = [&](int n, const float colour[4], const float pos[4], const float dir[4],
                         const float params[4], const float atten[4]) {
            std::memcpy(ps.f[8 + 7 * n], colour, 16);
            std::memcpy(ps.f[8 + 7 * n + 3], pos, 16);
            std::memcpy(ps.f[8 + 7 * n + 4], dir, 16);
            std::memcpy(ps.f[8 + 7 * n + 5], params, 16);
            std::memcpy(ps.f[8 + 7 * n + 6], atten, 16);
        };
        const float white[4] = {0.8f, 0.8f, 0.8f, 1}, warm[4] = {1, 0.6f, 0.3f, 1},
                    cool[4] = {0.3f, 0.5f, 1, 1};
        const float none[4] = {0, 0, 0, 1};
        const float down[4] = {0.3f, -0.8f, 0.5f, 0};
        const float spotPos[4] = {-2, 1, -3, 1}, spotDir[4] = {0.5f, -0.2f, 0.84f, 0};
        const float spotParams[4] = {20, 1, 0.8f, 0.95f}, unit[4] = {1, 0, 0, 2};
        const float pointPos[4] = {2, 0, -2, 1}, pointParams[4] = {20, 1, 0, 0};
        const float pointAtten[4] = {0.5f, 0.2f, 0, 1};
        light(0, white, none, down, none, none);
        light(1, warm, spotPos, spotDir, spotParams, unit);
        light(2, cool, pointPos, none, pointParams, pointAtten);

        skin.levels.resize(1);
        skin.levels[0].width = skin.levels[0].height = 64;
        for (int i = 0; i < 64 * 64; ++i)
            skin.levels[0].texels.push_back(((i / 8 + i / 512) & 1) ? 0xFFF0D0B0 : 0xFFE0B090);
        ramp.levels.resize(1);
        ramp.levels[0].width = 256;
        ramp.levels[0].height = 1;
        for (int i = 0; i < 256; ++i)
            ramp.levels[0].texels.push_back(i < 80    ? 0xFF404040
                                            : i < 180 ? 0xFFA0A0A0
                                                      : 0xFFFFFFFF);

        vertexProgram = Build(bench::kSkinVertexProgram, dev::shader::ShaderType::Vertex);
        pixelProgram = Build(bench::kToonPixelProgram, dev::shader::ShaderType::Pixel);
        target.Create(kWidth, kHeight, dev::ColorFormat::X8R8G8B8);
    }

    dev::DrawState State(const dev::shader::Shader* ps) {
        dev::DrawState s;
        s.target = &target;
        s.vertexShader = vertexProgram.get();
        s.pixelShader = ps ? ps : pixelProgram.get();
        s.vsConstants = &vs;
        s.psConstants = &this->ps;
        s.stages[0].texture = &skin;
        s.stages[1].texture = &ramp;
        return s;
    }

    void Frame(dev::Device& device, const dev::DrawState& s) {
        device.Clear(target, 0, 0, kWidth, kHeight, 0xFF304050, 1.0f);
        device.DrawIndexed(s, vertices.data(), static_cast<int>(vertices.size()), ModelLayout(),
                           indices.data(), static_cast<int>(indices.size() / 3));
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

int Workers(const benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    return n > 0 ? n : static_cast<int>(std::thread::hardware_concurrency());
}

void BM_Frame(benchmark::State& state) {
    Scene& scene = TheScene();
    dev::Device device(Workers(state));
    const dev::DrawState s = scene.State(nullptr);
    const std::uint64_t before = device.Stats().pixels;
    for (auto _ : state) scene.Frame(device, s);
    state.counters["workers"] = device.Threads();
    state.counters["pixels"] =
        static_cast<double>(device.Stats().pixels - before) / state.iterations();
    state.counters["triangles"] =
        static_cast<double>(device.Stats().triangles) / state.iterations();
    // Where the frame's time goes, in milliseconds per frame.
    const double perFrame = 1e-6 / static_cast<double>(state.iterations());
    state.counters["vertex_ms"] = static_cast<double>(device.Stats().vertexNanos) * perFrame;
    state.counters["setup_ms"] = static_cast<double>(device.Stats().setupNanos) * perFrame;
    state.counters["pixel_ms"] = static_cast<double>(device.Stats().pixelNanos) * perFrame;
}
BENCHMARK(BM_Frame)->Arg(1)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fixed-function part: the same frame with a pixel program that costs nothing (a C++
// stand-in writing one colour), so that only fetch, clip, setup, raster, interpolation and
// merge remain besides the vertex program.
class FlatPixels : public dev::shader::Shader {
public:
    explicit FlatPixels(const dev::shader::ShaderInfo& like) {
        info_ = like;
        info_.writesDepth = false;
        info_.usesKill = false;
    }
    void RunVertices(const dev::shader::Constants&, dev::shader::VertexJob&) const override {}
    void RunPixels(const dev::shader::Constants&, dev::shader::PixelJob& job) const override {
        for (int c = 0; c < 4; ++c)
            for (int l = 0; l < job.count; ++l) job.colorOut[0].c[c][l] = 0.5f;
    }
};

void BM_SetupRaster(benchmark::State& state) {
    Scene& scene = TheScene();
    const FlatPixels flat(scene.pixelProgram->Info());
    dev::Device device(Workers(state));
    const dev::DrawState s = scene.State(&flat);
    for (auto _ : state) scene.Frame(device, s);
    const double perFrame = 1e-6 / static_cast<double>(state.iterations());
    state.counters["vertex_ms"] = static_cast<double>(device.Stats().vertexNanos) * perFrame;
    state.counters["setup_ms"] = static_cast<double>(device.Stats().setupNanos) * perFrame;
    state.counters["pixel_ms"] = static_cast<double>(device.Stats().pixelNanos) * perFrame;
}
BENCHMARK(BM_SetupRaster)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// One pool run of a few empty tasks per worker, back to back as a draw's phases come: what a
// phase costs before it does any work (hand-out, wake-up, waiting for the last worker).
void BM_PoolRun(benchmark::State& state) {
    dev::raster::WorkerPool pool(Workers(state));
    std::atomic<int> sink{0};
    for (auto _ : state)
        pool.Run(2 * pool.Size(),
                 [&](int index, int) { sink.fetch_add(index, std::memory_order_relaxed); });
    benchmark::DoNotOptimize(sink.load());
}
BENCHMARK(BM_PoolRun)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Clear(benchmark::State& state) {
    Scene& scene = TheScene();
    dev::Device device(Workers(state));
    // Two colours in turn: a clear to the value the target already holds touches only what was
    // drawn since, so the same colour twice would time next to nothing.
    std::uint32_t colour = 0xFF304050;
    for (auto _ : state) {
        colour ^= 0x00010101;
        device.Clear(scene.target, 0, 0, kWidth, kHeight, colour, 1.0f);
    }
}
BENCHMARK(BM_Clear)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VertexStage(benchmark::State& state) {
    Scene& scene = TheScene();
    const dev::shader::Shader& vs = *scene.vertexProgram;
    const int count = static_cast<int>(scene.vertices.size());
    std::vector<dev::shader::Lanes> in(16), out(12);
    for (auto _ : state) {
        for (int first = 0; first < count; first += dev::shader::kLanes) {
            dev::shader::VertexJob job;
            job.count = std::min(dev::shader::kLanes, count - first);
            for (const dev::shader::IOBinding& b : vs.Info().inputs)
                for (int l = 0; l < job.count; ++l) {
                    const ModelVertex& v = scene.vertices[first + l];
                    for (int c = 0; c < 4; ++c) {
                        float value = c == 3 ? 1.0f : 0.0f;
                        switch (b.usage) {
                            case dev::shader::DeclUsage::Position:
                                value = c < 3 ? v.pos[c] : 1.0f;
                                break;
                            case dev::shader::DeclUsage::BlendWeight:
                                value = v.weights[c];
                                break;
                            case dev::shader::DeclUsage::BlendIndices:
                                value = v.bones[c];
                                break;
                            case dev::shader::DeclUsage::Normal:
                                value = c < 3 ? v.normal[c] : 1.0f;
                                break;
                            case dev::shader::DeclUsage::TexCoord:
                                value = c < 2 ? v.uv[c] : value;
                                break;
                            default:
                                break;
                        }
                        in[b.slot].c[c][l] = value;
                    }
                }
            job.inputs = in.data();
            job.outputs = out.data();
            vs.RunVertices(scene.vs, job);
        }
        benchmark::DoNotOptimize(out[0].c[0][0]);
    }
    state.counters["vertices"] = count;
}
BENCHMARK(BM_VertexStage)->Unit(benchmark::kMillisecond);

// The toon program alone over 48,000 pixels in 3,000 batches of four quads.
void BM_PixelStage(benchmark::State& state) {
    Scene& scene = TheScene();
    const dev::shader::Shader& ps = *scene.pixelProgram;
    const dev::DrawState s = scene.State(nullptr);
    std::vector<dev::shader::Lanes> in(12), out(4);
    for (const dev::shader::IOBinding& b : ps.Info().inputs) {
        dev::shader::Lanes& lanes = in[b.slot];
        for (int l = 0; l < dev::shader::kLanes; ++l) {
            const float a = 0.1f * l;
            const float uvn[3][3] = {{0.5f + 0.01f * l, 0.5f, 0},                   // TEXCOORD0
                                     {std::cos(a), 0.2f, -std::sin(a)},             // normal
                                     {std::cos(a), 0.1f * (l / 4), -std::sin(a)}};  // position
            for (int c = 0; c < 3; ++c) lanes.c[c][l] = uvn[b.usageIndex % 3][c];
            lanes.c[3][l] = 1;
        }
    }
    for (auto _ : state) {
        for (int batch = 0; batch < 3000; ++batch) {
            dev::shader::PixelJob job;
            job.count = dev::shader::kLanes;
            job.coverMask = 0xFFFF;
            job.inputs = in.data();
            job.colorOut = out.data();
            job.stages = s.stages;
            ps.RunPixels(scene.ps, job);
        }
        benchmark::DoNotOptimize(out[0].c[0][0]);
    }
    state.counters["pixels"] = 48000;
}
BENCHMARK(BM_PixelStage)->Unit(benchmark::kMillisecond);

}  // namespace
