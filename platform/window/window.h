// window.h: the library's one window, its message pump and the presentation of render targets.
//
// The window area owns SDL's video side (input shares its state; image only borrows SDL2_image's
// decoders). It opens the window under a per-user single-instance lock, runs the pump with the
// rules the demo's loop depends on (at most five messages a call, blocking while the window is
// inactive, a run that stays ended once closed) and shows render targets at no more than the
// display's refresh rate.
// Nothing here knows handles or the public operations; the api layer drives it.
#pragma once

#include <cstdint>

#include "device/target/render_target.h"

namespace window {

struct WindowDesc {
    int width = 640;  // client area, pixels
    int height = 480;
    const char* caption = "";
    const char* className = "";  // names the single-instance lock
};

// Takes the lock, starts SDL, picks the back buffer format from the desktop and opens the
// window visible, raised and focused. -1 (logged) on any failure, with everything undone.
int Open(const WindowDesc& desc, dev::ColorFormat* format);
// Destroys the window and processes what its destruction leaves, quits SDL, drops the lock.
// Safe to call when nothing is open.
void Close();

bool IsOpen();    // the window exists (it goes at a close request)
bool IsActive();  // focused and not minimised

// One call of the library's message processing: handles up to five waiting messages; while
// the window is inactive or minimised it keeps turning (1 ms sleep, turn, 24 ms sleep) until
// it is active again. 0 while the run goes on, -1 from the end of the run on, at every call.
int ProcessMessages();
// The wait that test key, draw text and select draw target do before anything else.
int WaitWhileInactive();
// Handles up to `maxMessages` waiting messages and runs the front-screen refresh timer.
void PumpTurn(int maxMessages);

// While set, the window shows this target every 32 ms from inside the pump, as long as it is
// active. Null stops the refreshes.
void SetFrontRefresh(const dev::RenderTarget* target);

// Shows the whole target in the client area, at most once per display refresh: real vsync
// where the renderer gives it, otherwise paced to the refresh rate. Nothing is shown while
// minimised (0 still). -1 when there is no window.
int Present(const dev::RenderTarget& target);
// Shows the target at once, unpaced: the black screen of start-up.
void ShowNow(const dev::RenderTarget& target);

// Back buffer format for a desktop of this many bytes per pixel: 4 -> 32-bit, 2 -> 16-bit,
// anything else (a packed 24-bit desktop) -1.
int FormatForDesktop(int bytesPerPixel, dev::ColorFormat* format);

// The display's refresh rate in Hz, 60 when the display does not say.
int RefreshRate();
void SleepMs(int milliseconds);

struct Stats {
    std::uint64_t presents = 0;        // Present calls that reached a window
    std::uint64_t framesShown = 0;     // of those, frames that were put on screen
    std::uint64_t frontRefreshes = 0;  // 32 ms refreshes of the front screen
    std::uint64_t pumpTurns = 0;
    std::uint64_t processCalls = 0;  // ProcessMessages calls
    // Open's slow steps, for the start-up account
    std::int64_t videoInitNs = 0;     // SDL's video subsystem
    std::int64_t joystickInitNs = 0;  // SDL's joystick subsystem
    std::int64_t presenterNs = 0;     // choosing and setting up the present path
};
const Stats& GetStats();  // reset by Open, kept after Close

// Tests script events through this: the hook runs at the start of every pump turn.
using TurnHook = void (*)(void* user);
void SetTurnHook(TurnHook hook, void* user);

}  // namespace window
