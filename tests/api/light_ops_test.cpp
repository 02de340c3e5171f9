// Light and camera operations: creation, the stored values, numbering as shaders see it.
#include <cmath>
#include <functional>
#include <iterator>
#include <utility>

#include "api_fixture.h"

namespace {

using api::Lib;
using R = api::Refusal;

const light::Light& Stored(Handle h) {
    const light::Light* l = Lib().handles.Get<light::Light>(h, core::HandleKind::Light);
    EXPECT_NE(l, nullptr);
    static const light::Light none;
    return l ? *l : none;
}

// The kinds (record +6 w) of the vertex program's four light slots.
std::vector<float> VertexSlotKinds() {
    dev::shader::Constants vs, ps;
    api::FillLightConstants(vs, ps);
    std::vector<float> kinds;
    for (int n = 0; n < 4; ++n) kinds.push_back(vs.f[20 + 7 * n + 6][3]);
    return kinds;
}

// The demo's rig: directional, point, spot, in that order of creation.
struct Rig {
    Handle dir, point, spot;
};
Rig MakeRig() {
    return {CreateDirectionalLight({1, 0, 0}), CreatePointLight({0, 0, 0}, 1000, 0.86f, 0, 0),
            CreateSpotLight({0, 0, 0}, {0, -1, 0}, 0.7f, 0.6f, 1000, 0.391586f, 0.001662f, 0)};
}

TEST_F(LibraryTest, NumberingWithTheDefaultLightOnAndOff) {
    const float D = 3, S = 2, P = 1, none = 0;
    EXPECT_EQ(VertexSlotKinds(), (std::vector<float>{D, none, none, none}));  // default light
    const Rig rig = MakeRig();
    EXPECT_EQ(VertexSlotKinds(), (std::vector<float>{D, D, S, P}));  // the rig shifted to 1-3
    ASSERT_EQ(SetDefaultLightEnabled(0), 0);
    EXPECT_EQ(VertexSlotKinds(), (std::vector<float>{D, S, P, none}));
    dev::shader::Constants vs, ps;
    api::FillLightConstants(vs, ps);
    EXPECT_EQ(vs.f[20][0], 1.0f);      // light 0 is the demo's white directional light ...
    EXPECT_EQ(vs.f[20 + 4][0], 1.0f);  // ... shining along +X
    SetLightDiffuse(rig.spot, {0, 1, 0, 0});
    SetLightDiffuse(rig.point, {0.5f, 0.5f, 0.5f, 1});
    api::FillLightConstants(vs, ps);
    EXPECT_EQ(vs.f[27][0], 0.0f);
    EXPECT_EQ(ps.f[8 + 14][0], 0.5f);  // light 2, the point light, in the pixel constants
    EXPECT_EQ(ps.f[6][0], 3.0f);
    // A deleted light leaves no gap.
    DeleteLight(rig.spot);
    EXPECT_EQ(VertexSlotKinds(), (std::vector<float>{D, P, none, none}));
    SetDefaultLightEnabled(1);
    EXPECT_EQ(VertexSlotKinds(), (std::vector<float>{D, D, P, none}));
}

TEST_F(LibraryTest, CreationStoresDefaultsAndArguments) {
    const Rig rig = MakeRig();
    const light::Light& d = Stored(rig.dir);
    EXPECT_EQ(d.kind, light::Kind::Directional);
    EXPECT_EQ(d.direction, (core::Vec3{1, 0, 0}));
    EXPECT_EQ(d.range, 2000.0f);
    EXPECT_EQ(d.atten0, 0.1f);
    const light::Light& p = Stored(rig.point);
    EXPECT_EQ(p.kind, light::Kind::Point);
    EXPECT_EQ(p.range, 1000.0f);
    EXPECT_EQ(p.atten0, 0.86f);
    EXPECT_EQ(p.falloff, 1.0f);
    EXPECT_EQ(p.direction, (core::Vec3{0, 0, 0}));
    const light::Light& s = Stored(rig.spot);
    EXPECT_EQ(s.kind, light::Kind::Spot);
    EXPECT_EQ(s.outerAngle, 0.7f);  // the first angle is the outer cone
    EXPECT_EQ(s.innerAngle, 0.6f);
    EXPECT_EQ(s.atten0, 0.391586f);
    EXPECT_EQ(s.atten1, 0.001662f);
    EXPECT_EQ(s.falloff, 1.0f);
    for (const light::Light* l : {&d, &p, &s}) {
        EXPECT_EQ(l->diffuse.a, 1.0f);
        EXPECT_EQ(l->ambient.a, 0.33f);
        EXPECT_TRUE(l->on);
    }
    // A directional light's direction is normalised at creation; a spot light's is kept as given.
    const Handle tilted = CreateDirectionalLight({3, 0, 4});
    EXPECT_EQ(Stored(tilted).direction, (core::Vec3{0.6f, 0, 0.8f}));
    const Handle longSpot = CreateSpotLight({0, 0, 0}, {0, -2, 0}, 1, 0.5f, 10, 1, 0, 0);
    EXPECT_EQ(Stored(longSpot).direction, (core::Vec3{0, -2, 0}));
    ASSERT_EQ(SetLightDirection(longSpot, {0, -2, 0}), 0);
    EXPECT_EQ(Stored(longSpot).direction, (core::Vec3{0, -1, 0}));
}

// Any alpha passed is stored as 0; the other colours keep their default alphas.
TEST_F(LibraryTest, ColourAlphaIsStoredAsZero) {
    const Rig rig = MakeRig();
    for (float alpha : {0.0f, 0.33f, 1.0f, -7.0f, 1e30f}) {
        ASSERT_EQ(SetLightAmbient(rig.spot, MakeColorF(0.25f, 0.5f, 2.0f, alpha)), 0);
        ASSERT_EQ(SetLightDiffuse(rig.spot, MakeColorF(-1.0f, 1.0f, 0.0f, alpha)), 0);
        const light::Light& s = Stored(rig.spot);
        EXPECT_EQ(s.ambient.a, 0.0f) << alpha;
        EXPECT_EQ(s.diffuse.a, 0.0f) << alpha;
        EXPECT_EQ(s.ambient.b, 2.0f);  // colours are not clamped
        EXPECT_EQ(s.diffuse.r, -1.0f);
        EXPECT_EQ(s.specular.a, 1.0f);
    }
    EXPECT_EQ(Stored(rig.point).ambient.a, 0.33f);
    EXPECT_EQ(Stored(rig.point).diffuse.a, 1.0f);
}

// A direction without length would make every lit pixel NaN: refused, the old one kept.
TEST_F(LibraryTest, DirectionsWithoutLengthAreRefused) {
    const Rig rig = MakeRig();
    const float nan = std::nanf("");
    for (Vector3 v :
         {Vector3{0, 0, 0}, Vector3{nan, 0, 1}, Vector3{INFINITY, 0, 0}, Vector3{1e-30f, 0, 0}}) {
        EXPECT_EQ(RefusalOf([&] { EXPECT_EQ(SetLightDirection(rig.spot, v), -1); }), R::NoLength)
            << v.x;
        EXPECT_EQ(RefusalOf([&] { EXPECT_EQ(CreateDirectionalLight(v), -1); }), R::NoLength) << v.x;
        EXPECT_EQ(RefusalOf([&] {
                      EXPECT_EQ(CreateSpotLight({0, 0, 0}, v, 1, 1, 1, 1, 0, 0), -1);
                  }),
                  R::NoLength)
            << v.x;
    }
    EXPECT_EQ(Stored(rig.spot).direction, (core::Vec3{0, -1, 0}));
}

// A NaN or infinity would reach every lit pixel: refused, the light unchanged.
TEST_F(LibraryTest, NonFiniteValuesAreRefused) {
    const Rig rig = MakeRig();
    const float nan = std::nanf("");
    const light::Light before = Stored(rig.point);
    const int lights = Lib().handles.LiveCount();
    const std::function<int()> refused[] = {
        [&] {
            return SetLightPosition(rig.point, {nan, 0, 0});
        },
        [&] {
            return SetLightPosition(rig.point, {0, INFINITY, 0});
        },
        [&] {
            return SetLightDiffuse(rig.point, {1, nan, 1, 1});
        },
        [&] {
            return SetLightAmbient(rig.point, {1, 1, -INFINITY, 1});
        },
        [&] {
            return CreatePointLight({0, 0, 0}, nan, 1, 0, 0);
        },
        [&] {
            return CreatePointLight({0, 0, 0}, 10, 1, INFINITY, 0);
        },
        [&] {
            return CreateSpotLight({0, nan, 0}, {0, -1, 0}, 1, 1, 1, 1, 0, 0);
        },
        [&] {
            return CreateSpotLight({0, 0, 0}, {0, -1, 0}, nan, 1, 1, 1, 0, 0);
        },
        // A spot light with a bad direction and a bad value names the value.
        [&] {
            return CreateSpotLight({0, 0, 0}, {0, 0, 0}, 1, 1, nan, 1, 0, 0);
        },
    };
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        const Refused r = RefusalAndLog([&] { EXPECT_EQ(refused[i](), -1) << "case " << i; });
        EXPECT_EQ(r.code, R::NotFinite) << "case " << i << ": " << r.log;
        EXPECT_EQ(r.Lines(), 1) << "case " << i;
    }
    EXPECT_EQ(SetLightAmbient(rig.point, {1, 1, 1, nan}), 0);  // the alpha is dropped anyway
    EXPECT_EQ(Stored(rig.point).position, before.position);
    EXPECT_EQ(Stored(rig.point).diffuse.g, before.diffuse.g);
    EXPECT_EQ(Lib().handles.LiveCount(), lights);
}

