// camera.cpp: the view and projection matrices and the defaults that selecting a draw target
// puts back. Both matrices follow the left-handed, row-vector conventions of core/math.h, with
// depth 0 at the near plane and 1 at the far plane.
#include "camera/camera.h"

#include <cmath>

namespace camera {

namespace {
// tan(30 deg) as the library has always written it; d is derived from this constant rather than
// from std::tan so that the default distance is the same float everywhere.
constexpr double kTanHalfDefaultFov = 0.57735026;
constexpr float kDefaultFovY = 1.0471976f;
constexpr double kNearFactor = 0.1;
constexpr double kFarBeyondDistance = 20000.0;
}  // namespace

core::Mat4 LookAtLH(core::Vec3 eye, core::Vec3 target, core::Vec3 up) {
    const core::Vec3 zAxis = core::Normalize(target - eye);
    const core::Vec3 xAxis = core::Normalize(core::Cross(up, zAxis));
    const core::Vec3 yAxis = core::Cross(zAxis, xAxis);
    // The columns hold the camera's axes, the last row the eye moved to the origin.
    const core::Vec3 axes[3] = {xAxis, yAxis, zAxis};
    core::Mat4 m;
    for (int c = 0; c < 3; ++c) {
        m.m[0][c] = axes[c].x;
        m.m[1][c] = axes[c].y;
        m.m[2][c] = axes[c].z;
        m.m[3][c] = -core::Dot(axes[c], eye);
        m.m[c][3] = 0;
    }
    m.m[3][3] = 1;
    return m;
}

core::Mat4 PerspectiveFovLH(float fovY, float aspect, float nearZ, float farZ) {
    const float yScale = static_cast<float>(1.0 / std::tan(static_cast<double>(fovY) * 0.5));
    const float xScale = yScale / aspect;
    const float depthScale = farZ / (farZ - nearZ);
    core::Mat4 m = core::Mat4::Zero();
    m.m[0][0] = xScale;
    m.m[1][1] = yScale;
    m.m[2][2] = depthScale;
    m.m[2][3] = 1;
    m.m[3][2] = -nearZ * depthScale;
    return m;
}

void ResetForTarget(Camera& camera, int width, int height) {
    camera.width = width;
    camera.height = height;
    camera.fovY = kDefaultFovY;
    // NOTE: the half height is halved in integers before the division, so an odd height loses
    // its half pixel here exactly as the centre below does.
    camera.distance = static_cast<float>(static_cast<double>(height / 2) / kTanHalfDefaultFov);
    camera.nearZ = static_cast<float>(static_cast<double>(camera.distance) * kNearFactor);
    camera.farZ = static_cast<float>(static_cast<double>(camera.distance) + kFarBeyondDistance);
    const float aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
    camera.projection = PerspectiveFovLH(camera.fovY, aspect, camera.nearZ, camera.farZ);

    const float centreX = static_cast<float>(width / 2);
    const float centreY = static_cast<float>(height / 2);
    camera.position = {centreX, centreY, -camera.distance};
    camera.target = {centreX, centreY, -camera.distance + 1.0f};
    camera.up = {0, 1, 0};
    camera.view = LookAtLH(camera.position, camera.target, camera.up);
}

void SetPositionTarget(Camera& camera, core::Vec3 position, core::Vec3 target) {
    camera.position = position;
    camera.target = target;
    camera.up = {0, 1, 0};
    camera.view = LookAtLH(position, target, camera.up);
}

}  // namespace camera
