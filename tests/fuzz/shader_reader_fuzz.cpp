// Fuzzes the shader bytecode reader with arbitrary token streams. Besides the sanitizers'
// checks, a program the reader accepts must come back through the disassembler and the
// assembler unchanged: the text of disassemble(assemble(disassemble(x))) is that of
// disassemble(x). The translator then takes every program the reader lets through.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device/shader/program.h"
#include "device/shader/shader.h"
#include "shasm/shasm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint32_t> tokens(size / 4);
    if (!tokens.empty()) std::memcpy(tokens.data(), data, tokens.size() * 4);
    dev::shader::Program program;
    std::string error;
    if (dev::shader::ReadProgram(tokens.data(), tokens.size(), program, error) != 0) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    shasm::DisassembleResult text = shasm::Disassemble(tokens.data(), tokens.size());
    if (!text.ok) std::abort();
    shasm::AssembleResult again = shasm::Assemble(text.text, "fuzz");
    if (!again.ok) std::abort();
    shasm::DisassembleResult textAgain = shasm::Disassemble(again.tokens.data(), again.tokens.size());
    if (!textAgain.ok || textAgain.text != text.text) std::abort();
    dev::shader::CreateShader(tokens.data(), tokens.size(), program.type, error);
    return 0;
}
