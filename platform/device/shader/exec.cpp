// exec.cpp: the shader machine. Runs a translated program (translate.h) over a batch of up to 16
// vertices or 2 x 2 pixel quads at once, structure of arrays: each instruction is one kernel
// call that handles all lanes, and flow control that diverges between lanes runs both ways
// under lane masks.
//
// SIMD: kernels are written twice. The plain kernels (exec_arith.cpp, exec_texture.cpp) loop
// over the lanes in portable C++ and are the reference. The vector kernels (exec_simd_*.cpp) use
// Highway (libhwy-dev), compiled for SSSE3, SSE4, AVX2 and AVX-512 (4 to 16 lanes a vector)
// while the rest of the build stays at the x86-64 baseline; at start-up we take the widest one
// the CPU reports (hwy::SupportedTargets), and the plain kernels on a CPU that has none of
// them. Both do the same IEEE operations in the same order, never fused (-ffp-contract=off, no
// MulAdd); exp, log, pow and sincos are our own routines (core/exact_math.h), which the vector path
// evaluates expression for expression, so a frame is the same bits on every machine and in
// every path. The executor tests hold each compiled instruction set against the plain path and
// pin one frame hash for all of them. Each instruction set compiles its own copy of the
// instruction loop (exec_loop.inc); texture reads in uncommon sampler states, dsx/dsy and the
// rarer instructions run the plain kernels in every path. The vector path also makes, per
// instruction, a kernel with its mask and modifiers fixed (KernelTable::fastKernel) for batches
// in which every lane runs, and runs those and the other non-flow kernels back to back; the
// constants they read are broadcast into registers of the thread that stay from batch to batch
// while the same shader runs on the same values.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "device/shader/exec_machine.h"

