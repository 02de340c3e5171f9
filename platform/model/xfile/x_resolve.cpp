// x_resolve.cpp: what the standard templates mean, applied to the object tree.
//
// Index of this file:
//   [SECTION] values: a cursor over an object's values with checked counts
//   [SECTION] materials: every Material object in file order, named ones by first name
//   [SECTION] meshes: positions, faces, normals, texture coordinates, colours, material lists,
//   skins [SECTION] frames and animation [SECTION] after the walk: bones that name no frame, more
//   than four influences
//
// Values are read by schema: exactly as many as the template and the counts read so far ask for.
// A count that claims more values than its object holds refuses the file, so nothing is ever
// reserved for a count the data cannot back. Bad indices only drop what they point from.
#include "model/xfile/x_resolve.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/log.h"
#include "model/xfile/x_names.h"

namespace xfile {

namespace {

bool TypeIs(const XNode& node, std::string_view type) {
    return !node.isReference && EqualsNoCase(node.type, type);
}

// Thrown inside the resolver only and turned into an XResult at its boundary.
struct Refusal {
    XResult result;
    std::uint32_t where;
    std::string detail;
};

// [SECTION] values

// The children of a node, in file order.
class Children {
public:
    Children(const XDocument& doc, std::uint32_t node) : doc_(doc), node_(node) {}
    struct It {
        const XDocument* doc;
        std::uint32_t i;
        std::pair<std::uint32_t, const XNode&> operator*() const { return {i, doc->nodes[i]}; }
        It& operator++() {
            i = doc->nodes[i].end;
            return *this;
        }
        bool operator!=(const It& o) const { return i != o.i; }
    };
    It begin() const { return {&doc_, node_ + 1}; }
    It end() const { return {&doc_, doc_.nodes[node_].end}; }

private:
    const XDocument& doc_;
    std::uint32_t node_;
};

// A node's own values in order: its value range with its children's ranges left out.
class Values {
public:
    Values(const XDocument& doc, std::uint32_t node, int& nonFinite)
        : doc_(doc),
          node_(doc.nodes[node]),
          nonFinite_(nonFinite),
          pos_(node_.valueBegin),
          child_(node + 1),
          left_(node_.ownValues),
          mask_(doc.values.BlockMask()) {}

    std::size_t Remaining() const { return left_; }

    [[gnu::always_inline]] std::uint32_t Uint(const char* what) {
        const XValue v = Take(what);
        switch (v.tag) {
            case ValueTag::Uint:
                return v.payload;
            case ValueTag::NegZero:
                return 0;
            case ValueTag::String:
                Refuse(XResult::BadString, what);
            default:
                Refuse(XResult::BadNumber, what);
        }
    }

    // Non-finite values (C runtime NaN printouts, overflowing literals) become 0 and are counted.
    [[gnu::always_inline]] float Float(const char* what) {
        const XValue v = Take(what);
        switch (v.tag) {
            case ValueTag::Uint:
                return float(v.payload);
            case ValueTag::Float: {
                float f;
                std::memcpy(&f, &v.payload, 4);
                return f;
            }
            case ValueTag::NegZero:
                return -0.0f;
            case ValueTag::NonFinite:
                ++nonFinite_;
                return 0.0f;
            case ValueTag::String:
                break;
        }
        Refuse(XResult::BadString, what);
    }

    std::string_view String(const char* what) {
        const XValue v = Take(what);
        if (v.tag != ValueTag::String) Refuse(XResult::BadString, what);
        return doc_.strings[v.payload];
    }

    bool NextIsString() {
        if (left_ == 0) return false;
        if (pos_ >= runEnd_) Refill();
        return tagBlock_[pos_ & doc_.values.BlockMask()] == ValueTag::String;
    }

    // A count of items of `perItem` values each, checked against the values that are left.
    std::uint32_t Count(const char* what, std::size_t perItem, std::size_t extra = 0) {
        const std::uint32_t n = Uint(what);
        if (std::uint64_t(n) * perItem + extra > Remaining()) Refuse(XResult::CountTooLarge, what);
        return n;
    }

