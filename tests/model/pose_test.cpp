// Key sampling, pose combination and skinning matrices against hand-computed values.
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "model/pose.h"
#include "model_support.h"

namespace {

using modeltest::Near;
using modeltest::RotationZ;
constexpr float kQuarter = std::numbers::pi_v<float> / 2;

core::Mat4 Rz(float a) {
    return core::RotationFromQuat(RotationZ(a));
}

TEST(Slerp, FollowsTheArcAndTakesTheShorterWay) {
    const core::Quat a{}, b = RotationZ(kQuarter);
    const core::Quat minusB{-b.x, -b.y, -b.z, -b.w};  // the same rotation, other hemisphere
    const core::Quat nearA = RotationZ(1e-4f);
    struct Case {
        core::Quat from, to;
        float f, expectedAngle;
    } cases[] = {
        {a, b, 0, 0},
        {a, b, 0.25f, kQuarter / 4},
        {a, b, 0.5f, kQuarter / 2},
        {a, b, 1, kQuarter},
        {a, minusB, 0.5f, kQuarter / 2},  // not the long way round through 225 degrees
        {a, nearA, 0.5f, 0.5e-4f},        // nearly equal: the linear blend
    };
    for (const Case& c : cases)
        EXPECT_TRUE(
            Near(core::RotationFromQuat(model::Slerp(c.from, c.to, c.f)), Rz(c.expectedAngle)))
            << "f " << c.f << " expected angle " << c.expectedAngle;
}

TEST(Decompose, RoundTripsScaleRotationTranslation) {
    const core::Quat rotations[] = {
        {},
        RotationZ(kQuarter),
        RotationZ(3.0f),  // trace > 0 and < 0
        {1, 0, 0, 0},
        {0, 1, 0, 0},
        {0.5f, 0.5f, 0.5f, 0.5f},  // 180 degrees about x, y; a corner
    };
    for (const core::Quat& q : rotations) {
        const core::Mat4 m = model::Compose({2, 3, 4}, q, {5, 6, 7});
        core::Vec3 s, t;
        core::Quat r;
        model::Decompose(m, s, r, t);
        EXPECT_TRUE(Near(model::Compose(s, r, t), m, 1e-4f))
            << q.x << " " << q.y << " " << q.z << " " << q.w;
    }
}

TEST(SampleTrack, InterpolatesHoldsEndsAndKeepsMissingChannelsFromTheBindPose) {
    model::Track t;
    t.position = {{100, {0, 0, 0}}, {300, {10, 20, 30}}};
    const core::Mat4 bind = model::Compose({2, 2, 2}, RotationZ(kQuarter), {1, 1, 1});
    struct Case {
        float time;
        core::Vec3 position;
    } cases[] = {{0, {0, 0, 0}},
                 {100, {0, 0, 0}},
                 {200, {5, 10, 15}},
                 {300, {10, 20, 30}},
                 {1e9f, {10, 20, 30}}};
    for (const Case& c : cases) {
        const core::Mat4 expected = model::Compose({2, 2, 2}, RotationZ(kQuarter), c.position);
        EXPECT_TRUE(Near(model::SampleTrack(t, c.time, bind), expected, 1e-4f))
            << "time " << c.time;
    }

    model::Track m;  // matrix keys: element by element, and they decide alone
    m.matrix = {{0, core::Scaling({1, 1, 1})}, {10, core::Scaling({3, 5, 7})}};
    m.position = {{0, {100, 0, 0}}};
    EXPECT_TRUE(Near(model::SampleTrack(m, 5, bind), core::Scaling({2, 3, 4})));
}

TEST(Pose, SkinningMatrixIsOffsetTimesAnimatedCombined) {
    xfile::XScene scene = modeltest::ArmScene();
    scene.frames[0].transform = core::Translation({0, 100, 0});  // the root moves everything
    // The mesh hangs under the root too, so the skin's offsets stay those of ArmScene.
    scene.animationSets = {modeltest::ArmSwing(kQuarter, 1000)};
    model::Model m;
    ASSERT_EQ(modeltest::Build(scene, m), 0);
    m.attachments.push_back({true, m.animationSets[0], 1000, 1});
    m.poseDirty = true;
    model::UpdatePose(m);
    ASSERT_EQ(m.combined.size(), 2u);
    EXPECT_TRUE(Near(m.combined[1], Rz(kQuarter) * core::Translation({10, 100, 0})));

    const model::Mesh& mesh = m.meshes[0];
    ASSERT_EQ(mesh.bones.size(), 2u);
    // The root bone lifts the mesh with the root; the arm bone turns the far corner (20, 1) a
    // quarter about the joint at x = 10 and lifts it too.
    EXPECT_TRUE(Near(model::SkinningMatrix(m, mesh, 0), core::Translation({0, 100, 0}), 1e-4f));
    const core::Vec3 p = core::TransformPoint({20, 1, 0}, model::SkinningMatrix(m, mesh, 1));
    EXPECT_NEAR(p.x, 9, 1e-4f);
    EXPECT_NEAR(p.y, 110, 1e-4f);
    EXPECT_NEAR(p.z, 0, 1e-4f);

    m.attachments[0].time = 0;  // the dirty flag decides when the pose is rebuilt
    model::UpdatePose(m);
    EXPECT_TRUE(Near(m.combined[1], Rz(kQuarter) * core::Translation({10, 100, 0})));
    m.poseDirty = true;
    model::UpdatePose(m);
    EXPECT_TRUE(Near(m.combined[1], core::Translation({10, 100, 0})));
}

}  // namespace
