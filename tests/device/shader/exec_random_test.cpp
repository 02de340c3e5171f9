// Random programs, the plain path against every vector instruction set: straight-line
// arithmetic with random swizzles, masks, modifiers and saturate over a few registers (so that
// destinations keep meeting their own sources), mixed with divergent ifs, loops with breaks,
// predicated writes and texture reads. Programs the assembler refuses are skipped; every one it
// accepts must run on every path to the same bits.
#include <cmath>
#include <sstream>

#include "device/shader/exec_machine.h"
#include "exec_harness.h"

namespace {

using namespace exectest;

// A third of the calls give no swizzle; the rest split evenly between one letter (".y") and four
// drawn independently (".xxwz"), so letters may repeat. Two- and three-letter forms are never
// made.
std::string Swizzle(Xorshift& r) {
    const char* names = "xyzw";
    if (r.Below(3) == 0) return "";
    std::string s = ".";
    const int n = r.Below(2) == 0 ? 1 : 4;
    for (int k = 0; k < n; ++k) s += names[r.Below(4)];
    return s;
}

// Draws 1 to 15, so at least one component is written. Bit k stands for letter k, which keeps the
// letters in xyzw order: 5 gives ".xz". A full 15 is spelled as no mask.
std::string Mask(Xorshift& r) {
    const char* names = "xyzw";
    const int bits = 1 + r.Below(15);
    if (bits == 15) return "";
    std::string s = ".";
    for (int k = 0; k < 4; ++k)
        if (bits & (1 << k)) s += names[k];
    return s;
}

// Negation and _abs each come up one time in six and never together. The register ranges match
// what Program sets up: r0 to r3 are written in its header, v0 to v2 declared, c4 and c5 defined
// there, and c0 to c3 filled by the caller.
std::string Src(Xorshift& r) {
    std::ostringstream o;
    const int mod = r.Below(6);
    if (mod == 1) o << "-";
    switch (r.Below(3)) {
        case 0:
            o << "r" << r.Below(4);
            break;
        case 1:
            o << "v" << r.Below(3);
            break;
        default:
            o << "c" << r.Below(6);
            break;
    }
    // The modifier has to stand between register and swizzle, as in "r2_abs.x"; Arith relies on
    // that when it cuts at the dot.
    if (mod == 2) o << "_abs";
    o << Swizzle(r);
    return o.str();
}

std::string Arith(Xorshift& r) {
    // The second string is the number of sources, one digit. The draw below must match the row
    // count, 20.
    static const char* kOps[][2] = {{"mov", "1"}, {"add", "2"}, {"mul", "2"}, {"mad", "3"},
                                    {"min", "2"}, {"max", "2"}, {"cmp", "3"}, {"lrp", "3"},
                                    {"abs", "1"}, {"dp3", "2"}, {"dp4", "2"}, {"dp2add", "3"},
                                    {"rcp", "1"}, {"rsq", "1"}, {"nrm", "1"}, {"frc", "1"},
                                    {"exp", "1"}, {"log", "1"}, {"pow", "2"}, {"sub", "2"}};
    const auto& op = kOps[r.Below(20)];
    std::ostringstream o;
    const bool scalar = std::string("rcp rsq exp log pow").find(op[0]) != std::string::npos;
    const bool nrm = std::string(op[0]) == "nrm";
    // The draws inside this chain run left to right, so a seed always yields the same text.
    // Reordering them changes every program that follows.
    o << (r.Below(5) == 0 ? "(p0.x) " : "") << op[0] << (r.Below(4) == 0 ? "_sat" : "") << " r"
      << r.Below(4) << (nrm ? ".xyz" : Mask(r));
    for (int k = 0; k < op[1][0] - '0'; ++k) {
        std::string s = Src(r);
        // Cutting at the first dot keeps the sign and _abs: "-r1.zzxy" becomes "-r1" and then,
        // say, "-r1.w".
        if (scalar) {  // scalar instructions take a replicate swizzle
            const std::size_t dot = s.find('.');
            if (dot != std::string::npos) s = s.substr(0, dot);
            s += std::string(".") + "xyzw"[r.Below(4)];
        }
        o << ", " << s;
    }
    return o.str();
}

// Works in two passes. The first emits a fixed header, 10 to 39 random steps and a placeholder for
// each block end; the second replaces the placeholders with the keyword of the block they close.
std::string Program(Xorshift& r) {
    std::ostringstream o;
    // The header writes r0 to r3 and p0 before the random part, so no later instruction reads a
    // register that was never set. The x of i0 makes each rep run five times unless a break ends
    // it.
    o << "ps_3_0\ndef c4, 0.5, -0.25, 2, 0\ndef c5, 1, 0, -1, 3\ndefi i0, 5, 0, 1, 0\n"
         "dcl_texcoord v0\ndcl_texcoord1 v1\ndcl_texcoord2 v2\ndcl_2d s0\n"
         "mov r0, v0\nmov r1, v1\nmov r2, v2\nmov r3, c4\nsetp_gt p0, v0, c4.x\n";
    // depth counts open blocks, at most three. loops holds the depth at which the open rep sits,
    // or 0 for none, so reps never nest in each other.
    int depth = 0, loops = 0;
    const int length = 10 + r.Below(30);
    for (int n = 0; n < length; ++n) {
        const int pick = r.Below(20);
        if (pick == 0 && depth < 3) {
            o << "if_" << (r.Below(2) ? "gt " : "le ") << Src(r).substr(0, 2) << ".x, c4.y\n";
            ++depth;
        } else if (pick == 1 && depth < 3 && loops == 0) {
            o << "rep i0\n";
            ++depth;
            loops = depth;
        } else if (pick == 2 && loops) {
            // Guarded by loops, so a break always has a rep around it, possibly with ifs in
            // between. It leaves a lane's loop once the y component exceeds 3.
            o << "break_gt r" << r.Below(4) << ".y, c5.w\n";
        } else if (pick == 3 && depth > 0) {
            // Must come before depth drops: equality means the block now closing is the rep
            // itself, not an if inside it.
            if (loops == depth) loops = 0;
            o << (loops == 0 && depth > 0 && r.Below(2) && false ? "" : "");
            o << "%END%\n";
            --depth;
        } else if (pick == 4) {
            o << "texld r" << r.Below(4) << ", r" << r.Below(4) << ", s0\n";
        } else if (pick == 5) {
            o << "setp_lt p0" << Mask(r) << ", " << Src(r) << ", " << Src(r) << "\n";
        } else {
            o << Arith(r) << "\n";
        }
    }
    while (depth-- > 0) o << "%END%\n";
    // Summing all four working registers into the one output lets a difference in any of them show
    // up. It follows the closing of all blocks, so it runs unconditionally.
    o << "add r0, r0, r1\nadd r0, r0, r2\nadd r0, r0, r3\nmov oC0, r0\n";
    // Close each block with the right keyword, innermost first.
    std::string text = o.str(), out;
    std::vector<std::string> open;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("if_", 0) == 0) open.push_back("endif");
        if (line == "rep i0") open.push_back("endrep");
        // The stack cannot be empty here, because a placeholder is written only while a block is
        // open.
        if (line == "%END%") {
            line = open.back();
            open.pop_back();
        }
        out += line + "\n";
    }
    return out;
}

