// draw_state.h: everything one draw is given: the vertex layout, the fixed-function state, the
// target, the programs and their constants, the texture stages.
//
// The raster steps read it and the device facade (device.h) takes it, so it sits here below
// both rather than in device.h.
#pragma once

#include <cstdint>
#include <vector>

#include "device/sampler/texture.h"
#include "device/shader/shader.h"
#include "device/target/render_target.h"

namespace dev {

enum class DeclType : std::uint8_t {
    Float1,
    Float2,
    Float3,
    Float4,
    Color /* D3DCOLOR, BGRA bytes -> (r,g,b,a) */,
    UByte4,
    Short2,
    Short4,
    UByte4N,
};

struct VertexElement {
    std::uint16_t offset = 0;
    DeclType type = DeclType::Float3;
    shader::DeclUsage usage = shader::DeclUsage::Position;
    std::uint8_t usageIndex = 0;
};

struct VertexLayout {
    std::vector<VertexElement> elements;
    std::uint32_t stride = 0;
};

enum class CullMode : std::uint8_t { None = 1, Clockwise = 2, CounterClockwise = 3 };
enum class CompareFunc : std::uint8_t {
    Never = 1,
    Less,
    Equal,
    LessEqual,
    Greater,
    NotEqual,
    GreaterEqual,
    Always
};
enum class BlendFactor : std::uint8_t {
    Zero = 1,
    One,
    SrcColor,
    InvSrcColor,
    SrcAlpha,
    InvSrcAlpha,
    DestAlpha,
    InvDestAlpha,
    DestColor,
    InvDestColor
};

struct Viewport {
    int x = 0, y = 0, width = 0, height = 0;  // width 0: the whole target
    float minZ = 0, maxZ = 1;
};

struct DrawState {
    RenderTarget* target = nullptr;
    Viewport viewport;
    CullMode cull = CullMode::CounterClockwise;  // Direct3D 9 default: cull CCW, keep CW
    bool depthTest = true;
    bool depthWrite = true;
    CompareFunc depthFunc = CompareFunc::LessEqual;
    bool blend = false;
    BlendFactor srcBlend = BlendFactor::SrcAlpha;
    BlendFactor dstBlend = BlendFactor::InvSrcAlpha;
    const shader::Shader* vertexShader = nullptr;
    const shader::Shader* pixelShader = nullptr;
    const shader::Constants* vsConstants = nullptr;
    const shader::Constants* psConstants = nullptr;
    TextureStage stages[kTextureStages];              // the pixel program's s0..s15
    TextureStage vertexStages[kVertexTextureStages];  // the vertex program's s0..s3
};

}  // namespace dev
