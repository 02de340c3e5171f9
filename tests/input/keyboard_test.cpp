// The key state table as test key reads it, and the two-phase wait for a fresh press.
#include <chrono>

#include "api/refusal.h"
#include "input/input.h"
#include "support/refusal.h"
#include "window/headless.h"

namespace {

using headless::LibraryTest;
using headless::PushKey;
using headless::Script;

// Indices into the key table, not SDL scancodes. Their order is not alphabetical: B is 0x30 and C
// is 0x2E, which matters where the lowest code wins.
constexpr int kDikA = 0x1E, kDikB = 0x30, kDikC = 0x2E, kDikSpace = 0x39, kDikPause = 0xC5;

// Each change is followed by a 2 ms sleep because the state is read at most once per millisecond;
// without it TestKey could answer from the previous read.
TEST_F(LibraryTest, TestKeyFollowsTheKeyboardNotTheQueue) {
    ASSERT_EQ(InitLibrary(), 0);
    window::SleepMs(2);
    EXPECT_EQ(TestKey(kKeyEscape), 0);

    PushKey(SDL_SCANCODE_ESCAPE, true);
    window::SleepMs(2);
    EXPECT_EQ(TestKey(kKeyEscape), 1);
    EXPECT_EQ(TestKey(kDikA), 0);

    // A repeat changes nothing; the release does.
    PushKey(SDL_SCANCODE_ESCAPE, true, true);
    window::SleepMs(2);
    EXPECT_EQ(TestKey(kKeyEscape), 1);
    PushKey(SDL_SCANCODE_ESCAPE, false);
    window::SleepMs(2);
    EXPECT_EQ(TestKey(kKeyEscape), 0);

    // Pressed and released between two reads: released at the second read.
    PushKey(SDL_SCANCODE_ESCAPE, true);
    PushKey(SDL_SCANCODE_ESCAPE, false);
    window::SleepMs(2);
    EXPECT_EQ(TestKey(kKeyEscape), 0);

    // An unmapped key sets nothing anywhere in the table.
    PushKey(SDL_SCANCODE_F20, true);
    window::SleepMs(2);
    // Sweeps the whole table, since a key without a mapping could have been stored under any
    // index.
    for (int code = 0; code < 256; ++code) EXPECT_EQ(TestKey(code), 0) << code;

    // The values next to both ends of 0..255, and the smallest int, written as a subtraction
    // because 2147483648 does not fit an int. Each must return -1 and be refused as NotAKeyCode.
    for (int code : {-1, 256, -2147483647 - 1})
        EXPECT_EQ(RefusalOf([&] { EXPECT_EQ(TestKey(code), -1) << code; }),
                  api::Refusal::NotAKeyCode)
            << code;
}

// The exception to the rule tested above for Escape: with press and release both queued before the
// first read, Pause still reads 1 once, and 0 at the next read.
TEST_F(LibraryTest, PauseIsSeenOnceEvenWhenReleasedAtOnce) {
    ASSERT_EQ(InitLibrary(), 0);
    PushKey(SDL_SCANCODE_PAUSE, true);
    PushKey(SDL_SCANCODE_PAUSE, false);
    window::SleepMs(2);
    EXPECT_EQ(TestKey(kDikPause), 1);
    window::SleepMs(2);
    EXPECT_EQ(TestKey(kDikPause), 0);
}

TEST_F(LibraryTest, FocusLossReleasesEveryKey) {
    ASSERT_EQ(InitLibrary(), 0);
    PushKey(SDL_SCANCODE_A, true);
    window::SleepMs(2);
    ASSERT_EQ(TestKey(kDikA), 1);
    Script script;
    // Installed before ProcessMessages runs, because the focus has to come back from inside that
    // call, at its second pump turn. No release of A is pushed, so the 0 read afterwards comes
    // from the focus loss.
    script.At(2, [] { headless::PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED); });
    script.Install();
    headless::PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_EQ(ProcessMessages(), 0);
    EXPECT_EQ(TestKey(kDikA), 0);
}

TEST_F(LibraryTest, ReadsTheStateAtMostOncePerMillisecond) {
    ASSERT_EQ(InitLibrary(), 0);
    const std::uint64_t turns = window::GetStats().pumpTurns;
    const auto start = std::chrono::steady_clock::now();
    const int calls = 200;
    for (int i = 0; i < calls; ++i) TestKey(kKeyEscape);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // The bound follows the measured time, so a slow machine does not fail it. If the 200 calls
    // take 2.7 ms, the count is cut to 2 and at most 3 turns are allowed; under 1 ms, just one.
    EXPECT_LE(window::GetStats().pumpTurns - turns, static_cast<std::uint64_t>(ms.count()) + 1);
}

