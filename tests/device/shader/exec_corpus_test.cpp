// Every compiler-made program of tests/corpus/sm that the reader accepts, translated and run over
// all lanes on random inputs: random constants (loop counts included, the instruction budget
// keeps every run finite), inputs, vPos and vFace, and small textures of the declared kinds on
// the declared samplers under changing sampler states; some batches short, some pixel batches
// with quad helpers. The rewritten translation on the plain path and each instruction set's
// vector kernels must give the bits of the program as written, run on the plain path, in every
// output, oDepth and the texkill mask (any NaN equals
// any NaN, so a NaN on one side only is a difference). What the reader refuses is skipped and
// counted; that list belongs to the reader's own tests.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "device/sampler/texture.h"
#include "device/shader/exec_machine.h"
#include "device/shader/program.h"
#include "exec_harness.h"

namespace {

using namespace exectest;
namespace shader = dev::shader;

bool SameBits(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || Bits(a) == Bits(b);
}

std::vector<std::uint32_t> ReadTokens(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<std::uint32_t> tokens(bytes.size() / 4);
    std::memcpy(tokens.data(), bytes.data(), tokens.size() * 4);
    return tokens;
}

// A small texture of the declared kind: three levels of noise (cube maps: six faces a level,
// volumes: two slices).
dev::Texture Noise(Xorshift& r, shader::SamplerType type) {
    dev::Texture t;
    t.type = type == shader::SamplerType::Unknown ? shader::SamplerType::Tex2D : type;
    const int faces = t.type == shader::SamplerType::Cube ? 6 : 1;
    for (int l = 0; l < 3; ++l)
        for (int f = 0; f < faces; ++f) {
            dev::MipLevel m;
            m.width = 4 >> l;
            m.height = std::max(1, 3 >> l);  // not a power of two: the general wrap
            m.depth = t.type == shader::SamplerType::Volume ? 2 : 1;
            for (int k = 0; k < m.width * m.height * m.depth; ++k)
                m.texels.push_back(r.Next() * 2654435761u);
            t.levels.push_back(m);
        }
    return t;
}

// Batch b's sampler state: every address mode, both filters, every mip filter in turn.
dev::SamplerState StateFor(Xorshift& r, int b, int stage) {
    static const dev::TextureAddress kModes[] = {
        dev::TextureAddress::Clamp, dev::TextureAddress::Wrap, dev::TextureAddress::Mirror,
        dev::TextureAddress::Border, dev::TextureAddress::MirrorOnce};
    dev::SamplerState s;
    s.addressU = kModes[(b + stage) % 5];
    s.addressV = kModes[(b + 2 * stage + 1) % 5];
    s.addressW = kModes[(b + 3) % 5];
    s.magFilter = (b + stage) % 2 ? dev::TextureFilter::Linear : dev::TextureFilter::Point;
    s.minFilter = b % 3 == 2 ? dev::TextureFilter::Point : s.magFilter;
    s.mipFilter = dev::TextureFilter(b % 3);
    s.borderColor = r.Next();
    s.mipLodBias = b % 2 ? 0.5f : 0.0f;
    s.maxMipLevel = b % 4 == 3 ? 1 : 0;
    return s;
}

struct Inputs {
    shader::Constants constants;
    Lanes in[16];
    float posX[kLanes], posY[kLanes], face = 1;
    int count = kLanes;            // lanes in use; the rest never run and are not compared
    std::uint32_t cover = 0xFFFF;  // pixels: the others are quad helpers
};

// Every third batch is short and every third pixel batch has helpers, so that the masked
// kernels run as well as the full-lane chain.
Inputs Random(Xorshift& r, int batch, bool pixels) {
    Inputs x;
    if (batch % 3 == 2) x.count = pixels ? 4 * (1 + r.Below(3)) : 1 + r.Below(15);
    if (pixels && batch % 3 == 1) x.cover = (r.Next() & 0xFFFF) | 1u;
    for (auto& row : x.constants.f)
        for (float& v : row) v = r.Value();
    for (auto& row : x.constants.i) {  // loop count, start, step as compilers use them
        row[0] = r.Below(6);
        row[1] = r.Below(4) - 1;
        row[2] = r.Below(3) - 1;
        row[3] = 0;
    }
    x.constants.b = std::uint16_t(r.Next());
    for (Lanes& l : x.in)
        for (auto& c : l.c)
            for (float& v : c) v = r.Value();
    for (int i = 0; i < kLanes; ++i) {
        x.posX[i] = float(2 * (i / 4) + (i & 1) + r.Below(300));
        x.posY[i] = float(((i >> 1) & 1) + r.Below(200));
    }
    x.face = r.Below(2) ? 1.0f : -1.0f;
    return x;
}

struct Outputs {
    Lanes out[12];
    float depth[kLanes];
    std::uint32_t kill = 0;
};

Outputs RunOnce(const shader::Shader& s, const Inputs& x, const dev::TextureStage* stages) {
    Outputs o;
    for (Lanes& l : o.out) Fill(l, -7, -7, -7, -7);
    if (s.Info().type == ShaderType::Vertex) {
        shader::VertexJob job;
        job.count = x.count;
        job.inputs = x.in;
        job.outputs = o.out;
        job.stages = stages;
        s.RunVertices(x.constants, job);
        std::fill_n(o.depth, kLanes, 0.0f);
        return o;
    }
    shader::PixelJob job;
    job.count = x.count;
    job.coverMask = x.cover & ((1u << x.count) - 1);
    job.inputs = x.in;
    std::copy_n(x.posX, kLanes, job.posX);
    std::copy_n(x.posY, kLanes, job.posY);
    job.face = x.face;
    job.stages = stages;
    job.colorOut = o.out;
    for (int i = 0; i < kLanes; ++i) job.depthOut[i] = 0.25f + 0.03f * float(i);
    s.RunPixels(x.constants, job);
    std::copy_n(job.depthOut, kLanes, o.depth);
    o.kill = job.killMask;
    return o;
}

// The first difference between two runs, or "".
std::string Difference(const shader::ShaderInfo& info, int count, const Outputs& a,
                       const Outputs& b) {
    char buf[160];
    std::vector<int> slots;
    if (info.type == ShaderType::Vertex)
        for (const auto& o : info.outputs) slots.push_back(o.slot);
    else
        for (int n = 0; n < 4; ++n)
            if (info.colorOutputMask & (1u << n)) slots.push_back(n);
    for (int slot : slots)
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < count; ++i)
                if (!SameBits(a.out[slot].c[c][i], b.out[slot].c[c][i])) {
                    std::snprintf(buf, sizeof buf, "output %d.%c lane %d: %.9g vs %.9g", slot,
                                  "xyzw"[c], i, double(a.out[slot].c[c][i]),
                                  double(b.out[slot].c[c][i]));
                    return buf;
                }
    for (int i = 0; i < count; ++i)
        if (!SameBits(a.depth[i], b.depth[i])) {
            std::snprintf(buf, sizeof buf, "oDepth lane %d: %.9g vs %.9g", i, double(a.depth[i]),
                          double(b.depth[i]));
            return buf;
        }
    if (a.kill != b.kill) {
        std::snprintf(buf, sizeof buf, "texkill lanes %04x vs %04x", a.kill, b.kill);
        return buf;
    }
    return "";
}

