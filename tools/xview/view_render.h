// view_render.h: a model rendered off-screen for people who work with models.
//
// No window: the frames are drawn by the library's software device into a render target of the
// asked size, through the library's own model shaders and its default light, from a camera that
// looks at the model the way the demo does (from the front, a little above) and is pulled back
// until the box around every rendered pose fits the picture.
#pragma once

#include <string>
#include <vector>

#include "camera/camera.h"
#include "image/image.h"
#include "model/model.h"

namespace xview {

struct ViewOptions {
    int width = 640, height = 480;
    int animationSet = 0;  // -1, or a model without animations: the file's own pose
    float time = 0;        // of the first frame
    int frames = 1;
    float step = 0;  // time between frames; 0: the set's total time / frames
    std::uint32_t background = 0xFF404040;
};

constexpr int kMaxSide = 8192;
constexpr int kMaxFrames = 10000;

// Loads a .x file and builds its model, textures relative to the file's folder.
int LoadViewModel(const std::string& path, model::Model& out, std::string& error);

// The camera for a box, seen from the demo's direction, for a width x height picture.
camera::Camera FrameCamera(const model::Bounds& box, int width, int height);

// Renders the frames; 0, or -1 with the reason in `error`.
int RenderFrames(model::Model& m, const ViewOptions& options, std::vector<image::Image>& out,
                 std::string& error);

}  // namespace xview