    core::Vec3 Vec3(const char* what) {
        core::Vec3 r;
        r.x = Float(what);
        r.y = Float(what);
        r.z = Float(what);
        return r;
    }

    core::Mat4 Matrix(const char* what) {
        core::Mat4 m;
        for (auto& row : m.m)
            for (float& e : row) e = Float(what);
        return m;
    }

    [[noreturn, gnu::cold, gnu::noinline]] void Refuse(XResult result, const char* what) const {
        std::string detail = std::string(what) + " in " + std::string(node_.type);
        if (!node_.name.empty()) detail += " '" + std::string(node_.name) + "'";
        throw Refusal{result, node_.where, detail};
    }

private:
    // Past the children that start at pos_, then the run of own values up to the next child or
    // the end of the value block. Only called with own values left, so the run is not empty.
    [[gnu::noinline]] void Refill() {
        while (child_ < node_.end && doc_.nodes[child_].valueBegin <= pos_) {
            const XNode& child = doc_.nodes[child_];
            if (child.valueEnd > pos_) pos_ = child.valueEnd;
            child_ = child.end;
        }
        const std::uint32_t next =
            child_ < node_.end ? doc_.nodes[child_].valueBegin : node_.valueEnd;
        const std::uint32_t blockEnd = std::uint32_t((pos_ | doc_.values.BlockMask()) + 1);
        runEnd_ = next < blockEnd ? next : blockEnd;
        tagBlock_ = doc_.values.TagBlock(pos_);
        payloadBlock_ = doc_.values.PayloadBlock(pos_);
    }

    [[gnu::always_inline]] XValue Take(const char* what) {
        if (left_ == 0) Refuse(XResult::CountTooLarge, what);
        if (pos_ >= runEnd_) Refill();
        --left_;
        const std::size_t k = pos_++ & mask_;
        return {tagBlock_[k], payloadBlock_[k]};
    }

    const XDocument& doc_;
    const XNode& node_;
    int& nonFinite_;
    std::uint32_t pos_;
    std::uint32_t child_;
    std::uint32_t left_;
    std::size_t mask_;
    std::uint32_t runEnd_ = 0;
    const ValueTag* tagBlock_ = nullptr;
    const std::uint32_t* payloadBlock_ = nullptr;
};

class Resolver {
public:
    Resolver(const XDocument& doc, const std::string& nameForLog, XScene& scene)
        : doc_(doc), logName_(nameForLog), scene_(scene) {}

    void Run() {
        ReserveForTheFile();
        for (std::uint32_t at = 0; at < doc_.nodes.size(); at = doc_.nodes[at].end)
            CollectMaterials(at);
        for (std::uint32_t at = 0; at < doc_.nodes.size(); at = doc_.nodes[at].end)
            ReadTopLevel(at);
        for (std::size_t i = 0; i < scene_.meshes.size(); ++i) {
            DropMissingBones(scene_.meshes[i]);
            KeepFourLargestInfluences(scene_.meshes[i]);
        }
        if (nonFinite_ > 0) Warn("%d values were NaN or infinite and read as 0", nonFinite_);
    }

private:
    // The scene's lists get their room up front, from the objects the tree holds: growing them
    // would hold the old and the new copy at once.
    void ReserveForTheFile() {
        std::size_t frames = 0, meshes = 0, materials = 0, sets = 0;
        for (std::size_t i = 0; i < doc_.nodes.size(); ++i) {
            const XNode& node = doc_.nodes[i];
            frames += TypeIs(node, "Frame");
            meshes += TypeIs(node, "Mesh");
            materials += TypeIs(node, "Material");
            sets += TypeIs(node, "AnimationSet");
        }
        scene_.frames.reserve(frames);
        scene_.meshes.reserve(meshes);
        scene_.materials.reserve(materials);
        scene_.animationSets.reserve(sets);
        frameNames_.reserve(frames);
    }

