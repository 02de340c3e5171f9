// model_support.h: small hand-made scenes for the model tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/math.h"
#include "model/model.h"
#include "model/xfile/x_scene.h"

namespace modeltest {

core::Quat RotationZ(float angle);  // unit quaternion about +Z
bool Near(const core::Mat4& a, const core::Mat4& b, float eps = 1e-5f);

// A two-frame chain "root" -> "arm" with one quad mesh on root, skinned half to each frame.
xfile::XScene ArmScene();

// An animation set whose one track rotates "arm" about Z from 0 at time 0 to `angle` at `end`.
xfile::XAnimationSet ArmSwing(float angle, std::uint32_t end);

int Build(const xfile::XScene& scene, model::Model& out);  // no textures

std::vector<std::uint8_t> OnePixelBmp(std::uint8_t r, std::uint8_t g, std::uint8_t b);  // 24-bit

}  // namespace modeltest
