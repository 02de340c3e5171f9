// Start-up, the single-instance lock and the end of a run.
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "api/context.h"
#include "api/refusal.h"
#include "support/refusal.h"
#include "window/display_check.h"
#include "window/headless.h"
#include "window/instance_lock.h"
#include "window/window_refusal.h"

namespace {

using headless::LibraryTest;

TEST_F(LibraryTest, OpensTheWindowWithTheDefaults) {
    ASSERT_EQ(InitLibrary(), 0);
    SDL_Window* w = window::Sdl().window;
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(w), "Toon Demo");
    int width = 0, height = 0;
    SDL_GetWindowSize(w, &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    const Uint32 flags = SDL_GetWindowFlags(w);
    EXPECT_FALSE(flags & SDL_WINDOW_RESIZABLE);
    EXPECT_TRUE(flags & SDL_WINDOW_SHOWN);
    EXPECT_TRUE(window::IsActive()) << "a new window takes the focus";
    EXPECT_EQ(api::Lib().drawTarget, kDrawTargetFront);
    // The mask leaves out the alpha byte, since only the colour matters here.
    EXPECT_EQ(api::Lib().front.ReadArgb(320, 240) & 0xFFFFFF, 0u) << "the screen starts black";
    EXPECT_NE(LogText().find("start-up complete"), std::string::npos);
    // A second start-up, or a second window, is refused and leaves the first as it was.
    EXPECT_EQ(RefusalOf([] { EXPECT_EQ(InitLibrary(), -1); }), api::Refusal::AlreadyStarted);
    // InitLibrary already refuses with AlreadyStarted, so the window's own guard is tested by
    // calling Open directly.
    EXPECT_EQ(RefusalOf([] {
                  dev::ColorFormat format{};
                  EXPECT_EQ(window::Open({640, 480, "again", "D123987X"}, &format), -1);
              }),
              window::WindowRefusal::AlreadyOpen);
    EXPECT_TRUE(api::Lib().started);
    // The same pointer shows that the refused calls neither replaced nor destroyed the first
    // window.
    EXPECT_EQ(window::Sdl().window, w);
}

// Without any display to open a window on, start-up says so before SDL is asked.
TEST_F(LibraryTest, NoDisplayIsRefusedUpFront) {
    // The environment belongs to the whole process, and SetUp sets SDL_VIDEODRIVER again but not
    // the other two. Without these copies, later tests in this process would run with DISPLAY and
    // WAYLAND_DISPLAY missing.
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
        // The value is copied into a string before unsetenv, which may leave the pointer from
        // getenv invalid.
        if (const char* v = std::getenv(name)) saved.emplace_back(name, v);
        unsetenv(name);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(RefusalOf([] { EXPECT_EQ(window::CheckDisplay(), -1); }),
              window::WindowRefusal::NoDisplay);
    // InitLibrary reports the general StartupFailed, while CheckDisplay called alone names the
    // exact reason.
    EXPECT_EQ(RefusalOf([] { EXPECT_EQ(InitLibrary(), -1); }), api::Refusal::StartupFailed);
    const std::string err = testing::internal::GetCapturedStderr();
    // Restored ahead of the checks, so the environment is whole again whatever they find.
    for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
    EXPECT_NE(err.find("WINDOW: [video] no display"), std::string::npos) << err;
    EXPECT_FALSE(window::IsOpen());
    EXPECT_FALSE(api::Lib().started);
}

TEST_F(LibraryTest, SecondCopyFailsWithoutOpeningAWindow) {
    // The test itself plays the first copy. The lock is refused to a second taker even within one
    // process, so no child is needed here.
    const int held = window::AcquireInstanceLock("D123987X");
    ASSERT_GE(held, 0);
    const std::string running = "WINDOW: [library] start-up complete\n";  // the first copy's log
    { std::ofstream(Dir() + "/Log.txt", std::ios::binary) << running; }
    testing::internal::CaptureStderr();
    EXPECT_EQ(RefusalOf([] { EXPECT_EQ(InitLibrary(), -1); }), api::Refusal::StartupFailed);
    // Claims the lock directly to see the precise refusal, which InitLibrary covers with
    // StartupFailed.
    EXPECT_EQ(RefusalOf([] { EXPECT_EQ(window::ClaimInstanceLock("D123987X"), -1); }),
              window::WindowRefusal::AnotherCopyRunning);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(window::IsOpen());
    EXPECT_FALSE(api::Lib().started);
    // The running copy's log stays whole; the refusal goes beside it and to stderr.
    EXPECT_EQ(LogText(), running);
    std::ifstream refusedFile(Dir() + "/Log.refused.txt", std::ios::binary);
    const std::string refused((std::istreambuf_iterator<char>(refusedFile)),
                              std::istreambuf_iterator<char>());
    EXPECT_NE(refused.find("another copy is already running"), std::string::npos) << refused;
    EXPECT_NE(refused.find("[library] start-up failed"), std::string::npos) << refused;
    EXPECT_NE(err.find("another copy is already running"), std::string::npos) << err;
    // TearDown relies on this too, as it calls EndLibrary after every test, whether or not the
    // library was started.
    EXPECT_EQ(EndLibrary(), 0) << "ending a library that never started is harmless";
    // Has to come before the last InitLibrary, which claims the same lock and would be refused
    // while this one is held.
    window::ReleaseInstanceLock(held);

    // Once the first copy is gone the next one starts.
    EXPECT_EQ(InitLibrary(), 0);
}

TEST_F(LibraryTest, LockVanishesWithAKilledProcess) {
    // Carries one byte from the child once it has tried for the lock. Without that signal the
    // parent could ask first and take the lock itself.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const char ok = window::AcquireInstanceLock("D123987X") >= 0 ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        // The child holds the lock until it is killed. It must not return into the test framework,
        // or it would run the rest of the tests as a second process; _exit covers the case where
        // pause returns.
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    EXPECT_EQ(RefusalOf([] {
                  EXPECT_EQ(window::AcquireInstanceLock("D123987X"), -1) << "held by the child";
              }),
              window::WindowRefusal::AnotherCopyRunning);
    kill(child, SIGKILL);
    // kill only sends the signal. Waiting for the child makes sure that it has ended, and its
    // descriptors with it, before the lock is tried again.
    waitpid(child, nullptr, 0);
    const int fd = window::AcquireInstanceLock("D123987X");
    EXPECT_GE(fd, 0) << "no stale lock after kill -9";
    window::ReleaseInstanceLock(fd);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(LibraryTest, EndLibraryReleasesEverythingAndMayBeCalledAgain) {
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_FALSE(window::IsOpen());
    EXPECT_EQ(EndLibrary(), 0);
    EXPECT_NE(LogText().find("shutdown complete"), std::string::npos);
    // Operations after the end are refused rather than touching a dead window.
    EXPECT_EQ(ProcessMessages(), -1);
    EXPECT_EQ(PresentFrame(), -1);
    EXPECT_EQ(SelectDrawTarget(kDrawTargetBack), -1);
}

TEST_F(LibraryTest, LogIsWrittenAnewAndItsAbsenceIsNoError) {
    {
        // SetUp made the test's own directory the current one, so this relative name is the file
        // that LogText reads.
        std::FILE* stale = std::fopen("Log.txt", "w");
        ASSERT_NE(stale, nullptr);
        std::fputs("a line from an earlier run\n", stale);
        std::fclose(stale);
    }
    ASSERT_EQ(InitLibrary(), 0);
    EndLibrary();
    EXPECT_EQ(LogText().find("earlier run"), std::string::npos);
    // rfind with position 0 can match only at the very start, so the new log's first line must be
    // the start-up line.
    EXPECT_EQ(LogText().rfind("WINDOW: [library] start-up", 0), 0u) << LogText();

    // A Log.txt that cannot be opened for writing (here: a directory of that name).
    std::filesystem::remove(Dir() + "/Log.txt");
    // Opening a directory for writing fails, yet start-up must still succeed. TearDown removes the
    // directory along with the rest.
    std::filesystem::create_directory(Dir() + "/Log.txt");
    EXPECT_EQ(InitLibrary(), 0);
}

TEST_F(LibraryTest, ShaderCapabilityFollowsTheDeviceUnlessSwitchedOff) {
    ASSERT_EQ(InitLibrary(), 0);
    const int level = GetShaderCapability();
    // The level depends on the machine's device, so each of the three is accepted.
    EXPECT_TRUE(level == 0 || level == 200 || level == 300) << level;
    // Checked in one direction only: programmable shaders imply a level of at least 200.
    if (api::Lib().programmableShaders) {
        EXPECT_GE(level, 200);
    }
    EndLibrary();

    // Set between two runs, because the second start-up has to take notice of it. SetUp unsets it
    // again for the next test.
    setenv("TOON_NO_SHADERS", "1", 1);
    ASSERT_EQ(InitLibrary(), 0);
    EXPECT_EQ(GetShaderCapability(), 0);
}

}  // namespace
