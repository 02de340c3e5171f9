// What the loader makes of a file, checked once per encoding: every fixture here is written by
// XBuilder as text and as binary, and both must load to the expected scene.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/log.h"
#include "model/xfile/scene_facts.h"
#include "model/xfile/x_fixture.h"
#include "model/xfile/x_loader.h"
#include "model/xfile/x_summary.h"

namespace {

using xtest::Bytes;
using xtest::XBuilder;

struct Encoding {
    const char* name;
    Bytes (*write)(const XBuilder&);
};
const Encoding kEncodings[] = {
    {"text", [](const XBuilder& b) { return b.Text(); }},
    {"binary", [](const XBuilder& b) { return b.Binary(); }},
    {"binary 64", [](const XBuilder& b) { return b.Binary(64); }},
};

xfile::XResult LoadBytes(const Bytes& bytes, xfile::XScene& scene, std::string* log = nullptr) {
    core::LogCaptureBegin();
    const xfile::XResult r = xfile::Load(bytes.data(), bytes.size(), "fixture", scene);
    const std::string lines = core::LogCaptureEnd();
    if (log) *log = lines;
    return r;
}

std::size_t CountOf(const std::string& log, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
}

// Frames, meshes, materials by reference (defined later) and inline, per-corner normals, short
// and lying attribute lists, a face out of range, and a custom object that must be skipped.
XBuilder SceneFixture() {
    XBuilder b;
    b.Obj("CustomThing", "c").Str("}{ not a brace").Obj("Nested").Int({1, 2}).End().End();
    b.Obj("Frame", "Root").Obj("FrameTransformMatrix");
    b.Float({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}).End();
    b.Obj("Frame", "Child").Obj("Mesh", "Body");
    b.Int({5}).Float({0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 2, 0, 0});
    b.Int({4, 3, 0, 1, 2, 4, 0, 2, 3, 4, 3, 0, 1, 9, 3, 2, 3, 4});
    b.Obj("MeshNormals").Int({2}).Float({0, 0, -1, 0, 1, 0});
    b.Int({3, 3, 0, 0, 0, 4, 1, 1, 1, 1, 3, 0, 0, 0}).End();  // three normal faces for four faces
    b.Obj("MeshTextureCoords").Int({4}).Float({0, 0, 0.5, 0, 1, 0.25, 1, 1}).End();
    b.Obj("MeshVertexColors").Int({2, 1}).Float({1, 0, 0, 1}).Int({7}).Float({0, 1, 0, 1}).End();
    b.Obj("MeshMaterialList").Int({2, 2, 1, 0}).Ref("Red");
    b.Obj("Material", "Inline").Float({0, 0, 1, 0.5, 10, 1, 1, 1, 0, 0, 0});
    b.Obj("TextureFileName").Str("tex\\\\blue.bmp").End().End();
    b.End();              // MeshMaterialList
    b.End().End().End();  // Mesh, Child, Root
    b.Obj("Material", "Red").Float({1, 0, 0, 1, 5, 0.5, 0.5, 0.5, 0.125, 0.25, 0.375}).End();
    b.Obj("Mesh").Int({3}).Float({0, 0, 0, 1, 0, 0, 0, 1, 0}).Int({1, 3, 0, 1, 2}).End();
    b.Obj("AnimTicksPerSecond").Int({30}).End();
    return b;
}

TEST(XLoader, SceneLoadsAlikeFromEveryEncoding) {
    for (const Encoding& e : kEncodings) {
        SCOPED_TRACE(e.name);
        xfile::XScene s;
        std::string log;
        ASSERT_EQ(LoadBytes(e.write(SceneFixture()), s, &log), xfile::XResult::Ok) << log;
        EXPECT_EQ(s.binary, std::string(e.name) != "text");
        EXPECT_EQ(s.ticksPerSecond, 30u);

        ASSERT_EQ(s.frames.size(), 2u);
        EXPECT_EQ(s.frames[0].name, "Root");
        EXPECT_EQ(s.frames[0].parent, -1);
        EXPECT_EQ(s.frames[0].transform.m[3][0], 1);
        EXPECT_EQ(s.frames[0].transform.m[3][2], 3);
        EXPECT_EQ(s.frames[1].name, "Child");
        EXPECT_EQ(s.frames[1].parent, 0);
        EXPECT_EQ(s.frames[1].transform, core::Mat4::Identity()) << "no matrix: identity";

        // Materials in file order: the inline one comes first in the file.
        ASSERT_EQ(s.materials.size(), 2u);
        EXPECT_EQ(s.materials[0].faceColor[3], 0.5f);
        EXPECT_EQ(s.materials[0].power, 10);
        EXPECT_EQ(s.materials[0].textureFile, "tex\\\\blue.bmp");
        EXPECT_EQ(s.materials[1].faceColor[0], 1);
        EXPECT_EQ(s.materials[1].emissive.z, 0.375f);
        EXPECT_EQ(s.materials[1].textureFile, "");

        ASSERT_EQ(s.meshes.size(), 2u);
        const xfile::XMesh& m = s.meshes[0];
        EXPECT_EQ(m.name, "Body");
        EXPECT_EQ(m.frame, 1);
        ASSERT_EQ(m.faces.size(), 3u) << "the face with index 9 is dropped";
        EXPECT_EQ(xtest::ToVector(m.faces[1]), (std::vector<std::uint32_t>{0, 2, 3, 4}))
            << "quads stay whole";
        EXPECT_EQ(xtest::ToVector(m.faces[2]), (std::vector<std::uint32_t>{2, 3, 4}));
        // Face 0 uses list slot 1 (Inline = 0); the rest repeat the list's last entry, slot 0
        // (Red).
        EXPECT_EQ(m.faceMaterials, (std::vector<int>{0, 1, 1}));
        ASSERT_EQ(m.faceNormals.size(), 3u);
        EXPECT_EQ(m.faceNormals[0][2].z, -1);
        ASSERT_EQ(m.faceNormals[1].size(), 4u);
        EXPECT_EQ(m.faceNormals[1][3].y, 1);
        // No normal face covers the last face: its geometric normal stands in.
        EXPECT_EQ(m.faceNormals[2][0].z, -1);
        ASSERT_EQ(m.texCoords.size(), 5u) << "one per vertex, the missing one zero";
        EXPECT_EQ(m.texCoords[2].y, 0.25f);
        EXPECT_EQ(m.texCoords[4].x, 0);
        ASSERT_EQ(m.colors.size(), 5u);
        EXPECT_EQ(m.colors[1].x, 1);
        EXPECT_EQ(m.colors[1].y, 0);
        EXPECT_EQ(m.colors[0].y, 1) << "vertices without a colour are white";

        EXPECT_EQ(s.meshes[1].frame, -1);
        EXPECT_EQ(s.meshes[1].faceMaterials, (std::vector<int>{-1}));

        EXPECT_EQ(CountOf(log, "dropped 1 faces"), 1u) << log;
        EXPECT_EQ(CountOf(log, "dropped 1 vertex colours"), 1u) << log;
    }
}

// Six bones on vertex 0 and five on vertex 1: each keeps its four largest weights, scaled to
// sum to 1, and one log line says so for the mesh. A bone that names no frame and a weight for
// a vertex the mesh lacks are dropped.
TEST(XLoader, SkinKeepsFourLargestInfluencesRenormalised) {
    XBuilder b;
    for (int i = 0; i < 6; ++i) b.Obj("Frame", "Bone" + std::to_string(i)).End();
    b.Obj("Mesh", "Skin").Int({3}).Float({0, 0, 0, 1, 0, 0, 0, 1, 0}).Int({1, 3, 0, 1, 2});
    b.Obj("XSkinMeshHeader").Int({6, 6, 7}).End();
    const double w0[6] = {0.05, 0.1, 0.15, 0.2, 0.25, 0.25};
    const double w1[5] = {0.6, 0.1, 0.1, 0.1, 0.1};
    for (int i = 0; i < 6; ++i) {
        b.Obj("SkinWeights").Str("Bone" + std::to_string(i));
        if (i < 5) {
            b.Int({2, 0, 1}).Float({w0[i], w1[i]});
        } else {
            b.Int({1, 0}).Float({w0[i]});
        }
        b.Float({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, double(i), 0, 0, 1}).End();
    }
    b.Obj("SkinWeights")
        .Str("Ghost")
        .Int({1, 2})
        .Float({1})
        .Float(std::vector<double>(16, 0))
        .End();
    b.Obj("SkinWeights")
        .Str("Bone0")
        .Int({2, 99, 2})
        .Float({1, 1})
        .Float(std::vector<double>(16, 0))
        .End();
    b.End();

    for (const Encoding& e : kEncodings) {
        SCOPED_TRACE(e.name);
        xfile::XScene s;
        std::string log;
        ASSERT_EQ(LoadBytes(e.write(b), s, &log), xfile::XResult::Ok) << log;
        const xfile::XMesh& m = s.meshes.at(0);
        EXPECT_EQ(m.maxWeightsPerVertex, 6);
        ASSERT_EQ(m.skinWeights.size(), 7u) << "Ghost is dropped";
        EXPECT_EQ(m.skinWeights[5].offset.m[3][0], 5);
        // Weight per (vertex, bone) after the cut.
        float weight[3][6] = {};
        int count[3] = {};
        for (std::size_t s2 = 0; s2 < 6; ++s2)
            for (std::size_t k = 0; k < m.skinWeights[s2].vertices.size(); ++k) {
                weight[m.skinWeights[s2].vertices[k]][s2] = m.skinWeights[s2].weights[k];
                ++count[m.skinWeights[s2].vertices[k]];
            }
        EXPECT_EQ(count[0], 4);
        EXPECT_EQ(weight[0][0], 0) << "smallest dropped";
        EXPECT_EQ(weight[0][1], 0);
        EXPECT_FLOAT_EQ(weight[0][5], float(0.25f / (0.15f + 0.2f + 0.25f + 0.25f)));
        EXPECT_EQ(count[1], 4);
        EXPECT_FLOAT_EQ(weight[1][0], float(0.6f / (0.6f + 0.1f + 0.1f + 0.1f)));
        EXPECT_EQ(weight[1][4], 0) << "of equal weights the later bone goes";
        EXPECT_EQ(m.skinWeights[6].vertices, (std::vector<std::uint32_t>{2}));
        EXPECT_EQ(CountOf(log, "more than four"), 1u) << log;
        EXPECT_EQ(CountOf(log, "2 vertices had"), 1u) << log;
        EXPECT_EQ(CountOf(log, "bone names no frame"), 1u) << log;
    }
}

std::vector<double> Key(std::uint32_t time, std::vector<double> values) {
    std::vector<double> out = {double(time), double(values.size())};
    out.insert(out.end(), values.begin(), values.end());
    return out;
}

// Key types 0, 1, 2, 4 (and 3 with sixteen values, an older name for 4); keys sorted by time
// with repeated times dropped; a list whose values do not fit its type is skipped; the frame
// reference may follow the keys; total time counts only animations bound to a frame.
TEST(XLoader, AnimationKeysAndTotals) {
    XBuilder b;
    b.Obj("Frame", "A").Obj("Frame", "B").End().End();
    b.Obj("AnimationSet", "Walk").Obj("Animation", "a").Ref("A");
    const auto keys = [&](std::uint32_t type, std::vector<std::vector<double>> list) {
        b.Obj("AnimationKey").Int({type, std::uint32_t(list.size())});
        for (const auto& k : list) {
            b.Int({std::uint32_t(k[0]), std::uint32_t(k[1])});
            b.Float(std::vector<double>(k.begin() + 2, k.end()));
        }
        b.End();
    };
    keys(0, {Key(20, {1, 0, 0, 0}), Key(0, {0, 1, 0, 0}), Key(10, {0, 0, 1, 0}),
             Key(10, {0, 0, 0, 1})});
    keys(2, {Key(0, {0, 0, 0}), Key(0, {9, 9, 9}), Key(30, {1, 2, 3})});  // in order, a time twice
    keys(3, {Key(5, std::vector<double>(16, 0.5))});
    keys(1, {Key(0, {1, 1, 1, 1})});  // four values for a scale: skipped
    b.Obj("AnimationOptions").Int({1, 0}).End();
    b.End();
    b.Obj("Animation");
    keys(1, {Key(900, {2, 2, 2})});
    b.Ref("Nobody").End();  // names no frame: no part of the total
    b.End();
    b.Obj("AnimationSet", "Wave").Obj("Animation").Ref("B");
    keys(4, {Key(7, std::vector<double>(16, 1))});
    b.End().End();
    b.Obj("AnimationSet").End();  // empty sets still count

    for (const Encoding& e : kEncodings) {
        SCOPED_TRACE(e.name);
        xfile::XScene s;
        std::string log;
        ASSERT_EQ(LoadBytes(e.write(b), s, &log), xfile::XResult::Ok) << log;
        ASSERT_EQ(s.animationSets.size(), 3u);
        const xfile::XAnimationSet& walk = s.animationSets[0];
        EXPECT_EQ(walk.name, "Walk");
        ASSERT_EQ(walk.animations.size(), 2u);
        const xfile::XAnimation& a = walk.animations[0];
        EXPECT_EQ(a.frameName, "A");
        EXPECT_FALSE(a.openClosed) << "1 is open";
        EXPECT_TRUE(a.positionQualitySpline);
        ASSERT_EQ(a.keys.size(), 3u) << "the scale list with four values is skipped";
        EXPECT_EQ(a.keys[0].keyType, 0u);
        EXPECT_EQ(a.keys[0].times, (std::vector<std::uint32_t>{0, 10, 20}));
        EXPECT_EQ(xtest::ToVector(a.keys[0].values[1]), (std::vector<float>{0, 0, 1, 0}))
            << "first of equal times";
        EXPECT_EQ(a.keys[1].keyType, 2u);
        EXPECT_EQ(a.keys[1].times, (std::vector<std::uint32_t>{0, 30}));
        EXPECT_EQ(xtest::ToVector(a.keys[1].values[0]), (std::vector<float>{0, 0, 0}));
        EXPECT_EQ(xtest::ToVector(a.keys[1].values[1]), (std::vector<float>{1, 2, 3}));
        EXPECT_EQ(a.keys[2].keyType, 4u) << "type 3 with 16 values is a matrix";
        EXPECT_EQ(walk.animations[1].frameName, "Nobody");
        EXPECT_EQ(xfile::AnimationSetTotalTime(s, 0), 30.0);
        EXPECT_EQ(xfile::AnimationSetTotalTime(s, 1), 7.0);
        EXPECT_EQ(xfile::AnimationSetTotalTime(s, 2), 0.0);
        EXPECT_EQ(CountOf(log, "key list skipped"), 1u) << log;
    }
}

// Binary writers merge and split number lists freely, across members and nested structures.
TEST(XLoader, BinaryListsMergedOrSplitReadAlike) {
    XBuilder merged, split;
    merged.Obj("Mesh", "m").Int({3}).Float({0, 0, 0, 1, 0, 0, 0, 1, 0}).Int({1, 3, 0, 1, 2}).End();
    split.Obj("Mesh", "m").Int({3}).Float({0, 0, 0, 1}).Float({}).Float({0, 0, 0, 1, 0});
    split.Int({1}).Int({3, 0}).Int({1, 2}).End();
    xfile::XScene a, b;
    ASSERT_EQ(LoadBytes(merged.Binary(), a), xfile::XResult::Ok);
    ASSERT_EQ(LoadBytes(split.Binary(), b), xfile::XResult::Ok);
    EXPECT_EQ(xtest::Describe(a), xtest::Describe(b));
    ASSERT_EQ(a.meshes.size(), 1u);
    ASSERT_EQ(a.meshes[0].faces.size(), 1u);
    EXPECT_EQ(xtest::ToVector(a.meshes[0].faces[0]), (std::vector<std::uint32_t>{0, 1, 2}));
}

}  // namespace
