// xinfo: loads a .x file through the library's loader and prints one JSON object saying what
// it holds. Exit 0 when the file loads; 1 with the loader's log line on stderr when it is
// refused; 2 for a wrong command line. Warnings about dropped parts go to stderr too.
#include <cstdio>
#include <string>

#include "core/log.h"
#include "scene_json.h"
#include "model/xfile/x_loader.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: xinfo FILE.x\n");
        return 2;
    }
    xfile::XScene scene;
    core::LogCaptureBegin();
    const int result = xfile::LoadFromFile(argv[1], scene);
    const std::string log = core::LogCaptureEnd();
    std::fputs(log.c_str(), stderr);
    if (result != 0) return 1;
    std::fputs(xinfo::SceneJson(argv[1], scene).c_str(), stdout);
    return 0;
}
