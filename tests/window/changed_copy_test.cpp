// The present's copy into a surface that holds the previous frame: afterwards the surface is the
// frame's bytes, and the rectangle handed on holds every pixel that differed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "window/changed_copy.h"

namespace {

struct Image {
    int width, height, bytesPerPixel, pitch;
    std::vector<std::uint8_t> bytes;

    Image(int w, int h, int bpp, int padding)
        : width(w),
          height(h),
          bytesPerPixel(bpp),
          pitch(w * bpp + padding),
          bytes(static_cast<std::size_t>(pitch) * h) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    }
    std::uint8_t* Pixel(int x, int y) { return bytes.data() + y * pitch + x * bytesPerPixel; }
    bool RowsEqual(const Image& other) const {
        for (int y = 0; y < height; ++y)
            for (int i = 0; i < width * bytesPerPixel; ++i)
                if (bytes[y * pitch + i] != other.bytes[y * other.pitch + i]) return false;
        return true;
    }
};

struct Point {
    int x, y;
};

TEST(ChangedCopy, SurfaceEndsAsTheFrameAndTheRectangleHoldsEveryChange) {
    struct Case {
        const char* what;
        int width, height, bytesPerPixel;
        std::vector<Point> changed;  // pixels of the frame that differ from the surface
    };
    // 37 pixels of 4 bytes are two 64-byte blocks and a piece of 20 bytes; 640 of 2 bytes end
    // on a block.
    const Case cases[] = {
        {"nothing changed", 37, 5, 4, {}},
        {"the first pixel", 37, 5, 4, {{0, 0}}},
        {"the last pixel, in the piece after the blocks", 37, 5, 4, {{36, 4}}},
        {"one byte of a middle block", 37, 5, 4, {{20, 2}}},
        {"both ends of one row", 37, 5, 4, {{0, 3}, {36, 3}}},
        {"rows apart", 37, 5, 4, {{5, 0}, {30, 4}}},
        {"narrower than a block", 7, 3, 4, {{6, 1}}},
        {"16-bit, last pixel", 640, 4, 2, {{639, 3}}},
        {"16-bit, a block in the middle", 640, 4, 2, {{300, 1}, {301, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int padding : {0, 12}) {
            SCOPED_TRACE(padding);
            Image surface(c.width, c.height, c.bytesPerPixel, padding);
            Image frame(c.width, c.height, c.bytesPerPixel, 0);
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    for (int i = 0; i < c.bytesPerPixel; ++i)
                        frame.Pixel(x, y)[i] = surface.Pixel(x, y)[i];
            // One byte of each changed pixel, the last, where a copy cut short would miss it.
            for (const Point& p : c.changed) frame.Pixel(p.x, p.y)[c.bytesPerPixel - 1] ^= 0x5A;
            const std::vector<std::uint8_t> before = surface.bytes;

            const window::PixelRect r =
                window::CopyChanged(frame.bytes.data(), frame.pitch, surface.bytes.data(),
                                    surface.pitch, c.width, c.height, c.bytesPerPixel);

            EXPECT_TRUE(surface.RowsEqual(frame));
            for (int y = 0; y < c.height; ++y)
                for (int i = c.width * c.bytesPerPixel; i < surface.pitch; ++i)
                    ASSERT_EQ(surface.bytes[y * surface.pitch + i], before[y * surface.pitch + i])
                        << "padding written in row " << y;
            if (c.changed.empty()) {
                EXPECT_TRUE(r.Empty());
                continue;
            }
            int top = c.height, bottom = 0;
            for (const Point& p : c.changed) {
                EXPECT_TRUE(p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom)
                    << "(" << p.x << ", " << p.y << ") outside " << r.left << "," << r.top << " - "
                    << r.right << "," << r.bottom;
                top = std::min(top, p.y);
                bottom = std::max(bottom, p.y + 1);
            }
            // Rows that did not change are not handed on.
            EXPECT_EQ(r.top, top);
            EXPECT_EQ(r.bottom, bottom);
        }
    }
}

// A single changed pixel of a demo-sized frame hands on a rectangle of one block, not the row.
TEST(ChangedCopy, OnePixelHandsOnOneBlock) {
    Image surface(640, 480, 4, 0);
    Image frame = surface;
    frame.Pixel(333, 222)[0] ^= 1;
    const window::PixelRect r = window::CopyChanged(
        frame.bytes.data(), frame.pitch, surface.bytes.data(), surface.pitch, 640, 480, 4);
    EXPECT_TRUE(surface.RowsEqual(frame));
    EXPECT_EQ(r.top, 222);
    EXPECT_EQ(r.bottom, 223);
    EXPECT_LE(r.left, 333);
    EXPECT_GT(r.right, 333);
    EXPECT_LE(r.right - r.left, 16);
}

}  // namespace
