// exact_math.h: the transcendental and reciprocal routines of the shader machine and the sampler.
//
// Every execution path (scalar and each SIMD width) calls these same routines lane by lane, so
// a frame cannot depend on which libm, which CPU or which vector width ran it. They use only
// IEEE-exact operations (+, -, *, /, sqrt, bit manipulation) in a fixed order; the build forbids
// FMA contraction, so the same source gives the same bits everywhere.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace core::exact {

inline std::uint32_t Bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
inline float FromBits(std::uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline float Abs(float x) {
    return FromBits(Bits(x) & 0x7FFFFFFFu);
}
inline bool IsNan(float x) {
    return (Bits(x) & 0x7FFFFFFFu) > 0x7F800000u;
}

// Correctly rounded square root without errno handling (sqrtss on x86-64).
inline float Sqrt(float x) {
#if defined(__SSE2__)
    return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(x)));
#else
    return __builtin_sqrtf(x);
#endif
}

// floor() for any float, NaN passing through.
inline float Floor(float x) {
    if (!(Abs(x) < 8388608.0f) || x == 0.0f) return x;  // integral, infinite, NaN or a signed 0
    float t = float(std::int32_t(x));
    return t > x ? t - 1.0f : t;
}

// NOTE: the two descriptions of rcp/rsq of zero disagree (infinity vs FLT_MAX). We follow the
// reference pseudo-code: +FLT_MAX for both signs of zero, which keeps 0 * rcp(0) finite.
inline float Rcp(float x) {
    if (x == 0.0f) return FLT_MAX;
    return 1.0f / x;
}
inline float Rsq(float x) {
    float a = Abs(x);
    if (a == 0.0f) return FLT_MAX;
    return 1.0f / Sqrt(a);
}

// Polynomial coefficients, highest power first, shared with the vector versions in
// device/shader/exec_simd_ops-inl.h so that both evaluate exactly the same expression.
constexpr float kLn2 = 0.693147180559945309f;
constexpr float kLog2e = 1.44269504088896341f;
constexpr float kExpPoly[8] = {1.0f / 5040.0f, 1.0f / 720.0f, 1.0f / 120.0f, 1.0f / 24.0f,
                               1.0f / 6.0f,    0.5f,          1.0f,          1.0f};  // e^t
constexpr float kLogPoly[6] = {1.0f / 11.0f, 1.0f / 9.0f, 1.0f / 7.0f,
                               1.0f / 5.0f,  1.0f / 3.0f, 1.0f};
constexpr float kSqrtHalfUp = 1.41421356f;  // mantissas above it count as half of the next octave

// 2^x. Exact for integral x; about 1 ulp elsewhere.
inline float Exp2(float x) {
    if (IsNan(x)) return x;
    if (x >= 128.0f) return FromBits(0x7F800000u);
    if (x <= -150.0f) return 0.0f;
    float n = Floor(x + 0.5f);
    float f = x - n;     // [-0.5, 0.5]
    float t = f * kLn2;  // e^t with |t| <= 0.347
    float p = kExpPoly[0];
    for (int k = 1; k < 8; ++k) p = p * t + kExpPoly[k];
    int e = int(n);
    // Scale in two steps so that results in the subnormal range stay correct.
    if (e < -126) {
        p = p * FromBits(std::uint32_t(e + 126 + 127) << 23);
        return p * FromBits(std::uint32_t(-126 + 127) << 23);
    }
    if (e > 127) return p * 2.0f * FromBits(std::uint32_t(e - 1 + 127) << 23);
    return p * FromBits(std::uint32_t(e + 127) << 23);
}

// log2(|x|); log2(0) = -FLT_MAX as the instruction reference defines it. Exact for powers of 2.
inline float Log2(float x) {
    float a = Abs(x);
    if (IsNan(a)) return a;
    if (a == 0.0f) return -FLT_MAX;
    if (a == FromBits(0x7F800000u)) return a;
    int bias = 0;
    if (a < FLT_MIN) {  // subnormal: normalise first
        a = a * 8388608.0f;
        bias = 23;
    }
    std::uint32_t u = Bits(a);
    int e = int(u >> 23) - 127;
    float m = FromBits((u & 0x007FFFFFu) | 0x3F800000u);  // [1, 2)
    if (m > kSqrtHalfUp) {
        m = m * 0.5f;
        e += 1;
    }
    float s = (m - 1.0f) / (m + 1.0f);  // |s| <= 0.1716
    float s2 = s * s;
    float p = kLogPoly[0];
    for (int k = 1; k < 6; ++k) p = p * s2 + kLogPoly[k];
    float ln = 2.0f * s * p;
    return float(e - bias) + ln * kLog2e;
}

// |x|^y through exp2(y * log2|x|), which gives 0^0 = 1, 0^y>0 = 0 and 0^y<0 = inf.
inline float Pow(float x, float y) {
    float l = Log2(x);
    if (y == 0.0f && !IsNan(l)) return 1.0f;
    return Exp2(y * l);
}

// cos and sin of x radians. Valid anywhere, best in [-pi, pi]; NaN beyond |x| > 1e7.
inline void SinCos(float x, float& c, float& s) {
    if (!(Abs(x) <= 1.0e7f)) {
        c = s = FromBits(0x7FC00000u);
        return;
    }
    float q = Floor(x * 0.636619772367581343f + 0.5f);  // nearest multiple of pi/2
    float r = x - q * 1.57079601287841796875f;          // pi/2 in two parts
    r = r - q * 3.139164786504813e-07f;
    float r2 = r * r;
    float sp = -1.0f / 39916800.0f;
    sp = sp * r2 + 1.0f / 362880.0f;
    sp = sp * r2 - 1.0f / 5040.0f;
    sp = sp * r2 + 1.0f / 120.0f;
    sp = sp * r2 - 1.0f / 6.0f;
    float sn = r + r * r2 * sp;
    float cp = 1.0f / 3628800.0f;
    cp = cp * r2 - 1.0f / 40320.0f;
    cp = cp * r2 + 1.0f / 720.0f;
    cp = cp * r2 - 1.0f / 24.0f;
    cp = cp * r2 + 0.5f;
    float cs = 1.0f - r2 * cp;
    int quadrant = int(q - 4.0f * Floor(q * 0.25f));
    switch (quadrant) {
        case 0:
            c = cs;
            s = sn;
            break;
        case 1:
            c = -sn;
            s = cs;
            break;
        case 2:
            c = -cs;
            s = -sn;
            break;
        default:
            c = sn;
            s = -cs;
            break;
    }
}

// mova rounding: floor(x + 0.5), kept in a range that every relative index check can handle.
inline std::int32_t RoundToIndex(float x) {
    if (IsNan(x)) return 0;
    float r = Floor(x + 0.5f);
    if (r < -65536.0f) return -65536;
    if (r > 65536.0f) return 65536;
    return std::int32_t(r);
}

}  // namespace core::exact
