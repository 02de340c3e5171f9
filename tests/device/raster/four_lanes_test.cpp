// Four-lane operations give, lane by lane, the bits of the scalar forms they stand for. This
// file is built twice: into test_device (SSE2 where the compiler targets it) and, without
// __SSE2__, into test_four_lanes_plain, so the portable form is compiled and held to the same.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "device/raster/four_lanes.h"
#include "device/raster/output_merge.h"

namespace {

using namespace dev::raster;

// The tests load values into four-lane registers, apply an operation, and compare each lane with
// the same operation done on plain scalars. Float results are compared through their bit patterns,
// because == takes -0 for 0 and never holds for NaN. ForEachPair feeds the float test from
// kValues, while the integer and memory tests bring their own tables. Comparisons yield masks, so
// a true lane reads as -1 (all bits set) and a false one as 0.
std::uint32_t Bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Values where IEEE rules bite: signed zeros, NaN, infinities, rounding ties of the unorm
// conversions, the largest floats and the smallest.
constexpr float kInf = std::numeric_limits<float>::infinity();
// Pairs of these also produce the special results: 3e38 + 3e38 overflows to infinity, 1e-30 *
// -1e-30 underflows to -0, and 0 / 0 or infinity minus infinity gives NaN.
const float kValues[] = {0.0f,       -0.0f,        1.0f,
                         -1.0f,      0.5f,         0.49999997f,
                         1.0000001f, 0.5f / 255,   1.5f / 255,
                         2.5f / 31,  0.5f / 65535, 1e-30f,
                         -1e-30f,    3e38f,        -3e38f,
                         kInf,       -kInf,        std::numeric_limits<float>::quiet_NaN(),
                         0.25f,      0.75f};
// Must stay a multiple of 4 (now 20): ForEachPair takes b in whole groups of four, so leftover
// values at the end would never be used as b.
constexpr int kCount = sizeof kValues / sizeof kValues[0];

// Every pair of values in the four lanes, a in lane i against b in lane i.
template <typename Check>
void ForEachPair(Check check) {
    // 20 values of a times 5 groups of b make 100 calls, which cover all 400 ordered pairs.
    for (int i = 0; i < kCount; ++i)
        for (int j = 0; j + 4 <= kCount; j += 4) {
            float a[4], b[4];
            for (int k = 0; k < 4; ++k) {
                a[k] = kValues[i];
                b[k] = kValues[j + k];
            }
            check(a, b);
        }
}

TEST(FourLanes, FloatOperationsMatchTheScalarForms) {
    ForEachPair([](const float* a, const float* b) {
        const F4 va = LoadF4(a), vb = LoadF4(b);
        float sum[4], difference[4], product[4], quotient[4], negated[4], saturated[4];
        StoreF4(sum, va + vb);
        StoreF4(difference, va - vb);
        StoreF4(product, va * vb);
        StoreF4(quotient, va / vb);
        StoreF4(negated, -va);
        StoreF4(saturated, SaturateF4(va * vb));
        const I4 less = Less(va, vb), equal = Equal(va, vb);
        for (int k = 0; k < 4; ++k) {
            const float x = a[k], y = b[k];
            SCOPED_TRACE(testing::Message() << x << " and " << y);
            // NaN results: any NaN will do, the payload is not part of any frame.
            auto same = [](float got, float want) {
                // got != got holds only for NaN, so two NaNs pass whatever their bits, while 0
                // against -0 fails.
                return Bits(got) == Bits(want) || (got != got && want != want);
            };
            EXPECT_TRUE(same(sum[k], x + y));
            EXPECT_TRUE(same(difference[k], x - y));
            EXPECT_TRUE(same(product[k], x * y));
            EXPECT_TRUE(same(quotient[k], x / y));
            EXPECT_TRUE(same(negated[k], -x));
            // No allowance for NaN here: even where the product is NaN, as for 0 * infinity, both
            // forms must saturate to the same bits.
            EXPECT_EQ(Bits(saturated[k]), Bits(Saturate(x * y)));
            // Any comparison with NaN is false and must give 0; 0 and -0 are equal and must give
            // -1 in the next check.
            EXPECT_EQ(LaneOf(less, k), x < y ? -1 : 0);
            EXPECT_EQ(LaneOf(equal, k), x == y ? -1 : 0);
            // The largest values of 5, 6, 8 and 16 bits. Infinities, NaN and values outside 0 to 1
            // go through as well, so both forms must treat them alike.
            for (int max : {31, 63, 255, 65535})
                EXPECT_EQ(
                    static_cast<std::uint32_t>(LaneOf(ToUnorm4(va, static_cast<float>(max)), k)),
                    ToUnorm(x, max))
                    << "max " << max;
        }
    });
}

TEST(FourLanes, IntegerOperationsMatchTheScalarForms) {
    const std::int32_t values[] = {0,     1,      -1,    2,  0x7FFFFFFF, INT32_MIN,
                                   65535, -65536, 12345, -7, 0x40000000, 3};
    // x fills all four lanes of a while b steps through the 12 values in groups of four; the bound
    // 12 is written out and has to grow with the table.
    for (std::int32_t x : values)
        for (int j = 0; j + 4 <= 12; j += 4) {
            const I4 a = SplatI4(x),
                     b = MakeI4(values[j], values[j + 1], values[j + 2], values[j + 3]);
            const I4 sum = a + b, both = a & b, either = a | b, notFirst = AndNot(a, b),
                     shifted = ShiftLeft<5>(b);
            const I4 less = Less(a, b), equal = Equal(a, b), greater = Greater(a, b);
            for (int k = 0; k < 4; ++k) {
                // The expected values are computed unsigned because signed overflow is undefined
                // in C++: 0x7FFFFFFF + 1 has to wrap to 0x80000000.
                const auto ux = static_cast<std::uint32_t>(x),
                           uy = static_cast<std::uint32_t>(values[j + k]);
                const std::int32_t y = values[j + k];
                EXPECT_EQ(static_cast<std::uint32_t>(LaneOf(sum, k)), ux + uy);  // wrapping
                EXPECT_EQ(static_cast<std::uint32_t>(LaneOf(both, k)), ux & uy);
                EXPECT_EQ(static_cast<std::uint32_t>(LaneOf(either, k)), ux | uy);
                // AndNot inverts its first operand, so the order matters: a = 1 and b = 3 give 2,
                // but swapped they give 0.
                EXPECT_EQ(static_cast<std::uint32_t>(LaneOf(notFirst, k)), ~ux & uy);
                // Bits pushed out at the top are lost, so 0x40000000 becomes 0.
                EXPECT_EQ(static_cast<std::uint32_t>(LaneOf(shifted, k)), uy << 5);
                // The order is signed: INT32_MIN is less than 0x7FFFFFFF, where an unsigned
                // compare would say the opposite.
                EXPECT_EQ(LaneOf(less, k), x < y ? -1 : 0);
                EXPECT_EQ(LaneOf(equal, k), x == y ? -1 : 0);
                EXPECT_EQ(LaneOf(greater, k), x > y ? -1 : 0);
            }
            std::uint32_t signs = 0;
            // Lane k sets bit k: the group 12345, -7, 0x40000000, 3 gives 2.
            for (int k = 0; k < 4; ++k) signs |= static_cast<std::uint32_t>(values[j + k] < 0) << k;
            EXPECT_EQ(SignMask(b), signs);
        }
}

// The moves between memory and lanes put every value where it belongs.
TEST(FourLanes, LoadsStoresAndTransposesKeepEveryValueInItsPlace) {
    float rows[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) rows[i][j] = static_cast<float>(10 * i + j);
    F4 r0 = LoadF4(rows[0]), r1 = LoadF4(rows[1]), r2 = LoadF4(rows[2]), r3 = LoadF4(rows[3]);
    Transpose4(r0, r1, r2, r3);
    float columns[4][4];
    StoreF4(columns[0], r0);
    StoreF4(columns[1], r1);
    StoreF4(columns[2], r2);
    StoreF4(columns[3], r3);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(columns[j][i], rows[i][j]) << i << "," << j;

    // 65535 and 32768 have the top bit set, so widening them as signed 16-bit values would give
    // negative lanes.
    const std::uint16_t depth[8] = {1, 2, 3, 4, 65535, 0, 7, 32768};
    // Out of order on purpose of the lookup: the lanes must read 32768, 65535, 1, 0, following the
    // offsets and not memory.
    const std::uint32_t offsets[4] = {7, 4, 0, 5};
    // The first pointer fills lanes 0 and 1, the second lanes 2 and 3, two neighbouring values
    // each.
    const I4 gathered = Gather16(depth, offsets), pairs = WidenPairs(depth + 2, depth + 4);
    const std::int32_t wantPairs[4] = {3, 4, 65535, 0};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(LaneOf(gathered, k), depth[offsets[k]]);
        EXPECT_EQ(LaneOf(pairs, k), wantPairs[k]);
    }
    std::size_t at[4];
    // The base is added to each offset at full size_t width, so the first result is 1000007.
    OffsetsFrom(at, 1000000, offsets);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(at[k], 1000000u + offsets[k]);
    std::uint32_t stored[4];
    StoreI4(stored, LoadI4(offsets));
    EXPECT_EQ(std::memcmp(stored, offsets, sizeof stored), 0);
}

}  // namespace
