// demo_harness.cpp: the shared demo run (demo_harness.h says what it is for).
#include "demo_harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "api/context.h"
#include "demo_steps.h"
#include "image/image.h"
#include "platform.h"

const char* const kDemoFiles[5] = {"SkinMesh4_DirSpotPointLight_ToonVS.vso",
                                   "SkinMesh4_DirSpotPointLight_ToonPS.pso", "GradTex.bmp",
                                   "Character.x", "CharacterSkin.bmp"};

// The order matters: drivers, thread count and runtime directory go into the environment before
// InitLibrary, and the data files are in the new working directory before the scene loads them by
// name.
DemoHarness::DemoHarness(const std::string& runName, const std::vector<std::string>& omit,
                         int workers) {
    namespace fs = std::filesystem;
    // The last argument, 0, keeps a value the caller has already set, so a run can still choose
    // another driver.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (workers >= 0) {
        // An empty previousThreads_ means the variable was unset; threadsChanged_ tells that apart
        // from a variable left alone, so the destructor knows whether to unset it.
        if (const char* previous = std::getenv("PLATFORM_THREADS")) previousThreads_ = previous;
        threadsChanged_ = true;
        if (workers > 0)
            setenv("PLATFORM_THREADS", std::to_string(workers).c_str(), 1);
        else
            unsetenv("PLATFORM_THREADS");
    }
    // A directory a process, which is also the run's runtime directory: two runs at once (a
    // benchmark beside the tests, say) neither copy over each other's files nor hold each other
    // off with the library's single-instance lock.
    dir_ = fs::path(TOON_BINARY_DIR) / "scratch_demo" / (runName + "." + std::to_string(getpid()));
    const fs::path& dir = dir_;
    // Clears what an earlier run with the same name and process id may have left, such as a file
    // now named in omit.
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) previousRuntime_ = runtime;
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    for (const char* name : kDemoFiles) {
        if (std::find(omit.begin(), omit.end(), name) != omit.end()) continue;
        const fs::path from = fs::path(TOON_SOURCE_DIR) / "data" / name;
        // A file missing from data/ is passed over without an exception; Error() then reports the
        // handles that failed to load.
        if (fs::exists(from)) fs::copy_file(from, dir / name);
    }
    previousDir_ = fs::current_path();
    fs::current_path(dir);

    ChangeWindowMode(1);
    // An early return leaves started_ false. The destructor still runs, ends the library and
    // restores the environment, but skips the scene's releases.
    if (InitLibrary() < 0 || GetShaderCapability() < 200) return;
    started_ = true;
    // The order of WinMain's scene set-up.
    LoadShadersAndRamp(scene_);
    SetUpCharacter(scene_);
    BindShaders(scene_);
    SetUpLights(scene_);
    SelectDrawTarget(kDrawTargetBack);
    PlaceCamera(scene_);
    ProcessMessages();
}

// Undoes the constructor: scene resources go before the library that holds them, and the process
// leaves the scratch directory before it is deleted.
DemoHarness::~DemoHarness() {
    if (started_) {
        ReleaseLights(scene_);
        ReleaseShadersAndRamp(scene_);
        ReleaseCharacter(scene_);
    }
    EndLibrary();
    if (threadsChanged_) {
        if (previousThreads_)
            setenv("PLATFORM_THREADS", previousThreads_->c_str(), 1);
        else
            unsetenv("PLATFORM_THREADS");
    }
    if (previousRuntime_)
        setenv("XDG_RUNTIME_DIR", previousRuntime_->c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::current_path(previousDir_);
    // Taking an error_code keeps a failed removal from throwing out of the destructor, which would
    // end the process.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

const char* DemoHarness::Error() const {
    if (!started_) return "library did not start";
    if (scene_.modelHandle < 0 || scene_.vertexShaderHandle < 0 || scene_.pixelShaderHandle < 0)
        return "the demo's data did not load";
    return nullptr;
}

void DemoHarness::Frame() {
    ClearDrawTarget(nullptr);
    StepLights(scene_);
    StepCharacter(scene_);
    // Counted before the dump, so the first picture is frame_001.png.
    ++frame_;
    // TOON_DUMP_FRAMES=DIR keeps every frame as DIR/frame_NNN.png, to look at the demo headless.
    if (const char* dir = std::getenv("TOON_DUMP_FRAMES")) {
        image::Image img{Back().width, Back().height, Pixels()};
        // Pixels() clears the top byte, which a PNG would show as fully transparent; this makes
        // the picture opaque.
        for (std::uint32_t& p : img.argb) p |= 0xFF000000u;
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%03d.png", frame_);
        image::WritePng(std::string(dir) + name, img);
    }
}

// The target is a total, not a number of extra passes: after 10 passes, FramesUntil(30) runs 20
// more and FramesUntil(5) runs none.
void DemoHarness::FramesUntil(int frame) {
    while (frame_ < frame) Frame();
}

// Steps neither lights nor character and leaves frame_ as it is, so repeated calls draw the same
// moment.
void DemoHarness::Redraw() {
    ClearDrawTarget(nullptr);
    DrawModel(scene_.modelHandle);
}

// Refers to the library's own buffer, so later drawing shows through it; Pixels() returns a copy
// that stays as it was.
const dev::RenderTarget& DemoHarness::Back() const {
    return api::Lib().back;
}

std::vector<std::uint32_t> DemoHarness::Pixels() const {
    const dev::RenderTarget& t = Back();
    std::vector<std::uint32_t> out(static_cast<size_t>(t.width) * t.height);
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) out[y * t.width + x] = t.ReadArgb(x, y) & 0xFFFFFF;
    return out;
}
