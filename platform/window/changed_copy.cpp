// changed_copy.cpp: the compare runs a 64-byte block at a time, from each end of a row; the
// bytes between the first and the last differing block are copied whole.
#include "window/changed_copy.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace window {

namespace {
constexpr std::size_t kBlock = 64;

bool SameBlock(const std::uint8_t* a, const std::uint8_t* b) {
#if defined(__SSE2__)
    const auto load = [](const std::uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    const __m128i d0 = _mm_xor_si128(load(a), load(b));
    const __m128i d1 = _mm_xor_si128(load(a + 16), load(b + 16));
    const __m128i d2 = _mm_xor_si128(load(a + 32), load(b + 32));
    const __m128i d3 = _mm_xor_si128(load(a + 48), load(b + 48));
    const __m128i any = _mm_or_si128(_mm_or_si128(d0, d1), _mm_or_si128(d2, d3));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
#else
    return std::memcmp(a, b, kBlock) == 0;
#endif
}

// The bytes [*first, *end) of a row of n that hold every difference between a and b; false
// when the rows are equal.
bool DifferingBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, std::size_t* first,
                    std::size_t* end) {
    std::size_t lead = 0;
    while (lead + kBlock <= n && SameBlock(a + lead, b + lead)) lead += kBlock;
    if (lead + kBlock > n) {
        // Only a piece shorter than a block is left.
        if (std::memcmp(a + lead, b + lead, n - lead) == 0) return false;
        *first = lead;
        *end = n;
        return true;
    }
    // The block at lead differs, so the scan from the right stops at it at the latest.
    const std::size_t piece = (n - lead) % kBlock;
    std::size_t last = n;
    if (piece == 0 || std::memcmp(a + n - piece, b + n - piece, piece) == 0) {
        last = n - piece;
        while (last > lead + kBlock && SameBlock(a + last - kBlock, b + last - kBlock))
            last -= kBlock;
    }
    *first = lead;
    *end = last;
    return true;
}
}  // namespace

PixelRect CopyChanged(const void* source, int sourcePitch, void* dest, int destPitch, int width,
                      int height, int bytesPerPixel) {
    PixelRect changed{width, height, 0, 0};
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0) return {};
    const std::size_t rowBytes = std::size_t(width) * std::size_t(bytesPerPixel);
    const auto* from = static_cast<const std::uint8_t*>(source);
    auto* to = static_cast<std::uint8_t*>(dest);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* a = from + std::ptrdiff_t(y) * sourcePitch;
        std::uint8_t* b = to + std::ptrdiff_t(y) * destPitch;
        std::size_t first = 0, end = 0;
        if (!DifferingBytes(a, b, rowBytes, &first, &end)) continue;
        std::memcpy(b + first, a + first, end - first);
        changed.left = std::min(changed.left, static_cast<int>(first / bytesPerPixel));
        changed.right =
            std::max(changed.right, static_cast<int>((end + bytesPerPixel - 1) / bytesPerPixel));
        changed.top = std::min(changed.top, y);
        changed.bottom = y + 1;
    }
    return changed.Empty() ? PixelRect{} : changed;
}

}  // namespace window
