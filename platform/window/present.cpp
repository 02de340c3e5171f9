// present.cpp: render targets to the screen, no faster than the display refreshes.
//
// Two paths lead to the screen. Where a GPU drives OpenGL, an SDL renderer draws the frame as
// a texture and its vsync paces the loop. Where the only OpenGL would be a software one
// (llvmpipe and its kin, or none), a renderer would rasterise every frame a second time on the
// CPU; there the frame is copied into the window's own surface and handed to the window system
// as it is, only the part that differs from the frame the surface already holds. The choice is
// made without creating a GL context where possible: no GPU device node means no hardware GL.
// Where a device exists the renderer is made and its GL_RENDERER is asked, and a software one
// is dropped for the surface. PLATFORM_PRESENT=surface|renderer forces a path.
//
// A renderer that claims vsync is trusted only while its presents really wait: two presents in
// a row that return well inside one refresh (an X server without vsync, a software renderer),
// or ten that together take less than ten refreshes, switch the window to pacing by the clock
// for the rest of the run. The surface path has no vsync and is paced by the clock from the
// start. Either way a short sleep keeps two presents from falling into one refresh.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/log.h"
#include "window/changed_copy.h"
#include "window/sdl_state.h"
#include "window/window_refusal.h"

namespace window {

namespace {
constexpr int kCheckedPresents = 10;  // intervals per check of a claimed vsync

std::int64_t RefreshPeriodNs(const SdlState& s) {
    return 1'000'000'000LL / std::max(s.refreshHz, 1);
}

void SleepUntil(std::int64_t deadlineNs) {
    while (true) {
        const std::int64_t left = deadlineNs - NowNs();
        if (left <= 0) return;
        SleepMs(static_cast<int>(std::max<std::int64_t>(left / 1'000'000, 0)));
        if (left < 1'000'000) return;  // under a millisecond late is within the refresh
    }
}

constexpr unsigned kGlRenderer = 0x1F01;  // glGetString's name for the renderer string

// Device nodes through which a GPU offers OpenGL: a DRM card or render node, or the proprietary
// driver's control node. Without one, any OpenGL here is a software rasteriser.
bool HasGpuDevice() {
    if (access("/dev/nvidiactl", F_OK) == 0) return true;
    DIR* dir = opendir("/dev/dri");
    if (!dir) return false;
    bool found = false;
    while (const dirent* entry = readdir(dir))
        if (std::strncmp(entry->d_name, "renderD", 7) == 0 ||
            std::strncmp(entry->d_name, "card", 4) == 0) {
            found = true;
            break;
        }
    closedir(dir);
    return found;
}

bool EnvSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value && std::strcmp(value, "0") != 0;
}

// The GL_RENDERER string of an OpenGL renderer's context, empty for any other renderer.
std::string GlRendererName(const SDL_RendererInfo& info) {
    if (std::strncmp(info.name, "opengl", 6) != 0) return {};
    void* address = SDL_GL_GetProcAddress("glGetString");
    if (!address) return {};
    using GetString = const unsigned char* (*)(unsigned);
    GetString getString = nullptr;
    static_assert(sizeof getString == sizeof address);
    std::memcpy(&getString, &address, sizeof address);
    const unsigned char* name = getString(kGlRenderer);
    return name ? reinterpret_cast<const char*>(name) : std::string();
}

bool SoftwareGl(const std::string& glRenderer) {
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (glRenderer.find(software) != std::string::npos) return true;
    return false;
}

void DropRenderer(SdlState& s) {
    if (s.texture) SDL_DestroyTexture(s.texture);
    if (s.renderer) SDL_DestroyRenderer(s.renderer);
    s.texture = nullptr;
    s.renderer = nullptr;
}

// What the machine offers, and whether a renderer made on a guess must be checked for
// software GL afterwards.
struct Choice {
    PresentPath path;
    const char* reason;
    bool checkRenderer;
};

Choice ChoosePath() {
    if (const char* forced = std::getenv("PLATFORM_PRESENT"); forced && *forced) {
        if (std::strcmp(forced, "surface") == 0)
            return {PresentPath::Surface, "PLATFORM_PRESENT=surface", false};
        if (std::strcmp(forced, "renderer") == 0)
            return {PresentPath::Renderer, "PLATFORM_PRESENT=renderer", false};
        core::Log(core::LogArea::Window,
                  "[present path] PLATFORM_PRESENT=%s is neither surface nor renderer; chosen by "
                  "the machine",
                  forced);
    }
    if (EnvSet("LIBGL_ALWAYS_SOFTWARE"))
        return {PresentPath::Surface, "OpenGL is software (LIBGL_ALWAYS_SOFTWARE)", false};
    if (!HasGpuDevice())
        return {PresentPath::Surface, "no GPU device, OpenGL would be software", false};
    return {PresentPath::Renderer, "a GPU device is present", true};
}

int OpenRenderer(SdlState& s) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!s.renderer) s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
    if (!s.renderer)
        return core::Fail(core::LogArea::Window, WindowRefusal::RendererNotCreated,
                          "[renderer] {}: %s", SDL_GetError());
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(s.renderer, &info);
    s.vsyncClaimed = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    const Uint32 textureFormat =
        s.format == dev::ColorFormat::R5G6B5 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_ARGB8888;
    s.texture = SDL_CreateTexture(s.renderer, textureFormat, SDL_TEXTUREACCESS_STREAMING, s.width,
                                  s.height);
    if (!s.texture)
        return core::Fail(core::LogArea::Window, WindowRefusal::ScreenTextureNotCreated,
                          "[renderer] {}: %s", SDL_GetError());
    // The back buffer's alpha is whatever drawing left there; the screen shows colour only.
    SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_NONE);
    const std::string gl = GlRendererName(info);
    core::Log(core::LogArea::Window, "[renderer] %s%s%s, vsync %s", info.name,
              gl.empty() ? "" : " on ", gl.c_str(), s.vsyncClaimed ? "requested" : "off");
    return 0;
}

