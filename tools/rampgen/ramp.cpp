#include "ramp.h"

namespace rampgen {

namespace {
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
}  // namespace

std::uint8_t ToneAt(int texel) {
    std::uint8_t grey = kBands[0].grey;
    for (const Band& b : kBands)
        if (texel >= b.firstTexel) grey = b.grey;
    return grey;
}

std::vector<std::uint8_t> BuildRampBmp() {
    const std::uint32_t rowBytes = (kWidth * 3 + 3) & ~3u;
    const std::uint32_t pixelBytes = rowBytes * kHeight;
    const std::uint32_t headerBytes = 14 + 40;
    std::vector<std::uint8_t> out;
    out.reserve(headerBytes + pixelBytes);
    // File header.
    out.push_back('B');
    out.push_back('M');
    Put32(out, headerBytes + pixelBytes);
    Put32(out, 0);
    Put32(out, headerBytes);
    // BITMAPINFOHEADER: positive height, so rows run bottom-up; no compression.
    Put32(out, 40);
    Put32(out, kWidth);
    Put32(out, kHeight);
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);
    Put32(out, pixelBytes);
    Put32(out, 2835);  // 72 dpi
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t g = ToneAt(x);
            out.insert(out.end(), {g, g, g});  // b, g, r
        }
        out.resize(out.size() + (rowBytes - kWidth * 3), 0);
    }
    return out;
}

}  // namespace rampgen
