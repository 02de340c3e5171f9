// startup_timing.h: where the time from exec to the first presented frame goes.
//
// InitLibrary opens the account and times its own steps; the loading and drawing operations
// add their time to a part while the account is open; the first present (or EndLibrary, for a
// run that never presents) writes one "[start-up]" line to Log.txt and closes it. Once closed,
// a timer costs one test of a flag.
#pragma once

#include <cstdint>

namespace api {

enum class StartupPart {
    Window,          // SDL video and joystick, the window and its present path
    Device,          // the software device and its workers
    LibraryShaders,  // the library's own model shaders
    Fonts,           // finding and loading the default face (only a run that draws text)
    Shaders,         // shader files
    Textures,        // image files
    Model,           // .x files with their textures
    FirstDraw,       // clears and draws before the first present
    FirstPresent,    // the first present itself
    Count
};

void StartupBegin();  // InitLibrary's first step
bool StartupOpen();
void StartupAdd(StartupPart part, std::int64_t nanoseconds);
// InitLibrary's steps: adds the time since the previous lap (or the begin) to the part.
void StartupLap(StartupPart part);
// Writes the line once; `presented` tells a first frame from a run that ended without one.
void StartupEnd(bool presented);

// Adds the time of its scope to a part while the account is open.
class StartupTimer {
public:
    explicit StartupTimer(StartupPart part);
    ~StartupTimer();
    StartupTimer(const StartupTimer&) = delete;
    StartupTimer& operator=(const StartupTimer&) = delete;

private:
    StartupPart part_;
    std::int64_t start_ = 0;  // 0: the account was closed at the start
};

}  // namespace api