namespace dev::shader {

// [SECTION] register helpers shared by the kernels

void ResolveRelative(Machine& m, const SrcOp& s, int slot) {
    static const float kZero[4] = {0, 0, 0, 0};  // what a read out of range gives
    Lanes& out = m.regs[kSrcScratchBase + slot];
    const std::uint8_t sx = s.swizzle[0], sy = s.swizzle[1], sz = s.swizzle[2], sw = s.swizzle[3];
    const bool byLoop = s.relType == RegType::Loop;
    for (int i = 0; i < kLanes; ++i) {
        const std::int64_t idx = std::int64_t(s.index) + (byLoop ? m.aL : m.a0[s.relComponent][i]);
        if (s.type == RegType::Const) {
            const float* row = (idx >= 0 && idx < std::int64_t(kVertexConstants))
                                   ? ConstRow(m, std::uint32_t(idx))
                                   : kZero;
            out.c[0][i] = row[sx];
            out.c[1][i] = row[sy];
            out.c[2][i] = row[sz];
            out.c[3][i] = row[sw];
        } else if (idx >= 0 && idx < 16 && ((m.prog->copiedInputs >> idx) & 1u)) {
            const Lanes& v = m.regs[kInputBase + int(idx)];
            out.c[0][i] = v.c[sx][i];
            out.c[1][i] = v.c[sy][i];
            out.c[2][i] = v.c[sz][i];
            out.c[3][i] = v.c[sw][i];
        } else {
            out.c[0][i] = out.c[1][i] = out.c[2][i] = out.c[3][i] = 0.0f;
        }
    }
}

void WriteResult(Machine& m, const Op& op) {
    const int reg = DestReg(m, op);
    if (reg < 0) return;
    const Lanes& r = m.regs[kResultReg];
    Lanes& d = m.regs[reg];
    for (int c = 0; c < 4; ++c) {
        if (!(op.dst.mask & (1u << c))) continue;
        const std::uint32_t lanes = LaneMask(m, op, c);
        if (lanes == kAllLanes) {  // the common case, as one loop the compiler can vectorise
            if (op.dst.saturate)
                for (int i = 0; i < kLanes; ++i) d.c[c][i] = Saturate(r.c[c][i]);
            else
                std::memcpy(d.c[c], r.c[c], sizeof d.c[c]);
            continue;
        }
        for (int i = 0; i < kLanes; ++i) {
            if (!(lanes & (1u << i))) continue;
            d.c[c][i] = op.dst.saturate ? Saturate(r.c[c][i]) : r.c[c][i];
        }
    }
}

namespace {

// [SECTION] flow control

#include "device/shader/exec_loop.inc"

void ExecutePlain(Machine& m, const KernelTable& kernels) {
    RunOps(m, [&](const Op& op, std::uint32_t) {
        kernels.k[int(op.kind)](m, op);
        return 1;
    });
}

}  // namespace

void ExecuteWithTable(Machine& m, const KernelTable& kernels) {
    ExecutePlain(m, kernels);
}

namespace {

// [SECTION] the shader object

// Sets the masked components of an output to (0, 0, 0, 1).
void InitOutput(Lanes& l, std::uint8_t mask) {
    for (int c = 0; c < 4; ++c) {
        if (!(mask & (1u << c))) continue;
        const float v = c == 3 ? 1.0f : 0.0f;
        for (int i = 0; i < kLanes; ++i) l.c[c][i] = v;
    }
}

// Row by row: four runs of one value, which the compiler turns into a few wide stores (a batch
// broadcasts every constant its vector kernels read).
void FillLanes(Lanes& l, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < kLanes; ++i) l.c[c][i] = v[c];
}

// An output's lanes past the batch's count as they started, (0, 0, 0, 1), whatever the
// full-lane chain computed in them.
void ResetIdle(Lanes& l, int count) {
    for (int c = 0; c < 4; ++c) {
        const float v = c == 3 ? 1.0f : 0.0f;
        for (int i = std::max(count, 0); i < kLanes; ++i) l.c[c][i] = v;
    }
}

// Lanes past the batch's count never run, so whatever they hold cannot steer flow control or
// the instruction bound for the lanes that count.
std::uint32_t LanesInUse(int count) {
    if (count >= kLanes) return kAllLanes;
    return count <= 0 ? 0u : (1u << count) - 1;
}

// Tags the batch storage; unlike an address, never shared with a shader made after one is gone.
std::uint64_t NextShaderId() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

class TranslatedShader final : public Shader {
public:
    TranslatedShader(std::unique_ptr<Translated> t, const KernelTable& k)
        : t_(std::move(t)), kernels_(k) {
        info_ = t_->info;
        // Broadcast only the constants that some kernel reads as lanes.
        std::vector<bool> lanes(std::size_t(t_->registerCount), false);
        const std::size_t perBatch = t_->ops.size();
        std::vector<Op> all = t_->ops;
        all.insert(all.end(), t_->uniformOps.begin(), t_->uniformOps.end());
        for (std::size_t i = 0; i < all.size(); ++i) {
            const Op& op = all[i];
            // The uniform instructions run on the general kernels.
            const Kernel fast =
                kernels_.fastKernel && i < perBatch ? kernels_.fastKernel(op) : nullptr;
            // With every lane active, any instruction that leaves the lanes alone may run in
            // the chain, on its own kernel or else the general one: only flow control stops it.
            const bool flow = op.kind >= Kind::IfUniform;
            if (i < perBatch)
                chain_.push_back(fast ? fast : flow ? nullptr : kernels_.k[int(op.kind)]);
            const bool aware = !fast && op.kind < Kind::Count && kernels_.k[int(op.kind)] &&
                               kernels_.readsUniform[int(op.kind)];
            for (int s = 0; s < op.srcCount; ++s) {
                const SrcOp& src = op.src[s];
                // A source that mixes constant channels with others (a forwarded mov) reads
                // them as lanes in every kernel. Every constant a uniform instruction reads is
                // broadcast, so that a change of it is seen and the instruction runs again.
                for (int c = 0; c < 4; ++c)
                    if (src.uniform ? !aware || i >= perBatch
                                    : !src.relative && src.reg[c] >= kConstBase)
                        lanes[src.reg[c]] = true;
            }
        }
        for (const ConstSlot& s : t_->constSlots)
            if (lanes[s.reg]) broadcast_.push_back(s);
        runs_.assign(chain_.size() + 1, 0);
        for (std::size_t i = chain_.size(); i-- > 0;)
            if (chain_[i]) runs_[i] = std::uint16_t(std::min(runs_[i + 1] + 1, 0xFFFF));
        for (auto [reg, mask] : t_->clearTemps)
            for (int c = 0; c < 4; ++c)
                if (mask & (1u << c)) clears_.push_back({reg, c});
        std::stable_partition(broadcast_.begin(), broadcast_.end(),
                              [&](const ConstSlot& s) { return t_->hasDefF[s.index] != 0; });
        defRows_ = std::size_t(
            std::count_if(broadcast_.begin(), broadcast_.end(),
                          [&](const ConstSlot& s) { return t_->hasDefF[s.index] != 0; }));
        if (defRows_ < broadcast_.size()) {
            std::uint32_t first = broadcast_[defRows_].index, last = first;
            for (std::size_t k = defRows_; k < broadcast_.size(); ++k) {
                first = std::min<std::uint32_t>(first, broadcast_[k].index);
                last = std::max<std::uint32_t>(last, broadcast_[k].index);
            }
            constexpr std::uint32_t kMaxSpan = 64;
            if (last - first < kMaxSpan) {
                spanFirst_ = first;
                spanRows_ = last - first + 1;
            }
        }
    }

