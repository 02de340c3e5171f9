// demo_scene_bench.cpp: the cost of one frame of the demo itself: the character from
// data/Character.x, skinned and drawn through the toon shader pair with the ramp, lit by the
// orbiting rig, into the 640 x 480 back buffer. A frame is what the loop does between two
// presents: clear, move the lights, advance the animation, draw. Run with 1 to 15 workers (the
// argument; 0 = per core). The device's own phase times show where a frame's wall time goes: what
// the frame spends outside them is the clear and the demo's own work on the calling thread.
#include <benchmark/benchmark.h>

#include "api/context.h"
#include "demo_harness.h"
#include "demo_steps.h"
#include "platform.h"

namespace {

void BM_DemoFrame(benchmark::State& state) {
    DemoHarness run("demo_scene_bench", {}, static_cast<int>(state.range(0)));
    if (run.Error()) {
        state.SkipWithError(run.Error());
        return;
    }
    const dev::DrawStats before = api::Lib().device->Stats();
    for (auto _ : state) {
        ClearDrawTarget(nullptr);
        StepLights(run.Scene());
        StepCharacter(run.Scene());
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    const dev::DrawStats& after = api::Lib().device->Stats();
    const double perFrame = 1e-6 / static_cast<double>(state.iterations());
    state.counters["vertex_ms"] =
        static_cast<double>(after.vertexNanos - before.vertexNanos) * perFrame;
    state.counters["setup_ms"] =
        static_cast<double>(after.setupNanos - before.setupNanos) * perFrame;
    state.counters["pixel_ms"] =
        static_cast<double>(after.pixelNanos - before.pixelNanos) * perFrame;
}
BENCHMARK(BM_DemoFrame)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(15)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
