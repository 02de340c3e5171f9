// body_mesh.h: meshes the body field and gives every vertex its normal, texture coordinates and
// bone weights, and every face its material.
#pragma once

#include <vector>

#include "character.h"
#include "skeleton.h"

namespace chargen {

constexpr double kCellSize = 11.5;  // grid spacing of the mesher, in model units
constexpr int kMaxInfluences = 4;

BodyMesh BuildBodyMesh(const std::vector<Bone>& bones, const std::vector<Primitive>& prims);

// The head's front projection onto the skin texture: the face drawn in the texture covers
// x in [kFaceLeft, kFaceRight] and y in [kFaceBottom, kFaceTop]; everything else is plain skin.
constexpr float kFaceLeft = -49, kFaceRight = 49, kFaceBottom = 576, kFaceTop = 690;

}  // namespace chargen
