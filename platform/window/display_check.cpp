#include "window/display_check.h"

#include <cstdio>
#include <cstdlib>

#include "core/log.h"

namespace window {

namespace {
bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}
}  // namespace

int CheckDisplay() {
    if (Set("SDL_VIDEODRIVER") || Set("DISPLAY") || Set("WAYLAND_DISPLAY")) return 0;
    static constexpr char kReason[] =
        "[video] no display: neither DISPLAY nor WAYLAND_DISPLAY is set (SDL_VIDEODRIVER=dummy "
        "runs without one)";
    // The log copies its lines to stderr itself when asked to; the reason goes there once.
    if (!Set("PLATFORM_LOG_STDERR"))
        std::fprintf(stderr, "%s: %s\n", core::LogAreaName(core::LogArea::Window), kReason);
    return core::Fail(core::LogArea::Window, "%s", kReason);
}

}  // namespace window
