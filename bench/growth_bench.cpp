// growth_bench.cpp: how the demo frame's cost grows with what it draws.
//
// BM_Characters: 1, 4 and 16 of the demo's character (each skinned and drawn on its own, in a
// square grid; the camera backs off along its line of sight so that the grid stays in view) in
// the 640 x 480 back buffer. BM_TargetSize: the demo frame, one character, in back buffers of
// 640 x 480, 1280 x 720 and 1920 x 1080 (the camera's projection follows the target's shape).
// Each reports, besides the frame time, the work of a frame (triangles handed to the device,
// those drawn after culling, pixels covered) and the time per triangle handed over and per
// pixel covered as "triangle" and "pixel": a cost that grows faster than the work shows as a
// figure per unit that rises along a row. The second argument is the device's workers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <utility>

#include "api/context.h"
#include "core/math.h"
#include "demo_harness.h"
#include "demo_steps.h"
#include "model/model.h"
#include "platform.h"

namespace {

constexpr float kCharacterSpacingX = 500, kCharacterSpacingY = 800;  // the character: ~700 tall
constexpr Vector3 kCameraPosition{0, 700, -1100};                    // the demo's own camera
constexpr Vector3 kCameraTarget{0, 350, 0};

const dev::DrawStats& DeviceStats() {
    return api::Lib().device->Stats();
}

// Per-frame work and the time per unit of it; drawn triangles and pixels from the device's
// totals over the loop.
void Report(benchmark::State& state, const dev::DrawStats& before, int trianglesPerFrame) {
    const dev::DrawStats& after = DeviceStats();
    const double frames = static_cast<double>(state.iterations());
    const double triangles = trianglesPerFrame * frames;
    const double pixels = static_cast<double>(after.pixels - before.pixels);
    state.counters["triangles"] = trianglesPerFrame;
    state.counters["drawn"] = static_cast<double>(after.triangles - before.triangles) / frames;
    state.counters["pixels"] = pixels / frames;
    using benchmark::Counter;
    state.counters["triangle"] = Counter(triangles, Counter::kIsRate | Counter::kInvert);
    state.counters["pixel"] = Counter(pixels, Counter::kIsRate | Counter::kInvert);
}

void BM_Characters(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    DemoHarness run("growth_bench", {}, static_cast<int>(state.range(1)));
    if (run.Error()) {
        state.SkipWithError(run.Error());
        return;
    }
    model::Model* character =
        api::Lib().handles.Get<model::Model>(run.Scene().modelHandle, core::HandleKind::Model);
    const int side = static_cast<int>(std::lround(std::sqrt(count)));
    const float back = static_cast<float>(side);
    SetCameraPositionTarget(Vector3{kCameraTarget.x + (kCameraPosition.x - kCameraTarget.x) * back,
                                    kCameraTarget.y + (kCameraPosition.y - kCameraTarget.y) * back,
                                    kCameraTarget.z + (kCameraPosition.z - kCameraTarget.z) * back},
                            kCameraTarget);
    auto place = [&](int k) {
        const float centre = (static_cast<float>(side) - 1) / 2;
        character->world =
            core::Translation({(static_cast<float>(k % side) - centre) * kCharacterSpacingX,
                               (static_cast<float>(k / side) - centre) * kCharacterSpacingY, 0});
        character->poseDirty = true;
    };
    const dev::DrawStats before = DeviceStats();
    for (auto _ : state) {
        ClearDrawTarget(nullptr);
        StepLights(run.Scene());
        place(0);
        StepCharacter(run.Scene());  // advances the animation and draws the first
        for (int k = 1; k < count; ++k) {
            place(k);
            DrawModel(run.Scene().modelHandle);
        }
    }
    Report(state, before, count * character->TriangleCount());
    character->world = core::Mat4::Identity();
}
BENCHMARK(BM_Characters)
    ->ArgsProduct({{1, 4, 16}, {1, 4}})
    ->ArgNames({"characters", "workers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_TargetSize(benchmark::State& state) {
    const int height = static_cast<int>(state.range(0));
    const int width = height == 480 ? 640 : height * 16 / 9;  // 4:3, else 16:9
    DemoHarness run("growth_bench", {}, static_cast<int>(state.range(1)));
    if (run.Error()) {
        state.SkipWithError(run.Error());
        return;
    }
    // The library's back buffer is the screen's size; this one stands in for it while the
    // benchmark runs, and the selection and camera are made again for its shape.
    api::Library& lib = api::Lib();
    dev::RenderTarget target;
    target.Create(width, height, lib.back.format);
    std::swap(lib.back, target);
    SelectDrawTarget(kDrawTargetBack);
    PlaceCamera(run.Scene());
    const dev::DrawStats before = DeviceStats();
    for (auto _ : state) {
        ClearDrawTarget(nullptr);
        StepLights(run.Scene());
        StepCharacter(run.Scene());
    }
    Report(state, before,
           api::Lib()
               .handles.Get<model::Model>(run.Scene().modelHandle, core::HandleKind::Model)
               ->TriangleCount());
    std::swap(lib.back, target);
    SelectDrawTarget(kDrawTargetBack);
}
BENCHMARK(BM_TargetSize)
    ->ArgsProduct({{480, 720, 1080}, {1, 4}})
    ->ArgNames({"height", "workers"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
