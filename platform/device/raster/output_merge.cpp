/*
 * Supplies the arithmetic for blending one pixel: a decoder turns the stored pixel into floats,
 * BlendColor combines it with the program's colour, and the caller encodes the result.
 */
#include "device/raster/output_merge.h"

namespace dev::raster {

namespace {

// Expects src already clamped, which keeps the inverse factors within 0 to 1; for channel 3 the
// colour factors give alpha.
float Factor(BlendFactor f, int channel, const float src[4], const float dst[4]) {
    switch (f) {
        case BlendFactor::Zero:
            return 0.0f;
        case BlendFactor::One:
            return 1.0f;
        case BlendFactor::SrcColor:
            return src[channel];
        case BlendFactor::InvSrcColor:
            return 1.0f - src[channel];
        case BlendFactor::SrcAlpha:
            return src[3];
        case BlendFactor::InvSrcAlpha:
            return 1.0f - src[3];
        case BlendFactor::DestAlpha:
            return dst[3];
        case BlendFactor::InvDestAlpha:
            return 1.0f - dst[3];
        case BlendFactor::DestColor:
            return dst[channel];
        case BlendFactor::InvDestColor:
            return 1.0f - dst[channel];
    }
    return 0.0f;
}

}  // namespace

void BlendColor(const BlendSetup& blend, const float src[4], const float dst[4], float out[4]) {
    // Fixed-point targets see the program's colour clamped before blending.
    float s[4];
    for (int c = 0; c < 4; ++c) s[c] = Saturate(src[c]);
    if (!blend.enabled) {
        for (int c = 0; c < 4; ++c) out[c] = s[c];
        return;
    }
    // The sum is left unclamped: One with One can reach 2, and the encoders saturate it. With
    // SrcAlpha and InvSrcAlpha, source 0.5 at alpha 0.25 over 1.0 gives 0.125 + 0.75 = 0.875.
    for (int c = 0; c < 4; ++c)
        out[c] = s[c] * Factor(blend.src, c, s, dst) + dst[c] * Factor(blend.dst, c, s, dst);
}

void DecodeArgb(std::uint32_t argb, float rgba[4]) {
    rgba[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    rgba[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    rgba[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    // With alpha fixed at 1, DestAlpha acts as One and InvDestAlpha as Zero.
    rgba[3] = 1.0f;
}

// Each field is divided by its own maximum, so a full field gives exactly 1: 0xF800 decodes to (1,
// 0, 0, 1).
void DecodeR5G6B5(std::uint16_t v, float rgba[4]) {
    rgba[0] = static_cast<float>((v >> 11) & 31) / 31.0f;
    rgba[1] = static_cast<float>((v >> 5) & 63) / 63.0f;
    rgba[2] = static_cast<float>(v & 31) / 31.0f;
    rgba[3] = 1.0f;
}

}  // namespace dev::raster
