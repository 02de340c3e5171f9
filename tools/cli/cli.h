// cli.h: the command-line conventions every tool shares.
//
// Exit status: 0 done, 1 input refused (a file that cannot be read, is not valid, or an output
// that cannot be written), 2 bad arguments. `--help` or `-h` prints the usage on stdout and
// exits 0; a bad command line prints the reason and the usage on stderr and exits 2.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cli {

constexpr int kDone = 0;
constexpr int kInputRefused = 1;
constexpr int kBadArguments = 2;

// The last lines of every usage text.
constexpr const char kExitStatusText[] =
    "exit status: 0 done, 1 input refused (unreadable or invalid file, unwritable output),\n"
    "             2 bad arguments (usage on stderr)\n";

inline bool IsHelp(const char* arg) {
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

// True for anything that looks like an option ("-x", "--x"); a lone "-" is not one.
inline bool IsOption(const char* arg) {
    return arg[0] == '-' && arg[1] != '\0';
}

inline int Help(const char* usage) {
    std::fputs(usage, stdout);
    std::fputs(kExitStatusText, stdout);
    return kDone;
}

// "tool: why" or "tool: why detail", then the usage.
inline int BadArguments(const char* tool, const char* usage, const char* why,
                        const char* detail = nullptr) {
    if (detail)
        std::fprintf(stderr, "%s: %s %s\n", tool, why, detail);
    else
        std::fprintf(stderr, "%s: %s\n", tool, why);
    std::fputs(usage, stderr);
    std::fputs(kExitStatusText, stderr);
    return kBadArguments;
}

// A whole decimal integer in [lo, hi]; nothing else may follow it.
inline bool ParseInt(const char* s, long lo, long hi, int& out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (end == s || *end != '\0' || errno == ERANGE || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

// A whole finite number; nothing else may follow it.
inline bool ParseReal(const char* s, double& out) {
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (end == s || *end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}
inline bool ParseReal(const char* s, float& out) {
    char* end = nullptr;
    const float v = std::strtof(s, &end);
    if (end == s || *end != '\0' || !std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace cli
