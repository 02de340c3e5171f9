// exec_simd_kernels.cpp: the general vector kernels of the hot arithmetic instructions, for any
// active lanes, predicate and operands, compiled by Highway for each x86-64 instruction set it
// targets. Their arithmetic is exec_simd_ops-inl.h's; the instructions that do not pay as
// vectors take the plain kernels in every target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "device/shader/exec_simd_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "device/shader/exec_simd-inl.h"

// x86 with AVX2 reads c[a0.n + k] as eight whole rows and a transpose: its gathers of four
// floats for eight lanes took five times as long on the AVX2 CPU we measure on (19.8 ns against
// 3.6 ns). Elsewhere, AVX-512 included (no machine here runs it, so no test could), Highway's
// gathers run.
#if HWY_ARCH_X86 && HWY_TARGET == HWY_AVX2
#define DEV_SHADER_ROW_LOADS 1
#else
#define DEV_SHADER_ROW_LOADS 0
#endif

HWY_BEFORE_NAMESPACE();
namespace dev::shader::HWY_NAMESPACE {
namespace {

template <class F>
HWY_INLINE void Unary(Machine& m, const Op& op, F f) {
    // D holds at most kLanes floats, so the same loop takes two steps of 8 with AVX2 and four
    // steps of 4 with SSE.
    const D d;
    const float* a[4];
    SourceV(m, op.src[0], 0, a);
    const Out o = Target(m, op);
    for (int c = 0; c < 4; ++c) {
        // Bit c of the mask stands for channel c: a mask of 5 writes channels 0 and 2 and skips
        // the loads for 1 and 3.
        if (!(op.dst.mask & (1u << c))) continue;
        for (int i = 0; i < kLanes; i += int(hn::Lanes(d)))
            Put(o, f(Load(op.src[0], a[c], i)), c, i);
    }
    Finish(m, op, o);
}

template <class F>
HWY_INLINE void Binary(Machine& m, const Op& op, F f) {
    const D d;
    const float *a[4], *b[4];
    SourceV(m, op.src[0], 0, a);
    // Each source has its own slot number. GatherConstants picks its scratch register by slot, so
    // two relative sources sharing one would overwrite each other.
    SourceV(m, op.src[1], 1, b);
    const Out o = Target(m, op);
    for (int c = 0; c < 4; ++c) {
        if (!(op.dst.mask & (1u << c))) continue;
        for (int i = 0; i < kLanes; i += int(hn::Lanes(d)))
            Put(o, f(Load(op.src[0], a[c], i), Load(op.src[1], b[c], i)), c, i);
    }
    Finish(m, op, o);
}

template <class F>
HWY_INLINE void Ternary(Machine& m, const Op& op, F f) {
    const D d;
    const float *a[4], *b[4], *e[4];
    SourceV(m, op.src[0], 0, a);
    SourceV(m, op.src[1], 1, b);
    SourceV(m, op.src[2], 2, e);
    const Out o = Target(m, op);
    for (int c = 0; c < 4; ++c) {
        if (!(op.dst.mask & (1u << c))) continue;
        for (int i = 0; i < kLanes; i += int(hn::Lanes(d)))
            Put(o, f(Load(op.src[0], a[c], i), Load(op.src[1], b[c], i), Load(op.src[2], e[c], i)),
                c, i);
    }
    Finish(m, op, o);
}

// One value per lane, written to every channel of the mask.
template <class F>
HWY_INLINE void Replicated(Machine& m, const Op& op, F f) {
    const D d;
    const Out o = Target(m, op);
    for (int i = 0; i < kLanes; i += int(hn::Lanes(d))) {
        // The value is finished before any channel of these lanes is stored, and the callers' f
        // reads only the lanes at i, so a later step never sees an earlier step's output.
        const V v = f(i);
        for (int c = 0; c < 4; ++c)
            if (op.dst.mask & (1u << c)) Put(o, v, c, i);
    }
    Finish(m, op, o);
}

// A replicated instruction of one source read at channel x.
template <V (*F)(V)>
HWY_INLINE void Scalar1(Machine& m, const Op& op) {
    const float* a[4];
    SourceV(m, op.src[0], 0, a);
    Replicated(m, op, [&](int i) { return F(Load(op.src[0], a[0], i)); });
}

template <int N>
HWY_INLINE void Dot(Machine& m, const Op& op) {
    const float *a[4], *b[4];
    SourceV(m, op.src[0], 0, a);
    SourceV(m, op.src[1], 1, b);
    Replicated(m, op, [&](int i) {
        return Ops::Dot<N>([&](int c) { return Load(op.src[0], a[c], i); },
                           [&](int c) { return Load(op.src[1], b[c], i); });
    });
}

#if DEV_SHADER_ROW_LOADS
// Eight lanes' constant rows (4 floats each) loaded whole and turned into one vector per
// component, each stored to the channels whose swizzle names it: the same floats as gathers.
HWY_INLINE void StoreRows(const float* const rows[8], const std::uint8_t swizzle[4], Lanes& out,
                          int i) {
    const __m256 r04 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(rows[0])),
                                            _mm_loadu_ps(rows[4]), 1);
    const __m256 r15 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(rows[1])),
                                            _mm_loadu_ps(rows[5]), 1);
    const __m256 r26 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(rows[2])),
                                            _mm_loadu_ps(rows[6]), 1);
    const __m256 r37 = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(rows[3])),
                                            _mm_loadu_ps(rows[7]), 1);
    const __m256 xy01 = _mm256_unpacklo_ps(r04, r15), zw01 = _mm256_unpackhi_ps(r04, r15);
    const __m256 xy23 = _mm256_unpacklo_ps(r26, r37), zw23 = _mm256_unpackhi_ps(r26, r37);
    const __m256 comp[4] = {
        _mm256_shuffle_ps(xy01, xy23, _MM_SHUFFLE(1, 0, 1, 0)),
        _mm256_shuffle_ps(xy01, xy23, _MM_SHUFFLE(3, 2, 3, 2)),
        _mm256_shuffle_ps(zw01, zw23, _MM_SHUFFLE(1, 0, 1, 0)),
        _mm256_shuffle_ps(zw01, zw23, _MM_SHUFFLE(3, 2, 3, 2)),
    };
    for (int c = 0; c < 4; ++c) _mm256_store_ps(out.c[c] + i, comp[swizzle[c]]);
}
#endif

}  // namespace

