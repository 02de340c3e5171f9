// Numbers of the text encoding: the loader's own conversion must give exactly the value the C++
// library's from_chars gives (then rounded to float, as the scene stores it), for the numbers
// exporters write and for the ones that stress rounding: long mantissas, halfway cases, the
// edges of the exponent range, leading zeros. Checked both where words are read one by one
// (ParseNumber) and where runs of plain numbers are read straight into the tree (a mesh).
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/log.h"
#include "model/xfile/x_fixture.h"
#include "model/xfile/x_loader.h"
#include "model/xfile/x_number.h"
#include "model/xfile/x_text_tokens.h"

namespace {

// What a word means, by from_chars alone: nullopt-like `false` when it is no number.
bool Reference(const std::string& word, double& out) {
    std::string_view body = word;
    bool negative = false;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    const std::size_t i = !body.empty() && body[0] == '.' ? 1 : 0;
    if (body.size() <= i || body[i] < '0' || body[i] > '9') return false;
    double v = 0;
    const auto [ptr, ec] =
        std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (ptr != body.data() + body.size()) return false;
    if (ec == std::errc::result_out_of_range) v = INFINITY;
    out = negative ? -v : v;
    return true;
}

std::uint64_t Bits(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}
std::uint32_t Bits(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

std::vector<std::string> Words() {
    // clang-format off
    std::vector<std::string> w = {
        "0", "-0", "+0", "0.0", "-0.0", "00012", "1.", ".5", "-.5", "1.e5", "1e5", "1E+05",
        "1e-5", "15e-001", "0.1", "0.30000000000000004", "69.729347", "-73.319145",
        "4294967295", "4294967296", "4294967295.0", "4294967295.5", "4294967294.99999999",
        "9007199254740992", "9007199254740993", "9007199254740993.0", "18446744073709551615",
        "18446744073709551616", "9999999999999999999", "99999999999999999999",
        "1234567890123456789", "12345678901234567890", "0.1234567890123456789",
        "0.00000000000000000000000000001234", "1e22", "1e23", "1e-22", "1e-23", "123e20",
        "4.5e15", "3.4028234663852886e38", "3.4028235e38", "3.40282357e38", "3.5e38", "1e39",
        "1.17549435e-38", "1.4e-45", "7e-46", "1e-300", "1e-400", "1e308", "1e309",
        "2.2250738585072014e-308", "4.9e-324", "16777217", "16777216.5", "33554433",
        "0.000000059604644775390625", "1.00000005960464477539062499", "8.589973e9",
        "1e+9999", "1e-9999", "1e99999", "0000000000000000000000000000001", "1.5e0000000001"};
    // clang-format on
    // Random numbers in the shapes exporters and hostile writers use: up to 25 digits, a point
    // anywhere, leading zeros, exponents small and large.
    std::mt19937 rng(20261221);
    const auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += char('0' + rng() % 10);
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string s;
        if (rng() % 3 == 0) s += rng() % 2 ? "-" : "+";
        const int whole = int(rng() % 12), frac = int(rng() % 14);
        s += digits(whole);
        if (frac > 0 || whole == 0) s += "." + digits(frac > 0 ? frac : 1);
        if (rng() % 4 == 0) {
            s += rng() % 2 ? "e" : "E";
            if (rng() % 2) s += rng() % 2 ? "-" : "+";
            s += std::to_string(rng() % (rng() % 4 == 0 ? 400 : 30));
        }
        w.push_back(s);
    }
    return w;
}

TEST(XTextNumbers, WordsReadExactlyAsFromCharsReadsThem) {
    const char* notNumbers[] = {"",     "-",   "+",     ".",    "-.",   "e5",
                                "1e",   "1e+", "1.5.3", "1..2", "0x10", "12abc",
                                "1e5x", "--1", "+-1",   "inf",  "nan",  "1,5"};
    for (const char* w : notNumbers) {
        double v = 0;
        EXPECT_FALSE(xfile::ParseNumber(w, w + std::strlen(w), v)) << w;
    }
    for (const std::string& w : Words()) {
        double expected = 0, got = 0;
        ASSERT_TRUE(Reference(w, expected)) << w;
        ASSERT_TRUE(xfile::ParseNumber(w.data(), w.data() + w.size(), got)) << w;
        EXPECT_EQ(Bits(got), Bits(expected)) << w;
    }
}

// The same words as a mesh's positions, read by the run reader, separated the ways files do.
TEST(XTextNumbers, NumberRunsGiveTheFloatsOfFromChars) {
    std::vector<std::string> words = Words();
    while (words.size() % 3) words.push_back("0");
    const char* separators[] = {",", ";", " ", ",\n", ";,\r\n", "\t"};
    std::string body = "Mesh {\n" + std::to_string(words.size() / 3) + ";\n";
    for (std::size_t i = 0; i < words.size(); ++i) body += words[i] + separators[i % 6];
    body += ";\n0;\n}\n";
    const xtest::Bytes file = xtest::ToBytes("xof 0303txt 0032\n" + body);
    xfile::XScene scene;
    core::LogCaptureBegin();
    ASSERT_EQ(xfile::Load(file.data(), file.size(), "numbers", scene), xfile::XResult::Ok)
        << core::LogCaptureEnd();
    core::LogCaptureEnd();
    ASSERT_EQ(scene.meshes.size(), 1u);
    const std::vector<core::Vec3>& p = scene.meshes[0].positions;
    ASSERT_EQ(p.size() * 3, words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        double d = 0;
        Reference(words[i], d);
        // Beyond a float's range (or NaN) the scene holds 0 and the log counts it.
        const float expected = std::isfinite(d) && std::fabs(d) <= FLT_MAX ? float(d) : 0.0f;
        const float got = i % 3 == 0 ? p[i / 3].x : i % 3 == 1 ? p[i / 3].y : p[i / 3].z;
        EXPECT_EQ(Bits(got), Bits(expected)) << words[i];
    }
}

// What the tree stores for each word, whichever reader takes it (the run reader's quick path,
// its general one, or the word reader after it stops): exactly ClassifyNumber of from_chars'
// double, tag and payload, so a whole number still counts and indexes and -0 stays -0. The
// words are padded so that none is too near the end for the quick path.
TEST(XTextNumbers, StoredValuesAreClassifiedAsTheirDouble) {
    std::vector<std::string> words = Words();
    for (const char* w : {"7", "-7", "-0.000000", "4294967295", "4294967296", "12345678",
                          "123456789", "123456789012345", "9007199254740993", "1.0000000",
                          "0.00000001", "12345678.1", "123456789.5", "5.", ".25", "-.25"})
        words.push_back(w);
    const char* separators[] = {",", ";", " ", ",\n    ", ";;,\r\n", "\t"};
    std::string text = "xof 0303txt 0032\n";
    for (std::size_t i = 0; i < words.size(); ++i) text += words[i] + separators[i % 6];
    text += std::string(64, ' ');
    const xtest::Bytes bytes = xtest::ToBytes(text);
    xfile::TextTokens tokens(bytes.data(), bytes.size());
    xfile::ValueList values(8);
    for (;;) {
        tokens.NumberRun(values);
        xfile::Token t;
        ASSERT_EQ(tokens.Next(t), xfile::XResult::Ok);
        if (t.kind == xfile::TokenKind::End) break;
        if (t.kind == xfile::TokenKind::Number) values.push_back(t.value);
    }
    ASSERT_EQ(values.size(), words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        double d = 0;
        ASSERT_TRUE(Reference(words[i], d)) << words[i];
        const xfile::XValue expected = xfile::ClassifyNumber(d), got = values[i];
        EXPECT_EQ(int(got.tag), int(expected.tag)) << words[i];
        EXPECT_EQ(got.payload, expected.payload) << words[i];
    }
}

}  // namespace
