// rampgen: writes the demo's toon ramp. Usage: rampgen [OUT.bmp] (default data/GradTex.bmp).
#include <cstdio>
#include <string>

#include "core/file_io.h"
#include "ramp.h"

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "data/GradTex.bmp";
    const std::vector<std::uint8_t> bmp = rampgen::BuildRampBmp();
    std::string error;
    if (!core::WriteFileAtomic(path, bmp.data(), bmp.size(), error)) {
        std::fprintf(stderr, "rampgen: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