// c[a0.n + k] as gathers from the library's constants (on AVX2, whole rows; a lane out of range
// reads a row of zeros), then the program's defs patched in lane by lane: the same values as
// the plain ResolveRelative.
void GatherConstants(Machine& m, const SrcOp& s, int slot) {
    const D d;
    const DI di;
    const int step = int(hn::Lanes(di));
    Lanes& out = m.regs[kSrcScratchBase + slot];
    // The lanes' least and greatest a0: one value means one row for all, and rows all in range
    // and clear of the defs need neither the range masks nor the patching below.
    const int comp = s.relComponent;
    const std::int32_t* a = m.a0[comp];
    if (m.a0RangeGeneration[comp] != m.a0Generation) {
        auto lo = hn::LoadU(di, a), hi = lo;
        for (int i = step; i < kLanes; i += step) {
            const auto v = hn::LoadU(di, a + i);
            lo = hn::Min(lo, v);
            hi = hn::Max(hi, v);
        }
        m.a0Least[comp] = hn::GetLane(hn::MinOfLanes(di, lo));
        m.a0Greatest[comp] = hn::GetLane(hn::MaxOfLanes(di, hi));
        m.a0RangeGeneration[comp] = m.a0Generation;
    }
    const std::int64_t first = std::int64_t(s.index) + m.a0Least[comp];
    const std::int64_t last = std::int64_t(s.index) + m.a0Greatest[comp];
    const bool clearOfDefs = !m.prog->anyDefF || last < m.prog->defFirst || first > m.prog->defLast;
    if (first != last && first >= 0 && last < std::int64_t(kVertexConstants) && clearOfDefs) {
#if DEV_SHADER_ROW_LOADS
        for (int i = 0; i < kLanes; i += 8) {
            const float* rows[8];
            for (int k = 0; k < 8; ++k) rows[k] = m.constants->f[std::int32_t(s.index) + a[i + k]];
            StoreRows(rows, s.swizzle, out, i);
        }
#else
        const float* base = &m.constants->f[0][0];
        const float* from[4];
        for (int c = 0; c < 4; ++c) from[c] = base + s.swizzle[c];
        for (int i = 0; i < kLanes; i += step) {
            const auto at =
                hn::ShiftLeft<2>(hn::Add(hn::LoadU(di, a + i), hn::Set(di, std::int32_t(s.index))));
            for (int c = 0; c < 4; ++c) hn::Store(hn::GatherIndex(d, from[c], at), d, out.c[c] + i);
        }
#endif
        return;
    }
    if (first == last) {
        // One row for the whole batch (vertices of one bone): its values set, defs included.
        static const float kZero[4] = {0, 0, 0, 0};
        const std::int64_t idx = std::int64_t(s.index) + m.a0[s.relComponent][0];
        const float* row = (idx >= 0 && idx < std::int64_t(kVertexConstants))
                               ? ConstRow(m, std::uint32_t(idx))
                               : kZero;
        for (int c = 0; c < 4; ++c) {
            const V v = hn::Set(d, row[s.swizzle[c]]);
            for (int i = 0; i < kLanes; i += int(hn::Lanes(d))) hn::Store(v, d, out.c[c] + i);
        }
        return;
    }
    bool nearDefs = false;  // some lane reads a row in the range that has defs
#if DEV_SHADER_ROW_LOADS
    static const float kZeroRow[4] = {0, 0, 0, 0};
    for (int i = 0; i < kLanes; i += 8) {
        const float* rows[8];
        for (int k = 0; k < 8; ++k) {
            const std::int64_t idx = std::int64_t(s.index) + a[i + k];
            const bool valid = idx >= 0 && idx < std::int64_t(kVertexConstants);
            nearDefs = nearDefs || (idx >= m.prog->defFirst && idx <= m.prog->defLast);
            rows[k] = valid ? m.constants->f[idx] : kZeroRow;
        }
        StoreRows(rows, s.swizzle, out, i);
    }
#else
    const float* base = &m.constants->f[0][0];
    for (int i = 0; i < kLanes; i += int(hn::Lanes(d))) {
        const auto idx =
            hn::Add(hn::LoadU(di, m.a0[s.relComponent] + i), hn::Set(di, std::int32_t(s.index)));
        nearDefs =
            nearDefs || !hn::AllFalse(di, hn::And(hn::Gt(idx, hn::Set(di, m.prog->defFirst - 1)),
                                                  hn::Lt(idx, hn::Set(di, m.prog->defLast + 1))));
        const auto valid = hn::And(hn::Gt(idx, hn::Set(di, -1)),
                                   hn::Lt(idx, hn::Set(di, std::int32_t(kVertexConstants))));
        const auto safe = hn::ShiftLeft<2>(hn::IfThenElseZero(valid, idx));
        const auto validF = hn::RebindMask(d, valid);
        for (int c = 0; c < 4; ++c) {
            const V v = hn::GatherIndex(d, base, hn::Add(safe, hn::Set(di, s.swizzle[c])));
            hn::Store(hn::IfThenElseZero(validF, v), d, out.c[c] + i);
        }
    }
#endif
    if (!m.prog->anyDefF || !nearDefs) return;
    for (int i = 0; i < kLanes; ++i) {
        const std::int64_t idx = std::int64_t(s.index) + m.a0[s.relComponent][i];
        if (idx < 0 || idx >= std::int64_t(kVertexConstants) || !m.prog->hasDefF[idx]) continue;
        for (int c = 0; c < 4; ++c) out.c[c][i] = m.prog->defF[idx][s.swizzle[c]];
    }
}

