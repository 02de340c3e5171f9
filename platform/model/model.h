// model.h: the model system, from a loaded .x scene to draw batches in a pose.
//
// A Model is built once from an xfile::XScene: its frame tree, its materials in file order, its
// meshes cut into draw batches (one per material and per bone palette that fits the shader
// interface's 64 bones), and its animation sets with key lists bound to its own frames. Playback
// goes through attachments; a draw samples the attachments into a pose, turns it into skinning
// matrices and hands each batch to the device. Everything here is plain data owned by the
// Model, so deleting the model (its handle) frees all of it. Row vectors, left-handed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/math.h"
#include "device/sampler/texture.h"

namespace xfile {
struct XScene;
}

namespace model {

constexpr int kPaletteBones = 64;        // bones per batch: c48..c239, three registers each
constexpr int kMaxInfluences = 4;        // bone weights a vertex carries
constexpr int kMaxAttachments = 64;      // attachment slots per model
constexpr int kFallbackTextureSize = 8;  // an unreadable texture becomes this many texels square

struct Color {
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Color&) const = default;
};

struct Material {
    Color diffuse{1, 1, 1, 1};  // face colour's rgb, alpha 1
    Color ambient{0, 0, 0, 0};
    Color specular{0, 0, 0, 1};
    Color emissive{0, 0, 0, 1};
    float power = 0;
    std::string textureName;                      // as the file names it, empty when none
    std::shared_ptr<const dev::Texture> texture;  // null when the material has none
    bool textureHasAlpha = false;                 // some texel of level 0 is not opaque
};

// One vertex in the layout of the shader interface (56 bytes).
struct Vertex {
    float position[3];                   // mesh space
    float weights[kMaxInfluences];       // sum to 1, unused 0
    std::uint8_t bones[kMaxInfluences];  // indices into the batch's palette
    float normal[3];                     // mesh space
    float texCoord[2];                   // u right, v down
    std::uint32_t color;                 // 0xAARRGGBB, white when the mesh has none
};
static_assert(sizeof(Vertex) == 56, "the vertex layout is fixed by the shader interface");

// A bone of a mesh: skinning matrix = offset * combined(frame).
struct Bone {
    int frame = -1;     // index into Model::frames, -1 the model root
    core::Mat4 offset;  // mesh space to bone space
};

struct Batch {
    int material = -1;         // index into Model::materials, -1 the default
    std::vector<int> palette;  // indices into Mesh::bones, at most kPaletteBones
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;  // triangle list, clockwise front faces
};

struct Mesh {
    std::string name;
    int frame = -1;
    std::vector<Bone> bones;
    std::vector<Batch> batches;
    int vertexCount = 0;    // positions of the source mesh
    int triangleCount = 0;  // after fan triangulation, degenerate ones dropped
};

struct Frame {
    std::string name;
    int parent = -1;   // always lower than the frame's own index
    core::Mat4 local;  // FrameTransformMatrix: the bind pose
};

template <class T>
struct Key {
    float time = 0;  // key-time units as written
    T value{};
};

// The keys of one frame. A matrix key list, when present, decides the local matrix alone;
// otherwise scale * rotation * translation, a missing channel taken from the bind pose.
struct Track {
    std::string frameName;
    int frame = -1;  // -1: bound to no frame, ignored
    std::vector<Key<core::Quat>> rotation;
    std::vector<Key<core::Vec3>> scale;
    std::vector<Key<core::Vec3>> position;
    std::vector<Key<core::Mat4>> matrix;
    float LastTime() const;  // largest key time over the channels, 0 if none
};

struct AnimationSet {
    std::string name;
    std::vector<Track> tracks;
    float totalTime = 0;  // largest final key time of the bound tracks
};

struct Attachment {
    bool used = false;
    std::shared_ptr<const AnimationSet> set;  // tracks bound to this model's frames
    float time = 0;                           // 0..set->totalTime
    float weight = 1;
};

struct Model {
    std::vector<Frame> frames;
    std::vector<Mesh> meshes;
    std::vector<Material> materials;  // file order; one default when the file has none
    Material defaultMaterial;         // for faces that name no material
    std::vector<std::shared_ptr<const AnimationSet>> animationSets;
    std::vector<Attachment> attachments;
    bool visible = true;
    core::Mat4 world;                     // origin, unrotated, scale 1
    bool totalTimeRefusalLogged = false;  // a refused total-time query is logged once

    // Pose cache: combined frame matrices for the current attachment times.
    bool poseDirty = true;
    std::vector<core::Mat4> combined;

    int TriangleCount() const;
    int VertexCount() const;  // source positions over all meshes
    int BoneCount() const;    // distinct bone frames over all meshes
};

// Finds a texture by the name a material gives; null when it cannot be read.
using TextureLoader = std::function<std::shared_ptr<const dev::Texture>(const std::string&)>;

// Why a scene cannot make a model, the model's catalogue (core/fail_code.h).
enum class BuildRefusal : std::uint8_t {
    ParentOutOfOrder,  // a frame whose parent does not come before it
};
const char* RefusalText(BuildRefusal code);

// Builds the model. Returns 0, or -1 (logged against `subject`) when the scene cannot make a
// model. A texture the loader cannot give is replaced by an opaque white image and logged.
int BuildModel(const xfile::XScene& scene, const TextureLoader& loadTexture,
               const std::string& subject, Model& out);

// Where a texture named in a model may live, best first: the name relative to the model's
// folder with separators normalised, then the bare file name in that folder.
std::vector<std::string> TextureCandidates(const std::string& folder, const std::string& name);

std::shared_ptr<const dev::Texture> WhiteTexture(int size);

// Axis-aligned box around the skinned vertices in the current pose (world space).
struct Bounds {
    core::Vec3 min, max;
    bool empty = true;
};
Bounds PosedBounds(Model& model);

// The first candidate that exists and decodes, as a one-level texture; null when none does.
std::shared_ptr<const dev::Texture> LoadModelTexture(const std::string& folder,
                                                     const std::string& name);

}  // namespace model