    void Warn(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char body[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(body, sizeof body, format, args);
        va_end(args);
        core::Log(core::LogArea::XFile, "[%s] %s", logName_.c_str(), body);
    }

    static std::string Label(const XNode& node) {
        return node.name.empty() ? std::string("(unnamed)") : std::string(node.name);
    }

    // [SECTION] materials

    void CollectMaterials(std::uint32_t at) {
        const XNode& node = doc_.nodes[at];
        if (node.isReference) return;
        if (TypeIs(node, "Material")) {
            Values v(doc_, at, nonFinite_);
            XMaterial m;
            for (float& c : m.faceColor) c = v.Float("faceColor");
            m.power = v.Float("power");
            m.specular = v.Vec3("specularColor");
            m.emissive = v.Vec3("emissiveColor");
            for (const auto [c, child] : Children(doc_, at)) {
                if (TypeIs(child, "TextureFilename")) {
                    Values t(doc_, c, nonFinite_);
                    m.textureFile = std::string(t.String("filename"));
                    break;
                }
            }
            const int index = int(scene_.materials.size());
            scene_.materials.push_back(std::move(m));
            materialOfNode_[&node] = index;
            if (!node.name.empty()) materialByName_.emplace(node.name, index);  // first one wins
        }
        for (const auto [c, child] : Children(doc_, at)) CollectMaterials(c);
    }

    void ReadTopLevel(std::uint32_t at) {
        const XNode& node = doc_.nodes[at];
        if (TypeIs(node, "Frame")) {
            ReadFrame(at, -1);
        } else if (TypeIs(node, "Mesh")) {
            ReadMesh(at, -1);
        } else if (TypeIs(node, "AnimationSet")) {
            ReadAnimationSet(at);
        } else if (TypeIs(node, "AnimTicksPerSecond")) {
            Values v(doc_, at, nonFinite_);
            const std::uint32_t ticks = v.Uint("AnimTicksPerSecond");
            if (scene_.ticksPerSecond == 0) scene_.ticksPerSecond = ticks;
        }
    }

    // [SECTION] meshes

    void ReadMesh(std::uint32_t at, int frame) {
        const XNode& node = doc_.nodes[at];
        Values v(doc_, at, nonFinite_);
        XMesh mesh;
        mesh.name = std::string(node.name);
        mesh.frame = frame;
        const std::uint32_t nVertices = v.Count("nVertices", 3);
        mesh.positions.resize(nVertices);
        for (core::Vec3& p : mesh.positions) p = v.Vec3("vertices");
        const std::uint32_t nFaces = v.Count("nFaces", 1);
        // The faces' counts and indices are what is left of the mesh's own values, so that is
        // the room they take (and no more than the file holds).
        std::vector<std::uint32_t> starts(nFaces);
        std::vector<std::uint32_t> corners;
        corners.reserve(v.Remaining() - nFaces);
        std::vector<bool> valid(nFaces, true);
        for (std::uint32_t f = 0; f < nFaces; ++f) {
            const std::uint32_t n = v.Count("nFaceVertexIndices", 1);
            starts[f] = std::uint32_t(corners.size());
            bool ok = n >= 3;
            for (std::uint32_t c = 0; c < n; ++c) {
                const std::uint32_t index = v.Uint("faceVertexIndices");
                ok &= index < nVertices;
                corners.push_back(index);
            }
            valid[f] = ok;
        }
        const FaceSpans faces{starts, corners};

        std::vector<core::Vec3> normals;
        std::vector<int> materials;
        bool haveNormals = false;
        for (const auto [c, child] : Children(doc_, at)) {
            if (TypeIs(child, "MeshNormals") && !haveNormals) {
                normals = ReadNormals(c, mesh.positions, faces, valid);
                haveNormals = true;
            } else if (TypeIs(child, "MeshTextureCoords") && mesh.texCoords.empty()) {
                ReadTexCoords(c, mesh);
            } else if (TypeIs(child, "MeshVertexColors") && mesh.colors.empty()) {
                ReadColors(c, mesh);
            } else if (TypeIs(child, "MeshMaterialList") && materials.empty()) {
                materials = ReadMaterialList(c, nFaces);
            } else if (TypeIs(child, "XSkinMeshHeader")) {
                Values h(doc_, c, nonFinite_);
                mesh.maxWeightsPerVertex = int(h.Uint("nMaxSkinWeightsPerVertex"));
            } else if (TypeIs(child, "SkinWeights")) {
                ReadSkinWeights(c, mesh);
            }
        }

        // Faces with an index out of range or fewer than three corners go, and with them their
        // normals and material entries, so the per-face arrays stay parallel. Compacted in place:
        // a second copy of the per-face arrays would be the largest thing a load holds.
        std::size_t kept = 0, keptCorners = 0;
        for (std::uint32_t f = 0; f < nFaces; ++f) {
            if (!valid[f]) continue;
            const std::size_t begin = faces.Begin(f), n = faces.Length(f);
            if (keptCorners != begin) {
                std::copy_n(corners.begin() + std::ptrdiff_t(begin), n,
                            corners.begin() + std::ptrdiff_t(keptCorners));
                if (haveNormals)
                    std::copy_n(normals.begin() + std::ptrdiff_t(begin), n,
                                normals.begin() + std::ptrdiff_t(keptCorners));
            }
            starts[kept] = std::uint32_t(keptCorners);
            if (!materials.empty()) materials[kept] = materials[f];
            keptCorners += n;
            ++kept;
        }
        const std::size_t dropped = nFaces - kept;
        starts.resize(kept);
        corners.resize(keptCorners);
        if (haveNormals) {
            normals.resize(keptCorners);
            mesh.faceNormals = FlatLists<core::Vec3>(std::move(normals), starts);
        }
        mesh.faces = FlatLists<std::uint32_t>(std::move(corners), std::move(starts));
        if (materials.empty()) {
            mesh.faceMaterials.assign(kept, -1);
        } else {
            materials.resize(kept);
            mesh.faceMaterials = std::move(materials);
        }
        if (dropped > 0)
            Warn("mesh '%s': dropped %zu faces with fewer than 3 corners or an index out of range",
                 Label(node).c_str(), dropped);
        scene_.meshes.push_back(std::move(mesh));
    }

    // Where each face's corners are while a mesh is read: starts and corners still to be
    // compacted.
    struct FaceSpans {
        const std::vector<std::uint32_t>& starts;
        const std::vector<std::uint32_t>& corners;
        std::size_t Count() const { return starts.size(); }
        std::size_t Begin(std::size_t f) const { return starts[f]; }
        std::size_t Length(std::size_t f) const {
            return (f + 1 < starts.size() ? starts[f + 1] : corners.size()) - starts[f];
        }
    };

    // Per face corner, parallel to the faces' corners. A face the normal list does not cover gets
    // the vertex's normal when the list has one per vertex, else the face's own geometric normal.
    std::vector<core::Vec3> ReadNormals(std::uint32_t at, const std::vector<core::Vec3>& positions,
                                        const FaceSpans& faces, const std::vector<bool>& valid) {
        Values v(doc_, at, nonFinite_);
        const std::uint32_t nNormals = v.Count("nNormals", 3);
        std::vector<core::Vec3> list(nNormals);
        for (core::Vec3& n : list) n = v.Vec3("normals");
        const std::uint32_t nFaceNormals = v.Remaining() > 0 ? v.Count("nFaceNormals", 1) : 0;
        std::vector<core::Vec3> out(faces.corners.size());
        std::vector<bool> covered(faces.Count(), false);
        std::size_t fallback = 0;
        for (std::uint32_t f = 0; f < nFaceNormals; ++f) {
            const std::uint32_t corners = v.Count("nFaceVertexIndices", 1);
            // Written straight into the face's corners when the counts agree; a face with a bad
            // index is filled in below, over whatever was written.
            const bool fits = f < faces.Count() && corners == faces.Length(f);
            core::Vec3* dst = fits ? out.data() + faces.Begin(f) : nullptr;
            bool ok = true;
            for (std::uint32_t c = 0; c < corners; ++c) {
                const std::uint32_t index = v.Uint("faceNormals");
                if (index < nNormals) {
                    if (dst) dst[c] = list[index];
                } else {
                    ok = false;
                }
            }
            if (fits && ok) covered[f] = true;
        }
        for (std::size_t f = 0; f < faces.Count(); ++f) {
            if (!valid[f] || covered[f]) continue;
            ++fallback;
            const std::size_t begin = faces.Begin(f), n = faces.Length(f);
            const std::uint32_t* face = faces.corners.data() + begin;
            if (nNormals == positions.size()) {
                for (std::size_t c = 0; c < n; ++c) out[begin + c] = list[face[c]];
            } else {
                const core::Vec3 a = positions[face[0]], b = positions[face[1]],
                                 c = positions[face[2]];
                const core::Vec3 normal = core::Normalize(core::Cross(b - a, c - a));
                for (std::size_t k = 0; k < n; ++k) out[begin + k] = normal;
            }
        }
        if (fallback > 0)
            Warn("MeshNormals: %zu faces not covered by the normal faces, normals filled in",
                 fallback);
        return out;
    }

    void ReadTexCoords(std::uint32_t at, XMesh& mesh) {
        Values v(doc_, at, nonFinite_);
        const std::uint32_t n = v.Count("nTextureCoords", 2);
        mesh.texCoords.resize(mesh.positions.size());
        for (std::uint32_t i = 0; i < n; ++i) {
            core::Vec2 uv;
            uv.x = v.Float("textureCoords");
            uv.y = v.Float("textureCoords");
            if (i < mesh.texCoords.size()) mesh.texCoords[i] = uv;
        }
        if (n != mesh.positions.size())
            Warn("mesh '%s': %u texture coordinates for %zu vertices", mesh.name.c_str(), n,
                 mesh.positions.size());
    }

    void ReadColors(std::uint32_t at, XMesh& mesh) {
        Values v(doc_, at, nonFinite_);
        const std::uint32_t n = v.Count("nVertexColors", 5);
        mesh.colors.assign(mesh.positions.size(), core::Vec4{1, 1, 1, 1});
        std::size_t dropped = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t index = v.Uint("index");
            core::Vec4 c;
            c.x = v.Float("indexColor");
            c.y = v.Float("indexColor");
            c.z = v.Float("indexColor");
            c.w = v.Float("indexColor");
            if (index < mesh.colors.size())
                mesh.colors[index] = c;
            else
                ++dropped;
        }
        if (dropped > 0)
            Warn("mesh '%s': dropped %zu vertex colours with an index out of range",
                 mesh.name.c_str(), dropped);
    }

