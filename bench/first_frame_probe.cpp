// first_frame_probe.cpp: how long the real demo takes from exec to its first drawn frame on
// screen, seen from outside as a user would see it.
//
// The probe connects to the X server first and watches the root window for new top-level
// windows, then takes the clock and starts the demo. When a window captioned "Toon Demo" is
// mapped it reads the middle of its client area every millisecond until a pixel is not black:
// the start-up screen is black, the demo's first frame has the character there. It prints
// three figures in milliseconds since exec (mapped, first frame) and ends the demo with SIGTERM.
//
// Usage: first_frame_probe DEMO [TIMEOUT_SECONDS]; DISPLAY names the server, the working
// directory is the demo's.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kCaption[] = "Toon Demo";
// Where the character stands in the 640 x 480 client area on its first frame.
constexpr int kRegionX = 240, kRegionY = 60, kRegionW = 160, kRegionH = 300;

double NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

bool IsDemoWindow(Display* display, Window window) {
    char* name = nullptr;
    if (!XFetchName(display, window, &name) || !name) return false;
    const bool match = std::strcmp(name, kCaption) == 0;
    XFree(name);
    return match;
}

// Ignores errors of windows that go away between the event and the request.
int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

bool ShowsSomething(Display* display, Window window) {
    XImage* image =
        XGetImage(display, window, kRegionX, kRegionY, kRegionW, kRegionH, AllPlanes, ZPixmap);
    if (!image) return false;
    bool lit = false;
    for (int y = 0; y < kRegionH && !lit; ++y)
        for (int x = 0; x < kRegionW && !lit; ++x) lit = XGetPixel(image, x, y) != 0;
    XDestroyImage(image);
    return lit;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DEMO [TIMEOUT_SECONDS]\n", argv[0]);
        return 2;
    }
    const double timeoutMs = (argc > 2 ? std::atof(argv[2]) : 20.0) * 1e3;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double start = NowMs();
    const pid_t demo = fork();
    if (demo < 0) return 1;
    if (demo == 0) {
        execl(argv[1], argv[1], static_cast<char*>(nullptr));
        _exit(127);
    }

    Window window = 0;
    double mappedMs = -1, frameMs = -1;
    while (NowMs() - start < timeoutMs) {
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == MapNotify && !window && IsDemoWindow(display, e.xmap.window)) {
                window = e.xmap.window;
                mappedMs = NowMs() - start;
            }
        }
        if (window && ShowsSomething(display, window)) {
            frameMs = NowMs() - start;
            break;
        }
        int status = 0;
        if (waitpid(demo, &status, WNOHANG) == demo) {
            std::fprintf(stderr, "the demo ended before its first frame\n");
            return 1;
        }
        usleep(1000);
    }
    kill(demo, SIGTERM);
    waitpid(demo, nullptr, 0);
    XCloseDisplay(display);
    if (frameMs < 0) {
        std::fprintf(stderr, "no frame within %.0f ms (window %s)\n", timeoutMs,
                     window ? "mapped" : "never mapped");
        return 1;
    }
    std::printf("mapped %.1f ms, first frame %.1f ms\n", mappedMs, frameMs);
    return 0;
}