// Each written channel blended into the destination under its lane mask, so that the lanes
// that do not run keep their bits.
void WriteResultV(Machine& m, const Op& op) {
    // Aligned to 64 bytes because hn::Load needs an address aligned to the full vector, which is
    // 64 bytes for 16 lanes.
    alignas(64) static constexpr std::uint32_t kLaneBit[kLanes] = {
        1u << 0, 1u << 1, 1u << 2,  1u << 3,  1u << 4,  1u << 5,  1u << 6,  1u << 7,
        1u << 8, 1u << 9, 1u << 10, 1u << 11, 1u << 12, 1u << 13, 1u << 14, 1u << 15};
    const int reg = DestReg(m, op);
    if (reg < 0) return;
    const D d;
    const DU du;
    const Lanes& r = m.regs[kResultReg];
    Lanes& dst = m.regs[reg];
    for (int c = 0; c < 4; ++c) {
        if (!(op.dst.mask & (1u << c))) continue;
        // The mask is asked for per channel and copied to every lane, where each lane tests its
        // own bit: 0x0005 lets lanes 0 and 2 run.
        const auto lanes = hn::Set(du, LaneMask(m, op, c));
        for (int i = 0; i < kLanes; i += int(hn::Lanes(d))) {
            const auto run =
                hn::RebindMask(d, hn::Ne(hn::And(lanes, hn::Load(du, kLaneBit + i)), hn::Zero(du)));
            V v = hn::Load(d, r.c[c] + i);
            // Clamping comes before the blend, so lanes that do not run keep their old value
            // unclamped. A NaN fails Saturate's first comparison and becomes 0.
            if (op.dst.saturate) v = Saturate(v);
            hn::Store(hn::IfThenElse(run, v, hn::Load(d, dst.c[c] + i)), d, dst.c[c] + i);
        }
    }
}

