// WinMain against the real library on the dummy video driver, with the user's part scripted per
// pump turn: how a run starts, when it ends and what it returns.
#include <chrono>

#include "api/context.h"
#include "api/refusal.h"
#include "support/refusal.h"
#include "window/headless.h"
#include "window/instance_lock.h"

namespace {

using headless::LibraryTest;
using headless::PushKey;
using headless::Script;

// Hooks use this count as their clock: an event tied to a number of presented frames holds however
// many pump turns a frame takes.
std::uint64_t Presents() {
    return window::GetStats().presents;
}

// Blocks until the demo ends, so a script must be installed before the call; its hooks are the
// only way to act during the run.
int RunDemo() {
    return WinMain(nullptr, nullptr, nullptr, 0);
}

// The scene path needs programmable shaders; the fallback path is forced with TOON_NO_SHADERS.
class SceneRun : public LibraryTest {
protected:
    // Starts the library just to ask for its shader level and ends it again before deciding, so
    // WinMain does its own start-up and a skipped test leaves nothing open. A skip or failed
    // assertion here keeps the test body from running.
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(InitLibrary(), 0);
        const int level = GetShaderCapability();
        EndLibrary();
        if (level < 200) GTEST_SKIP() << "the library reports no programmable shaders";
    }
};

TEST_F(SceneRun, EscapeHeldAtTheFirstPassEndsBeforeAnyFrame) {
    Script script;
    script.At(1, [] { PushKey(SDL_SCANCODE_ESCAPE, true); });
    script.Install();
    EXPECT_EQ(RunDemo(), 0);
    EXPECT_EQ(Presents(), 0u);
    EXPECT_EQ(window::GetStats().processCalls, 1u) << "only the set-up's message processing";
    EXPECT_FALSE(window::IsOpen());
}

TEST_F(SceneRun, EscapeTappedBetweenTwoTestsDoesNotEndTheRun) {
    Script script;
    bool tapped = false;
    script.Every([&](int) {
        // The count can stay at 2 for several turns, so the flag keeps the tap to one. Press and
        // release go in together, leaving the key up again by the next test of its state.
        if (Presents() == 2 && !tapped) {
            tapped = true;
            PushKey(SDL_SCANCODE_ESCAPE, true);
            PushKey(SDL_SCANCODE_ESCAPE, false);
        }
        if (Presents() == 5) PushKey(SDL_SCANCODE_ESCAPE, true);
    });
    script.Install();
    EXPECT_EQ(RunDemo(), 0);
    EXPECT_TRUE(tapped);
    EXPECT_EQ(Presents(), 5u) << "the run ends at the first test that finds Escape held";
}

TEST_F(SceneRun, ClosedOrQuitDuringSetUpEndsWithoutAFrame) {
    for (bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "close");
        Script script;
        script.At(1, [quit] {
            quit ? headless::PushQuit() : headless::PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
        });
        script.Install();
        EXPECT_EQ(RunDemo(), 0);
        EXPECT_EQ(Presents(), 0u);
        // The script lives for one pass of the loop, so the hook is taken out before the script
        // goes out of scope.
        window::SetTurnHook(nullptr, nullptr);
    }
}

TEST_F(SceneRun, ClosedInsideTheLoopEndsAfterThatFrame) {
    Script script;
    bool closed = false;
    script.Every([&](int) {
        if (Presents() == 3 && !closed) {
            closed = true;
            headless::PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
        }
    });
    script.Install();
    EXPECT_EQ(RunDemo(), 0);
    EXPECT_EQ(Presents(), 3u);
    EXPECT_EQ(window::GetStats().framesShown, 3u);
}

TEST_F(SceneRun, LoopStandsStillWhileTheWindowIsInactive) {
    using Clock = std::chrono::steady_clock;
    Script script;
    bool left = false, back = false;
    int inactiveTurns = 0;
    std::vector<std::uint64_t> presentsWhileInactive;
    Clock::time_point leftAt, backAt;
    script.Every([&](int) {
        if (Presents() == 2 && !left) {
            left = true;
            leftAt = Clock::now();
            // The branch below is not reached in this turn, so counting starts with a later turn
            // that finds the window inactive.
            headless::PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
        } else if (left && !back && !window::Sdl().active) {
            presentsWhileInactive.push_back(Presents());
            if (++inactiveTurns == 4) {
                back = true;
                backAt = Clock::now();
                headless::PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
            }
        }
        if (Presents() == 4) PushKey(SDL_SCANCODE_ESCAPE, true);
    });
    script.Install();
    EXPECT_EQ(RunDemo(), 0);
    ASSERT_TRUE(back);
    // Parentheses matter: four entries of 2, one for each inactive turn, where braces would give
    // the two entries 4 and 2.
    EXPECT_EQ(presentsWhileInactive, std::vector<std::uint64_t>(4, 2));
    // Four inactive turns have three gaps between them, so at least 75 ms must pass; a loop that
    // spins instead of waiting would fail here.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(backAt - leftAt).count(),
              3 * 25);
    EXPECT_EQ(Presents(), 4u) << "the run goes on where it stopped";
}

