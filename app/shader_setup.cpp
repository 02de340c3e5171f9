// shader_setup.cpp: loads, binds and releases the toon shader pair and its ramp texture.
//
// Model drawing goes through the user shaders with the ramp on stage 1 for the whole run; a
// file that fails to load leaves -1 behind, and the library then falls back to its own shader
// of that kind (or an empty stage) without the demo testing anything.
#include "demo_steps.h"

namespace {

constexpr char kVertexShaderFile[] = "SkinMesh4_DirSpotPointLight_ToonVS.vso";
constexpr char kPixelShaderFile[] = "SkinMesh4_DirSpotPointLight_ToonPS.pso";
constexpr char kRampFile[] = "GradTex.bmp";
constexpr int kRampStage = 1;
constexpr Handle kEmptyStage = -1;

}  // namespace

void LoadShadersAndRamp(DemoScene& scene) {
    scene.vertexShaderHandle = LoadVertexShaderFile(kVertexShaderFile);
    scene.pixelShaderHandle = LoadPixelShaderFile(kPixelShaderFile);
    scene.rampTextureHandle = LoadImageTexture(kRampFile, 0);
}

void BindShaders(DemoScene& scene) {
    UseUserShaders(1);
    BindShaderTexture(kRampStage, scene.rampTextureHandle);
    SetVertexShader(scene.vertexShaderHandle);
    SetPixelShader(scene.pixelShaderHandle);
}

void ReleaseShadersAndRamp(DemoScene& scene) {
    // Unbind first: deleting the image would leave the stage holding it.
    BindShaderTexture(kRampStage, kEmptyStage);
    DeleteImage(scene.rampTextureHandle, 0);
    DeleteHandle(scene.vertexShaderHandle);
    DeleteHandle(scene.pixelShaderHandle);
}
