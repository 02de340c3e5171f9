// exec_texture.cpp: texld and its variants, texkill and dsx/dsy: the instructions that look at
// a whole 2 x 2 quad or at a texture. Both execution paths use these same kernels.
#include <cstring>

#include "device/sampler/sampler.h"
#include "device/shader/exec_machine.h"

namespace dev::shader {

namespace {

// Needs static storage because StageOf hands out a reference to it, which outlives that call.
const TextureStage kEmptyStage{};

const TextureStage& StageOf(const Machine& m, std::uint32_t index) {
    // An unbound index yields the empty stage, so Sample needs no null check of its own. Sample
    // reads stage.texture only after NeedsLod has said yes.
    if (!m.stages || int(index) >= m.stageCount) return kEmptyStage;
    return m.stages[index];
}

// The quad's footprint: x from the top pair, y from the left pair, shared by its four pixels.
float QuadLod(const float* u, const float* v, int base, int w, int h) {
    // Lane base is the top left pixel, base + 1 its right neighbour and base + 2 the one below;
    // the fourth lane's coordinates are not read.
    return LevelOfDetail(u[base + 1] - u[base], v[base + 1] - v[base], u[base + 2] - u[base],
                         v[base + 2] - v[base], w, h);
}

void Sample(Machine& m, const Op& op) {
    const float* s[4];
    Source(m, op.src[0], 0, s);
    float u[kLanes], v[kLanes], w[kLanes], q[kLanes];
    for (int i = 0; i < kLanes; ++i) {
        u[i] = ApplyMod(op.src[0], s[0][i]);
        v[i] = ApplyMod(op.src[0], s[1][i]);
        w[i] = ApplyMod(op.src[0], s[2][i]);
        q[i] = ApplyMod(op.src[0], s[3][i]);
    }
    // The control byte means a variant only for Kind::Tex, so the kind is tested first.
    const bool project = op.kind == Kind::Tex && op.control == std::uint8_t(TexVariant::Project);
    const bool bias = op.kind == Kind::Tex && op.control == std::uint8_t(TexVariant::Bias);
    if (project)
        for (int i = 0; i < kLanes; ++i) {
            // The division comes before the level is worked out, so the gradients are those of the
            // projected coordinates. With u = 2 and q = 4 the lookup is at 0.5.
            u[i] = u[i] / q[i];
            v[i] = v[i] / q[i];
            w[i] = w[i] / q[i];
        }
    const TextureStage& stage = StageOf(m, op.index);
    // The zeros stand when the stage needs no level, and also as the starting level when the op
    // has neither an explicit level nor pixel gradients.
    float lod[kLanes] = {};
    if (NeedsLod(stage)) {
        const MipLevel& top = stage.texture->levels[0];
        if (op.kind == Kind::TexLdl) {
            for (int i = 0; i < kLanes; ++i) lod[i] = q[i];
        } else if (op.kind == Kind::TexLdd) {
            const float *dx[4], *dy[4];
            Source(m, op.src[2], 2, dx);
            Source(m, op.src[3], 3, dy);
            for (int i = 0; i < kLanes; ++i)
                lod[i] = LevelOfDetail(ApplyMod(op.src[2], dx[0][i]), ApplyMod(op.src[2], dx[1][i]),
                                       ApplyMod(op.src[3], dy[0][i]), ApplyMod(op.src[3], dy[1][i]),
                                       top.width, top.height);
        } else if (op.pixelGradients) {
            for (int base = 0; base < kLanes; base += 4) {
                float l = QuadLod(u, v, base, top.width, top.height);
                for (int i = base; i < base + 4; ++i) lod[i] = l;
            }
        }
        for (int i = 0; i < kLanes; ++i) {
            // Both biases add to whichever level was chosen above: level 2 with a stage bias of
            // -0.5 and a texldb q of 1 gives 2.5.
            lod[i] = lod[i] + stage.sampler.mipLodBias;
            if (bias) lod[i] = lod[i] + q[i];
        }
    }
    Lanes& r = m.regs[kResultReg];
    // Fetching into a separate buffer keeps the four channels intact while the swizzle copies
    // them, so a swizzle that sends z to x cannot disturb a later read.
    Lanes fetched;
    float* const channels[4] = {fetched.c[0], fetched.c[1], fetched.c[2], fetched.c[3]};
    SampleLanes(stage, u, v, w, lod, kLanes, m.active, channels);
    for (int c = 0; c < 4; ++c)
        if (op.dst.mask & (1u << c))
            std::memcpy(r.c[c], fetched.c[op.samplerSwizzle[c]], sizeof r.c[c]);
    WriteResult(m, op);
}

void TexKill(Machine& m, const Op& op) {
    const float* s[4];
    Source(m, op.src[0], 0, s);
    std::uint32_t kill = 0;
    for (int c = 0; c < 4; ++c) {
        if (!(op.dst.mask & (1u << c))) continue;
        // The comparison is strict, so zero, negative zero and NaN do not kill the pixel.
        for (int i = 0; i < kLanes; ++i)
            if (ApplyMod(op.src[0], s[c][i]) < 0.0f) kill |= 1u << i;
    }
    // Bits are only added here, so an earlier texkill in the program keeps its effect.
    m.killMask |= kill & LaneMask(m, op, 0);
}

// dsx/dsy read the current values of all four pixels of the quad, whether they run or not:
// x differences within each row, y differences within each column.
template <bool kX>
void Derivative(Machine& m, const Op& op) {
    const float* s[4];
    Source(m, op.src[0], 0, s);
    Lanes& r = m.regs[kResultReg];
    for (int c = 0; c < 4; ++c) {
        if (!(op.dst.mask & (1u << c))) continue;
        for (int i = 0; i < kLanes; ++i) {
            // For lane 6, base is 4 and k is 2: dsx subtracts lane 6 from lane 7, dsy subtracts
            // lane 4 from lane 6.
            int base = i & ~3, k = i & 3;
            int a = kX ? base + (k & 2) : base + (k & 1);
            int b = kX ? a + 1 : a + 2;
            r.c[c][i] = ApplyMod(op.src[0], s[c][b]) - ApplyMod(op.src[0], s[c][a]);
        }
    }
    WriteResult(m, op);
}

}  // namespace

void AddSharedKernels(KernelTable& t) {
    t.k[int(Kind::Tex)] = Sample;
    t.k[int(Kind::TexLdl)] = Sample;
    t.k[int(Kind::TexLdd)] = Sample;
    t.k[int(Kind::TexKill)] = TexKill;
    t.k[int(Kind::Dsx)] = Derivative<true>;
    t.k[int(Kind::Dsy)] = Derivative<false>;
}

}  // namespace dev::shader
