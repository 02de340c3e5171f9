// The promises an XScene makes to the model system, checked on any loaded scene: the corpus test
// and the fuzz targets use it as their oracle. Returns an empty string when every one holds.
#pragma once

#include <cmath>
#include <string>

#include "model/xfile/x_scene.h"

namespace xtest {

// The checks are ordered so that each index is proven before it is used: faceMaterials[f] and
// faceNormals[f] are read only after their sizes were matched against faces. The first broken rule
// returns at once, so the text names one rule, not every one that fails nor the element at fault.
inline std::string BrokenPromise(const xfile::XScene& s) {
    // A parent must have a smaller index than its child, so one forward pass can combine
    // transforms and no cycle can exist. Frame 0 can therefore only have parent -1.
    for (std::size_t i = 0; i < s.frames.size(); ++i)
        if (s.frames[i].parent < -1 || s.frames[i].parent >= int(i))
            return "frame parent after its child";
    for (const xfile::XMesh& m : s.meshes) {
        const std::size_t nv = m.positions.size();
        for (const core::Vec3& p : m.positions)
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                return "position not finite";
        // -1 means no frame. The cast to int keeps the comparison signed; against a size_t, -1
        // would turn into a huge value and be refused.
        if (m.frame < -1 || m.frame >= int(s.frames.size())) return "mesh frame out of range";
        if (m.faceMaterials.size() != m.faces.size()) return "faceMaterials not parallel to faces";
        // Normals, texture coordinates and colors are optional: empty passes, but a partly filled
        // list does not.
        if (!m.faceNormals.empty() && m.faceNormals.size() != m.faces.size())
            return "faceNormals not parallel to faces";
        if (!m.texCoords.empty() && m.texCoords.size() != nv) return "texCoords not per vertex";
        if (!m.colors.empty() && m.colors.size() != nv) return "colors not per vertex";
        for (std::size_t f = 0; f < m.faces.size(); ++f) {
            if (m.faces[f].size() < 3) return "face with fewer than 3 corners";
            for (std::uint32_t v : m.faces[f])
                if (v >= nv) return "face index out of range";
            if (!m.faceNormals.empty() && m.faceNormals[f].size() != m.faces[f].size())
                return "face normals not per corner";
            if (m.faceMaterials[f] < -1 || m.faceMaterials[f] >= int(s.materials.size()))
                return "face material out of range";
        }
        for (const xfile::XSkinWeights& w : m.skinWeights) {
            if (w.vertices.size() != w.weights.size()) return "skin weights not parallel";
            for (std::uint32_t v : w.vertices)
                if (v >= nv) return "skin vertex out of range";
        }
    }
    for (const xfile::XAnimationSet& set : s.animationSets)
        for (const xfile::XAnimation& a : set.animations)
            for (const xfile::XAnimationKeys& k : a.keys) {
                // Type 0 carries 4 values per key, type 4 carries 16, types 1 and 2 carry 3. Type
                // 3 also gets 3 here, but the next line refuses it.
                const std::size_t n = k.keyType == 0 ? 4 : k.keyType == 4 ? 16 : 3;
                if (k.keyType == 3 || k.keyType > 4) return "key type not 0, 1, 2 or 4";
                if (k.times.empty() || k.times.size() != k.values.size())
                    return "keys not parallel";
                for (std::size_t i = 0; i < k.times.size(); ++i) {
                    if (k.values[i].size() != n) return "key value count does not fit its type";
                    // Strictly increasing: two keys at the same time fail too, so the gap between
                    // neighbours is never zero.
                    if (i > 0 && k.times[i] <= k.times[i - 1]) return "key times not increasing";
                }
            }
    return "";
}

}  // namespace xtest
