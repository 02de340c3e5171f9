// mesh_batches.h: one .x mesh cut into draw batches.
//
// Faces are fan-triangulated (degenerate triangles dropped) and grouped by material; within a
// material, triangles are taken in file order into a batch until its bone palette would pass
// kPaletteBones, then a new batch starts. Each batch carries its own vertices, one per distinct
// (position, normal) corner, with bone indices local to its palette.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "model/model.h"

namespace xfile {
struct XMesh;
}

namespace model {

// Influences of one source vertex, at most kMaxInfluences, weights summing to 1.
struct Influences {
    int count = 0;
    int bone[kMaxInfluences] = {};  // indices into Mesh::bones
    float weight[kMaxInfluences] = {};
};

// Keeps the largest four influences (ties by lower bone index) and renormalises them; drops
// weights that are not finite and positive. Returns true when more than four were given.
bool KeepLargestInfluences(std::vector<std::pair<int, float>>& list, Influences& out);

// Returns 0, or -1 (logged) when the mesh cannot be drawn safely.
int BuildMesh(const xfile::XMesh& x, const std::map<std::string, int>& frameIndex,
              int materialCount, int frameCount, const std::string& subject, Mesh& out);

}  // namespace model
