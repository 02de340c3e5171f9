// input_state.cpp: the event watch that keeps the key, mouse and pad state.
#include "input/input_state.h"

#include <algorithm>
#include <cstdlib>

#include "core/log.h"
#include "input/input.h"
#include "window/sdl_state.h"

namespace input {

namespace {
// Axis values run from -32768 to 32767.
constexpr int kAxisPushed = 16384;  // half way: a stick at rest never reads as a direction

// Held-key repeats change nothing, so they are dropped. A release clears the table entry but not
// the Pause latch, which is how a press and release between two reads still shows up in KeyDown.
void OnKey(InputState& s, const SDL_KeyboardEvent& e, bool down) {
    if (e.repeat) return;
    const std::uint8_t dik = DikFromScancode(e.keysym.scancode);
    // Slot 0 is never set, which lets AnyInputDown return 0 for nothing pressed.
    if (dik == 0) return;
    s.keys[dik] = down ? 1 : 0;
    if (down && dik == kDikPause) s.pauseLatched = true;
}

void OnWindow(InputState& s, const SDL_WindowEvent& e) {
    if (e.windowID != window::Sdl().windowId) return;
    switch (e.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // An inactive window gets no device data: everything reads as released.
            s.keys.fill(0);
            // The latch goes too, or a Pause press from before the focus loss would be reported
            // later.
            s.pauseLatched = false;
            s.mouseButtons = 0;
            break;
        case SDL_WINDOWEVENT_ENTER:
            s.mouseInWindow = true;
            break;
        case SDL_WINDOWEVENT_LEAVE:
            s.mouseInWindow = false;
            break;
        default:
            break;
    }
}

// SDL ignores the return value of an event watch, so the event still reaches the queue whatever is
// returned here.
int Watch(void*, SDL_Event* e) {
    InputState& s = State();
    switch (e->type) {
        case SDL_KEYDOWN:
            OnKey(s, e->key, true);
            break;
        case SDL_KEYUP:
            OnKey(s, e->key, false);
            break;
        case SDL_MOUSEMOTION:
            s.mouseX = e->motion.x;
            s.mouseY = e->motion.y;
            s.mouseInWindow = true;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // SDL_BUTTON(n) is 1 << (n - 1): the right button, 3, gives mask 4, so held buttons
            // combine in one word.
            const std::uint32_t mask = SDL_BUTTON(e->button.button);
            s.mouseButtons =
                e->type == SDL_MOUSEBUTTONDOWN ? (s.mouseButtons | mask) : (s.mouseButtons & ~mask);
            s.mouseX = e->button.x;
            s.mouseY = e->button.y;
            s.mouseInWindow =
                true;  // the system sends button events to the window under the pointer
            break;
        }
        case SDL_WINDOWEVENT:
            OnWindow(s, e->window);
            break;
        default:
            break;
    }
    return 0;
}

// True at the first button, off-centre hat or axis past the threshold in either direction; 16384
// itself does not count, 16385 does.
bool PadDown(SDL_Joystick* pad) {
    for (int i = 0, n = SDL_JoystickNumButtons(pad); i < n; ++i)
        if (SDL_JoystickGetButton(pad, i)) return true;
    for (int i = 0, n = SDL_JoystickNumHats(pad); i < n; ++i)
        if (SDL_JoystickGetHat(pad, i) != SDL_HAT_CENTERED) return true;
    for (int i = 0, n = SDL_JoystickNumAxes(pad); i < n; ++i) {
        const int value = SDL_JoystickGetAxis(pad, i);
        if (value > kAxisPushed || value < -kAxisPushed) return true;
    }
    return false;
}

// Detached pads are closed and erased before the scan, so a pad that is plugged in again is opened
// as a new one.
void SyncPads(InputState& s) {
    std::erase_if(s.pads, [](SDL_Joystick* pad) {
        if (SDL_JoystickGetAttached(pad)) return false;
        SDL_JoystickClose(pad);
        return true;
    });
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
        // Device indices shift as pads come and go; the instance id stays with a pad while it is
        // connected, so it decides whether the pad is already open.
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        const bool open = std::any_of(s.pads.begin(), s.pads.end(), [id](SDL_Joystick* pad) {
            return SDL_JoystickInstanceID(pad) == id;
        });
        if (open) continue;
        if (SDL_Joystick* pad = SDL_JoystickOpen(i)) {
            s.pads.push_back(pad);
            core::Log(core::LogArea::Input, "[pad] %s",
                      SDL_JoystickName(pad) ? SDL_JoystickName(pad) : "?");
        }
    }
}
}  // namespace

InputState& State() {
    static InputState state;
    return state;
}

bool KeyDown(int dik) {
    const InputState& s = State();
    if (dik < 0 || dik >= kKeyCount) return false;
    return s.keys[static_cast<std::size_t>(dik)] != 0 || (dik == kDikPause && s.pauseLatched);
}

// Runs after a read. The latch falls only once the table shows Pause as up.
void ConsumeLatches() {
    InputState& s = State();
    if (!s.keys[kDikPause]) s.pauseLatched = false;
}

bool AnyPadDown() {
    InputState& s = State();
    // Pads are touched only while the joystick subsystem is up.
    if (!window::Sdl().joystickUp) return false;
    SyncPads(s);
    return std::any_of(s.pads.begin(), s.pads.end(), PadDown);
}

void ClosePads() {
    for (SDL_Joystick* pad : State().pads) SDL_JoystickClose(pad);
    State().pads.clear();
}

int Init() {
    InputState& s = State();
    // A second Init removes the earlier watch first, so no event is handled twice.
    if (s.up) Shutdown();
    s = InputState{};
    SDL_AddEventWatch(Watch, nullptr);
    s.up = true;
    core::Log(core::LogArea::Input, "[keyboard] ready");
    return 0;
}

void Shutdown() {
    InputState& s = State();
    if (!s.up) return;
    // The watch goes first so that no event writes into the state being reset, and the pads are
    // closed before the reset discards their pointers.
    SDL_DelEventWatch(Watch, nullptr);
    ClosePads();
    s = InputState{};
}

}  // namespace input