TEST_F(LibraryTest, StartUpFailureReturnsMinusOneWithoutAWindow) {
    // With the lock already held here, the demo's own start-up is refused. It is released at the
    // end so that later start-ups can take it.
    const int held = window::AcquireInstanceLock("D123987X");
    ASSERT_GE(held, 0);
    EXPECT_EQ(RefusalOf([] { EXPECT_EQ(RunDemo(), -1); }), api::Refusal::StartupFailed);
    EXPECT_FALSE(window::IsOpen());
    EXPECT_EQ(window::GetStats().processCalls, 0u);
    window::ReleaseInstanceLock(held);
}

// The fallback path: the message goes to the front screen and the wait wants a fresh press.
TEST_F(LibraryTest, FallbackShowsTheMessageAndWaitsForAFreshPress) {
    struct Step {
        int turn;
        // A plain function pointer, so the steps can only be lambdas without captures.
        void (*act)();
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // The turn in which the wait must end. For the key already held that is 7: the press at
        // turn 1 doesn't count, and only after the release at 4 does the next press end it.
        int endTurn;
    };
    const std::vector<Case> cases = {
        {"fresh key", {{3, [] { PushKey(SDL_SCANCODE_RETURN, true); }}}, 3},
        {"key already held",
         {{1, [] { PushKey(SDL_SCANCODE_A, true); }},
          {4, [] { PushKey(SDL_SCANCODE_A, false); }},
          {7, [] { PushKey(SDL_SCANCODE_A, true); }}},
         7},
        {"caps lock, kana and kanji",
         {{2,
           [] {
               // None of these three counts as a press, so the wait lasts until the space key at
               // turn 6.
               PushKey(SDL_SCANCODE_CAPSLOCK, true);
               PushKey(SDL_SCANCODE_INTERNATIONAL2, true);
               PushKey(SDL_SCANCODE_LANG5, true);
           }},
          {6, [] { PushKey(SDL_SCANCODE_SPACE, true); }}},
         6},
        {"click inside", {{3, [] { headless::PushMouseButton(10, 10, true); }}}, 3},
        {"click outside",
         {{3, [] { headless::PushMouseButton(700, 10, true); }},
          {6, [] { PushKey(SDL_SCANCODE_X, true); }}},
         6},
        {"window closed", {{3, [] { headless::PushWindowEvent(SDL_WINDOWEVENT_CLOSE); }}}, 3},
    };
    setenv("TOON_NO_SHADERS", "1", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        bool messageShown = false, backSelected = false;
        // Looks every turn while the demo runs. Both flags latch: one white pixel in the top left
        // 16 by 16 of the front screen proves the message, and a single turn with the back screen
        // selected fails the case. The mask leaves alpha out of the comparison.
        script.Every([&](int) {
            const api::Library& lib = api::Lib();
            backSelected |= lib.drawTarget == kDrawTargetBack;
            for (int x = 0; x < 16 && !messageShown; ++x)
                for (int y = 0; y < 16; ++y)
                    messageShown |= (lib.front.ReadArgb(x, y) & 0xFFFFFF) == 0xFFFFFF;
        });
        for (const Step& s : c.steps) script.At(s.turn, s.act);
        script.Install();
        EXPECT_EQ(RunDemo(), 0);
        EXPECT_EQ(script.Turns(), c.endTurn);
        EXPECT_TRUE(messageShown);
        EXPECT_FALSE(backSelected);
        // The message is visible although no frame was presented, which shows it was drawn
        // straight to the front screen.
        EXPECT_EQ(Presents(), 0u);
        window::SetTurnHook(nullptr, nullptr);
    }
}

}  // namespace
