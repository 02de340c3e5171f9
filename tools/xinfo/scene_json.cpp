/*
 * Builds the JSON text by hand, appending to one string with no JSON library. A first pass over
 * the meshes gathers the totals, since vertices, faces, triangles and bones are sums over the
 * scene and not stored fields. The keys then follow in a fixed order, with strings passing through
 * the quoting helper and floats through the number helper. Nothing is kept between calls, and the
 * scene is only read.
 */
#include "scene_json.h"

#include <cstdio>
#include <cstdlib>
#include <set>

#include "model/xfile/x_summary.h"

namespace xinfo {

namespace {

// Bytes that are not printable ASCII are written as \u00XX: file names from old exporters are
// often Latin-1 or Shift_JIS, never reliably UTF-8.
std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// The shortest decimal that reads back as the same float: 0.15, not 0.150000006.
std::string Num(float v) {
    // Nine significant digits are enough to tell any two floats apart, so the loop needs no
    // fallback. %g drops trailing zeros, which is why 0.15 already comes out short at the first
    // try with six digits.
    char buf[32];
    for (int digits = 6; digits <= 9; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, double(v));
        if (std::strtof(buf, nullptr) == v) break;
    }
    return buf;
}

std::string Array(std::initializer_list<float> values) {
    std::string out = "[";
    // A length above 1 means something already follows the bracket, so the comma goes before each
    // value but the first.
    for (float v : values) out += (out.size() > 1 ? ", " : "") + Num(v);
    return out + "]";
}

}  // namespace

std::string SceneJson(const std::string& file, const xfile::XScene& scene) {
    std::size_t vertices = 0, faces = 0, triangles = 0;
    // A set, because several meshes may be skinned to the same frame and each name must count
    // once.
    std::set<std::string> bones;
    for (const xfile::XMesh& mesh : scene.meshes) {
        vertices += mesh.positions.size();
        faces += mesh.faces.size();
        for (const auto& face : mesh.faces) triangles += face.size() - 2;
        for (const xfile::XSkinWeights& skin : mesh.skinWeights) bones.insert(skin.frameName);
    }
    std::string j = "{\n";
    j += "  \"file\": " + Quote(file) + ",\n";
    j += std::string("  \"encoding\": \"") + (scene.binary ? "binary" : "text") + "\",\n";
    j += "  \"floatSize\": " + std::to_string(scene.floatBits) + ",\n";
    j += "  \"frames\": " + std::to_string(scene.frames.size()) + ",\n";
    j += "  \"meshes\": " + std::to_string(scene.meshes.size()) + ",\n";
    j += "  \"vertices\": " + std::to_string(vertices) + ",\n";
    j += "  \"faces\": " + std::to_string(faces) + ",\n";
    j += "  \"triangles\": " + std::to_string(triangles) + ",\n";
    j += "  \"materials\": [";
    for (std::size_t i = 0; i < scene.materials.size(); ++i) {
        const xfile::XMaterial& m = scene.materials[i];
        // The separator goes in front of an entry, so there is no comma after the last one.
        j += i ? ",\n    " : "\n    ";
        j += "{\"diffuse\": " +
             Array({m.faceColor[0], m.faceColor[1], m.faceColor[2], m.faceColor[3]}) +
             ", \"power\": " + Num(m.power) +
             ", \"specular\": " + Array({m.specular.x, m.specular.y, m.specular.z}) +
             ", \"emissive\": " + Array({m.emissive.x, m.emissive.y, m.emissive.z}) +
             ", \"texture\": " + Quote(m.textureFile) + "}";
    }
    // An empty list closes on its own line as []; otherwise the bracket goes on a new line below
    // the entries.
    j += scene.materials.empty() ? "],\n" : "\n  ],\n";
    j += "  \"bones\": " + std::to_string(bones.size()) + ",\n";
    j += "  \"ticksPerSecond\": " + std::to_string(scene.ticksPerSecond) + ",\n";
    j += "  \"animationSets\": [";
    for (std::size_t i = 0; i < scene.animationSets.size(); ++i) {
        const xfile::XAnimationSet& set = scene.animationSets[i];
        // Collects each key type once and in ascending order: keys of types 4, 0 and 4 give [0,
        // 4].
        std::set<std::uint32_t> types;
        for (const xfile::XAnimation& a : set.animations)
            for (const xfile::XAnimationKeys& k : a.keys) types.insert(k.keyType);
        std::string typeList = "[";
        for (std::uint32_t t : types)
            typeList += (typeList.size() > 1 ? ", " : "") + std::to_string(t);
        j += i ? ",\n    " : "\n    ";
        j += "{\"name\": " + Quote(set.name) +
             ", \"animations\": " + std::to_string(set.animations.size()) +
             ", \"totalTime\": " + Num(float(xfile::AnimationSetTotalTime(scene, i))) +
             ", \"keyTypes\": " + typeList + "]}";
    }
    // This is the last key of the object, so no comma follows the bracket.
    j += scene.animationSets.empty() ? "]\n" : "\n  ]\n";
    return j + "}\n";
}

}  // namespace xinfo
