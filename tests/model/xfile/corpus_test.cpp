// Every file of the public .x corpus (tests/corpus/x): text and binary ones load, compressed and malformed ones
// are refused, and what the loader finds agrees with the counts MANIFEST.tsv records.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/log.h"
#include "model/xfile/scene_check.h"
#include "model/xfile/scene_facts.h"
#include "model/xfile/x_loader.h"
#include "support/corpus.h"

namespace {

const std::string& kCorpus = kCorpusDir;

// Skin weights whose bone names no frame are dropped on load (the corpus notes the exporter bug).
const std::map<std::string, int> kDanglingBones = {{"assimp/anim_test.x", 2}};

int Leading(const std::string& s) {
    return s.empty() ? 0 : std::stoi(s);
}

TEST(XCorpus, EveryFileAgreesWithTheManifest) {
    REQUIRE_CORPUS();
    const std::vector<ManifestRow> rows = ReadManifest();
    ASSERT_GE(rows.size(), 25u) << "MANIFEST.tsv not found under " << kCorpus;
    for (const ManifestRow& row : rows) {
        SCOPED_TRACE(row["file"]);
        xfile::XScene scene;
        const xfile::XResult result = xfile::LoadFile(kCorpus + row["file"], scene);
        const std::string& encoding = row["encoding"];
        if (encoding == "bzip" || encoding == "tzip") {
            EXPECT_EQ(result, xfile::XResult::CompressedUnsupported);
            continue;
        }
        if (row["mesh_vertices"] == "malformed") {
            EXPECT_NE(result, xfile::XResult::Ok);
            continue;
        }
        ASSERT_EQ(result, xfile::XResult::Ok);
        EXPECT_EQ(xtest::BrokenPromise(scene), "");
        EXPECT_EQ(scene.binary, encoding == "bin");
        EXPECT_EQ(scene.floatBits, row["float_size"] == "0064" ? 64 : 32);
        EXPECT_EQ(int(scene.materials.size()), Leading(row["materials"]));
        EXPECT_EQ(int(scene.frames.size()), Leading(row["frames"]));
        EXPECT_EQ(int(scene.meshes.size()), Leading(row["meshes"]));
        EXPECT_EQ(int(scene.animationSets.size()), Leading(row["animation_sets"]));

        const xtest::SceneFacts facts = xtest::FactsOf(scene);
        EXPECT_EQ(facts.vertices, std::stoul(row["mesh_vertices"]));
        EXPECT_EQ(facts.faces, std::stoul(row["mesh_faces"]));

        const std::string& skins = row["skin_weights"];  // "no" or "yes(N)"
        int expectedSkins = skins == "no" ? 0 : std::stoi(skins.substr(4));
        if (auto it = kDanglingBones.find(row["file"]); it != kDanglingBones.end())
            expectedSkins -= it->second;
        EXPECT_EQ(int(facts.skinWeights), expectedSkins);

        const std::string& maxKey = row["max_key_time_set0"];
        if (!scene.animationSets.empty()) {
            const double expected = maxKey.empty() || maxKey == "empty" ? 0 : std::stod(maxKey);
            EXPECT_EQ(xtest::TotalTime(scene, 0), expected);
        }
    }
}

// The binary twin of the text cube loads to the same tree (the text prints six digits).
TEST(XCorpus, TextAndBinaryTwinsAgree) {
    REQUIRE_CORPUS();
    xfile::XScene text, binary;
    ASSERT_EQ(xfile::LoadFile(kCorpus + "assimp/test_cube_text.x", text), xfile::XResult::Ok);
    ASSERT_EQ(xfile::LoadFile(kCorpus + "assimp/test_cube_binary.x", binary), xfile::XResult::Ok);
    EXPECT_EQ(xtest::Describe(text, 5), xtest::Describe(binary, 5));
}

}  // namespace