// Start-up puts the look's state back: the default light alone and on, no user shaders,
// empty stages, the switch off.
TEST_F(LibraryTest, RestartPutsTheLookStateBack) {
    MakeRig();
    SetDefaultLightEnabled(0);
    UseUserShaders(1);
    const Handle image =
        LoadImageTexture((std::string(TOON_SOURCE_DIR) + "/data/GradTex.bmp").c_str(), 0);
    BindShaderTexture(4, image);
    BindVertexShaderTexture(2, image);
    const Handle ps = LoadPixelShaderFile(WriteTokens("p.pso", TinyPixelProgram()).c_str());
    SetPixelShader(ps);
    EndLibrary();
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_EQ(VertexSlotKinds(), (std::vector<float>{3, 0, 0, 0}));
    EXPECT_FALSE(Lib().useUserShaders);
    EXPECT_EQ(Lib().currentPixelShader, 0);
    for (const auto& stage : Lib().stageTextures) EXPECT_EQ(stage, nullptr);
    for (const auto& stage : Lib().vertexStageTextures) EXPECT_EQ(stage, nullptr);
    EXPECT_EQ(SetPixelShader(ps), -1);
}

// Every refusal is -1 and one log line, except for -1 itself: a failed creation was logged
// once, and the demo hands its -1 on every frame.
TEST_F(LibraryTest, RefusalsOnBadLightHandles) {
    const Handle image =
        LoadImageTexture((std::string(TOON_SOURCE_DIR) + "/data/GradTex.bmp").c_str(), 0);
    const std::function<int(Handle)> ops[] = {
        [](Handle h) {
            return SetLightAmbient(h, {1, 1, 1, 1});
        },
        [](Handle h) {
            return SetLightDiffuse(h, {1, 1, 1, 1});
        },
        [](Handle h) {
            return SetLightPosition(h, {1, 1, 1});
        },
        [](Handle h) {
            return SetLightDirection(h, {1, 1, 1});
        },
        DeleteLight,
    };
    for (Handle h : {Handle{-1}, Handle{0}, image, Handle{0x7FFFFFFF}})
        for (std::size_t i = 0; i < std::size(ops); ++i) {
            const Refused r = RefusalAndLog([&] { EXPECT_EQ(ops[i](h), -1); });
            EXPECT_EQ(r.code, h == -1 ? R::FailedHandle : R::NotALight) << h << " op " << i;
            EXPECT_EQ(r.Lines(), h == -1 ? 0 : 1) << h << " op " << i;
        }
    EXPECT_EQ(Lib().handles.KindOf(image), core::HandleKind::Image);
}

