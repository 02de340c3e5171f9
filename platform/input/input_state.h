// input_state.h: the state that the event watch fills, shared by the files of the input area.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <vector>

#include "input/scancode_table.h"

namespace input {

struct InputState {
    bool up = false;
    std::array<std::uint8_t, kKeyCount> keys{};  // 1 while down
    // Pause sends its press and release back to back; the press is kept until it has been read.
    bool pauseLatched = false;
    std::uint32_t mouseButtons = 0;  // SDL_BUTTON masks
    int mouseX = -1, mouseY = -1;    // client coordinates of the last mouse event
    bool mouseInWindow = false;
    std::int64_t lastReadNs = 0;
    std::vector<SDL_Joystick*> pads;
};

InputState& State();

constexpr std::uint8_t kDikPause = 0xC5;

bool KeyDown(int dik);  // the table plus the Pause latch
void ConsumeLatches();
bool AnyPadDown();  // opens pads that have appeared, drops those that went
void ClosePads();

}  // namespace input
