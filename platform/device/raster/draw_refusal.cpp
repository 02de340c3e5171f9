/*
 * Maps each refusal code to the fixed wording used when a draw is turned down. It is a pure lookup
 * with no state, and the values that go with a refusal are not part of the text.
 */
#include "device/raster/draw_refusal.h"

namespace dev {

// Returns string literals, so the pointer stays valid for the whole run and must not be freed.
// Some texts, such as "is past the vertices", lack a subject and need the logged values beside
// them to make sense.
const char* RefusalText(DrawRefusal code) {
    switch (code) {
        case DrawRefusal::NoTarget:
            return "no render target";
        case DrawRefusal::EmptyTarget:
            return "render target is empty";
        case DrawRefusal::TargetBuffersWrongSize:
            return "has buffers of the wrong size";
        case DrawRefusal::NoVertexProgram:
            return "no vertex program bound";
        case DrawRefusal::NoPixelProgram:
            return "no pixel program bound";
        case DrawRefusal::BadBuffers:
            return "bad vertex or index buffer";
        case DrawRefusal::IndexOutOfRange:
            return "is past the vertices";
        case DrawRefusal::ViewportOffTarget:
            return "does not fit the target";
        case DrawRefusal::WrongProgramType:
            return "shader of the wrong type bound";
        case DrawRefusal::NoPosition:
            return "vertex program has no position";
        case DrawRefusal::TooManyPixelInputs:
            return "pixel program has too many inputs";
        case DrawRefusal::PixelInputSlot:
            return "pixel input slot out of range";
        case DrawRefusal::StrideZero:
            return "vertex layout has stride 0";
        case DrawRefusal::UnknownElementType:
            return "has an unknown type";
        case DrawRefusal::ElementPastStride:
            return "does not fit in stride";
        case DrawRefusal::TooManyVertexInputs:
            return "vertex program has too many inputs";
        case DrawRefusal::MissingInput:
            return "vertex layout lacks an input the vertex program reads";
        case DrawRefusal::VertexInputSlot:
            return "vertex input slot out of range";
    }
    // Reached only by a value outside the enumerators. With no default case, compilers can warn
    // when a new code has no text.
    return "?";
}

}  // namespace dev
