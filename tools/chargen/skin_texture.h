// skin_texture.h: the character's skin texture, painted procedurally, and a BMP writer.
//
// The texture is plain skin with a face in the middle; body_mesh.cpp projects the front of the
// head onto it, every other skin vertex lands on the plain border.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace chargen {

constexpr const char* kSkinTextureFile = "CharacterSkin.bmp";
constexpr int kSkinTextureSize = 128;

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // top row first, 3 bytes per pixel
};

Image PaintSkinTexture();

// An uncompressed 24-bit BMP (bottom-up rows, each padded to 4 bytes).
std::vector<std::uint8_t> EncodeBmp(const Image& image);

}  // namespace chargen
