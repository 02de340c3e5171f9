// chargen: writes the demo's character (Character.x, its binary twin and its skin texture).
//
//   chargen <model dir> [<binary dir>]          the checked-in files: data/ and tests/data/
//   chargen --preview <out.ppm> [set] [time] [yaw] [zoom]   a flat-shaded look through the demo camera
//
// Everything is computed the same way on every run, so the outputs are byte-identical and the
// tests can regenerate them and compare.
#include <algorithm>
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
        if (argc > 6) opt.zoom = std::atof(argv[6]);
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
                             "       chargen --preview <out.ppm> [set] [time] [yaw] [zoom]\n");
        return 2;
    }
    const chargen::Character c = chargen::BuildCharacter();
    core::Vec3 lo = c.mesh.positions[0], hi = lo;
    for (const core::Vec3& p : c.mesh.positions) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    std::printf("chargen: %zu vertices, %zu triangles, %zu bones, x %.1f..%.1f y %.1f..%.1f z %.1f..%.1f\n",
                c.mesh.positions.size(), c.mesh.triangles.size() / 3, c.bones.size(), lo.x, hi.x, lo.y,
                hi.y, lo.z, hi.z);
    return chargen::WriteOutputs(c, argv[1], argc == 3 ? argv[2] : argv[1]) < 0 ? 1 : 0;
}
