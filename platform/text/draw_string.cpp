// draw_string.cpp: glyph bitmaps into a render target, in the target's own pixel format.
#include <algorithm>

#include "text/text.h"

namespace text {

void DrawString(dev::RenderTarget& target, const Clip& clip, int x, int y,
                const std::u32string& str, std::uint32_t color) {
    if (!DefaultFontReady()) return;
    const int left = std::max(clip.left, 0), top = std::max(clip.top, 0);
    const int right = std::min(clip.right, target.width),
              bottom = std::min(clip.bottom, target.height);
    const long long baseline = static_cast<long long>(y) + DefaultFontAscent();
    long long pen = x;  // a long text must not wrap the pen into the visible area
    for (char32_t c : str) {
        if (pen >= right) break;
        const Glyph& g = DefaultGlyph(c);
        // The glyph's box, so that the target's next clear fills it; its other pixels keep the
        // clear value. Clipped here: the pen may lie far outside int.
        const long long gx0 = std::max<long long>(pen + g.left, left),
                        gx1 = std::min<long long>(pen + g.left + g.width, right),
                        gy0 = std::max<long long>(baseline - g.top, top),
                        gy1 = std::min<long long>(baseline - g.top + g.height, bottom);
        if (gx0 < gx1 && gy0 < gy1)
            target.MarkWritten(static_cast<int>(gx0), static_cast<int>(gy0), static_cast<int>(gx1),
                               static_cast<int>(gy1));
        const dev::RenderTarget::Pixels pixels = target.MarkedPixels();
        for (int gy = 0; gy < g.height; ++gy) {
            const long long py = baseline - g.top + gy;
            if (py < top || py >= bottom) continue;
            for (int gx = 0; gx < g.width; ++gx) {
                const long long px = pen + g.left + gx;
                if (px < left || px >= right ||
                    !g.bits[static_cast<std::size_t>(gy * g.width + gx)])
                    continue;
                const std::size_t i =
                    static_cast<std::size_t>(py) * static_cast<std::size_t>(target.width) +
                    static_cast<std::size_t>(px);
                if (target.format == dev::ColorFormat::X8R8G8B8)
                    pixels.color32[i] = color;
                else
                    pixels.color16[i] = static_cast<std::uint16_t>(color);
            }
        }
        pen += g.advance;
    }
}

}  // namespace text
