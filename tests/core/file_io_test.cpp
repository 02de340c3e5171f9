// The file layer reads regular files only: everything else is refused at once, never waited on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/file_io.h"

namespace {

TEST(ReadFile, OnlyRegularFilesAreRead) {
    namespace fs = std::filesystem;
    {
        std::ofstream("plain.x") << "xof 0303txt 0032";
    }
    std::ofstream("empty.x").close();
    fs::create_directory("folder.x");
    fs::remove("pipe.x");
    ASSERT_EQ(mkfifo("pipe.x", 0600), 0);
    fs::remove("to_pipe.x");
    fs::create_symlink("pipe.x", "to_pipe.x");
    {
        // Sparse: past the size limit without a byte on disk; refused from its size alone.
        const int fd = open("sparse.x", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(core::kMaxFileBytes) + 1), 0);
        close(fd);
    }
    // A FIFO with no writer blocks a plain open for ever. Should a read ever block, this opens
    // the writing end now and then (only when a reader waits) so that the test fails instead of
    // hanging.
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int i = 0; !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (i < 40) continue;
            const int w = open("pipe.x", O_WRONLY | O_NONBLOCK);
            if (w >= 0) close(w);
        }
    });
    struct Case {
        const char* path;
        bool read;
        std::size_t size;
        const char* error;
    } cases[] = {
        {"plain.x", true, 16, ""},
        {"empty.x", true, 0, ""},
        {"folder.x", false, 0, "is a directory"},
        {"pipe.x", false, 0, "not a regular file"},
        {"to_pipe.x", false, 0, "not a regular file"},
        {"/dev/zero", false, 0, "not a regular file"},
        {"/dev/null", false, 0, "not a regular file"},
        {"sparse.x", false, 0, "file too large"},
        {"missing.x", false, 0, "No such file or directory"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes{1, 2, 3};
        std::string error;
        EXPECT_EQ(core::ReadFile(c.path, bytes, error), c.read) << c.path;
        EXPECT_EQ(bytes.size(), c.size) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
    done = true;
    watchdog.join();
}

}  // namespace
