// The checked-in character as the model system builds it: both encodings give the same model,
// animation 0 loops seamlessly under the demo's wrap rule, and from the demo's camera no back
// face ever shows.
#include <cstring>
#include <iostream>

#include <gtest/gtest.h>

#include "api/context.h"
#include "camera/camera.h"
#include "device/device.h"
#include "model/model_draw.h"
#include "model/pose.h"
#include "model/xfile/x_loader.h"
#include "model_support.h"

namespace {

// Ends in a slash because file names are appended to it directly.
const std::string kData = TOON_SOURCE_DIR "/data/";

// Parses into a temporary scene, then builds from it. A loader failure returns -1 before out is
// touched; otherwise the result is BuildModel's own, so callers check for 0.
int LoadCharacter(const std::string& path, model::Model& out) {
    xfile::XScene scene;
    if (xfile::LoadFromFile(path, scene) < 0) return -1;
    // Both encodings name the texture beside the text file.
    const auto textures = [](const std::string& name) {
        // The folder is fixed rather than taken from path: the binary file sits in tests/data,
        // where a lookup beside it would miss the texture.
        return model::LoadModelTexture(kData, name);
    };
    return model::BuildModel(scene, textures, path, out);
}

// Compares raw bytes, so it is stricter than ==: 0.0 and -0.0 differ, and any padding in T would
// count. T must be trivially copyable. The empty test keeps a possibly null data() away from
// memcmp.
template <class T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

class Character : public ::testing::Test {
protected:
    // One build serves the whole suite, so tests must leave *text_ unchanged; those that attach an
    // animation or set a time work on a copy.
    static void SetUpTestSuite() {
        text_ = new model::Model;
        ASSERT_EQ(LoadCharacter(kData + "Character.x", *text_), 0);
    }
    static void TearDownTestSuite() { delete text_; }
    static model::Model* text_;
};
model::Model* Character::text_ = nullptr;

TEST_F(Character, BothEncodingsBuildTheSameModel) {
    model::Model bin;
    ASSERT_EQ(LoadCharacter(TOON_SOURCE_DIR "/tests/data/Character_bin.x", bin), 0);
    const model::Model& text = *text_;
    // The sizes are asserted, not just expected, before each indexed loop: going on with unequal
    // lists would read past the end of the shorter one.
    ASSERT_EQ(text.frames.size(), bin.frames.size());
    for (std::size_t i = 0; i < text.frames.size(); ++i) {
        EXPECT_EQ(text.frames[i].name, bin.frames[i].name);
        EXPECT_EQ(text.frames[i].parent, bin.frames[i].parent);
        // Exact equality with no tolerance: a number written as text must decode to the very float
        // stored in the binary file.
        EXPECT_TRUE(text.frames[i].local == bin.frames[i].local) << text.frames[i].name;
    }
    ASSERT_EQ(text.materials.size(), bin.materials.size());
    for (std::size_t i = 0; i < text.materials.size(); ++i) {
        const model::Material &a = text.materials[i], &b = bin.materials[i];
        EXPECT_TRUE(a.diffuse == b.diffuse && a.specular == b.specular &&
                    a.emissive == b.emissive && a.power == b.power &&
                    a.textureName == b.textureName)
            << "material " << i;
        // Only the presence of a texture is compared, since each model came from its own load and
        // the pointers need not match.
        EXPECT_EQ(a.texture != nullptr, b.texture != nullptr) << "material " << i;
    }
    ASSERT_EQ(text.meshes.size(), bin.meshes.size());
    for (std::size_t i = 0; i < text.meshes.size(); ++i) {
        const model::Mesh &a = text.meshes[i], &b = bin.meshes[i];
        ASSERT_EQ(a.bones.size(), b.bones.size());
        for (std::size_t k = 0; k < a.bones.size(); ++k)
            EXPECT_TRUE(a.bones[k].frame == b.bones[k].frame &&
                        a.bones[k].offset == b.bones[k].offset);
        ASSERT_EQ(a.batches.size(), b.batches.size());
        for (std::size_t k = 0; k < a.batches.size(); ++k) {
            EXPECT_EQ(a.batches[k].material, b.batches[k].material);
            EXPECT_EQ(a.batches[k].palette, b.batches[k].palette);
            // Order counts too: both builds must cut the same batches and emit vertices and
            // indices in the same sequence.
            EXPECT_TRUE(SameBytes(a.batches[k].vertices, b.batches[k].vertices)) << "batch " << k;
            EXPECT_EQ(a.batches[k].indices, b.batches[k].indices) << "batch " << k;
        }
    }
    ASSERT_EQ(text.animationSets.size(), bin.animationSets.size());
    for (std::size_t i = 0; i < text.animationSets.size(); ++i)
        EXPECT_EQ(text.animationSets[i]->totalTime, bin.animationSets[i]->totalTime);

    // Printed for the reader; no check depends on it. The indexing relies on the character having
    // at least one mesh and two animation sets.
    std::cout << "character: " << text.TriangleCount() << " triangles, " << text.VertexCount()
              << " vertices, " << text.BoneCount() << " bones, " << text.materials.size()
              << " materials, " << text.meshes[0].batches.size() << " batches, animation 0 total "
              << text.animationSets[0]->totalTime << ", animation 1 total "
              << text.animationSets[1]->totalTime << "\n";
}

TEST_F(Character, FirstAnimationLoopsSeamlessly) {
    model::Model m = *text_;
    ASSERT_GE(m.animationSets.size(), 2u);
    const float total = m.animationSets[0]->totalTime;
    // At the demo's 100 per frame this asks for at least ten frames before the wrap.
    EXPECT_GE(total, 1000.0f);
    m.attachments = {{true, m.animationSets[0], 0, 1}};
    std::vector<core::Mat4> start, end;
    model::ComputePose(m, start);
    // The wrap rule lets the time reach the total and carries any excess over, so the total stands
    // for time 0. With a total of 1000, frame 10 shows 1000 and frame 11 shows 100; a pose at 1000
    // unlike the one at 0 would make the loop jump.
    m.attachments[0].time = total;
    model::ComputePose(m, end);
    for (std::size_t f = 0; f < start.size(); ++f)
        EXPECT_TRUE(modeltest::Near(start[f], end[f], 1e-3f)) << m.frames[f].name;
}

// Draws the model's depth from the demo's camera with the given culling.
std::vector<std::uint16_t> DepthFromDemoCamera(model::Model& m, dev::Device& device,
                                               dev::CullMode cull) {
    dev::RenderTarget target;
    target.Create(320, 240, dev::ColorFormat::X8R8G8B8);
    // Clears the depth to the far value 1.0, which reads back as 0xFFFF in the 16-bit buffer; the
    // caller counts covered pixels by that.
    target.Clear(0, 0, 320, 240, 0, 1.0f);
    camera::Camera cam;
    camera::ResetForTarget(cam, 320, 240);
    // The eye looks down slightly: it drops 350 over a distance of 1100, about 18 degrees.
    camera::SetPositionTarget(cam, {0, 700, -1100}, {0, 350, 0});
    auto context = std::make_unique<model::DrawContext>();
    // The context only points at the device, target and camera, so all three must live until the
    // draw is done.
    context->device = &device;
    context->state.target = &target;
    context->state.cull = cull;
    context->state.vertexShader = api::LibraryVertexShader();
    context->state.pixelShader = api::LibraryPixelShader();
    context->camera = &cam;
    model::WriteCameraPosition(*context);
    EXPECT_EQ(model::Draw(m, *context), 0);
    return target.depth();
}

TEST_F(Character, NoBackFaceShowsFromTheDemoCamera) {
    // This fixture does not start the library, so the shaders fetched in DepthFromDemoCamera have
    // to be made here first.
    ASSERT_TRUE(api::InitModelShaders());
    dev::Device device(1);
    model::Model m = *text_;
    m.attachments = {{true, m.animationSets[0], 0, 1}};
    const float total = m.animationSets[0]->totalTime;
    // The total itself is left out because it gives the same pose as 0.
    for (float time : {0.0f, total * 0.25f, total * 0.5f, total * 0.75f}) {
        m.attachments[0].time = time;
        // The time is written straight into the attachment, so the pose must be marked stale by
        // hand or the draw could reuse the previous one.
        m.poseDirty = true;
        // Culling the back faces must change no pixel's depth: the nearest surface everywhere
        // is a front face, and the body has something there to show.
        const std::vector<std::uint16_t> culled =
            DepthFromDemoCamera(m, device, dev::CullMode::CounterClockwise);
        const std::vector<std::uint16_t> all = DepthFromDemoCamera(m, device, dev::CullMode::None);
        int covered = 0, differ = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            covered += all[i] != 0xFFFF;
            // Where a back face is nearest, the culled pass shows something farther away or the
            // cleared value, so the two depths differ.
            differ += all[i] != culled[i];
        }
        // 2000 of the 76800 pixels. Without this floor two empty pictures would agree everywhere
        // and the test would pass having drawn nothing.
        EXPECT_GT(covered, 2000) << "time " << time;
        EXPECT_EQ(differ, 0) << "time " << time << ": pixels where a back face is nearest";
    }
}

}  // namespace
