// outputs.h: the files the generator writes, shared by the command line and the tests.
#pragma once

#include <string>

#include "character.h"

namespace chargen {

constexpr const char* kTextModelFile = "Character.x";
constexpr const char* kBinaryModelFile = "Character_bin.x";

// Writes Character.x and the skin texture into modelDir and Character_bin.x into binaryDir.
// Returns 0, or -1 with a message on stderr when a file cannot be written.
int WriteOutputs(const Character& c, const std::string& modelDir, const std::string& binaryDir);

}  // namespace chargen
