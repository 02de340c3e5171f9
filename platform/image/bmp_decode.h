// bmp_decode.h: the BMP reader of the image layer (internal).
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/image.h"

namespace image {

// Every variant of the format: 1, 4, 8, 16, 24 and 32 bits, RLE4 and RLE8, bit fields with or
// without alpha, bottom-up and top-down, and the old 12-byte header. Every read is checked
// against `size`; `detail` says what was wrong.
ImageError DecodeBmp(const std::uint8_t* data, std::size_t size, Image& out, const char*& detail);

}  // namespace image
