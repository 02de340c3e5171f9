// xview: renders a .x file through the library to PNG, without a window.
//
// One frame gives one PNG. With --frames N the frames go into one animated PNG, or with
// --series into OUT_0000.png, OUT_0001.png, ... Exit status as every tool's (tools/cli/cli.h):
// a model the library refuses, or an output it cannot write, is 1; option values outside their
// range, also a --set the model does not have, are 2.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apng.h"
#include "cli.h"
#include "view_render.h"

namespace {

constexpr const char kUsage[] =
    "usage: xview MODEL.x OUT.png [--size WxH] [--set N] [--time T] [--frames N] [--step S]\n"
    "             [--series] [--fps F]\n"
    "Renders MODEL.x through the library's model shaders and default light, headless, to PNG.\n"
    "  --size WxH   picture size, 1 to 8192 on each side (default 640x480)\n"
    "  --set N      animation set N from 0, or -1 for the file's own pose (default 0)\n"
    "  --time T     animation time of the first frame, in the set's key ticks (default 0)\n"
    "  --frames N   frames to render, 1 to 10000 (default 1); more than one make an animated PNG\n"
    "  --step S     time between frames; 0 or less (default): the set's total time / frames\n"
    "  --series     write the frames as OUT_0000.png, OUT_0001.png, ... instead\n"
    "  --fps F      frame rate of the animated PNG, 1 to 1000 (default 60)\n";

// The limits are typed out as digits in the usage text and in the messages below, so changing a
// constant stops the build here until the wording is brought into line.
static_assert(xview::kMaxSide == 8192 && xview::kMaxFrames == 10000, "the usage text states them");

// Returns the exit status for bad arguments, so main can hand it straight back.
int Bad(const char* why, const char* detail = nullptr) {
    return cli::BadArguments("xview", kUsage, why, detail);
}

// "WxH", each side 1 to kMaxSide.
bool ParseSize(const char* s, int& width, int& height) {
    // Splits at the first x: 640x480 gives "640" and "480". The left part is copied because
    // ParseInt takes a terminated string, while the right part already ends where the argument
    // does. On failure width may already have been changed, which does not matter as main then
    // exits.
    const char* x = std::strchr(s, 'x');
    if (!x) return false;
    const std::string w(s, x);
    return cli::ParseInt(w.c_str(), 1, xview::kMaxSide, width) &&
           cli::ParseInt(x + 1, 1, xview::kMaxSide, height);
}

std::string SeriesName(const std::string& out, int index) {
    // Replaces whatever follows the last dot, so walk.png with index 7 becomes walk_0007.png. Four
    // digits are enough for each frame, since the frame limit of 10000 makes 9999 the highest
    // index.
    const std::size_t dot = out.rfind('.');
    const std::string stem = dot == std::string::npos ? out : out.substr(0, dot);
    char number[16];
    std::snprintf(number, sizeof number, "_%04d", index);
    return stem + number + ".png";
}

}  // namespace