    // Material index per face into the scene's list, or -1. A short list repeats its last entry,
    // as exporters that write one index for the whole mesh mean it.
    std::vector<int> ReadMaterialList(std::uint32_t at, std::uint32_t nFaces) {
        Values v(doc_, at, nonFinite_);
        v.Uint("nMaterials");
        const std::uint32_t nIndexes = v.Count("nFaceIndexes", 1);
        std::vector<std::uint32_t> local(nIndexes);
        for (std::uint32_t& index : local) index = v.Uint("faceIndexes");

        std::vector<int> slots;
        for (const auto [c, child] : Children(doc_, at)) {
            if (child.isReference) {
                const auto it = materialByName_.find(child.name);
                if (it == materialByName_.end()) {
                    Warn("MeshMaterialList: no material named '%s'",
                         std::string(child.name).c_str());
                    slots.push_back(-1);
                } else {
                    slots.push_back(it->second);
                }
            } else if (TypeIs(child, "Material")) {
                slots.push_back(materialOfNode_.at(&child));
            }
        }

        std::vector<int> perFace(nFaces, -1);
        std::size_t outOfRange = 0;
        for (std::uint32_t f = 0; f < nFaces && nIndexes > 0; ++f) {
            const std::uint32_t index = local[std::min<std::uint32_t>(f, nIndexes - 1)];
            if (index < slots.size())
                perFace[f] = slots[index];
            else
                ++outOfRange;
        }
        // A list without materials is the usual way to say "none"; only a real gap is worth a line.
        if (outOfRange > 0 && !slots.empty())
            Warn("MeshMaterialList: %zu faces name a material the list does not hold", outOfRange);
        return perFace;
    }

