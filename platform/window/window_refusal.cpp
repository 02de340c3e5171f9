/*
 * Maps each refusal code to a constant phrase through a single switch, with no state behind it.
 * Some phrases are only the tail of a sentence, such as "is not supported". A code added to the
 * enum needs a case with a text of its own, or it comes out as "?".
 */
#include "window/window_refusal.h"

namespace window {

const char* RefusalText(WindowRefusal code) {
    switch (code) {
        case WindowRefusal::NoDisplay:
            return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set (SDL_VIDEODRIVER=dummy "
                   "runs without one)";
        case WindowRefusal::VideoUnavailable:
            return "SDL cannot start";
        case WindowRefusal::DesktopModeUnknown:
            return "the desktop's mode cannot be read";
        case WindowRefusal::DesktopFormat:
            return "is not supported";
        case WindowRefusal::WindowNotCreated:
            return "the window cannot be created";
        case WindowRefusal::AlreadyOpen:
            return "already open";
        case WindowRefusal::RendererNotCreated:
            return "cannot be created";
        case WindowRefusal::ScreenTextureNotCreated:
            return "cannot create the screen texture";
        case WindowRefusal::LockUnopenable:
            return "cannot open the instance lock";
        case WindowRefusal::AnotherCopyRunning:
            return "another copy is already running";
        case WindowRefusal::LockRefused:
            return "cannot take the instance lock";
    }
    // Reached by a value outside the enum: the codes run from 0 to 10, so 11 gives "?".
    return "?";
}

}  // namespace window
