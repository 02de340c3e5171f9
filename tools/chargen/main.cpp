// chargen: writes the demo's character (Character.x, its binary twin and its skin texture).
//
//   chargen <model dir> [<binary dir>]          the checked-in files: data/ and tests/data/
//   chargen --preview <out.ppm> [set] [time] [yaw]   a flat-shaded look through the demo camera
//
// Everything is computed the same way on every run, so the outputs are byte-identical and the
// tests can regenerate them and compare.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "character.h"
#include "outputs.h"
#include "preview.h"

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--preview") {
        chargen::PreviewOptions opt;
        if (argc > 3) opt.animationSet = std::atoi(argv[3]);
        if (argc > 4) opt.time = std::atof(argv[4]);
        if (argc > 5) opt.yaw = std::atof(argv[5]);
        const chargen::Character c = chargen::BuildCharacter();
        if (opt.animationSet >= static_cast<int>(c.animationSets.size())) {
            std::fprintf(stderr, "chargen: no animation set %d\n", opt.animationSet);
            return 1;
        }
        const auto ppm = chargen::EncodePpm(chargen::RenderPreview(c, chargen::PaintSkinTexture(), opt));
        std::FILE* f = std::fopen(argv[2], "wb");
        if (!f || std::fwrite(ppm.data(), 1, ppm.size(), f) != ppm.size()) {
            std::fprintf(stderr, "chargen: cannot write %s\n", argv[2]);
            return 1;
        }
        std::fclose(f);
        return 0;
    }
    if (argc < 2 || argc > 3 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: chargen <model dir> [<binary dir>]\n"
                             "       chargen --preview <out.ppm> [set] [time] [yaw]\n");
        return 2;
    }
    const chargen::Character c = chargen::BuildCharacter();
    std::printf("chargen: %zu vertices, %zu triangles, %zu bones\n", c.mesh.positions.size(),
                c.mesh.triangles.size() / 3, c.bones.size());
    return chargen::WriteOutputs(c, argv[1], argc == 3 ? argv[2] : argv[1]) < 0 ? 1 : 0;
}
