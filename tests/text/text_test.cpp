// Shift-JIS decoding and text in the default font.
#include "text/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "api/context.h"
#include "api/refusal.h"
#include "support/refusal.h"
#include "window/headless.h"

namespace {

// The demo's fallback message, as the demo hands it over.
constexpr char kMessage[] =
    "\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x7D\x83\x75\x83\x8B\x83\x56\x83\x46\x81\x5B\x83\x5F"
    "\x81\x5B\x82\x51\x81\x44\x82\x4F\x82\xAA\x8E\x67\x97\x70\x82\xC5\x82\xAB\x82\xC8\x82\xA2"
    "\x8A\xC2\x8B\xAB\x82\xCC\x82\xE6\x82\xA4\x82\xC5\x82\xB7";

std::u32string Decode(const char* bytes, std::size_t size) {
    return text::DecodeShiftJis(bytes, size);
}

TEST(ShiftJis, DecodesTheFallbackMessage) {
    const std::u32string decoded = Decode(kMessage, std::strlen(kMessage));
    EXPECT_EQ(decoded, U"プログラマブルシェーダー２．０が使用できない環境のようです");
    // The message is 58 bytes, two for each character.
    EXPECT_EQ(decoded.size(), 29u);
}

// The rule the table pins down: a lead byte whose follower cannot complete a pair is replaced
// alone, and the follower is decoded afresh, so 82 20 42 gives a replacement, a space and B. A
// well-formed pair that maps to no character, 85 40, is consumed whole and gives one replacement.
TEST(ShiftJis, BadBytesBecomeOneReplacementEach) {
    constexpr char32_t R = text::kReplacement;
    struct Case {
        const char* name;
        std::string bytes;
        std::u32string expected;
    };
    // "B" is a separate literal because a hex escape takes as many hex digits as follow, and would
    // read \x20B as one number. The case with a nul passes its size, since a string built from a
    // bare pointer would stop at the nul.
    const Case cases[] = {
        {"ascii", "Az9", U"Az9"},
        {"half-width katakana", "\xB1\xDF", U"\uFF71\uFF9F"},
        {"lead byte at the end", "A\x82", {U'A', R}},
        {"lead byte alone", "\x82", {R}},
        {"lead byte before a byte that cannot follow",
         "\x82\x20"
         "B",
         {R, U' ', U'B'}},
        {"lead byte before a control byte", std::string("\x82\x0A", 2), {R, U'\n'}},
        {"valid pair without a character", "\x85\x40", {R}},
        {"bytes that lead nothing", "\xFD\xFE\xFF", {R, R, R}},
        {"nul inside the given size", std::string("A\0B", 3), {U'A', U'\0', U'B'}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.bytes.data(), c.bytes.size()), c.expected) << c.name;
    // A null pointer yields an empty string even with a nonzero size.
    EXPECT_TRUE(Decode(nullptr, 5).empty());
}

class TextTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test measures glyphs without the
    // font.
    void SetUp() override { ASSERT_TRUE(text::DefaultFontReady()) << "no Japanese face installed"; }
    // Counts the pixels that are not black, ignoring the top byte. The right and bottom bounds are
    // excluded, and the rectangle must lie inside the target, as nothing is clipped here.
    static int Inked(const dev::RenderTarget& t, int left, int top, int right, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) n += (t.ReadArgb(x, y) & 0xFFFFFF) != 0;
        return n;
    }
};

TEST_F(TextTest, FixedPitchCellsSixteenPixelsHigh) {
    EXPECT_EQ(text::DefaultGlyph(U'A').advance, 8);
    EXPECT_EQ(text::DefaultGlyph(U'プ').advance, 16);
    EXPECT_EQ(text::DefaultGlyph(U'２').advance, 16);
    const int ascent = text::DefaultFontAscent();
    EXPECT_GT(ascent, 8);
    EXPECT_LE(ascent, 16);
    for (char32_t c : {U'A', U'g', U'環', U'ー'}) {
        const text::Glyph& g = text::DefaultGlyph(c);
        // The top is measured up from the baseline, so ascent - top is the glyph's first row
        // within the cell. With an ascent of 14, a top of 12 and a height of 12, the ink fills
        // rows 2 to 13 of 16.
        EXPECT_GE(ascent - g.top, 0) << "ink above the cell";
        EXPECT_LE(ascent - g.top + g.height, 16) << "ink below the cell";
        for (std::uint8_t bit : g.bits) EXPECT_LE(bit, 1) << "no anti-aliasing";
    }
}

TEST_F(TextTest, MessageDrawsInWhiteInsideItsCells) {
    dev::RenderTarget t;
    t.Create(640, 480, dev::ColorFormat::X8R8G8B8);
    const std::u32string message = Decode(kMessage, std::strlen(kMessage));
    text::DrawString(t, {0, 0, 640, 480}, 0, 0, message, 0xFFFFFF);
    // All 29 characters are full width, so the line is 464 pixels long.
    const int width = 29 * 16;
    EXPECT_EQ(Inked(t, 0, 16, 640, 480), 0) << "below the first row of cells";
    // Column 464 is left out of the check: the last glyph may spill one column past its cell. The
    // per-cell count below allows the same extra column.
    EXPECT_EQ(Inked(t, width + 1, 0, 640, 16), 0) << "right of the last cell";
    for (int cell = 0; cell < 29; ++cell)
        EXPECT_GE(Inked(t, cell * 16, 0, cell * 16 + 17, 16), 4) << cell;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = t.color32()[static_cast<std::size_t>(y * 640 + x)];
            // Only the two pure values may occur, so any blended edge pixel fails.
            EXPECT_TRUE(p == 0 || p == 0xFFFFFF) << x << "," << y;
        }
}

