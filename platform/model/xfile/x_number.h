// x_number.h: numbers of the text encoding, and what any number becomes in the object tree.
//
// A word is a number exactly when std::from_chars reads all of it as a double (after one sign),
// or when it is one of the C runtime's NaN and infinity printouts. Most words exporters write
// have at most 19 significant digits and a small exponent; those are converted here with one
// correctly rounded multiplication or division of two exact doubles, which is the double
// from_chars gives. Every other word goes to from_chars itself, so the result never differs.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "model/xfile/x_object.h"

namespace xfile {

// The whole word [first, last) read as a number; false when any of it is left over.
bool ParseNumberSlow(const char* first, const char* last, double& value);

// mantissa * 10^exponent where both factors are exact doubles (at most 2^53 and 10^22), so that
// the one multiplication or division rounds correctly; false where that does not hold.
inline bool ExactDecimal(std::uint64_t mantissa, int exponent, double& value) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (mantissa == 0) {
        value = 0;
        return true;
    }
    if (mantissa > (std::uint64_t(1) << 53) || exponent < -22 || exponent > 22) return false;
    const double m = double(mantissa);
    value = exponent < 0 ? m / kPow10[-exponent] : m * kPow10[exponent];
    return true;
}

inline bool ParseNumber(const char* first, const char* last, double& value) {
    const char* s = first;
    bool negative = false;
    if (s < last && (*s == '-' || *s == '+')) negative = *s++ == '-';
    std::uint64_t mantissa = 0;
    int digits = 0;    // significant digits in `mantissa`
    int exponent = 0;  // of ten, for the digits after the point
    bool any = false;
    for (; s < last && unsigned(*s - '0') < 10; ++s) {
        any = true;
        if (mantissa == 0 && *s == '0') continue;
        if (++digits > 19) return ParseNumberSlow(first, last, value);
        mantissa = mantissa * 10 + unsigned(*s - '0');
    }
    if (s < last && *s == '.') {
        for (++s; s < last && unsigned(*s - '0') < 10; ++s) {
            any = true;
            --exponent;
            if (mantissa == 0 && *s == '0') continue;
            if (++digits > 19) return ParseNumberSlow(first, last, value);
            mantissa = mantissa * 10 + unsigned(*s - '0');
        }
    }
    if (!any) return ParseNumberSlow(first, last, value);
    if (s < last && (*s == 'e' || *s == 'E')) {
        ++s;
        bool negativeExp = false;
        if (s < last && (*s == '-' || *s == '+')) negativeExp = *s++ == '-';
        if (s == last || unsigned(*s - '0') >= 10) return ParseNumberSlow(first, last, value);
        int e = 0;
        for (; s < last && unsigned(*s - '0') < 10; ++s) {
            if (e > 9999) return ParseNumberSlow(first, last, value);
            e = e * 10 + (*s - '0');
        }
        exponent += negativeExp ? -e : e;
    }
    if (s != last) return ParseNumberSlow(first, last, value);
    double v = 0;
    if (!ExactDecimal(mantissa, exponent, v)) return ParseNumberSlow(first, last, value);
    value = negative ? -v : v;
    return true;
}

// Decided on the double, exactly as the resolver used to decide on it value by value: a whole
// number in range is an integer (and the float nearest to it), anything a float cannot hold is
// non-finite, the rest is the float nearest to the double.
inline XValue ClassifyNumber(double n) {
    if (n >= 0 && n <= 4294967295.0) {
        const std::uint32_t u = std::uint32_t(n);
        if (double(u) == n) {
            if (std::signbit(n)) return {ValueTag::NegZero, 0};
            return {ValueTag::Uint, u};
        }
    }
    if (!std::isfinite(n) || std::fabs(n) > FLT_MAX) return {ValueTag::NonFinite, 0};
    const float f = float(n);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    return {ValueTag::Float, bits};
}

}  // namespace xfile
