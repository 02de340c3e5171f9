// shader.h: a translated shader program and the interface the pipeline runs it through.
//
// A Shader is made once from a token stream (read, validated, translated) and then run over
// batches of up to kLanes vertices or pixels, structure-of-arrays: one Lanes register holds
// component c of lane i at c[c][i]. A pixel batch is whole 2 x 2 quads when the program looks at
// neighbours (ShaderInfo::usesDerivatives, or an implicit-LOD read of a stage whose sample
// depends on its LOD): lanes 4q..4q+3 are the quad's pixels (x, y), (x+1, y), (x, y+1),
// (x+1, y+1), so dsx/dsy and texture LOD see them. Otherwise the rasteriser packs covered pixels
// only, in any places, and no lane may read another. Results are the same bits for any batch
// split and on every instruction set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/sampler/texture.h"
#include "device/shader/opcodes.h"

namespace dev::shader {

constexpr int kLanes = 16;

struct alignas(64) Lanes {
    float c[4][kLanes];
};

// One input or output register of a program and the semantic it carries. vs inputs come from
// dcl; vs_2_x outputs are named by register (oPos POSITION0, oD# COLOR#, oT# TEXCOORD#, oFog
// FOG0, oPts PSIZE0); ps_2_x inputs v# are COLOR#, t# TEXCOORD#; 3.0 uses its dcls.
struct IOBinding {
    DeclUsage usage = DeclUsage::Position;
    std::uint8_t usageIndex = 0;
    std::uint8_t slot = 0;    // index into VertexJob/PixelJob inputs or outputs
    std::uint8_t mask = 0xF;  // components declared
    bool centroid = false;
};

struct ShaderInfo {
    ShaderType type = ShaderType::Vertex;
    int major = 2, minor = 0;
    std::vector<IOBinding> inputs;
    std::vector<IOBinding> outputs;     // vertex programs only; POSITION0 always present
    int positionSlot = 0;               // vertex programs: output slot of POSITION0
    bool writesDepth = false;           // pixel programs: oDepth written
    bool usesKill = false;              // pixel programs: texkill present
    std::uint32_t colorOutputMask = 1;  // pixel programs: oC# written
    std::uint16_t samplerMask = 0;      // samplers declared
    bool usesDerivatives = false;       // pixel programs: dsx, dsy or texldd
    std::uint16_t lodSamplers =
        0;  // pixel programs: samplers read with an implicit LOD (texld, texldb, texldp)
    std::uint16_t instructionCount = 0;
};

// Constants the library sets; def/defi/defb of the program override them for its own draws.
struct Constants {
    float f[kVertexConstants][4] = {};  // pixel programs use the first 224
    std::int32_t i[16][4] = {};
    std::uint16_t b = 0;  // bit n: b#n
};

struct VertexJob {
    int count = 0;                  // lanes in use, 1..kLanes
    const Lanes* inputs = nullptr;  // indexed by ShaderInfo::inputs[k].slot (16 entries)
    // Indexed by ShaderInfo::outputs[k].slot (12 entries). Each declared output is written
    // whole: components and lanes the program leaves alone read (0, 0, 0, 1).
    Lanes* outputs = nullptr;
    const TextureStage* stages = nullptr;  // kVertexTextureStages entries: the vertex stages
};

struct PixelJob {
    int count = 0;  // lanes in use, 1..kLanes (a multiple of 4 when the lanes are quads)
    std::uint32_t coverMask = 0;  // bit i: lane i is inside the triangle (others are quad helpers)
    const Lanes* inputs = nullptr;  // indexed by ShaderInfo::inputs[k].slot (12 entries)
    float posX[kLanes] = {}, posY[kLanes] = {};  // vPos: pixel position (integers + 0.0)
    float face = 1;                              // vFace: > 0 front, < 0 back
    const TextureStage* stages = nullptr;        // kTextureStages entries
    Lanes* colorOut = nullptr;                   // oC0..oC3, filled
    float depthOut[kLanes] =
        {};  // oDepth when ShaderInfo::writesDepth (in: the value a lane keeps if it does not write oDepth)
    std::uint32_t killMask = 0;  // out: lanes discarded by texkill
};

class Shader {
public:
    virtual ~Shader() = default;
    const ShaderInfo& Info() const { return info_; }
    virtual void RunVertices(const Constants& constants, VertexJob& job) const = 0;
    virtual void RunPixels(const Constants& constants, PixelJob& job) const = 0;

protected:
    ShaderInfo info_;
};

enum class ExecPath : std::uint8_t { Best, Scalar };

// Reads, validates and translates. Returns null with a one-line cause in `error` when the
// program is refused (bad bytecode, or not of the expected type).
std::unique_ptr<Shader> CreateShader(const std::uint32_t* tokens, std::size_t count,
                                     ShaderType expected, std::string& error,
                                     ExecPath path = ExecPath::Best);

// The device's shader capability: 300 when vs_3_0 and ps_3_0 run completely, else 200.
int ShaderModelSupported();
// The c# registers a vertex program may name (kVertexConstants; capability.cpp says why).
std::uint32_t VertexConstantsSupported();

}  // namespace dev::shader