// One wait per row: what happens at which pump turn, what the wait returns and at which turn.
TEST_F(LibraryTest, WaitForKeyWantsAFreshPress) {
    struct Step {
        int turn;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*act)();
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // A key code for a key, -1 for a mouse click inside the window, 0 when the window is
        // closed or the program quits.
        int result;
        // Proves which event ended the wait; the result alone would not show that it returned too
        // early or too late.
        int endTurn;
    };
    // In the held-key case A is already down at turn 1, so it has to be released before B can
    // count at turn 7. In the lowest-code case C is pushed first, yet A is returned, as 0x1E is
    // below 0x2E. The click cases fix the bounds as inclusive: 640, 480 counts, 641 or -1 does
    // not.
    const std::vector<Case> cases = {
        {"fresh key", {{3, [] { PushKey(SDL_SCANCODE_A, true); }}}, kDikA, 3},
        {"held key must be released first",
         {{1, [] { PushKey(SDL_SCANCODE_A, true); }},
          {4, [] { PushKey(SDL_SCANCODE_A, false); }},
          {7, [] { PushKey(SDL_SCANCODE_B, true); }}},
         kDikB,
         7},
        {"caps lock, kana and kanji do not count",
         {{2,
           [] {
               PushKey(SDL_SCANCODE_CAPSLOCK, true);
               PushKey(SDL_SCANCODE_INTERNATIONAL2, true);
               PushKey(SDL_SCANCODE_LANG5, true);
           }},
          {6, [] { PushKey(SDL_SCANCODE_SPACE, true); }}},
         kDikSpace,
         6},
        {"lowest code wins",
         {{2,
           [] {
               PushKey(SDL_SCANCODE_C, true);
               PushKey(SDL_SCANCODE_A, true);
           }}},
         kDikA,
         2},
        {"click inside", {{2, [] { headless::PushMouseButton(320, 240, true); }}}, -1, 2},
        {"click on the bottom-right edge",
         {{2, [] { headless::PushMouseButton(640, 480, true); }}},
         -1,
         2},
        {"click outside",
         {{2, [] { headless::PushMouseButton(641, 100, true); }},
          {5, [] { PushKey(SDL_SCANCODE_C, true); }}},
         kDikC,
         5},
        {"click above",
         {{2, [] { headless::PushMouseButton(10, -1, true); }},
          {5, [] { PushKey(SDL_SCANCODE_C, true); }}},
         kDikC,
         5},
        {"window closed", {{3, [] { headless::PushWindowEvent(SDL_WINDOWEVENT_CLOSE); }}}, 0, 3},
        {"quit", {{3, [] { headless::PushQuit(); }}}, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The library is started and ended for each row, so that keys left down by one case do not
        // count as held in the next.
        ASSERT_EQ(InitLibrary(), 0);
        Script script;
        for (const Step& s : c.steps) script.At(s.turn, s.act);
        script.Install();
        EXPECT_EQ(WaitForKey(), c.result);
        EXPECT_EQ(script.Turns(), c.endTurn);
        // Cleared while `script` still exists, since it is a local of this iteration.
        window::SetTurnHook(nullptr, nullptr);
        EndLibrary();
    }
}

TEST_F(LibraryTest, WaitForKeySeesPads) {
    // SDL drops pad input while no window has the keyboard focus, and the dummy video driver
    // never hands the focus to a window.
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    ASSERT_EQ(InitLibrary(), 0);
    if (!window::Sdl().joystickUp) GTEST_SKIP() << "no joystick subsystem";
    // Two axes, four buttons and one hat, enough for the axis 1, button 2 and hat 0 used below.
    const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1);
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_Joystick* pad = SDL_JoystickOpen(device);
    ASSERT_NE(pad, nullptr);

    struct Case {
        const char* name;
        void (*press)(SDL_Joystick*);
        void (*release)(SDL_Joystick*);
    };
    const Case cases[] = {
        {"button", [](SDL_Joystick* p) { SDL_JoystickSetVirtualButton(p, 2, 1); },
         [](SDL_Joystick* p) { SDL_JoystickSetVirtualButton(p, 2, 0); }},
        {"hat", [](SDL_Joystick* p) { SDL_JoystickSetVirtualHat(p, 0, SDL_HAT_LEFT); },
         [](SDL_Joystick* p) { SDL_JoystickSetVirtualHat(p, 0, SDL_HAT_CENTERED); }},
        {"stick", [](SDL_Joystick* p) { SDL_JoystickSetVirtualAxis(p, 1, -30000); },
         [](SDL_Joystick* p) { SDL_JoystickSetVirtualAxis(p, 1, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda given to the script captures nothing, so it reaches the pad and the current
        // case through these statics. They must be set before the wait starts.
        static SDL_Joystick* current;
        static const Case* running;
        current = pad;
        running = &c;
        Script script;
        script.At(3, [] { running->press(current); });
        script.Install();
        EXPECT_EQ(WaitForKey(), -1);
        EXPECT_EQ(script.Turns(), 3);
        // The next case needs an idle pad, or its wait would first have to see the control
        // released. The update makes SDL take over the new virtual state at once.
        c.release(pad);
        SDL_JoystickUpdate();
        window::SetTurnHook(nullptr, nullptr);
    }
    // The pad is closed before its virtual device is detached.
    SDL_JoystickClose(pad);
    SDL_JoystickDetachVirtual(device);
}

}  // namespace
