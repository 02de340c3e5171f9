// render_target.h: colour and depth surfaces in memory.
//
// Colour is 32-bit X8R8G8B8 (stored as 0xAARRGGBB, alpha kept) or 16-bit R5G6B5, chosen by the
// desktop format; depth is always D16 (0 near, 0xFFFF far). Pixels are row-major, top row first.
#pragma once

#include <cstdint>
#include <vector>

namespace dev {

enum class ColorFormat : std::uint8_t { X8R8G8B8, R5G6B5 };

struct RenderTarget {
    int width = 0;
    int height = 0;
    ColorFormat format = ColorFormat::X8R8G8B8;
    std::vector<std::uint32_t> color32;  // width * height, when format is X8R8G8B8
    std::vector<std::uint16_t> color16;  // width * height, when format is R5G6B5
    std::vector<std::uint16_t> depth;    // width * height, D16

    void Create(int w, int h, ColorFormat f);
    // Fills colour (given as 0xAARRGGBB, converted to the format) and depth (0..1 -> D16)
    // inside [left, right) x [top, bottom), clipped to the target.
    void Clear(int left, int top, int right, int bottom, std::uint32_t argb, float z);
    std::uint32_t ReadArgb(int x, int y) const;  // the pixel as 0xAARRGGBB (16-bit expanded)
    void WriteArgb(int x, int y, std::uint32_t argb);
};

// 8-bit components cut down to the format's bit widths, packed as the format stores them.
std::uint32_t PackColor(ColorFormat f, int r, int g, int b);
std::uint16_t ToD16(float z);  // clamped to 0..1, round to nearest; NaN 0 as in the pixel path

}  // namespace dev
