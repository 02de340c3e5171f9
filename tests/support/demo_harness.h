// demo_harness.h: the demo run headless, step by step as WinMain does, on SDL's dummy drivers,
// for the demo's tests and the benchmarks that time its scene (one set-up, so both measure the
// same thing).
//
// The demo reads its files from the working directory and writes Log.txt there, so a run works
// in a scratch directory of its own (under the build tree, removed at the end) that holds copies of
// the data files: Log.txt and missing-file variants never touch data/.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "demo_scene.h"
#include "device/target/render_target.h"

class DemoHarness {
public:
    // `omit` names data files to leave out of the working directory. `workers` > 0 starts the
    // library with that many device threads and 0 with its default; -1 leaves PLATFORM_THREADS
    // as the caller set it.
    explicit DemoHarness(const std::string& runName, const std::vector<std::string>& omit = {},
                         int workers = -1);
    ~DemoHarness();
    DemoHarness(const DemoHarness&) = delete;
    DemoHarness& operator=(const DemoHarness&) = delete;

    bool Started() const { return started_; }
    // Null when the library and the demo's data came up, else what did not.
    const char* Error() const;
    // One pass of the frame loop without the present: clear, move the lights, animate, draw.
    void Frame();
    void FramesUntil(int frame);  // runs passes until `frame` passes have been made
    // Draws the current pose again, with the current lights, into a cleared back buffer.
    void Redraw();
    int FrameNumber() const { return frame_; }

    DemoScene& Scene() { return scene_; }
    const dev::RenderTarget& Back() const;
    std::vector<std::uint32_t> Pixels() const;  // 0x00RRGGBB, row-major, top row first

private:
    std::filesystem::path dir_;
    std::filesystem::path previousDir_;
    std::optional<std::string> previousRuntime_;  // what XDG_RUNTIME_DIR was before
    std::optional<std::string> previousThreads_;  // what PLATFORM_THREADS was before
    bool threadsChanged_ = false;
    DemoScene scene_;
    bool started_ = false;
    int frame_ = 0;
};

// The data files the demo reads, and the texture its model names.
extern const char* const kDemoFiles[5];
