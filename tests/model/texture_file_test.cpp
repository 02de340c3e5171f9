// Textures named by a model, found relative to its folder the way exporters write the names.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "model/model.h"
#include "model_support.h"

namespace {

TEST(TextureFiles, FoundThroughSeparatorsSubfoldersAndCase) {
    const std::filesystem::path dir = std::filesystem::path(TOON_BINARY_DIR) / "texture_files";
    std::filesystem::create_directories(dir / "maps");
    const auto bmp = modeltest::OnePixelBmp(0x10, 0x20, 0x30);
    for (const char* name : {"skin.bmp", "maps/cloth.bmp"})
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bmp.data()), bmp.size());
    const std::string folder = dir.string() + "/";
    struct Case {
        const char* name;
        bool found;
    } cases[] = {
        {"skin.bmp", true},          {"maps\\cloth.bmp", true},  // Windows separators
        {"maps\\\\cloth.bmp", true},                             // doubled by an exporter
        {"C:\\art\\skin.bmp", true},  // an absolute path from elsewhere: the bare name
        {"SKIN.BMP", true},           // another case
        {"missing.bmp", false},      {"", false},
    };
    for (const Case& c : cases) {
        const auto t = model::LoadModelTexture(folder, c.name);
        ASSERT_EQ(t != nullptr, c.found) << c.name;
        if (t) {
            EXPECT_EQ(t->levels.at(0).texels.at(0), 0xFF102030u) << c.name;
        }
    }
}

}  // namespace
