// The shasm program's exit codes and streams: 0 done, 1 input refused, 2 bad arguments; usage
// on stdout when asked for, on stderr with bad arguments.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, because the iterators of a failed stream
// compare equal at once.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Outcome {
    // Stays outside the codes the cases expect (0, 1 and 2), so a run that did not exit normally
    // cannot match one of them.
    int code = -1;
    std::string out, err;
};

// The shell splits args, so one string can carry several arguments, and callers must put single
// quotes around paths. Both streams go to fixed names in dir, which must exist already. Each run
// overwrites them, so they are read back before returning.
Outcome Shasm(const fs::path& dir, const std::string& args) {
    const std::string command = std::string("'") + SHASM_PROGRAM + "' " + args + " >'" +
                                (dir / "stdout").string() + "' 2>'" + (dir / "stderr").string() +
                                "'";
    // system() gives a wait status, not an exit code: on Linux an exit code of 1 arrives as 256
    // and has to be unpacked.
    const int status = std::system(command.c_str());
    Outcome r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(dir / "stdout");
    r.err = Slurp(dir / "stderr");
    return r;
}

TEST(ShasmProgram, ExitCodesAndStreams) {
    const fs::path dir = fs::path(testing::TempDir()) / "shasm_cli";
    fs::create_directories(dir);
    // Gives back the path already quoted for the command line. The temporary stream closes at the
    // end of its statement, so the text is on disk before the program runs.
    auto write = [&](const char* name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return "'" + (dir / name).string() + "'";
    };
    const std::string good = write("good.asm", "ps_2_0\nmov oC0, c0\n");
    const std::string bad = write("bad.asm", "ps_2_0\nmov oC0, q0\n");
    const std::string refused = write("refused.asm", "ps_2_0\nmov r0, c0\n");  // never writes oC0
    // Three bytes, one short of a four-byte token.
    const std::string ragged = write("ragged.bin", "abc");
    const std::string out = "'" + (dir / "out.pso").string() + "'";
    const std::string goodBin = "'" + (dir / "good.pso").string() + "'";
    const std::string refusedBin = "'" + (dir / "refused.pso").string() + "'";
    // The -d cases below read these two binaries, so the test stops here if either is not made.
    // The second needs --no-validate, since the same source without it is refused with code 1.
    ASSERT_EQ(Shasm(dir, good + " -o " + goodBin).code, 0);
    ASSERT_EQ(Shasm(dir, "--no-validate " + refused + " -o " + refusedBin).code, 0);

    struct Case {
        std::string args;
        int code;
        const char* inOut;  // expected in stdout ("" : nothing)
        const char* inErr;  // expected in stderr ("" : nothing)
    };
    const Case cases[] = {
        {"--help", 0, "usage: shasm", ""},
        {"-h", 0, "usage: shasm", ""},
        {"", 2, "", "usage: shasm"},
        {"--frobnicate " + good, 2, "", "unknown option --frobnicate"},
        {good, 2, "", "needs -o OUT"},
        {good + " -o", 2, "", "-o needs a file name"},
        {good + " " + bad + " -o " + out, 2, "", "more than one input"},
        {"-d " + goodBin + " -o " + out, 2, "", "takes no -o"},
        {"--check " + good + " -o " + out, 2, "", "--check goes with -d"},
        {"-d --no-validate " + goodBin, 2, "", "--no-validate is for assembling"},
        {"'" + (dir / "missing.asm").string() + "' -o " + out, 1, "", "cannot read"},
        {"-d '" + (dir / "missing.pso").string() + "'", 1, "", "cannot read"},
        {bad + " -o " + out, 1, "", "bad.asm:2:10: unknown register 'q0'"},
        {refused + " -o " + out, 1, "", "never writes oC0"},
        {"-d " + ragged, 1, "", "not a whole number of tokens"},
        {"-d " + good, 1, "", ""},  // text is no program
        {good + " -o " + out, 0, "", ""},
        {"--no-validate " + refused + " -o " + out, 0, "", ""},
        {"-d " + goodBin, 0, "ps_2_0\nmov oC0, c0\n", ""},
        {"-d --check " + goodBin, 0, "ps_2_0\nmov oC0, c0\n", ""},
        {"-d " + refusedBin, 0, "; validator: refused: ", ""},
        {"-d --check " + refusedBin, 1, "; validator: refused: ", "validator: refused: "},
    };
    for (const Case& c : cases) {
        const Outcome r = Shasm(dir, c.args);
        EXPECT_EQ(r.code, c.code) << c.args << "\nstdout: " << r.out << "\nstderr: " << r.err;
        // Expected text may stand anywhere in the stream, but an empty expectation demands an
        // empty stdout, for failing runs too.
        if (*c.inOut) {
            EXPECT_NE(r.out.find(c.inOut), std::string::npos) << c.args << "\nstdout: " << r.out;
        } else {
            EXPECT_EQ(r.out, "") << c.args;
        }
        if (*c.inErr) {
            EXPECT_NE(r.err.find(c.inErr), std::string::npos) << c.args << "\nstderr: " << r.err;
        } else if (c.code == 0) {
            // Silence on stderr is demanded only of runs that succeed. Disassembling a text source
            // expects code 1 with an empty inErr, which leaves its message open.
            EXPECT_EQ(r.err, "") << c.args;
        }
    }
    // The version, mov oC0, c0 (three tokens) and the end token, little-endian.
    EXPECT_EQ(Slurp(dir / "good.pso"),
              std::string("\x00\x02\xFF\xFF\x01\x00\x00\x02\x00\x08\x0F\x80"
                          "\x00\x00\xE4\xA0\xFF\xFF\x00\x00",
                          20));
    fs::remove_all(dir);
}

}  // namespace