int main(int argc, char** argv) {
    // The final 0 keeps a value the user has already put in the environment.
    setenv("PLATFORM_LOG_STDERR", "1", 0);
    xview::ViewOptions options;
    bool series = false;
    int fps = 60;
    std::vector<std::string> files;
    // Options and file names may come in any order. Arguments are handled from left to right, so
    // the first help request or mistake decides the result, before any model is loaded.
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (cli::IsHelp(a)) return cli::Help(kUsage);
        if (!cli::IsOption(a)) {
            files.push_back(a);
            continue;
        }
        if (std::strcmp(a, "--series") == 0) {
            series = true;
            continue;
        }
        // Names are checked before a value is taken, so a misspelt option at the end is reported
        // as unknown and not as lacking a value. It also means that the last branch of the chain
        // below can only be --fps. A new option with a value has to be added both here and in that
        // chain.
        const bool known = std::strcmp(a, "--size") == 0 || std::strcmp(a, "--set") == 0 ||
                           std::strcmp(a, "--time") == 0 || std::strcmp(a, "--frames") == 0 ||
                           std::strcmp(a, "--step") == 0 || std::strcmp(a, "--fps") == 0;
        if (!known) return Bad("unknown option", a);
        if (i + 1 >= argc) return Bad("no value after", a);
        // The next argument is taken as the value whatever it looks like, which lets "--set -1"
        // through although it starts with a dash.
        const char* value = argv[++i];
        if (std::strcmp(a, "--size") == 0) {
            if (!ParseSize(value, options.width, options.height))
                return Bad("--size takes WxH, 1 to 8192 on each side, not", value);
        } else if (std::strcmp(a, "--set") == 0) {
            // Only a rough range, as the number of sets is not known until the model is loaded;
            // the real limit is checked after that.
            if (!cli::ParseInt(value, -1, 1000000, options.animationSet))
                return Bad("--set takes -1 or a set number, not", value);
        } else if (std::strcmp(a, "--time") == 0) {
            if (!cli::ParseReal(value, options.time))
                return Bad("--time takes a number, not", value);
        } else if (std::strcmp(a, "--frames") == 0) {
            if (!cli::ParseInt(value, 1, xview::kMaxFrames, options.frames))
                return Bad("--frames takes 1 to 10000, not", value);
        } else if (std::strcmp(a, "--step") == 0) {
            // Zero and negative steps are accepted here, and the renderer takes them as a request
            // to spread the frames over the set.
            if (!cli::ParseReal(value, options.step))
                return Bad("--step takes a number, not", value);
        } else if (!cli::ParseInt(value, 1, 1000, fps)) {
            return Bad("--fps takes 1 to 1000, not", value);
        }
    }
    if (files.size() < 2) return Bad("a model and an output file are needed");
    if (files.size() > 2) return Bad("one model and one output file, not", files[2].c_str());
    const std::string& input = files[0];
    const std::string& output = files[1];

    model::Model m;
    std::string error;
    if (xview::LoadViewModel(input, m, error) < 0) {
        std::fprintf(stderr, "xview: %s\n", error.c_str());
        return cli::kInputRefused;
    }
    // RenderFrames makes this check too, but its failure would end in the status for a refused
    // input. Testing here first reports a wrong --set as a bad argument. With two sets, 0 and 1
    // pass and 2 is refused. A model without sets passes with any number, since the default of 0
    // has to work for it.
    const int sets = static_cast<int>(m.animationSets.size());
    if (options.animationSet >= sets && sets > 0) {
        char why[96];
        std::snprintf(why, sizeof why, "--set %d: the model has %d animation sets",
                      options.animationSet, sets);
        return Bad(why);
    }
    // All frames are rendered and held in memory before the first file is written, so a failed
    // rendering leaves no partial output.
    std::vector<image::Image> frames;
    if (xview::RenderFrames(m, options, frames, error) < 0) {
        std::fprintf(stderr, "xview: %s\n", error.c_str());
        return cli::kInputRefused;
    }
    // A single frame goes to the output name exactly as given, even with --series; numbers are
    // added only when there are several.
    if (frames.size() == 1 || series) {
        for (std::size_t f = 0; f < frames.size(); ++f) {
            const std::string name =
                frames.size() == 1 ? output : SeriesName(output, static_cast<int>(f));
            // The first failed write ends the run, and pictures already written stay on disk.
            if (!image::WritePng(name, frames[f])) {
                std::fprintf(stderr, "xview: cannot write %s\n", name.c_str());
                return cli::kInputRefused;
            }
        }
    } else if (!xview::WriteApng(output, frames, 1, fps, error)) {
        std::fprintf(stderr, "xview: cannot write %s: %s\n", output.c_str(), error.c_str());
        return cli::kInputRefused;
    }
    return cli::kDone;
}
