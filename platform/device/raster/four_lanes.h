// four_lanes.h: four 32-bit lanes, one a pixel of a 2 x 2 quad, for the rasteriser's
// per-quad work.
//
// A quad has four pixels on every CPU, so nothing here picks an instruction set at run time:
// SSE2 where the compiler targets it, plain arrays elsewhere. Each operation is the IEEE one
// of the scalar form (no fused operations, the same order), so both ways give the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dev::raster {

#if defined(__SSE2__)
struct F4 {
    __m128 v;
};
struct I4 {
    __m128i v;
};

inline F4 LoadF4(const float* p) {
    return {_mm_loadu_ps(p)};
}
inline void StoreF4(float* p, F4 a) {
    _mm_storeu_ps(p, a.v);
}
inline F4 SplatF4(float f) {
    return {_mm_set1_ps(f)};
}
inline F4 operator+(F4 a, F4 b) {
    return {_mm_add_ps(a.v, b.v)};
}
inline F4 operator-(F4 a, F4 b) {
    return {_mm_sub_ps(a.v, b.v)};
}
inline F4 operator*(F4 a, F4 b) {
    return {_mm_mul_ps(a.v, b.v)};
}
// maxps is exactly "first > second ? first : second" (NaN and -0 give the second, +0), minps
// the same with <, so the pair is Saturate()'s v > 0 ? (v < 1 ? v : 1) : 0, NaN to 0 too.
inline F4 SaturateF4(F4 a) {
    return {_mm_min_ps(_mm_max_ps(a.v, _mm_setzero_ps()), _mm_set1_ps(1.0f))};
}
// Towards zero; only values well inside 32 bits arrive here.
inline I4 TruncateF4(F4 a) {
    return {_mm_cvttps_epi32(a.v)};
}

inline I4 LoadI4(const std::uint32_t* p) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
}
inline void StoreI4(std::uint32_t* p, I4 a) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.v);
}
inline I4 SplatI4(std::int32_t i) {
    return {_mm_set1_epi32(i)};
}
inline I4 MakeI4(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    return {_mm_setr_epi32(a, b, c, d)};
}
inline I4 operator+(I4 a, I4 b) {
    return {_mm_add_epi32(a.v, b.v)};
}
inline I4 operator&(I4 a, I4 b) {
    return {_mm_and_si128(a.v, b.v)};
}
inline I4 operator|(I4 a, I4 b) {
    return {_mm_or_si128(a.v, b.v)};
}
template <int kBits>
inline I4 ShiftLeft(I4 a) {
    return {_mm_slli_epi32(a.v, kBits)};
}
// Signed comparisons, all ones where true.
inline I4 Less(I4 a, I4 b) {
    return {_mm_cmplt_epi32(a.v, b.v)};
}
inline I4 Equal(I4 a, I4 b) {
    return {_mm_cmpeq_epi32(a.v, b.v)};
}
inline I4 Greater(I4 a, I4 b) {
    return {_mm_cmpgt_epi32(a.v, b.v)};
}
// Bit i set when lane i is negative.
inline std::uint32_t SignMask(I4 a) {
    return static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(a.v)));
}
// ~a & b.
inline I4 AndNot(I4 a, I4 b) {
    return {_mm_andnot_si128(a.v, b.v)};
}
// IEEE comparisons (false where either side is NaN), all ones where true.
inline I4 Less(F4 a, F4 b) {
    return {_mm_castps_si128(_mm_cmplt_ps(a.v, b.v))};
}
inline I4 Equal(F4 a, F4 b) {
    return {_mm_castps_si128(_mm_cmpeq_ps(a.v, b.v))};
}
inline F4 operator-(F4 a) {
    return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))};
}
inline F4 operator/(F4 a, F4 b) {
    return {_mm_div_ps(a.v, b.v)};
}
// Four lanes of four components to four components of four lanes, and back: a[i] <-> lane i.
inline void Transpose4(F4& a, F4& b, F4& c, F4& d) {
    _MM_TRANSPOSE4_PS(a.v, b.v, c.v, d.v);
}

// Two 16-bit values from each of two rows, widened: (top[0], top[1], bottom[0], bottom[1]).
inline I4 WidenPairs(const std::uint16_t* top, const std::uint16_t* bottom) {
    std::int32_t t, b;
    std::memcpy(&t, top, sizeof t);
    std::memcpy(&b, bottom, sizeof b);
    const __m128i pairs = _mm_unpacklo_epi32(_mm_cvtsi32_si128(t), _mm_cvtsi32_si128(b));
    return {_mm_unpacklo_epi16(pairs, _mm_setzero_si128())};
}
// Four 16-bit values in a row, widened.
inline I4 WidenRow(const std::uint16_t* p) {
    return {_mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                               _mm_setzero_si128())};
}
// base[offset[i]] widened, lane i.
inline I4 Gather16(const std::uint16_t* base, const std::uint32_t* offset) {
    __m128i v = _mm_cvtsi32_si128(base[offset[0]]);
    v = _mm_insert_epi16(v, base[offset[1]], 2);
    v = _mm_insert_epi16(v, base[offset[2]], 4);
    return {_mm_insert_epi16(v, base[offset[3]], 6)};
}
// out[i] = at + offset[i] for four lanes.
inline void OffsetsFrom(std::size_t* out, std::size_t at, const std::uint32_t* offset) {
    if constexpr (sizeof(std::size_t) == 8) {
        const __m128i offsets = _mm_loadu_si128(reinterpret_cast<const __m128i*>(offset));
        const __m128i first = _mm_set1_epi64x(static_cast<long long>(at));
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_add_epi64(first, _mm_unpacklo_epi32(offsets, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2),
                         _mm_add_epi64(first, _mm_unpackhi_epi32(offsets, zero)));
    } else {
        for (int i = 0; i < 4; ++i) out[i] = at + offset[i];
    }
}
#else
struct F4 {
    float v[4];
};
struct I4 {
    std::int32_t v[4];
};

