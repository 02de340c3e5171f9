// Runs the demo headless, step by step as WinMain does, in a scratch working directory that
// holds copies of the data files (so Log.txt and missing-file variants never touch data/).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "demo_scene.h"
#include "device/target/render_target.h"

class DemoHarness {
public:
    // `omit` names data files to leave out of the working directory.
    explicit DemoHarness(const std::string& runName, const std::vector<std::string>& omit = {});
    ~DemoHarness();
    DemoHarness(const DemoHarness&) = delete;
    DemoHarness& operator=(const DemoHarness&) = delete;

    bool Started() const { return started_; }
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
    std::filesystem::path previousDir_;
    DemoScene scene_;
    bool started_ = false;
    int frame_ = 0;
};

// The data files the demo reads, and the texture its model names.
extern const char* const kDemoFiles[5];
