// reader.h: the causes for which the bytecode reader refuses a program. ReadProgram (program.h)
// returns -1 with the message; ReadProgramChecked also names the cause, for tests and tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "device/shader/program.h"

namespace dev::shader {

enum class ReadError : std::uint8_t {
    None,
    Truncated,         // the stream ends inside a token group, or is empty
    BadVersion,        // not a version token of a vertex or pixel program
    OldModel,          // 1.x programs
    UnsupportedModel,  // other majors/minors (_sw, 4.0 ...)
    NoEndToken,
    BadLength,  // an instruction's length field disagrees with its operands
    UnknownOpcode,
    OpcodeNotInModel,
    BadControl,    // bits 16-23 (comparison, texld variant) or reserved bits
    BadParameter,  // a parameter token without bit 31 or with reserved bits set
    BadRegister,   // register type not allowed for this model or operand
    BadRegisterNumber,
    BadWriteMask,
    BadSwizzle,
    BadModifier,  // source or result modifier, or shift
    BadRelative,  // relative addressing where the model does not allow it
    BadPredicate,
    BadDeclaration,
    Undeclared,  // an input, output or sampler used without its dcl
    BadOrder,    // dcl/def after executable instructions, code after the subroutines
    TooManyInstructions,
    BadNesting,  // flow control that does not nest, or deeper than the model allows
    BadCall,     // call of a missing or earlier label, label defined twice
};

const char* ReadErrorName(ReadError e);

enum class ReadMode : std::uint8_t {
    // Every rule the runtime applies: what the device runs.
    Validate,
    // The stream's structure alone: the version, comment and instruction lengths, each
    // operand's tokens, control fields and modifiers that have a meaning, and registers that
    // exist in the model. Declarations, definitions, nesting, order, counts and which
    // instruction may take which register or modifier are not looked at. For tools that show or
    // make programs the runtime would refuse; the device never runs such a Program.
    Structure,
};

// As ReadProgram, and returns the cause (None on success). `errorToken`, when given, receives
// the index of the instruction (or stream-level token) the refusal is about.
ReadError ReadProgramChecked(const std::uint32_t* tokens, std::size_t count, Program& out,
                             std::string& error, std::size_t* errorToken = nullptr,
                             ReadMode mode = ReadMode::Validate);

}  // namespace dev::shader
