// Presents one still, colourful back buffer through the library every frame until Escape, for
// comparing what the window shows with what was presented, after frames that differ from it in
// a moving block. Before the first present of the still one it writes that back buffer, as the
// library reads it back (16-bit expanded), to OUT.ppm.
// Usage: e2e_present_pattern OUT.ppm; the working directory takes Log.txt.
#include <cstdio>

#include "api/context.h"
#include "platform.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s out.ppm\n", argv[0]);
        return 2;
    }
    ChangeWindowMode(1);
    if (InitLibrary() < 0) return 1;
    SelectDrawTarget(kDrawTargetBack);
    dev::RenderTarget& back = api::Lib().back;
    // Every channel runs through its whole range somewhere, apart from the others, so a channel
    // swapped, dropped or shifted shows.
    for (int y = 0; y < back.height; ++y)
        for (int x = 0; x < back.width; ++x) {
            const int r = x * 255 / (back.width - 1), g = y * 255 / (back.height - 1);
            const int b = (x ^ y) & 255;
            const std::size_t i = static_cast<std::size_t>(y) * back.width + x;
            const std::uint32_t packed = dev::PackColor(back.format, r, g, b);
            if (back.format == dev::ColorFormat::R5G6B5)
                back.WritableColor16()[i] = static_cast<std::uint16_t>(packed);
            else
                back.WritableColor32()[i] = packed | (static_cast<std::uint32_t>(x & 255) << 24);
        }
    // Frames before the still one differ from it in a block that moves, so the window is then
    // handed only the part of each frame that changed; the still picture must still show whole.
    const auto invertBlock = [&back](int left, int top) {
        for (int y = top; y < top + 30 && y < back.height; ++y)
            for (int x = left; x < left + 40 && x < back.width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * back.width + x;
                if (back.format == dev::ColorFormat::R5G6B5)
                    back.WritableColor16()[i] ^= 0xFFFF;
                else
                    back.WritableColor32()[i] ^= 0xFFFFFF;
            }
    };
    for (int frame = 0; frame < 40; ++frame) {
        invertBlock(frame * 13, frame * 9);
        PresentFrame();
        invertBlock(frame * 13, frame * 9);
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    std::fprintf(f, "P6\n%d %d\n255\n", back.width, back.height);
    for (int y = 0; y < back.height; ++y)
        for (int x = 0; x < back.width; ++x) {
            const std::uint32_t p = back.ReadArgb(x, y);
            const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                          static_cast<unsigned char>(p >> 8),
                                          static_cast<unsigned char>(p)};
            std::fwrite(rgb, 1, 3, f);
        }
    if (std::fclose(f) != 0) return 1;
    while (TestKey(kKeyEscape) == 0) {
        PresentFrame();
        if (ProcessMessages() != 0) break;
    }
    EndLibrary();
    return 0;
}
