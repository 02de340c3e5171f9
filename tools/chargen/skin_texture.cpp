/*
 * Paints a face from simple formulas in texture coordinates and packs an image into BMP bytes.
 * Each pixel averages a grid of point samples, and each sample starts as plain skin and is
 * overpainted feature by feature, so the order of the tests decides what lies on top. Painting
 * yields rows from the top in red, green, blue order; the BMP encoder reverses both.
 */
#include "skin_texture.h"

#include <algorithm>
#include <cmath>

namespace chargen {

namespace {

struct Rgb {
    double r, g, b;
};

constexpr Rgb kSkin{250, 214, 186};
constexpr Rgb kBlush{244, 168, 156};
constexpr Rgb kEye{44, 30, 36};
constexpr Rgb kEyeLight{255, 255, 255};
constexpr Rgb kMouth{176, 72, 78};
constexpr Rgb kBrow{70, 44, 30};

Rgb Mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Inside test of an axis-aligned ellipse centred at (cu, cv).
bool InEllipse(double u, double v, double cu, double cv, double ru, double rv) {
    const double x = (u - cu) / ru, y = (v - cv) / rv;
    return x * x + y * y <= 1;
}

// Colour at one point of the texture, (u, v) in [0, 1], v down. Features are mirrored about the
// middle column.
Rgb FaceAt(double u, double v) {
    // Brows, eyes and cheeks are tested against this distance, so one ellipse on the right half
    // also yields its mirror image on the left.
    const double mu = std::fabs(u - 0.5);  // distance from the face's middle
    Rgb c = kSkin;
    // Cheeks: a soft blush.
    {
        const double x = (mu - 0.27) / 0.08, y = (v - 0.64) / 0.05;
        const double d = x * x + y * y;
        // Strongest at the cheek's centre, where 70% of the blush gives about (246, 182, 165), and
        // fading to nothing at the rim, so no edge shows.
        if (d < 1) c = Mix(c, kBlush, 0.7 * (1 - d));
    }
    if (InEllipse(mu, v, 0.17, 0.29, 0.075, 0.016)) c = kBrow;
    if (InEllipse(mu, v, 0.17, 0.45, 0.052, 0.085)) {
        c = kEye;
        // Nested in the eye test, so the highlight cannot spill onto the skin. Being mirrored, it
        // sits towards the nose in both eyes.
        if (InEllipse(mu, v, 0.15, 0.41, 0.018, 0.024)) c = kEyeLight;
    }
    // Mouth: a thin smiling arc.
    {
        const double x = (u - 0.5) / 0.085;
        if (std::fabs(x) <= 1) {
            // v grows downwards, so the arc is lowest in the middle (0.775) and rises to 0.74 at
            // the corners.
            const double centre = 0.74 + 0.035 * (1 - x * x);
            if (std::fabs(v - centre) <= 0.012) c = kMouth;
        }
    }
    return c;
}

}  // namespace

Image PaintSkinTexture() {
    // 4 x 4 samples per pixel keep the feature edges smooth when the texture is magnified.
    constexpr int kSamples = 4;
    Image img;
    img.width = img.height = kSkinTextureSize;
    img.rgb.resize(static_cast<size_t>(img.width) * img.height * 3);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            Rgb sum{0, 0, 0};
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Samples sit at the centres of the sub-cells, at 0.125, 0.375, 0.625 and
                    // 0.875 of a pixel, so the pattern is symmetric and the mirrored halves match.
                    const double u = (x + (sx + 0.5) / kSamples) / img.width;
                    const double v = (y + (sy + 0.5) / kSamples) / img.height;
                    const Rgb c = FaceAt(u, v);
                    sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
                }
            constexpr double kCount = kSamples * kSamples;
            std::uint8_t* px = &img.rgb[(static_cast<size_t>(y) * img.width + x) * 3];
            px[0] = static_cast<std::uint8_t>(std::lround(std::clamp(sum.r / kCount, 0.0, 255.0)));
            px[1] = static_cast<std::uint8_t>(std::lround(std::clamp(sum.g / kCount, 0.0, 255.0)));
            px[2] = static_cast<std::uint8_t>(std::lround(std::clamp(sum.b / kCount, 0.0, 255.0)));
        }
    return img;
}

std::vector<std::uint8_t> EncodeBmp(const Image& image) {
    // Rounds the row up to a multiple of 4: a width of 5 needs 15 bytes and takes 16, while 128
    // needs 384 and gets no padding.
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(image.width) * 3 + 3) & ~3u;
    const std::uint32_t dataBytes = rowBytes * static_cast<std::uint32_t>(image.height);
    const std::uint32_t fileBytes = 14 + 40 + dataBytes;
    std::vector<std::uint8_t> out;
    // Values are split by shifts, low byte first, so the output is little-endian whatever the
    // host's byte order.
    auto u16 = [&](std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    out.push_back('B');
    out.push_back('M');
    // The header fields follow in fixed order and size, 54 bytes in all; the pixel offset relies
    // on that. A 128 x 128 image makes 54 + 49152 = 49206 bytes.
    u32(fileBytes);
    u32(0);
    u32(14 + 40);  // offset of the pixel data
    u32(40);       // BITMAPINFOHEADER
    u32(static_cast<std::uint32_t>(image.width));
    u32(static_cast<std::uint32_t>(image.height));  // positive: bottom-up rows
    u16(1);
    u16(24);
    u32(0);  // no compression
    u32(dataBytes);
    u32(2835);  // 72 dpi
    u32(2835);
    u32(0);
    u32(0);
    for (int y = image.height - 1; y >= 0; --y) {
        const std::uint8_t* row = &image.rgb[static_cast<size_t>(y) * image.width * 3];
        for (int x = 0; x < image.width; ++x) {
            out.push_back(row[x * 3 + 2]);  // BMP stores blue, green, red
            out.push_back(row[x * 3 + 1]);
            out.push_back(row[x * 3 + 0]);
        }
        for (std::uint32_t pad = static_cast<std::uint32_t>(image.width) * 3; pad < rowBytes; ++pad)
            out.push_back(0);
    }
    return out;
}

}  // namespace chargen