// True when a renderer made because a GPU device exists draws on the CPU after all.
bool RendererIsSoftware(SdlState& s, std::string* why) {
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(s.renderer, &info);
    if (!(info.flags & SDL_RENDERER_ACCELERATED)) {
        *why = "the renderer is SDL's software one";
        return true;
    }
    const std::string gl = GlRendererName(info);
    if (!SoftwareGl(gl)) return false;
    *why = "the renderer's OpenGL is software (" + gl + ")";
    return true;
}

int OpenSurface(SdlState& s) {
    // SDL would otherwise back the window surface with a renderer of its own where OpenGL
    // exists: the very second renderer this path is for avoiding.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* surface = SDL_GetWindowSurface(s.window);
    if (!surface) {
        core::Log(core::LogArea::Window, "[present path] no window surface: %s", SDL_GetError());
        return -1;
    }
    s.vsyncClaimed = false;
    return 0;
}

void CopyToTexture(SdlState& s, const dev::RenderTarget& target) {
    if (target.format == dev::ColorFormat::R5G6B5 &&
        target.color16().size() == std::size_t(s.width) * s.height)
        SDL_UpdateTexture(s.texture, nullptr, target.color16().data(), s.width * 2);
    else if (target.format == dev::ColorFormat::X8R8G8B8 &&
             target.color32().size() == std::size_t(s.width) * s.height)
        SDL_UpdateTexture(s.texture, nullptr, target.color32().data(), s.width * 4);
}

