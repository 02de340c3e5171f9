// The generated character: the checked-in files are the generator's output, and the model is a
// sound closed, skinned, looping body that the demo's camera can frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <utility>

#include <unistd.h>

#include "animation.h"
#include "character.h"
#include "outputs.h"
#include "preview.h"
#include "skin_texture.h"

namespace {

using chargen::Character;

// The character is built on the first call and shared by the tests after that, which saves
// rebuilding it for each one. It is handed out as const, so no test can change what the next one
// sees.
const Character& Model() {
    static const Character c = chargen::BuildCharacter();
    return c;
}

// Binary mode keeps line ends and other bytes as they are on disk. A file that cannot be opened
// gives an empty string rather than an error, so callers must check for that themselves.
std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ChargenOutputs, RegeneratedFilesMatchTheCheckedInOnes) {
    // The process id in the directory name keeps test processes that run at the same time from
    // writing over each other's files.
    const auto dir =
        std::filesystem::temp_directory_path() / ("chargen_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Both output directories are the same here, so the three files land side by side. In the
    // source tree they are split between data and tests/data, hence the separate paths in the
    // table below.
    ASSERT_EQ(chargen::WriteOutputs(Model(), dir.string(), dir.string()), 0);
    const std::filesystem::path src = TOON_SOURCE_DIR;
    const std::pair<const char*, std::filesystem::path> files[] = {
        {chargen::kTextModelFile, src / "data" / chargen::kTextModelFile},
        {chargen::kSkinTextureFile, src / "data" / chargen::kSkinTextureFile},
        {chargen::kBinaryModelFile, src / "tests" / "data" / chargen::kBinaryModelFile},
    };
    for (const auto& [name, checkedIn] : files) {
        const std::string fresh = ReadAll(dir / name), kept = ReadAll(checkedIn);
        // Without this check, two files that both failed to open would read as empty and compare
        // equal.
        EXPECT_FALSE(fresh.empty()) << name;
        // Comparing inside EXPECT_TRUE keeps gtest from printing both files in full when they
        // differ; the message gives the sizes instead.
        EXPECT_TRUE(fresh == kept)
            << checkedIn << " differs from a fresh run of chargen (" << fresh.size() << " vs "
            << kept.size() << " bytes): regenerate with `chargen data tests/data`";
    }
    std::filesystem::remove_all(dir);
}

TEST(ChargenBody, StandsOnTheGroundAboutSevenHundredTallFacingMinusZ) {
    const auto& m = Model().mesh;
    // The limits start inverted, so the first vertex looked at replaces them.
    float minY = 1e9f, maxY = -1e9f, toe = 1e9f, heel = -1e9f;
    for (const core::Vec3& p : m.positions) {
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
        // Only vertices below a height of 40 count as feet. Hands, nose or chest may reach further
        // along z and must not decide which way the feet point.
        if (p.y < 40) toe = std::min(toe, p.z), heel = std::max(heel, p.z);
    }
    EXPECT_NEAR(minY, 0.0f, 0.5f);
    EXPECT_NEAR(maxY, 700.0f, 15.0f);
    // The feet point the way the character faces.
    EXPECT_LT(toe, -60.0f);
    // The toe value is negative, so its sign is turned before comparing. With toes at -80 and
    // heels at 50, 80 > 70 passes; with heels at 65, 80 > 85 fails.
    EXPECT_GT(-toe, heel + 20) << "toes at -Z should reach further than the heels at +Z";
    // The face (the textured middle of the head) is on the -Z side.
    double faceZ = 0;
    int faceCount = 0;
    for (size_t v = 0; v < m.positions.size(); ++v) {
        const core::Vec2 uv = m.texCoords[v];
        if (m.positions[v].y > 600 && uv.x > 0.3f && uv.x < 0.7f && uv.y > 0.3f && uv.y < 0.7f)
            faceZ += m.positions[v].z, ++faceCount;
    }
    // Guards the division below against a count of zero, and keeps the average from resting on a
    // handful of vertices.
    ASSERT_GT(faceCount, 10);
    EXPECT_LT(faceZ / faceCount, -25.0);
}

// One closed, consistently wound surface: every edge is shared by exactly two faces that run it
// in opposite directions, and V - E + F = 2 (a single piece without holes or handles).
TEST(ChargenBody, IsOneClosedSurfaceWoundClockwiseFromOutside) {
    // Edges are matched by vertex index, not by position. Neighbouring faces must therefore share
    // their vertices even across material and texture borders; two vertices at the same place
    // would show up here as a crack.
    const auto& m = Model().mesh;
    const size_t faces = m.triangles.size() / 3;
    EXPECT_GT(faces, 2000u);
    EXPECT_LT(faces, 10000u);
    // Keyed by start and end vertex. A triangle 0, 1, 2 adds 0-1, 1-2 and 2-0, and a neighbour
    // across the first edge with the same winding adds 1-0.
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed;
    double volume6 = 0;
    int facesAgainstNormals = 0;
    for (size_t f = 0; f < faces; ++f) {
        const std::uint32_t i[3] = {m.triangles[f * 3], m.triangles[f * 3 + 1],
                                    m.triangles[f * 3 + 2]};
        // The indices are used below to read positions and normals, so the range check has to come
        // first and has to be fatal.
        for (std::uint32_t k : i) ASSERT_LT(k, m.positions.size());
        ASSERT_TRUE(i[0] != i[1] && i[1] != i[2] && i[0] != i[2]) << "degenerate face " << f;
        for (int e = 0; e < 3; ++e) ++directed[{i[e], i[(e + 1) % 3]}];
        const core::Vec3 a = m.positions[i[0]], b = m.positions[i[1]], c = m.positions[i[2]];
        const core::Vec3 n = core::Cross(b - a, c - a);  // outward for a clockwise front face
        // The dot product of a corner with the unnormalised face normal is six times the signed
        // volume of the tetrahedron from the origin to that face. Over a closed surface the parts
        // outside the body cancel, and the sign of the sum tells whether the normals point
        // outward. The origin need not lie inside the body.
        volume6 += core::Dot(a, n);
        // The sum of the three corner normals stands for their average; only the sign of the dot
        // product matters, so it is not divided by three.
        const core::Vec3 vn = m.normals[i[0]] + m.normals[i[1]] + m.normals[i[2]];
        if (core::Dot(n, vn) <= 0) ++facesAgainstNormals;
    }
    for (const auto& [edge, count] : directed) {
        EXPECT_EQ(count, 1) << "edge " << edge.first << "-" << edge.second
                            << " used twice the same way";
        EXPECT_EQ(directed.count({edge.second, edge.first}), 1u)
            << "edge " << edge.first << "-" << edge.second << " has no opposite: a crack";
        // One crack often comes with many more, so the loop ends at the first edge after a failure
        // instead of printing thousands of lines.
        if (::testing::Test::HasFailure()) break;
    }
    // The map holds both directions of an edge, so half its size is E, provided the checks above
    // passed. For a tetrahedron, 4 vertices, 12 directed edges and 4 faces give 4 - 6 + 4 = 2. The
    // terms are signed because V - E alone is negative for a mesh like this.
    const long long euler = static_cast<long long>(m.positions.size()) -
                            static_cast<long long>(directed.size() / 2) +
                            static_cast<long long>(faces);
    EXPECT_EQ(euler, 2);
    EXPECT_GT(volume6, 0) << "faces wound counter-clockwise from outside";
    EXPECT_EQ(facesAgainstNormals, 0);
    for (const core::Vec3& n : m.normals) ASSERT_NEAR(core::Length(n), 1.0f, 1e-4f);
}

TEST(ChargenBody, WeightsAreAtMostFourPerVertexAndSumToOne) {
    const Character& c = Model();
    std::set<int> usedBones;
    for (size_t v = 0; v < c.mesh.influences.size(); ++v) {
        const auto& list = c.mesh.influences[v];
        ASSERT_GE(list.size(), 1u);
        ASSERT_LE(list.size(), 4u);
        double sum = 0;
        std::set<int> bones;
        for (const chargen::Influence& in : list) {
            ASSERT_GE(in.bone, 0);
            ASSERT_LT(in.bone, static_cast<int>(c.bones.size()));
            // A weight of zero is refused too: it would take one of the four places without moving
            // the vertex.
            EXPECT_GT(in.weight, 0.0f);
            bones.insert(in.bone);
            usedBones.insert(in.bone);
            sum += in.weight;
        }
        // A set drops repeats, so it comes out smaller than the list when a bone is named twice.
        EXPECT_EQ(bones.size(), list.size()) << "vertex " << v << " names a bone twice";
        EXPECT_NEAR(sum, 1.0, 1e-6) << "vertex " << v;
    }
    EXPECT_EQ(usedBones.size(), c.bones.size()) << "every bone moves some skin";
}

TEST(ChargenBody, MaterialsAreSkinClothingDarkWithATexture) {
    const Character& c = Model();
    ASSERT_EQ(c.materials.size(), 3u);
    EXPECT_EQ(c.materials[1].name, "Clothing");
    EXPECT_EQ(c.materials[0].texture, chargen::kSkinTextureFile);
    std::vector<int> faceCount(c.materials.size(), 0);
    for (int mat : c.mesh.faceMaterials) {
        // Both limits are checked before the material number is used as an index into the
        // counters.
        ASSERT_GE(mat, 0);
        ASSERT_LT(mat, static_cast<int>(c.materials.size()));
        ++faceCount[static_cast<size_t>(mat)];
    }
    EXPECT_EQ(c.mesh.faceMaterials.size() * 3, c.mesh.triangles.size());
    // Clothing covers most of the body; every material shows somewhere.
    for (int n : faceCount) EXPECT_GT(n, 100);
    // Index 1 is the clothing and index 0 the textured skin, as the checks above establish, so the
    // order of the materials matters here.
    EXPECT_GT(faceCount[1], faceCount[0]);
    for (const core::Vec2& uv : c.mesh.texCoords) {
        ASSERT_GE(uv.x, 0.0f);
        ASSERT_LE(uv.x, 1.0f);
        ASSERT_GE(uv.y, 0.0f);
        ASSERT_LE(uv.y, 1.0f);
    }
}

TEST(ChargenAnimation, SetsLoopSeamlesslyAndDiffer) {
    const Character& c = Model();
    ASSERT_GE(c.animationSets.size(), 2u);
    for (const chargen::AnimationSet& set : c.animationSets) {
        SCOPED_TRACE(set.name);
        // Several thousand units, and a whole number of the demo's 100-unit frames.
        EXPECT_GE(set.totalTime, 3000u);
        EXPECT_LE(set.totalTime, 12000u);
        EXPECT_EQ(set.totalTime % 100, 0u);
        EXPECT_EQ(set.tracks.size(), c.bones.size());
        for (const chargen::BoneTrack& t : set.tracks) {
            // With fewer than two keys, the first and last could be the same element and the loop
            // checks below would pass without proving anything.
            ASSERT_GE(t.times.size(), 2u);
            ASSERT_EQ(t.rotations.size(), t.times.size());
            ASSERT_EQ(t.translations.size(), t.times.size());
            EXPECT_EQ(t.times.front(), 0u);
            EXPECT_EQ(t.times.back(), set.totalTime);
            EXPECT_TRUE(std::is_sorted(t.times.begin(), t.times.end()));
            // The components are compared exactly. The quaternions q and -q describe the same
            // rotation, but a track ending on the opposite sign fails here.
            const core::Quat a = t.rotations.front(), b = t.rotations.back();
            EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w)
                << c.bones[t.bone].name;
            EXPECT_TRUE(t.translations.front() == t.translations.back()) << c.bones[t.bone].name;
            for (const core::Quat& q : t.rotations)
                EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
        }
        // The pose at time 0 is the pose at the total.
        const auto p0 = chargen::PoseAt(c, set, 0), pT = chargen::PoseAt(c, set, set.totalTime);
        // Goes beyond the comparison of keys above: this runs the sampling in PoseAt at both ends
        // of the set and expects exactly equal results for each bone.
        for (size_t b = 0; b < p0.size(); ++b) EXPECT_TRUE(p0[b] == pT[b]) << c.bones[b].name;
    }
    // The two sets move the character differently.
    const auto walk = chargen::SkinnedPositions(c, 0, 1500),
               wave = chargen::SkinnedPositions(c, 1, 1500);
    // Takes the largest distance between the same vertex in both poses, so one limb moving
    // differently is enough to pass.
    double diff = 0;
    for (size_t v = 0; v < walk.size(); ++v)
        diff = std::max(diff, static_cast<double>(core::Length(walk[v] - wave[v])));
    EXPECT_GT(diff, 100.0);
}

