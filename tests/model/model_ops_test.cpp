// The public model operations: results and refusals, on a small file and on the character.
#include <cmath>
#include <functional>
#include <limits>

#include "api/api_fixture.h"
#include "model/model.h"
#include "model/xfile/x_result.h"

namespace {

// Two frames, a skinned quad, two materials (the first naming a texture that is not there) and
// two animation sets, one with a key list for a frame the file does not have.
constexpr char kSmallModel[] = R"(xof 0303txt 0032
Frame Root {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
  Frame Arm {
    FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 10,0,0,1;; }
  }
  Mesh Body {
    4; 0;0;0;, 0;1;0;, 20;1;0;, 20;0;0;;
    2; 3;0,1,2;, 3;0,2,3;;
    MeshMaterialList { 2; 2; 0, 1;;
      Material Skin { 1;0.8;0.6;0.5;; 8; 0.1;0.1;0.1;; 0;0;0;; TextureFilename { "missing.bmp"; } }
      Material Cloth { 0.2;0.2;0.8;1;; 4; 0;0;0;; 0;0;0;; }
    }
    SkinWeights { "Root"; 2; 0, 1; 1, 1; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
    SkinWeights { "Arm"; 2; 2, 3; 1, 1; 1,0,0,0, 0,1,0,0, 0,0,1,0, -10,0,0,1;; }
  }
}
AnimationSet Swing {
  Animation { { Arm } AnimationKey { 2; 2; 0;3;10,0,0;;, 1200;3;10,5,0;;; } }
  Animation { { Nowhere } AnimationKey { 2; 1; 5000;3;0,0,0;;; } }
}
AnimationSet Still {
  Animation { { Root } AnimationKey { 1; 1; 0;3;1,1,1;;; } }
}
)";

// Each test gets a started library and its own freshly loaded copy of the small model, so tests
// may change the model freely. The log of the load is kept for the test that looks into it.
class ModelOps : public LibraryTest {
protected:
    // The base set-up comes first because loading is refused until the library has started. The
    // capture is closed before the assertion, so a failed load neither leaves it open nor loses
    // its text.
    void SetUp() override {
        LibraryTest::SetUp();
        path_ = Write("small.x", kSmallModel, sizeof kSmallModel - 1);
        core::LogCaptureBegin();
        model_ = LoadModelFile(path_.c_str());
        loadLog_ = core::LogCaptureEnd();
        ASSERT_GE(model_, 0) << loadLog_;
    }
    // Goes past the public calls to the model behind the handle, to check state they do not
    // expose. It dereferences the lookup unchecked, so it must not be used once the handle is
    // deleted.
    model::Model& Get() {
        return *api::Lib().handles.Get<model::Model>(model_, core::HandleKind::Model);
    }

    std::string path_, loadLog_;
    Handle model_ = -1;
};

// A plain TEST, since the ModelOps fixture would already have started the library. The file itself
// exists, so the refusal can only come from the missing start.
TEST(ModelOpsBeforeStart, LoadIsRefused) {
    EXPECT_EQ(RefusalOf([] { EXPECT_EQ(LoadModelFile(TOON_SOURCE_DIR "/data/Character.x"), -1); }),
              api::Refusal::NotStarted);
}

TEST_F(ModelOps, LoadsWithDefaultsAndAWhiteStandInForAMissingTexture) {
    model::Model& m = Get();
    EXPECT_NE(loadLog_.find("missing.bmp"), std::string::npos) << loadLog_;
    ASSERT_EQ(m.materials.size(), 2u);
    // The file's 0.5 alpha is not kept.
    EXPECT_EQ(m.materials[0].diffuse, (model::Color{1, 0.8f, 0.6f, 1}));
    // The .x material carries no ambient colour, so this is the builder's default.
    EXPECT_EQ(m.materials[0].ambient, (model::Color{0, 0, 0, 0}));
    EXPECT_EQ(m.materials[0].power, 8.0f);
    ASSERT_TRUE(m.materials[0].texture);
    EXPECT_EQ(m.materials[0].texture->levels[0].width, 8);
    // With a width of 8, texel 63 is the last one of row 7, so the white fill reaches at least
    // that far.
    EXPECT_EQ(m.materials[0].texture->levels[0].texels[63], 0xFFFFFFFFu);
    EXPECT_TRUE(m.visible);
    EXPECT_TRUE(m.world == core::Mat4{});
    // Two triangular faces give two triangles, and the two SkinWeights blocks, Root and Arm, give
    // two bones.
    EXPECT_EQ(m.TriangleCount(), 2);
    EXPECT_EQ(m.BoneCount(), 2);
}

