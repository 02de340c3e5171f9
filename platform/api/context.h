// context.h: the library's one state, owned by the api layer and reached through Lib().
//
// Every public operation checks this state (started?), its handles (one lookup in `handles`)
// and its arguments, logs and returns -1 on a refusal, and only then calls into an area. Areas
// below the api never see handles. Each section is owned by one area's api file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "camera/camera.h"
#include "core/handle_table.h"
#include "device/device.h"
#include "light/light.h"
#include "platform.h"

namespace api {

// What an image handle names. The texture is shared so that a stage binding outlives the image.
struct ImageResource {
    std::shared_ptr<dev::Texture> texture;
    int width = 0, height = 0;
};

// What a shader handle names; vertex and pixel shaders are one kind of handle.
struct ShaderResource {
    dev::shader::ShaderType type = dev::shader::ShaderType::Vertex;
    std::unique_ptr<dev::shader::Shader> shader;
};

struct Library {
    // [window] lifetime and display
    bool windowed = true;
    bool started = false;
    std::unique_ptr<dev::Device> device;
    dev::RenderTarget front;  // kDrawTargetFront
    dev::RenderTarget back;   // kDrawTargetBack
    int drawTarget = kDrawTargetFront;
    Rect drawArea{0, 0, 0, 0};
    bool programmableShaders = false;  // device level >= 200, shaders allowed and made

    // [resources] every handle of every kind
    core::HandleTable handles;

    // [camera] reset by SelectDrawTarget, set by SetCameraPositionTarget
    camera::Camera camera;

    // [shader] user shaders and stage bindings for model drawing
    bool useUserShaders = false;
    Handle currentVertexShader = 0;  // 0: none
    Handle currentPixelShader = 0;
    std::array<std::shared_ptr<dev::Texture>, dev::kTextureStages> stageTextures{};
    std::array<std::shared_ptr<dev::Texture>, dev::kVertexTextureStages> vertexStageTextures{};

    // [light] the library's own light and the creation order that numbering follows
    light::Light defaultLight = light::DefaultLight();  // no handle: only switched on or off
    std::vector<Handle> lightOrder;  // created lights, oldest first; stale ones are skipped
};

Library& Lib();

dev::RenderTarget& CurrentTarget();  // the selected draw target

// [look] library_shaders.cpp, light_api.cpp
// Called by InitLibrary: makes the library's own model shaders and puts the shader, stage and
// light sections back to their start-up state. False when the shaders cannot be made (the
// library then has no programmable model drawing).
bool InitModelShaders();
const dev::shader::Shader* LibraryVertexShader();
const dev::shader::Shader* LibraryPixelShader();
// Numbers the lights that exist now and writes them into both programs' constants.
void FillLightConstants(dev::shader::Constants& vs, dev::shader::Constants& ps);

}  // namespace api
