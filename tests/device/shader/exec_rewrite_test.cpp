// The translator's rewrites: movs forwarded into their readers, writes nothing reads narrowed or
// dropped, and instructions of constants alone run once per constant change instead of once a
// batch. Each case is a program built to break one of the rules they keep (a mov's source
// overwritten while its value is still read, a predicated overwrite, modifiers that compose, a
// component read before its uniform write or written again per batch, a uniform value read
// inside a loop, a component read by nrm's w or only after flow control), run batch after batch
// on the same shader with the constants changing under it, then with them kept: every path must
// give the bits of the program as written on the plain path, and the rewrite must have happened.
#include <cmath>
#include <string>
#include <vector>

#include "device/shader/exec_machine.h"
#include "device/shader/program.h"
#include "exec_harness.h"
#include "shasm/shasm.h"

namespace {

using namespace exectest;
namespace shader = dev::shader;

struct Case {
    const char* what;
    const char* text;
    bool fewerOps;    // some instruction leaves the per-batch list
    bool uniformOps;  // some instruction runs once per constant change
};

const Case kCases[] = {
    {"mov source overwritten while the copy is read",
     "ps_3_0\ndcl_texcoord v0\ndcl_texcoord1 v1\nmul r0, v0, v1\nmov r1, r0\n"
     "add r0, r0, v1\nmul r2, r1, r0\nmov oC0, r2\n",
     false, false},
    {"mov overwritten under a predicate",
     "ps_3_0\ndcl_texcoord v0\ndcl_texcoord1 v1\nmul r0, v0, v1\nmov r1, r0\n"
     "setp_gt p0, v1, c0\n(p0) mov r1, v1\nadd r2, r1, r0\nmov oC0, r2\n",
     false, false},
    {"modifiers compose, channels mix constants and inputs",
     "ps_3_0\ndcl_texcoord v0\ndcl_texcoord1 v1\nmov r1.xyz, -v0_abs\nmov r1.w, c3.z\n"
     "mov r2.y, c4.x\nmov r2.x, v1.w\nadd r3, -r1_abs, r2.yxyx\ndp3 r4.x, r1, -r1\n"
     "mul r3.w, r3.w, r4.x\nmov oC0, r3\n",
     true, false},
    {"swizzled copy of a copy",
     "ps_3_0\ndcl_texcoord v0\nmov r0, v0.wzyx\nmov r1, r0.yzwx\nmov r2.xy, r1.zw\n"
     "mov r2.zw, r0.xx\nadd oC0, r2, r1\n",
     true, false},
    {"uniform chain writing one component twice",
     "ps_3_0\ndcl_texcoord v0\nrcp r3.x, c2.w\npow r3.x, c4.y, r3.x\nadd r0, v0, r3.x\n"
     "mov r5.y, c1.x\nadd r5.y, r5.y, c3.y\nmul oC0, r0, r5.y\n",
     true, true},
    {"component read before its uniform write",
     "ps_3_0\ndcl_texcoord v0\nadd r0, v0, r5\nmov r5, c1\nmad r5, r5, c2, c3\n"
     "add oC0, r0, r5\n",
     true, false},
    {"uniform value written again per batch",
     "ps_3_0\ndcl_texcoord v0\ndcl_texcoord1 v1\nmul r6, c1, c2\nadd r7, r6, v0\n"
     "mul r6, v0, v1\nadd oC0, r7, r6\n",
     false, false},
    {"uniform value read in a loop",
     "ps_3_0\ndefi i0, 3, 0, 0, 0\ndcl_texcoord v0\nrcp r4.x, c2.x\nexp r4.y, c3.y\n"
     "mov r0, v0\nrep i0\nmad r0, r0, r4.x, r4.y\nendrep\nmov oC0, r0\n",
     true, true},
    {"components and an instruction nothing reads",
     "ps_3_0\ndcl_texcoord v0\ndcl_texcoord1 v1\nmul r0, v0, v1\nadd r1, r0.x, v1\n"
     "mul r4, v1, v1\nmad r2.xy, r1.y, v0, r0.w\nmov r4.x, r2.y\nadd oC0, r2.xyxy, r4.x\n",
     true, false},
    {"w read by nrm only where it writes w",
     "ps_3_0\ndcl_texcoord v0\ndcl_texcoord1 v1\nmul r0, v0, v1\nnrm r1, r0\n"
     "mul r2, v1, v0.w\nnrm r3.xyz, r2\nadd oC0, r1, r3\n",
     false, false},
    {"write read only in a later loop",
     "ps_3_0\ndefi i0, 2, 0, 0, 0\ndcl_texcoord v0\ndcl_texcoord1 v1\nmul r0, v0, v1\n"
     "add r1, v0, v1\nrep i0\nadd r1, r1, r0\nendrep\nmov oC0, r1\n",
     false, false},
    {"vertex program: matrix over itself, a copy of a relative read",
     "vs_3_0\ndcl_position v0\ndcl_texcoord v1\ndcl_position o0\ndcl_texcoord o1\n"
     "mova a0.x, v1.x\nmov r0, c[a0.x + 2]\nm4x4 r1, v0, c4\nm3x3 r1.xyz, r1, c8\n"
     "mov r2, r1\nmov r3.x, c12.w\nrsq r3.y, c13.x\nmad o0, r2, r3.x, r0\n"
     "mul o1, r2, r3.y\n",
     true, true},
};

shader::Program Read(const char* text) {
    shasm::AssembleResult a = shasm::Assemble(text);
    EXPECT_TRUE(a.ok) << a.error << "\n" << text;
    shader::Program program;
    std::string error;
    EXPECT_EQ(shader::ReadProgram(a.tokens.data(), a.tokens.size(), program, error), 0) << error;
    return program;
}

void Randomize(Xorshift& r, shader::Constants& k, Lanes* inputs, int n, bool constants) {
    if (constants)
        for (auto& row : k.f)
            for (float& v : row) v = r.Value();
    for (int j = 0; j < n; ++j)
        for (auto& c : inputs[j].c)
            for (float& v : c) v = r.Value();
}

bool SameBits(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || Bits(a) == Bits(b);
}

// The first output lane that differs, or "".
std::string Compare(const Lanes* a, const Lanes* b, int n) {
    for (int o = 0; o < n; ++o)
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < kLanes; ++i)
                if (!SameBits(a[o].c[c][i], b[o].c[c][i]))
                    return "output " + std::to_string(o) + "." + "xyzw"[c] + " lane " +
                           std::to_string(i) + ": " + std::to_string(a[o].c[c][i]) + " vs " +
                           std::to_string(b[o].c[c][i]);
    return "";
}

