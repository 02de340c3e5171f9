// model_bounds.cpp: where a posed model's skinned vertices lie, for framing a camera on it.
#include <algorithm>

#include "model/model.h"
#include "model/pose.h"

namespace model {

// Skins the vertices on the CPU with the matrices Draw would upload, so the box follows the
// current pose. The model is taken mutable because UpdatePose may rebuild its cache. With no
// vertices, empty stays true.
Bounds PosedBounds(Model& model) {
    UpdatePose(model);
    Bounds b;
    for (const Mesh& mesh : model.meshes) {
        std::vector<core::Mat4> skin(mesh.bones.size());
        for (std::size_t k = 0; k < mesh.bones.size(); ++k)
            skin[k] = SkinningMatrix(model, mesh, static_cast<int>(k));
        for (const Batch& batch : mesh.batches) {
            for (const Vertex& v : batch.vertices) {
                core::Vec3 p{};
                const core::Vec3 src{v.position[0], v.position[1], v.position[2]};
                for (int i = 0; i < kMaxInfluences; ++i) {
                    // Two lookups: the vertex index picks a palette entry, and that entry picks
                    // the mesh bone whose matrix is in skin. Unused influences weigh 0.
                    if (v.weights[i] == 0 || v.bones[i] >= batch.palette.size()) continue;
                    p = p +
                        core::TransformPoint(src, skin[batch.palette[v.bones[i]]]) * v.weights[i];
                }
                // The first vertex seeds both corners, so the initial min and max never widen the
                // box.
                if (b.empty) {
                    b.min = b.max = p;
                    b.empty = false;
                }
                b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
                b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
            }
        }
    }
    return b;
}

}  // namespace model
