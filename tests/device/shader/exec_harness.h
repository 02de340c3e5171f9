// exec_harness.h: runs assembled programs over one batch, for the executor tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/shader/exec_machine.h"
#include "device/shader/shader.h"
#include "shasm/shasm.h"

namespace exectest {

using dev::shader::ExecPath;
using dev::shader::kLanes;
using dev::shader::Lanes;
using dev::shader::ShaderType;

inline std::unique_ptr<dev::shader::Shader> Build(std::string_view text,
                                                  ExecPath path = ExecPath::Scalar) {
    shasm::AssembleResult a = shasm::Assemble(text);
    EXPECT_TRUE(a.ok) << a.error << "\n" << text;
    if (!a.ok) return nullptr;
    const ShaderType type = (a.tokens[0] >> 16) == 0xFFFE ? ShaderType::Vertex : ShaderType::Pixel;
    std::string error;
    auto s = dev::shader::CreateShader(a.tokens.data(), a.tokens.size(), type, error, path);
    EXPECT_TRUE(s) << error << "\n" << text;
    return s;
}

inline void Fill(Lanes& l, float x, float y, float z, float w) {
    for (int i = 0; i < kLanes; ++i) {
        l.c[0][i] = x;
        l.c[1][i] = y;
        l.c[2][i] = z;
        l.c[3][i] = w;
    }
}

// One batch of pixels with every input slot, constant and stage at hand.
struct PixelBatch {
    Lanes inputs[12];
    Lanes color[4];
    dev::shader::Constants constants;
    dev::TextureStage stages[dev::kTextureStages];
    dev::shader::PixelJob job;

    PixelBatch() {
        for (Lanes& l : inputs) Fill(l, 0, 0, 0, 1);
        for (Lanes& l : color) Fill(l, -7, -7, -7, -7);
        job.count = kLanes;
        job.coverMask = 0xFFFF;
        job.inputs = inputs;
        job.stages = stages;
        job.colorOut = color;
        for (int i = 0; i < kLanes; ++i) {
            job.posX[i] = float(2 * (i / 4) + (i & 1));
            job.posY[i] = float((i >> 1) & 1);
        }
    }
    // A copy's job points at the copy's own lanes and stages, so that running it writes the
    // copy, never the batch it was made from.
    PixelBatch(const PixelBatch& o) : constants(o.constants), job(o.job) {
        std::copy(std::begin(o.inputs), std::end(o.inputs), inputs);
        std::copy(std::begin(o.color), std::end(o.color), color);
        std::copy(std::begin(o.stages), std::end(o.stages), stages);
        job.inputs = inputs;
        job.stages = stages;
        job.colorOut = color;
    }
    PixelBatch& operator=(const PixelBatch&) = delete;
    void Run(const dev::shader::Shader& s) { s.RunPixels(constants, job); }
};

struct VertexBatch {
    Lanes inputs[16];
    Lanes outputs[12];
    dev::shader::Constants constants;
    dev::shader::VertexJob job;

    VertexBatch() {
        for (Lanes& l : inputs) Fill(l, 0, 0, 0, 1);
        for (Lanes& l : outputs) Fill(l, -7, -7, -7, -7);
        job.count = kLanes;
        job.inputs = inputs;
        job.outputs = outputs;
    }
    void Run(const dev::shader::Shader& s) { s.RunVertices(constants, job); }
};

inline std::uint32_t Bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Every kernel table this CPU can run: each SIMD instruction set, then the plain path.
inline std::vector<const dev::shader::KernelTable*> EveryPath() {
    std::vector<const dev::shader::KernelTable*> all = dev::shader::AllSimdKernels();
    all.push_back(&dev::shader::ScalarKernels());
    return all;
}

// A small, fast generator whose sequence a failing case can be replayed from.
struct Xorshift {
    std::uint64_t s;
    explicit Xorshift(std::uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint32_t Next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return std::uint32_t(s >> 11);
    }
    int Below(int n) { return int(Next() % std::uint32_t(n)); }
    float Range(float lo, float hi) {
        return lo + (hi - lo) * float(Next() & 0xFFFFF) / 1048575.0f;
    }
    // Mostly ordinary values; now and then one that programs meet at their edges.
    float Value() {
        static const float kEdge[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.0f, 1e-3f, 1e4f};
        if (Below(8) == 0) return kEdge[Below(8)];
        return Range(-2.0f, 2.0f);
    }
};

}  // namespace exectest
