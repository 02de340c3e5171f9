// A started library for the operations' tests, headless, with files written to a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/context.h"
#include "api/refusal.h"
#include "core/log.h"
#include "platform.h"
#include "support/refusal.h"

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        scratch_ = std::filesystem::path(TOON_BINARY_DIR) / "scratch_api" /
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(scratch_);
        ChangeWindowMode(1);
        ASSERT_EQ(InitLibrary(), 0);
    }
    void TearDown() override { EndLibrary(); }

    std::string Write(const std::string& name, const void* data, std::size_t size) {
        const std::filesystem::path p = scratch_ / name;
        std::ofstream(p, std::ios::binary)
            .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        return p.string();
    }
    std::string WriteTokens(const std::string& name, const std::vector<std::uint32_t>& t) {
        return Write(name, t.data(), t.size() * 4);
    }
    std::string Missing(const std::string& name) { return (scratch_ / ("no_" + name)).string(); }

    // Counts the log lines an operation writes.
    template <class F>
    static int LogLines(F&& f) {
        core::LogCaptureBegin();
        f();
        const std::string text = core::LogCaptureEnd();
        int lines = 0;
        for (char c : text) lines += c == '\n';
        return lines;
    }

    std::filesystem::path scratch_;
};

// The smallest programs the shader machine takes: vs_2_0 "m4x4 oPos, v0, c0" and ps_2_0
// "mov oC0, c0".
inline std::vector<std::uint32_t> TinyVertexProgram() {
    return {0xFFFE0200, 0x0200001F, 0x80000000, 0x900F0000, 0x03000014,
            0xC00F0000, 0x90E40000, 0xA0E40000, 0x0000FFFF};
}
inline std::vector<std::uint32_t> TinyPixelProgram() {
    return {0xFFFF0200, 0x02000001, 0x800F0800, 0xA0E40000, 0x0000FFFF};
}
