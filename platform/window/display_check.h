// display_check.h: whether there is a display for the window to open on.
#pragma once

namespace window {

// 0 when SDL_VIDEODRIVER names a driver (SDL then does what it asks, its dummy and offscreen
// drivers included) or DISPLAY or WAYLAND_DISPLAY is set; otherwise -1, with the reason as one
// line in the log and on stderr. Without this SDL falls back to its offscreen driver on its own,
// and the program runs for ever with nothing anybody can see or end with a key.
int CheckDisplay();

}  // namespace window
