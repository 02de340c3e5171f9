/*
 * Adds up a scene's sizes and prints its contents as one string, so that two loads can be compared
 * by comparing text. Describe walks the scene in stored order and sends its floats through the Put
 * overloads, which all end in the float one. How that one prints is decided by gDigits, which
 * Describe sets before it prints anything. Nothing is sorted, so two scenes with equal meshes in a
 * different order give different text.
 */
#include <cstdio>

#include "model/xfile/scene_facts.h"
#include "model/xfile/x_summary.h"

namespace xtest {

SceneFacts FactsOf(const xfile::XScene& scene) {
    // The counters start at zero, so an empty scene gives zeros. skinWeights counts the
    // XSkinWeights records, not the vertex and weight pairs inside them.
    SceneFacts facts;
    for (const xfile::XMesh& mesh : scene.meshes) {
        facts.vertices += mesh.positions.size();
        facts.faces += mesh.faces.size();
        facts.skinWeights += mesh.skinWeights.size();
    }
    return facts;
}

double TotalTime(const xfile::XScene& scene, std::size_t set) {
    return xfile::AnimationSetTotalTime(scene, set);
}

namespace {

// Shared by the Put overloads so that they need no extra parameter. Since each Describe call
// overwrites it, calls must not run at the same time on several threads.
int gDigits = 0;

void Put(std::string& out, float v) {
    char buf[48];
    if (gDigits > 0) {
        std::snprintf(buf, sizeof buf, "%.*g ", gDigits, double(v));
        // Only an exact negative zero prints as "-0 ", and it is made equal to zero. A tiny
        // negative such as -1e-9 keeps its sign, because %g switches to an exponent instead of
        // rounding to zero.
        if (buf[0] == '-' && std::string(buf) == "-0 ") std::snprintf(buf, sizeof buf, "0 ");
    } else {
        // Hexadecimal floats lose nothing: 1 prints as 0x1p+0, and floats that differ in the last
        // bit differ in the text. Here -0 and 0 stay distinct.
        std::snprintf(buf, sizeof buf, "%a ", double(v));
    }
    out += buf;
}
void Put(std::string& out, const core::Vec3& v) {
    Put(out, v.x), Put(out, v.y), Put(out, v.z);
}
void Put(std::string& out, const core::Mat4& m) {
    for (const auto& row : m.m)
        for (float e : row) Put(out, e);
}

}  // namespace

std::string Describe(const xfile::XScene& scene, int digits) {
    gDigits = digits;
    std::string out;
    out += "ticks " + std::to_string(scene.ticksPerSecond) + "\n";
    for (const xfile::XFrame& f : scene.frames) {
        out += "frame '" + f.name + "' parent " + std::to_string(f.parent) + " ";
        Put(out, f.transform);
        out += "\n";
    }
    for (const xfile::XMaterial& m : scene.materials) {
        out += "material ";
        for (float c : m.faceColor) Put(out, c);
        Put(out, m.power), Put(out, m.specular), Put(out, m.emissive);
        out += "'" + m.textureFile + "'\n";
    }
    for (const xfile::XMesh& mesh : scene.meshes) {
        out += "mesh '" + mesh.name + "' frame " + std::to_string(mesh.frame) + " max " +
               std::to_string(mesh.maxWeightsPerVertex) + "\n";
        for (const core::Vec3& p : mesh.positions) Put(out, p);
        out += "\nfaces";
        // A triangle with material 0 prints as "[0 1 2 m0]", and one without a material ends in
        // "m-1". Its normals, if the mesh has them, follow the bracket corner by corner.
        for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
            out += " [";
            for (std::uint32_t i : mesh.faces[f]) out += std::to_string(i) + " ";
            // Appended piece by piece: g++ 12 -O3 takes "m" + std::string for an overlapping
            // memcpy (-Wrestrict), a false positive of its libstdc++.
            out += "m";
            out += std::to_string(mesh.faceMaterials[f]);
            out += "]";
            if (!mesh.faceNormals.empty())
                for (const core::Vec3& n : mesh.faceNormals[f]) Put(out, n);
        }
        out += "\nuv ";
        for (const core::Vec2& t : mesh.texCoords) Put(out, t.x), Put(out, t.y);
        out += "\ncolors ";
        for (const core::Vec4& c : mesh.colors)
            Put(out, c.x), Put(out, c.y), Put(out, c.z), Put(out, c.w);
        for (const xfile::XSkinWeights& s : mesh.skinWeights) {
            out += "\nskin '" + s.frameName + "' ";
            // The comma operator makes both appends one loop body, giving pairs such as "3:0x1p+0
            // ". The loop runs over vertices, so weights must be at least as long.
            for (std::size_t i = 0; i < s.vertices.size(); ++i)
                out += std::to_string(s.vertices[i]) + ":", Put(out, s.weights[i]);
            Put(out, s.offset);
        }
        out += "\n";
    }
    for (const xfile::XAnimationSet& set : scene.animationSets) {
        out += "set '" + set.name + "'\n";
        for (const xfile::XAnimation& a : set.animations) {
            out += " anim '" + a.frameName + "' " + (a.openClosed ? "closed" : "open") +
                   (a.positionQualitySpline ? " spline" : " linear") + "\n";
            for (const xfile::XAnimationKeys& k : a.keys) {
                out += "  keys type " + std::to_string(k.keyType);
                // The same holds for keys: values is indexed by the count of times, so the two
                // must be parallel.
                for (std::size_t i = 0; i < k.times.size(); ++i) {
                    out += " t" + std::to_string(k.times[i]) + " ";
                    for (float v : k.values[i]) Put(out, v);
                }
                out += "\n";
            }
        }
    }
    return out;
}

}  // namespace xtest
