// Fuzzes the .x text reader: the input is the body of a text file (the header is put in front,
// so no run is spent on refused headers). A scene the loader accepts must keep every promise
// XScene makes; a refusal must not crash, hang or read out of bounds.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "model/xfile/scene_check.h"
#include "model/xfile/x_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char kHeader[] = "xof 0303txt 0032";
    std::vector<std::uint8_t> file(kHeader, kHeader + 16);
    file.insert(file.end(), data, data + size);
    xfile::XScene scene;
    if (xfile::Load(file.data(), file.size(), "fuzz", scene) == xfile::XResult::Ok &&
        !xtest::BrokenPromise(scene).empty())
        std::abort();
    return 0;
}