// Selecting the back buffer sets the library's projection and camera for 640 x 480.
TEST_F(LibraryTest, BackBufferProjectionAndCamera) {
    ASSERT_EQ(SelectDrawTarget(kDrawTargetBack), 0);
    const camera::Camera& cam = Lib().camera;
    EXPECT_EQ(cam.distance, 415.69220f);
    EXPECT_EQ(cam.nearZ, 41.569221f);
    EXPECT_EQ(cam.farZ, 20415.691f);
    EXPECT_EQ(cam.position, (core::Vec3{320, 240, -415.69220f}));
    EXPECT_EQ(cam.target, (core::Vec3{320, 240, -415.69220f + 1}));
    // Perspective, left-handed: depth 0 at near, 1 at far; the centre of the view at (0, 0).
    const core::Mat4& p = cam.projection;
    const auto depth = [&](float z) {
        const core::Vec4 c = core::Transform({0, 0, z, 1}, p);
        return c.z / c.w;
    };
    EXPECT_NEAR(depth(41.569221f), 0.0f, 1e-6);
    EXPECT_NEAR(depth(20415.691f), 1.0f, 1e-6);
    EXPECT_NEAR(p.m[1][1], 1.0f / std::tan(0.5f * 1.0471976f), 1e-5);
    EXPECT_NEAR(p.m[0][0] * 640.0f / 480.0f, p.m[1][1], 1e-5);
}

