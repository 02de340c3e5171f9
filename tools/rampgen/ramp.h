// ramp.h: the demo's toon ramp, a one-row gradation image of a few flat tones.
//
// The toon pixel program looks a light's strength up along u with point sampling, so every
// look-up returns exactly one of these tones: the edges between bands stay crisp however the
// strength varies across a surface.
#pragma once

#include <cstdint>
#include <vector>

namespace rampgen {

constexpr int kWidth = 256;
constexpr int kHeight = 1;

struct Band {
    int firstTexel;     // the band runs from here to the next band's first texel
    std::uint8_t grey;  // 0-255, the same in r, g and b
};

// From no light to full light. The first band is black so that a light whose strength is
// (nearly) zero adds nothing at all, and its edge is the terminator.
constexpr Band kBands[] = {{0, 0}, {8, 80}, {96, 160}, {176, 255}};

std::uint8_t ToneAt(int texel);            // grey of texel 0..kWidth-1
std::vector<std::uint8_t> BuildRampBmp();  // 24-bit uncompressed BMP, bottom-up rows

}  // namespace rampgen
