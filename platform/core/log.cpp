#include "core/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace core {

namespace {
std::FILE* gFile = nullptr;
bool gCapture = false;
std::string gCaptured;

void WriteLine(LogArea area, const char* format, va_list args) {
    char body[1024];
    std::vsnprintf(body, sizeof body, format, args);
    char line[1100];
    std::snprintf(line, sizeof line, "%s: %s\n", LogAreaName(area), body);
    if (gFile) {
        std::fputs(line, gFile);
        std::fflush(gFile);
    }
    if (gCapture) gCaptured += line;
    static const bool toStderr = std::getenv("PLATFORM_LOG_STDERR") != nullptr;
    if (toStderr) std::fputs(line, stderr);
}
}  // namespace

const char* LogAreaName(LogArea area) {
    switch (area) {
        case LogArea::Window: return "WINDOW";
        case LogArea::Input: return "INPUT";
        case LogArea::Text: return "TEXT";
        case LogArea::Device: return "DEVICE";
        case LogArea::Shader: return "SHADER";
        case LogArea::Image: return "IMAGE";
        case LogArea::XFile: return "XFILE";
        case LogArea::Model: return "MODEL";
        case LogArea::Light: return "LIGHT";
        case LogArea::Camera: return "CAMERA";
        case LogArea::Api: return "API";
    }
    return "?";
}

void LogOpen(const char* path) {
    LogClose();
    gFile = std::fopen(path, "w");
}

void LogClose() {
    if (gFile) std::fclose(gFile);
    gFile = nullptr;
}

void Log(LogArea area, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLine(area, format, args);
    va_end(args);
}

int Fail(LogArea area, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteLine(area, format, args);
    va_end(args);
    return -1;
}

void LogCaptureBegin() {
    gCapture = true;
    gCaptured.clear();
}

std::string LogCaptureEnd() {
    gCapture = false;
    return std::move(gCaptured);
}

}  // namespace core
