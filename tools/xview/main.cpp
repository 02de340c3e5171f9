// xview: renders a .x file through the library to PNG, without a window.
//
//   xview MODEL.x OUT.png [--size WxH] [--set N] [--time T] [--frames N] [--step S]
//                         [--series] [--fps F]
//
// One frame gives one PNG. With --frames N the frames go into one animated PNG, or with
// --series into OUT_0000.png, OUT_0001.png, ... Exit 0 on success, 1 on bad arguments, 2 when
// the model or the output fails (the reason on stderr).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apng.h"
#include "view_render.h"

namespace {

int Usage(const char* why) {
    std::fprintf(stderr,
                 "xview: %s\nusage: xview MODEL.x OUT.png [--size WxH] [--set N] [--time T] "
                 "[--frames N] [--step S] [--series] [--fps F]\n",
                 why);
    return 1;
}

bool ParseInt(const char* s, int& out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (end == s || *end != '\0' || v < -1000000 || v > 1000000) return false;
    out = static_cast<int>(v);
    return true;
}

bool ParseFloat(const char* s, float& out) {
    char* end = nullptr;
    out = std::strtof(s, &end);
    return end != s && *end == '\0';
}

std::string SeriesName(const std::string& out, int index) {
    const std::size_t dot = out.rfind('.');
    const std::string stem = dot == std::string::npos ? out : out.substr(0, dot);
    char number[16];
    std::snprintf(number, sizeof number, "_%04d", index);
    return stem + number + ".png";
}

}  // namespace

int main(int argc, char** argv) {
    setenv("PLATFORM_LOG_STDERR", "1", 0);
    if (argc < 3) return Usage("a model and an output file are needed");
    const std::string input = argv[1], output = argv[2];
    xview::ViewOptions options;
    bool series = false;
    int fps = 60;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--series") {
            series = true;
            continue;
        }
        if (!value) return Usage(("no value after " + a).c_str());
        ++i;
        if (a == "--size") {
            if (std::sscanf(value, "%dx%d", &options.width, &options.height) != 2)
                return Usage("--size takes WxH");
        } else if (a == "--set") {
            if (!ParseInt(value, options.animationSet)) return Usage("--set takes an integer");
        } else if (a == "--time") {
            if (!ParseFloat(value, options.time)) return Usage("--time takes a number");
        } else if (a == "--frames") {
            if (!ParseInt(value, options.frames)) return Usage("--frames takes an integer");
        } else if (a == "--step") {
            if (!ParseFloat(value, options.step)) return Usage("--step takes a number");
        } else if (a == "--fps") {
            if (!ParseInt(value, fps) || fps < 1 || fps > 1000) return Usage("--fps takes 1 to 1000");
        } else {
            return Usage(("unknown option " + a).c_str());
        }
    }

    model::Model m;
    std::string error;
    if (xview::LoadViewModel(input, m, error) < 0) {
        std::fprintf(stderr, "xview: %s\n", error.c_str());
        return 2;
    }
    std::vector<image::Image> frames;
    if (xview::RenderFrames(m, options, frames, error) < 0) {
        std::fprintf(stderr, "xview: %s\n", error.c_str());
        return 2;
    }
    if (frames.size() == 1 || series) {
        for (std::size_t f = 0; f < frames.size(); ++f) {
            const std::string name = frames.size() == 1 ? output : SeriesName(output, static_cast<int>(f));
            if (!image::WritePng(name, frames[f])) {
                std::fprintf(stderr, "xview: cannot write %s\n", name.c_str());
                return 2;
            }
        }
    } else if (!xview::WriteApng(output, frames, 1, fps, error)) {
        std::fprintf(stderr, "xview: cannot write %s: %s\n", output.c_str(), error.c_str());
        return 2;
    }
    return 0;
}