    void ReadSkinWeights(std::uint32_t at, XMesh& mesh) {
        Values v(doc_, at, nonFinite_);
        XSkinWeights skin;
        skin.frameName = std::string(v.String("transformNodeName"));
        const std::uint32_t n = v.Count("nWeights", 2, 16);
        std::vector<std::uint32_t> indices(n);
        for (std::uint32_t& index : indices) index = v.Uint("vertexIndices");
        std::size_t dropped = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            const float w = v.Float("weights");
            if (indices[i] >= mesh.positions.size()) {
                ++dropped;
                continue;
            }
            skin.vertices.push_back(indices[i]);
            skin.weights.push_back(w);
        }
        skin.offset = v.Matrix("matrixOffset");
        if (dropped > 0)
            Warn("SkinWeights '%s': dropped %zu weights for vertices the mesh does not have",
                 skin.frameName.c_str(), dropped);
        mesh.skinWeights.push_back(std::move(skin));
    }

    // [SECTION] frames and animation

    void ReadFrame(std::uint32_t at, int parent) {
        const XNode& node = doc_.nodes[at];
        const int index = int(scene_.frames.size());
        XFrame frame;
        frame.name = std::string(node.name);
        frame.parent = parent;
        scene_.frames.push_back(frame);
        frameNames_.insert(node.name);
        bool haveMatrix = false;
        for (const auto [c, child] : Children(doc_, at)) {
            if (TypeIs(child, "FrameTransformMatrix") && !haveMatrix) {
                Values v(doc_, c, nonFinite_);
                scene_.frames[std::size_t(index)].transform = v.Matrix("frameMatrix");
                haveMatrix = true;
            } else if (TypeIs(child, "Frame")) {
                ReadFrame(c, index);
            } else if (TypeIs(child, "Mesh")) {
                ReadMesh(c, index);
            }
        }
    }

