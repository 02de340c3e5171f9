// The two present paths and the start-up account.
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "api/context.h"
#include "window/headless.h"

namespace {

using headless::LibraryTest;

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// What the window shows, as 0xRRGGBB. On SDL's dummy driver the window's pixels live in its
// surface on both paths: the software renderer draws into the same surface.
std::vector<std::uint32_t> WindowPixels() {
    SDL_Surface* surface = SDL_GetWindowSurface(window::Sdl().window);
    std::vector<std::uint32_t> pixels;
    if (!surface || surface->format->BytesPerPixel != 4) return pixels;
    for (int y = 0; y < surface->h; ++y)
        for (int x = 0; x < surface->w; ++x) {
            const auto* row =
                static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
            Uint8 r = 0, g = 0, b = 0;
            SDL_GetRGB(reinterpret_cast<const Uint32*>(row)[x], surface->format, &r, &g, &b);
            pixels.push_back(std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b);
        }
    return pixels;
}

TEST_F(LibraryTest, EveryPresentPathShowsTheBackBufferAsItIs) {
    struct Case {
        const char* forced;  // PLATFORM_PRESENT, or null for none
        const char* path;    // the line Log.txt must have
        const char* why;
    };
    // The dummy driver has no GPU renderer, so a machine's own choice is the surface.
    const Case cases[] = {
        {"surface", "[present path] window surface", "PLATFORM_PRESENT=surface"},
        {"renderer", "[present path] renderer", "PLATFORM_PRESENT=renderer"},
        {nullptr, "[present path] window surface", ""},
        {"fastest", "[present path] window surface", "PLATFORM_PRESENT=fastest is neither"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forced ? c.forced : "(unset)");
        if (c.forced)
            setenv("PLATFORM_PRESENT", c.forced, 1);
        else
            unsetenv("PLATFORM_PRESENT");
        ASSERT_EQ(InitLibrary(), 0);
        const std::string log = LogText();
        EXPECT_NE(log.find(c.path), std::string::npos) << log;
        EXPECT_NE(log.find(c.why), std::string::npos) << log;

        // Every value in every channel somewhere, under alpha bytes that drawing may leave
        // behind: the screen shows the colour and nothing of the alpha.
        dev::RenderTarget& back = api::Lib().back;
        ASSERT_EQ(back.format, dev::ColorFormat::X8R8G8B8);
        std::vector<std::uint32_t> expected(back.color32().size());
        for (std::size_t i = 0; i < back.color32().size(); ++i) {
            const std::uint32_t rgb = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
            back.WritableColor32()[i] = static_cast<std::uint32_t>(i % 251) << 24 | rgb;
            expected[i] = rgb;
        }
        ASSERT_EQ(PresentFrame(), 0);
        const std::vector<std::uint32_t> shown = WindowPixels();
        ASSERT_EQ(shown.size(), expected.size());
        std::size_t wrong = 0, first = 0;
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (shown[i] != expected[i] && wrong++ == 0) first = i;
        EXPECT_EQ(wrong, 0u) << "first at (" << first % 640 << ", " << first / 640 << "): shown "
                             << std::hex << shown[first] << ", drawn " << expected[first];
        EndLibrary();
    }
    unsetenv("PLATFORM_PRESENT");
}

// Each present after the first hands the window only what changed: every later frame must still
// show whole, on either path, whatever it changed from the frame before.
TEST_F(LibraryTest, LaterFramesShowEveryChangedPixel) {
    for (const char* path : {"surface", "renderer"}) {
        SCOPED_TRACE(path);
        setenv("PLATFORM_PRESENT", path, 1);
        ASSERT_EQ(InitLibrary(), 0);
        dev::RenderTarget& back = api::Lib().back;
        std::vector<std::uint32_t>& pixels = back.WritableColor32();
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
        ASSERT_EQ(PresentFrame(), 0);
        // The frame's corners, a lone pixel, a run across blocks, then the frame unchanged.
        const std::size_t last = pixels.size() - 1;
        const std::vector<std::vector<std::size_t>> changes = {
            {0, 639, last - 639, last}, {640 * 200 + 333}, {640 * 7 + 10, 640 * 7 + 90}, {}};
        for (const std::vector<std::size_t>& change : changes) {
            for (std::size_t i : change) pixels[i] ^= 0x808080;
            ASSERT_EQ(PresentFrame(), 0);
            const std::vector<std::uint32_t> shown = WindowPixels();
            ASSERT_EQ(shown.size(), pixels.size());
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < shown.size(); ++i)
                wrong += shown[i] != (pixels[i] & 0xFFFFFF);
            EXPECT_EQ(wrong, 0u) << "after " << change.size() << " pixels changed";
        }
        EndLibrary();
    }
    unsetenv("PLATFORM_PRESENT");
}

// The parts of the start-up line, in milliseconds: each at least 0, and the rest (the time no
// part claims) too, so no part counts time twice.
TEST_F(LibraryTest, StartUpIsAccountedOnceAtTheFirstPresentOrAtTheEnd) {
    ASSERT_EQ(InitLibrary(), 0);
    SelectDrawTarget(kDrawTargetBack);
    ClearDrawTarget(nullptr);
    EXPECT_EQ(LogText().find("[start-up]"), std::string::npos)
        << "nothing before the first present";
    ASSERT_EQ(PresentFrame(), 0);
    ClearDrawTarget(nullptr);
    ASSERT_EQ(PresentFrame(), 0);
    EndLibrary();
    std::string log = LogText();
    EXPECT_EQ(Count(log, "[start-up]"), 1u) << log;
    const std::size_t line = log.find("[start-up] first frame presented");
    ASSERT_NE(line, std::string::npos) << log;
    const std::string text = log.substr(line, log.find('\n', line) - line);
    for (const char* part :
         {"window", "SDL video", "joystick", "present path", "device", "library shaders", "fonts",
          "shaders", "textures", "model", "first draw", "first present", "rest"}) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(
            text, m, std::regex(std::string("(?:\\(|, |; )") + part + " (-?[0-9.]+)")))
            << part << " missing: " << text;
        EXPECT_GE(std::stod(m[1]), 0.0) << part << " in " << text;
    }

    // A run that never presents says so when it ends.
    ASSERT_EQ(InitLibrary(), 0);
    EndLibrary();
    log = LogText();
    EXPECT_EQ(Count(log, "[start-up] ended without a frame"), 1u) << log;
}

}  // namespace
