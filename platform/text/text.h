// text.h: the library's default font and text drawn into render targets.
//
// The default font is a fixed-pitch Japanese Gothic face found through fontconfig, rasterised
// by FreeType at 16 pixels without anti-aliasing and made bold (weight 600) by overstriking
// each glyph one pixel to the right. Text arrives as Shift-JIS (code page 932) and is decoded
// with iconv; bytes that do not decode become one replacement glyph each and decoding never
// reads past the end of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/target/render_target.h"

namespace text {

constexpr int kDefaultFontHeight = 16;
constexpr char32_t kReplacement = 0xFFFD;

struct Glyph {
    int width = 0, height = 0;
    int left = 0, top = 0;           // bitmap offset from the pen, top above the baseline
    int advance = 0;                 // pen step, pixels
    std::vector<std::uint8_t> bits;  // width * height, 1 where the glyph is inked
};

struct Clip {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

// Code points of a Shift-JIS text of `size` bytes; undecodable bytes become kReplacement.
std::u32string DecodeShiftJis(const char* bytes, std::size_t size);

// The default font, made on first use. False (logged once) when no face can be loaded.
bool DefaultFontReady();
const Glyph& DefaultGlyph(char32_t codePoint);
int DefaultFontAscent();  // baseline below the cell's top
void ReleaseFonts();

// Draws the text with the top-left corner of its first cell at (x, y), pixels written as the
// raw `color` of the target's format, inside `clip` and the target.
void DrawString(dev::RenderTarget& target, const Clip& clip, int x, int y,
                const std::u32string& text, std::uint32_t color);

}  // namespace text