void Mov(Machine& m, const Op& op) {
    Unary(m, op, [](V a) { return Ops::Mov(a); });
}
void Abs(Machine& m, const Op& op) {
    Unary(m, op, [](V a) { return Ops::Abs(a); });
}
void Add(Machine& m, const Op& op) {
    Binary(m, op, [](V a, V b) { return Ops::Add(a, b); });
}
void Mul(Machine& m, const Op& op) {
    Binary(m, op, [](V a, V b) { return Ops::Mul(a, b); });
}
// If either input is NaN the comparison fails and b is the result, in Max as well; swapping the
// sources would change that.
void Min(Machine& m, const Op& op) {
    Binary(m, op, [](V a, V b) { return Ops::Min(a, b); });
}
void Max(Machine& m, const Op& op) {
    Binary(m, op, [](V a, V b) { return Ops::Max(a, b); });
}
// Gives 1 or 0 per lane; a NaN on either side gives 0 here and in Sge.
void Slt(Machine& m, const Op& op) {
    Binary(m, op, [](V a, V b) { return Ops::Slt(a, b); });
}
void Sge(Machine& m, const Op& op) {
    Binary(m, op, [](V a, V b) { return Ops::Sge(a, b); });
}
void Mad(Machine& m, const Op& op) {
    Ternary(m, op, [](V a, V b, V c) { return Ops::Mad(a, b, c); });
}
// Computes a * (b - c) + c: a = 0.25, b = 8, c = 4 gives 5.
void Lrp(Machine& m, const Op& op) {
    Ternary(m, op, [](V a, V b, V c) { return Ops::Lrp(a, b, c); });
}
// Picks b where a >= 0, which includes -0, and c otherwise, NaN included.
void Cmp(Machine& m, const Op& op) {
    Ternary(m, op, [](V a, V b, V c) { return Ops::Cmp(a, b, c); });
}
// Zero of either sign gives FLT_MAX rather than an infinity.
void RcpK(Machine& m, const Op& op) {
    Scalar1<Ops::Rcp>(m, op);
}
// Works on the magnitude, so -4 gives 0.5; zero gives FLT_MAX.
void RsqK(Machine& m, const Op& op) {
    Scalar1<Ops::Rsq>(m, op);
}
void ExpK(Machine& m, const Op& op) {
    Scalar1<Ops::Exp>(m, op);
}
// Takes the log of the magnitude, so -8 gives 3; zero gives -FLT_MAX.
void LogK(Machine& m, const Op& op) {
    Scalar1<Ops::Log>(m, op);
}
void Dp3(Machine& m, const Op& op) {
    Dot<3>(m, op);
}
void Dp4(Machine& m, const Op& op) {
    Dot<4>(m, op);
}