TEST(ExecCorpus, EveryAcceptedProgramRunsToThePlainBitsOnEveryPath) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(std::string(TOON_CORPUS_DIR) + "/sm/"))
        if (e.path().extension() == ".bin") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    const std::vector<const shader::KernelTable*> targets = shader::AllSimdKernels();
    ASSERT_FALSE(targets.empty());

    int ran = 0, refused = 0;
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        const std::vector<std::uint32_t> tokens = ReadTokens(path);
        shader::Program program;
        std::string error;
        if (shader::ReadProgram(tokens.data(), tokens.size(), program, error) != 0) {
            ++refused;
            continue;
        }
        auto plain =
            shader::CreateShaderWithKernels(program, program.type, error, shader::ScalarKernels());
        ASSERT_TRUE(plain) << name
                           << ": the reader accepts it, the translator refuses it: " << error;
        shader::SamplerType types[dev::kTextureStages] = {};
        for (const shader::Instruction& in : program.instructions)
            if (in.op == shader::Opcode::Dcl && in.dst.type == shader::RegType::Sampler &&
                in.dst.index < 16)
                types[in.dst.index] = in.samplerType;

        Xorshift r(std::hash<std::string>{}(name));
        dev::Texture textures[dev::kTextureStages];
        for (int s = 0; s < dev::kTextureStages; ++s) textures[s] = Noise(r, types[s]);
        std::vector<std::unique_ptr<shader::Shader>> simd;
        for (const shader::KernelTable* k : targets) {
            simd.push_back(shader::CreateShaderWithKernels(program, program.type, error, *k));
            ASSERT_TRUE(simd.back()) << name << " on " << k->name << ": " << error;
        }
        // The program as written, on the plain path: what every rewritten form must give.
        auto literal = shader::CreateShaderWithKernels(program, program.type, error,
                                                       shader::ScalarKernels(), false);
        ASSERT_TRUE(literal) << name << ": " << error;
        constexpr int kBatches = 9;
        std::vector<Inputs> xs;
        std::vector<std::vector<dev::TextureStage>> stages(kBatches);
        std::vector<Outputs> wants;
        for (int batch = 0; batch < kBatches; ++batch) {
            xs.push_back(Random(r, batch, program.type == ShaderType::Pixel));
            stages[batch].resize(dev::kTextureStages);
            for (int s = 0; s < dev::kTextureStages; ++s)
                if (plain->Info().samplerMask & (1u << s))
                    stages[batch][s] = {&textures[s], StateFor(r, batch, s)};
            wants.push_back(RunOnce(*literal, xs.back(), stages[batch].data()));
        }
        // Shaders taking turns batch by batch (each batch starts on another's registers), then
        // each shader on its own for all batches (the constants change under the same shader).
        for (int batch = 0; batch < kBatches; ++batch) {
            const Inputs& x = xs[std::size_t(batch)];
            const dev::TextureStage* st = stages[batch].data();
            ASSERT_EQ(Difference(plain->Info(), x.count, wants[batch], RunOnce(*plain, x, st)), "")
                << name << " on the plain path, batch " << batch;
            for (std::size_t t = 0; t < targets.size(); ++t) {
                const std::string diff =
                    Difference(plain->Info(), x.count, wants[batch], RunOnce(*simd[t], x, st));
                ASSERT_EQ(diff, "") << name << " on " << targets[t]->name << ", batch " << batch;
            }
        }
        std::vector<const shader::Shader*> each{plain.get()};
        for (const auto& s : simd) each.push_back(s.get());
        for (std::size_t t = 0; t < each.size(); ++t)
            for (int batch = 0; batch < kBatches; ++batch) {
                const Inputs& x = xs[std::size_t(batch)];
                const std::string diff = Difference(plain->Info(), x.count, wants[batch],
                                                    RunOnce(*each[t], x, stages[batch].data()));
                ASSERT_EQ(diff, "") << name << " on its own, "
                                    << (t ? targets[t - 1]->name : "plain") << ", batch " << batch;
            }
        ++ran;
    }
    std::printf(
        "corpus: %d programs run on the plain path and %zu instruction sets; %d refused by the "
        "reader, skipped\n",
        ran, targets.size(), refused);
    EXPECT_EQ(ran + refused, int(files.size()));
    EXPECT_GT(ran, refused);
}

}  // namespace
