// shasm.h: shader assembly text to bytecode and back, for vs/ps 2.0, 2.x and 3.0.
//
// The library's own shaders and the demo's are kept as assembly sources next to their
// checked-in binaries; this is the one translator between the two, used by the `shasm` tool,
// the `shaders` build target and the tests that keep sources and binaries in step. Assemble
// checks each program with the device's bytecode reader, so whatever it writes loads; with
// `validate` off it checks the structure only, for test vectors the device would refuse.
// Disassemble prints any structurally sound stream and gives the reader's verdict beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shasm {

struct AssembleResult {
    bool ok = false;
    std::vector<std::uint32_t> tokens;  // version token ... end token
    std::vector<int> lines;             // source line of each token (listings, tests)
    std::string error;                  // "file:line:col: message" when !ok
    int line = 0, column = 0;           // where the error is, 1-based
};

struct AssembleOptions {
    // Off: only what the tokens need to be read back (ReadMode::Structure): instructions of
    // another model, missing declarations, bad nesting and the like are written as they stand.
    bool validate = true;
};

// One instruction per line; `;` and `//` start comments. `fileName` only names the source in
// error messages.
AssembleResult Assemble(std::string_view text, std::string_view fileName = "<input>",
                        const AssembleOptions& options = {});

struct DisassembleResult {
    bool ok = false;      // the stream is structurally sound and `text` holds it
    std::string text;     // one instruction per line, assembles back to the same tokens; starts
                          // with "; validator: refused: <verdict>" when !valid
    std::string error;    // why the stream cannot be printed, when !ok
    bool valid = false;   // the device's reader accepts the program
    std::string verdict;  // the reader's refusal when ok && !valid
};

DisassembleResult Disassemble(const std::uint32_t* tokens, std::size_t count);

}  // namespace shasm
