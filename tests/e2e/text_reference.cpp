// Writes the client area that the fallback path should show, drawn by the library's own text
// code, as a binary PPM: the message in white at (0, 0) on black.
#include <cstdio>
#include <cstring>

#include "text/text.h"

namespace {
constexpr char kMessage[] =
    "\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x7D\x83\x75\x83\x8B\x83\x56\x83\x46\x81\x5B\x83\x5F"
    "\x81\x5B\x82\x51\x81\x44\x82\x4F\x82\xAA\x8E\x67\x97\x70\x82\xC5\x82\xAB\x82\xC8\x82\xA2"
    "\x8A\xC2\x8B\xAB\x82\xCC\x82\xE6\x82\xA4\x82\xC5\x82\xB7";
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s out.ppm\n", argv[0]);
        return 2;
    }
    if (!text::DefaultFontReady()) {
        std::fprintf(stderr, "no default font\n");
        return 1;
    }
    dev::RenderTarget target;
    target.Create(640, 480, dev::ColorFormat::X8R8G8B8);
    text::DrawString(target, {0, 0, 640, 480}, 0, 0,
                     text::DecodeShiftJis(kMessage, std::strlen(kMessage)), 0xFFFFFF);
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    std::fprintf(f, "P6\n640 480\n255\n");
    for (std::uint32_t p : target.color32()) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                      static_cast<unsigned char>(p >> 8),
                                      static_cast<unsigned char>(p)};
        std::fwrite(rgb, 1, 3, f);
    }
    return std::fclose(f) == 0 ? 0 : 1;
}
