// The demo's frames rendered headless: compared bit for bit with the checked-in goldens, and
// checked for what must hold whatever the goldens say (black background, the green spot).
//
// TOON_UPDATE_GOLDENS=1 writes the goldens anew instead of comparing; look at them before
// committing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "api/context.h"
#include "demo_harness.h"
#include "image/image.h"
#include "platform.h"

namespace {

constexpr int kGoldenFrames[] = {1, 80, 158, 315};

std::string GoldenPath(int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%03d.png", frame);
    return std::string(TOON_SOURCE_DIR) + "/tests/app/golden/" + name;
}

image::Image ToImage(const DemoHarness& demo) {
    image::Image img;
    img.width = demo.Back().width;
    img.height = demo.Back().height;
    img.argb = demo.Pixels();
    for (std::uint32_t& p : img.argb) p |= 0xFF000000u;
    return img;
}

// Counts differing pixels and names the first; writes the frame next to the build for a look.
::testing::AssertionResult SameAsGolden(const DemoHarness& demo, int frame) {
    const image::Image actual = ToImage(demo);
    image::Image golden;
    if (image::LoadFile(GoldenPath(frame), golden) != image::ImageError::Ok)
        return ::testing::AssertionFailure()
               << GoldenPath(frame) << " unreadable; TOON_UPDATE_GOLDENS=1 writes it";
    if (golden.width != actual.width || golden.height != actual.height)
        return ::testing::AssertionFailure()
               << "frame " << frame << ": golden is " << golden.width << "x" << golden.height;
    int differing = 0, first = -1;
    for (size_t i = 0; i < actual.argb.size(); ++i)
        if ((actual.argb[i] & 0xFFFFFF) != (golden.argb[i] & 0xFFFFFF)) {
            if (first < 0) first = static_cast<int>(i);
            ++differing;
        }
    if (differing == 0) return ::testing::AssertionSuccess();
    const std::string saved = std::string(TOON_BINARY_DIR) + "/scratch_demo/actual_" +
                              GoldenPath(frame).substr(GoldenPath(frame).rfind('/') + 1);
    image::WritePng(saved, actual);
    char where[160];
    std::snprintf(where, sizeof where, "first at (%d, %d): %06X, golden %06X", first % actual.width,
                  first / actual.width, actual.argb[first] & 0xFFFFFF,
                  golden.argb[first] & 0xFFFFFF);
    return ::testing::AssertionFailure() << "frame " << frame << ": " << differing
                                         << " pixels differ, " << where << "; see " << saved;
}

TEST(GoldenFrames, MatchTheCheckedInPngs) {
    DemoHarness demo("goldens");
    ASSERT_TRUE(demo.Started());
    const bool update = std::getenv("TOON_UPDATE_GOLDENS") != nullptr;
    for (int frame : kGoldenFrames) {
        demo.FramesUntil(frame);
        if (update) {
            ASSERT_TRUE(image::WritePng(GoldenPath(frame), ToImage(demo))) << GoldenPath(frame);
            continue;
        }
        EXPECT_TRUE(SameAsGolden(demo, frame));
    }
}

// One worker or many, the frame is the same bits.
TEST(GoldenFrames, ThreadCountChangesNothing) {
    std::vector<std::uint32_t> many;
    {
        DemoHarness demo("threads_many");
        ASSERT_TRUE(demo.Started());
        demo.FramesUntil(80);
        many = demo.Pixels();
    }
    const char* previous = std::getenv("PLATFORM_THREADS");
    const std::string saved = previous ? previous : "";
    setenv("PLATFORM_THREADS", "1", 1);
    std::vector<std::uint32_t> one;
    {
        DemoHarness demo("threads_one");
        ASSERT_TRUE(demo.Started());
        demo.FramesUntil(80);
        one = demo.Pixels();
    }
    if (previous)
        setenv("PLATFORM_THREADS", saved.c_str(), 1);
    else
        unsetenv("PLATFORM_THREADS");
    EXPECT_TRUE(one == many);
}

// Wherever nothing was drawn (depth still at the far end) the frame is black, and the
// character is there.
TEST(DemoFrames, BackgroundStaysBlackAroundTheCharacter) {
    DemoHarness demo("background");
    ASSERT_TRUE(demo.Started());
    for (int frame : {1, 80, 158, 236, 315}) {
        demo.FramesUntil(frame);
        const dev::RenderTarget& t = demo.Back();
        const std::vector<std::uint32_t> px = demo.Pixels();
        int drawn = 0, litBackground = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            if (t.depth()[i] != 0xFFFF)
                ++drawn;
            else if (px[i] != 0)
                ++litBackground;
        }
        EXPECT_EQ(litBackground, 0) << "frame " << frame;
        EXPECT_GT(drawn, 5000) << "frame " << frame;
        // The camera looks at (0, 350, 0) from straight in front: the character straddles the
        // picture's centre line.
        int left = 0, right = 0;
        for (int y = 0; y < t.height; ++y)
            for (int x = 0; x < t.width; ++x)
                if (t.depth()[y * t.width + x] != 0xFFFF) ++(x < t.width / 2 ? left : right);
        EXPECT_GT(left, drawn / 4) << "frame " << frame;
        EXPECT_GT(right, drawn / 4) << "frame " << frame;
    }
}

