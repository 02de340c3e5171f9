/*
 * Builds tiny scenes in memory whose results can be worked out by hand. ArmScene supplies skeleton
 * and skin, ArmSwing a track that finds its frame by the name "arm", and Build turns the scene
 * into a Model, so an animation set has to be in the scene before Build runs.
 */
#include "model_support.h"

#include <cmath>

namespace modeltest {

core::Quat RotationZ(float angle) {
    return {0, 0, std::sin(angle / 2), std::cos(angle / 2)};
}

bool Near(const core::Mat4& a, const core::Mat4& b, float eps) {
    // The test is written as a negated <= so that a NaN element counts as a difference.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!(std::fabs(a.m[i][j] - b.m[i][j]) <= eps)) return false;
    return true;
}

xfile::XScene ArmScene() {
    xfile::XScene s;
    s.frames.push_back({"root", -1, core::Mat4{}});
    s.frames.push_back({"arm", 0, core::Translation({10, 0, 0})});
    xfile::XMesh mesh;
    mesh.name = "body";
    mesh.frame = 0;
    mesh.positions = {{0, 0, 0}, {0, 1, 0}, {20, 1, 0}, {20, 0, 0}};
    mesh.faces = {{0, 1, 2, 3}};
    mesh.faceMaterials = {0};
    xfile::XSkinWeights root{"root", {0, 1}, {1, 1}, core::Mat4{}};
    // The offset moves mesh space to the arm's joint at x = 10: corner (20, 1, 0) becomes (10, 1,
    // 0).
    xfile::XSkinWeights arm{"arm", {2, 3}, {1, 1}, core::Translation({-10, 0, 0})};
    mesh.skinWeights = {root, arm};
    s.meshes.push_back(mesh);
    xfile::XMaterial cloth;
    cloth.faceColor[0] = 0.5f;
    cloth.faceColor[3] = 0.25f;  // the file's alpha is not kept
    cloth.power = 8;
    cloth.specular = {0.1f, 0.2f, 0.3f};
    s.materials = {cloth};
    return s;
}

xfile::XAnimationSet ArmSwing(float angle, std::uint32_t end) {
    xfile::XAnimationKeys keys;
    keys.keyType = 0;
    const core::Quat q = RotationZ(angle);
    keys.times = {0, end};
    // Key values put w first, while core::Quat puts it last, so {1, 0, 0, 0} is no rotation.
    keys.values = {{1, 0, 0, 0}, {q.w, q.x, q.y, q.z}};
    xfile::XAnimation a;
    a.frameName = "arm";
    a.keys = {keys};
    return {"swing", {a}};
}

int Build(const xfile::XScene& scene, model::Model& out) {
    return model::BuildModel(scene, nullptr, "test", out);
}

std::vector<std::uint8_t> OnePixelBmp(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Pixel bytes go blue first, and the last 0 pads the row to four bytes.
    return {'B', 'M', 58,   0,    0, 0, 0, 0, 0,  0, 54, 0, 0, 0, 40, 0, 0, 0, 1,    0,
            0,   0,   1,    0,    0, 0, 1, 0, 24, 0, 0,  0, 0, 0, 4,  0, 0, 0, 0x13, 0x0B,
            0,   0,   0x13, 0x0B, 0, 0, 0, 0, 0,  0, 0,  0, 0, 0, b,  g, r, 0};
}

}  // namespace modeltest
