// x_writer.h: writes a Character as a .x file, in the text or the binary encoding.
//
// One walk over the character feeds a sink per encoding, so both files hold the same objects in
// the same order. The binary sink stores every float as the value its text twin reads back
// (six decimals), which is what makes the two encodings load to equal scenes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "character.h"

namespace chargen {

std::string WriteText(const Character& c);
std::vector<std::uint8_t> WriteBinary(const Character& c);

// The text form of one float in the files, e.g. "0.500000"; never "-0.000000".
std::string FormatFloat(float v);

}  // namespace chargen
