#include "core/log.h"

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace core {

namespace {

std::mutex gMutex;
int gFd = -1;
std::string gPath;  // of the open log, for the one message that says it is lost
bool gHolding = false;
std::string gHeld;
bool gCapture = false;
std::string gCaptured;
thread_local FailCode tLastFailure;

bool ToStderr() {
    static const bool toStderr = std::getenv("PLATFORM_LOG_STDERR") != nullptr;
    return toStderr;
}

void AppendHex(std::string& out, unsigned char b) {
    static const char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
}

// Length of the well-formed UTF-8 sequence at s (no overlong forms, surrogates or values past
// U+10FFFF), 0 when there is none. `cp` gets the code point.
int Utf8Length(const unsigned char* s, std::size_t n, unsigned& cp) {
    const unsigned char b = s[0];
    int len = 0;
    unsigned min = 0;
    if (b >= 0xC2 && b <= 0xDF)
        len = 2, cp = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF)
        len = 3, cp = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4)
        len = 4, cp = b & 0x07, min = 0x10000;
    else
        return 0;
    if (static_cast<std::size_t>(len) > n) return 0;
    for (int k = 1; k < len; ++k) {
        if ((s[k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Characters that are no text on a terminal or split a line in some viewers: C1 controls and
// the Unicode line and paragraph separators.
bool Unprintable(unsigned cp) {
    return (cp >= 0x80 && cp < 0xA0) || cp == 0x2028 || cp == 0x2029;
}

// The Shift-JIS (code page 932) character at s as UTF-8: its byte length, 0 when the bytes are
// none. Called with the log's lock held.
int ShiftJisToUtf8(const unsigned char* s, std::size_t n, std::string& out) {
    const unsigned char b = s[0];
    int len = 0;
    if (b >= 0xA1 && b <= 0xDF) {
        len = 1;  // half-width katakana
    } else if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
        if (n < 2) return 0;
        const unsigned char t = s[1];
        if (t < 0x40 || t == 0x7F || t > 0xFC) return 0;
        len = 2;
    } else {
        return 0;
    }
    static iconv_t converter = iconv_open("UTF-8", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) return 0;
    char in[2] = {static_cast<char>(s[0]), len == 2 ? static_cast<char>(s[1]) : '\0'};
    char utf8[8];
    char* inPtr = in;
    char* outPtr = utf8;
    std::size_t inLeft = static_cast<std::size_t>(len), outLeft = sizeof utf8;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
        inLeft != 0)
        return 0;
    const std::size_t produced = sizeof utf8 - outLeft;
    unsigned cp = 0;
    const auto* u = reinterpret_cast<const unsigned char*>(utf8);
    if (produced == 0 || u[0] < 0x80 || Utf8Length(u, produced, cp) != static_cast<int>(produced) ||
        Unprintable(cp))
        return 0;
    out.append(utf8, produced);
    return len;
}

std::string Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        if (b < 0x80) {
            if (b == '\n')
                out += "\\n";
            else if (b == '\r')
                out += "\\r";
            else if (b == '\t')
                out += "\\t";
            else
                AppendHex(out, b);
            ++i;
            continue;
        }
        // UTF-8 first: a name that is valid UTF-8 is almost never meant as Shift-JIS.
        unsigned cp = 0;
        if (const int len = Utf8Length(s + i, n - i, cp); len > 0) {
            if (Unprintable(cp))
                for (int k = 0; k < len; ++k) AppendHex(out, s[i + static_cast<std::size_t>(k)]);
            else
                out.append(text, i, static_cast<std::size_t>(len));
            i += static_cast<std::size_t>(len);
            continue;
        }
        // Shift-JIS trail bytes include ASCII, so a stray lead byte pairs with the byte after
        // it, as any Shift-JIS reader would pair them; the pair never holds a control byte.
        if (const int len = ShiftJisToUtf8(s + i, n - i, out); len > 0) {
            i += static_cast<std::size_t>(len);
            continue;
        }
        AppendHex(out, b);
        ++i;
    }
    return out;
}

// The log is lost from here on: says so once on stderr, the only place left to say it.
void Lost(const char* what, int err) {
    std::fprintf(stderr, "log: %s %s: %s; the library runs on without its log\n", what,
                 gPath.c_str(), std::strerror(err));
    if (gFd >= 0) close(gFd);
    gFd = -1;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Each line goes to the file in one write: a write that fails (a full disk, /dev/full) is
// seen at once, and no line is left half in a buffer when the process ends.
void WriteFileLine(const std::string& line) {
    if (gFd < 0) return;
    if (!WriteAll(gFd, line.data(), line.size())) Lost("cannot write", errno);
}

void WriteLine(LogArea area, const char* format, va_list args) {
    char body[1024];
    std::vsnprintf(body, sizeof body, format, args);
    std::lock_guard<std::mutex> lock(gMutex);
    const std::string line = std::string(LogAreaName(area)) + ": " + Escape(body) + "\n";
    if (gHolding) gHeld += line;
    WriteFileLine(line);
    if (gCapture) gCaptured += line;
    if (ToStderr()) std::fputs(line.c_str(), stderr);
}

void CloseLocked() {
    if (gFd >= 0) close(gFd);
    gFd = -1;
    gPath.clear();
}

}  // namespace

const char* LogAreaName(LogArea area) {
    switch (area) {
        case LogArea::Window:
            return "WINDOW";
        case LogArea::Input:
            return "INPUT";
        case LogArea::Text:
            return "TEXT";
        case LogArea::Device:
            return "DEVICE";
        case LogArea::Shader:
            return "SHADER";
        case LogArea::Image:
            return "IMAGE";
        case LogArea::XFile:
            return "XFILE";
        case LogArea::Model:
            return "MODEL";
        case LogArea::Light:
            return "LIGHT";
        case LogArea::Camera:
            return "CAMERA";
        case LogArea::Api:
            return "API";
    }
    return "?";
}

std::string LogEscape(const std::string& text) {
    std::lock_guard<std::mutex> lock(gMutex);
    return Escape(text);
}

void LogOpen(const char* path) {
    std::lock_guard<std::mutex> lock(gMutex);
    CloseLocked();
    gPath = path;
    gFd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    if (gFd < 0) {
        Lost("cannot open", errno);
    } else if (!gHeld.empty()) {
        WriteFileLine(gHeld);
    }
    gHolding = false;
    gHeld.clear();
}

void LogClose() {
    std::lock_guard<std::mutex> lock(gMutex);
    CloseLocked();
    gHolding = false;
    gHeld.clear();
}

void LogHold() {
    std::lock_guard<std::mutex> lock(gMutex);
    CloseLocked();
    gHolding = true;
    gHeld.clear();
}

void LogAppendHeld(const char* path) {
    std::lock_guard<std::mutex> lock(gMutex);
    char stamp[64] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const std::string block =
        "-- " + std::string(stamp) + ", process " + std::to_string(getpid()) + "\n" + gHeld;
    if (!ToStderr()) std::fputs(gHeld.c_str(), stderr);
    // O_APPEND makes the one write land whole at the end, even when several copies refused at
    // the same moment append together.
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0 || !WriteAll(fd, block.data(), block.size()))
        std::fprintf(stderr, "log: cannot write %s: %s\n", path, std::strerror(errno));
    if (fd >= 0) close(fd);
    gHolding = false;
    gHeld.clear();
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

int Fail(LogArea area, FailCode code, const char* format, ...) {
    // The text goes into the format with its '%' doubled, so the arguments meet the conversions
    // the compiler checked.
    std::string text;
    for (const char* t = code.Text(); *t; ++t) text += *t == '%' ? "%%" : std::string(1, *t);
    std::string withText = format;
    if (const std::size_t at = withText.find("{}"); at != std::string::npos)
        withText.replace(at, 2, text);
    else
        withText += " " + text;
    va_list args;
    va_start(args, format);
    WriteLine(area, withText.c_str(), args);
    va_end(args);
    tLastFailure = code;
    return -1;
}

int FailQuietly(FailCode code) {
    tLastFailure = code;
    return -1;
}

FailCode LastFailure() {
    return tLastFailure;
}

void ForgetFailure() {
    tLastFailure = FailCode{};
}

void LogCaptureBegin() {
    std::lock_guard<std::mutex> lock(gMutex);
    gCapture = true;
    gCaptured.clear();
}

std::string LogCaptureEnd() {
    std::lock_guard<std::mutex> lock(gMutex);
    gCapture = false;
    return std::move(gCaptured);
}

}  // namespace core
