/*
 * Turns a parsed X-file mesh into batches that each use one material and a limited bone palette.
 * BuildMesh first gathers the skin weights per source vertex and has KeepLargestInfluences reduce
 * them, then splits the faces into triangles grouped by material. Each group is packed into
 * batches, and a new one starts when the next triangle's bones would overfill the palette. Vertex
 * bone numbers index the batch palette, whose entries index the mesh's bones, which in turn name
 * frames.
 */
#include "model/mesh_batches.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "core/log.h"
#include "model/xfile/x_scene.h"

namespace model {
namespace {

struct Triangle {
    std::uint32_t corner[3];  // source positions
    core::Vec3 normal[3];
};

std::uint8_t ColorByte(float c) {
    // Written as a negation so that NaN gives 0 as well as negative values.
    if (!(c > 0)) return 0;
    if (c >= 1) return 255;
    return static_cast<std::uint8_t>(std::lround(c * 255.0f));
}

// x, y, z, w hold red, green, blue, alpha: (1, 0.5, 0, 1) packs to 0xFFFF8000, as 0.5 * 255 =
// 127.5 rounds to 128.
std::uint32_t PackArgb(core::Vec4 c) {
    return (std::uint32_t{ColorByte(c.w)} << 24) | (std::uint32_t{ColorByte(c.x)} << 16) |
           (std::uint32_t{ColorByte(c.y)} << 8) | std::uint32_t{ColorByte(c.z)};
}

// The bit pattern of a float, so normals can be part of an ordered map key. Comparison is exact,
// and even NaN keeps a consistent order.
std::uint32_t Bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Smooth normals for a mesh that has none: each face's area-weighted normal summed at its
// corners. Faces are clockwise when seen from the front (left-handed).
std::vector<core::Vec3> ComputeNormals(const xfile::XMesh& x) {
    std::vector<core::Vec3> n(x.positions.size());
    for (const auto& face : x.faces) {
        for (std::size_t i = 1; i + 1 < face.size(); ++i) {
            const std::uint32_t a = face[0], b = face[i], c = face[i + 1];
            if (a >= n.size() || b >= n.size() || c >= n.size()) continue;
            // The cross product is twice the triangle's area long, so adding it unnormalised makes
            // large faces weigh more.
            const core::Vec3 fn =
                core::Cross(x.positions[b] - x.positions[a], x.positions[c] - x.positions[a]);
            n[a] = n[a] + fn;
            n[b] = n[b] + fn;
            n[c] = n[c] + fn;
        }
    }
    for (core::Vec3& v : n) v = core::Normalize(v);
    return n;
}

}  // namespace

// Reduces one vertex's weights to the kMaxInfluences largest and scales them to sum to 1; `list`
// is filtered and sorted in place. With room for two, (2, 0.3), (5, 0.2), (2, 0.3) merges to bone
// 2 at 0.6 and bone 5 at 0.2, giving weights 0.75 and 0.25. Returns whether bones were dropped. A
// count of 0 in `out` means no usable weight.
bool KeepLargestInfluences(std::vector<std::pair<int, float>>& list, Influences& out) {
    out = Influences{};
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const std::pair<int, float>& p) {
                                  return !(p.second > 0) || !std::isfinite(p.second);
                              }),
               list.end());
    // One bone named twice for a vertex counts once, with its weights added.
    std::sort(list.begin(), list.end());
    std::vector<std::pair<int, float>> merged;
    for (const auto& p : list) {
        if (!merged.empty() && merged.back().first == p.first)
            merged.back().second += p.second;
        else
            merged.push_back(p);
    }
    const bool trimmed = merged.size() > static_cast<std::size_t>(kMaxInfluences);
    // Stable after the sort by bone, so equal weights favour the lower bone number and the choice
    // is repeatable.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (trimmed) merged.resize(kMaxInfluences);
    float sum = 0;
    for (const auto& p : merged) sum += p.second;
    if (!(sum > 0) || !std::isfinite(sum)) return trimmed;
    out.count = static_cast<int>(merged.size());
    for (int i = 0; i < out.count; ++i) {
        out.bone[i] = merged[i].first;
        out.weight[i] = merged[i].second / sum;
    }
    return trimmed;
}

