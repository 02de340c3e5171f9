// x_scene.h: what the .x loader hands the model system, independent of the encoding.
//
// The loader resolves everything the file says into plain data: frames as a tree in file order
// (parents before children), meshes attached to frames, materials in file order, skin weights by
// frame name, animation key lists by frame name. Matrices keep the file's row-vector convention.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "core/math.h"

namespace xfile {

// Lists of lists, kept flat: every list's entries one after another in one vector, and where
// each list starts. A scene holds a list per face and per animation key, and one vector each
// would cost an allocation apiece, more than the entries themselves; lists[i] is a span.
template <typename T>
class FlatLists {
public:
    FlatLists() = default;
    FlatLists(std::initializer_list<std::initializer_list<T>> lists) {
        for (const auto& list : lists) push_back(list);
    }
    // `starts` holds where each list begins in `items`, in order, the first at 0.
    FlatLists(std::vector<T> items, std::vector<std::uint32_t> starts)
        : items_(std::move(items)), starts_(std::move(starts)) {}

    std::size_t size() const { return starts_.size(); }
    bool empty() const { return starts_.empty(); }
    std::span<const T> operator[](std::size_t i) const {
        return {items_.data() + Begin(i), Length(i)};
    }
    std::span<T> operator[](std::size_t i) { return {items_.data() + Begin(i), Length(i)}; }
    std::span<const T> front() const { return (*this)[0]; }
    std::span<const T> back() const { return (*this)[size() - 1]; }

    void push_back(std::span<const T> list) {
        starts_.push_back(std::uint32_t(items_.size()));
        items_.insert(items_.end(), list.begin(), list.end());
    }
    void push_back(std::initializer_list<T> list) {
        push_back(std::span<const T>(list.begin(), list.size()));
    }

    const std::vector<T>& items() const { return items_; }  // every entry, list after list
    const std::vector<std::uint32_t>& starts() const { return starts_; }

    class const_iterator {
    public:
        const_iterator(const FlatLists* lists, std::size_t i) : lists_(lists), i_(i) {}
        std::span<const T> operator*() const { return (*lists_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }

    private:
        const FlatLists* lists_;
        std::size_t i_;
    };
    using iterator = const_iterator;
    using value_type = std::span<const T>;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    friend bool operator==(const FlatLists& a, const FlatLists& b) {
        return a.items_ == b.items_ && a.starts_ == b.starts_;
    }

private:
    std::size_t Begin(std::size_t i) const { return starts_[i]; }
    std::size_t Length(std::size_t i) const {
        return (i + 1 < starts_.size() ? starts_[i + 1] : items_.size()) - starts_[i];
    }

    std::vector<T> items_;
    std::vector<std::uint32_t> starts_;
};

struct XMaterial {
    float faceColor[4] = {1, 1, 1, 1};  // RGBA as written
    float power = 0;
    core::Vec3 specular;
    core::Vec3 emissive;
    std::string textureFile;  // as written in TextureFilename, empty when none
};

struct XSkinWeights {
    std::string frameName;                // the bone
    std::vector<std::uint32_t> vertices;  // indices into XMesh::positions, range-checked
    std::vector<float> weights;           // same count
    core::Mat4 offset;                    // mesh space to bone space
};

struct XMesh {
    std::string name;
    int frame = -1;  // index into XScene::frames, -1 at top level
    std::vector<core::Vec3> positions;
    FlatLists<std::uint32_t> faces;  // polygons as written, indices range-checked
    // Per-vertex attributes, empty when the file has none; the loader maps MeshNormals' own
    // face list onto corners, so normals are per face corner, parallel to `faces`.
    FlatLists<core::Vec3> faceNormals;
    std::vector<core::Vec2> texCoords;  // per position
    std::vector<core::Vec4> colors;     // per position, RGBA
    std::vector<int> faceMaterials;     // per face: index into XScene::materials, or -1
    std::vector<XSkinWeights> skinWeights;
    int maxWeightsPerVertex = 0;  // from XSkinMeshHeader, 0 when absent
};

struct XFrame {
    std::string name;
    int parent = -1;       // index into XScene::frames
    core::Mat4 transform;  // FrameTransformMatrix, identity when absent
};

struct XAnimationKeys {
    std::uint32_t keyType = 0;         // 0 rotation (w,x,y,z), 1 scale, 2 position, 4 matrix
    std::vector<std::uint32_t> times;  // as written
    FlatLists<float> values;           // 4, 3, 3 or 16 floats per key
};

struct XAnimation {
    std::string frameName;  // from the reference in braces, empty when none
    std::vector<XAnimationKeys> keys;
    bool openClosed = true;              // AnimationOptions: closed (0, the default)
    bool positionQualitySpline = false;  // AnimationOptions positionquality 0; linear when absent
};

struct XAnimationSet {
    std::string name;
    std::vector<XAnimation> animations;
};

struct XScene {
    bool binary = false;
    int floatBits = 32;
    std::vector<XFrame> frames;
    std::vector<XMesh> meshes;
    std::vector<XMaterial> materials;  // every Material object in file order
    std::vector<XAnimationSet> animationSets;
    std::uint32_t ticksPerSecond = 0;  // recorded, never used to scale key times
};

}  // namespace xfile
