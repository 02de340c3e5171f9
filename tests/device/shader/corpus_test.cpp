// Every compiler-made program of the checked-in corpus (tests/corpus/sm, MANIFEST.tsv says where
// each comes from): the reader accepts it unless it is of a software model, the translator takes
// what the reader accepts, and disassembly assembles back to its tokens. The disassembler leaves
// comment blocks (the compiler's constant table) out and the assembler writes none, so the round
// trip is held against the program with its comments stripped.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "device/shader/reader.h"
#include "device/shader/shader.h"
#include "shasm/shasm.h"

namespace {

using Tokens = std::vector<std::uint32_t>;
namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(TOON_CORPUS_DIR) / "sm";

// The files the reader refuses, with a word its message must hold: the software models only.
const std::map<std::string, std::string> kRefused = {
    {"wpftest_ps2sw_Reddish.2_sw.bin", "ps_2_sw is a software model"},
    {"wpftest_ps3sw_Reddish.3_sw.bin", "ps_3_sw is a software model"},
};

Tokens Load(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size() % 4, 0u) << path;
    Tokens t(bytes.size() / 4);
    for (std::size_t i = 0; i < t.size(); ++i)
        for (int b = 0; b < 4; ++b)
            t[i] |= std::uint32_t(static_cast<unsigned char>(bytes[4 * i + b])) << (8 * b);
    return t;
}

// The version token, the instructions and the end token: comments and anything after the end left out.
Tokens WithoutComments(const Tokens& t) {
    Tokens out(t.begin(), t.begin() + 1);
    for (std::size_t i = 1; i < t.size();) {
        if ((t[i] & 0xFFFF) == 0xFFFE) {
            i += 1 + ((t[i] >> 16) & 0x7FFF);
            continue;
        }
        const std::size_t length = t[i] == 0x0000FFFFu ? 0 : (t[i] >> 24) & 0xF;
        for (std::size_t k = i; k <= i + length && k < t.size(); ++k) out.push_back(t[k]);
        if (t[i] == 0x0000FFFFu) break;
        i += 1 + length;
    }
    return out;
}

std::vector<fs::path> CorpusFiles() {
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(kCorpus))
        if (e.path().extension() == ".bin") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(Corpus, EveryFileOfTheManifestIsThere) {
    std::ifstream manifest(kCorpus / "MANIFEST.tsv");
    ASSERT_TRUE(manifest) << kCorpus;
    std::string line;
    std::getline(manifest, line);  // the header
    std::vector<std::string> listed;
    while (std::getline(manifest, line))
        if (!line.empty()) listed.push_back(line.substr(0, line.find('\t')));
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> present;
    for (const fs::path& p : CorpusFiles()) present.push_back(p.filename().string());
    EXPECT_EQ(listed, present);
    EXPECT_EQ(present.size(), 657u);
}

TEST(Corpus, ReaderAcceptsAllButTheSoftwareModels) {
    int accepted = 0;
    for (const fs::path& path : CorpusFiles()) {
        const std::string name = path.filename().string();
        const Tokens t = Load(path);
        dev::shader::Program program;
        std::string error;
        const dev::shader::ReadError e =
            dev::shader::ReadProgramChecked(t.data(), t.size(), program, error);
        auto refused = kRefused.find(name);
        if (refused != kRefused.end()) {
            EXPECT_EQ(e, dev::shader::ReadError::UnsupportedModel) << name << ": " << error;
            EXPECT_NE(error.find(refused->second), std::string::npos) << name << ": " << error;
            continue;
        }
        ASSERT_EQ(e, dev::shader::ReadError::None) << name << ": " << error;
        const auto type = program.type;
        auto shader = dev::shader::CreateShader(t.data(), t.size(), type, error,
                                                dev::shader::ExecPath::Scalar);
        EXPECT_TRUE(shader) << name << ": " << error;
        ++accepted;
    }
    EXPECT_EQ(accepted, 655);
}

TEST(Corpus, DisassemblyAssemblesBackToTheTokens) {
    for (const fs::path& path : CorpusFiles()) {
        const std::string name = path.filename().string();
        if (kRefused.count(name)) continue;
        const Tokens t = Load(path);
        shasm::DisassembleResult d = shasm::Disassemble(t.data(), t.size());
        ASSERT_TRUE(d.ok) << name << ": " << d.error;
        EXPECT_TRUE(d.valid) << name << ": " << d.verdict;
        shasm::AssembleResult a = shasm::Assemble(d.text, name);
        ASSERT_TRUE(a.ok) << a.error << "\n" << d.text;
        EXPECT_EQ(a.tokens, WithoutComments(t)) << name << "\n" << d.text;
    }
}

}  // namespace
