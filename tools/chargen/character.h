// character.h: the procedural character as plain data, before it is written to a file.
//
// The generator builds one skeleton, one skinned body mesh, its materials and its animation sets
// into a `Character`; the writers then serialise exactly this data, so the text and the binary
// file carry the same numbers. Coordinates follow the library: left-handed, +Y up, row vectors,
// the character standing on y = 0 and facing -Z.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/math.h"

namespace chargen {

struct Bone {
    std::string name;
    int parent = -1;       // index into Character::bones, -1 for the root bone
    core::Vec3 bindLocal;  // bind-pose translation relative to the parent (no bind rotation)
    core::Vec3 bindWorld;  // joint position in model space at the bind pose
};

struct Material {
    std::string name;
    float diffuse[4] = {1, 1, 1, 1};
    float power = 0;
    core::Vec3 specular;
    core::Vec3 emissive;
    std::string texture;  // file name beside the model, empty when untextured
};

// One influence of a bone on a vertex; at most four per vertex, weights summing to 1.
struct Influence {
    int bone = 0;
    float weight = 0;
};

struct BodyMesh {
    std::vector<core::Vec3> positions;               // model space, bind pose
    std::vector<core::Vec3> normals;                 // unit, outward, one per position
    std::vector<core::Vec2> texCoords;               // one per position, v down
    std::vector<std::vector<Influence>> influences;  // one list per position
    std::vector<std::uint32_t> triangles;            // 3 per face, clockwise seen from outside
    std::vector<int> faceMaterials;                  // one per face
};

// Keys of one bone: a rotation and a translation per key time. Both tracks are always written so
// that no reader has to guess a missing channel.
struct BoneTrack {
    int bone = 0;
    std::vector<std::uint32_t> times;
    std::vector<core::Quat> rotations;     // unit quaternions
    std::vector<core::Vec3> translations;  // local translation relative to the parent
};

struct AnimationSet {
    std::string name;
    std::uint32_t totalTime = 0;  // the last key time; key 0 equals the last key
    std::vector<BoneTrack> tracks;
};

struct Character {
    std::string rootFrame;  // identity frame holding the mesh and the skeleton
    std::string meshName;
    std::vector<Bone> bones;  // parents before children
    std::vector<Material> materials;
    BodyMesh mesh;
    std::vector<AnimationSet> animationSets;
    std::uint32_t ticksPerSecond = 0;
};

// The whole character, built the same way on every run.
Character BuildCharacter();

}  // namespace chargen
