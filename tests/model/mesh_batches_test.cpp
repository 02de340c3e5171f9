// Skin influences, triangulation and the cut into batches per material and bone palette.
#include <set>

#include <gtest/gtest.h>

#include "core/log.h"
#include "model/mesh_batches.h"
#include "model_support.h"

namespace {

TEST(Influences, KeepsTheFourLargestRenormalised) {
    using List = std::vector<std::pair<int, float>>;
    struct Case {
        List given;
        bool trimmed;
        List kept;  // (bone, weight) after renormalising, largest first
    } cases[] = {
        {{{0, 0.5f}, {1, 0.5f}}, false, {{0, 0.5f}, {1, 0.5f}}},
        {{{0, 1}, {1, 1}, {2, 2}}, false, {{2, 0.5f}, {0, 0.25f}, {1, 0.25f}}},  // not summing to 1
        {{{0, 0.1f}, {1, 0.4f}, {2, 0.2f}, {3, 0.2f}, {4, 0.1f}},
         true,  // five: a 0.1 goes
         {{1, 4 / 9.0f}, {2, 2 / 9.0f}, {3, 2 / 9.0f}, {0, 1 / 9.0f}}},
        {{{3, 0.25f}, {3, 0.25f}, {1, 0.5f}}, false, {{1, 0.5f}, {3, 0.5f}}},  // a bone named twice
        {{{0, -1}, {1, 0}, {2, std::nanf("")}, {3, 2}}, false, {{3, 1}}},      // unusable weights
        {{{0, 0}}, false, {}},
    };
    for (const Case& c : cases) {
        List given = c.given;
        model::Influences out;
        EXPECT_EQ(model::KeepLargestInfluences(given, out), c.trimmed);
        ASSERT_EQ(out.count, static_cast<int>(c.kept.size()));
        for (int i = 0; i < out.count; ++i) {
            EXPECT_EQ(out.bone[i], c.kept[i].first) << "influence " << i;
            EXPECT_NEAR(out.weight[i], c.kept[i].second, 1e-6f) << "influence " << i;
        }
    }
}

// A strip of `bones` quads along +X, quad i moved by bone i alone, two materials alternating.
xfile::XMesh Strip(int bones, std::map<std::string, int>& frames) {
    xfile::XMesh m;
    m.name = "strip";
    for (int i = 0; i < bones; ++i) {
        const float x = static_cast<float>(i);
        const std::uint32_t b = static_cast<std::uint32_t>(m.positions.size());
        m.positions.insert(m.positions.end(), {{x, 0, 0}, {x, 1, 0}, {x + 1, 1, 0}, {x + 1, 0, 0}});
        m.faces.push_back({b, b + 1, b + 2, b + 3});
        m.faceMaterials.push_back(i % 2);
        const std::string name = "bone" + std::to_string(i);
        frames[name] = i;
        m.skinWeights.push_back({name, {b, b + 1, b + 2, b + 3}, {1, 1, 1, 1}, core::Mat4{}});
    }
    return m;
}

TEST(MeshBatches, OneBatchPerMaterialAndPaletteThatFits) {
    std::map<std::string, int> frames;
    const xfile::XMesh x = Strip(300, frames);
    model::Mesh mesh;
    ASSERT_EQ(model::BuildMesh(x, frames, 2, 300, "strip", mesh), 0);
    EXPECT_EQ(mesh.triangleCount, 600);
    // 150 bones per material: 64 + 64 + 22.
    ASSERT_EQ(mesh.batches.size(), 6u);
    int triangles = 0;
    std::set<int> bonesSeen;
    for (const model::Batch& b : mesh.batches) {
        EXPECT_LE(b.palette.size(), static_cast<std::size_t>(model::kPaletteBones));
        triangles += static_cast<int>(b.indices.size() / 3);
        for (std::uint32_t i : b.indices) {
            ASSERT_LT(i, b.vertices.size());
            const model::Vertex& v = b.vertices[i];
            ASSERT_LT(v.bones[0], b.palette.size());
            const int bone = b.palette[v.bones[0]];
            // Quad q sits at x = q..q+1 and belongs to bone q, of the batch's material.
            EXPECT_EQ(mesh.bones[bone].frame,
                      static_cast<int>(v.position[0] - (v.position[0] > bone ? 1 : 0)));
            EXPECT_EQ(bone % 2, b.material);
            EXPECT_EQ(v.weights[0], 1.0f);
            bonesSeen.insert(bone);
        }
    }
    EXPECT_EQ(triangles, 600);
    EXPECT_EQ(bonesSeen.size(), 300u);
}

TEST(MeshBatches, FansDropBadFacesAndUnskinnedVerticesFollowTheirFrame) {
    xfile::XMesh x;
    x.frame = 1;
    x.positions = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {2, -1, 0}};
    x.faces = {{0, 1, 2, 3, 4},  // a pentagon: three triangles
               {0, 0, 1},        // degenerate
               {0, 1, 9},        // an index past the positions
               {1, 2}};          // not a polygon
    std::map<std::string, int> frames{{"a", 0}, {"b", 1}};
    x.skinWeights = {{"a", {0}, {1}, core::Mat4{}}, {"missing", {1}, {1}, core::Mat4{}}};
    core::LogCaptureBegin();
    model::Mesh mesh;
    ASSERT_EQ(model::BuildMesh(x, frames, 0, 2, "fan", mesh), 0);
    const std::string log = core::LogCaptureEnd();
    EXPECT_NE(log.find("'missing' names no frame"), std::string::npos) << log;
    EXPECT_EQ(mesh.triangleCount, 3);
    ASSERT_EQ(mesh.batches.size(), 1u);
    EXPECT_EQ(mesh.batches[0].material, -1);  // no material list: the default material
    ASSERT_EQ(mesh.bones.size(), 2u);         // bone "a", then the mesh's own frame
    EXPECT_EQ(mesh.bones[1].frame, 1);
    for (const model::Vertex& v : mesh.batches[0].vertices) {
        const int bone = mesh.batches[0].palette[v.bones[0]];
        EXPECT_EQ(bone, v.position[0] == 0 && v.position[1] == 0 ? 0 : 1);
        EXPECT_EQ(v.weights[0], 1.0f);
        EXPECT_EQ(v.color, 0xFFFFFFFFu);
        // No normals in the file: smooth ones, facing the viewer of a clockwise face (-Z).
        EXPECT_EQ(v.normal[2], -1.0f);
    }
}

TEST(MeshBatches, MoreThanFourInfluencesIsLoggedOncePerMesh) {
    xfile::XMesh x;
    x.positions = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    x.faces = {{0, 1, 2}};
    std::map<std::string, int> frames;
    for (int b = 0; b < 6; ++b) {
        // Appended rather than "b" + std::to_string(b): g++ 12 at -O3 misreads that operator+'s
        // insert as an overlapping memcpy (-Wrestrict), a false positive of its libstdc++.
        std::string name = "b";
        name += std::to_string(b);
        frames[name] = b;
        x.skinWeights.push_back({name, {0, 1, 2}, {1, 1, 1}, core::Mat4{}});
    }
    core::LogCaptureBegin();
    model::Mesh mesh;
    ASSERT_EQ(model::BuildMesh(x, frames, 0, 6, "six", mesh), 0);
    const std::string log = core::LogCaptureEnd();
    const std::string line = "more than 4 bones";
    const std::size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
    for (const model::Vertex& v : mesh.batches.at(0).vertices)
        EXPECT_FLOAT_EQ(v.weights[0] + v.weights[1] + v.weights[2] + v.weights[3], 1.0f);
}

}  // namespace
