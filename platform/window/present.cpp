// present.cpp: render targets to the screen, no faster than the display refreshes.
//
// A renderer that claims vsync is trusted only while its presents really wait: two presents in
// a row that return well inside one refresh (an X server without vsync, a software renderer),
// or ten that together take less than ten refreshes, switch the window to pacing by the clock
// for the rest of the run. Either way a short sleep keeps two presents from falling into one
// refresh.
#include <algorithm>

#include "window/sdl_state.h"

namespace window {

namespace {
constexpr int kCheckedPresents = 10;  // intervals per check of a claimed vsync

std::int64_t RefreshPeriodNs(const SdlState& s) {
    return 1'000'000'000LL / std::max(s.refreshHz, 1);
}

void SleepUntil(std::int64_t deadlineNs) {
    while (true) {
        const std::int64_t left = deadlineNs - NowNs();
        if (left <= 0) return;
        SleepMs(static_cast<int>(std::max<std::int64_t>(left / 1'000'000, 0)));
        if (left < 1'000'000) return;  // under a millisecond late is within the refresh
    }
}

void Upload(SdlState& s, const dev::RenderTarget& target) {
    if (target.width != s.width || target.height != s.height) return;
    if (target.format == dev::ColorFormat::R5G6B5 &&
        target.color16.size() == std::size_t(s.width) * s.height)
        SDL_UpdateTexture(s.texture, nullptr, target.color16.data(), s.width * 2);
    else if (target.format == dev::ColorFormat::X8R8G8B8 &&
             target.color32.size() == std::size_t(s.width) * s.height)
        SDL_UpdateTexture(s.texture, nullptr, target.color32.data(), s.width * 4);
    s.hasFrame = true;
}

// Before a present: the clock schedule when vsync is not trusted, and half a refresh since the
// last present in any case.
void PaceBefore(SdlState& s) {
    const std::int64_t period = RefreshPeriodNs(s);
    if (s.lastPresentNs == 0) return;
    if (!s.vsyncTrusted) {
        const std::int64_t now = NowNs();
        // After a long stall (an inactive window) the schedule starts again rather than
        // catching up with a burst of frames.
        if (s.nextPresentNs < now - period) s.nextPresentNs = now;
        SleepUntil(s.nextPresentNs);
        s.nextPresentNs += period;
    } else {
        SleepUntil(s.lastPresentNs + period / 2);
    }
}

void StopTrustingVsync(SdlState& s, std::int64_t now, std::int64_t period) {
    s.vsyncTrusted = false;
    s.nextPresentNs = now + period;
}

void AfterPresent(SdlState& s) {
    const std::int64_t now = NowNs();
    const std::int64_t period = RefreshPeriodNs(s);
    if (s.vsyncTrusted && s.lastPresentNs != 0) {
        s.fastPresents = (now - s.lastPresentNs) < period * 3 / 4 ? s.fastPresents + 1 : 0;
        if (s.fastPresents >= 2) StopTrustingVsync(s, now, period);
        // A present that waits for something other than the refresh (a swap throttled by the
        // clock) passes the test above but runs a little fast on average; real vsync cannot.
        if (s.checkedPresents == 0) s.checkStartNs = s.lastPresentNs;
        if (++s.checkedPresents == kCheckedPresents) {
            if ((now - s.checkStartNs) * 100 < period * kCheckedPresents * 98)
                StopTrustingVsync(s, now, period);
            s.checkedPresents = 0;
        }
    }
    if (s.lastPresentNs == 0) {
        s.firstPresentNs = now;
        if (!s.vsyncTrusted) s.nextPresentNs = now + period;
    }
    s.lastPresentNs = now;
}
}  // namespace

void ShowTarget(const dev::RenderTarget& target) {
    SdlState& s = Sdl();
    if (!s.renderer || s.minimised) return;
    Upload(s, target);
    SDL_RenderCopy(s.renderer, s.texture, nullptr, nullptr);
    SDL_RenderPresent(s.renderer);
}

void ShowNow(const dev::RenderTarget& target) {
    ShowTarget(target);
}

int Present(const dev::RenderTarget& target) {
    SdlState& s = Sdl();
    if (!s.window || !s.renderer) return -1;
    ++s.stats.presents;
    if (s.lastPresentNs == 0) s.vsyncTrusted = s.vsyncClaimed;
    PaceBefore(s);
    if (!s.minimised) {
        Upload(s, target);
        SDL_RenderCopy(s.renderer, s.texture, nullptr, nullptr);
        SDL_RenderPresent(s.renderer);
        ++s.stats.framesShown;
    }
    AfterPresent(s);
    return 0;
}

}  // namespace window
