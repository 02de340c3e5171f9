// image.h: the library's image layer: BMP, PNG, TGA and JPEG bytes to 32-bit texels.
//
// Decoding goes through SDL2 and SDL2_image, well-kept decoders, behind a front that checks
// what they are handed first: the format is told from the content, the size the header claims
// is capped and, for BMP, checked against the bytes that are there, so a corrupt or truncated
// file gives one IMAGE line in the log and -1 instead of a crash or a huge allocation. BMP is
// read here (bmp_decode.cpp says why).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace image {

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;  // 0xAARRGGBB, row-major, top row first
};

enum class ImageError {
    Ok,
    Empty,           // no bytes
    UnknownFormat,   // none of BMP, PNG, TGA, JPEG
    BadHeader,       // a header field out of range or unsupported
    TooLarge,        // more pixels than the layer accepts
    Truncated,       // fewer bytes than the header needs
    Corrupt,         // the decoder refused the data
    FileUnreadable,  // the file form only
};

const char* ImageErrorMessage(ImageError error);
// The same, under the name every catalogue of refusals gives its text (core/fail_code.h).
inline const char* RefusalText(ImageError error) {
    return ImageErrorMessage(error);
}

constexpr int kMaxSide = 16384;
constexpr std::int64_t kMaxPixels = std::int64_t(1) << 24;

// On success fills `out`; on failure logs one line tagged with `nameForLog` and leaves `out`.
ImageError Decode(const std::uint8_t* data, std::size_t size, const std::string& nameForLog,
                  Image& out);
ImageError LoadFile(const std::string& path, Image& out);

// The 0 / -1 form of LoadFile.
int LoadFromFile(const std::string& path, Image& out);

// Writes the image as PNG (through a temporary file and a rename); false on failure.
bool WritePng(const std::string& path, const Image& image);

}  // namespace image