// An inked pixel passes when a neighbour in its own row is inked too. The letter l is a thin
// upright stroke, where a run of one pixel would show most readily.
TEST_F(TextTest, BoldInksEachRunAtLeastTwoPixelsWide) {
    const text::Glyph& g = text::DefaultGlyph(U'l');
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            if (!g.bits[static_cast<std::size_t>(y * g.width + x)]) continue;
            // The bounds tests on x keep the lookup in this row; in the row-major bits, the entry
            // before column 0 belongs to the row above.
            const bool left = x > 0 && g.bits[static_cast<std::size_t>(y * g.width + x - 1)];
            const bool right =
                x + 1 < g.width && g.bits[static_cast<std::size_t>(y * g.width + x + 1)];
            EXPECT_TRUE(left || right) << "a one-pixel run at " << x << "," << y;
        }
    }
}

TEST_F(TextTest, DrawingStaysInsideTheClipAndTheTarget) {
    struct Case {
        int x, y;
        text::Clip clip;
    };
    // The text is 48 pixels wide (8 + 8 + 16 + 16), so from x = 60 only four columns can land in
    // the target. The starts near INT_MAX and INT_MIN catch arithmetic that overflows when an
    // advance or an offset is added. The last two rows take a clip smaller than the target and one
    // that reaches beyond it on all sides.
    const Case cases[] = {
        {-5, -5, {0, 0, 64, 48}},         {60, 40, {0, 0, 64, 48}},
        {-20000, 3, {0, 0, 64, 48}},      {INT_MAX - 3, 3, {0, 0, 64, 48}},
        {3, INT_MIN + 3, {0, 0, 64, 48}}, {0, 0, {10, 4, 30, 12}},
        {0, 0, {-100, -100, 1000, 1000}},
    };
    for (const Case& c : cases) {
        dev::RenderTarget t;
        t.Create(64, 48, dev::ColorFormat::R5G6B5);
        text::DrawString(t, c.clip, c.x, c.y, U"AB環境", 0xFFFF);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                if (t.color16()[static_cast<std::size_t>(y * 64 + x)] != 0) {
                    EXPECT_TRUE(x >= c.clip.left && x < c.clip.right && y >= c.clip.top &&
                                y < c.clip.bottom)
                        << "pixel " << x << "," << y << " for text at " << c.x << "," << c.y;
                }
        // The target knows it was black before the text: the clear back to black must still
        // find every inked pixel.
        t.Clear(0, 0, 64, 48, 0, 1.0f);
        int left = 0;
        for (std::uint16_t p : t.color16()) left += p != 0;
        EXPECT_EQ(left, 0) << "ink left by the clear, text at " << c.x << "," << c.y;
    }
}

TEST_F(TextTest, ReplacementGlyphIsVisible) {
    dev::RenderTarget t;
    t.Create(32, 16, dev::ColorFormat::X8R8G8B8);
    // A lone lead byte decodes to a single replacement character, which must leave ink in the
    // first 8 columns and nowhere else.
    text::DrawString(t, {0, 0, 32, 16}, 0, 0, Decode("\x82", 1), 0xFFFFFF);
    EXPECT_GT(Inked(t, 0, 0, 8, 16), 0);
    EXPECT_EQ(Inked(t, 8, 0, 32, 16), 0) << "one half-width cell";
}

using headless::LibraryTest;

TEST_F(LibraryTest, DrawTextGoesToTheCurrentTarget) {
    EXPECT_EQ(DrawText(0, 0, "A", 0xFFFFFF, 0), -1) << "before start-up";
    ASSERT_EQ(InitLibrary(), 0);
    // RefusalOf forgets the earlier failure first, so the code compared is the one this call
    // records, not one left by the call before start-up. The inner check covers the return value.
    EXPECT_EQ(RefusalOf([] { EXPECT_EQ(DrawText(0, 0, nullptr, 0xFFFFFF, 0), -1); }),
              api::Refusal::NoText);
    EXPECT_EQ(DrawText(0, 0, kMessage, MakeColorValue(255, 255, 255), 0), 0);
    // No draw target has been selected since InitLibrary, so the text is expected on the front
    // screen, while the back buffer is sampled at one point inside the first glyph's cell.
    const auto& front = api::Lib().front;
    int inked = 0;
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y) inked += (front.ReadArgb(x, y) & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_GT(inked, 10) << "the first glyph on the front screen";
    EXPECT_EQ(api::Lib().back.ReadArgb(5, 8) & 0xFFFFFF, 0u);
}

}  // namespace
