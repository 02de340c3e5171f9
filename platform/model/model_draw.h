// model_draw.h: a posed model handed to the device, batch by batch.
//
// The caller (the api layer) decides what is in force at the call: target, shaders, the
// constants it owns (camera position, global ambient, lights) and the stage bindings. The model
// adds its own registers per batch: transforms, material colours and the bone palette, and puts
// the material's texture (or an opaque white one) on stage 0 unless a binding replaces it; the
// vertex stages hold the bindings alone.
// Opaque batches go first, then the semi-transparent ones with alpha blending.
#pragma once

#include <array>

#include "camera/camera.h"
#include "device/device.h"
#include "model/model.h"

namespace model {

constexpr int kBoundStages = 12;  // bindings on stages 12..15 take no part in model drawing

struct DrawContext {
    dev::Device* device = nullptr;
    dev::DrawState state;  // target, viewport and shaders set
    const camera::Camera* camera = nullptr;
    dev::shader::Constants vs;  // lights and globals already written
    dev::shader::Constants ps;
    std::array<const dev::Texture*, dev::kTextureStages> bound{};  // null: nothing bound
    std::array<const dev::Texture*, dev::kVertexTextureStages> vertexBound{};  // the same
};

// Constant registers the model owns (see docs/shader-interface.md).
constexpr int kVsViewProjection = 0, kVsView = 4, kVsProjection = 8, kVsMaterial = 12;
constexpr int kVsCameraPosition = 17, kVsBones = 48;
constexpr int kPsMaterial = 0, kPsCameraPosition = 5;

// Writes the transposed matrix into registers r..r+3.
void WriteMatrix(dev::shader::Constants& c, int r, const core::Mat4& m);
void WriteMaterial(dev::shader::Constants& c, int r, const Material& m);  // r..r+3
void WriteCameraPosition(DrawContext& context);

bool IsTranslucent(const Material& m);

// Poses and draws. Returns 0; -1 when the device refuses a batch (the device logs why).
int Draw(Model& model, const DrawContext& context);

}  // namespace model
