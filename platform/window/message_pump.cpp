// message_pump.cpp: the library's message processing and the waits built on it.
//
// NOTE: SDL cannot see a window being dragged by its title bar or its system menu being open,
// so on Linux only focus loss and minimising count as inactive.
#include "core/log.h"
#include "window/sdl_state.h"

namespace window {

namespace {
constexpr int kMessagesPerCall = 5;
constexpr int kSleepBeforeTurnMs = 1;
constexpr int kSleepAfterTurnMs = 24;
constexpr std::int64_t kFrontRefreshNs = 32'000'000;

void DestroyWindowNow(SdlState& s) {
    ClosePresenter(s);
    if (s.window) SDL_DestroyWindow(s.window);
    s.window = nullptr;
    s.active = false;
    s.refreshSource = nullptr;
}

void HandleWindowEvent(SdlState& s, const SDL_WindowEvent& e) {
    if (e.windowID != s.windowId || !s.window) return;
    switch (e.event) {
        case SDL_WINDOWEVENT_CLOSE:
            // A close request destroys the window at once, and the destruction ends the run.
            core::Log(core::LogArea::Window, "[window] closed");
            DestroyWindowNow(s);
            s.ended = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            s.active = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            s.active = false;
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            s.minimised = true;
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            s.minimised = false;
            ForgetFilledSurface(s);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            Repaint(s);
            break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            ForgetFilledSurface(s);
            break;
        default:
            break;
    }
}

void Dispatch(SdlState& s, const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            if (!s.ended) core::Log(core::LogArea::Window, "[window] quit received");
            s.ended = true;
            break;
        case SDL_WINDOWEVENT:
            HandleWindowEvent(s, e.window);
            break;
        default:
            break;  // input events reach the input area through its event watch
    }
}

// The window timer of the front screen: it fires from inside message processing, only while
// the window is active, and shows what has been drawn there without a present.
void RunFrontRefresh(SdlState& s) {
    if (!s.refreshSource || !s.window || !s.active || s.minimised) return;
    const std::int64_t now = NowNs();
    if (now - s.lastRefreshNs < kFrontRefreshNs) return;
    s.lastRefreshNs = now;
    ShowTarget(*s.refreshSource);
    ++s.stats.frontRefreshes;
}

bool Inactive(const SdlState& s) {
    return !s.active || s.minimised;
}
}  // namespace

void HandleWaitingMessages(int maxMessages) {
    SdlState& s = Sdl();
    // NOTE: SDL_PollEvent stops at a marker left by the previous poll loop, so a call could
    // handle nothing while messages wait; one pump and then plain reads of the queue do not.
    SDL_PumpEvents();
    SDL_Event e;
    for (int i = 0;
         i < maxMessages && SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1;
         ++i)
        Dispatch(s, e);
}

void PumpTurn(int maxMessages) {
    SdlState& s = Sdl();
    if (!s.videoUp) return;
    ++s.stats.pumpTurns;
    if (s.turnHook) s.turnHook(s.turnHookUser);
    HandleWaitingMessages(maxMessages);
    RunFrontRefresh(s);
}

int WaitWhileInactive() {
    SdlState& s = Sdl();
    while (!s.ended && s.videoUp && Inactive(s)) {
        SleepMs(kSleepBeforeTurnMs);
        PumpTurn(kMessagesPerCall);
        SleepMs(kSleepAfterTurnMs);
    }
    return s.ended ? -1 : 0;
}

int ProcessMessages() {
    SdlState& s = Sdl();
    ++s.stats.processCalls;
    if (s.ended || !s.videoUp) return -1;
    PumpTurn(kMessagesPerCall);
    return WaitWhileInactive();
}

void SetFrontRefresh(const dev::RenderTarget* target) {
    SdlState& s = Sdl();
    s.refreshSource = s.window ? target : nullptr;
    s.lastRefreshNs = NowNs();
}

}  // namespace window
