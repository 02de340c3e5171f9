// window.cpp: opening and closing the window, in ordered steps that Close undoes from any point.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/log.h"
#include "window/display_check.h"
#include "window/instance_lock.h"
#include "window/sdl_state.h"
#include "window/window_refusal.h"

namespace window {

namespace {
constexpr int kDefaultRefreshHz = 60;
constexpr int kStartUpMessages = 64;

int DesktopBytesPerPixel() {
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return -1;
    return SDL_BYTESPERPIXEL(mode.format);
}

// The client area's top-left corner sits at half the room the outer frame leaves on the
// primary screen, each half truncated toward zero.
void Centre(SdlState& s) {
    SDL_Rect screen{};
    if (SDL_GetDisplayBounds(0, &screen) != 0) return;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(s.window, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    const int outerWidth = s.width + left + right;
    const int outerHeight = s.height + top + bottom;
    SDL_SetWindowPosition(s.window, screen.x + (screen.w - outerWidth) / 2,
                          screen.y + (screen.h - outerHeight) / 2);
}

// Work SDL's start-up does for features the library never uses, skipped where the user has
// not asked for it. The X11 driver opens an input method, which in a UTF-8 locale parses the
// locale's whole Compose table (~15 ms); the library reads keys, never composed text. Without
// a session bus address libdbus would try to launch a bus for this process (a few ms, and a
// daemon left behind where dbus-launch exists); the library needs none.
void SkipUnusedStartUpWork() {
    setenv("XCOMPOSEFILE", "/dev/null", 0);
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string userBus = std::string(runtime ? runtime : "") + "/bus";
    if (!runtime || access(userBus.c_str(), F_OK) != 0)
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
}

int OpenSteps(SdlState& s, const WindowDesc& desc, dev::ColorFormat* format) {
    s.lockFd = AcquireInstanceLock(desc.className);
    if (s.lockFd < 0) return -1;

    // On X servers that offer DirectColor visuals SDL prefers them, and the colormap it gives
    // them shifts the darkest colours (black shows as (8, 0, 8) at 16 bits); a TrueColor visual
    // shows the back buffer's pixels as they are.
    setenv("SDL_VIDEO_X11_NODIRECTCOLOR", "1", 0);
    if (CheckDisplay() != 0) return -1;
    SkipUnusedStartUpWork();
    const std::int64_t videoStart = NowNs();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return core::Fail(core::LogArea::Window, WindowRefusal::VideoUnavailable, "[video] {}: %s",
                          SDL_GetError());
    s.stats.videoInitNs = NowNs() - videoStart;
    s.videoUp = true;
    core::Log(core::LogArea::Window, "[video] driver %s", SDL_GetCurrentVideoDriver());
    // Pads are optional: without a joystick subsystem the wait for a key just sees none.
    const std::int64_t joystickStart = NowNs();
    s.joystickUp = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    s.stats.joystickInitNs = NowNs() - joystickStart;
    if (!s.joystickUp)
        core::Log(core::LogArea::Window, "[joystick] unavailable: %s", SDL_GetError());

    const int bytesPerPixel = DesktopBytesPerPixel();
    if (bytesPerPixel < 0)
        return core::Fail(core::LogArea::Window, WindowRefusal::DesktopModeUnknown,
                          "[display] {}: %s", SDL_GetError());
    if (FormatForDesktop(bytesPerPixel, &s.format) != 0)
        return core::Fail(core::LogArea::Window, WindowRefusal::DesktopFormat,
                          "[display] a desktop of %d bits per pixel {}", bytesPerPixel * 8);
    *format = s.format;
    core::Log(core::LogArea::Window, "[display] back buffer %s",
              s.format == dev::ColorFormat::R5G6B5 ? "16-bit R5G6B5" : "32-bit X8R8G8B8");

    s.width = desc.width;
    s.height = desc.height;
    // Hidden until the present path is set up: an accelerated renderer may replace the system
    // window, and only the final one should ever be seen.
    s.window = SDL_CreateWindow(desc.caption, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                s.width, s.height, SDL_WINDOW_HIDDEN);
    if (!s.window)
        return core::Fail(core::LogArea::Window, WindowRefusal::WindowNotCreated, "[%s] {}: %s",
                          desc.caption, SDL_GetError());
    s.windowId = SDL_GetWindowID(s.window);
    SDL_SetWindowResizable(s.window, SDL_FALSE);
    if (OpenPresenter(s) != 0) return -1;
    s.windowId = SDL_GetWindowID(s.window);
    SDL_ShowWindow(s.window);
    Centre(s);
    s.cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    if (s.cursor) SDL_SetCursor(s.cursor);

    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(s.window);
    s.refreshHz =
        (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0)
            ? mode.refresh_rate
            : kDefaultRefreshHz;
    core::Log(core::LogArea::Window, "[display] refresh %d Hz", s.refreshHz);

    // A new window becomes the foreground window and takes the focus, also in an X server
    // without a window manager, where nobody else would hand it over.
    SDL_RaiseWindow(s.window);
    SDL_SetWindowInputFocus(s.window);
    s.active = true;
    s.minimised = false;
    s.lastRefreshNs = NowNs();
    return 0;
}
}  // namespace

SdlState& Sdl() {
    static SdlState state;
    return state;
}

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SleepMs(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int FormatForDesktop(int bytesPerPixel, dev::ColorFormat* format) {
    switch (bytesPerPixel) {
        case 4:
            *format = dev::ColorFormat::X8R8G8B8;
            return 0;
        case 2:
            *format = dev::ColorFormat::R5G6B5;
            return 0;
        default:
            return -1;
    }
}

int Open(const WindowDesc& desc, dev::ColorFormat* format) {
    SdlState& s = Sdl();
    if (s.window || s.lockFd >= 0)
        return core::Fail(core::LogArea::Window, WindowRefusal::AlreadyOpen, "[%s] {}",
                          desc.caption);
    s.stats = Stats{};
    s.ended = false;
    if (OpenSteps(s, desc, format) != 0) {
        Close();
        return -1;
    }
    // Creating, showing and focusing the window leaves a handful of messages behind; they
    // belong to start-up, as the messages a new window is sent do, and must not take the room
    // of the first messages the program waits for.
    HandleWaitingMessages(kStartUpMessages);
    core::Log(core::LogArea::Window, "[%s] window open, %d x %d", desc.caption, s.width, s.height);
    return 0;
}

void Close() {
    SdlState& s = Sdl();
    if (s.firstPresentNs != 0 && s.lastPresentNs > s.firstPresentNs && s.stats.presents > 1) {
        const double seconds = static_cast<double>(s.lastPresentNs - s.firstPresentNs) * 1e-9;
        core::Log(core::LogArea::Window, "[present] %llu frames, %.2f per second, %s, %s",
                  static_cast<unsigned long long>(s.stats.presents),
                  static_cast<double>(s.stats.presents - 1) / seconds,
                  s.vsyncTrusted ? "vsync" : "paced by the clock",
                  s.path == PresentPath::Surface ? "window surface" : "renderer");
    }
    ClosePresenter(s);
    if (s.window) SDL_DestroyWindow(s.window);
    if (s.cursor) SDL_FreeCursor(s.cursor);
    if (s.videoUp) {
        // Whatever the destruction left in the queue goes with the window.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    if (s.joystickUp) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    if (s.videoUp) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (s.videoUp || s.joystickUp) SDL_Quit();
    ReleaseInstanceLock(s.lockFd);
    const Stats stats = s.stats;
    const TurnHook hook = s.turnHook;
    void* hookUser = s.turnHookUser;
    s = SdlState{};
    s.stats = stats;
    s.turnHook = hook;
    s.turnHookUser = hookUser;
}

bool IsOpen() {
    return Sdl().window != nullptr;
}
bool IsActive() {
    const SdlState& s = Sdl();
    return s.window && s.active && !s.minimised;
}

int RefreshRate() {
    return Sdl().refreshHz;
}
const Stats& GetStats() {
    return Sdl().stats;
}

void SetTurnHook(TurnHook hook, void* user) {
    Sdl().turnHook = hook;
    Sdl().turnHookUser = user;
}

}  // namespace window
