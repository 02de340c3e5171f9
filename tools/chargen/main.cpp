// chargen: writes the demo's character (Character.x, its binary twin and its skin texture), or
// a flat-shaded preview of it. Everything is computed the same way on every run, so the outputs
// are byte-identical and the tests can regenerate them and compare. Exit status as every
// tool's (tools/cli/cli.h); an output that cannot be written is 1.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "character.h"
#include "cli.h"
#include "outputs.h"
#include "preview.h"

namespace {

constexpr const char kUsage[] =
    "usage: chargen MODEL_DIR [BINARY_DIR]\n"
    "       chargen --preview OUT.ppm [SET [TIME [YAW [ZOOM]]]]\n"
    "Writes the demo's character: Character.x and CharacterSkin.bmp into MODEL_DIR and\n"
    "Character_bin.x into BINARY_DIR (default MODEL_DIR); the checked-in copies live in data/\n"
    "and tests/data/. Every run writes the same bytes.\n"
    "--preview draws a flat-shaded look through the demo's camera into a binary PPM: SET is the\n"
    "animation set (0 walk, 1 wave; -1, the default, the bind pose), TIME the time in it, YAW a\n"
    "turn about the vertical axis in radians, ZOOM the focal length factor (above 0, default 1).\n";

// Passes on the status of cli::BadArguments, so a caller can report a problem and leave in one
// return statement.
int Bad(const char* why, const char* detail = nullptr) {
    return cli::BadArguments("chargen", kUsage, why, detail);
}

// count and args leave out the --preview word itself, so args[0] is the output file.
int Preview(int count, char** args) {
    // args: OUT.ppm [SET [TIME [YAW [ZOOM]]]]
    if (count < 1) return Bad("--preview needs an output file");
    // args[5] is the first surplus argument and exists only because count is above 5.
    if (count > 5) return Bad("too many arguments after --preview:", args[5]);
    // The optional values are positional: each one can be given only after all those before it,
    // and an omitted one keeps its default from PreviewOptions.
    chargen::PreviewOptions opt;
    if (count > 1 && !cli::ParseInt(args[1], -1, 1000000, opt.animationSet))
        return Bad("SET takes -1 or a set number, not", args[1]);
    if (count > 2 && !cli::ParseReal(args[2], opt.time))
        return Bad("TIME takes a number, not", args[2]);
    if (count > 3 && !cli::ParseReal(args[3], opt.yaw))
        return Bad("YAW takes a number, not", args[3]);
    if (count > 4 && (!cli::ParseReal(args[4], opt.zoom) || opt.zoom <= 0))
        return Bad("ZOOM takes a number above 0, not", args[4]);
    const chargen::Character c = chargen::BuildCharacter();
    // The number of sets is known only once the character is built, so parsing accepts a wide
    // range and the real limit is applied here. The cast keeps the comparison signed; as an
    // unsigned value, -1 would look like a huge set number.
    if (opt.animationSet >= static_cast<int>(c.animationSets.size()))
        return Bad("no animation set", args[1]);

    const auto ppm =
        chargen::EncodePpm(chargen::RenderPreview(c, chargen::PaintSkinTexture(), opt));
    // Binary mode keeps the platform from translating newline bytes inside the pixel data.
    std::FILE* f = std::fopen(args[0], "wb");
    // The file is closed even after a short write, because fclose is evaluated before written in
    // the test below. Its result counts too, since buffered bytes may fail to reach the disk only
    // at that point.
    const bool written = f && std::fwrite(ppm.data(), 1, ppm.size(), f) == ppm.size();
    if ((f && std::fclose(f) != 0) || !written) {
        std::fprintf(stderr, "chargen: cannot write %s\n", args[0]);
        return cli::kInputRefused;
    }
    return cli::kDone;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 1; i < argc; ++i) {
        // Checked for every argument before anything else happens, so asking for help in any
        // position builds and writes nothing.
        if (cli::IsHelp(argv[i])) return cli::Help(kUsage);
        args.push_back(argv[i]);
    }
    if (!args.empty() && std::strcmp(args[0], "--preview") == 0)
        return Preview(static_cast<int>(args.size()) - 1, args.data() + 1);
    // Preview has already returned by now, so its negative values such as -1 never meet this
    // check. The --preview word is recognised only as the first argument.
    for (char* a : args)
        if (cli::IsOption(a)) return Bad("unknown option", a);
    if (args.empty()) return Bad("no output folder given");
    if (args.size() > 2) return Bad("one model folder and one binary folder at most, not", args[2]);

    const chargen::Character c = chargen::BuildCharacter();
    // Starting from a real vertex rather than from zero keeps the box right when the body lies
    // entirely on one side of an axis. The mesh must not be empty.
    core::Vec3 lo = c.mesh.positions[0], hi = lo;
    for (const core::Vec3& p : c.mesh.positions) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    std::printf(
        "chargen: %zu vertices, %zu triangles, %zu bones, x %.1f..%.1f y %.1f..%.1f z %.1f..%.1f\n",
        c.mesh.positions.size(), c.mesh.triangles.size() / 3, c.bones.size(), lo.x, hi.x, lo.y,
        hi.y, lo.z, hi.z);
    // With a single folder given, both model files go into it.
    const char* binaryDir = args.size() == 2 ? args[1] : args[0];
    // A negative result from WriteOutputs becomes the failure status.
    return chargen::WriteOutputs(c, args[0], binaryDir) < 0 ? cli::kInputRefused : cli::kDone;
}
