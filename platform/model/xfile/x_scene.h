// x_scene.h: what the .x loader hands the model system, independent of the encoding.
//
// The loader resolves everything the file says into plain data: frames as a tree in file order
// (parents before children), meshes attached to frames, materials in file order, skin weights by
// frame name, animation key lists by frame name. Matrices keep the file's row-vector convention.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/math.h"

namespace xfile {

struct XMaterial {
    float faceColor[4] = {1, 1, 1, 1};  // RGBA as written
    float power = 0;
    core::Vec3 specular;
    core::Vec3 emissive;
    std::string textureFile;            // as written in TextureFilename, empty when none
};

struct XSkinWeights {
    std::string frameName;              // the bone
    std::vector<std::uint32_t> vertices;  // indices into XMesh::positions, range-checked
    std::vector<float> weights;         // same count
    core::Mat4 offset;                  // mesh space to bone space
};

struct XMesh {
    std::string name;
    int frame = -1;                     // index into XScene::frames, -1 at top level
    std::vector<core::Vec3> positions;
    std::vector<std::vector<std::uint32_t>> faces;  // polygons as written, indices range-checked
    // Per-vertex attributes, empty when the file has none; the loader maps MeshNormals' own
    // face list onto corners, so normals are per face corner, parallel to `faces`.
    std::vector<std::vector<core::Vec3>> faceNormals;
    std::vector<core::Vec2> texCoords;  // per position
    std::vector<core::Vec4> colors;     // per position, RGBA
    std::vector<int> faceMaterials;     // per face: index into XScene::materials, or -1
    std::vector<XSkinWeights> skinWeights;
    int maxWeightsPerVertex = 0;        // from XSkinMeshHeader, 0 when absent
};

struct XFrame {
    std::string name;
    int parent = -1;                    // index into XScene::frames
    core::Mat4 transform;               // FrameTransformMatrix, identity when absent
};

struct XAnimationKeys {
    std::uint32_t keyType = 0;          // 0 rotation (w,x,y,z), 1 scale, 2 position, 4 matrix
    std::vector<std::uint32_t> times;   // as written
    std::vector<std::vector<float>> values;  // 4, 3, 3 or 16 floats per key
};

struct XAnimation {
    std::string frameName;              // from the reference in braces, empty when none
    std::vector<XAnimationKeys> keys;
    bool openClosed = true;             // AnimationOptions: closed (0, the default)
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
    std::vector<XMaterial> materials;   // every Material object in file order
    std::vector<XAnimationSet> animationSets;
    std::uint32_t ticksPerSecond = 0;   // recorded, never used to scale key times
};

}  // namespace xfile
