// The demo's character steps against the real library: with the checked-in character, and in a
// folder without one, where every call after the load is refused and the position runs away.
#include <filesystem>

#include "api/api_fixture.h"
#include "demo_steps.h"
#include "model/model.h"

namespace {

class CharacterSteps : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(SelectDrawTarget(kDrawTargetBack), 0);
        previous_ = std::filesystem::current_path();
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        LibraryTest::TearDown();
    }
    std::filesystem::path previous_;
};

TEST_F(CharacterSteps, PlaysAnimationZeroAndWrapsAtItsTotal) {
    std::filesystem::current_path(TOON_SOURCE_DIR "/data");
    DemoScene scene;
    SetUpCharacter(scene);
    ASSERT_GE(scene.modelHandle, 0);
    EXPECT_EQ(scene.attachIndex, 0);
    EXPECT_EQ(scene.animTime, 0.0f);
    const auto* m =
        api::Lib().handles.Get<model::Model>(scene.modelHandle, core::HandleKind::Model);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->materials.at(1).diffuse, (model::Color{0, 0.5f, 0, 1}));

    const float total = GetAnimationTotalTime(scene.modelHandle, 0);
    const int framesToEnd = static_cast<int>(total / 100);
    ASSERT_EQ(framesToEnd * 100.0f, total) << "the checks below assume a total in whole steps";
    for (int f = 1; f <= framesToEnd + 1; ++f) {
        StepCharacter(scene);
        const float expected = f <= framesToEnd ? 100.0f * f : 100.0f;  // equal to the total stays
        ASSERT_EQ(scene.animTime, expected) << "frame " << f;
        ASSERT_EQ(m->attachments[0].time, expected) << "frame " << f;
    }
    ReleaseCharacter(scene);
    EXPECT_EQ(DeleteHandle(scene.modelHandle), -1);  // already gone
}

TEST_F(CharacterSteps, WithoutAModelTheStepsAreRefusedAndTheTimeRunsAway) {
    std::filesystem::current_path(scratch_);
    DemoScene scene;
    int lines = LogLines([&] { SetUpCharacter(scene); });
    EXPECT_EQ(scene.modelHandle, -1);
    EXPECT_EQ(scene.attachIndex, -1);
    EXPECT_EQ(lines, 1);  // the failed load; the refusals of -1 that follow stay quiet
    lines = LogLines([&] {
        for (int f = 0; f < 3; ++f) StepCharacter(scene);
    });
    EXPECT_EQ(scene.animTime, 303.0f);  // T = -1.0: 100 added, -1 subtracted each frame
    EXPECT_EQ(lines, 0);
    ReleaseCharacter(scene);
}

}  // namespace
