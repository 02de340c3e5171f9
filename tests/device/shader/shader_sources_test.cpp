// Every shader source in the repository assembles to its checked-in binary, byte for byte, so
// no binary can drift from the text it claims to come from. `cmake --build <dir> --target
// shaders` rewrites the binaries after a source changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "device/shader/program.h"
#include "shasm/shasm.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> ShaderSources() {
    std::vector<fs::path> found;
    for (const char* dir : {"platform/shaders", "app/shaders"}) {
        fs::path root = fs::path(TOON_SOURCE_DIR) / dir;
        if (!fs::exists(root)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file() && entry.path().extension() == ".asm")
                found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(ShaderSources, EachAssemblesToItsCheckedInBinary) {
    const std::regex outLine(R"(^\s*(;|//)\s*out:\s*(\S+))");
    for (const fs::path& source : ShaderSources()) {
        SCOPED_TRACE(source.string());
        std::string text = ReadAll(source);
        std::string first = text.substr(0, text.find('\n'));
        std::smatch m;
        ASSERT_TRUE(std::regex_search(first, m, outLine))
            << "first line must be '; out: <binary path>'";
        fs::path binary = fs::path(TOON_SOURCE_DIR) / m[2].str();

        shasm::AssembleResult r = shasm::Assemble(text, source.string());
        ASSERT_TRUE(r.ok) << r.error;
        std::string expected;
        for (std::uint32_t t : r.tokens) {
            for (int b = 0; b < 4; ++b) expected += char((t >> (8 * b)) & 0xFF);
        }
        ASSERT_TRUE(fs::exists(binary)) << binary << " is missing: build the 'shaders' target";
        EXPECT_TRUE(ReadAll(binary) == expected)
            << binary << " differs from its source: build the 'shaders' target";

        // The binary also survives the disassembler's round trip.
        shasm::DisassembleResult d = shasm::Disassemble(r.tokens.data(), r.tokens.size());
        ASSERT_TRUE(d.ok) << d.error;
        shasm::AssembleResult again = shasm::Assemble(d.text, source.string() + " (disassembled)");
        ASSERT_TRUE(again.ok) << again.error << "\n" << d.text;
        EXPECT_EQ(again.tokens, r.tokens);
    }
}

}  // namespace