// The window surface is fetched anew each time: the window system may have replaced it.
void CopyToSurface(SdlState& s, const dev::RenderTarget& target) {
    s.showWhole = true;
    SDL_Surface* surface = SDL_GetWindowSurface(s.window);
    if (!surface) return;
    const bool sixteen = target.format == dev::ColorFormat::R5G6B5;
    const std::size_t pixels = std::size_t(s.width) * s.height;
    if (sixteen ? target.color16().size() != pixels : target.color32().size() != pixels) return;
    const void* source = sixteen ? static_cast<const void*>(target.color16().data())
                                 : static_cast<const void*>(target.color32().data());
    // X8R8G8B8 read as XRGB8888: the alpha byte the drawing left behind is not shown.
    const Uint32 sourceFormat = sixteen ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
    const int sourcePitch = s.width * (sixteen ? 2 : 4);
    const int width = std::min(surface->w, s.width), height = std::min(surface->h, s.height);
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
    if (surface->format->format == sourceFormat) {
        // The same layout, so the surface takes the frame's bytes as they are, as a conversion
        // would write them; only where they differ from the frame it holds.
        const PixelRect r = CopyChanged(source, sourcePitch, surface->pixels, surface->pitch, width,
                                        height, sixteen ? 2 : 4);
        s.changed = {r.left, r.top, r.right - r.left, r.bottom - r.top};
        // Only the surface that the window was last given in whole may be given in part.
        s.showWhole = surface->pixels != s.filledPixels || surface->pitch != s.filledPitch ||
                      surface->w != s.filledWidth || surface->h != s.filledHeight ||
                      surface->format->format != s.filledFormat;
    } else {
        SDL_ConvertPixels(width, height, sourceFormat, source, sourcePitch, surface->format->format,
                          surface->pixels, surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

void Upload(SdlState& s, const dev::RenderTarget& target) {
    if (target.width != s.width || target.height != s.height) return;
    if (s.path == PresentPath::Surface)
        CopyToSurface(s, target);
    else
        CopyToTexture(s, target);
    s.hasFrame = true;
}

void ShowSurface(SdlState& s) {
    if (!s.showWhole) {
        // The window already shows the rest of the frame; when nothing changed, nothing goes.
        if (s.changed.w > 0 && s.changed.h > 0 &&
            SDL_UpdateWindowSurfaceRects(s.window, &s.changed, 1) != 0)
            ForgetFilledSurface(s);
        return;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(s.window);
    if (!surface || SDL_UpdateWindowSurface(s.window) != 0) {
        ForgetFilledSurface(s);
        return;
    }
    s.filledPixels = surface->pixels;
    s.filledPitch = surface->pitch;
    s.filledWidth = surface->w;
    s.filledHeight = surface->h;
    s.filledFormat = surface->format->format;
    s.showWhole = false;
    s.changed = {};
}

void Show(SdlState& s) {
    if (s.path == PresentPath::Surface) {
        ShowSurface(s);
    } else {
        SDL_RenderCopy(s.renderer, s.texture, nullptr, nullptr);
        SDL_RenderPresent(s.renderer);
    }
}

// Before a present: the clock schedule when vsync is not trusted, and half a refresh since the
// last present in any case.
void PaceBefore(SdlState& s) {
    const std::int64_t period = RefreshPeriodNs(s);
    if (s.lastPresentNs == 0) return;
    if (!s.vsyncTrusted) {
        const std::int64_t now = NowNs();
        // After a long stall (an inactive window) the schedule starts again rather than
        // catching up with a burst of frames.
        if (s.nextPresentNs < now - period) s.nextPresentNs = now;
        SleepUntil(s.nextPresentNs);
        s.nextPresentNs += period;
    } else {
        SleepUntil(s.lastPresentNs + period / 2);
    }
}

void StopTrustingVsync(SdlState& s, std::int64_t now, std::int64_t period) {
    s.vsyncTrusted = false;
    s.nextPresentNs = now + period;
}

void AfterPresent(SdlState& s) {
    const std::int64_t now = NowNs();
    const std::int64_t period = RefreshPeriodNs(s);
    if (s.vsyncTrusted && s.lastPresentNs != 0) {
        s.fastPresents = (now - s.lastPresentNs) < period * 3 / 4 ? s.fastPresents + 1 : 0;
        if (s.fastPresents >= 2) StopTrustingVsync(s, now, period);
        // A present that waits for something other than the refresh (a swap throttled by the
        // clock) passes the test above but runs a little fast on average; real vsync cannot.
        if (s.checkedPresents == 0) s.checkStartNs = s.lastPresentNs;
        if (++s.checkedPresents == kCheckedPresents) {
            if ((now - s.checkStartNs) * 100 < period * kCheckedPresents * 98)
                StopTrustingVsync(s, now, period);
            s.checkedPresents = 0;
        }
    }
    if (s.lastPresentNs == 0) {
        s.firstPresentNs = now;
        if (!s.vsyncTrusted) s.nextPresentNs = now + period;
    }
    s.lastPresentNs = now;
}
}  // namespace

int OpenPresenter(SdlState& s) {
    const std::int64_t start = NowNs();
    const Choice choice = ChoosePath();
    s.path = choice.path;
    std::string reason = choice.reason;
    if (s.path == PresentPath::Renderer) {
        if (OpenRenderer(s) != 0) return -1;
        std::string why;
        if (choice.checkRenderer && RendererIsSoftware(s, &why)) {
            DropRenderer(s);
            s.path = PresentPath::Surface;
            reason = why;
        }
    }
    if (s.path == PresentPath::Surface && OpenSurface(s) != 0) {
        // Forced or guessed, a window that has no surface may still take a renderer.
        s.path = PresentPath::Renderer;
        reason = "the window has no surface";
        if (OpenRenderer(s) != 0) return -1;
    }
    s.presenterUp = true;
    s.stats.presenterNs = NowNs() - start;
    const double ms = static_cast<double>(s.stats.presenterNs) * 1e-6;
    if (s.path == PresentPath::Surface) {
        const SDL_Surface* surface = SDL_GetWindowSurface(s.window);
        core::Log(core::LogArea::Window, "[present path] window surface, %s: %s (%.1f ms)",
                  SDL_GetPixelFormatName(surface->format->format), reason.c_str(), ms);
    } else {
        core::Log(core::LogArea::Window, "[present path] renderer: %s (%.1f ms)", reason.c_str(),
                  ms);
    }
    return 0;
}

void ClosePresenter(SdlState& s) {
    DropRenderer(s);
    s.presenterUp = false;
    ForgetFilledSurface(s);
}

void ForgetFilledSurface(SdlState& s) {
    s.filledPixels = nullptr;
    s.showWhole = true;
}

void ShowTarget(const dev::RenderTarget& target) {
    SdlState& s = Sdl();
    if (!s.presenterUp || s.minimised) return;
    Upload(s, target);
    Show(s);
}

void ShowNow(const dev::RenderTarget& target) {
    ShowTarget(target);
}

void Repaint(SdlState& s) {
    if (!s.presenterUp || !s.hasFrame || s.minimised) return;
    // The window lost what it showed, so all of the surface goes again.
    ForgetFilledSurface(s);
    Show(s);
}

int Present(const dev::RenderTarget& target) {
    SdlState& s = Sdl();
    if (!s.window || !s.presenterUp) return -1;
    ++s.stats.presents;
    if (s.lastPresentNs == 0) s.vsyncTrusted = s.vsyncClaimed;
    PaceBefore(s);
    if (!s.minimised) {
        Upload(s, target);
        Show(s);
        ++s.stats.framesShown;
    }
    AfterPresent(s);
    return 0;
}

}  // namespace window
