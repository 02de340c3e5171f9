// The image layer: every BMP variant from fixtures built here, the SDL2_image formats, and the
// refusals of corrupt, truncated and oversized data.
#include "image/image.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/log.h"
#include "support/corpus.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low 16 bits, low byte first as BMP fields are stored; higher bits are dropped
// without complaint, so 0x12345 goes out as 45 23.
void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
// Low half first, then high half, which makes four little-endian bytes: 0x11223344 is written 44
// 33 22 11.
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Values for the header's compression field. With a 40-byte header the last two also decide how
// many channel masks follow it: three for kBitfields, four for kAlphaBitfields.
constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;

// Colours as 0xAARRGGBB, the packing the decoded texels are compared in. EncodeBmp repeats these
// four entries to fill a bigger table, so index p stands for entry p % 4.
const std::uint32_t kPalette[4] = {0xFF102030, 0xFFF0E0D0, 0xFF00FF00, 0xFF8040C0};

// A BMP of `bpp` bits from raw pixel values (palette indices, or the packed pixel for 16 and
// 32 bits), laid out as the variant asks.
struct Variant {
    // Used as the trace label and as the name handed to the decoder.
    const char* label;
    int bpp;
    std::uint32_t compression;
    // Selects the layout: 12 means 16-bit dimensions and three-byte palette entries, 40 puts any
    // masks after the header, and larger sizes hold the masks inside it.
    int dibSize;  // 12, 40, 108 or 124
    // Stored as a negative height. The 12-byte branch writes the height without a sign, so keep
    // this false there or the rows will be flipped with nothing in the file to say so.
    bool topDown;
    // Order is red, green, blue, alpha; a zero alpha mask means the pixels carry no alpha. For
    // kRgb with a 40-byte header the masks are not written and only tell Expected where the
    // channels lie.
    std::uint32_t masks[4];
};

// Builds the info header, masks and palette first, then the rows, and the 14-byte file header
// last, because that one needs the sizes of both. `raw` holds width * height values, top row first
// whatever the variant's row order, and indices must be below 1 << bpp.
Bytes EncodeBmp(const Variant& v, int width, int height, const std::vector<std::uint32_t>& raw) {
    Bytes dib;
    if (v.dibSize == 12) {
        Put32(dib, 12);
        Put16(dib, std::uint32_t(width));
        Put16(dib, std::uint32_t(height));
        Put16(dib, 1);
        Put16(dib, std::uint32_t(v.bpp));
    } else {
        Put32(dib, std::uint32_t(v.dibSize));
        Put32(dib, std::uint32_t(width));
        // The cast keeps the two's complement bits, so a top-down height of 3 is stored as
        // 0xFFFFFFFD.
        Put32(dib, std::uint32_t(v.topDown ? -height : height));
        Put16(dib, 1);
        Put16(dib, std::uint32_t(v.bpp));
        Put32(dib, v.compression);
        for (int i = 0; i < 5; ++i)
            Put32(dib, 0);  // image size, resolution, colours used/important
        // The four masks land at offset 40 of the larger headers. Zeros then fill the header up to
        // its declared size, without which the palette or pixels would start too early.
        if (v.dibSize > 40)
            for (std::uint32_t m : v.masks) Put32(dib, m);
        while (dib.size() < std::size_t(v.dibSize)) dib.push_back(0);
    }
    // Here the masks trail the header instead of belonging to it. They still count in dib.size(),
    // so the pixel offset written below moves past them.
    if (v.dibSize == 40 && (v.compression == kBitfields || v.compression == kAlphaBitfields))
        for (int i = 0; i < (v.compression == kAlphaBitfields ? 4 : 3); ++i) Put32(dib, v.masks[i]);
    // The colours-used field stays 0, which in BMP stands for a full table, so 1 << bpp entries
    // must be written: 2, 16 or 256. Each is blue, green, red, plus a reserved byte except with
    // the 12-byte header.
    if (v.bpp <= 8)
        for (int i = 0; i < (1 << v.bpp); ++i) {
            const std::uint32_t c = kPalette[i % 4];
            dib.push_back(std::uint8_t(c)), dib.push_back(std::uint8_t(c >> 8));
            dib.push_back(std::uint8_t(c >> 16));
            if (v.dibSize != 12) dib.push_back(0);
        }
    Bytes rows;
    // Rounds each row up to a multiple of four bytes. Width 5 at 24 bits is 120 bits: (120 + 31) /
    // 32 = 4 words, so 16 bytes for 15 bytes of pixels.
    const std::size_t rowBytes = ((std::size_t(width) * std::size_t(v.bpp) + 31) / 32) * 4;
    for (int r = 0; r < height; ++r) {
        // BMP rows normally run from the bottom up: with height 3, file row 0 takes image row 2.
        const int y = v.topDown ? r : height - 1 - r;
        Bytes row(rowBytes, 0);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = raw[std::size_t(y * width + x)];
            const std::size_t bit = std::size_t(x) * std::size_t(v.bpp);
            if (v.bpp <= 8) {
                // The leftmost pixel takes the highest bits of a byte. At 4 bits, x = 0 shifts by
                // 4 and x = 1 by 0. The OR relies on the row starting zeroed and on p fitting in
                // bpp bits; a larger p would spill into its neighbour.
                row[bit / 8] |= std::uint8_t(p << (8 - v.bpp - bit % 8));
            } else {
                // Whole-byte pixels go out low byte first, so a 24-bit 0xRRGGBB becomes blue,
                // green, red.
                for (int k = 0; k < v.bpp / 8; ++k)
                    row[bit / 8 + std::size_t(k)] = std::uint8_t(p >> (8 * k));
            }
        }
        rows.insert(rows.end(), row.begin(), row.end());
    }
    Bytes file = {'B', 'M'};
    Put32(file, std::uint32_t(14 + dib.size() + rows.size()));
    Put32(file, 0);
    // Offset from the start of the file to the rows: 14 bytes of file header plus everything in
    // `dib`. A plain 24-bit file gets 14 + 40 = 54.
    Put32(file, std::uint32_t(14 + dib.size()));
    file.insert(file.end(), dib.begin(), dib.end());
    file.insert(file.end(), rows.begin(), rows.end());
    return file;
}

