// What a model draw hands the device, seen in the pixels of tiny user shaders: opaque parts go
// before semi-transparent ones, and stage 0 carries the material's texture, white, or a binding.
#include "api/api_fixture.h"
#include "model/model.h"
#include "model_support.h"

namespace {

// Two quads facing the library's default camera, which maps world units to pixels around the
// middle of the back buffer: material 0 in front at z = 0, material 1 behind it at z = 10. The
// file lists the front one first, so drawing in file order would hide the back one.
constexpr char kTwoQuads[] = R"(xof 0303txt 0032
Mesh Quads {
  8; 300;220;0;, 300;260;0;, 340;260;0;, 340;220;0;,
     300;220;10;, 300;260;10;, 340;260;10;, 340;220;10;;
  2; 4;0,1,2,3;, 4;4,5,6,7;;
  MeshTextureCoords { 8; 0;1;, 0;0;, 1;0;, 1;1;, 0;1;, 0;0;, 1;0;, 1;1;; }
  MeshMaterialList { 2; 2; 0, 1;;
    Material Front { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }
    Material Back { 0;1;0;1;; 0; 0;0;0;; 0;0;0;; }
  }
}
)";

// vs_2_0: dcl_position v0; dcl_texcoord v1; m4x4 oPos, v0, c0; mov oT0, v1
std::vector<std::uint32_t> PassTexCoordProgram() {
    return {0xFFFE0200, 0x0200001F, 0x80000000, 0x900F0000, 0x0200001F,
            0x80000005, 0x900F0001, 0x03000014, 0xC00F0000, 0x90E40000,
            0xA0E40000, 0x02000001, 0xE00F0000, 0x90E40001, 0x0000FFFF};
}
// ps_2_0: dcl t0; dcl_2d s0; texld r0, t0, s0; mov oC0, r0
std::vector<std::uint32_t> SampleStage0Program() {
    return {0xFFFF0200, 0x0200001F, 0x80000000, 0xB00F0000, 0x0200001F,
            0x90000000, 0xA00F0800, 0x03000042, 0x800F0000, 0xB0E40000,
            0xA0E40800, 0x02000001, 0x800F0800, 0x80E40000, 0x0000FFFF};
}

class ModelDraw : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(SelectDrawTarget(kDrawTargetBack), 0);
        model_ = LoadModelFile(Write("quads.x", kTwoQuads, sizeof kTwoQuads - 1).c_str());
        ASSERT_GE(model_, 0);
    }
    void UseShaders(const std::vector<std::uint32_t>& vs, const std::vector<std::uint32_t>& ps) {
        ASSERT_EQ(UseUserShaders(1), 0);
        ASSERT_EQ(SetVertexShader(LoadVertexShaderFile(WriteTokens("p.vso", vs).c_str())), 0);
        ASSERT_EQ(SetPixelShader(LoadPixelShaderFile(WriteTokens("p.pso", ps).c_str())), 0);
    }
    std::uint32_t Centre() {
        ClearDrawTarget(nullptr);
        EXPECT_EQ(DrawModel(model_), 0);
        return api::Lib().back.ReadArgb(320, 240) & 0xFFFFFF;
    }
    Handle model_ = -1;
};

TEST_F(ModelDraw, SemiTransparentPartsBlendOverOpaqueOnes) {
    UseShaders(TinyVertexProgram(), TinyPixelProgram());  // the pixel shows the material diffuse
    EXPECT_EQ(Centre(), 0xFFFFFFu);                       // the front quad hides the back one
    ASSERT_EQ(SetMaterialDiffuse(model_, 0, MakeColorF(1, 0, 0, 0.5f)), 0);
    const std::uint32_t c = Centre();
    // Half red over the green drawn first; drawn in file order the green would be depth-hidden.
    EXPECT_NEAR(static_cast<int>(c >> 16), 128, 1) << std::hex << c;
    EXPECT_NEAR(static_cast<int>((c >> 8) & 0xFF), 128, 1) << std::hex << c;
    EXPECT_EQ(c & 0xFF, 0u) << std::hex << c;
}

TEST_F(ModelDraw, StageZeroHoldsTheMaterialTextureUnlessABindingReplacesIt) {
    UseShaders(PassTexCoordProgram(), SampleStage0Program());
    const std::vector<std::uint8_t> blue = modeltest::OnePixelBmp(0, 0, 255);
    const Handle image = LoadImageTexture(Write("blue.bmp", blue.data(), blue.size()).c_str(), 0);
    ASSERT_GE(image, 0);
    struct Case {
        int stage;  // bound to `image`, or -1 for no binding
        std::uint32_t expected;
    } cases[] = {
        {-1, 0xFFFFFF},  // no texture in the material: opaque white
        {0, 0x0000FF},   // a binding on stage 0 replaces it
        {12, 0xFFFFFF},  // stages 12-15 take no part
    };
    for (const Case& c : cases) {
        for (int s = 0; s < 16; ++s) BindShaderTexture(s, -1);
        if (c.stage >= 0) {
            ASSERT_EQ(BindShaderTexture(c.stage, image), 0);
        }
        EXPECT_EQ(Centre(), c.expected) << "binding on stage " << c.stage;
    }
    // The library's own shaders when the switch is off: the model still draws.
    ASSERT_EQ(UseUserShaders(0), 0);
    EXPECT_NE(Centre(), 0u);
}

