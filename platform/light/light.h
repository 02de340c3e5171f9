// light.h: the library's lights in the Direct3D 9 light model, the rule that numbers them at every
// model draw, and the constant records through which model shaders see them.
//
// A light is plain data; the api layer owns the lights (one handle each, plus the library's own
// default light) and hands them here in creation order. Numbering and the constant layout live
// in this area so that the library's shaders and a user's shaders see exactly the same records
// (docs/shader-interface.md).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/math.h"
#include "device/shader/shader.h"

namespace light {

// The values double as the "kind" field of the shader record.
enum class Kind : std::uint8_t { Point = 1, Spot = 2, Directional = 3 };

struct Color {
    float r = 0, g = 0, b = 0, a = 0;
};

struct Light {
    Kind kind = Kind::Directional;
    core::Vec3 position;   // world space; point and spot lights
    core::Vec3 direction;  // world space, the way the light travels; not always unit length
    Color diffuse{1, 1, 1, 1};
    Color specular{1, 1, 1, 1};
    Color ambient{0.33f, 0.33f, 0.33f, 0.33f};
    float range = 2000;  // world units; point and spot lights go dark beyond it
    float falloff = 1;   // exponent of the spot penumbra
    float atten0 = 0.1f, atten1 = 0, atten2 = 0;  // weight 1 / (a0 + a1 d + a2 d^2)
    float innerAngle = 2.0f;  // full angle of the spot's fully lit cone, radians
    float outerAngle = 2.0f;  // full angle of the spot's outer edge, radians
    bool on = true;
};

// What every new light starts from; the creating operation then sets its kind and its arguments.
Light CreationDefaults();

// The library's own light, made at start-up: directional along (1, -1, 1) normalised.
Light DefaultLight();

// Shader-interface register layout (docs/shader-interface.md).
constexpr int kVertexLights = 4;  // lights 0-3 reach the vertex program
constexpr int kPixelLights = 6;   // lights 0-5 reach the pixel program
constexpr int kRecordRegisters = 7;
constexpr int kVertexLightCountReg = 18;  // (count, 0, 0.5, 1)
constexpr int kVertexFirstLightReg = 20;
constexpr int kPixelLightCountReg = 6;
constexpr int kPixelFirstLightReg = 8;

// Numbers the lights given in creation order: the lights that are on, first every directional
// light, then every spot light, then every point light, each kind keeping creation order. Null
// entries are skipped.
std::vector<const Light*> NumberLights(std::span<const Light* const> creationOrder);

// Writes the numbered lights into the vertex constants (lights 0-3) and the pixel constants
// (lights 0-5): the records, the count registers, b# (true for every slot that holds a light)
// and i0 = (count, 0, 1, 0). Slots without a light get the empty record.
void WriteLightConstants(std::span<const Light* const> numbered, dev::shader::Constants& vs,
                         dev::shader::Constants& ps);

}  // namespace light