inline F4 LoadF4(const float* p) {
    F4 r;
    std::memcpy(r.v, p, sizeof r.v);
    return r;
}
inline void StoreF4(float* p, F4 a) {
    std::memcpy(p, a.v, sizeof a.v);
}
inline F4 SplatF4(float f) {
    return {{f, f, f, f}};
}
inline F4 operator+(F4 a, F4 b) {
    return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}};
}
inline F4 operator-(F4 a, F4 b) {
    return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}};
}
inline F4 operator*(F4 a, F4 b) {
    return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}};
}
inline F4 SaturateF4(F4 a) {
    for (float& f : a.v) f = f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
    return a;
}
inline I4 TruncateF4(F4 a) {
    I4 r;
    for (int i = 0; i < 4; ++i) r.v[i] = static_cast<std::int32_t>(a.v[i]);
    return r;
}

inline I4 LoadI4(const std::uint32_t* p) {
    I4 r;
    std::memcpy(r.v, p, sizeof r.v);
    return r;
}
inline void StoreI4(std::uint32_t* p, I4 a) {
    std::memcpy(p, a.v, sizeof a.v);
}
inline I4 SplatI4(std::int32_t i) {
    return {{i, i, i, i}};
}
inline I4 MakeI4(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    return {{a, b, c, d}};
}
// Through unsigned lanes: wrapping, as the vector instructions do.
#define FOUR_LANES_BINARY(op)                                                              \
    inline I4 operator op(I4 a, I4 b) {                                                    \
        I4 r;                                                                              \
        for (int i = 0; i < 4; ++i)                                                        \
            r.v[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(a.v[i])          \
                                                   op static_cast<std::uint32_t>(b.v[i])); \
        return r;                                                                          \
    }
FOUR_LANES_BINARY(+)
FOUR_LANES_BINARY(&)
FOUR_LANES_BINARY(|)
#undef FOUR_LANES_BINARY
template <int kBits>
inline I4 ShiftLeft(I4 a) {
    for (std::int32_t& i : a.v)
        i = static_cast<std::int32_t>(static_cast<std::uint32_t>(i) << kBits);
    return a;
}
inline I4 Less(I4 a, I4 b) {
    return {{-(a.v[0] < b.v[0]), -(a.v[1] < b.v[1]), -(a.v[2] < b.v[2]), -(a.v[3] < b.v[3])}};
}
inline I4 Equal(I4 a, I4 b) {
    return {{-(a.v[0] == b.v[0]), -(a.v[1] == b.v[1]), -(a.v[2] == b.v[2]), -(a.v[3] == b.v[3])}};
}
inline I4 Greater(I4 a, I4 b) {
    return Less(b, a);
}
inline std::uint32_t SignMask(I4 a) {
    std::uint32_t m = 0;
    for (int i = 0; i < 4; ++i) m |= static_cast<std::uint32_t>(a.v[i] < 0) << i;
    return m;
}
inline I4 AndNot(I4 a, I4 b) {
    for (int i = 0; i < 4; ++i)
        a.v[i] = static_cast<std::int32_t>(~static_cast<std::uint32_t>(a.v[i]) &
                                           static_cast<std::uint32_t>(b.v[i]));
    return a;
}
inline I4 Less(F4 a, F4 b) {
    return {{-(a.v[0] < b.v[0]), -(a.v[1] < b.v[1]), -(a.v[2] < b.v[2]), -(a.v[3] < b.v[3])}};
}
inline I4 Equal(F4 a, F4 b) {
    return {{-(a.v[0] == b.v[0]), -(a.v[1] == b.v[1]), -(a.v[2] == b.v[2]), -(a.v[3] == b.v[3])}};
}
inline F4 operator-(F4 a) {
    return {{-a.v[0], -a.v[1], -a.v[2], -a.v[3]}};
}
inline F4 operator/(F4 a, F4 b) {
    return {{a.v[0] / b.v[0], a.v[1] / b.v[1], a.v[2] / b.v[2], a.v[3] / b.v[3]}};
}
inline void Transpose4(F4& a, F4& b, F4& c, F4& d) {
    F4* rows[4] = {&a, &b, &c, &d};
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) {
            const float t = rows[i]->v[j];
            rows[i]->v[j] = rows[j]->v[i];
            rows[j]->v[i] = t;
        }
}

inline I4 WidenPairs(const std::uint16_t* top, const std::uint16_t* bottom) {
    return {{top[0], top[1], bottom[0], bottom[1]}};
}
inline I4 WidenRow(const std::uint16_t* p) {
    return {{p[0], p[1], p[2], p[3]}};
}
inline I4 Gather16(const std::uint16_t* base, const std::uint32_t* offset) {
    return {{base[offset[0]], base[offset[1]], base[offset[2]], base[offset[3]]}};
}
inline void OffsetsFrom(std::size_t* out, std::size_t at, const std::uint32_t* offset) {
    for (int i = 0; i < 4; ++i) out[i] = at + offset[i];
}
#endif

// Lane i of a.
inline std::int32_t LaneOf(I4 a, int i) {
    std::int32_t v[4];
    std::memcpy(v, &a, sizeof v);
    return v[i];
}

// ToUnorm() on four lanes, ties to the upper code as it does; through signed lanes, since the
// values are small and x86 converts those in one instruction.
inline I4 ToUnorm4(F4 v, float maxValue) {
    return TruncateF4(SaturateF4(v) * SplatF4(maxValue) + SplatF4(0.5f));
}

}  // namespace dev::raster
