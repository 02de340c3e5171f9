// The rules of message processing that the demo's loop is built on.
#include <chrono>

#include "window/headless.h"

namespace {

using headless::LibraryTest;
using headless::Script;
using Clock = std::chrono::steady_clock;

// Pumping first moves pending system events into SDL's queue. Peeking with a null array then
// counts the events without removing them.
int QueuedEvents() {
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// The window's own start-up events go first, so that only the test's events are waiting.
void DrainQueue() {
    // The bound keeps a steady stream of events from hanging the test. At five messages a call,
    // 100 rounds clear up to 500 events.
    for (int i = 0; i < 100 && QueuedEvents() > 0; ++i) ProcessMessages();
    // ASSERT leaves only this function, not the test that called it, and it needs a void return
    // type.
    ASSERT_EQ(QueuedEvents(), 0);
}

TEST_F(LibraryTest, HandlesAtMostFiveMessagesPerCall) {
    ASSERT_EQ(InitLibrary(), 0);
    DrainQueue();
    for (int i = 0; i < 12; ++i) {
        SDL_Event e{};
        e.type = SDL_USEREVENT;
        SDL_PushEvent(&e);
    }
    // Counts user events alone and does not pump, so the count itself changes nothing in the
    // queue.
    const auto waiting = [] {
        return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT, SDL_USEREVENT);
    };
    EXPECT_EQ(ProcessMessages(), 0);
    // Five of the twelve are gone after one call: 12 - 5 = 7, then 7 - 5 = 2, and the third call
    // takes the last two.
    EXPECT_EQ(waiting(), 7);
    EXPECT_EQ(ProcessMessages(), 0);
    EXPECT_EQ(waiting(), 2);
    EXPECT_EQ(ProcessMessages(), 0);
    EXPECT_EQ(waiting(), 0);
}

TEST_F(LibraryTest, EndOfRunIsReportedAtEveryLaterCall) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*push)();
        bool windowGoes;
    };
    const Case cases[] = {
        {"close request", [] { headless::PushWindowEvent(SDL_WINDOWEVENT_CLOSE); }, true},
        {"quit message", [] { headless::PushQuit(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(InitLibrary(), 0);
        EXPECT_EQ(ProcessMessages(), 0);
        c.push();
        EXPECT_EQ(ProcessMessages(), -1);
        EXPECT_EQ(window::IsOpen(), !c.windowGoes) << "a close request destroys the window at once";
        // The event is consumed by now, so the end of the run must be remembered and not read from
        // the queue again.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(ProcessMessages(), -1);
        // A quit message leaves the window open, so a frame can still be presented after it; a
        // close request has taken the window away.
        EXPECT_EQ(PresentFrame(), c.windowGoes ? -1 : 0);
        EndLibrary();
    }
}

// Inactive or minimised: the call keeps turning, 25 ms a turn, and returns only once the
// window is active again (0) or the run has ended (-1).
TEST_F(LibraryTest, BlocksWhileInactiveOrMinimised) {
    struct Case {
        const char* name;
        SDL_WindowEventID leave, back;
        int expected;
    };
    const Case cases[] = {
        {"focus", SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED, 0},
        {"minimise", SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED, 0},
        {"closed while inactive", SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_CLOSE, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(InitLibrary(), 0);
        DrainQueue();
        Script script;
        // The hook runs inside ProcessMessages, so the single call below sees the window leave at
        // turn 1 and come back, or close, at turn 6.
        script.At(1, [&] { headless::PushWindowEvent(c.leave); });
        script.At(6, [&] { headless::PushWindowEvent(c.back); });
        script.Install();
        const auto start = Clock::now();
        EXPECT_EQ(ProcessMessages(), c.expected);
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        // The call returns in the very turn that brings the second event, with no further turn
        // after it.
        EXPECT_EQ(script.Turns(), 6);
        // Only the four whole turns between the two events are counted, so the lower bound is 100
        // ms and a slow machine cannot fail it.
        EXPECT_GE(elapsed.count(), 4 * 25) << "1 ms before and 24 ms after each inactive turn";
        // The hook holds the address of the local script, so it must be taken out before the
        // script goes out of scope.
        window::SetTurnHook(nullptr, nullptr);
        EndLibrary();
    }
}

TEST_F(LibraryTest, OtherOperationsWaitWhileInactiveToo) {
    struct Case {
        const char* name;
        int (*call)();
    };
    const Case cases[] = {
        {"test key", [] { return TestKey(kKeyEscape); }},
        {"draw text", [] { return DrawText(0, 0, "A", MakeColorValue(255, 255, 255), 0); }},
        {"select draw target", [] { return SelectDrawTarget(kDrawTargetBack); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(InitLibrary(), 0);
        // Set directly, with no event, so that the call under test is the first to meet an
        // inactive window and has to do the waiting itself.
        window::Sdl().active = false;
        Script script;
        script.At(3, [] { headless::PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED); });
        script.Install();
        c.call();
        // The focus comes back only at turn 3, so fewer turns mean that the call did not wait for
        // it. Its own result does not matter here.
        EXPECT_GE(script.Turns(), 3) << "returned while the window was still inactive";
        window::SetTurnHook(nullptr, nullptr);
        EndLibrary();
    }
}

TEST_F(LibraryTest, FrontScreenRefreshesEvery32MsUntilAnotherTargetIsSelected) {
    ASSERT_EQ(InitLibrary(), 0);
    const auto refreshes = [] { return window::GetStats().frontRefreshes; };
    // Refreshes are compared with this starting count, so those made during start-up do not
    // matter.
    const std::uint64_t before = refreshes();
    // 40 ms is past the 32 ms interval, so the next call owes exactly one refresh.
    window::SleepMs(40);
    ProcessMessages();
    EXPECT_EQ(refreshes(), before + 1);
    ProcessMessages();
    EXPECT_EQ(refreshes(), before + 1) << "not again within 32 ms";

    SelectDrawTarget(kDrawTargetBack);
    window::SleepMs(40);
    ProcessMessages();
    // The interval has passed again, but with the back buffer selected the count must stand still.
    EXPECT_EQ(refreshes(), before + 1);

    SelectDrawTarget(kDrawTargetFront);
    window::SleepMs(40);
    ProcessMessages();
    EXPECT_EQ(refreshes(), before + 2);
}

TEST_F(LibraryTest, PresentsAtMostOncePerRefresh) {
    ASSERT_EQ(InitLibrary(), 0);
    SelectDrawTarget(kDrawTargetBack);
    const int frames = 30;
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        ClearDrawTarget(nullptr);
        EXPECT_EQ(PresentFrame(), 0);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double period = 1.0 / window::RefreshRate();
    // The first present has no predecessor to wait for; one more may fall in the refresh where
    // a claimed vsync is found not to wait.
    EXPECT_GE(seconds, (frames - 3) * period) << "presented faster than the display refreshes";
    // An exact count, so the pacing may not be reached by dropping frames.
    EXPECT_EQ(window::GetStats().framesShown, static_cast<std::uint64_t>(frames));
}

TEST_F(LibraryTest, NothingIsShownWhileMinimised) {
    ASSERT_EQ(InitLibrary(), 0);
    SelectDrawTarget(kDrawTargetBack);
    window::Sdl().minimised = true;
    const std::uint64_t shown = window::GetStats().framesShown;
    // Presenting while minimised still reports success; only the unchanged frame count tells that
    // nothing was shown.
    EXPECT_EQ(PresentFrame(), 0);
    EXPECT_EQ(window::GetStats().framesShown, shown);
}

}  // namespace
