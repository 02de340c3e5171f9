// exec_arith.cpp: the plain kernels of the arithmetic instructions, one loop over the lanes each.
//
// These are the reference for every SIMD kernel: a SIMD kernel must do the same IEEE operations
// in the same order, and the executor tests compare the two bit for bit.
#include <cfloat>

#include "device/shader/exec_machine.h"

namespace dev::shader {

namespace {

using math::Floor;

// The scratch register that the kernels here fill before WriteResult copies it to the destination.
// Working here first lets an instruction name one register as source and destination: with add
// r0.xy, r0.yx, r1, storing x straight into r0 would spoil the old x that the y component still
// has to read.
Lanes& Result(Machine& m) {
    return m.regs[kResultReg];
}

// Runs f over every lane, active or not; lane masks come in only with WriteResult. Components
// outside the write mask are skipped and keep whatever an earlier instruction left in the scratch
// register, which is harmless because WriteResult skips them too.
template <class F>
void Unary(Machine& m, const Op& op, F f) {
    const float* a[4];
    Source(m, op.src[0], 0, a);
    Lanes& r = Result(m);
    for (int c = 0; c < 4; ++c) {
        if (!(op.dst.mask & (1u << c))) continue;
        for (int i = 0; i < kLanes; ++i) r.c[c][i] = f(ApplyMod(op.src[0], a[c][i]));
    }
    WriteResult(m, op);
}

template <class F>
void Binary(Machine& m, const Op& op, F f) {
    const float *a[4], *b[4];
    Source(m, op.src[0], 0, a);
    // Each operand passes its own slot number. ResolveRelative writes to kSrcScratchBase + slot,
    // so two relatively addressed operands with the same slot would overwrite each other.
    Source(m, op.src[1], 1, b);
    Lanes& r = Result(m);
    for (int c = 0; c < 4; ++c) {
        if (!(op.dst.mask & (1u << c))) continue;
        for (int i = 0; i < kLanes; ++i)
            r.c[c][i] = f(ApplyMod(op.src[0], a[c][i]), ApplyMod(op.src[1], b[c][i]));
    }
    WriteResult(m, op);
}

template <class F>
void Ternary(Machine& m, const Op& op, F f) {
    const float *a[4], *b[4], *d[4];
    Source(m, op.src[0], 0, a);
    Source(m, op.src[1], 1, b);
    Source(m, op.src[2], 2, d);
    Lanes& r = Result(m);
    for (int c = 0; c < 4; ++c) {
        if (!(op.dst.mask & (1u << c))) continue;
        for (int i = 0; i < kLanes; ++i)
            r.c[c][i] = f(ApplyMod(op.src[0], a[c][i]), ApplyMod(op.src[1], b[c][i]),
                          ApplyMod(op.src[2], d[c][i]));
    }
    WriteResult(m, op);
}

// Scalar instructions read channel x of their (replicate-swizzled) source and fill every
// written component with the one result.
void Replicate(Machine& m, const Op& op, const float* v) {
    Lanes& r = Result(m);
    for (int c = 0; c < 4; ++c)
        if (op.dst.mask & (1u << c))
            for (int i = 0; i < kLanes; ++i) r.c[c][i] = v[i];
    WriteResult(m, op);
}

template <class F>
void Scalar1(Machine& m, const Op& op, F f) {
    const float* a[4];
    Source(m, op.src[0], 0, a);
    // The results gather in a local array because one value per lane is later spread over several
    // components.
    float v[kLanes];
    for (int i = 0; i < kLanes; ++i) v[i] = f(ApplyMod(op.src[0], a[0][i]));
    Replicate(m, op, v);
}

void Mov(Machine& m, const Op& op) {
    Unary(m, op, [](float a) { return a; });
}
void Add(Machine& m, const Op& op) {
    Binary(m, op, [](float a, float b) { return a + b; });
}
void Mul(Machine& m, const Op& op) {
    Binary(m, op, [](float a, float b) { return a * b; });
}
// The product is rounded before the sum. A fused multiply-add rounds once and could differ in the
// last bit from the other kernels.
void Mad(Machine& m, const Op& op) {
    Ternary(m, op, [](float a, float b, float c) { return a * b + c; });
}
// min and max as the reference pseudo-code has them: with a NaN operand both return src1.
void Min(Machine& m, const Op& op) {
    Binary(m, op, [](float a, float b) { return a < b ? a : b; });
}
// On a tie this keeps src0 where Min keeps src1, which shows only in the sign of zero: for +0 and
// -0, Max gives +0 and Min gives -0.
void Max(Machine& m, const Op& op) {
    Binary(m, op, [](float a, float b) { return a >= b ? a : b; });
}
void Slt(Machine& m, const Op& op) {
    Binary(m, op, [](float a, float b) { return a < b ? 1.0f : 0.0f; });
}
// A NaN operand gives 0 here and in Slt as well, so one cannot be computed as 1 minus the other.
void Sge(Machine& m, const Op& op) {
    Binary(m, op, [](float a, float b) { return a >= b ? 1.0f : 0.0f; });
}
void Abs(Machine& m, const Op& op) {
    Unary(m, op, [](float a) { return math::Abs(a); });
}
// Negative input counts up from the floor: -0.25 gives -0.25 - (-1) = 0.75. A tiny negative such
// as -1e-9 rounds to exactly 1.0, so the result can reach 1.
void Frc(Machine& m, const Op& op) {
    Unary(m, op, [](float a) { return a - Floor(a); });
}
// src0 is the weight: 0.25, 8, 4 gives 0.25 * 4 + 4 = 5. A weight of 1 need not return src1
// exactly: with 1 and 1e8 the difference rounds to -1e8 and the result is 0. Any algebraic rewrite
// would change such bits.
void Lrp(Machine& m, const Op& op) {
    Ternary(m, op, [](float a, float b, float c) { return a * (b - c) + c; });
}
// Negative zero passes the test and picks src1; NaN fails it and picks src2.
void Cmp(Machine& m, const Op& op) {
    Ternary(m, op, [](float a, float b, float c) { return a >= 0.0f ? b : c; });
}
// Both zeros and NaN fail the two comparisons and give +0.
void Sgn(Machine& m, const Op& op) {
    Unary(m, op, [](float a) { return a < 0.0f ? -1.0f : (a > 0.0f ? 1.0f : 0.0f); });
}

void Rcp(Machine& m, const Op& op) {
    Scalar1(m, op, math::Rcp);
}
void Rsq(Machine& m, const Op& op) {
    Scalar1(m, op, math::Rsq);
}
void Exp(Machine& m, const Op& op) {
    Scalar1(m, op, math::Exp2);
}
void Log(Machine& m, const Op& op) {
    Scalar1(m, op, math::Log2);
}

void Pow(Machine& m, const Op& op) {
    const float *a[4], *b[4];
    Source(m, op.src[0], 0, a);
    Source(m, op.src[1], 1, b);
    float v[kLanes];
    for (int i = 0; i < kLanes; ++i)
        v[i] = math::Pow(ApplyMod(op.src[0], a[0][i]), ApplyMod(op.src[1], b[0][i]));
    Replicate(m, op, v);
}

// Sums strictly from x upwards, since float addition depends on order: products 1e8, 1, -1e8 give
// 0 this way, because 1e8 + 1 rounds back to 1e8, but adding the 1 last would give 1.
template <int N>
void Dot(Machine& m, const Op& op) {
    const float *a[4], *b[4];
    Source(m, op.src[0], 0, a);
    Source(m, op.src[1], 1, b);
    float v[kLanes];
    for (int i = 0; i < kLanes; ++i) {
        float s = ApplyMod(op.src[0], a[0][i]) * ApplyMod(op.src[1], b[0][i]);
        for (int c = 1; c < N; ++c)
            s = s + ApplyMod(op.src[0], a[c][i]) * ApplyMod(op.src[1], b[c][i]);
        v[i] = s;
    }
    Replicate(m, op, v);
}

void Dp2Add(Machine& m, const Op& op) {
    const float *a[4], *b[4], *d[4];
    Source(m, op.src[0], 0, a);
    Source(m, op.src[1], 1, b);
    Source(m, op.src[2], 2, d);
    float v[kLanes];
    for (int i = 0; i < kLanes; ++i) {
        float s = ApplyMod(op.src[0], a[0][i]) * ApplyMod(op.src[1], b[0][i]);
        s = s + ApplyMod(op.src[0], a[1][i]) * ApplyMod(op.src[1], b[1][i]);
        // Only channel x of src2 is added, after both products.
        v[i] = s + ApplyMod(op.src[2], d[0][i]);
    }
    Replicate(m, op, v);
}

void Crs(Machine& m, const Op& op) {
    const float *a[4], *b[4];
    Source(m, op.src[0], 0, a);
    Source(m, op.src[1], 1, b);
    Lanes& r = Result(m);
    for (int i = 0; i < kLanes; ++i) {
        float ax = ApplyMod(op.src[0], a[0][i]), ay = ApplyMod(op.src[0], a[1][i]),
              az = ApplyMod(op.src[0], a[2][i]);
        float bx = ApplyMod(op.src[1], b[0][i]), by = ApplyMod(op.src[1], b[1][i]),
              bz = ApplyMod(op.src[1], b[2][i]);
        r.c[0][i] = ay * bz - az * by;
        r.c[1][i] = az * bx - ax * bz;
        r.c[2][i] = ax * by - ay * bx;
    }
    // The scratch w was not computed above and still holds an older result, so a copy of the op
    // with w masked off goes to WriteResult; the op itself is const and shared by later batches.
    Op masked = op;
    masked.dst.mask &= 0x7;  // w is never written
    WriteResult(m, masked);
}

// The length comes from xyz alone, but w is scaled too: (3, 0, 4, 10) has f = 25 and becomes about
// (0.6, 0, 0.8, 2). For a zero vector the finite scale keeps xyz at 0, where infinity would give
// NaN.
void Nrm(Machine& m, const Op& op) {
    const float* a[4];
    Source(m, op.src[0], 0, a);
    Lanes& r = Result(m);
    for (int i = 0; i < kLanes; ++i) {
        float x = ApplyMod(op.src[0], a[0][i]), y = ApplyMod(op.src[0], a[1][i]);
        float z = ApplyMod(op.src[0], a[2][i]), w = ApplyMod(op.src[0], a[3][i]);
        float f = x * x + y * y + z * z;
        float s = math::Rsq(f);  // FLT_MAX for a zero vector
        r.c[0][i] = x * s;
        r.c[1][i] = y * s;
        r.c[2][i] = z * s;
        r.c[3][i] = w * s;
    }
    WriteResult(m, op);
}

void Lit(Machine& m, const Op& op) {
    const float* a[4];
    Source(m, op.src[0], 0, a);
    Lanes& r = Result(m);
    for (int i = 0; i < kLanes; ++i) {
        float x = ApplyMod(op.src[0], a[0][i]), y = ApplyMod(op.src[0], a[1][i]);
        float w = ApplyMod(op.src[0], a[3][i]);
        // Limits the exponent at both ends; a NaN fails both comparisons and goes through
        // unchanged.
        float power = w < -127.9961f ? -127.9961f : (w > 127.9961f ? 127.9961f : w);
        float dy = 0.0f, dz = 0.0f;
        // y matters only when x is positive. Input x = 0.5, y = 0.5, w = 2 gives about (1, 0.5,
        // 0.25, 1), while x = 0 or NaN leaves both middle components at 0.
        if (x > 0.0f) {
            dy = x;
            if (y > 0.0f) dz = math::Pow(y, power);
        }
        r.c[0][i] = 1.0f;
        r.c[1][i] = dy;
        r.c[2][i] = dz;
        r.c[3][i] = 1.0f;
    }
    WriteResult(m, op);
}

// Each component draws on different operands: y and z of 9 in src0 with y and w of 1/3 in src1
// give about (1, 3, 9, 1/3).
void Dst(Machine& m, const Op& op) {
    const float *a[4], *b[4];
    Source(m, op.src[0], 0, a);
    Source(m, op.src[1], 1, b);
    Lanes& r = Result(m);
    for (int i = 0; i < kLanes; ++i) {
        r.c[0][i] = 1.0f;
        r.c[1][i] = ApplyMod(op.src[0], a[1][i]) * ApplyMod(op.src[1], b[1][i]);
        r.c[2][i] = ApplyMod(op.src[0], a[2][i]);
        r.c[3][i] = ApplyMod(op.src[1], b[3][i]);
    }
    WriteResult(m, op);
}

void SinCos(Machine& m, const Op& op) {
    const float* a[4];
    Source(m, op.src[0], 0, a);
    Lanes& r = Result(m);
    for (int i = 0; i < kLanes; ++i)
        math::SinCos(ApplyMod(op.src[0], a[0][i]), r.c[0][i], r.c[1][i]);
    // Only x and y were computed, so z and w are masked off before stale scratch values can reach
    // the destination.
    Op masked = op;
    masked.dst.mask &= 0x3;
    WriteResult(m, masked);
}

// a0 holds integers outside the register file, so WriteResult cannot store it and the lane mask is
// applied here. ResolveRelative later adds these values, lane by lane, to a register index.
void MovA(Machine& m, const Op& op) {
    const float* a[4];
    Source(m, op.src[0], 0, a);
    // Goes up on every call, even if the masks then let no lane through.
    ++m.a0Generation;
    for (int c = 0; c < 4; ++c) {
        if (!(op.dst.mask & (1u << c))) continue;
        std::uint32_t lanes = LaneMask(m, op, c);
        for (int i = 0; i < kLanes; ++i)
            if (lanes & (1u << i)) m.a0[c][i] = math::RoundToIndex(ApplyMod(op.src[0], a[c][i]));
    }
}

void SetP(Machine& m, const Op& op) {
    const float *a[4], *b[4];
    Source(m, op.src[0], 0, a);
    Source(m, op.src[1], 1, b);
    for (int c = 0; c < 4; ++c) {
        if (!(op.dst.mask & (1u << c))) continue;
        std::uint32_t lanes = LaneMask(m, op, c), bits = 0;
        for (int i = 0; i < kLanes; ++i)
            if (Compare(op.control, ApplyMod(op.src[0], a[c][i]), ApplyMod(op.src[1], b[c][i])))
                bits |= 1u << i;
        // p0 keeps one bit per lane for each component, and lanes outside the mask keep their old
        // bit: old 1100, lanes 0110 and bits 0010 give 1000 | 0010 = 1010.
        m.p0[c] = (m.p0[c] & ~lanes) | (bits & lanes);
    }
}

// Entries are indexed by Kind, and ExecutePlain calls them without a null test, so a new
// arithmetic kind needs its entry before a program using it can run.
KernelTable MakeScalar() {
    KernelTable t;
    t.k[int(Kind::Mov)] = Mov;
    t.k[int(Kind::Add)] = Add;
    t.k[int(Kind::Mul)] = Mul;
    t.k[int(Kind::Mad)] = Mad;
    t.k[int(Kind::Dp3)] = Dot<3>;
    t.k[int(Kind::Dp4)] = Dot<4>;
    t.k[int(Kind::Dp2Add)] = Dp2Add;
    t.k[int(Kind::Min)] = Min;
    t.k[int(Kind::Max)] = Max;
    t.k[int(Kind::Slt)] = Slt;
    t.k[int(Kind::Sge)] = Sge;
    t.k[int(Kind::Abs)] = Abs;
    t.k[int(Kind::Frc)] = Frc;
    t.k[int(Kind::Lrp)] = Lrp;
    t.k[int(Kind::Cmp)] = Cmp;
    t.k[int(Kind::Crs)] = Crs;
    t.k[int(Kind::Nrm)] = Nrm;
    t.k[int(Kind::Rcp)] = Rcp;
    t.k[int(Kind::Rsq)] = Rsq;
    t.k[int(Kind::Sgn)] = Sgn;
    t.k[int(Kind::Lit)] = Lit;
    t.k[int(Kind::Dst)] = Dst;
    t.k[int(Kind::Exp)] = Exp;
    t.k[int(Kind::Log)] = Log;
    t.k[int(Kind::Pow)] = Pow;
    t.k[int(Kind::SinCos)] = SinCos;
    t.k[int(Kind::MovA)] = MovA;
    t.k[int(Kind::SetP)] = SetP;
    AddSharedKernels(t);
    return t;
}

}  // namespace

// Built once, on the first call, and kept until the program ends. TranslatedShader stores a
// reference to its table, so the table must outlive every shader.
const KernelTable& ScalarKernels() {
    static const KernelTable table = MakeScalar();
    return table;
}

}  // namespace dev::shader
