// The model system's costs: building the character from its scene (both encodings), posing and
// skinning bounds, and one whole draw through the library's shaders.
#include <memory>

#include <benchmark/benchmark.h>

#include "api/context.h"
#include "camera/camera.h"
#include "core/file_io.h"
#include "device/device.h"
#include "model/model_draw.h"
#include "model/pose.h"
#include "model/xfile/x_loader.h"

namespace {

const std::string kData = TOON_SOURCE_DIR "/data/";

// The file is read once, before the loop, so disk time stays out of the figure. Each iteration
// parses into a fresh scene and builds a fresh model, and destroying both is timed as well.
void LoadAndBuild(benchmark::State& state, const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!core::ReadFile(path, bytes, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        xfile::XScene scene;
        model::Model m;
        if (xfile::LoadFromMemory(bytes.data(), bytes.size(), path, scene) < 0 ||
            model::BuildModel(scene, nullptr, path, m) < 0) {
            state.SkipWithError("refused");
            return;
        }
        benchmark::DoNotOptimize(m.meshes.data());
    }
    // Total bytes over all iterations, which the library turns into a bytes-per-second rate, so
    // the text and binary encodings can be compared despite different file sizes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Attaches the first animation set, when there is one, so the benchmarks below can move the pose
// by writing attachments[0].time.
model::Model Character() {
    xfile::XScene scene;
    model::Model m;
    xfile::LoadFromFile(kData + "Character.x", scene);
    model::BuildModel(scene, nullptr, "Character.x", m);
    if (!m.animationSets.empty()) m.attachments = {{true, m.animationSets[0], 0, 1}};
    return m;
}

void BM_LoadCharacterText(benchmark::State& state) {
    LoadAndBuild(state, kData + "Character.x");
}
void BM_LoadCharacterBinary(benchmark::State& state) {
    LoadAndBuild(state, TOON_SOURCE_DIR "/tests/data/Character_bin.x");
}

void BM_PoseAndBounds(benchmark::State& state) {
    model::Model m = Character();
    float t = 0;
    for (auto _ : state) {
        m.attachments[0].time = t;
        // The time runs 0, 100, ... 6000 and then restarts at 0, so the loop cycles through 61
        // times instead of measuring a single pose.
        t = t >= 6000 ? 0 : t + 100;
        // The time is written directly into the attachment, so the pose has to be marked stale by
        // hand.
        m.poseDirty = true;
        benchmark::DoNotOptimize(model::PosedBounds(m));
    }
}

void BM_DrawCharacter640x480(benchmark::State& state) {
    api::InitModelShaders();
    model::Model m = Character();
    dev::Device device(static_cast<int>(state.range(0)));
    dev::RenderTarget target;
    target.Create(640, 480, dev::ColorFormat::X8R8G8B8);
    camera::Camera cam;
    // The reset comes first so that the position and target set next are the ones drawn with.
    camera::ResetForTarget(cam, 640, 480);
    camera::SetPositionTarget(cam, {0, 700, -1100}, {0, 350, 0});
    // The context keeps raw pointers to device, target and cam; they are declared before it and so
    // outlive it.
    auto context = std::make_unique<model::DrawContext>();
    context->device = &device;
    context->state.target = &target;
    context->state.vertexShader = api::LibraryVertexShader();
    context->state.pixelShader = api::LibraryPixelShader();
    context->camera = &cam;
    float t = 0;
    for (auto _ : state) {
        // Clearing is part of the timed frame; without it, depth left by the previous iteration
        // would change how many pixels pass.
        target.Clear(0, 0, 640, 480, 0, 1.0f);
        m.attachments[0].time = t;
        t = t >= 6000 ? 0 : t + 100;
        m.poseDirty = true;
        model::Draw(m, *context);
    }
}

}  // namespace

BENCHMARK(BM_LoadCharacterText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCharacterBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoseAndBounds)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawCharacter640x480)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
