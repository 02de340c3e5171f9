// log.h: the library's diagnostic log, "Log.txt" in the working directory.
//
// The file is written anew at every start; one line per start-up or shutdown step and per
// failure, tagged with the area and the subject: `XFILE: [data/Character.x] line 41: expected '{'`.
// A log that cannot be opened or written is no error: the library runs on, says so once on
// stderr, and the lines then go nowhere (and to stderr when PLATFORM_LOG_STDERR is set, which
// the tests use).
//
// One event is one line, whatever the text holds: the writer escapes what could break a line or
// a terminal, so a name taken from a file can never forge a line of its own. Control bytes show
// as \n, \r, \t or \xNN; bytes above ASCII stay as the characters they spell when they form
// UTF-8 or Shift-JIS (which the .x files of Japanese tools use for names), written as UTF-8, and
// show as \xNN otherwise. Backslashes stay as they are, so Windows paths read naturally.
#pragma once

#include <string>

#include "core/fail_code.h"

namespace core {

enum class LogArea { Window, Input, Text, Device, Shader, Image, XFile, Model, Light, Camera, Api };

const char* LogAreaName(LogArea area);

void LogOpen(const char* path = "Log.txt");  // truncates; writes the held lines first
void LogClose();
void Log(LogArea area, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Keeps the lines in memory, touching no file, until LogOpen writes them into the log or
// LogAppendHeld puts them elsewhere. A start-up holds its first lines so that a copy of the
// program that turns out not to be the only one never truncates the running copy's log.
void LogHold();
// Appends the held lines to `path` in one write, under a line with the time and process id,
// and copies them to stderr; nothing is held afterwards and later lines go nowhere.
void LogAppendHeld(const char* path);

// Logs the line and returns -1: the one-line failure idiom of the library.
int Fail(LogArea area, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same for a refusal of a catalogue (fail_code.h): the code's text stands where the format
// says {} (at the end, after a space, when it says nowhere), and the code becomes this thread's
// last failure. `Fail(kArea, Refusal::NotALight, "[%d] %s: {}", h, what)`.
int Fail(LogArea area, FailCode code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The text as the log writes it: one line's worth, escaped as described above.
std::string LogEscape(const std::string& text);

// Tests capture the lines written since the last call (kept only while capture is on).
void LogCaptureBegin();
std::string LogCaptureEnd();

}  // namespace core