    void RunVertices(const Constants& constants, VertexJob& job) const override {
        Machine m;
        Lanes* regs = Prepare(m, constants);
        m.stages = job.stages;
        m.stageCount = job.stages ? kVertexTextureStages : 0;
        for (const Translated::Copy& c : t_->inputCopies) {
            if (!job.inputs)
                FillLanes(regs[c.reg], 0, 0, 0, 1);
            else if (kernels_.copy)
                kernels_.copy(regs[c.reg], job.inputs[c.slot]);
            else
                regs[c.reg] = job.inputs[c.slot];
        }
        m.active = LanesInUse(job.count);
        // A lane that does not run writes nothing: in a partial batch every output starts set.
        // Only the outputs copied out can be seen (a vertex program cannot read its outputs).
        const bool partial = m.active != kAllLanes;
        m.idle = kAllLanes & ~m.active;
        for (const Translated::Copy& c : t_->outputCopies)
            InitOutput(regs[c.reg], partial ? 0xF : t_->initOutputs[c.reg - kOutBase]);
        kernels_.execute(m, kernels_);
        if (!job.outputs) return;
        for (const Translated::Copy& c : t_->outputCopies) {
            Lanes& o = job.outputs[c.slot];
            if (kernels_.copy)
                kernels_.copy(o, regs[c.reg]);
            else
                o = regs[c.reg];
            const int out = c.reg - kOutBase;
            if (t_->clampColors && (out == kOutFog || out == kOutColor0 || out == kOutColor0 + 1))
                for (int k = 0; k < 4; ++k)
                    for (int i = 0; i < kLanes; ++i) o.c[k][i] = Saturate(o.c[k][i]);
            ResetIdle(o, job.count);
        }
    }

    void RunPixels(const Constants& constants, PixelJob& job) const override {
        Machine m;
        Lanes* regs = Prepare(m, constants);
        m.stages = job.stages;
        m.stageCount = job.stages ? kTextureStages : 0;
        for (const Translated::Copy& c : t_->inputCopies) {
            if (!job.inputs)
                FillLanes(regs[c.reg], 0, 0, 0, 1);
            else if (kernels_.copy)
                kernels_.copy(regs[c.reg], job.inputs[c.slot]);
            else
                regs[c.reg] = job.inputs[c.slot];
        }
        if (t_->usesVPos) {
            Lanes& p = regs[kMiscBase];
            for (int i = 0; i < kLanes; ++i) {
                p.c[0][i] = job.posX[i];
                p.c[1][i] = job.posY[i];
                p.c[2][i] = 0.0f;
                p.c[3][i] = 0.0f;
            }
        }
        if (t_->usesVFace) FillLanes(regs[kMiscBase + 1], job.face, job.face, job.face, job.face);
        m.active = LanesInUse(job.count);
        const bool partial = m.active != kAllLanes;
        m.idle = kAllLanes & ~m.active;
        const std::uint32_t colors = info_.colorOutputMask;
        for (int n = 0; n < 4; ++n)
            if (colors & (1u << n))
                InitOutput(regs[kOutBase + n], partial ? 0xF : t_->initOutputs[n]);
        if (info_.writesDepth)
            std::memcpy(regs[kOutBase + kOutDepth].c[0], job.depthOut, sizeof job.depthOut);
        kernels_.execute(m, kernels_);
        if (job.colorOut)
            for (int n = 0; n < 4; ++n) {
                if (!(colors & (1u << n))) continue;
                if (kernels_.copy)
                    kernels_.copy(job.colorOut[n], regs[kOutBase + n]);
                else
                    job.colorOut[n] = regs[kOutBase + n];
                ResetIdle(job.colorOut[n], job.count);
            }
        if (info_.writesDepth)  // the lanes that do not run keep the depth they came with
            std::memcpy(job.depthOut, regs[kOutBase + kOutDepth].c[0],
                        sizeof(float) * std::size_t(std::clamp(job.count, 0, kLanes)));
        job.killMask = m.killMask;
    }

private:
    // The batch's registers: temps cleared, constants broadcast. One buffer per thread.
    Lanes* Prepare(Machine& m, const Constants& constants) const {
        BatchStorage& storage = Storage();
        if (storage.regs.size() < std::size_t(t_->registerCount))
            storage.regs.resize(std::size_t(t_->registerCount));
        Lanes* regs = storage.regs.data();
        m.regs = regs;
        m.prog = t_.get();
        m.constants = &constants;
        if (kernels_.fastKernel) {
            m.fast = chain_.data();
            m.runs = runs_.data();
        }
        for (auto [reg, c] : clears_) std::memset(regs[reg].c[c], 0, sizeof regs[0].c[0]);
        // The uniform instructions' results stay in their registers until the constants change.
        if (Broadcast(m, storage))
            for (const Op& op : t_->uniformOps) kernels_.k[int(op.kind)](m, op);
        if (t_->usesA0) std::memset(m.a0, 0, sizeof m.a0);
        return regs;
    }

