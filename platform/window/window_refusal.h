// window_refusal.h: why the window, its display or its instance lock cannot be had, the
// window's catalogue (core/fail_code.h). Each refusal logs one WINDOW line; InitLibrary then
// adds its own "start-up failed".
#pragma once

#include <cstdint>

namespace window {

enum class WindowRefusal : std::uint8_t {
    NoDisplay,           // neither DISPLAY nor WAYLAND_DISPLAY, and no SDL_VIDEODRIVER
    VideoUnavailable,    // SDL's video subsystem would not start
    DesktopModeUnknown,  // SDL cannot tell the desktop's pixel format
    DesktopFormat,       // a desktop depth the back buffer has no format for
    WindowNotCreated,
    AlreadyOpen,
    RendererNotCreated,
    ScreenTextureNotCreated,
    LockUnopenable,
    AnotherCopyRunning,
    LockRefused,  // flock failed for a reason other than another holder
};

const char* RefusalText(WindowRefusal code);

}  // namespace window
