// device.h: the software graphics device, the one engine under every drawing operation.
//
// The device knows render targets, textures, shaders and vertex layouts; it does not know
// windows, files or models. A draw takes everything it needs in one DrawState (zero means
// default), runs the vertex program over the vertices, clips, sets up and rasterises triangles
// under the Direct3D 9 rules, runs the pixel program over 2 x 2 quads and merges into the target.
// Work is split over the device's own worker threads; a frame is the same bits for any count.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "device/sampler/texture.h"
#include "device/shader/shader.h"
#include "device/target/render_target.h"

namespace dev {

enum class DeclType : std::uint8_t {
    Float1, Float2, Float3, Float4, Color /* D3DCOLOR, BGRA bytes -> (r,g,b,a) */, UByte4,
    Short2, Short4, UByte4N,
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
enum class CompareFunc : std::uint8_t { Never = 1, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class BlendFactor : std::uint8_t { Zero = 1, One, SrcColor, InvSrcColor, SrcAlpha, InvSrcAlpha, DestAlpha, InvDestAlpha, DestColor, InvDestColor };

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

// Totals since the device was made. The times are wall-clock nanoseconds spent in each phase of
// DrawIndexed (vertex programs; clip, setup and binning; raster, pixel programs and merge).
struct DrawStats {
    std::uint64_t vertices = 0, triangles = 0, pixels = 0;
    std::uint64_t vertexNanos = 0, setupNanos = 0, pixelNanos = 0;
};

class Device {
public:
    explicit Device(int threads = 0);  // 0: one per core (PLATFORM_THREADS overrides)
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Indexed triangle list. Returns 0, or -1 (logged) when the state cannot draw (no target,
    // no shaders, a layout that lacks an input the vertex program declares).
    int DrawIndexed(const DrawState& state, const void* vertices, int vertexCount,
                    const VertexLayout& layout, const std::uint32_t* indices, int triangleCount);

    // RenderTarget::Clear over the workers, in bands of rows: the same pixels, sooner.
    void Clear(RenderTarget& target, int left, int top, int right, int bottom, std::uint32_t argb, float z);

    int Threads() const;
    const DrawStats& Stats() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dev
