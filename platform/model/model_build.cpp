// model_build.cpp: an xfile::XScene turned into a Model: frames, materials, animation sets.
// Meshes are cut into batches by mesh_batches.cpp.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <span>

#include "core/log.h"
#include "model/mesh_batches.h"
#include "model/model.h"
#include "model/pose.h"
#include "model/xfile/x_scene.h"

namespace model {
namespace {

// Diffuse alpha is fixed at 1, so in a freshly built model only the texture can make a material
// translucent. The texture pointer stays null here; BuildModel fills it from textureName.
Material MakeMaterial(const xfile::XMaterial& x) {
    Material m;
    m.diffuse = {x.faceColor[0], x.faceColor[1], x.faceColor[2], 1.0f};
    m.ambient = {0, 0, 0, 0};
    m.specular = {x.specular.x, x.specular.y, x.specular.z, 1.0f};
    m.emissive = {x.emissive.x, x.emissive.y, x.emissive.z, 1.0f};
    m.power = x.power;
    m.textureName = x.textureFile;
    return m;
}

// Alpha is the top byte of a texel: 0xFEFFFFFF counts as not opaque, 0xFF000000 as opaque. The
// scan stops at the first hit.
bool HasAlpha(const dev::Texture& t) {
    if (t.levels.empty()) return false;
    for (std::uint32_t texel : t.levels[0].texels)
        if ((texel >> 24) != 0xFF) return true;
    return false;
}

// The length must match exactly, and a single NaN or infinity rejects the whole key, which keeps
// such values out of the pose.
bool ValidKeyValues(std::span<const float> v, std::size_t count) {
    if (v.size() != count) return false;
    for (float f : v)
        if (!std::isfinite(f)) return false;
    return true;
}

// Sorts a channel by time and keeps the first of keys with equal times, so sampling can
// binary-search.
template <class T>
void SortKeys(std::vector<Key<T>>& keys) {
    // The sort has to be stable, because std::unique keeps the first of each equal run and that
    // must be the first in file order. Times 5, 0, 5 become 0, 5 with the value of the earlier 5.
    // Times then rise strictly, so FindSpan never divides by a zero interval.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Key<T>& a, const Key<T>& b) { return a.time < b.time; });
    keys.erase(std::unique(keys.begin(), keys.end(),
                           [](const Key<T>& a, const Key<T>& b) { return a.time == b.time; }),
               keys.end());
}

// Spreads the key lists of one animation over the four channels; several lists of one type end up
// merged. An unknown frame name still gives a track, with frame -1, which ComputePose skips.
Track MakeTrack(const xfile::XAnimation& a, const std::map<std::string, int>& frameIndex,
                const std::string& subject) {
    Track t;
    t.frameName = a.frameName;
    const auto it = frameIndex.find(a.frameName);
    t.frame = it != frameIndex.end() ? it->second : -1;
    for (const xfile::XAnimationKeys& k : a.keys) {
        // Times and values pair up by index. The surplus of the longer list is ignored and not
        // counted as dropped.
        const std::size_t n = std::min(k.times.size(), k.values.size());
        // Type 4 is always read as matrices, type 3 only when its first value has 16 floats. Each
        // key's own length is still checked below.
        const bool matrix =
            k.keyType == 4 || (k.keyType == 3 && !k.values.empty() && k.values[0].size() == 16);
        int dropped = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const float time = static_cast<float>(k.times[i]);
            const std::span<const float> v = k.values[i];
            if (k.keyType == 0 && ValidKeyValues(v, 4)) {
                core::Quat q{v[1], v[2], v[3], v[0]};  // the file writes w first
                const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
                // Slerp expects unit quaternions, so the length is divided out here: a written 2,
                // 0, 0, 0 becomes w 1. A zero-length one becomes the default quaternion.
                q = len > 0 ? core::Quat{q.x / len, q.y / len, q.z / len, q.w / len} : core::Quat{};
                t.rotation.push_back({time, q});
            } else if ((k.keyType == 1 || k.keyType == 2) && ValidKeyValues(v, 3)) {
                (k.keyType == 1 ? t.scale : t.position).push_back({time, {v[0], v[1], v[2]}});
            } else if (matrix && ValidKeyValues(v, 16)) {
                core::Mat4 m;
                // Row by row: float 6 goes to row 1, column 2, and floats 12 to 14 fill the
                // translation row.
                for (int e = 0; e < 16; ++e) m.m[e / 4][e % 4] = v[e];
                t.matrix.push_back({time, m});
            } else {
                ++dropped;
            }
        }
        if (dropped > 0)
            core::Log(core::LogArea::Model, "[%s] frame '%s': %d keys of type %u dropped",
                      subject.c_str(), a.frameName.c_str(), dropped, k.keyType);
    }
    // Sorting waits until all lists are read, since more than one can feed a channel. LastTime
    // also depends on it, as it looks only at the last key.
    SortKeys(t.rotation);
    SortKeys(t.scale);
    SortKeys(t.position);
    SortKeys(t.matrix);
    return t;
}

}  // namespace

// The size is widened before the multiplication, so the texel count is not computed in int. All
// texels are opaque, so HasAlpha is false for this texture.
std::shared_ptr<const dev::Texture> WhiteTexture(int size) {
    auto t = std::make_shared<dev::Texture>();
    t->levels.resize(1);
    t->levels[0].width = size;
    t->levels[0].height = size;
    t->levels[0].texels.assign(static_cast<std::size_t>(size) * size, 0xFFFFFFFFu);
    return t;
}

