// Fuzzes the .x binary reader: the first input byte picks 32- or 64-bit floats, the rest is the
// token stream after the header. A scene the loader accepts must keep every promise XScene
// makes; a refusal must not crash, hang or read out of bounds.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "model/xfile/scene_check.h"
#include "model/xfile/x_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char* header = (data[0] & 1) ? "xof 0303bin 0064" : "xof 0303bin 0032";
    std::vector<std::uint8_t> file(header, header + 16);
    file.insert(file.end(), data + 1, data + size);
    xfile::XScene scene;
    if (xfile::Load(file.data(), file.size(), "fuzz", scene) == xfile::XResult::Ok &&
        !xtest::BrokenPromise(scene).empty())
        std::abort();
    return 0;
}
