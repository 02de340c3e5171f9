// draw_refusal.h: why the device refuses a draw, its catalogue (core/fail_code.h).
//
// Each refusal logs one DEVICE line, `[draw] text` and the offending values, and leaves the
// target untouched.
#pragma once

#include <cstdint>

namespace dev {

enum class DrawRefusal : std::uint8_t {
    NoTarget,
    EmptyTarget,
    TargetBuffersWrongSize,  // colour or depth buffers that do not hold width x height
    NoVertexProgram,
    NoPixelProgram,
    BadBuffers,  // a negative count, or a count without its buffer
    IndexOutOfRange,
    ViewportOffTarget,
    // stage_link: the vertex program's outputs against the pixel program's inputs
    WrongProgramType,
    NoPosition,
    TooManyPixelInputs,
    PixelInputSlot,
    // vertex_fetch: the layout against the vertex program's inputs
    StrideZero,
    UnknownElementType,
    ElementPastStride,
    TooManyVertexInputs,
    MissingInput,
    VertexInputSlot,
};

const char* RefusalText(DrawRefusal code);

}  // namespace dev
