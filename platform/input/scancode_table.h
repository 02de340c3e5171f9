// scancode_table.h: SDL scancodes to DirectInput keyboard codes (Escape 1), the numbering of the
// library's 256-entry key state table.
#pragma once

#include <cstdint>

namespace input {

constexpr int kKeyCount = 256;

// The DirectInput code of an SDL scancode, 0 for a key that has none. Scancodes outside SDL's
// range give 0 too.
std::uint8_t DikFromScancode(int sdlScancode);

}  // namespace input