TEST_F(ModelOps, ResultsAndRefusals) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ColorF green = MakeColorF(0, 0.5f, 0, 1);
    EXPECT_EQ(GetAnimationTotalTime(model_, 0), 1200.0f);  // the unbound key list does not count
    // The only key of Still is at time 0, so its total is a genuine 0, distinct from the -1 of a
    // refusal.
    EXPECT_EQ(GetAnimationTotalTime(model_, 1), 0.0f);
    using R = api::Refusal;
    // The calls run later, in table order, and some rows build on earlier ones: the two attaches
    // fill slots 0 and 1, which makes slot 0 valid and slot 2 unused for the time rows. An empty
    // cause means that no refusal is expected.
    struct Case {
        const char* what;
        std::function<int()> call;
        int expected;
        core::FailCode cause;
    } cases[] = {
        {"diffuse of material 1", [&] { return SetMaterialDiffuse(model_, 1, green); }, 0, {}},
        {"the same colour again", [&] { return SetMaterialDiffuse(model_, 1, green); }, 0, {}},
        {"material past the end", [&] { return SetMaterialDiffuse(model_, 2, green); }, -1,
         R::NoSuchMaterial},
        {"negative material", [&] { return SetMaterialDiffuse(model_, -1, green); }, -1,
         R::NoSuchMaterial},
        {"NaN colour", [&] { return SetMaterialDiffuse(model_, 1, MakeColorF(1, nan, 1, 1)); }, -1,
         R::NotFinite},
        {"infinite alpha",
         [&] { return SetMaterialDiffuse(model_, 1, MakeColorF(1, 1, 1, INFINITY)); }, -1,
         R::NotFinite},
        {"diffuse on -1", [&] { return SetMaterialDiffuse(-1, 1, green); }, -1, R::FailedHandle},
        {"diffuse on a light",
         [&] {
             // A valid handle of another kind, which must be told apart from the -1 of a failed
             // call: NotAModel here, FailedHandle there.
             return SetMaterialDiffuse(CreateDirectionalLight({1, 0, 0}), 0, green);
         },
         -1, R::NotAModel},
        {"first attach", [&] { return AttachAnimation(model_, 0, -1, 1); }, 0, {}},
        {"second attach: next slot", [&] { return AttachAnimation(model_, 1, -1, 0); }, 1, {}},
        {"animation past the end", [&] { return AttachAnimation(model_, 2, -1, 1); }, -1,
         R::NoSuchAnimation},
        {"source that names nothing", [&] { return AttachAnimation(model_, 0, 12345, 1); }, -1,
         R::NotAModel},
        {"attach on -1", [&] { return AttachAnimation(-1, 0, -1, 1); }, -1, R::FailedHandle},
        {"time of slot 0", [&] { return SetAttachedAnimationTime(model_, 0, 600); }, 0, {}},
        {"time of an unused slot", [&] { return SetAttachedAnimationTime(model_, 2, 600); }, -1,
         R::AttachmentNotInUse},
        {"negative slot", [&] { return SetAttachedAnimationTime(model_, -1, 600); }, -1,
         R::FailedHandle},
        {"NaN time", [&] { return SetAttachedAnimationTime(model_, 0, nan); }, -1, R::NotANumber},
        {"time on -1", [&] { return SetAttachedAnimationTime(-1, 0, 600); }, -1, R::FailedHandle},
        {"draw", [&] { return DrawModel(model_); }, 0, {}},
        {"draw -1", [&] { return DrawModel(-1); }, -1, R::FailedHandle},
        {"total time past the end",
         [&] { return static_cast<int>(GetAnimationTotalTime(model_, 2)); }, -1,
         R::NoSuchAnimation},
        {"negative total time", [&] { return static_cast<int>(GetAnimationTotalTime(model_, -1)); },
         -1, R::NoSuchAnimation},
        {"total time on -1", [&] { return static_cast<int>(GetAnimationTotalTime(-1, 0)); }, -1,
         R::FailedHandle},
    };
    // A single call yields both checks: the inner one compares the returned value, the outer one
    // the recorded cause. The row's name is printed with either failure.
    for (const Case& c : cases)
        EXPECT_EQ(RefusalOf([&] { EXPECT_EQ(c.call(), c.expected) << c.what; }), c.cause) << c.what;
    // Still the green of the first row, so the refused NaN and infinite colours on this material
    // wrote nothing, not even their finite channels.
    EXPECT_EQ(Get().materials[1].diffuse, (model::Color{0, 0.5f, 0, 1}));
    EXPECT_EQ(Get().attachments[0].time, 600.0f);  // the NaN changed nothing

    // A detached slot is reused lowest first.
    Get().attachments[0].used = false;
    // Slot 1 is still in use, so an attach that simply appended would return 2 here.
    EXPECT_EQ(AttachAnimation(model_, 0, -1, 1), 0);
}

