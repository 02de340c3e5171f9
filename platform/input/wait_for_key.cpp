// wait_for_key.cpp: the reads of the key table and the two-phase wait for a fresh press.
#include <algorithm>

#include "input/input.h"
#include "input/input_state.h"
#include "window/sdl_state.h"

namespace input {

namespace {
constexpr int kMessagesPerRead = 5;
constexpr std::int64_t kReadIntervalNs = 1'000'000;

// Lock keys and the Japanese mode keys change a mode rather than answer a prompt.
constexpr bool IgnoredByWait(int dik) {
    return dik == 58 || dik == 112 || dik == 148;
}

bool MouseOverClient() {
    const InputState& s = State();
    const window::SdlState& w = window::Sdl();
    if (s.mouseButtons == 0 || !window::IsActive() || !s.mouseInWindow) return false;
    // The right and bottom edges belong to the client rectangle here.
    return s.mouseX >= 0 && s.mouseY >= 0 && s.mouseX <= w.width && s.mouseY <= w.height;
}
}  // namespace

int TestKey(int keyCode) {
    window::WaitWhileInactive();
    InputState& s = State();
    const std::int64_t now = window::NowNs();
    if (s.lastReadNs == 0 || now - s.lastReadNs >= kReadIntervalNs) {
        window::PumpTurn(kMessagesPerRead);
        s.lastReadNs = now;
    }
    const int down = KeyDown(keyCode) ? 1 : 0;
    ConsumeLatches();
    return down;
}

int AnyInputDown() {
    int result = 0;
    for (int dik = 0; dik < kKeyCount && result == 0; ++dik)
        if (!IgnoredByWait(dik) && KeyDown(dik)) result = dik;
    if (result == 0 && (AnyPadDown() || MouseOverClient())) result = -1;
    ConsumeLatches();
    return result;
}

int WaitForKey() {
    constexpr int kPollMs = 1;
    while (window::ProcessMessages() == 0) {
        if (AnyInputDown() == 0) {
            while (window::ProcessMessages() == 0) {
                const int pressed = AnyInputDown();
                if (pressed != 0) return pressed;
                window::SleepMs(kPollMs);
            }
            return 0;
        }
        window::SleepMs(kPollMs);
    }
    return 0;
}

}  // namespace input
