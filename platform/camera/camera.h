// camera.h: view and projection in the library's conventions (left-handed, row vectors).
//
// Selecting a draw target resets both to the defaults for its size: a perspective projection
// with a 60-degree vertical field of view whose distance d = (h / 2) / tan(30 deg) makes one
// world unit one pixel, near 0.1 d, far d + 20000, and a camera at (w/2, h/2, -d) looking +Z.
#pragma once

#include "core/math.h"

namespace camera {

struct Camera {
    core::Vec3 position;
    core::Vec3 target;
    core::Vec3 up{0, 1, 0};
    core::Mat4 view;
    core::Mat4 projection;
    float fovY = 1.0471976f;  // radians
    float distance = 0;       // d, as a 32-bit float
    float nearZ = 0, farZ = 0;
    int width = 0, height = 0;
};

core::Mat4 LookAtLH(core::Vec3 eye, core::Vec3 target, core::Vec3 up);
core::Mat4 PerspectiveFovLH(float fovY, float aspect, float nearZ, float farZ);

// The defaults for a w x h target: projection, then camera position and target.
void ResetForTarget(Camera& camera, int width, int height);
// Sets position and target with up +Y and rebuilds the view.
void SetPositionTarget(Camera& camera, core::Vec3 position, core::Vec3 target);

}  // namespace camera
