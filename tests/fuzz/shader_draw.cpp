// Fuzzes the shader machine and the rasteriser together: a vertex and a pixel program, the
// state of the sixteen stages and a few vertices, drawn into a small target. Layout of an
// input (little-endian):
//
//   byte 0        draw flags: bits 0-1 cull (0 none, 1 CW, 2 CCW), bit 2 depth test, bit 3
//                 blend, bit 4 a 16-bit target
//   bytes 1-16    one byte per stage: bits 0-1 texture (none, 2D, cube, volume), bits 2-4
//                 addressing, bit 5 linear min/mag, bit 6 linear mip, bit 7 border colour white
//   bytes 17-18   vertex program length in tokens, bytes 19-20 pixel program length
//   then          the two programs' tokens, then the vertices: four floats per input the
//                 vertex program declares, in declaration order
//
// Only programs the reader accepts are drawn; the instruction budget bounds every loop. The
// same draw through the scalar kernels on three workers must give the same bits as through the
// widest kernels on one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/device.h"

namespace {

using dev::shader::SamplerType;
using dev::shader::ShaderType;

constexpr int kWidth = 40, kHeight = 20;  // two 32 x 32 tiles
constexpr std::size_t kHeader = 21;
constexpr int kMaxVertices = 48;

std::uint16_t ReadU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

dev::MipLevel Level(int size, int depth, std::uint32_t seed) {
    dev::MipLevel l;
    l.width = l.height = size;
    l.depth = depth;
    l.texels.resize(static_cast<std::size_t>(size) * size * depth);
    for (std::size_t i = 0; i < l.texels.size(); ++i)
        l.texels[i] =
            seed * 0x9E3779B9u ^ static_cast<std::uint32_t>(i * 0x01010101u + 0x80402010u);
    return l;
}

// One texture of each kind, 4 texels wide with three levels, shared by every input.
struct Textures {
    dev::Texture tex2d, cube, volume;
    Textures() {
        tex2d.type = SamplerType::Tex2D;
        cube.type = SamplerType::Cube;
        volume.type = SamplerType::Volume;
        for (int level = 0, size = 4; level < 3; ++level, size /= 2) {
            tex2d.levels.push_back(Level(size, 1, 1 + level));
            for (int face = 0; face < 6; ++face)
                cube.levels.push_back(Level(size, 1, 10 + face + level));
            volume.levels.push_back(Level(size, size, 20 + level));
        }
    }
};

const Textures& SharedTextures() {
    static const Textures textures;
    return textures;
}

void FillConstants(dev::shader::Constants& k) {
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 4; ++c)
            k.f[r][c] = (r < 4) ? (r == c ? 1.0f : 0.0f) : 0.125f * ((r + c) % 9) - 0.5f;
    for (int r = 0; r < 16; ++r) {
        k.i[r][0] = 1 + r % 4;  // loop counts that run, short
        k.i[r][1] = r % 3;
        k.i[r][2] = 1;
        k.i[r][3] = 0;
    }
    k.b = 0x5555;
}

void SetStage(dev::TextureStage& stage, std::uint8_t byte) {
    const Textures& t = SharedTextures();
    const dev::Texture* kinds[] = {nullptr, &t.tex2d, &t.cube, &t.volume};
    stage.texture = kinds[byte & 3];
    const auto address = static_cast<dev::TextureAddress>(1 + ((byte >> 2) & 7) % 5);
    stage.sampler.addressU = stage.sampler.addressV = stage.sampler.addressW = address;
    const auto filter = (byte & 0x20) ? dev::TextureFilter::Linear : dev::TextureFilter::Point;
    stage.sampler.minFilter = stage.sampler.magFilter = filter;
    stage.sampler.mipFilter =
        (byte & 0x40) ? dev::TextureFilter::Linear : dev::TextureFilter::Point;
    stage.sampler.borderColor = (byte & 0x80) ? 0xFFFFFFFFu : 0x00000000u;
}

struct Drawn {
    int result = 0;
    dev::RenderTarget target;
};

