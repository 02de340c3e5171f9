// pipeline_fixture.h: small C++ programs standing in for translated shaders, and a vertex
// format, so that the pipeline can be tested on its own.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "device/device.h"

namespace pipetest {

using dev::shader::DeclUsage;

// Vertex: clip-space position, a colour and two texture coordinates, all passed through.
struct Vertex {
    float pos[4] = {0, 0, 0, 1};
    float color[4] = {1, 1, 1, 1};
    float uv[4] = {0, 0, 0, 1};
};

inline dev::VertexLayout VertexFormat() {
    dev::VertexLayout layout;
    layout.stride = sizeof(Vertex);
    layout.elements = {{0, dev::DeclType::Float4, DeclUsage::Position, 0},
                       {16, dev::DeclType::Float4, DeclUsage::Color, 0},
                       {32, dev::DeclType::Float4, DeclUsage::TexCoord, 0}};
    return layout;
}

// Copies position, COLOR0 and TEXCOORD0 from input to output, in the given slots.
class PassVertices : public dev::shader::Shader {
public:
    explicit PassVertices(int colorOut = 1, int uvOut = 2) {
        info_.type = dev::shader::ShaderType::Vertex;
        info_.inputs = {
            {DeclUsage::Position, 0, 0}, {DeclUsage::Color, 0, 1}, {DeclUsage::TexCoord, 0, 2}};
        info_.outputs = {{DeclUsage::Position, 0, 0},
                         {DeclUsage::Color, 0, static_cast<std::uint8_t>(colorOut)},
                         {DeclUsage::TexCoord, 0, static_cast<std::uint8_t>(uvOut)}};
        info_.positionSlot = 0;
        colorOut_ = colorOut;
        uvOut_ = uvOut;
    }
    void RunVertices(const dev::shader::Constants&, dev::shader::VertexJob& job) const override {
        job.outputs[0] = job.inputs[0];
        job.outputs[colorOut_] = job.inputs[1];
        job.outputs[uvOut_] = job.inputs[2];
    }
    void RunPixels(const dev::shader::Constants&, dev::shader::PixelJob&) const override {}

private:
    int colorOut_ = 1, uvOut_ = 2;
};

// A pixel program whose body is a C++ function; inputs COLOR0 (slot 0) and TEXCOORD0 (slot 1).
class LambdaPixels : public dev::shader::Shader {
public:
    using Body = std::function<void(const dev::shader::Constants&, dev::shader::PixelJob&)>;
    explicit LambdaPixels(Body body, int major = 3) : body_(std::move(body)) {
        info_.type = dev::shader::ShaderType::Pixel;
        info_.major = major;
        info_.inputs = {{DeclUsage::Color, 0, 0}, {DeclUsage::TexCoord, 0, 1}};
    }
    dev::shader::ShaderInfo& MutableInfo() { return info_; }
    void RunVertices(const dev::shader::Constants&, dev::shader::VertexJob&) const override {}
    void RunPixels(const dev::shader::Constants& k, dev::shader::PixelJob& job) const override {
        body_(k, job);
    }

private:
    Body body_;
};

// oC0 = the interpolated COLOR0.
inline LambdaPixels::Body ColorFromInput() {
    return [](const dev::shader::Constants&, dev::shader::PixelJob& job) {
        job.colorOut[0] = job.inputs[0];
    };
}

// oC0 = c0 for every lane.
inline LambdaPixels::Body ColorFromConstant() {
    return [](const dev::shader::Constants& k, dev::shader::PixelJob& job) {
        for (int c = 0; c < 4; ++c)
            for (int l = 0; l < job.count; ++l) job.colorOut[0].c[c][l] = k.f[0][c];
    };
}

// A w x h target, colour cleared to `argb`, depth to `depth` (16-bit value); no depth buffer
// when depth < 0.
inline dev::RenderTarget MakeTarget(int w, int h,
                                    dev::ColorFormat format = dev::ColorFormat::X8R8G8B8,
                                    std::uint32_t argb = 0, int depth = 0xFFFF) {
    dev::RenderTarget t;
    t.width = w;
    t.height = h;
    t.format = format;
    const std::size_t n = static_cast<std::size_t>(w) * h;
    if (format == dev::ColorFormat::X8R8G8B8)
        t.WritableColor32().assign(n, argb);
    else
        t.WritableColor16().assign(n, static_cast<std::uint16_t>(argb));
    if (depth >= 0) t.WritableDepth().assign(n, static_cast<std::uint16_t>(depth));
    return t;
}

// Clip-space position that a full-target viewport maps to screen (sx, sy), at depth z and w.
inline Vertex AtScreen(double sx, double sy, int width, int height, float z = 0.5f,
                       float w = 1.0f) {
    Vertex v;
    v.pos[0] = static_cast<float>((sx / (width * 0.5) - 1.0) * w);
    v.pos[1] = static_cast<float>((1.0 - sy / (height * 0.5)) * w);
    v.pos[2] = z * w;
    v.pos[3] = w;
    return v;
}

// A state that draws with the given programs into `target`, culling off, depth off.
inline dev::DrawState PlainState(dev::RenderTarget& target, const dev::shader::Shader& vs,
                                 const dev::shader::Shader& ps,
                                 const dev::shader::Constants* k = nullptr) {
    dev::DrawState s;
    s.target = &target;
    s.vertexShader = &vs;
    s.pixelShader = &ps;
    s.cull = dev::CullMode::None;
    s.depthTest = false;
    s.psConstants = k;
    return s;
}

// Additive blending of 1/255 per touch: each pixel's blue channel counts how often it was drawn.
struct TouchCounter {
    dev::shader::Constants constants;
    LambdaPixels ps{ColorFromConstant()};
    TouchCounter() { constants.f[0][2] = 1.0f / 255.0f; }
    void Apply(dev::DrawState& s) {
        s.pixelShader = &ps;
        s.psConstants = &constants;
        s.blend = true;
        s.srcBlend = dev::BlendFactor::One;
        s.dstBlend = dev::BlendFactor::One;
    }
};

inline int Touches(const dev::RenderTarget& t, int x, int y) {
    return static_cast<int>(t.color32()[static_cast<std::size_t>(y) * t.width + x] & 0xFF);
}

inline std::uint32_t Pixel(const dev::RenderTarget& t, int x, int y) {
    return t.color32()[static_cast<std::size_t>(y) * t.width + x];
}

}  // namespace pipetest
