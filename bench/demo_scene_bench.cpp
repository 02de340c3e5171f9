// demo_scene_bench.cpp: the cost of one frame of the demo itself: the character from
// data/Character.x, skinned and drawn through the toon shader pair with the ramp, lit by the
// orbiting rig, into the 640 x 480 back buffer. A frame is what the loop does between two
// presents: clear, move the lights, advance the animation, draw. Run with 1 worker and with one
// per core (the argument; 0 = per core).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "demo_steps.h"
#include "platform.h"

namespace {

// The demo reads its files from the working directory and writes Log.txt there: give it a
// scratch one with copies of the data.
std::filesystem::path ScratchRunDirectory() {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "toon_demo_scene_bench";
    fs::create_directories(dir);
    for (const char* name :
         {"SkinMesh4_DirSpotPointLight_ToonVS.vso", "SkinMesh4_DirSpotPointLight_ToonPS.pso",
          "GradTex.bmp", "Character.x", "CharacterSkin.bmp"})
        fs::copy_file(fs::path(TOON_SOURCE_DIR) / "data" / name, dir / name,
                      fs::copy_options::overwrite_existing);
    return dir;
}

void BM_DemoFrame(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    const std::string threads = std::to_string(state.range(0));
    if (state.range(0) > 0)
        setenv("PLATFORM_THREADS", threads.c_str(), 1);
    else
        unsetenv("PLATFORM_THREADS");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(ScratchRunDirectory());
    ChangeWindowMode(1);
    if (InitLibrary() < 0 || GetShaderCapability() < 200) {
        state.SkipWithError("library did not start");
        std::filesystem::current_path(previous);
        return;
    }
    DemoScene scene;
    LoadShadersAndRamp(scene);
    SetUpCharacter(scene);
    BindShaders(scene);
    SetUpLights(scene);
    SelectDrawTarget(kDrawTargetBack);
    PlaceCamera(scene);
    if (scene.modelHandle < 0 || scene.vertexShaderHandle < 0 || scene.pixelShaderHandle < 0)
        state.SkipWithError("the demo's data did not load");
    for (auto _ : state) {
        ClearDrawTarget(nullptr);
        StepLights(scene);
        StepCharacter(scene);
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    ReleaseLights(scene);
    ReleaseShadersAndRamp(scene);
    ReleaseCharacter(scene);
    EndLibrary();
    unsetenv("PLATFORM_THREADS");
    std::filesystem::current_path(previous);
}
BENCHMARK(BM_DemoFrame)->Arg(1)->Arg(4)->Arg(8)->Arg(15)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