// Elbows and knees bend a good deal, yet the skin between bones stretches smoothly: no edge of
// the posed mesh grows or shrinks wildly against the bind pose. Edges much shorter than a grid
// cell (where a material border cut a face) are judged by how far they move, not by the ratio.
TEST(ChargenAnimation, JointsBendWithoutTearingTheSkin) {
    const Character& c = Model();
    // Set -1 asks for the bind pose. Skinning it must give back the modelled positions, which also
    // makes it a sound base for the edge lengths compared below.
    const auto bind = chargen::SkinnedPositions(c, -1, 0);
    for (size_t v = 0; v < bind.size(); ++v)
        ASSERT_LT(core::Length(bind[v] - c.mesh.positions[v]), 1e-3f);
    for (int set = 0; set < static_cast<int>(c.animationSets.size()); ++set)
        for (double t = 0; t < c.animationSets[static_cast<size_t>(set)].totalTime; t += 300) {
            const auto posed = chargen::SkinnedPositions(c, set, t);
            double worstRatio = 1, worstGrowth = 0;
            for (size_t i = 0; i < c.mesh.triangles.size(); ++i) {
                const std::uint32_t a = c.mesh.triangles[i];
                // Gives the next corner within the same triangle: indices 3, 4 and 5 pair as 3-4,
                // 4-5 and 5-3. An edge shared by two faces is measured twice, which does not
                // change a maximum.
                const std::uint32_t b = c.mesh.triangles[i % 3 == 2 ? i - 2 : i + 1];
                const double before = core::Length(bind[a] - bind[b]);
                const double after = core::Length(posed[a] - posed[b]);
                worstGrowth = std::max(worstGrowth, std::fabs(after - before));
                // Growth has already been recorded at this point, so short edges skip only the
                // ratio. An edge of 1 that becomes 4 has a ratio of 4 although it moved just 3
                // units. The skip also keeps a zero length out of the division.
                if (before < 5) continue;
                // The larger length goes on top, so stretching and shrinking meet the same limit:
                // 10 to 25 and 10 to 4 both give 2.5.
                worstRatio = std::max(worstRatio, after > before ? after / before : before / after);
            }
            EXPECT_LT(worstRatio, 3.0) << "set " << set << " at " << t;
            EXPECT_LT(worstGrowth, 20.0) << "set " << set << " at " << t;
        }
}

TEST(ChargenTexture, IsASmallBmpOfOurOwn) {
    const std::vector<std::uint8_t> bmp = chargen::EncodeBmp(chargen::PaintSkinTexture());
    // 54 bytes are the 14-byte file header and the 40-byte info header. The fixed offsets read
    // below lie within them, so this check must be fatal.
    ASSERT_GE(bmp.size(), 54u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    // BMP fields are little-endian and not all aligned to four bytes, so the value is put together
    // byte by byte instead of being read through a pointer.
    const auto u32 = [&](size_t at) {
        return static_cast<std::uint32_t>(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 |
                                          bmp[at + 3] << 24);
    };
    EXPECT_EQ(u32(2), bmp.size());
    EXPECT_EQ(u32(18), static_cast<std::uint32_t>(chargen::kSkinTextureSize));
    EXPECT_EQ(u32(22), static_cast<std::uint32_t>(chargen::kSkinTextureSize));
    EXPECT_EQ(bmp[28], 24);
    // The offset of the pixels plus their size must reach exactly the end of the file. With 54
    // header bytes and 192 bytes of pixels the file would have to be 246 bytes long, with no gap
    // or tail.
    EXPECT_EQ(u32(10) + u32(34), bmp.size());
}

}  // namespace
