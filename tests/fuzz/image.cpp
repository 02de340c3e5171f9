// Fuzzes the image layer with whole files of any format. A decoded image must hold exactly
// width x height texels within the caps; a refusal must not crash or allocate without bound.
#include "image/image.h"

#include <cstdint>
#include <cstdlib>

#include "core/log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    image::Image img;
    if (image::Decode(data, size, "fuzz", img) != image::ImageError::Ok) return 0;
    if (img.width <= 0 || img.height <= 0 || img.width > image::kMaxSide ||
        img.height > image::kMaxSide ||
        img.argb.size() != std::size_t(img.width) * std::size_t(img.height))
        std::abort();
    return 0;
}
