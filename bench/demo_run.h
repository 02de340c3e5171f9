// demo_run.h: the demo's scene in the real library on SDL's dummy video driver, for benchmarks.
//
// The demo reads its files from the working directory and writes Log.txt there, so a run works
// in a scratch directory with copies of the data. The library starts with `workers` device
// threads (0: its default) and the scene is built in WinMain's order.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "demo_steps.h"
#include "platform.h"

class DemoRun {
public:
    explicit DemoRun(int workers) {
        namespace fs = std::filesystem;
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        if (workers > 0)
            setenv("PLATFORM_THREADS", std::to_string(workers).c_str(), 1);
        else
            unsetenv("PLATFORM_THREADS");
        // One directory a process: two benchmarks running at once must not copy over each
        // other's files while one of them loads them, nor hold each other off with the
        // library's single-instance lock, which lives in the runtime directory.
        dir_ = fs::temp_directory_path() / ("toon_demo_bench_run." + std::to_string(getpid()));
        const fs::path& dir = dir_;
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) savedRuntime_ = runtime;
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        for (const char* name :
             {"SkinMesh4_DirSpotPointLight_ToonVS.vso", "SkinMesh4_DirSpotPointLight_ToonPS.pso",
              "GradTex.bmp", "Character.x", "CharacterSkin.bmp"})
            fs::copy_file(fs::path(TOON_SOURCE_DIR) / "data" / name, dir / name,
                          fs::copy_options::overwrite_existing);
        previous_ = fs::current_path();
        fs::current_path(dir);
        ChangeWindowMode(1);
        if (InitLibrary() < 0 || GetShaderCapability() < 200) return;
        started_ = true;
        LoadShadersAndRamp(scene);
        SetUpCharacter(scene);
        BindShaders(scene);
        SetUpLights(scene);
        SelectDrawTarget(kDrawTargetBack);
        PlaceCamera(scene);
    }
    ~DemoRun() {
        if (started_) {
            ReleaseLights(scene);
            ReleaseShadersAndRamp(scene);
            ReleaseCharacter(scene);
        }
        EndLibrary();
        unsetenv("PLATFORM_THREADS");
        if (savedRuntime_.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    DemoRun(const DemoRun&) = delete;
    DemoRun& operator=(const DemoRun&) = delete;

    // Empty when the library or the demo's data did not come up.
    const char* Error() const {
        if (!started_) return "library did not start";
        if (scene.modelHandle < 0 || scene.vertexShaderHandle < 0 || scene.pixelShaderHandle < 0)
            return "the demo's data did not load";
        return nullptr;
    }

    DemoScene scene;

private:
    bool started_ = false;
    std::filesystem::path previous_;
    std::filesystem::path dir_;
    std::string savedRuntime_;
};