// Comparing bits tells 0.0 from -0.0, which == would not, while NaNs match whatever their payload.
bool SameBits(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || Bits(a) == Bits(b);
}

TEST(ExecRandom, EveryPathGivesTheSameBits) {
    const auto paths = dev::shader::AllSimdKernels();
    // A power-of-two texture and an odd-sized one, so that each sampler state meets both the
    // vector texture paths and the shared one.
    dev::Texture textures[2];
    for (int t = 0; t < 2; ++t) {
        dev::MipLevel level;
        level.width = t ? 3 : 4;
        level.height = t ? 5 : 4;
        for (std::uint32_t k = 0; k < std::uint32_t(level.width * level.height); ++k)
            level.texels.push_back((k + 1) * 0x1F0E0D3u);
        textures[t].levels.push_back(level);
    }
    int ran = 0;
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        Xorshift r(seed);
        const std::string text = Program(r);
        shasm::AssembleResult a = shasm::Assemble(text);
        if (!a.ok) continue;
        dev::shader::Program program;
        std::string error;
        // Anything the assembler accepts must also be read without complaint; a refusal here fails
        // the test instead of skipping the seed.
        ASSERT_EQ(dev::shader::ReadProgram(a.tokens.data(), a.tokens.size(), program, error), 0)
            << error;
        auto plain = dev::shader::CreateShaderWithKernels(program, ShaderType::Pixel, error,
                                                          dev::shader::ScalarKernels());
        ASSERT_TRUE(plain) << error << "\n" << text;
        PixelBatch want;
        // Infinities, NaN, both zeros and a denormal (1e-40) are in the mix, since vector and
        // scalar code most easily part ways on them.
        static const float kValues[] = {0.0f,      -0.0f, 1.0f,   -2.5f, 0.3f,  INFINITY,
                                        -INFINITY, NAN,   1e-40f, 7.0f,  -0.75f};
        for (int s = 0; s < 3; ++s)
            for (int c = 0; c < 4; ++c)
                for (int i = 0; i < kLanes; ++i) want.inputs[s].c[c][i] = kValues[r.Below(11)];
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 4; ++c) want.constants.f[k][c] = kValues[r.Below(11)];
        // Sixteen consecutive seeds cover every state with both textures. Seed 13 gives state 5
        // and the 3x5 texture: linear filter, Mirror in U, Clamp in V.
        const int state = int(seed % 8);
        dev::SamplerState& ss = want.stages[0].sampler;
        want.stages[0].texture = &textures[(seed / 8) % 2];
        ss.magFilter = ss.minFilter =
            state & 1 ? dev::TextureFilter::Linear : dev::TextureFilter::Point;
        const dev::TextureAddress modes[] = {dev::TextureAddress::Clamp, dev::TextureAddress::Wrap,
                                             dev::TextureAddress::Mirror,
                                             dev::TextureAddress::Border};
        ss.addressU = modes[(state >> 1) & 3];
        ss.addressV = modes[(state + 1) & 1];
        ss.borderColor = 0x80402010u;
        // Copied after the inputs, constants and sampler are set but before the reference run, so
        // both batches start out identical.
        PixelBatch got = want;
        want.Run(*plain);
        for (const dev::shader::KernelTable* k : paths) {
            auto simd = dev::shader::CreateShaderWithKernels(program, ShaderType::Pixel, error, *k);
            ASSERT_TRUE(simd);
            got.Run(*simd);
            for (int c = 0; c < 4; ++c)
                for (int i = 0; i < kLanes; ++i)
                    ASSERT_TRUE(SameBits(want.color[0].c[c][i], got.color[0].c[c][i]))
                        << k->name << " seed " << seed << " component " << c << " lane " << i
                        << ": " << want.color[0].c[c][i] << " vs " << got.color[0].c[c][i] << "\n"
                        << text;
        }
        ++ran;
    }
    // Refused programs are skipped silently, so this floor of half the seeds keeps the test from
    // passing on almost nothing.
    EXPECT_GT(ran, 150) << "most generated programs must assemble, or the test tests little";
    std::printf("%d random programs ran\n", ran);
}

