// preview.h: a tiny flat-shaded software view of the character, for looking at the output.
//
// It draws the skinned mesh as the demo's camera sees it (eye (0, 700, -1100), target
// (0, 350, 0), 60 degree vertical field of view, 640 x 480), culling counter-clockwise faces the
// way the device does, so a wrongly wound face shows up as a hole.
#pragma once

#include <string>
#include <vector>

#include "character.h"
#include "skin_texture.h"

namespace chargen {

struct PreviewOptions {
    int animationSet = -1;  // -1: bind pose
    double time = 0;
    double yaw = 0;   // turns the model about +Y before viewing, radians
    double zoom = 1;  // focal length factor, for a closer look
};

// Skinned positions of every vertex for the given pose (bind pose when set < 0).
std::vector<core::Vec3> SkinnedPositions(const Character& c, int set, double time);

Image RenderPreview(const Character& c, const Image& skin, const PreviewOptions& options);

// Binary PPM (P6).
std::vector<std::uint8_t> EncodePpm(const Image& image);

}  // namespace chargen
