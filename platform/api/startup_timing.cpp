/*
 * Measures how long start-up takes and splits it into parts held in one account shared by the
 * whole process. StartupBegin resets and opens it, and time arrives in two ways: laps, which run
 * back to back from the last mark, and scoped timers, which measure just their own block.
 * StartupEnd closes the account and logs the totals, and anything added afterwards is dropped. The
 * account has no lock.
 */
#include "api/startup_timing.h"

#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "core/log.h"
#include "window/window.h"

namespace api {

namespace {

// All times are in nanoseconds. Count sizes the array, so it must stay the last enumerator.
struct Account {
    bool open = false;
    std::int64_t beginNs = 0;
    std::int64_t lapNs = 0;
    std::array<std::int64_t, static_cast<int>(StartupPart::Count)> parts{};
};

Account& TheAccount() {
    static Account account;
    return account;
}

std::int64_t ClockNs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Milliseconds from the process's start (field 22 of /proc/self/stat, in clock ticks since boot)
// to now; -1 when it cannot be read. The kernel keeps it in ticks, so it is good to ~10 ms.
double MsSinceProcessStart() {
    std::FILE* f = std::fopen("/proc/self/stat", "r");
    if (!f) return -1;
    char buffer[1024];
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = '\0';
    // The command name may hold spaces and parentheses: fields are counted after the last ')'.
    const std::string text(buffer);
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    unsigned long long start = 0;
    // Begins at the space before field 3. The loop passes 19 fields and stops at the space before
    // field 22; on a short line the scan below fails and gives -1.
    const char* p = text.c_str() + close + 1;
    // Fields 3 .. 21 come before the start time.
    for (int field = 3; field < 22 && *p; ++field) {
        while (*p == ' ') ++p;
        while (*p && *p != ' ') ++p;
    }
    if (std::sscanf(p, " %llu", &start) != 1) return -1;
    const long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0) return -1;
    // With 100 ticks a second, a start of 12345 ticks becomes 123450 ms.
    const double startMs = static_cast<double>(start) * 1e3 / static_cast<double>(ticks);
    // The boot-time clock also counts suspended time, which the monotonic clock leaves out, so it
    // matches a start time counted from boot.
    return static_cast<double>(ClockNs(CLOCK_BOOTTIME)) * 1e-6 - startMs;
}

double Ms(std::int64_t nanoseconds) {
    return static_cast<double>(nanoseconds) * 1e-6;
}

}  // namespace

void StartupBegin() {
    Account& a = TheAccount();
    // A fresh account discards whatever an earlier start-up attempt left behind.
    a = Account{};
    a.open = true;
    a.beginNs = ClockNs(CLOCK_MONOTONIC);
    a.lapNs = a.beginNs;
}

bool StartupOpen() {
    return TheAccount().open;
}

void StartupAdd(StartupPart part, std::int64_t nanoseconds) {
    Account& a = TheAccount();
    if (a.open) a.parts[static_cast<int>(part)] += nanoseconds;
}

void StartupLap(StartupPart part) {
    Account& a = TheAccount();
    if (!a.open) return;
    const std::int64_t now = ClockNs(CLOCK_MONOTONIC);
    a.parts[static_cast<int>(part)] += now - a.lapNs;
    // Moving the mark keeps laps from overlapping: laps at 40 ms and 55 ms after the begin add 40
    // and 15.
    a.lapNs = now;
}

void StartupEnd(bool presented) {
    Account& a = TheAccount();
    // Makes a second call harmless: EndLibrary's call writes nothing once a first frame has been
    // presented.
    if (!a.open) return;
    a.open = false;
    const std::int64_t total = ClockNs(CLOCK_MONOTONIC) - a.beginNs;
    std::int64_t timed = 0;
    // What the parts leave of the total is logged as the rest. Nested timers would count the same
    // time twice and shrink it.
    for (std::int64_t part : a.parts) timed += part;
    const double sinceStart = MsSinceProcessStart();
    // An unreadable process start stays -1. Otherwise 900 ms since exec with a total of 350 gives
    // 550 before the library.
    const double beforeLibrary = sinceStart < 0 ? -1 : sinceStart - Ms(total);
    auto part = [&](StartupPart p) { return Ms(a.parts[static_cast<int>(p)]); };
    core::Log(
        core::LogArea::Api,
        "[start-up] %s %.1f ms after InitLibrary, ~%.0f ms after exec (before InitLibrary "
        "~%.0f); window %.1f (SDL video %.1f, joystick %.1f, present path %.1f), device %.1f, library shaders %.1f, fonts %.1f, shaders %.1f, "
        "textures %.1f, model %.1f, first draw %.1f, first present %.1f, rest %.1f (ms)",
        presented ? "first frame presented" : "ended without a frame", Ms(total), sinceStart,
        beforeLibrary, part(StartupPart::Window), Ms(window::GetStats().videoInitNs),
        Ms(window::GetStats().joystickInitNs), Ms(window::GetStats().presenterNs),
        part(StartupPart::Device), part(StartupPart::LibraryShaders), part(StartupPart::Fonts),
        part(StartupPart::Shaders), part(StartupPart::Textures), part(StartupPart::Model),
        part(StartupPart::FirstDraw), part(StartupPart::FirstPresent), Ms(total - timed));
}

StartupTimer::StartupTimer(StartupPart part) : part_(part) {
    if (StartupOpen()) start_ = ClockNs(CLOCK_MONOTONIC);
}

StartupTimer::~StartupTimer() {
    // The time counts only if the account is still open here, so PresentFrame ends its timer's
    // block before calling StartupEnd.
    if (start_ != 0) StartupAdd(part_, ClockNs(CLOCK_MONOTONIC) - start_);
}

}  // namespace api
