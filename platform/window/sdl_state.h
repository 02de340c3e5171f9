// sdl_state.h: the SDL side of the window area, in one struct behind one accessor.
//
// Only platform/window and platform/input include this header; the rest of the library never
// sees an SDL type.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "window/window.h"

namespace window {

struct SdlState {
    bool videoUp = false;
    bool joystickUp = false;
    int lockFd = -1;  // flock'ed file: the single-instance lock
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;  // streaming, in the back buffer's format
    SDL_Cursor* cursor = nullptr;
    std::uint32_t windowId = 0;
    int width = 0, height = 0;  // client area
    dev::ColorFormat format = dev::ColorFormat::X8R8G8B8;

    bool active = false;  // has the input focus
    bool minimised = false;
    bool ended = false;  // destroyed or quit: sticky until Close

    // presentation
    int refreshHz = 60;
    bool vsyncClaimed = false;  // the renderer said it syncs
    bool vsyncTrusted = false;  // and the present intervals agree
    int fastPresents = 0;       // consecutive presents well inside one refresh
    int checkedPresents = 0;    // presents in the current average check
    std::int64_t checkStartNs = 0;
    std::int64_t firstPresentNs = 0;  // when the first present returned
    std::int64_t lastPresentNs = 0;   // when the last present returned
    std::int64_t nextPresentNs = 0;   // self-paced schedule
    bool hasFrame = false;            // the texture holds something to repaint

    const dev::RenderTarget* refreshSource = nullptr;
    std::int64_t lastRefreshNs = 0;

    TurnHook turnHook = nullptr;
    void* turnHookUser = nullptr;
    Stats stats;
};

SdlState& Sdl();

std::int64_t NowNs();  // steady clock
// Takes up to `maxMessages` messages from the queue and handles them; no hook, no timer.
void HandleWaitingMessages(int maxMessages);
// Uploads the target into the streaming texture and shows it, without pacing.
void ShowTarget(const dev::RenderTarget& target);

}  // namespace window
