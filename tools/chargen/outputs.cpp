/*
 * Encodes the character as text and binary models and its painted skin as a BMP, all in memory
 * before a file is opened. The files are then written in turn; the first failure ends the run with
 * -1, and files already written stay on disk.
 */
#include "outputs.h"

#include <cstdio>
#include <vector>

#include "skin_texture.h"
#include "x_writer.h"

namespace chargen {

namespace {

int WriteFile(const std::string& path, const void* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "chargen: cannot open %s for writing\n", path.c_str());
        return -1;
    }
    const bool ok = std::fwrite(data, 1, size, f) == size;
    // The close comes first in the test so it also runs after a short write; it flushes buffered
    // bytes, so it can fail too.
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "chargen: cannot write %s\n", path.c_str());
        return -1;
    }
    return 0;
}

}  // namespace

int WriteOutputs(const Character& c, const std::string& modelDir, const std::string& binaryDir) {
    const std::string text = WriteText(c);
    const std::vector<std::uint8_t> binary = WriteBinary(c);
    const std::vector<std::uint8_t> bmp = EncodeBmp(PaintSkinTexture());
    if (WriteFile(modelDir + "/" + kTextModelFile, text.data(), text.size()) < 0) return -1;
    if (WriteFile(modelDir + "/" + kSkinTextureFile, bmp.data(), bmp.size()) < 0) return -1;
    if (WriteFile(binaryDir + "/" + kBinaryModelFile, binary.data(), binary.size()) < 0) return -1;
    return 0;
}

}  // namespace chargen
