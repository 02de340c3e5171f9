// refusal.h: why a public operation refuses, the api's catalogue (core/fail_code.h).
//
// Every refusal of the api logs one line, `[subject] text` with the subject the operation's
// own (a file, a handle, a stage) and the text of its code below, and returns -1. Causes a
// lower layer finds (a file the image or .x reader refuses, a draw the device refuses) keep
// that layer's code.
#pragma once

#include <cstdint>

namespace api {

enum class Refusal : std::uint8_t {
    NotStarted,  // any operation but the start-up before InitLibrary
    AlreadyStarted,
    StartupFailed,  // a window step failed; its own line says which
    NoFileName,     // a null file name
    FileUnreadable,
    HandleTableFull,
    FailedHandle,  // -1, the handle a failed creation returns: quiet, logged back then
    // shaders and images
    NoProgrammableShaders,  // shader loads while the library draws without them
    EmptyProgram,
    NotWholeTokens,         // a program file whose size is no multiple of 4
    ProgramRefused,         // the shader machine refused the tokens
    LibraryProgramMissing,  // the library's own embedded program
    NotAVertexShader,
    NotAPixelShader,
    NoSuchStage,
    NotAnImage,
    NotAShaderOrModel,  // DeleteHandle of another kind
    // lights and the camera
    NotALight,
    NotFinite,
    NoLength,  // a zero, tiny or non-finite direction
    NoView,    // a look-at without a right axis
    // models
    NotAModel,
    NoSuchMaterial,
    NoSuchAnimation,
    AttachmentsFull,
    AttachmentNotInUse,
    NotANumber,
    NoDevice,
    NoModelShaders,
    // display, text and keys
    NoSuchTarget,
    NoText,
    NoFont,
    NotAKeyCode,
};

const char* RefusalText(Refusal code);

}  // namespace api
