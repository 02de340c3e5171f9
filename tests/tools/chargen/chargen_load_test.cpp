// The checked-in character through the library's .x loader: the text file and its binary twin
// load to equal scenes, and the scene carries what the generator put in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "character.h"
#include "model/xfile/x_loader.h"
#include "outputs.h"
#include "x_writer.h"

namespace {

// TOON_SOURCE_DIR is a macro holding the root of the source tree. Building paths from it lets the
// tests open the checked-in files whatever directory they are started from.
const std::string kSource = TOON_SOURCE_DIR;

// The value a float has after a round trip through the text file.
float AsWritten(float v) {
    // The text file holds a decimal form of the float, which may carry fewer digits than the value
    // in memory. Sending the expected value through the same FormatFloat and back gives the number
    // the file can hold, so the tests below may compare with exact equality instead of a
    // tolerance.
    return std::strtof(chargen::FormatFloat(v).c_str(), nullptr);
}

// Compares with the matrix's own operator== and no tolerance. The check is non-fatal, so one
// differing frame does not hide the ones after it; the name passed in tells which frame or bone
// differed.
void ExpectSameMat(const core::Mat4& a, const core::Mat4& b, const std::string& what) {
    EXPECT_TRUE(a == b) << what;
}

// Walks both scenes in step, indexing the binary one by the text one's sizes. That is why the
// counts are checked with ASSERT before the loops: with a shorter binary list, the loop would read
// past its end.
TEST(ChargenLoad, TextAndBinaryLoadToEqualScenes) {
    xfile::XScene text, bin;
    ASSERT_EQ(xfile::LoadFromFile(kSource + "/data/" + chargen::kTextModelFile, text), 0);
    ASSERT_EQ(xfile::LoadFromFile(kSource + "/tests/data/" + chargen::kBinaryModelFile, bin), 0);
    // These two flags show that the loader really met two different encodings. If both files were
    // of the same kind, the equality below would say nothing about the other reader.
    EXPECT_FALSE(text.binary);
    EXPECT_TRUE(bin.binary);
    EXPECT_EQ(text.ticksPerSecond, bin.ticksPerSecond);

    ASSERT_EQ(text.frames.size(), bin.frames.size());
    for (size_t i = 0; i < text.frames.size(); ++i) {
        EXPECT_EQ(text.frames[i].name, bin.frames[i].name);
        EXPECT_EQ(text.frames[i].parent, bin.frames[i].parent);
        ExpectSameMat(text.frames[i].transform, bin.frames[i].transform, text.frames[i].name);
    }
    ASSERT_EQ(text.materials.size(), bin.materials.size());
    for (size_t i = 0; i < text.materials.size(); ++i) {
        const auto &a = text.materials[i], &b = bin.materials[i];
        for (int k = 0; k < 4; ++k) EXPECT_EQ(a.faceColor[k], b.faceColor[k]);
        EXPECT_EQ(a.power, b.power);
        EXPECT_TRUE(a.specular == b.specular);
        EXPECT_TRUE(a.emissive == b.emissive);
        EXPECT_EQ(a.textureFile, b.textureFile);
    }
    ASSERT_EQ(text.meshes.size(), 1u);
    ASSERT_EQ(bin.meshes.size(), 1u);
    const xfile::XMesh &ma = text.meshes[0], &mb = bin.meshes[0];
    EXPECT_EQ(ma.name, mb.name);
    EXPECT_EQ(ma.frame, mb.frame);
    ASSERT_EQ(ma.positions.size(), mb.positions.size());
    // A fatal check inside the loop stops at the first differing vertex and prints its index,
    // instead of repeating the failure for the whole mesh.
    for (size_t v = 0; v < ma.positions.size(); ++v)
        ASSERT_TRUE(ma.positions[v] == mb.positions[v]) << v;
    EXPECT_EQ(ma.faces, mb.faces);
    ASSERT_EQ(ma.faceNormals.size(), mb.faceNormals.size());
    for (size_t f = 0; f < ma.faceNormals.size(); ++f)
        ASSERT_TRUE(std::ranges::equal(ma.faceNormals[f], mb.faceNormals[f])) << f;
    ASSERT_EQ(ma.texCoords.size(), mb.texCoords.size());
    for (size_t v = 0; v < ma.texCoords.size(); ++v)
        ASSERT_TRUE(ma.texCoords[v].x == mb.texCoords[v].x &&
                    ma.texCoords[v].y == mb.texCoords[v].y)
            << v;
    EXPECT_EQ(ma.faceMaterials, mb.faceMaterials);
    EXPECT_EQ(ma.maxWeightsPerVertex, mb.maxWeightsPerVertex);
    ASSERT_EQ(ma.skinWeights.size(), mb.skinWeights.size());
    for (size_t s = 0; s < ma.skinWeights.size(); ++s) {
        EXPECT_EQ(ma.skinWeights[s].frameName, mb.skinWeights[s].frameName);
        EXPECT_EQ(ma.skinWeights[s].vertices, mb.skinWeights[s].vertices);
        EXPECT_EQ(ma.skinWeights[s].weights, mb.skinWeights[s].weights);
        ExpectSameMat(ma.skinWeights[s].offset, mb.skinWeights[s].offset,
                      ma.skinWeights[s].frameName);
    }
    ASSERT_EQ(text.animationSets.size(), bin.animationSets.size());
    for (size_t s = 0; s < text.animationSets.size(); ++s) {
        const auto &sa = text.animationSets[s], &sb = bin.animationSets[s];
        EXPECT_EQ(sa.name, sb.name);
        ASSERT_EQ(sa.animations.size(), sb.animations.size());
        for (size_t a = 0; a < sa.animations.size(); ++a) {
            EXPECT_EQ(sa.animations[a].frameName, sb.animations[a].frameName);
            ASSERT_EQ(sa.animations[a].keys.size(), sb.animations[a].keys.size());
            for (size_t k = 0; k < sa.animations[a].keys.size(); ++k) {
                // Times and values are compared as whole containers, so a different number of keys
                // also fails here and needs no size check of its own.
                EXPECT_EQ(sa.animations[a].keys[k].keyType, sb.animations[a].keys[k].keyType);
                EXPECT_EQ(sa.animations[a].keys[k].times, sb.animations[a].keys[k].times);
                EXPECT_EQ(sa.animations[a].keys[k].values, sb.animations[a].keys[k].values);
            }
        }
    }
}

// Builds the character afresh in memory and holds the loaded file against it, so a change to the
// generator without new data files can fail here as well as in the byte comparison of the output
// test.
TEST(ChargenLoad, SceneHoldsTheGeneratedCharacter) {
    const chargen::Character c = chargen::BuildCharacter();
    xfile::XScene scene;
    ASSERT_EQ(xfile::LoadFromFile(kSource + "/data/" + chargen::kTextModelFile, scene), 0);
    ASSERT_EQ(scene.frames.size(), c.bones.size() + 1);  // the root frame holds mesh and skeleton
    EXPECT_EQ(scene.frames[0].name, c.rootFrame);
    for (const chargen::Bone& bone : c.bones) {
        // Frames are looked up by name because the order of frames in the file is not part of what
        // this test fixes. A name that is not found leaves the pointer null and stops the test
        // before it is used.
        const xfile::XFrame* f = nullptr;
        for (const xfile::XFrame& x : scene.frames)
            if (x.name == bone.name) f = &x;
        ASSERT_NE(f, nullptr) << bone.name;
        // A negative parent index marks a bone with no parent bone. In the file such a bone hangs
        // under the root frame, so the root's name is expected there.
        const std::string parent =
            bone.parent < 0 ? c.rootFrame : c.bones[static_cast<size_t>(bone.parent)].name;
        // The parent must be checked before the cast below: -1 turned into size_t would be a huge
        // index.
        ASSERT_GE(f->parent, 0);
        EXPECT_EQ(scene.frames[static_cast<size_t>(f->parent)].name, parent);
        // The translation sits in the fourth row of the matrix, as in the row-vector convention,
        // so m[3][0] to m[3][2] are x, y and z.
        EXPECT_EQ(f->transform.m[3][0], AsWritten(bone.bindLocal.x)) << bone.name;
        EXPECT_EQ(f->transform.m[3][1], AsWritten(bone.bindLocal.y)) << bone.name;
        EXPECT_EQ(f->transform.m[3][2], AsWritten(bone.bindLocal.z)) << bone.name;
    }
    ASSERT_EQ(scene.meshes.size(), 1u);
    const xfile::XMesh& mesh = scene.meshes[0];
    EXPECT_EQ(mesh.positions.size(), c.mesh.positions.size());
    // The loader keeps one entry per triangle while the generator keeps a flat index list: 2 faces
    // against 6 indices.
    EXPECT_EQ(mesh.faces.size() * 3, c.mesh.triangles.size());
    EXPECT_EQ(mesh.faceMaterials, c.mesh.faceMaterials);
    size_t mostInfluences = 0;
    for (const auto& list : c.mesh.influences)
        mostInfluences = std::max(mostInfluences, list.size());
    EXPECT_EQ(mesh.maxWeightsPerVertex, static_cast<int>(mostInfluences));
    ASSERT_EQ(scene.materials.size(), 3u);
    EXPECT_EQ(scene.materials[0].textureFile, "CharacterSkin.bmp");
    // Weights per vertex add up to 1 as the loader sees them.
    std::vector<double> sums(mesh.positions.size(), 0.0);
    // The file groups weights by bone, with vertices and weights as parallel lists, so a vertex's
    // total is known only after the lists of all bones have been added up. A vertex that no bone
    // names stays at 0 and fails the check below.
    for (const auto& sw : mesh.skinWeights)
        for (size_t i = 0; i < sw.vertices.size(); ++i) sums[sw.vertices[i]] += sw.weights[i];
    for (size_t v = 0; v < sums.size(); ++v) ASSERT_NEAR(sums[v], 1.0, 1e-5) << v;
    ASSERT_EQ(scene.animationSets.size(), 2u);
    EXPECT_EQ(scene.animationSets[0].name, "Walk");
    EXPECT_EQ(scene.animationSets[1].name, "Wave");
    for (const auto& set : scene.animationSets)
        for (const auto& anim : set.animations)
            for (const auto& keys : anim.keys) {
                EXPECT_TRUE(std::ranges::equal(keys.values.front(), keys.values.back()))
                    << set.name << " " << anim.frameName;
                // The last key must fall on the full length of its set, 6000 for Walk and 4800 for
                // Wave; a track that ended early would hold or jump before the loop restarts.
                EXPECT_EQ(keys.times.back(), set.name == "Walk" ? 6000u : 4800u);
            }
}

}  // namespace
