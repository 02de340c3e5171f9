// Display formats, colour values, clearing and the camera defaults that selecting a target puts
// back.
#include "api/context.h"
#include "camera/camera.h"
#include "window/headless.h"

namespace {

using headless::LibraryTest;

// A result of 0 comes with a format, -1 means the desktop depth cannot be used.
TEST(DisplayFormat, BackBufferTakesTheDesktopFormat) {
    struct Case {
        int bytesPerPixel;
        int result;
        dev::ColorFormat format;
    };
    const Case cases[] = {
        {4, 0, dev::ColorFormat::X8R8G8B8},  {2, 0, dev::ColorFormat::R5G6B5},
        {3, -1, dev::ColorFormat::X8R8G8B8},  // packed 24-bit desktops fail start-up
        {1, -1, dev::ColorFormat::X8R8G8B8}, {-1, -1, dev::ColorFormat::X8R8G8B8},
    };
    for (const Case& c : cases) {
        dev::ColorFormat format = dev::ColorFormat::X8R8G8B8;
        EXPECT_EQ(window::FormatForDesktop(c.bytesPerPixel, &format), c.result) << c.bytesPerPixel;
        // In the failing rows the format column is only filler and is not compared.
        if (c.result == 0) {
            EXPECT_EQ(format, c.format) << c.bytesPerPixel;
        }
    }
}

// Low bits are dropped, not rounded, when a channel shrinks to 5, 6 or 5 bits. For {8, 4, 8} that
// gives 8 >> 3 = 1, 4 >> 2 = 1 and 8 >> 3 = 1, which pack as 0x0800 | 0x0020 | 0x0001 = 0x0821.
TEST(DisplayFormat, ColourValuesAreCutToTheFormat) {
    struct Case {
        int r, g, b;
        std::uint32_t x8r8g8b8, r5g6b5;
    };
    const Case cases[] = {
        {255, 255, 255, 0xFFFFFF, 0xFFFF}, {255, 0, 0, 0xFF0000, 0xF800},
        {0, 255, 0, 0x00FF00, 0x07E0},     {0, 0, 255, 0x0000FF, 0x001F},
        {7, 3, 7, 0x070307, 0x0000},  // below one step of each 16-bit field
        {8, 4, 8, 0x080408, 0x0821},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dev::PackColor(dev::ColorFormat::X8R8G8B8, c.r, c.g, c.b), c.x8r8g8b8);
        EXPECT_EQ(dev::PackColor(dev::ColorFormat::R5G6B5, c.r, c.g, c.b), c.r5g6b5);
    }
}

TEST(RenderTarget, ClearIsClippedAndSixteenBitReadsBackExpanded) {
    for (dev::ColorFormat format : {dev::ColorFormat::X8R8G8B8, dev::ColorFormat::R5G6B5}) {
        dev::RenderTarget t;
        t.Create(4, 4, format);
        t.Clear(-10, -10, 100, 100, 0xFF000000, 1.0f);
        // Right and bottom edges are exclusive, and the bottom of 9 is cut to the height of 4. The
        // white part is therefore x 1 to 2 and y 1 to 3: (1, 3) is inside it and (3, 3) keeps the
        // black of the first clear.
        t.Clear(1, 1, 3, 9, 0xFFFFFFFF, 0.5f);
        EXPECT_EQ(t.ReadArgb(0, 0), 0xFF000000u);
        // For R5G6B5 this holds only if full 5- and 6-bit fields expand to 0xFF and the alpha,
        // which the format does not store, reads as opaque.
        EXPECT_EQ(t.ReadArgb(1, 3), 0xFFFFFFFFu);
        EXPECT_EQ(t.ReadArgb(3, 3), 0xFF000000u);
        EXPECT_EQ(t.depth()[0], 0xFFFF);
        // Depth is stored row by row, so y * width + x finds the pixel, here (1, 1).
        EXPECT_EQ(t.depth()[1 * 4 + 1], dev::ToD16(0.5f));
        EXPECT_EQ(t.ReadArgb(-1, 0), 0u) << "outside reads nothing";
        t.WriteArgb(4, 0, 0xFFFFFFFF);  // outside: ignored
    }
    EXPECT_EQ(dev::ToD16(0.0f), 0);
    EXPECT_EQ(dev::ToD16(1.0f), 0xFFFF);
    // Depths outside 0 to 1 are clamped to the ends and do not wrap round.
    EXPECT_EQ(dev::ToD16(-3.0f), 0);
    EXPECT_EQ(dev::ToD16(7.0f), 0xFFFF);
}