// The folder is put in front as it is, so it must end in a separator. With folder m/ the name
// tex\a.png gives m/tex/a.png and then m/a.png. An empty name gives no candidates.
std::vector<std::string> TextureCandidates(const std::string& folder, const std::string& name) {
    std::string path = name;
    std::replace(path.begin(), path.end(), '\\', '/');
    // Doubled separators come from exporters that escape backslashes twice.
    path.erase(
        std::unique(path.begin(), path.end(), [](char a, char b) { return a == '/' && b == '/'; }),
        path.end());
    std::vector<std::string> out;
    if (path.empty()) return out;
    // A leading slash marks a rooted path, which is tried without the folder.
    out.push_back(path.front() == '/' ? path : folder + path);
    const std::size_t slash = path.find_last_of('/');
    // Without a slash the bare name would repeat the first candidate, and after a trailing slash
    // there is no file name to try.
    if (slash != std::string::npos && slash + 1 < path.size())
        out.push_back(folder + path.substr(slash + 1));
    return out;
}

int Model::TriangleCount() const {
    int n = 0;
    for (const Mesh& m : meshes) n += m.triangleCount;
    return n;
}

int Model::VertexCount() const {
    int n = 0;
    for (const Mesh& m : meshes) n += m.vertexCount;
    return n;
}

int Model::BoneCount() const {
    // A set, because meshes often share bones: a frame used by two meshes counts once. Bones tied
    // to the model root (-1) are not counted.
    std::set<int> frames;
    for (const Mesh& m : meshes)
        for (const Bone& b : m.bones)
            if (b.frame >= 0) frames.insert(b.frame);
    return static_cast<int>(frames.size());
}

const char* RefusalText(BuildRefusal code) {
    switch (code) {
        case BuildRefusal::ParentOutOfOrder:
            return "out of order";
    }
    return "?";
}

// Frames come first because meshes and animation tracks find theirs by name through frameIndex.
// The output is reset at the start and filled in place, so after -1 it holds a partial model that
// must not be used.
int BuildModel(const xfile::XScene& scene, const TextureLoader& loadTexture,
               const std::string& subject, Model& out) {
    out = Model{};
    std::map<std::string, int> frameIndex;  // the first frame of a name wins
    out.frames.reserve(scene.frames.size());
    for (std::size_t i = 0; i < scene.frames.size(); ++i) {
        const xfile::XFrame& f = scene.frames[i];
        Frame frame;
        frame.name = f.name;
        // The loader lists parents first; anything else would make the tree unsafe to combine.
        frame.parent = f.parent >= 0 && static_cast<std::size_t>(f.parent) < i ? f.parent : -1;
        // A negative parent marks a root and passes. Frame 2 naming parent 2 or 5 fails the whole
        // build, because ComputePose needs the parent's matrix finished first.
        if (f.parent >= 0 && frame.parent < 0)
            return core::Fail(core::LogArea::Model, BuildRefusal::ParentOutOfOrder,
                              "[%s] frame %zu names parent %d {}", subject.c_str(), i, f.parent);
        frame.local = f.transform;
        // emplace leaves an existing entry alone, which is what makes the first frame win. Unnamed
        // frames stay out of the lookup.
        if (!frame.name.empty()) frameIndex.emplace(frame.name, static_cast<int>(i));
        out.frames.push_back(std::move(frame));
    }

    for (const xfile::XMaterial& x : scene.materials) out.materials.push_back(MakeMaterial(x));
    if (out.materials.empty()) out.materials.push_back(Material{});
    // Materials that name one texture share it: one read and at most one log line per name.
    std::map<std::string, std::shared_ptr<const dev::Texture>> textures;
    for (Material& m : out.materials) {
        if (m.textureName.empty()) continue;
        // This is a reference into the map, so assigning to it fills the cache. The white
        // replacement is stored too, and a name that failed is not loaded again.
        auto& texture = textures[m.textureName];
        if (!texture) {
            texture = loadTexture ? loadTexture(m.textureName) : nullptr;
            if (!texture || texture->levels.empty() || texture->levels[0].texels.empty()) {
                core::Log(core::LogArea::Model, "[%s] texture '%s' unreadable: white %dx%d used",
                          subject.c_str(), m.textureName.c_str(), kFallbackTextureSize,
                          kFallbackTextureSize);
                texture = WhiteTexture(kFallbackTextureSize);
            }
        }
        m.texture = texture;
        m.textureHasAlpha = HasAlpha(*m.texture);
    }

    for (const xfile::XMesh& x : scene.meshes) {
        Mesh mesh;
        // The material count is the scene's, not that of out.materials: it is 0 when only the
        // default was added above.
        if (BuildMesh(x, frameIndex, static_cast<int>(scene.materials.size()),
                      static_cast<int>(out.frames.size()), subject, mesh) < 0)
            return -1;
        out.meshes.push_back(std::move(mesh));
    }

    for (const xfile::XAnimationSet& xs : scene.animationSets) {
        auto set = std::make_shared<AnimationSet>();
        set->name = xs.name;
        for (const xfile::XAnimation& a : xs.animations) {
            Track t = MakeTrack(a, frameIndex, subject);
            // Tracks bound to no frame do not lengthen the set: with a bound track ending at 10
            // and an unbound one at 30, the total is 10.
            if (t.frame >= 0) set->totalTime = std::max(set->totalTime, t.LastTime());
            set->tracks.push_back(std::move(t));
        }
        out.animationSets.push_back(std::move(set));
    }
    out.poseDirty = true;
    return 0;
}

}  // namespace model
