// rampgen: writes the demo's toon ramp. Exit status as every tool's (tools/cli/cli.h); an output
// that cannot be written is 1.
#include <cstdio>
#include <string>

#include "cli.h"
#include "core/file_io.h"
#include "ramp.h"

namespace {

constexpr const char kUsage[] =
    "usage: rampgen [OUT.bmp]\n"
    "Writes the demo's toon ramp, the shading bands its pixel shader looks up, as a BMP to\n"
    "OUT.bmp (default data/GradTex.bmp, relative to the working directory). Every run writes\n"
    "the same bytes.\n";

}  // namespace

int main(int argc, char** argv) {
    const char* path = "data/GradTex.bmp";
    bool named = false;
    for (int i = 1; i < argc; ++i) {
        if (cli::IsHelp(argv[i])) return cli::Help(kUsage);
        if (cli::IsOption(argv[i]))
            return cli::BadArguments("rampgen", kUsage, "unknown option", argv[i]);
        if (named)
            return cli::BadArguments("rampgen", kUsage, "one output file at most, not", argv[i]);
        path = argv[i];
        named = true;
    }
    const std::vector<std::uint8_t> bmp = rampgen::BuildRampBmp();
    std::string error;
    if (!core::WriteFileAtomic(path, bmp.data(), bmp.size(), error)) {
        std::fprintf(stderr, "rampgen: %s: %s\n", path, error.c_str());
        return cli::kInputRefused;
    }
    return cli::kDone;
}
