// animation.h: the character's keyframed motions and the pose they give.
//
// Keys are sampled from smooth periodic curves at a fixed step; the last key reuses the first
// key's values, so every cycle closes exactly and the demo's wrap (t -= total once t passes
// total) shows no jump.
#pragma once

#include <vector>

#include "character.h"

namespace chargen {

constexpr std::uint32_t kWalkTotal = 6000;  // 60 frames of 100 units: one second per cycle
constexpr std::uint32_t kWaveTotal = 4800;
constexpr std::uint32_t kWalkKeyStep = 250;  // each step divides its total
constexpr std::uint32_t kWaveKeyStep = 200;

AnimationSet BuildWalk(const std::vector<Bone>& bones);
AnimationSet BuildWave(const std::vector<Bone>& bones);

// Row-vector rotation helpers (left-handed: positive angles turn clockwise looking along +axis
// towards the origin).
core::Mat4 RotationX(double radians);
core::Mat4 RotationY(double radians);
core::Mat4 RotationZ(double radians);
core::Quat QuatFromMatrix(const core::Mat4& m);

// Model-space combined matrix of every bone at time t of a set, sampled the way a player does:
// linear translation, shortest-arc spherical rotation between the two surrounding keys.
std::vector<core::Mat4> PoseAt(const Character& c, const AnimationSet& set, double t);
// The bind pose: every bone at its rest translation.
std::vector<core::Mat4> BindPose(const Character& c);

}  // namespace chargen