TEST_F(LibraryTest, ClearFillsTheTargetWithBlackAndFarDepth) {
    ASSERT_EQ(InitLibrary(), 0);
    SelectDrawTarget(kDrawTargetBack);
    dev::RenderTarget& back = api::Lib().back;
    // Colour and depth are both dirtied first, so that the clear under test has something to
    // change.
    back.Clear(0, 0, 640, 480, 0xFF123456, 0.25f);
    EXPECT_EQ(ClearDrawTarget(nullptr), 0);
    EXPECT_EQ(back.ReadArgb(0, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(back.ReadArgb(639, 479) & 0xFFFFFF, 0u);
    EXPECT_EQ(back.depth()[640 * 480 - 1], 0xFFFF);

    back.Clear(0, 0, 640, 480, 0xFF123456, 0.25f);
    const Rect part{10, 10, 20, 20};
    ClearDrawTarget(&part);
    // The rectangle ends at x = 20, so (15, 15) is cleared while (25, 15) on the same row keeps
    // the old colour.
    EXPECT_EQ(back.ReadArgb(15, 15) & 0xFFFFFF, 0u);
    EXPECT_EQ(back.ReadArgb(25, 15) & 0xFFFFFF, 0x123456u);
}

TEST_F(LibraryTest, SelectingTheBackBufferResetsCameraAndProjection) {
    ASSERT_EQ(InitLibrary(), 0);
    // Moves the camera away from its defaults, so the values checked below must come from
    // selecting the target.
    SetCameraPositionTarget({1, 2, 3}, {4, 5, 6});
    ASSERT_EQ(SelectDrawTarget(kDrawTargetBack), 0);
    const camera::Camera& cam = api::Lib().camera;
    EXPECT_EQ(api::Lib().drawTarget, kDrawTargetBack);
    EXPECT_EQ(api::Lib().drawArea.right, 640);
    EXPECT_EQ(api::Lib().drawArea.bottom, 480);
    // The three numbers hang together: distance is half the height times the vertical scale, 240 *
    // 1.7320508; nearZ is a tenth of it, and farZ lies 20000 beyond it.
    EXPECT_FLOAT_EQ(cam.distance, 415.69220f);
    EXPECT_FLOAT_EQ(cam.nearZ, 41.569221f);
    EXPECT_FLOAT_EQ(cam.farZ, 20415.691f);
    EXPECT_EQ(cam.position, (core::Vec3{320, 240, -cam.distance}));
    EXPECT_EQ(cam.target, (core::Vec3{320, 240, -cam.distance + 1}));
    // One world unit spans one pixel at distance d: a point d in front of the camera and 100
    // units to the right lands 100 pixels right of the centre.
    const core::Vec4 clip = core::Transform({420, 240, 0, 1}, cam.view * cam.projection);
    // After the divide by w, x runs from -1 to 1 across the target, so half the width, 320, turns
    // it into pixels from the centre.
    EXPECT_NEAR(clip.x / clip.w * 320.0f, 100.0f, 1e-3f);
    // At z = distance the ratio nearZ / distance is 0.1, so the expected depth is about 1.00204 *
    // 0.9 = 0.902.
    EXPECT_NEAR(clip.z / clip.w,
                (cam.farZ / (cam.farZ - cam.nearZ)) * (1 - cam.nearZ / cam.distance), 1e-6f);
    EXPECT_FLOAT_EQ(cam.projection.m[1][1], 1.7320508f);
    EXPECT_FLOAT_EQ(cam.projection.m[0][0], 1.7320508f * 480.0f / 640.0f);
    // With row vectors these two entries make clip w equal to the depth in view space, which the
    // perspective divide relies on.
    EXPECT_EQ(cam.projection.m[2][3], 1.0f);
    EXPECT_EQ(cam.projection.m[3][3], 0.0f);
}

TEST(Camera, LookAtIsLeftHandedWithUpY) {
    camera::Camera cam;
    camera::SetPositionTarget(cam, {0, 700, -1100}, {0, 350, 0});
    // Columns of the view hold the right, up and forward axes.
    EXPECT_NEAR(cam.view.m[0][0], 1.0f, 1e-6f);
    // Forward is (0, -350, 1100) divided by its length 1154.34, which gives -0.30320 for y and
    // 0.95293 for z.
    EXPECT_NEAR(cam.view.m[1][2], -0.30320f, 1e-5f);
    EXPECT_NEAR(cam.view.m[2][2], 0.95293f, 1e-5f);
    const core::Vec3 target = core::TransformPoint({0, 350, 0}, cam.view);
    EXPECT_NEAR(target.x, 0.0f, 1e-3f);
    EXPECT_NEAR(target.y, 0.0f, 1e-3f);
    // The target lies on the view axis, so x and y vanish and z is its whole distance from the
    // camera.
    EXPECT_NEAR(target.z, 1154.34f, 0.01f);
    const core::Vec3 right = core::TransformPoint({100, 350, 0}, cam.view);
    EXPECT_GT(right.x, 0.0f) << "+X is to the right of the picture";
}

}  // namespace
