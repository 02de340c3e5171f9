// render_target.cpp: colour and depth surfaces in memory, and the two colour formats the desktop
// can give the back buffer. Every pixel access converts through the same pack and expand rules,
// so a 16-bit target reads back exactly what a 16-bit screen would show.
#include "device/target/render_target.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace dev {

namespace {
std::uint32_t Expand565(std::uint16_t p) {
    const std::uint32_t r5 = (p >> 11) & 0x1F, g6 = (p >> 5) & 0x3F, b5 = p & 0x1F;
    const std::uint32_t r = (r5 << 3) | (r5 >> 2), g = (g6 << 2) | (g6 >> 4),
                        b = (b5 << 3) | (b5 >> 2);
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// Sixteen bytes a store: clears write the whole frame and the compiler leaves a fill of
// unknown length one element at a time.
template <typename T>
void FillRow(T* p, std::size_t n, T value) {
    static_assert(16 % sizeof(T) == 0);
    constexpr std::size_t kPerStore = 16 / sizeof(T);
    T pattern[kPerStore];
    std::fill_n(pattern, kPerStore, value);
    __m128i v;
    std::memcpy(&v, pattern, sizeof v);
    std::size_t i = 0;
    for (; i + kPerStore <= n; i += kPerStore)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
    for (; i < n; ++i) p[i] = value;
}

std::uint16_t Pack565(std::uint32_t argb) {
    return static_cast<std::uint16_t>(
        PackColor(ColorFormat::R5G6B5, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF));
}
}  // namespace

void RenderTarget::Create(int w, int h, ColorFormat f) {
    width = std::max(w, 0);
    height = std::max(h, 0);
    format = f;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    color32.assign(f == ColorFormat::X8R8G8B8 ? count : 0, 0);
    color16.assign(f == ColorFormat::R5G6B5 ? count : 0, 0);
    depth.assign(count, 0xFFFF);
}

void RenderTarget::Clear(int left, int top, int right, int bottom, std::uint32_t argb, float z) {
    left = std::clamp(left, 0, width);
    right = std::clamp(right, 0, width);
    top = std::clamp(top, 0, height);
    bottom = std::clamp(bottom, 0, height);
    if (left >= right || top >= bottom) return;
    const std::uint16_t d = ToD16(z);
    const std::uint16_t c16 = Pack565(argb);
    for (int y = top; y < bottom; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        const std::size_t n = static_cast<std::size_t>(right - left);
        if (format == ColorFormat::X8R8G8B8)
            FillRow(color32.data() + row + left, n, argb);
        else
            FillRow(color16.data() + row + left, n, c16);
        FillRow(depth.data() + row + left, n, d);
    }
}

std::uint32_t RenderTarget::ReadArgb(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x;
    return format == ColorFormat::X8R8G8B8 ? color32[i] : Expand565(color16[i]);
}

void RenderTarget::WriteArgb(int x, int y, std::uint32_t argb) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x;
    if (format == ColorFormat::X8R8G8B8)
        color32[i] = argb;
    else
        color16[i] = Pack565(argb);
}

std::uint32_t PackColor(ColorFormat f, int r, int g, int b) {
    const std::uint32_t r8 = static_cast<std::uint32_t>(std::clamp(r, 0, 255));
    const std::uint32_t g8 = static_cast<std::uint32_t>(std::clamp(g, 0, 255));
    const std::uint32_t b8 = static_cast<std::uint32_t>(std::clamp(b, 0, 255));
    if (f == ColorFormat::R5G6B5) return ((r8 >> 3) << 11) | ((g8 >> 2) << 5) | (b8 >> 3);
    return (r8 << 16) | (g8 << 8) | b8;
}

std::uint16_t ToD16(float z) {
    // The float-to-unsigned-normalised rule every pixel's depth goes through: NaN becomes 0,
    // like a NaN a program writes, so a cleared and a drawn NaN depth are the same value.
    const float clamped = z > 0.0f ? (z < 1.0f ? z : 1.0f) : 0.0f;
    return static_cast<std::uint16_t>(std::lround(clamped * 65535.0f));
}

}  // namespace dev