TEST(ExecRandom, MutatedBytecodeIsRefusedOrRuns) {
    // Bit flips in real programs: whatever the reader still accepts must translate and run on
    // every path without reading or writing out of bounds (the sanitizer build checks that).
    const auto paths = dev::shader::AllSimdKernels();
    int accepted = 0;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        Xorshift r(seed);
        const std::string text = Program(r);
        shasm::AssembleResult a = shasm::Assemble(text);
        if (!a.ok) continue;
        for (int mutation = 0; mutation < 40; ++mutation) {
            // Each mutation starts from the intact tokens, so flips do not pile up from one round
            // to the next.
            std::vector<std::uint32_t> t = a.tokens;
            // Flips one to three bits. The index runs from 1 to size - 1, sparing token 0, which
            // holds the shader type and version.
            for (int flips = 1 + r.Below(3); flips > 0; --flips)
                t[1 + std::size_t(r.Below(int(t.size()) - 1))] ^= 1u << r.Below(32);
            dev::shader::Program program;
            std::string error;
            if (dev::shader::ReadProgram(t.data(), t.size(), program, error) < 0) continue;
            auto plain = dev::shader::CreateShaderWithKernels(program, program.type, error,
                                                              dev::shader::ScalarKernels());
            if (!plain) continue;  // refused with a message, as the reader should have done
            ++accepted;
            for (const dev::shader::KernelTable* k : paths) {
                auto s = dev::shader::CreateShaderWithKernels(program, program.type, error, *k);
                // Once the plain path has translated a program, no instruction set may refuse it.
                ASSERT_TRUE(s);
                if (program.type == ShaderType::Pixel) {
                    // A fresh batch for each table; results are not compared, only the run itself
                    // matters.
                    PixelBatch b;
                    b.Run(*s);
                } else {
                    VertexBatch b;
                    b.Run(*s);
                }
            }
        }
    }
    EXPECT_GT(accepted, 50);
}

}  // namespace
