// pose.h: key sampling and the frame matrices of a pose.
//
// Rotation keys are interpolated by slerp along the shorter arc, scale and position linearly,
// matrix keys element by element; times before the first key hold the first, after the last
// hold the last. A pose replaces the local matrix of every animated frame and combines the
// tree top-down (combined = local * combined(parent)). Skinning matrices are offset times the
// combined matrix, the model's world matrix included.
#pragma once

#include <vector>

#include "core/math.h"
#include "model/model.h"

namespace model {

core::Quat Slerp(core::Quat a, core::Quat b, float f);
core::Quat QuatFromMatrix(const core::Mat4& m);  // rotation part of an orthonormal 3x3

// The bind pose taken apart: scale, rotation, translation (a mirror goes into scale x).
void Decompose(const core::Mat4& m, core::Vec3& scale, core::Quat& rotation,
               core::Vec3& translation);
core::Mat4 Compose(core::Vec3 scale, core::Quat rotation, core::Vec3 translation);

// The local matrix of the track's frame at `time`, given that frame's bind-pose matrix.
core::Mat4 SampleTrack(const Track& track, float time, const core::Mat4& bindLocal);

// Local matrices for the attachments' times (bind pose where nothing animates), then combined
// matrices, parents first, the model's world matrix at the root.
void ComputePose(const Model& model, std::vector<core::Mat4>& combined);

// Recomputes the pose cache when an attachment time has changed since the last call.
void UpdatePose(Model& model);

core::Mat4 SkinningMatrix(const Model& model, const Mesh& mesh, int bone);

}  // namespace model
