// The process entry of every program built on the library: it calls the program's WinMain with
// null arguments and returns its result as the exit code. The one command-line argument it
// knows is --help (or -h): what the program is, if it says so through ProgramDescription, then
// what the library itself reads and writes. Anything else is refused with exit status 2, so a
// program started with arguments it does not take never runs as if they meant something.
#include <cstdio>
#include <cstring>

#include "platform.h"

// Programs that do not describe themselves get this one: no paragraph of their own.
__attribute__((weak)) const char* ProgramDescription() {
    return nullptr;
}

namespace {

constexpr int kBadArguments = 2;

constexpr const char kLibraryHelp[] =
    "The library reads these environment variables:\n"
    "  DISPLAY, WAYLAND_DISPLAY  the display the window opens on; with neither set, and no\n"
    "                            SDL_VIDEODRIVER, start-up ends at once with exit status 255\n"
    "  SDL_VIDEODRIVER=name      SDL's video driver (x11, wayland; dummy or offscreen draw\n"
    "                            without any display)\n"
    "  PLATFORM_THREADS=n        worker threads of the software device (default: one per\n"
    "                            core, at most 8); frames are the same bits for any count\n"
    "  PLATFORM_PRESENT=path     surface or renderer: how frames reach the screen (default:\n"
    "                            the renderer only where a GPU offers OpenGL)\n"
    "  PLATFORM_LOG_STDERR=1     copies every line of Log.txt to standard error\n"
    "  TOON_NO_SHADERS=1         reports no programmable shaders (any value but 0)\n"
    "  XDG_RUNTIME_DIR           where the lock that lets one copy run at a time is kept\n"
    "                            (else /tmp)\n"
    "\n"
    "Log.txt is written into the working directory at every start: the start-up and shutdown\n"
    "steps and the cause of every failure, one line each.\n"
    "\n"
    "exit status: what the program returns; -1, a failed start-up, shows as 255. 2 for a\n"
    "command line other than --help.\n";

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void PrintUsage(std::FILE* out, const char* program) {
    std::fprintf(out, "usage: %s [--help]\n", program);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc <= 1) return WinMain(nullptr, nullptr, nullptr, 0);
    const char* program = argc > 0 && argv[0] ? BaseName(argv[0]) : "program";
    const bool help =
        argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
    if (!help) {
        std::fprintf(stderr, "%s: takes no arguments but --help\n", program);
        PrintUsage(stderr, program);
        return kBadArguments;
    }
    PrintUsage(stdout, program);
    std::fputs("\n", stdout);
    if (const char* description = ProgramDescription()) std::printf("%s\n\n", description);
    std::fputs(kLibraryHelp, stdout);
    return 0;
}