// While the spot light is on the camera's side of its circle, its green reaches the visible
// side of the character: with its colour taken away only green changes, and only downwards.
TEST(DemoFrames, GreenSpotShowsOnTheCameraSide) {
    DemoHarness demo("green_spot");
    ASSERT_TRUE(demo.Started());
    for (int frame : {200, 236, 270}) {
        demo.FramesUntil(frame);
        const std::vector<std::uint32_t> lit = demo.Pixels();
        SetLightDiffuse(demo.Scene().spotLightHandle, MakeColorF(0, 0, 0, 0));
        demo.Redraw();
        const std::vector<std::uint32_t> dark = demo.Pixels();
        SetLightDiffuse(demo.Scene().spotLightHandle, MakeColorF(0, 1, 0, 0));
        int greener = 0, otherChange = 0;
        for (size_t i = 0; i < lit.size(); ++i) {
            const int dg =
                static_cast<int>((lit[i] >> 8) & 0xFF) - static_cast<int>((dark[i] >> 8) & 0xFF);
            if ((lit[i] & 0xFF00FF) != (dark[i] & 0xFF00FF) || dg < 0) ++otherChange;
            if (dg >= 16) ++greener;
        }
        EXPECT_EQ(otherChange, 0) << "frame " << frame;
        EXPECT_GT(greener, 1000) << "frame " << frame;
    }
}

// A missing data file still gives a running demo: the library stands in with its own shader,
// an empty stage or no character, as the case may be.
TEST(DemoFrames, EachMissingFileStillRuns) {
    enum class Picture { Same, Changed, Black };
    struct Case {
        std::vector<std::string> omit;
        Picture picture;
        bool userVertexShader, userPixelShader;
    };
    const std::string vs = "SkinMesh4_DirSpotPointLight_ToonVS.vso";
    const std::string ps = "SkinMesh4_DirSpotPointLight_ToonPS.pso";
    // The library's own vertex program hands the toon pixel program the very inputs the toon
    // vertex program does, so without the latter the picture stays the same.
    const Case cases[] = {
        {{vs}, Picture::Same, false, true},
        {{ps}, Picture::Changed, true, false},
        {{vs, ps}, Picture::Changed, false, false},  // the library's own pair, ramp still bound
        {{"GradTex.bmp"}, Picture::Changed, true, true},
        {{"CharacterSkin.bmp"}, Picture::Changed, true, true},
        {{"Character.x"}, Picture::Black, true, true},
    };
    std::vector<std::uint32_t> complete;
    {
        DemoHarness demo("complete");
        ASSERT_TRUE(demo.Started());
        demo.FramesUntil(3);
        complete = demo.Pixels();
    }
    for (const Case& c : cases) {
        std::string what = "without";
        for (const std::string& f : c.omit) what += "_" + f;
        DemoHarness demo(what, c.omit);
        ASSERT_TRUE(demo.Started()) << what;
        demo.FramesUntil(3);
        EXPECT_EQ(api::Lib().currentVertexShader != 0, c.userVertexShader) << what;
        EXPECT_EQ(api::Lib().currentPixelShader != 0, c.userPixelShader) << what;
        const std::vector<std::uint32_t> px = demo.Pixels();
        int coloured = 0;
        for (std::uint32_t p : px) coloured += p != 0;
        switch (c.picture) {
            case Picture::Same:
                EXPECT_TRUE(px == complete) << what;
                break;
            case Picture::Changed:
                EXPECT_GT(coloured, 5000) << what;
                EXPECT_TRUE(px != complete) << what;
                break;
            case Picture::Black:
                EXPECT_EQ(coloured, 0) << what;
                break;
        }
    }
}

}  // namespace
