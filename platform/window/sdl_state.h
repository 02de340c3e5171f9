// sdl_state.h: the SDL side of the window area, in one struct behind one accessor.
//
// Only platform/window and platform/input include this header. Beyond those two areas SDL
// appears only inside image.cpp, which decodes through SDL2_image and keeps SDL types out of
// image.h.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "window/window.h"

namespace window {

// How frames reach the screen: an SDL renderer (a GPU's, with vsync) or the window's own
// surface, copied in and handed to the window system without a second renderer.
enum class PresentPath { Renderer, Surface };

struct SdlState {
    bool videoUp = false;
    bool joystickUp = false;
    int lockFd = -1;  // flock'ed file: the single-instance lock
    SDL_Window* window = nullptr;
    PresentPath path = PresentPath::Renderer;
    bool presenterUp = false;          // the path's objects exist: frames can be shown
    SDL_Renderer* renderer = nullptr;  // the renderer path's
    SDL_Texture* texture = nullptr;    // streaming, in the back buffer's format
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
    // The surface path's memory of what it filled: a frame is compared with the surface and
    // only the rectangle that changed goes to the window system, unless the surface is not the
    // one last filled (then all of it goes).
    const void* filledPixels = nullptr;
    int filledPitch = 0, filledWidth = 0, filledHeight = 0;
    std::uint32_t filledFormat = 0;
    bool showWhole = true;  // the next show hands over the whole surface
    SDL_Rect changed{};     // otherwise this part of it (nothing when empty)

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
// Chooses the present path for the hidden window and creates what it needs; -1 (logged) when
// frames cannot be shown at all. ClosePresenter undoes it and is safe at any point.
int OpenPresenter(SdlState& s);
void ClosePresenter(SdlState& s);
// Copies the target to the screen and shows it, without pacing.
void ShowTarget(const dev::RenderTarget& target);
// Shows the last frame again (the window was exposed).
void Repaint(SdlState& s);
// The window may no longer show what the surface holds (resized, shown again): the next frame
// goes to it whole.
void ForgetFilledSurface(SdlState& s);

}  // namespace window
