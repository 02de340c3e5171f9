// bmp_decode.cpp: BMP in every variant the format allows.
//
// SDL2's BMP reader was run over the fixtures of tests/image first. It reads most variants, but
// it sizes its allocation from the header before it knows the pixels are there (a 60-byte file
// that claims 16000 x 16000 pixels costs a gigabyte before the refusal), it takes the unused high
// byte of 32-bit pixels as alpha where Direct3D reads X8R8G8B8, and it fills pixels an RLE
// stream skips with palette entry 0. So the layer reads BMP itself: one decoder, with the
// header checked against the caps and every row and run checked against the bytes that remain.
#include "image/bmp_decode.h"

#include <algorithm>
#include <cstring>

namespace image {

namespace {

std::uint32_t U16(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8);
}
std::uint32_t U32(const std::uint8_t* p) {
    return U16(p) | (U16(p + 2) << 16);
}

enum : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6 };

// A channel of a bit-field pixel: where it sits and how to widen it to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    explicit Channel(std::uint32_t m = 0) : mask(m) {
        if (!mask) return;
        while (!((mask >> shift) & 1)) ++shift;
        max = mask >> shift;
    }
    std::uint32_t Get(std::uint32_t pixel, std::uint32_t absent) const {
        if (!mask) return absent;
        const std::uint64_t v = (pixel & mask) >> shift;
        return std::uint32_t((v * 255 + max / 2) / max);
    }
};

class Writer {
public:
    Writer(Image& out, bool bottomUp) : out_(out), bottomUp_(bottomUp) {}
    void Put(int x, int row, std::uint32_t argb) {
        if (x < 0 || x >= out_.width || row < 0 || row >= out_.height) return;
        const int y = bottomUp_ ? out_.height - 1 - row : row;
        out_.argb[std::size_t(y) * std::size_t(out_.width) + std::size_t(x)] = argb;
    }

private:
    Image& out_;
    bool bottomUp_;
};

// RLE8 and RLE4: runs and absolute stretches per row, with end-of-line, end-of-bitmap and
// delta escapes. Runs that cross the right edge are clipped; a stream that ends early leaves
// the rest of the image as it was (transparent black), as a truncated RLE file means.
void DecodeRle(const std::uint8_t* p, const std::uint8_t* end, bool four,
               const std::uint32_t* palette, std::uint32_t paletteSize, Image& img, Writer& w) {
    const auto colour = [&](std::uint32_t index) {
        return index < paletteSize ? palette[index] : 0xFF000000u;
    };
    int x = 0, row = 0;
    while (end - p >= 2 && row < img.height) {
        const std::uint32_t count = p[0], value = p[1];
        p += 2;
        if (count > 0) {
            for (std::uint32_t i = 0; i < count; ++i, ++x) {
                const std::uint32_t index = four ? ((i & 1) ? value & 15 : value >> 4) : value;
                w.Put(x, row, colour(index));
            }
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++row;
        } else if (value == 1) {  // end of bitmap
            return;
        } else if (value == 2) {  // delta
            if (end - p < 2) return;
            x += p[0];
            row += p[1];
            p += 2;
        } else {  // absolute: `value` pixels, padded to a 16-bit boundary
            const std::size_t bytes = four ? (value + 1) / 2 : value;
            const std::size_t padded = (bytes + 1) & ~std::size_t(1);
            if (std::size_t(end - p) < bytes) return;
            for (std::uint32_t i = 0; i < value; ++i, ++x) {
                const std::uint32_t index = four ? ((i & 1) ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i];
                w.Put(x, row, colour(index));
            }
            p += std::min<std::size_t>(padded, std::size_t(end - p));
        }
    }
}

}  // namespace