// The vertex program's s0 is vertex stage 0: a binding there reaches it, one on pixel stage 0
// does not, and the model itself puts nothing on the vertex stages.
TEST_F(ModelDraw, VertexStagesHoldTheirBindingsAlone) {
    // vs_3_0: dcl_position v0; dcl_2d s0; dcl_position o0; dcl_color o1;
    // def c200, 0.5, 0.5, 0, 0; m4x4 o0, v0, c0; texldl r0, c200, s0; mov o1, r0
    const std::vector<std::uint32_t> vs = {
        0xFFFE0300, 0x0200001F, 0x80000000, 0x900F0000, 0x0200001F, 0x90000000, 0xA00F0800,
        0x0200001F, 0x80000000, 0xE00F0000, 0x0200001F, 0x8000000A, 0xE00F0001, 0x05000051,
        0xA00F00C8, 0x3F000000, 0x3F000000, 0x00000000, 0x00000000, 0x03000014, 0xE00F0000,
        0x90E40000, 0xA0E40000, 0x0300005F, 0x800F0000, 0xA0E400C8, 0xA0E40800, 0x02000001,
        0xE00F0001, 0x80E40000, 0x0000FFFF};
    // ps_3_0: dcl_color v0; mov oC0, v0
    const std::vector<std::uint32_t> ps = {0xFFFF0300, 0x0200001F, 0x8000000A, 0x900F0000,
                                           0x02000001, 0x800F0800, 0x90E40000, 0x0000FFFF};
    UseShaders(vs, ps);
    const std::vector<std::uint8_t> blue = modeltest::OnePixelBmp(0, 0, 255);
    const Handle image = LoadImageTexture(Write("blue.bmp", blue.data(), blue.size()).c_str(), 0);
    ASSERT_GE(image, 0);
    struct Case {
        int vertexStage, pixelStage;  // bound to `image`, or -1
        std::uint32_t expected;
    } cases[] = {
        {-1, -1, 0x000000},  // empty: (0, 0, 0, 1), not the material's texture
        {0, -1, 0x0000FF},
        {-1, 0, 0x000000},
        {1, -1, 0x000000},
    };
    for (const Case& c : cases) {
        for (int s = 0; s < 4; ++s) BindVertexShaderTexture(s, -1);
        BindShaderTexture(0, -1);
        if (c.vertexStage >= 0) {
            ASSERT_EQ(BindVertexShaderTexture(c.vertexStage, image), 0);
        }
        if (c.pixelStage >= 0) {
            ASSERT_EQ(BindShaderTexture(c.pixelStage, image), 0);
        }
        EXPECT_EQ(Centre(), c.expected) << c.vertexStage << " " << c.pixelStage;
    }
}

}  // namespace

namespace {

TEST_F(ModelDraw, EachUserShaderReplacesTheLibrarysOwnOnItsOwn) {
    ASSERT_EQ(SetMaterialDiffuse(model_, 0, MakeColorF(1, 0, 0, 1)), 0);
    const Handle vs = LoadVertexShaderFile(WriteTokens("t.vso", TinyVertexProgram()).c_str());
    const Handle ps = LoadPixelShaderFile(WriteTokens("t.pso", TinyPixelProgram()).c_str());
    ASSERT_EQ(UseUserShaders(1), 0);
    // The user pixel shader shows the diffuse as it is. The library's pixel shader colours what
    // its vertex shader lit (a darker red here, the light coming in at an angle), and gets
    // nothing lit from the user's vertex shader, which passes only a position.
    struct Case {
        Handle vs, ps;
        bool flatRed, black;
    } cases[] = {
        {vs, ps, true, false}, {0, ps, true, false}, {vs, 0, false, true}, {0, 0, false, false}};
    for (const Case& c : cases) {
        ASSERT_EQ(SetVertexShader(c.vs), 0);
        ASSERT_EQ(SetPixelShader(c.ps), 0);
        const std::uint32_t centre = Centre();
        EXPECT_EQ(centre == 0xFF0000u, c.flatRed)
            << std::hex << centre << " vs " << c.vs << " ps " << c.ps;
        EXPECT_EQ((centre >> 16) == 0, c.black)
            << std::hex << centre << " vs " << c.vs << " ps " << c.ps;
    }
}

TEST_F(ModelDraw, AHiddenModelDrawsNothing) {
    api::Lib().handles.Get<model::Model>(model_, core::HandleKind::Model)->visible = false;
    EXPECT_EQ(Centre(), 0u);
}

}  // namespace
