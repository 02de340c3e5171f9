// xinfo: loads a .x file through the library's loader and prints one JSON object saying what
// it holds. The loader's warnings about dropped parts, and its reason for a refusal, go to
// stderr. Exit status as every tool's (tools/cli/cli.h).
#include <cstdio>
#include <string>

#include "cli.h"
#include "core/log.h"
#include "model/xfile/x_loader.h"
#include "scene_json.h"

namespace {

constexpr const char kUsage[] =
    "usage: xinfo FILE.x\n"
    "Loads FILE.x (text or binary) through the library's .x loader and prints what it finds\n"
    "as one JSON object on stdout; the loader's warnings and refusals go to stderr.\n";

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (cli::IsHelp(argv[i])) return cli::Help(kUsage);
        if (cli::IsOption(argv[i]))
            return cli::BadArguments("xinfo", kUsage, "unknown option", argv[i]);
        if (input) return cli::BadArguments("xinfo", kUsage, "one file at a time");
        input = argv[i];
    }
    if (!input) return cli::BadArguments("xinfo", kUsage, "no file given");

    xfile::XScene scene;
    core::LogCaptureBegin();
    const int result = xfile::LoadFromFile(input, scene);
    const std::string log = core::LogCaptureEnd();
    std::fputs(log.c_str(), stderr);
    if (result != 0) return cli::kInputRefused;
    std::fputs(xinfo::SceneJson(input, scene).c_str(), stdout);
    return cli::kDone;
}
