// shasm: `shasm IN.asm -o OUT` assembles a shader source; `shasm -d IN` prints the disassembly
// of a compiled program, refused by the device or not. Exit codes: 0 done, 1 input refused
// (unreadable, an assembly error, a program the device refuses under --check), 2 bad arguments.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli.h"
#include "shasm/shasm.h"

namespace {

// Parses the arguments in one pass, checks that they fit together, and hands over to either
// AssembleFile or DisassembleFile, whose return value becomes the exit code. The two mirror each
// other: both load the input through ReadFile, and both treat a token as four bytes, lowest first.
// Output goes to the named file or standard output, while failures in reading, assembling or
// decoding are reported on standard error.
const char kUsage[] =
    "usage: shasm [--no-validate] IN.asm -o OUT   assemble a vs/ps 2.0, 2.x or 3.0 source\n"
    "       shasm -d [--check] IN                 print the disassembly of a compiled program\n"
    "       shasm --help                          this text\n"
    "\n"
    "  --no-validate  write what the text says even where the device would refuse the program\n"
    "                 (test vectors); the tokens are still well formed\n"
    "  --check        with -d: exit 1 when the device refuses the program (it is printed anyway,\n"
    "                 its first line naming the refusal)\n";

int BadArguments(const char* why) {
    return cli::BadArguments("shasm", kUsage, why);
}

// Binary mode keeps token bytes from being changed by newline translation. An empty file is a
// success with empty bytes; false means the open failed or the stream went bad.
bool ReadFile(const char* path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The output is opened only after assembly has succeeded, so a source with errors leaves an
// existing output file untouched.
int AssembleFile(const char* in, const char* out, bool validate) {
    std::string text;
    if (!ReadFile(in, text)) {
        std::fprintf(stderr, "shasm: cannot read %s\n", in);
        return 1;
    }
    shasm::AssembleOptions options;
    options.validate = validate;
    shasm::AssembleResult result = shasm::Assemble(text, in, options);
    if (!result.ok) {
        std::fprintf(stderr, "%s\n", result.error.c_str());
        return 1;
    }
    std::string bytes;
    for (std::uint32_t t : result.tokens) {
        // Token 0x12345678 is written as 78 56 34 12, whatever the byte order of the host.
        for (int b = 0; b < 4; ++b) bytes += char((t >> (8 * b)) & 0xFF);  // little-endian on disk
    }
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    if (!file || !file.write(bytes.data(), std::streamsize(bytes.size()))) {
        std::fprintf(stderr, "shasm: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

int DisassembleFile(const char* in, bool check) {
    std::string bytes;
    if (!ReadFile(in, bytes)) {
        std::fprintf(stderr, "shasm: cannot read %s\n", in);
        return 1;
    }
    // A 10-byte file leaves a remainder of 2 and is refused here; the division below would
    // otherwise drop the tail silently. An empty file passes and reaches the reader with a count
    // of 0.
    if (bytes.size() % 4 != 0) {
        std::fprintf(stderr, "shasm: %s: %zu bytes is not a whole number of tokens\n", in,
                     bytes.size());
        return 1;
    }
    std::vector<std::uint32_t> tokens(bytes.size() / 4);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        std::uint32_t t = 0;
        // The cast to unsigned char comes first because char may be signed: a byte 0xFF would
        // otherwise widen to 0xFFFFFFFF and overwrite the higher bytes of the token.
        for (int b = 0; b < 4; ++b)
            t |= std::uint32_t(static_cast<unsigned char>(bytes[4 * i + b])) << (8 * b);
        tokens[i] = t;
    }
    shasm::DisassembleResult result = shasm::Disassemble(tokens.data(), tokens.size());
    if (!result.ok) {
        std::fprintf(stderr, "%s: %s\n", in, result.error.c_str());
        return 1;
    }
    // Printing comes before the check, so the text appears even when the exit code is 1. Without
    // --check a refused program still exits 0.
    std::fputs(result.text.c_str(), stdout);
    if (check && !result.valid) {
        std::fprintf(stderr, "%s: validator: refused: %s\n", in, result.verdict.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool disassemble = false, check = false, noValidate = false;
    const char* in = nullptr;
    const char* out = nullptr;
    // Options may come in any order, so the loop only records them and the combinations are judged
    // afterwards. Help returns as soon as it is met, but an error in an earlier argument wins.
    for (int k = 1; k < argc; ++k) {
        const char* a = argv[k];
        if (cli::IsHelp(a)) return cli::Help(kUsage);
        if (std::strcmp(a, "-d") == 0) {
            disassemble = true;
        } else if (std::strcmp(a, "--check") == 0) {
            check = true;
        } else if (std::strcmp(a, "--no-validate") == 0) {
            noValidate = true;
        } else if (std::strcmp(a, "-o") == 0) {
            if (out != nullptr) return BadArguments("-o given twice");
            // Stepping k consumes the file name, so a name that begins with a dash is accepted
            // after -o. The test keeps the null argv[argc] from being taken as the name.
            if (++k == argc) return BadArguments("-o needs a file name");
            out = argv[k];
        } else if (cli::IsOption(a)) {
            // The temporary string lives until the call has returned, so the pointer from c_str
            // stays valid inside BadArguments.
            return BadArguments((std::string("unknown option ") + a).c_str());
        } else {
            if (in != nullptr) return BadArguments("more than one input file");
            in = a;
        }
    }
    if (in == nullptr) return BadArguments("no input file");
    if (disassemble) {
        if (out != nullptr) return BadArguments("-d prints to standard output; it takes no -o");
        if (noValidate) return BadArguments("--no-validate is for assembling");
        return DisassembleFile(in, check);
    }
    // Reached only without -d, so --check has nothing to act on here.
    if (check) return BadArguments("--check goes with -d");
    if (out == nullptr) return BadArguments("assembling needs -o OUT");
    return AssembleFile(in, out, !noValidate);
}