TEST_F(ModelOps, TimeIsClampedToTheAnimationAndMovesThePose) {
    ASSERT_EQ(AttachAnimation(model_, 0, -1, 1), 0);
    // Arm's keys go from y = 0 at time 0 to y = 5 at 1200, so 600 is halfway and gives 2.5. Times
    // outside 0..1200 are pulled to the nearer end, so -50 keeps 0 and 1e9 keeps 1200.
    struct Case {
        float given, kept, armY;
    } cases[] = {{-50, 0, 0}, {600, 600, 2.5f}, {1200, 1200, 5}, {1e9f, 1200, 5}};
    for (const Case& c : cases) {
        // An out-of-range time is clamped and still reported as success; it is not a refusal.
        ASSERT_EQ(SetAttachedAnimationTime(model_, 0, c.given), 0);
        EXPECT_EQ(Get().attachments[0].time, c.kept) << c.given;
        ASSERT_EQ(DrawModel(model_), 0);  // the pose is rebuilt at the draw
        // Frame 1 is Arm, and row 3 of its matrix holds the translation. Root is the identity and
        // is not animated by this set, so the combined y is Arm's own.
        EXPECT_NEAR(Get().combined.at(1).m[3][1], c.armY, 1e-5f) << c.given;
    }
}

// model_ keeps the old number after the delete, and each call has to notice that it no longer
// names a model. The second delete is refused as well.
TEST_F(ModelOps, DeletedModelIsRefusedEverywhere) {
    ASSERT_EQ(DeleteHandle(model_), 0);
    EXPECT_EQ(SetMaterialDiffuse(model_, 0, MakeColorF(1, 1, 1, 1)), -1);
    EXPECT_EQ(AttachAnimation(model_, 0, -1, 1), -1);
    EXPECT_EQ(GetAnimationTotalTime(model_, 0), -1.0f);
    EXPECT_EQ(SetAttachedAnimationTime(model_, 0, 0), -1);
    EXPECT_EQ(DrawModel(model_), -1);
    EXPECT_EQ(DeleteHandle(model_), -1);
}

TEST_F(ModelOps, RefusedFilesGiveMinusOneAndOneLogLine) {
    const char compressed[] = "xof 0303tzip0032 garbage";
    const char truncated[] = "xof 0303txt 0032\nFrame Root { FrameTransformMatrix { 1,0,0";
    // Stops in the middle of a matrix, after a valid header, so the parser itself has to notice
    // the end of the data.
    const struct {
        std::string file;
        // Holds either a loader result or a library refusal, so parse errors and an unreadable
        // file share one table.
        core::FailCode cause;
    } cases[] = {
        {Write("zip.x", compressed, sizeof compressed - 1), xfile::XResult::CompressedUnsupported},
        {Write("cut.x", truncated, sizeof truncated - 1), xfile::XResult::Truncated},
        {Missing("x.x"), api::Refusal::FileUnreadable},
    };
    for (const auto& c : cases) {
        // Starts at 0, so a -1 afterwards must have come from the load.
        Handle h = 0;
        const Refused r = RefusalAndLog([&] { h = LoadModelFile(c.file.c_str()); });
        EXPECT_EQ(r.code, c.cause) << c.file;
        EXPECT_EQ(r.Lines(), 1) << c.file << ": " << r.log;
        EXPECT_EQ(h, -1) << c.file;
    }
    // A null name has a cause of its own, apart from that of a file that cannot be read.
    EXPECT_EQ(RefusalOf([] { EXPECT_EQ(LoadModelFile(nullptr), -1); }), api::Refusal::NoFileName);
}

}  // namespace

namespace {

// A model without animations played the way the demo plays: nothing is tested, so every frame
// asks for the total and sets a time on the failed attachment. The log must not grow per frame.
TEST_F(ModelOps, AModelWithoutAnimationsDoesNotFloodTheLog) {
    // One triangle and no AnimationSet, so the model loads and draws but has nothing to attach.
    constexpr char kStill[] =
        "xof 0303txt 0032\nMesh M { 3; 0;0;0;, 0;1;0;, 1;0;0;; 1; 3;0,1,2;; }\n";
    const Handle still = LoadModelFile(Write("still.x", kStill, sizeof kStill - 1).c_str());
    ASSERT_GE(still, 0);
    int attach = 0;
    // The failed attach itself is worth one log line, counted apart from the frames that follow.
    EXPECT_EQ(LogLines([&] { attach = AttachAnimation(still, 0, -1, 1); }), 1);
    EXPECT_EQ(attach, -1);
    const int lines = LogLines([&] {
        for (int frame = 0; frame < 100; ++frame) {
            EXPECT_EQ(GetAnimationTotalTime(still, 0), -1.0f);
            // attach is -1 here, so each frame makes two refused calls: 200 over the loop, which
            // together may add at most one line.
            EXPECT_EQ(SetAttachedAnimationTime(still, attach, 100.0f * frame), -1);
            // Drawing must go on working, in the file's own pose, whatever the animation calls
            // returned.
            EXPECT_EQ(DrawModel(still), 0);
        }
    });
    EXPECT_LE(lines, 1);
}

}  // namespace
