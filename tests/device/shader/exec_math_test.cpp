// The executor's own transcendentals against the C library, in double precision: the accuracy
// the instruction reference asks for (21 bits for exp and log, 0.002 for sincos; ours are far
// tighter), exact results where they must be exact, and the special values.
#include "core/exact_math.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

namespace m = core::exact;

TEST(ExecMath, Exp2AndLog2Accuracy) {
    double worstExp = 0, worstLog = 0;
    // Both ends keep 2^x a normal float: 2^-125 lies above the smallest normal, 2^-126, and 2^127
    // is still finite, so a relative error means something over the whole sweep.
    for (float x = -125.0f; x < 127.0f; x += 0.0137f) {
        const double want = std::exp2(double(x));
        worstExp = std::max(worstExp, std::fabs(double(m::Exp2(x)) - want) / want);
    }
    // Walks the bit patterns from the smallest normal up to just below infinity, so each exponent
    // gets many mantissas.
    for (std::uint32_t bits = 0x00800000u; bits < 0x7F800000u; bits += 0x1234u) {
        const float x = m::FromBits(bits);
        const double want = std::log2(double(x));
        // Absolute error where |log2| is below 1, since the result goes through zero at x = 1, and
        // relative error elsewhere.
        worstLog = std::max(worstLog,
                            std::fabs(double(m::Log2(x)) - want) / std::max(1.0, std::fabs(want)));
    }
    EXPECT_LT(worstExp, 4e-7);  // a few ulp, 21 bits would be 4.8e-7
    EXPECT_LT(worstLog, 2.5e-7);
    // Powers of two must be exact down to -149, the smallest subnormal, so here the comparison has
    // no tolerance.
    for (int k = -149; k < 128; ++k) EXPECT_EQ(m::Exp2(float(k)), std::ldexp(1.0f, k)) << k;
    for (int k = -149; k < 128; ++k) EXPECT_EQ(m::Log2(std::ldexp(1.0f, k)), float(k)) << k;
}

TEST(ExecMath, SpecialValues) {
    const float inf = INFINITY;
    struct Case {
        float got, want;
    };
    // Log2, Pow and Rsq work on the magnitude, so Log2(-8) is 3 and Pow(-2, 3) is 8, while Rcp
    // keeps the sign. Halves round upwards: 2.5 gives 3 and -2.5 gives -2.
    const Case cases[] = {
        {m::Exp2(128.0f), inf},
        {m::Exp2(-150.0f), 0.0f},
        {m::Exp2(-inf), 0.0f},
        {m::Exp2(0.0f), 1.0f},
        {m::Log2(0.0f), -FLT_MAX},
        {m::Log2(-0.0f), -FLT_MAX},
        {m::Log2(inf), inf},
        {m::Log2(-8.0f), 3.0f},
        {m::Log2(1e-45f), -149.0f},
        {m::Pow(0.0f, 0.0f), 1.0f},
        {m::Pow(0.0f, 2.0f), 0.0f},
        {m::Pow(0.0f, -1.0f), inf},
        {m::Pow(-2.0f, 3.0f), 8.0f},
        {m::Pow(1.0f, 1e30f), 1.0f},
        {m::Rcp(0.0f), FLT_MAX},
        {m::Rcp(-0.0f), FLT_MAX},
        {m::Rcp(1.0f), 1.0f},
        {m::Rcp(-4.0f), -0.25f},
        {m::Rsq(0.0f), FLT_MAX},
        {m::Rsq(-4.0f), 0.5f},
        {m::Rsq(1.0f), 1.0f},
        {m::Rsq(inf), 0.0f},
        {m::Floor(-0.5f), -1.0f},
        {m::Floor(3e9f), 3e9f},
        {float(m::RoundToIndex(2.5f)), 3.0f},
        {float(m::RoundToIndex(-2.5f)), -2.0f},
        {float(m::RoundToIndex(1e30f)), 65536.0f},
        {float(m::RoundToIndex(NAN)), 0.0f},
    };
    int k = 0;
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << "case " << k++;
    // NaN equals nothing and -0 equals +0 under ==, so these cases can't sit in the table above.
    EXPECT_TRUE(std::isnan(m::Exp2(NAN)));
    EXPECT_TRUE(std::isnan(m::Log2(NAN)));
    EXPECT_TRUE(std::signbit(m::Floor(-0.0f)));
}

TEST(ExecMath, SinCosOverItsRangeAndBeyond) {
    double worst = 0;
    // Runs slightly past pi on both sides, so the ends of the range are covered.
    for (float a = -3.2f; a < 3.2f; a += 0.0007f) {
        float c, s;
        m::SinCos(a, c, s);
        worst = std::max({worst, std::fabs(double(c) - std::cos(double(a))),
                          std::fabs(double(s) - std::sin(double(a)))});
    }
    EXPECT_LT(worst, 3e-7);
    float c, s;
    m::SinCos(100.0f, c, s);  // outside [-pi, pi]: still close
    EXPECT_NEAR(c, std::cos(100.0), 1e-5);
    EXPECT_NEAR(s, std::sin(100.0), 1e-5);
    m::SinCos(0.0f, c, s);
    EXPECT_EQ(c, 1.0f);
    EXPECT_EQ(s, 0.0f);
    m::SinCos(INFINITY, c, s);
    EXPECT_TRUE(std::isnan(c) && std::isnan(s));
}

}  // namespace
