// sampler_type.h: the kind of texture a sampler declaration names, by its bytecode number.
//
// A texture carries its kind and the shader reader finds it in dcl instructions, so the one
// definition sits here, below the shader machine, which includes it through opcodes.h.
#pragma once

#include <cstdint>

namespace dev::shader {

enum class SamplerType : std::uint8_t { Unknown = 0, Tex2D = 2, Cube = 3, Volume = 4 };

}  // namespace dev::shader