// Rebuilds `out` from scratch and returns 0. References that do not resolve are tolerated: an
// unknown bone is skipped, a bad frame or material becomes -1, and a triangle with a bad corner is
// dropped.
int BuildMesh(const xfile::XMesh& x, const std::map<std::string, int>& frameIndex,
              int materialCount, int frameCount, const std::string& subject, Mesh& out) {
    out = Mesh{};
    out.name = x.name;
    out.frame = x.frame >= 0 && x.frame < frameCount ? x.frame : -1;
    const std::size_t positionCount = x.positions.size();
    out.vertexCount = static_cast<int>(positionCount);

    // Bones named by the skin, then influences per source vertex.
    std::vector<std::vector<std::pair<int, float>>> raw(positionCount);
    for (const xfile::XSkinWeights& w : x.skinWeights) {
        const auto it = frameIndex.find(w.frameName);
        if (it == frameIndex.end()) {
            core::Log(core::LogArea::Model, "[%s] mesh '%s': bone '%s' names no frame, ignored",
                      subject.c_str(), x.name.c_str(), w.frameName.c_str());
            continue;
        }
        const int bone = static_cast<int>(out.bones.size());
        out.bones.push_back({it->second, w.offset});
        // Lists of unequal length are read only as far as both reach.
        const std::size_t n = std::min(w.vertices.size(), w.weights.size());
        for (std::size_t i = 0; i < n; ++i)
            if (w.vertices[i] < positionCount) raw[w.vertices[i]].push_back({bone, w.weights[i]});
    }
    std::vector<Influences> influences(positionCount);
    bool trimmed = false;
    int ownBone = -1;  // the mesh's own frame, for vertices no bone moves
    for (std::size_t v = 0; v < positionCount; ++v) {
        trimmed |= KeepLargestInfluences(raw[v], influences[v]);
        // Every vertex leaves this loop with at least one influence. The extra bone is added once,
        // on first need, and shared by all such vertices.
        if (influences[v].count == 0) {
            if (ownBone < 0) {
                ownBone = static_cast<int>(out.bones.size());
                out.bones.push_back({out.frame, core::Mat4{}});
            }
            influences[v].count = 1;
            influences[v].bone[0] = ownBone;
            influences[v].weight[0] = 1;
        }
    }
    if (trimmed)
        core::Log(core::LogArea::Model,
                  "[%s] mesh '%s': vertices with more than %d bones keep their %d largest",
                  subject.c_str(), x.name.c_str(), kMaxInfluences, kMaxInfluences);

    // Triangles by material, in file order within each.
    const bool cornerNormals = x.faceNormals.size() == x.faces.size();
    const std::vector<core::Vec3> smooth =
        cornerNormals ? std::vector<core::Vec3>{} : ComputeNormals(x);
    std::map<int, std::vector<Triangle>> byMaterial;
    for (std::size_t f = 0; f < x.faces.size(); ++f) {
        const auto& face = x.faces[f];
        int material = -1;
        // A short material list extends its last entry over the remaining faces: with the list {0,
        // 2}, faces 1, 2 and 3 all get material 2.
        if (!x.faceMaterials.empty())
            material = x.faceMaterials[std::min(f, x.faceMaterials.size() - 1)];
        if (material < 0 || material >= materialCount) material = -1;
        const bool ownNormals = cornerNormals && x.faceNormals[f].size() == face.size();
        // Fans the polygon around its first corner: face {4, 5, 6, 7} gives triangles (4, 5, 6)
        // and (4, 6, 7). Faces with fewer than three corners give none.
        for (std::size_t i = 1; i + 1 < face.size(); ++i) {
            const std::size_t c[3] = {0, i, i + 1};
            Triangle t;
            bool ok = true;
            for (int k = 0; k < 3; ++k) {
                t.corner[k] = face[c[k]];
                ok = ok && t.corner[k] < positionCount;
                if (!ok) break;
                // If the mesh has normals per face but this face's count does not fit its corners,
                // `smooth` was never computed and the normal is zero.
                t.normal[k] = ownNormals ? x.faceNormals[f][c[k]]
                                         : (smooth.empty() ? core::Vec3{} : smooth[t.corner[k]]);
            }
            // Triangles that repeat a position index have no area and are left out.
            if (!ok || t.corner[0] == t.corner[1] || t.corner[1] == t.corner[2] ||
                t.corner[0] == t.corner[2])
                continue;
            byMaterial[material].push_back(t);
        }
    }

    for (auto& [material, triangles] : byMaterial) {
        out.triangleCount += static_cast<int>(triangles.size());
        Batch batch;
        // These two maps describe the current batch only, so flush clears them with it; slots and
        // vertex indices restart at 0.
        std::map<int, int> palette;  // mesh bone -> palette slot
        std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>,
                 std::uint32_t>
            corners;
        auto flush = [&] {
            if (!batch.indices.empty()) out.batches.push_back(std::move(batch));
            batch = Batch{};
            palette.clear();
            corners.clear();
        };
        for (const Triangle& t : triangles) {
            // Counts the distinct bones this triangle would add to the palette. A bone already in
            // the palette, used by an earlier corner or listed earlier for this corner is not
            // counted again.
            int needed = 0;
            for (int k = 0; k < 3; ++k) {
                const Influences& in = influences[t.corner[k]];
                for (int j = 0; j < in.count; ++j) {
                    bool seen = palette.count(in.bone[j]) > 0;
                    for (int kk = 0; kk < k && !seen; ++kk) {
                        const Influences& prev = influences[t.corner[kk]];
                        for (int jj = 0; jj < prev.count; ++jj) seen |= prev.bone[jj] == in.bone[j];
                    }
                    for (int jj = 0; jj < j && !seen; ++jj) seen |= in.bone[jj] == in.bone[j];
                    needed += seen ? 0 : 1;
                }
            }
            // Checked before any corner is written, so a triangle never straddles two batches.
            // With 2 slots left and 3 new bones, the batch is closed and the triangle opens the
            // next.
            if (static_cast<int>(palette.size()) + needed > kPaletteBones) flush();
            // Set after the possible flush, which resets the batch.
            batch.material = material;
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t p = t.corner[k];
                const core::Vec3 n = t.normal[k];
                // Corners share a vertex only if position index and normal bits both match, so a
                // hard edge gets one vertex per normal. Texture coordinates and colour follow from
                // the position index and need no place in the key.
                const auto key = std::make_tuple(p, Bits(n.x), Bits(n.y), Bits(n.z));
                auto found = corners.find(key);
                if (found == corners.end()) {
                    Vertex v{};
                    v.position[0] = x.positions[p].x;
                    v.position[1] = x.positions[p].y;
                    v.position[2] = x.positions[p].z;
                    const Influences& in = influences[p];
                    for (int j = 0; j < in.count; ++j) {
                        auto slot = palette.find(in.bone[j]);
                        if (slot == palette.end()) {
                            slot =
                                palette.emplace(in.bone[j], static_cast<int>(batch.palette.size()))
                                    .first;
                            batch.palette.push_back(in.bone[j]);
                        }
                        v.bones[j] = static_cast<std::uint8_t>(slot->second);
                        v.weights[j] = in.weight[j];
                    }
                    v.normal[0] = n.x;
                    v.normal[1] = n.y;
                    v.normal[2] = n.z;
                    if (p < x.texCoords.size()) {
                        v.texCoord[0] = x.texCoords[p].x;
                        v.texCoord[1] = x.texCoords[p].y;
                    }
                    v.color = p < x.colors.size() ? PackArgb(x.colors[p]) : 0xFFFFFFFFu;
                    found = corners.emplace(key, static_cast<std::uint32_t>(batch.vertices.size()))
                                .first;
                    batch.vertices.push_back(v);
                }
                batch.indices.push_back(found->second);
            }
        }
        // Emits the last, partly filled batch before the next material begins.
        flush();
    }
    return 0;
}

}  // namespace model