// What a raw pixel should decode to, computed independently of the decoder's channel code.
std::uint32_t Expected(const Variant& v, std::uint32_t p) {
    if (v.bpp <= 8) return kPalette[p % 4];
    // Needs p below 1 << 24, since bits above that would leak into the alpha byte.
    if (v.bpp == 24) return 0xFF000000u | p;
    // Scales a field of any width to 0..255 with rounding. For mask 0xF800 the shift is 11 and the
    // maximum 31, so a field value of 16 gives 16 * 255 / 31 = 131.6, which becomes 132. A missing
    // mask yields `absent` and also keeps the shift loop from running on zero. The mask's bits
    // must be contiguous for the maximum to be right.
    const auto channel = [&](std::uint32_t mask, std::uint32_t absent) -> std::uint32_t {
        if (!mask) return absent;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        const double max = double(mask >> shift);
        return std::uint32_t(double((p & mask) >> shift) * 255.0 / max + 0.5);
    };
    return (channel(v.masks[3], 255) << 24) | (channel(v.masks[0], 0) << 16) |
           (channel(v.masks[1], 0) << 8) | channel(v.masks[2], 0);
}

// Takes each variant from raw values through EncodeBmp and Decode and compares every texel with
// Expected, so a failure names the variant and the pixel.
TEST(ImageBmp, EveryUncompressedVariantDecodes) {
    const Variant variants[] = {
        {"1-bit", 1, kRgb, 40, false, {}},
        {"1-bit core header", 1, kRgb, 12, false, {}},
        {"4-bit", 4, kRgb, 40, false, {}},
        {"8-bit top-down", 8, kRgb, 40, true, {}},
        {"8-bit core header", 8, kRgb, 12, false, {}},
        {"16-bit 555", 16, kRgb, 40, false, {0x7C00, 0x03E0, 0x001F, 0}},
        {"16-bit 565 bit fields", 16, kBitfields, 40, false, {0xF800, 0x07E0, 0x001F, 0}},
        {"16-bit 4444 alpha bit fields",
         16,
         kAlphaBitfields,
         40,
         false,
         {0x0F00, 0x00F0, 0x000F, 0xF000}},
        {"24-bit", 24, kRgb, 40, false, {}},
        {"24-bit top-down", 24, kRgb, 40, true, {}},
        {"32-bit, high byte unused", 32, kRgb, 40, false, {0xFF0000, 0xFF00, 0xFF, 0}},
        {"32-bit v5 header with alpha",
         32,
         kBitfields,
         124,
         false,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
        {"32-bit v4 header, odd masks",
         32,
         kBitfields,
         108,
         true,
         {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}},
    };
    constexpr int kW = 5, kH = 3;  // an odd width exercises the row padding
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.label);
        std::vector<std::uint32_t> raw(kW * kH);
        for (int i = 0; i < kW * kH; ++i) {
            // The unsigned product wraps, which spreads the small index over all 32 bits. Pixel 0
            // stays 0, so black is covered too.
            const std::uint32_t seed = std::uint32_t(i) * 2654435761u;
            // Cuts the value to what the depth can hold: indices 0..1 or 0..3 for palettes, the
            // top 16 or 24 bits of the seed otherwise. EncodeBmp and Expected both depend on these
            // limits.
            raw[std::size_t(i)] = v.bpp <= 8    ? std::uint32_t(i) % (v.bpp == 1 ? 2 : 4)
                                  : v.bpp == 16 ? seed >> 16
                                  : v.bpp == 24 ? seed >> 8
                                                : seed;
        }
        // 32-bit pixels must not all have a zero alpha field, or the image counts as opaque.
        if (v.masks[3]) raw[0] |= v.masks[3];
        const Bytes file = EncodeBmp(v, kW, kH, raw);
        image::Image img;
        ASSERT_EQ(image::Decode(file.data(), file.size(), v.label, img), image::ImageError::Ok);
        // The size checks are fatal because the loop below indexes kW * kH texels.
        ASSERT_EQ(img.width, kW);
        ASSERT_EQ(img.height, kH);
        for (int i = 0; i < kW * kH; ++i) {
            const std::uint32_t expected = v.bpp == 32 && !v.masks[3]
                                               ? Expected(v, raw[std::size_t(i)]) | 0xFF000000u
                                               : Expected(v, raw[std::size_t(i)]);
            EXPECT_EQ(img.argb[std::size_t(i)], expected) << "pixel " << i;
        }
    }
}

