// assemble IN.asm OUT: the installed assembler library, called the way a user's build step
// would call it; the test compares OUT with the checked-in binary.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "shasm/shasm.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const shasm::AssembleResult result = shasm::Assemble(text, argv[1]);
    if (!result.ok) {
        std::fprintf(stderr, "%s\n", result.error.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(result.tokens.data()),
              static_cast<std::streamsize>(result.tokens.size() * sizeof result.tokens[0]));
    return out ? 0 : 1;
}
