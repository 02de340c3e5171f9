/*
 * Turns a refusal code into the fixed words that take the place of {} in an operation's log line.
 * The texts are fragments, worded to fit the formats that use them: handle 7 refused by
 * SetLightAmbient reads "[7] ambient: not a light".
 */
#include "api/refusal.h"

namespace api {

// Returns string literals, so the caller frees nothing and may keep the pointer.
const char* RefusalText(Refusal code) {
    // There is no default case, which lets a compiler that checks enum switches point out a code
    // without a text.
    switch (code) {
        case Refusal::NotStarted:
            return "library not started";
        case Refusal::AlreadyStarted:
            return "already started";
        case Refusal::StartupFailed:
            return "start-up failed";
        case Refusal::NoFileName:
            return "no file named";
        case Refusal::FileUnreadable:
            return "cannot read";
        case Refusal::HandleTableFull:
            return "the handle table is full";
        case Refusal::FailedHandle:
            return "the handle of a failed creation";
        case Refusal::NoProgrammableShaders:
            return "the library draws without programmable shaders";
        case Refusal::EmptyProgram:
            return "the file is empty";
        case Refusal::NotWholeTokens:
            return "is not a whole number of tokens";
        case Refusal::ProgramRefused:
            return "program refused";
        case Refusal::LibraryProgramMissing:
            return "embedded program missing or cut short";
        case Refusal::NotAVertexShader:
            return "not a vertex shader";
        case Refusal::NotAPixelShader:
            return "not a pixel shader";
        case Refusal::NoSuchStage:
            return "no such stage";
        case Refusal::NotAnImage:
            return "not an image";
        case Refusal::NotAShaderOrModel:
            return "names no shader or model";
        case Refusal::NotALight:
            return "not a light";
        // Has no verb because its formats already end in "is", as in "[point] a value is {}".
        case Refusal::NotFinite:
            return "not a finite number";
        // Brings its own verb, since the format stops at the subject: "[directional] direction (0,
        // 0, 0) has no length".
        case Refusal::NoLength:
            return "has no length";
        case Refusal::NoView:
            return "gives no view";
        case Refusal::NotAModel:
            return "names no model";
        case Refusal::NoSuchMaterial:
            return "names no material";
        case Refusal::NoSuchAnimation:
            return "names no animation";
        case Refusal::AttachmentsFull:
            return "every attachment slot is in use";
        case Refusal::AttachmentNotInUse:
            return "not in use";
        case Refusal::NotANumber:
            return "is not a number";
        case Refusal::NoDevice:
            return "no device";
        case Refusal::NoModelShaders:
            return "no model shaders";
        case Refusal::NoSuchTarget:
            return "no such target";
        case Refusal::NoText:
            return "no text";
        case Refusal::NoFont:
            return "the default font cannot be made";
        case Refusal::NotAKeyCode:
            return "not a key code";
    }
    // Reached only by a value outside the enumerators, and keeps the result from ever being null.
    return "?";
}

}  // namespace api
