// Fuzzes the shader bytecode reader with arbitrary token streams. Besides the sanitizers'
// checks, a program the reader accepts must come back through the disassembler and the
// assembler unchanged: the text of disassemble(assemble(disassemble(x))) is that of
// disassemble(x). The translator then takes every program the reader lets through. A refused
// stream the disassembler can print holds the same round trip through the unvalidated assembler.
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
        // A refused stream of sound structure is printed all the same, under the verdict, and
        // the text assembles without validation to tokens that print the same instructions
        // (the verdict may change where the text has no spelling for a stray bit).
        shasm::DisassembleResult shown = shasm::Disassemble(tokens.data(), tokens.size());
        if (!shown.ok) return 0;
        if (shown.valid || shown.verdict.empty()) std::abort();
        shasm::AssembleOptions loose;
        loose.validate = false;
        shasm::AssembleResult back = shasm::Assemble(shown.text, "fuzz", loose);
        if (!back.ok) std::abort();
        shasm::DisassembleResult shownAgain =
            shasm::Disassemble(back.tokens.data(), back.tokens.size());
        if (!shownAgain.ok) std::abort();
        auto withoutVerdict = [](const std::string& text) {
            return text.rfind(";", 0) == 0 ? text.substr(text.find('\n') + 1) : text;
        };
        if (withoutVerdict(shownAgain.text) != withoutVerdict(shown.text)) std::abort();
        return 0;
    }
    shasm::DisassembleResult text = shasm::Disassemble(tokens.data(), tokens.size());
    if (!text.ok) std::abort();
    shasm::AssembleResult again = shasm::Assemble(text.text, "fuzz");
    if (!again.ok) std::abort();
    shasm::DisassembleResult textAgain =
        shasm::Disassemble(again.tokens.data(), again.tokens.size());
    if (!textAgain.ok || textAgain.text != text.text) std::abort();
    dev::shader::CreateShader(tokens.data(), tokens.size(), program.type, error);
    return 0;
}
