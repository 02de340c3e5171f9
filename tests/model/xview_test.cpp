// The viewer's rendering and its animated PNG.
#include <cstring>
#include <fstream>
#include <iterator>

#include <zlib.h>

#include <gtest/gtest.h>

#include "apng.h"
#include "view_render.h"

namespace {

const std::string kCharacter = TOON_SOURCE_DIR "/data/Character.x";

TEST(XView, FramesTheModelAndRendersTheSameBitsTwice) {
    model::Model m;
    std::string error;
    ASSERT_EQ(xview::LoadViewModel(kCharacter, m, error), 0) << error;
    xview::ViewOptions o;
    o.width = 96;
    o.height = 64;
    o.frames = 3;
    std::vector<image::Image> a, b;
    ASSERT_EQ(xview::RenderFrames(m, o, a, error), 0) << error;
    ASSERT_EQ(xview::RenderFrames(m, o, b, error), 0) << error;
    ASSERT_EQ(a.size(), 3u);
    // Exact equality, with no tolerance: the second run must repeat the first bit for bit.
    for (std::size_t f = 0; f < a.size(); ++f) EXPECT_EQ(a[f].argb, b[f].argb) << "frame " << f;
    EXPECT_NE(a[0].argb, a[1].argb);  // the walk moves

    // The model lies inside the picture, touching no border, around the centre.
    long sumX = 0, sumY = 0, count = 0;
    for (int y = 0; y < o.height; ++y)
        for (int x = 0; x < o.width; ++x) {
            // Whatever differs from the background counts as the model, so a model pixel of
            // exactly that colour would go uncounted.
            if (a[0].argb[y * o.width + x] == o.background) continue;
            EXPECT_TRUE(x > 0 && y > 0 && x < o.width - 1 && y < o.height - 1) << x << "," << y;
            sumX += x;
            sumY += y;
            ++count;
        }
    // Asks for more than 200 of the 6144 pixels, and being fatal it also keeps a zero count from
    // reaching the divisions below.
    ASSERT_GT(count, 200);
    // The mean inked position may lie up to 12 pixels from 48 across and 8 from 32 down.
    EXPECT_NEAR(static_cast<double>(sumX) / count, o.width / 2.0, o.width / 8.0);
    EXPECT_NEAR(static_cast<double>(sumY) / count, o.height / 2.0, o.height / 8.0);
}

TEST(XView, RefusesWhatItCannotRender) {
    model::Model m;
    std::string error;
    EXPECT_EQ(xview::LoadViewModel(TOON_SOURCE_DIR "/no/such.x", m, error), -1);
    // The model has to load here, so that the refusals below come from the options and not from an
    // empty model.
    ASSERT_EQ(xview::LoadViewModel(kCharacter, m, error), 0) << error;
    struct Case {
        int width, height, set, frames;
    } cases[] = {
        {0, 10, 0, 1}, {10, 100000, 0, 1}, {10, 10, 7, 1}, {10, 10, 0, 0}, {10, 10, 0, 1000000}};
    // Each row spoils one field of an otherwise plain request: no width, a huge height, animation
    // set 7, no frames, a million frames.
    for (const Case& c : cases) {
        xview::ViewOptions o;
        o.width = c.width;
        o.height = c.height;
        o.animationSet = c.set;
        o.frames = c.frames;
        std::vector<image::Image> out;
        EXPECT_EQ(xview::RenderFrames(m, o, out, error), -1) << c.width << "x" << c.height;
    }
}

// PNG stores its integers high byte first: 00 00 00 0D reads as 13. Widening each byte before the
// shift keeps a top byte of 0x80 or more out of an int's sign bit.
std::uint32_t Be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

TEST(XView, AnimatedPngHasValidChunksAndShowsItsFirstFrame) {
    std::vector<image::Image> frames(3);
    for (int f = 0; f < 3; ++f) {
        frames[f].width = 5;
        frames[f].height = 3;
        // Fifteen pixels fill 5 x 3, and the green level tells the frames apart: 0x40, 0x80, then
        // 0xC0, all opaque.
        frames[f].argb.assign(15, 0xFF000000u | (0x40u * (f + 1)) << 8);
    }
    const std::string path = TOON_BINARY_DIR "/xview_test.png";
    std::string error;
    ASSERT_TRUE(xview::WriteApng(path, frames, 1, 60, error)) << error;

    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 8u);
    std::vector<std::string> types;
    std::vector<std::uint32_t> sequence;
    // Starts past the 8-byte signature. A chunk takes 12 bytes besides its data: length, type and
    // CRC, four each.
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t length = Be32(&bytes[at]);
        ASSERT_LE(at + 12 + length, bytes.size());
        const std::string type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        // The CRC covers the type and the data but not the length field, hence the start at +4 and
        // the four extra bytes.
        EXPECT_EQ(Be32(&bytes[at + 8 + length]), crc32(0L, &bytes[at + 4], length + 4)) << type;
        if (type == "acTL") {
            EXPECT_EQ(Be32(&bytes[at + 8]), 3u);
        }
        // fcTL and fdAT draw on one shared counter while IDAT carries no number, so three of the
        // first and two of the second must give 0 to 4.
        if (type == "fcTL" || type == "fdAT") sequence.push_back(Be32(&bytes[at + 8]));
        types.push_back(type);
        at += 12 + length;
    }
    const std::vector<std::string> expected = {"IHDR", "acTL", "fcTL", "IDAT", "fcTL",
                                               "fdAT", "fcTL", "fdAT", "IEND"};
    EXPECT_EQ(types, expected);
    EXPECT_EQ(sequence, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));

    image::Image first;
    ASSERT_EQ(image::LoadFromFile(path, first), 0);
    EXPECT_EQ(first.argb, frames[0].argb);

    // One frame narrower than the others must make the whole write fail.
    frames[2].width = 4;
    EXPECT_FALSE(xview::WriteApng(path, frames, 1, 60, error));
}

}  // namespace
