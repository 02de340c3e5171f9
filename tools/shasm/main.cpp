// shasm: `shasm IN.asm -o OUT` assembles a shader source; `shasm -d IN` prints the disassembly
// of a compiled program. Exit code 0 on success, 1 with one message on stderr otherwise.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "shasm/shasm.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: shasm IN.asm -o OUT\n       shasm -d IN\n");
    return 1;
}

bool ReadFile(const char* path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int AssembleFile(const char* in, const char* out) {
    std::string text;
    if (!ReadFile(in, text)) {
        std::fprintf(stderr, "shasm: cannot read %s\n", in);
        return 1;
    }
    shasm::AssembleResult result = shasm::Assemble(text, in);
    if (!result.ok) {
        std::fprintf(stderr, "%s\n", result.error.c_str());
        return 1;
    }
    std::string bytes;
    for (std::uint32_t t : result.tokens) {
        for (int b = 0; b < 4; ++b) bytes += char((t >> (8 * b)) & 0xFF);  // little-endian on disk
    }
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    if (!file || !file.write(bytes.data(), std::streamsize(bytes.size()))) {
        std::fprintf(stderr, "shasm: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

int DisassembleFile(const char* in) {
    std::string bytes;
    if (!ReadFile(in, bytes)) {
        std::fprintf(stderr, "shasm: cannot read %s\n", in);
        return 1;
    }
    if (bytes.size() % 4 != 0) {
        std::fprintf(stderr, "shasm: %s: %zu bytes is not a whole number of tokens\n", in, bytes.size());
        return 1;
    }
    std::vector<std::uint32_t> tokens(bytes.size() / 4);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        std::uint32_t t = 0;
        for (int b = 0; b < 4; ++b) t |= std::uint32_t(static_cast<unsigned char>(bytes[4 * i + b])) << (8 * b);
        tokens[i] = t;
    }
    shasm::DisassembleResult result = shasm::Disassemble(tokens.data(), tokens.size());
    if (!result.ok) {
        std::fprintf(stderr, "%s: %s\n", in, result.error.c_str());
        return 1;
    }
    std::fputs(result.text.c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "-d") == 0) return DisassembleFile(argv[2]);
    if (argc == 4 && std::strcmp(argv[2], "-o") == 0) return AssembleFile(argv[1], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "-o") == 0) return AssembleFile(argv[3], argv[2]);
    return Usage();
}