TEST_F(LibraryTest, CameraFromPositionAndTarget) {
    SelectDrawTarget(kDrawTargetBack);
    ASSERT_EQ(SetCameraPositionTarget({0, 700, -1100}, {0, 350, 0}), 0);
    const core::Mat4& v = Lib().camera.view;
    // The target lies straight ahead, 1154.34 units away; world +X is the camera's right.
    const core::Vec3 t = core::TransformPoint({0, 350, 0}, v);
    EXPECT_NEAR(t.x, 0, 1e-3);
    EXPECT_NEAR(t.y, 0, 1e-3);
    EXPECT_NEAR(t.z, 1154.34f, 1e-2);
    const core::Vec3 right = core::TransformNormal({1, 0, 0}, v);
    EXPECT_NEAR(right.x, 1, 1e-6);
    const core::Vec3 up = core::TransformNormal({0, 1, 0}, v);
    EXPECT_NEAR(up.y, 0.95293f, 1e-5);  // tilted down by 17.65 degrees
    EXPECT_NEAR(up.z, -0.30320f, 1e-5);
    // A view straight down or onto the eye has no right axis: refused, the view kept.
    const core::Mat4 before = v;
    for (const auto& view : {std::pair<Vector3, Vector3>{{0, 700, 0}, {0, 0, 0}},
                             {{1, 2, 3}, {1, 2, 3}},
                             {{0, 0, 0}, {std::nanf(""), 0, 1}}})
        EXPECT_EQ(
            RefusalOf([&] { EXPECT_EQ(SetCameraPositionTarget(view.first, view.second), -1); }),
            R::NoView)
            << view.first.y;
    EXPECT_TRUE(Lib().camera.view == before);
}

}  // namespace
