// The demo's lighting steps against the library: what the rig holds after set-up and after the
// first frame's update, and the light numbers the toon shaders rely on.
#include <gtest/gtest.h>

#include <cstdlib>

#include "api/context.h"
#include "demo_steps.h"
#include "platform.h"

namespace {

const light::Light& Stored(Handle h) {
    const light::Light* l = api::Lib().handles.Get<light::Light>(h, core::HandleKind::Light);
    EXPECT_NE(l, nullptr) << h;
    static const light::Light none;
    return l ? *l : none;
}

class LightingSteps : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ChangeWindowMode(1);
        ASSERT_EQ(InitLibrary(), 0);
        SetUpLights(scene);
    }
    void TearDown() override { EndLibrary(); }
    DemoScene scene;
};

TEST_F(LightingSteps, SetUpGivesTheRig) {
    const light::Light &d = Stored(scene.dirLightHandle), &p = Stored(scene.pointLightHandle),
                       &s = Stored(scene.spotLightHandle);
    EXPECT_EQ(scene.orbitAngle, 0.0f);
    EXPECT_FALSE(api::Lib().defaultLight.on);
    EXPECT_EQ(d.direction, (core::Vec3{1, 0, 0}));
    EXPECT_EQ(p.range, 1000.0f);
    EXPECT_EQ(p.atten0, 0.86f);
    EXPECT_EQ(s.position, (core::Vec3{0, 0, 0}));
    EXPECT_EQ(s.direction, (core::Vec3{0, -1, 0}));
    EXPECT_EQ(s.outerAngle, 0.7f);
    EXPECT_EQ(s.innerAngle, 0.6f);
    // The spot light is green with no ambient, both alphas 0; the others keep the defaults.
    EXPECT_EQ(s.diffuse.r, 0.0f);
    EXPECT_EQ(s.diffuse.g, 1.0f);
    EXPECT_EQ(s.diffuse.a, 0.0f);
    EXPECT_EQ(s.ambient.g, 0.0f);
    EXPECT_EQ(s.ambient.a, 0.0f);
    for (const light::Light* l : {&d, &p}) {
        EXPECT_EQ(l->ambient.a, 0.33f);
        EXPECT_EQ(l->diffuse.a, 1.0f);
    }
}

TEST_F(LightingSteps, FirstFrameMovesAndAimsTheLights) {
    StepLights(scene);
    EXPECT_EQ(scene.orbitAngle, 0.02f);
    const light::Light &p = Stored(scene.pointLightHandle), &s = Stored(scene.spotLightHandle);
    EXPECT_NEAR(p.position.x, 11.9992f, 1e-4);
    EXPECT_EQ(p.position.y, 400.0f);
    EXPECT_NEAR(p.position.z, 349.880f, 1e-3);
    EXPECT_EQ(s.position.x, 0.0f);
    EXPECT_NEAR(s.position.y, 1099.860f, 1e-3);
    EXPECT_NEAR(s.position.z, -236.0009f, 1e-4);
    EXPECT_EQ(s.direction.x, 0.0f);
    EXPECT_NEAR(s.direction.y, -0.99980f, 1e-5);
    EXPECT_NEAR(s.direction.z, -0.019999f, 1e-6);
    EXPECT_NEAR(core::Length(s.direction), 1.0f, 1e-6);
}

// Numbered at the draw: 0 directional, 1 spot, 2 point, whatever the creation order.
TEST_F(LightingSteps, ShaderSlotsFollowTheFileName) {
    StepLights(scene);
    dev::shader::Constants vs, ps;
    api::FillLightConstants(vs, ps);
    EXPECT_EQ(ps.f[6][0], 3.0f);
    EXPECT_EQ(ps.f[8 + 6][3], 3.0f);
    EXPECT_EQ(ps.f[15 + 6][3], 2.0f);
    EXPECT_EQ(ps.f[15][1], 1.0f);  // the spot's green
    EXPECT_EQ(ps.f[22 + 6][3], 1.0f);
    EXPECT_NEAR(ps.f[22 + 3][0], 11.9992f, 1e-4);
    EXPECT_EQ(vs.f[18][0], 3.0f);
}

TEST_F(LightingSteps, ReleaseDeletesAllThree) {
    ReleaseLights(scene);
    for (Handle h : {scene.dirLightHandle, scene.spotLightHandle, scene.pointLightHandle})
        EXPECT_EQ(api::Lib().handles.KindOf(h), core::HandleKind::None);
    dev::shader::Constants vs, ps;
    api::FillLightConstants(vs, ps);
    EXPECT_EQ(ps.f[6][0], 0.0f);  // the default light stays off
}

}  // namespace