// SDL2's own BMP reader as an independent oracle, on the variants where its conventions are ours
// (it reads the unused byte of 32-bit pixels as alpha and widens 16-bit channels by bit copying)
// and on real files.
std::vector<std::uint32_t> DecodeWithSdl(const Bytes& file) {
    // The final 1 makes SDL close the stream itself. An unreadable file yields an empty vector,
    // which the caller must tell apart from a real result.
    SDL_Surface* s = SDL_LoadBMP_RW(SDL_RWFromConstMem(file.data(), int(file.size())), 1);
    if (!s) return {};
    // This format packs each pixel in a native 32-bit word as 0xAARRGGBB, which lets the result be
    // compared with Image::argb directly.
    SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(s);
    std::vector<std::uint32_t> texels;
    for (int y = 0; y < c->h; ++y) {
        // Steps by pitch, not by width, since SDL may pad its rows; copying the surface as one
        // block could pull that padding in.
        const auto* row = reinterpret_cast<const std::uint32_t*>(
            static_cast<const std::uint8_t*>(c->pixels) + y * c->pitch);
        texels.insert(texels.end(), row, row + c->w);
    }
    SDL_FreeSurface(c);
    return texels;
}

TEST(ImageBmp, AgreesWithSdlsReader) {
    std::vector<std::pair<std::string, Bytes>> files;
    const Variant variants[] = {
        {"1-bit", 1, kRgb, 40, false, {}},
        {"4-bit top-down", 4, kRgb, 40, true, {}},
        {"8-bit core header", 8, kRgb, 12, false, {}},
        {"24-bit", 24, kRgb, 40, false, {}},
        {"24-bit top-down", 24, kRgb, 40, true, {}},
    };
    for (const Variant& v : variants) {
        std::vector<std::uint32_t> raw(7 * 5);
        // Palette indices stay within the colours available: modulo 2 for 1 bit, modulo 4 for 4
        // and 8 bits. At i = 4 the sum is 28 + 1 = 29, giving index 1. The 24-bit product is cut
        // to 32 bits before the shift, leaving 24.
        for (std::size_t i = 0; i < raw.size(); ++i)
            raw[i] = v.bpp <= 8 ? std::uint32_t(i * 7 + i / 3) % (1u << std::min(v.bpp, 2))
                                : std::uint32_t(i * 2654435761u) >> 8;
        files.emplace_back(v.label, EncodeBmp(v, 7, 5, raw));
    }
    for (const char* name : {"/x/dxsdk/tiger.bmp"}) {
        std::vector<std::uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(core::ReadFile(std::string(TOON_CORPUS_DIR) + name, bytes, error)) << error;
        files.emplace_back(name, bytes);
    }
    for (const auto& [label, file] : files) {
        SCOPED_TRACE(label);
        image::Image img;
        ASSERT_EQ(image::Decode(file.data(), file.size(), label, img), image::ImageError::Ok);
        const std::vector<std::uint32_t> oracle = DecodeWithSdl(file);
        // Separates a failure of SDL's own reader from a disagreement between the two decoders.
        ASSERT_FALSE(oracle.empty()) << SDL_GetError();
        EXPECT_EQ(img.argb, oracle);
    }
}

