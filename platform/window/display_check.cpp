#include "window/display_check.h"

#include <cstdio>
#include <cstdlib>

#include "core/log.h"
#include "window/window_refusal.h"

namespace window {

namespace {
bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}
}  // namespace

int CheckDisplay() {
    if (Set("SDL_VIDEODRIVER") || Set("DISPLAY") || Set("WAYLAND_DISPLAY")) return 0;
    // The log copies its lines to stderr itself when asked to; the reason goes there once.
    if (!Set("PLATFORM_LOG_STDERR"))
        std::fprintf(stderr, "%s: [video] %s\n", core::LogAreaName(core::LogArea::Window),
                     RefusalText(WindowRefusal::NoDisplay));
    return core::Fail(core::LogArea::Window, WindowRefusal::NoDisplay, "[video] {}");
}

}  // namespace window