Drawn DrawWith(dev::shader::ExecPath path, dev::Device& device,
               const std::vector<std::uint32_t>& vsTokens,
               const std::vector<std::uint32_t>& psTokens, const std::uint8_t* header,
               const std::uint8_t* vertexBytes, std::size_t vertexSize, bool& refused) {
    Drawn out;
    std::string error;
    auto vs = dev::shader::CreateShader(vsTokens.data(), vsTokens.size(), ShaderType::Vertex, error,
                                        path);
    auto ps = vs ? dev::shader::CreateShader(psTokens.data(), psTokens.size(), ShaderType::Pixel,
                                             error, path)
                 : nullptr;
    if (!vs || !ps) {
        if (error.empty()) std::abort();  // a refusal always says why
        if (std::getenv("FUZZ_DRAW_VERBOSE")) std::fprintf(stderr, "refused: %s\n", error.c_str());
        refused = true;
        return out;
    }
    dev::VertexLayout layout;
    const auto& inputs = vs->Info().inputs;
    for (std::size_t k = 0; k < inputs.size(); ++k)
        layout.elements.push_back({static_cast<std::uint16_t>(16 * k), dev::DeclType::Float4,
                                   inputs[k].usage, inputs[k].usageIndex});
    layout.stride = static_cast<std::uint32_t>(16 * (inputs.empty() ? 1 : inputs.size()));
    int vertices = static_cast<int>(vertexSize / layout.stride);
    if (vertices > kMaxVertices) vertices = kMaxVertices;
    const int triangles = vertices / 3;
    if (triangles == 0) {
        refused = true;
        return out;
    }
    std::vector<std::uint8_t> vertexData(
        vertexBytes, vertexBytes + static_cast<std::size_t>(vertices) * layout.stride);
    std::vector<std::uint32_t> indices(static_cast<std::size_t>(triangles) * 3);
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint32_t>(i);

    const std::uint8_t flags = header[0];
    const dev::ColorFormat format =
        (flags & 0x10) ? dev::ColorFormat::R5G6B5 : dev::ColorFormat::X8R8G8B8;
    out.target.Create(kWidth, kHeight, format);
    out.target.Clear(0, 0, kWidth, kHeight, 0xFF204060u, 1.0f);
    static dev::shader::Constants constants = [] {
        dev::shader::Constants k;
        FillConstants(k);
        return k;
    }();
    dev::DrawState state;
    state.target = &out.target;
    const dev::CullMode culls[] = {dev::CullMode::None, dev::CullMode::Clockwise,
                                   dev::CullMode::CounterClockwise, dev::CullMode::None};
    state.cull = culls[flags & 3];
    state.depthTest = (flags & 4) != 0;
    state.blend = (flags & 8) != 0;
    state.vertexShader = vs.get();
    state.pixelShader = ps.get();
    state.vsConstants = &constants;
    state.psConstants = &constants;
    for (int s = 0; s < dev::kTextureStages; ++s) SetStage(state.stages[s], header[1 + s]);
    out.result =
        device.DrawIndexed(state, vertexData.data(), vertices, layout, indices.data(), triangles);
    if (std::getenv("FUZZ_DRAW_VERBOSE"))
        std::fprintf(stderr, "drawn: %d triangles, result %d, %llu pixels so far\n", triangles,
                     out.result, static_cast<unsigned long long>(device.Stats().pixels));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) return 0;
    const std::size_t vsWords = ReadU16(data + 17), psWords = ReadU16(data + 19);
    if (kHeader + 4 * (vsWords + psWords) > size) return 0;
    std::vector<std::uint32_t> vsTokens(vsWords), psTokens(psWords);
    if (vsWords) std::memcpy(vsTokens.data(), data + kHeader, 4 * vsWords);
    if (psWords) std::memcpy(psTokens.data(), data + kHeader + 4 * vsWords, 4 * psWords);
    const std::size_t used = kHeader + 4 * (vsWords + psWords);
    bool refused = false;
    static dev::Device one(1), three(3);
    const Drawn best = DrawWith(dev::shader::ExecPath::Best, one, vsTokens, psTokens, data,
                                data + used, size - used, refused);
    if (refused) return 0;
    const Drawn scalar = DrawWith(dev::shader::ExecPath::Scalar, three, vsTokens, psTokens, data,
                                  data + used, size - used, refused);
    if (refused || best.result != scalar.result ||
        best.target.color32() != scalar.target.color32() ||
        best.target.color16() != scalar.target.color16() ||
        best.target.depth() != scalar.target.depth()) {
        for (std::size_t i = 0; i < best.target.color32().size(); ++i)
            if (best.target.color32()[i] != scalar.target.color32()[i]) {
                std::fprintf(
                    stderr,
                    "pixel (%zu, %zu): %08x one worker, widest kernels; %08x three, scalar\n",
                    i % kWidth, i / kWidth, best.target.color32()[i], scalar.target.color32()[i]);
                break;
            }
        std::abort();  // the kernels' paths and the worker count must not change a bit
    }
    return 0;
}