// A 32-bit alpha field that is zero everywhere is an exporter's habit, not transparency.
TEST(ImageBmp, AllZeroAlphaMeansOpaque) {
    // The header does declare an alpha mask, so it is the pixel values alone, both with a zero top
    // byte, that trigger the opaque reading. The colour bits must come through untouched.
    const Variant v = {"zero alpha", 32,    kBitfields,
                       124,          false, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}};
    const Bytes file = EncodeBmp(v, 2, 1, {0x00123456, 0x00ABCDEF});
    image::Image img;
    ASSERT_EQ(image::Decode(file.data(), file.size(), "bmp", img), image::ImageError::Ok);
    EXPECT_EQ(img.argb, (std::vector<std::uint32_t>{0xFF123456, 0xFFABCDEF}));
}

// RLE files from hand-laid runs: runs, absolute stretches with padding, delta, end of line and
// end of bitmap; a run past the right edge is clipped, skipped pixels stay transparent black.
TEST(ImageBmp, RunLengthVariantsDecode) {
    struct Case {
        const char* label;
        int bpp, width, height;
        // Byte pairs of count and value. A count of 0 is an escape: 0 ends the line, 1 ends the
        // bitmap, 2 moves right and up by the next two bytes, and 3 or more copies that many
        // indices, padded to an even byte count.
        Bytes runs;
        std::vector<std::uint32_t> topDownIndices;  // 99 = skipped
    };
    // Runs fill the bottom row first, while the expected indices list the top row first. In the
    // delta case 0, 2, 1, 1 moves to x = 1 of the upper row, and the run of six 2s is cut to the
    // two pixels left. In RLE4 the run 5, 0x12 alternates its nibbles: 1, 2, 1, 2, 1.
    const Case cases[] = {
        {"RLE8",
         8,
         4,
         2,
         {2, 1, 1, 2, 1, 3, 0, 0, /* row 1 */ 0, 3, 1, 2, 3, 0, 1, 0, 0, 0, 0, 1},
         {1, 2, 3, 0, 1, 1, 2, 3}},
        {"RLE8 delta and clipped run", 8, 3, 2, {0, 2, 1, 1, 6, 2, 0, 1}, {99, 2, 2, 99, 99, 99}},
        {"RLE4",
         4,
         5,
         2,
         {5, 0x12, 0, 0, /* row 1 */ 0, 5, 0x30, 0x12, 0x30, 0, 0, 1},
         {3, 0, 1, 2, 3, 1, 2, 1, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes file = {'B', 'M'};
        Bytes dib;
        // The file is laid out by hand because EncodeBmp can only write uncompressed rows.
        Put32(dib, 40), Put32(dib, std::uint32_t(c.width)), Put32(dib, std::uint32_t(c.height));
        Put16(dib, 1), Put16(dib, std::uint32_t(c.bpp));
        Put32(dib, c.bpp == 8 ? kRle8 : kRle4);
        Put32(dib, std::uint32_t(c.runs.size())), Put32(dib, 0), Put32(dib, 0);
        // Unlike EncodeBmp, this states a colour count, so the table holds just four entries and
        // the runs start at 14 + 40 + 16 = 70.
        Put32(dib, 4), Put32(dib, 0);  // four palette entries
        for (std::uint32_t col : kPalette) Put32(dib, col & 0xFFFFFF);
        Put32(file, std::uint32_t(14 + dib.size() + c.runs.size()));
        Put32(file, 0);
        Put32(file, std::uint32_t(14 + dib.size()));
        file.insert(file.end(), dib.begin(), dib.end());
        file.insert(file.end(), c.runs.begin(), c.runs.end());
        image::Image img;
        ASSERT_EQ(image::Decode(file.data(), file.size(), c.label, img), image::ImageError::Ok);
        ASSERT_EQ(img.argb.size(), c.topDownIndices.size());
        for (std::size_t i = 0; i < img.argb.size(); ++i) {
            const std::uint32_t index = c.topDownIndices[i];
            // Skipped pixels must be 0 in all four channels, not palette entry 0, which is opaque.
            EXPECT_EQ(img.argb[i], index == 99 ? 0u : kPalette[index]) << "pixel " << i;
        }
    }
}

TEST(ImageRefusals, CorruptAndOversizedDataGiveOneLogLine) {
    const Variant v24 = {"24", 24, kRgb, 40, false, {}};
    // The sound file the BMP cases are damaged from: 12 bytes per padded row, 36 for three rows,
    // 90 in total. Dropping the last byte is thus enough to cut a row short.
    const Bytes good = EncodeBmp(v24, 3, 3, std::vector<std::uint32_t>(9, 0x123456));
    // Returns a copy of the good file with four little-endian bytes replaced at a file offset: 10
    // is the pixel offset, 14 the header size, 18 the width, 22 the height and 28 the bit depth.
    // At 28 the write also covers the low half of the compression field, which stays 0.
    auto patched = [&](std::size_t at, std::uint32_t value) {
        Bytes b = good;
        for (int k = 0; k < 4; ++k) b[at + std::size_t(k)] = std::uint8_t(value >> (8 * k));
        return b;
    };
    // Width and height are both raised. The rows are missing here as well, yet TooLarge is
    // expected, so the size limit has to be applied before the row data is measured. With only the
    // width raised the answer is Truncated.
    Bytes huge = patched(18, 16000);
    for (int k = 0; k < 4; ++k) huge[22 + std::size_t(k)] = std::uint8_t(16000u >> (8 * k));
    Bytes png = {0x89, 'P',  'N',  'G',  '\r', '\n', 0x1a, '\n', 0,    0, 0, 13, 'I', 'H', 'D',
                 'R',  0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 8, 6, 0,  0,   0};
    Bytes pngCut = png;
    // The 29 bytes above stop before the chunk's checksum; resizing to 33 adds it as four zeros.
    pngCut.resize(33);  // signature and a whole IHDR chunk, nothing after
    pngCut[16] = pngCut[20] = 0;
    for (std::size_t i : {17, 18, 21, 22}) pngCut[i] = 0;
    pngCut[19] = pngCut[23] = 4;  // 4 x 4
    // Opens a data chunk that claims 20 bytes and supplies none.
    pngCut.insert(pngCut.end(), {0, 0, 0, 20, 'I', 'D', 'A', 'T'});
    Bytes tga(18, 0);
    // Byte 2 set to 2 means uncompressed true colour, bytes 12 to 15 are width and height, and
    // byte 16 is the depth.
    tga[2] = 2, tga[12] = tga[13] = tga[14] = tga[15] = 0xFF, tga[16] = 32;
    Bytes smallTga = tga;
    smallTga[13] = smallTga[15] = 0;  // 255 x 255 claimed, no pixels given
    struct Case {
        const char* label;
        Bytes bytes;
        image::ImageError expected;
    };
    const Case cases[] = {
        {"empty", {}, image::ImageError::Empty},
        {"unknown", {'G', 'I', 'F', '8', '9', 'a'}, image::ImageError::UnknownFormat},
        {"BMP magic only", {'B', 'M'}, image::ImageError::Truncated},
        {"BMP rows cut short", Bytes(good.begin(), good.end() - 1), image::ImageError::Truncated},
        {"BMP width 0", patched(18, 0), image::ImageError::BadHeader},
        {"BMP wider than its rows", patched(18, 16000), image::ImageError::Truncated},
        {"BMP 16000 x 16000", huge, image::ImageError::TooLarge},
        {"BMP 7 bits", patched(28, 7), image::ImageError::BadHeader},
        {"BMP pixel offset past the end", patched(10, 0xFFFFFF), image::ImageError::Truncated},
        {"BMP info header larger than file", patched(14, 5000), image::ImageError::Truncated},
        {"PNG claiming 2^31 pixels a side", png, image::ImageError::BadHeader},
        {"PNG ending before IEND (SDL2_image would loop on it)", pngCut,
         image::ImageError::Truncated},
        {"TGA claiming 65535 x 65535", tga, image::ImageError::BadHeader},
        {"TGA without its pixels", smallTga, image::ImageError::Truncated},
        {"JPEG without a frame", {0xFF, 0xD8, 0xFF, 0xD9}, image::ImageError::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        image::Image img;
        // A marker that none of the fixtures claims as its width, so a decode that wrote to the
        // image before refusing would show up below.
        img.width = 7;
        core::LogCaptureBegin();
        EXPECT_EQ(image::Decode(c.bytes.data(), c.bytes.size(), "fixture", img), c.expected);
        const std::string log = core::LogCaptureEnd();
        // Exactly one newline means one message per refusal: neither silence nor a second line
        // from a deeper layer.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_EQ(log.rfind("IMAGE: [fixture] ", 0), 0u) << log;
        EXPECT_EQ(img.width, 7) << "a refused decode leaves the image alone";
    }
}

TEST(ImageSdlFormats, PngRoundTripKeepsEveryTexel) {
    image::Image img;
    img.width = 3, img.height = 2;
    // Includes texels with low or zero alpha over a non-zero colour; premultiplying, or clearing
    // hidden colours, would break the comparison.
    img.argb = {0xFF000000, 0x80FF0000, 0x0000FF00, 0xFF0000FF, 0x12345678, 0xFFFFFFFF};
    const std::string path = ::testing::TempDir() + "image_roundtrip.png";
    ASSERT_TRUE(image::WritePng(path, img));
    image::Image back;
    ASSERT_EQ(image::LoadFile(path, back), image::ImageError::Ok);
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.argb, img.argb);
    std::remove(path.c_str());
}

TEST(ImageSdlFormats, TgaAndJpegDecode) {
    // 2 x 2 uncompressed 32-bit TGA, top-left origin, BGRA texels.
    Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 0x28};
    // Put32 writes the low byte first, so 0xFF112233 lands as 33 22 11 FF, the blue, green, red,
    // alpha order TGA uses.
    for (std::uint32_t c : {0xFF112233u, 0x80445566u, 0xFF778899u, 0x00AABBCCu}) Put32(tga, c);
    image::Image img;
    ASSERT_EQ(image::Decode(tga.data(), tga.size(), "tga", img), image::ImageError::Ok);
    EXPECT_EQ(img.argb,
              (std::vector<std::uint32_t>{0xFF112233, 0x80445566, 0xFF778899, 0x00AABBCC}));

    // A flat grey JPEG written by SDL2_image decodes to (nearly) the same grey.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 16, 8, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(s, nullptr);
    SDL_FillRect(s, nullptr, 0xFF808080);
    const std::string path = ::testing::TempDir() + "image_grey.jpg";
    ASSERT_EQ(IMG_SaveJPG(s, path.c_str(), 95), 0) << IMG_GetError();
    SDL_FreeSurface(s);
    ASSERT_EQ(image::LoadFile(path, img), image::ImageError::Ok);
    EXPECT_EQ(img.width, 16);
    EXPECT_EQ(img.height, 8);
    // JPEG is lossy, so the green channel may be off by up to 3, but the format has no alpha and
    // the top byte must be exactly 0xFF.
    for (std::uint32_t px : img.argb) {
        EXPECT_EQ(px >> 24, 0xFFu);
        EXPECT_NEAR(int((px >> 8) & 0xFF), 0x80, 3);
    }
    std::remove(path.c_str());
}

// Real files from the public corpus, one per format.
TEST(ImageSdlFormats, CorpusTexturesDecode) {
    REQUIRE_CORPUS();
    const std::string dir = std::string(TOON_CORPUS_DIR) + "/x/";
    for (const char* name :
         {"dxsdk/tiger.bmp", "assimp/top.tga", "assimp/test.png", "dxsdk/lobbyxneg.JPG"}) {
        SCOPED_TRACE(name);
        image::Image img;
        ASSERT_EQ(image::LoadFile(dir + name, img), image::ImageError::Ok);
        EXPECT_GT(img.width, 0);
        // No reference texels exist for these files, so only the shape is checked: one texel per
        // pixel of the stated size.
        EXPECT_EQ(img.argb.size(), std::size_t(img.width) * std::size_t(img.height));
    }
}

}  // namespace