// Reads channel 0 of both sources. The base's sign is dropped by Log2, so -2 to the power 3 gives
// 8, and 0 to the power 0 gives 1 because Log2(0) is a finite number.
void PowK(Machine& m, const Op& op) {
    const float *a[4], *b[4];
    SourceV(m, op.src[0], 0, a);
    SourceV(m, op.src[1], 1, b);
    Replicated(m, op,
               [&](int i) { return Ops::Pow(Load(op.src[0], a[0], i), Load(op.src[1], b[0], i)); });
}

void Dp2Add(Machine& m, const Op& op) {
    const float *a[4], *b[4], *e[4];
    SourceV(m, op.src[0], 0, a);
    SourceV(m, op.src[1], 1, b);
    SourceV(m, op.src[2], 2, e);
    Replicated(m, op, [&](int i) {
        const V s = Ops::Dot<2>([&](int c) { return Load(op.src[0], a[c], i); },
                                [&](int c) { return Load(op.src[1], b[c], i); });
        // Only channel 0 of the third source is used, added after the products: (1, 2) . (3, 4) +
        // 5 = 16.
        return hn::Add(s, Load(op.src[2], e[0], i));
    });
}

void Nrm(Machine& m, const Op& op) {
    const D d;
    const float* a[4];
    SourceV(m, op.src[0], 0, a);
    const Out o = Target(m, op);
    for (int i = 0; i < kLanes; i += int(hn::Lanes(d))) {
        const V x = Load(op.src[0], a[0], i), y = Load(op.src[0], a[1], i);
        const V z = Load(op.src[0], a[2], i), w = Load(op.src[0], a[3], i);
        // The length comes from x, y and z alone, but w is scaled too: (3, 0, 4, 10) has s = 0.2
        // and gives about (0.6, 0, 0.8, 2). A zero vector gets s = FLT_MAX, and its x, y and z
        // stay 0.
        const V s = Ops::NrmScale(x, y, z);
        // All four products first: the destination may be the source.
        const V r[4] = {hn::Mul(x, s), hn::Mul(y, s), hn::Mul(z, s), hn::Mul(w, s)};
        for (int c = 0; c < 4; ++c)
            if (op.dst.mask & (1u << c)) Put(o, r[c], c, i);
    }
    Finish(m, op, o);
}

// mova as math::RoundToIndex lane for lane: floor(x + 0.5) held to [-65536, 65536], NaN to 0.
// Lanes the instruction leaves alone (a predicate, inactive lanes) take the plain kernel.
void MovAK(Machine& m, const Op& op) {
    // Every written channel is checked before anything is changed, so one partial mask hands the
    // whole instruction to the plain kernel with a0 still untouched.
    for (int c = 0; c < 4; ++c)
        if ((op.dst.mask & (1u << c)) && LaneMask(m, op, c) != kAllLanes) {
            gSharedMovA(m, op);
            return;
        }
    const D d;
    const DI di;
    const float* a[4];
    SourceV(m, op.src[0], 0, a);
    ++m.a0Generation;
    for (int c = 0; c < 4; ++c) {
        if (!(op.dst.mask & (1u << c))) continue;
        for (int i = 0; i < kLanes; i += int(hn::Lanes(d))) {
            const V x = Load(op.src[0], a[c], i);
            // Halves round up, not away from zero: 2.5 becomes 3 and -1.5 becomes -1.
            V r = hn::Floor(hn::Add(x, hn::Set(d, 0.5f)));
            // Clamping before ConvertTo keeps infinities and huge floats within what an int32 can
            // hold.
            r = hn::Min(hn::Max(r, hn::Set(d, -65536.0f)), hn::Set(d, 65536.0f));
            // NaN is tested on x itself, since what Min and Max return for a NaN depends on the
            // instruction set.
            r = hn::IfThenElse(hn::IsNaN(x), hn::Zero(d), r);
            hn::StoreU(hn::ConvertTo(di, r), di, m.a0[c] + i);
        }
    }
}

}  // namespace dev::shader::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#undef DEV_SHADER_ROW_LOADS
