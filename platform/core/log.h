// log.h: the library's diagnostic log, "Log.txt" in the working directory.
//
// The file is written anew at every start; one line per start-up or shutdown step and per
// failure, tagged with the area and the subject: `XFILE: [data/Character.x] line 41: expected '{'`.
// A log that cannot be opened is no error: lines then go nowhere (and to stderr when
// PLATFORM_LOG_STDERR is set, which the tests use).
#pragma once

#include <string>

namespace core {

enum class LogArea { Window, Input, Text, Device, Shader, Image, XFile, Model, Light, Camera, Api };

const char* LogAreaName(LogArea area);

void LogOpen(const char* path = "Log.txt");  // truncates; closes any earlier log
void LogClose();
void Log(LogArea area, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Logs the line and returns -1: the one-line failure idiom of the library.
int Fail(LogArea area, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Tests capture the lines written since the last call (kept only while capture is on).
void LogCaptureBegin();
std::string LogCaptureEnd();

}  // namespace core