    void ReadAnimationSet(std::uint32_t at) {
        const XNode& node = doc_.nodes[at];
        XAnimationSet set;
        set.name = std::string(node.name);
        std::size_t count = 0;
        for (const auto [c, child] : Children(doc_, at)) count += TypeIs(child, "Animation");
        set.animations.reserve(count);
        for (const auto [c, child] : Children(doc_, at))
            if (TypeIs(child, "Animation")) set.animations.push_back(ReadAnimation(c));
        scene_.animationSets.push_back(std::move(set));
    }

    XAnimation ReadAnimation(std::uint32_t at) {
        XAnimation anim;
        bool haveFrame = false;
        for (const auto [c, child] : Children(doc_, at)) {
            if (child.isReference && !haveFrame) {
                anim.frameName = std::string(child.name);
                haveFrame = true;
            } else if (TypeIs(child, "Frame") && !haveFrame) {
                anim.frameName = std::string(child.name);
                haveFrame = true;
            } else if (TypeIs(child, "AnimationKey")) {
                XAnimationKeys keys;
                if (ReadKeys(c, keys)) anim.keys.push_back(std::move(keys));
            } else if (TypeIs(child, "AnimationOptions")) {
                Values v(doc_, c, nonFinite_);
                anim.openClosed = v.Uint("openclosed") == 0;
                if (v.Remaining() > 0) anim.positionQualitySpline = v.Uint("positionquality") == 0;
            }
        }
        // Some writers name the frame as a bare word inside the Animation.
        if (!haveFrame) {
            Values v(doc_, at, nonFinite_);
            if (v.NextIsString()) anim.frameName = std::string(v.String("frame name"));
        }
        return anim;
    }