    // The registers of a thread's batches, and what its broadcast constants were made from.
    // Nothing but the broadcast writes those registers, so while the same shader keeps the
    // buffer, a row whose source still holds the same bits needs no new broadcast: the constants
    // of a draw stay put for all its batches.
    struct BatchStorage {
        std::vector<Lanes> regs;
        std::uint64_t owner = 0;  // id_ of the shader that broadcast last, 0 none
        std::vector<float> rows;  // 4 floats per broadcast_ entry, as broadcast
        std::vector<float> span;  // the library's rows spanFirst_.. as last seen, when kept
    };
    static BatchStorage& Storage() {
        thread_local BatchStorage storage;
        return storage;
    }

    // Whether any row changed (or the buffer was another shader's).
    bool Broadcast(Machine& m, BatchStorage& storage) const {
        auto fill = [&](const ConstSlot& s, const float* v) {
            if (kernels_.fill)
                kernels_.fill(m.regs[s.reg], v);
            else
                FillLanes(m.regs[s.reg], v[0], v[1], v[2], v[3]);
        };
        float* seen = storage.rows.data();
        const float* span = spanRows_ ? m.constants->f[spanFirst_] : nullptr;
        const std::size_t spanBytes = spanRows_ * 4 * sizeof(float);
        if (storage.owner != id_) {
            storage.owner = id_;
            storage.span.assign(span, span + spanRows_ * 4);
            storage.rows.resize(broadcast_.size() * 4);
            seen = storage.rows.data();
            for (const ConstSlot& s : broadcast_) {
                const float* v = ConstRow(m, s.index);
                std::memcpy(seen, v, 4 * sizeof(float));
                seen += 4;
                fill(s, v);
            }
            return true;
        }
        // Most batches of a draw see the same rows: one compare of the whole span of them
        // settles that, instead of one per row.
        if (spanRows_) {
            if (std::memcmp(storage.span.data(), span, spanBytes) == 0) return false;
            std::memcpy(storage.span.data(), span, spanBytes);
        }
        bool changed = false;
        // The program's defs lead broadcast_ and never change; the library's rows follow.
        seen += 4 * defRows_;
        for (std::size_t k = defRows_; k < broadcast_.size(); ++k, seen += 4) {
            const float* v = m.constants->f[broadcast_[k].index];
            // Two 8-byte compares inline: a memcmp call per row cost more than the rest of the
            // batch set-up together.
            std::uint64_t was[2], now[2];
            std::memcpy(was, seen, sizeof was);
            std::memcpy(now, v, sizeof now);
            if (((was[0] ^ now[0]) | (was[1] ^ now[1])) == 0) continue;
            std::memcpy(seen, v, 4 * sizeof(float));
            fill(broadcast_[k], v);
            changed = true;
        }
        return changed;
    }

    std::unique_ptr<Translated> t_;
    const KernelTable& kernels_;
    std::vector<ConstSlot> broadcast_;
    struct Row {
        int reg, component;
    };
    std::vector<Row> clears_;  // clearTemps as whole component rows
    std::size_t defRows_ = 0;  // the first entries of broadcast_, c# with a def
    // The library's rows that broadcast_ reads lie in spanFirst_.. spanFirst_ + spanRows_ - 1;
    // spanRows_ 0 when they are too far apart for one compare to pay.
    std::uint32_t spanFirst_ = 0;
    std::size_t spanRows_ = 0;
    std::vector<Kernel> chain_;        // Machine::fast
    std::vector<std::uint16_t> runs_;  // Machine::runs
    const std::uint64_t id_ = NextShaderId();
};

}  // namespace

std::unique_ptr<Shader> CreateShaderFromProgram(const Program& program, ShaderType expected,
                                                std::string& error, ExecPath path) {
    return CreateShaderWithKernels(program, expected, error,
                                   path == ExecPath::Scalar ? ScalarKernels() : SimdKernels());
}

std::unique_ptr<Shader> CreateShaderWithKernels(const Program& program, ShaderType expected,
                                                std::string& error, const KernelTable& kernels,
                                                bool rewrite) {
    if (program.type != expected) {
        error = expected == ShaderType::Vertex
                    ? "a pixel program where a vertex program was expected"
                    : "a vertex program where a pixel program was expected";
        return nullptr;
    }
    auto t = std::make_unique<Translated>();
    if (Translate(program, *t, error, rewrite) < 0) return nullptr;
    return std::make_unique<TranslatedShader>(std::move(t), kernels);
}

}  // namespace dev::shader
