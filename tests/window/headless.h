// headless.h: the real library on SDL's dummy video driver, with events scripted per pump turn.
//
// Each test gets a directory of its own for Log.txt and for the single-instance lock (through
// XDG_RUNTIME_DIR), so test processes that run in parallel never see each other's lock.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform.h"
#include "window/sdl_state.h"
#include "window/window.h"

namespace headless {

// Actions run by the window's turn hook: each action sees the turn number (1 = the first turn
// after the script was installed) and may push events.
class Script {
public:
    using Action = std::function<void(int turn)>;

    void Every(Action action) { actions_.push_back(std::move(action)); }
    void At(int turn, std::function<void()> action) {
        actions_.push_back([turn, action](int now) {
            if (now == turn) action();
        });
    }
    void Install() { window::SetTurnHook(&Script::Hook, this); }
    int Turns() const { return turn_; }

private:
    static void Hook(void* self) {
        Script& s = *static_cast<Script*>(self);
        ++s.turn_;
        for (Action& a : s.actions_) a(s.turn_);
    }
    std::vector<Action> actions_;
    int turn_ = 0;
};

inline std::uint32_t WindowId() {
    return window::Sdl().windowId;
}

inline void PushKey(SDL_Scancode code, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = WindowId();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = code;
    SDL_PushEvent(&e);
}

inline void PushWindowEvent(SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = WindowId();
    e.window.event = static_cast<Uint8>(id);
    SDL_PushEvent(&e);
}

inline void PushMouseButton(int x, int y, bool down, Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = WindowId();
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

inline void PushQuit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/toon-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("TOON_NO_SHADERS");
    }
    void TearDown() override {
        EndLibrary();
        window::SetTurnHook(nullptr, nullptr);
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string LogText() const {
        std::FILE* f = std::fopen((dir_ + "/Log.txt").c_str(), "r");
        if (!f) return {};
        std::string text;
        char buffer[512];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, f)) text.append(buffer, n);
        std::fclose(f);
        return text;
    }
    const std::string& Dir() const { return dir_; }

private:
    std::string dir_;
    std::filesystem::path previous_;
};

}  // namespace headless