    // False when the list is unusable (unknown type, value counts that do not fit the type); the
    // rest of the animation still loads.
    // Not inlined: inlined into the set reader, g++ 12 sees a free of a non-heap pointer in the
    // key list's destructor that cannot happen.
    [[gnu::noinline]] bool ReadKeys(std::uint32_t at, XAnimationKeys& keys) {
        const XNode& node = doc_.nodes[at];
        Values v(doc_, at, nonFinite_);
        keys.keyType = v.Uint("keyType");
        const std::uint32_t nKeys = v.Count("nKeys", 2);
        std::uint32_t width = 0;  // values per key; 0 for a type we do not know
        switch (keys.keyType) {
            case 0:
                width = 4;
                break;
            case 1:
            case 2:
                width = 3;
                break;
            case 3:  // older numbering of matrix keys
            case 4:
                width = 16;
                break;
            default:
                break;
        }
        // Each key is its time, its count and its values: the room is what the object holds.
        std::vector<std::uint32_t> times(nKeys);
        std::vector<float> values;
        values.reserve(std::min<std::size_t>(std::size_t(nKeys) * width, v.Remaining()));
        bool fits = width != 0;
        for (std::uint32_t k = 0; k < nKeys; ++k) {
            times[k] = v.Uint("time");
            const std::uint32_t nValues = v.Count("nValues", 1);
            if (nValues != width) fits = false;
            for (std::uint32_t i = 0; i < nValues; ++i) {
                const float value = v.Float("values");
                if (fits) values.push_back(value);
            }
        }
        if (!fits || nKeys == 0) {
            Warn("AnimationKey '%s' type %u: %s, key list skipped", Label(node).c_str(),
                 keys.keyType, nKeys == 0 ? "no keys" : "values do not match the key type");
            return false;
        }
        if (keys.keyType == 3) keys.keyType = 4;
        // Keys in time order, the first of equal times kept.
        std::vector<std::uint32_t> order;
        if (!std::is_sorted(times.begin(), times.end())) {
            order.resize(nKeys);
            for (std::uint32_t k = 0; k < nKeys; ++k) order[k] = k;
            std::stable_sort(order.begin(), order.end(),
                             [&](std::uint32_t a, std::uint32_t b) { return times[a] < times[b]; });
        }
        std::vector<std::uint32_t> starts;
        starts.reserve(nKeys);
        if (order.empty()) {
            // Already in order: equal times are dropped in place.
            std::size_t kept = 0;
            for (std::uint32_t k = 0; k < nKeys; ++k) {
                if (k > 0 && times[k] == times[k - 1]) continue;
                if (kept != k) {
                    times[kept] = times[k];
                    std::copy_n(values.begin() + std::ptrdiff_t(k * width), width,
                                values.begin() + std::ptrdiff_t(kept * width));
                }
                starts.push_back(std::uint32_t(kept * width));
                ++kept;
            }
            times.resize(kept);
            values.resize(kept * width);
        } else {
            std::vector<std::uint32_t> sortedTimes;
            std::vector<float> sortedValues;
            sortedTimes.reserve(nKeys);
            sortedValues.reserve(values.size());
            for (std::uint32_t i = 0; i < nKeys; ++i) {
                const std::uint32_t k = order[i];
                if (i > 0 && times[k] == sortedTimes.back()) continue;
                starts.push_back(std::uint32_t(sortedValues.size()));
                sortedTimes.push_back(times[k]);
                sortedValues.insert(sortedValues.end(), values.begin() + std::ptrdiff_t(k * width),
                                    values.begin() + std::ptrdiff_t((k + 1) * width));
            }
            times = std::move(sortedTimes);
            values = std::move(sortedValues);
        }
        keys.times = std::move(times);
        keys.values = FlatLists<float>(std::move(values), std::move(starts));
        return true;
    }

    // [SECTION] after the walk

    // A bone that names no frame cannot move anything; its vertices fall back to the mesh frame.
    void DropMissingBones(XMesh& mesh) {
        const auto missing = [&](const XSkinWeights& s) { return !frameNames_.count(s.frameName); };
        const std::size_t before = mesh.skinWeights.size();
        mesh.skinWeights.erase(
            std::remove_if(mesh.skinWeights.begin(), mesh.skinWeights.end(), missing),
            mesh.skinWeights.end());
        if (mesh.skinWeights.size() != before)
            Warn("mesh '%s': dropped %zu SkinWeights whose bone names no frame", mesh.name.c_str(),
                 before - mesh.skinWeights.size());
    }

