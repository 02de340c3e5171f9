// render_target.h: colour and depth surfaces in memory.
//
// Colour is 32-bit X8R8G8B8 (stored as 0xAARRGGBB, alpha kept) or 16-bit R5G6B5, chosen by the
// desktop format; depth is always D16 (0 near, 0xFFFF far). Pixels are row-major, top row first.
//
// A target remembers the last whole-target clear value and, for each band of kBandRows rows, the
// columns written since: a clear with the same value then fills only those. The buffers are
// therefore private: every write goes through a call that widens the written columns
// (MarkWritten, WriteArgb) or drops what the target knows (the Writable accessors).
#pragma once

#include <cstdint>
#include <vector>

namespace dev {

enum class ColorFormat : std::uint8_t { X8R8G8B8, R5G6B5 };

class RenderTarget {
public:
    static constexpr int kBandRows = 16;

    int width = 0;
    int height = 0;
    ColorFormat format = ColorFormat::X8R8G8B8;

    void Create(int w, int h, ColorFormat f);
    // Fills colour (given as 0xAARRGGBB, converted to the format) and depth (0..1 -> D16)
    // inside [left, right) x [top, bottom), clipped to the target.
    void Clear(int left, int top, int right, int bottom, std::uint32_t argb, float z);

    // Clear in two steps, for a caller that shares the bands out among threads: the plan on one
    // thread, then each band of it once, any band on any thread.
    struct ClearPlan {
        int left = 0, top = 0, right = 0, bottom = 0;  // clipped
        int firstBand = 0, bands = 0;                  // bands of kBandRows target rows
        std::uint32_t color = 0;                       // as the format stores it
        std::uint16_t depth = 0;
        enum class Mode : std::uint8_t { Fill, Written, FillAndWiden, FillAndForget } mode{};
    };
    ClearPlan PlanClear(int left, int top, int right, int bottom, std::uint32_t argb, float z);
    void ClearBand(const ClearPlan& plan, int band);

    std::uint32_t ReadArgb(int x, int y) const;  // the pixel as 0xAARRGGBB (16-bit expanded)
    void WriteArgb(int x, int y, std::uint32_t argb);

    const std::vector<std::uint32_t>& color32() const { return color32_; }
    const std::vector<std::uint16_t>& color16() const { return color16_; }
    const std::vector<std::uint16_t>& depth() const { return depth_; }
    // For writes the target cannot follow: it forgets its clear value, and the next clear fills
    // everything.
    std::vector<std::uint32_t>& WritableColor32();
    std::vector<std::uint16_t>& WritableColor16();
    std::vector<std::uint16_t>& WritableDepth();

    // The writes a caller makes through Pixels() must lie inside rectangles it marked first.
    void MarkWritten(int left, int top, int right, int bottom);
    struct Pixels {
        std::uint32_t* color32;
        std::uint16_t* color16;
        std::uint16_t* depth;
    };
    Pixels MarkedPixels() { return {color32_.data(), color16_.data(), depth_.data()}; }

private:
    // Every pixel of band b outside columns [x0, x1) of written_[b] holds clearColor_ and
    // clearDepth_, while Known().
    struct Span {
        int x0, x1;
    };
    bool Known() const;
    void Forget() { known_ = false; }

    std::vector<std::uint32_t> color32_;  // width * height, when format is X8R8G8B8
    std::vector<std::uint16_t> color16_;  // width * height, when format is R5G6B5
    std::vector<std::uint16_t> depth_;    // width * height, D16; may be empty
    bool known_ = false;
    // What the clear value was known for: width, height and format are public fields.
    int knownWidth_ = 0, knownHeight_ = 0;
    ColorFormat knownFormat_ = ColorFormat::X8R8G8B8;
    std::uint32_t clearColor_ = 0;
    std::uint16_t clearDepth_ = 0;
    std::vector<Span> written_;  // per band
};

// 8-bit components cut down to the format's bit widths, packed as the format stores them.
std::uint32_t PackColor(ColorFormat f, int r, int g, int b);
std::uint16_t ToD16(float z);  // clamped to 0..1, round to nearest; NaN 0 as in the pixel path

}  // namespace dev