ImageError DecodeBmp(const std::uint8_t* data, std::size_t size, Image& out, const char*& detail) {
    detail = "";
    if (size < 14 + 12) return detail = "header", ImageError::Truncated;
    const std::uint32_t pixelOffset = U32(data + 10);
    const std::uint8_t* dib = data + 14;
    const std::uint32_t dibSize = U32(dib);
    if (dibSize < 12 || dibSize > size - 14) return detail = "info header", ImageError::Truncated;

    std::int64_t width = 0, height = 0;
    std::uint32_t bpp = 0, compression = kRgb, colorsUsed = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};
    std::size_t paletteEntry = 4;
    if (dibSize == 12) {  // the old core header: 16-bit sizes, 3-byte palette entries
        width = U16(dib + 4);
        height = std::int16_t(U16(dib + 6));
        bpp = U16(dib + 10);
        paletteEntry = 3;
    } else {
        if (dibSize < 40) return detail = "info header size", ImageError::BadHeader;
        width = std::int32_t(U32(dib + 4));
        height = std::int32_t(U32(dib + 8));
        bpp = U16(dib + 14);
        compression = U32(dib + 16);
        colorsUsed = U32(dib + 32);
        if (dibSize >= 52) {
            for (int i = 0; i < 3; ++i) masks[i] = U32(dib + 40 + 4 * i);
        }
        if (dibSize >= 56) masks[3] = U32(dib + 52);
    }
    const bool bottomUp = height > 0;
    if (height < 0) height = -height;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return detail = "width or height", ImageError::BadHeader;
    if (width * height > kMaxPixels) return ImageError::TooLarge;

    const bool rle = compression == kRle8 || compression == kRle4;
    const bool fields = compression == kBitfields || compression == kAlphaBitfields;
    const bool bppOk = bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
    if (!bppOk) return detail = "bits per pixel", ImageError::BadHeader;
    if ((compression == kRle8 && bpp != 8) || (compression == kRle4 && bpp != 4) ||
        (fields && bpp != 16 && bpp != 32) || (!rle && !fields && compression != kRgb))
        return detail = "compression", ImageError::BadHeader;
    if (rle && !bottomUp) return detail = "top-down RLE", ImageError::BadHeader;

    // Bit fields of a 40-byte header follow it; later headers hold them inside.
    std::size_t after = 14 + std::size_t(dibSize);
    if (fields && dibSize < 52) {
        const std::size_t n = compression == kAlphaBitfields ? 4 : 3;
        if (size < after + 4 * n) return detail = "bit fields", ImageError::Truncated;
        for (std::size_t i = 0; i < n; ++i) masks[i] = U32(data + after + 4 * i);
        after += 4 * n;
    }
    if (!fields) {
        if (bpp == 16) {
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F, masks[3] = 0;
        } else if (bpp == 32) {
            masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF, masks[3] = 0;
        }
    }

    std::uint32_t palette[256];
    std::uint32_t paletteSize = 0;
    if (bpp <= 8) {
        const std::uint32_t full = 1u << bpp;
        paletteSize = colorsUsed == 0 || colorsUsed > full ? full : colorsUsed;
        if (size < after + paletteEntry * paletteSize) {
            // Some writers store fewer entries than they announce; take what is there.
            paletteSize = std::uint32_t((size - after) / paletteEntry);
        }
        for (std::uint32_t i = 0; i < paletteSize; ++i) {
            const std::uint8_t* e = data + after + paletteEntry * i;
            palette[i] =
                0xFF000000u | (std::uint32_t(e[2]) << 16) | (std::uint32_t(e[1]) << 8) | e[0];
        }
    }
    if (pixelOffset >= size) return detail = "pixel data", ImageError::Truncated;

    Image img;
    img.width = int(width);
    img.height = int(height);
    Writer w(img, bottomUp);
    const std::uint8_t* pixels = data + pixelOffset;
    if (rle) {
        img.argb.assign(std::size_t(width * height), 0u);
        DecodeRle(pixels, data + size, compression == kRle4, palette, paletteSize, img, w);
        out = std::move(img);
        return ImageError::Ok;
    }

    const std::size_t rowBytes = ((std::size_t(width) * bpp + 31) / 32) * 4;
    if ((size - pixelOffset) / rowBytes < std::size_t(height))
        return detail = "pixel rows", ImageError::Truncated;
    img.argb.assign(std::size_t(width * height), 0u);
    const Channel r(masks[0]), g(masks[1]), b(masks[2]), a(masks[3]);
    bool anyAlpha = false;
    for (int row = 0; row < img.height; ++row) {
        const std::uint8_t* src = pixels + rowBytes * std::size_t(row);
        for (int x = 0; x < img.width; ++x) {
            std::uint32_t argb = 0;
            if (bpp <= 8) {
                const std::size_t bit = std::size_t(x) * bpp;
                const std::uint32_t index =
                    (src[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                argb = index < paletteSize ? palette[index] : 0xFF000000u;
            } else if (bpp == 24) {
                const std::uint8_t* e = src + 3 * std::size_t(x);
                argb =
                    0xFF000000u | (std::uint32_t(e[2]) << 16) | (std::uint32_t(e[1]) << 8) | e[0];
            } else {
                const std::uint32_t px =
                    bpp == 16 ? U16(src + 2 * std::size_t(x)) : U32(src + 4 * std::size_t(x));
                const std::uint32_t alpha = a.Get(px, 255);
                if (a.mask && alpha) anyAlpha = true;
                argb = (alpha << 24) | (r.Get(px, 0) << 16) | (g.Get(px, 0) << 8) | b.Get(px, 0);
            }
            w.Put(x, row, argb);
        }
    }
    // An alpha channel that is zero everywhere was never meant as one: the image is opaque.
    if (a.mask && !anyAlpha)
        for (std::uint32_t& px : img.argb) px |= 0xFF000000u;
    out = std::move(img);
    return ImageError::Ok;
}

}  // namespace image