    // The library's skinning takes four bones per vertex: more are cut to the four largest, and
    // those are scaled to sum to 1 again.
    void KeepFourLargestInfluences(XMesh& mesh) {
        struct Influence {
            std::uint32_t skin, entry;
            float weight;
        };
        // Only vertices with more than four influences get a list, laid out one after another.
        if (mesh.skinWeights.empty()) return;
        const std::size_t nVertices = mesh.positions.size();
        std::vector<std::uint32_t> begin(nVertices + 1, 0);
        for (const XSkinWeights& skin : mesh.skinWeights)
            for (const std::uint32_t vertex : skin.vertices) ++begin[vertex];
        std::size_t heavy = 0;
        for (std::size_t i = 0; i < nVertices; ++i) {
            const std::uint32_t n = begin[i] > 4 ? begin[i] : 0;
            begin[i] = std::uint32_t(heavy);
            heavy += n;
        }
        begin[nVertices] = std::uint32_t(heavy);
        if (heavy == 0) return;
        std::vector<std::uint32_t> fill(begin.begin(), begin.end() - 1);
        std::vector<Influence> lists(heavy);
        for (std::uint32_t s = 0; s < mesh.skinWeights.size(); ++s) {
            const XSkinWeights& skin = mesh.skinWeights[s];
            for (std::uint32_t e = 0; e < skin.vertices.size(); ++e) {
                const std::uint32_t vertex = skin.vertices[e];
                if (begin[vertex + 1] != begin[vertex])
                    lists[fill[vertex]++] = {s, e, skin.weights[e]};
            }
        }
        std::vector<std::vector<bool>> remove(mesh.skinWeights.size());
        for (std::size_t s = 0; s < mesh.skinWeights.size(); ++s)
            remove[s].assign(mesh.skinWeights[s].vertices.size(), false);
        std::size_t cut = 0;
        for (std::size_t vertex = 0; vertex < nVertices; ++vertex) {
            const auto first = lists.begin() + begin[vertex],
                       last = lists.begin() + begin[vertex + 1];
            if (first == last) continue;
            ++cut;
            std::stable_sort(first, last, [](const Influence& a, const Influence& b) {
                return a.weight > b.weight;
            });
            float sum = 0;
            for (std::size_t i = 0; i < 4; ++i) sum += first[std::ptrdiff_t(i)].weight;
            for (std::size_t i = 0; i < std::size_t(last - first); ++i) {
                const Influence& in = first[std::ptrdiff_t(i)];
                if (i >= 4) {
                    remove[in.skin][in.entry] = true;
                } else if (sum > 0) {
                    mesh.skinWeights[in.skin].weights[in.entry] = in.weight / sum;
                }
            }
        }
        if (cut == 0) return;
        for (std::size_t s = 0; s < mesh.skinWeights.size(); ++s) {
            XSkinWeights& skin = mesh.skinWeights[s];
            std::size_t out = 0;
            for (std::size_t e = 0; e < skin.vertices.size(); ++e) {
                if (remove[s][e]) continue;
                skin.vertices[out] = skin.vertices[e];
                skin.weights[out] = skin.weights[e];
                ++out;
            }
            skin.vertices.resize(out);
            skin.weights.resize(out);
        }
        Warn("mesh '%s': %zu vertices had more than four bone influences, kept the four largest",
             mesh.name.c_str(), cut);
    }

    const XDocument& doc_;
    const std::string& logName_;
    XScene& scene_;
    int nonFinite_ = 0;
    std::unordered_map<const XNode*, int> materialOfNode_;
    std::unordered_map<std::string_view, int> materialByName_;
    std::unordered_set<std::string_view> frameNames_;  // views into the file's bytes
};

}  // namespace

XResult ResolveScene(const XDocument& doc, const std::string& nameForLog, XScene& out,
                     XResolveError& error) {
    error = XResolveError{};
    XScene scene;
    scene.binary = out.binary;
    scene.floatBits = out.floatBits;
    try {
        Resolver(doc, nameForLog, scene).Run();
    } catch (const Refusal& refusal) {
        error.result = refusal.result;
        error.where = refusal.where;
        error.detail = refusal.detail;
        return error.result;
    }
    out = std::move(scene);
    return XResult::Ok;
}

}  // namespace xfile