TEST(ExecRewrite, RewrittenProgramsGiveTheWrittenProgramsBits) {
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.what);
        const shader::Program program = Read(test.text);
        std::string error;
        shader::Translated literal, rewritten;
        ASSERT_EQ(shader::Translate(program, literal, error, false), 0) << error;
        ASSERT_EQ(shader::Translate(program, rewritten, error), 0) << error;
        EXPECT_EQ(rewritten.ops.size() < literal.ops.size(), test.fewerOps);
        EXPECT_EQ(!rewritten.uniformOps.empty(), test.uniformOps);
        const bool vertex = program.type == ShaderType::Vertex;
        auto want = shader::CreateShaderWithKernels(program, program.type, error,
                                                    shader::ScalarKernels(), false);
        ASSERT_TRUE(want) << error;
        for (const shader::KernelTable* k : EveryPath()) {
            SCOPED_TRACE(k->name);
            auto got = shader::CreateShaderWithKernels(program, program.type, error, *k);
            ASSERT_TRUE(got) << error;
            // Four batches with new constants, then two that keep them, each shader on its
            // own for all of them (no other shader's batch in between).
            auto runAll = [&](const shader::Shader& s) {
                Xorshift r(7);
                std::vector<Lanes> out;
                shader::Constants constants;
                Lanes inputs[16];
                for (Lanes& l : inputs) Fill(l, 0, 0, 0, 1);
                for (int batch = 0; batch < 6; ++batch) {
                    Randomize(r, constants, inputs, 2, batch < 4);
                    Lanes results[12];
                    for (Lanes& l : results) Fill(l, -7, -7, -7, -7);
                    if (vertex) {
                        shader::VertexJob job;
                        job.count = kLanes;
                        job.inputs = inputs;
                        job.outputs = results;
                        s.RunVertices(constants, job);
                    } else {
                        shader::PixelJob job;
                        job.count = kLanes;
                        job.coverMask = 0xFFFF;
                        job.inputs = inputs;
                        job.colorOut = results;
                        s.RunPixels(constants, job);
                    }
                    out.insert(out.end(), results, results + 2);
                }
                return out;
            };
            const std::vector<Lanes> a = runAll(*got), b = runAll(*want);
            ASSERT_EQ(Compare(a.data(), b.data(), int(a.size())), "");
        }
    }
}

}  // namespace
