// The log writer: one event one line whatever a name holds, a lost log said once, and lines
// held back until the program knows the log is its own.
#include "core/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Checks the log writer by exact text: what the calls write is captured in memory, taken from
// stderr or read back from files in the working directory, then compared byte for byte. The log is
// shared by the whole program, so tests that open it close it again before they read the file.
// Later tests turn to refusals, where a code supplies part of the line and is also remembered per
// thread; they forget the old code first so that an earlier refusal cannot satisfy a check.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts newline bytes, so text after the last newline adds nothing: a result of 1 means one
// finished line.
int Lines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

TEST(Log, NamesFromFilesAreEscapedIntoOneLine) {
    // `shown` is what must stand between the brackets. For "x\ry\tz" the five bytes come out as
    // seven characters, because each control byte becomes a backslash and a letter.
    struct Case {
        const char* name;
        std::string subject;
        std::string shown;
    } cases[] = {
        {"a newline cannot start a forged line", "a.bmp\nWINDOW: [library] shutdown complete",
         "a.bmp\\nWINDOW: [library] shutdown complete"},
        {"carriage return and tab", "x\ry\tz", "x\\ry\\tz"},
        {"terminal escapes and other control bytes", "\x1b[2J\x07\x7f", "\\x1b[2J\\x07\\x7f"},
        {"UTF-8 stays readable", "\xe3\x83\x9c\xe3\x83\xbc\xe3\x83\xb3.x",
         "\xe3\x83\x9c\xe3\x83\xbc\xe3\x83\xb3.x"},
        {"Shift-JIS is shown as the characters it spells", "\x83\x7b\x81\x5b\x83\x93",
         "\xe3\x83\x9c\xe3\x83\xbc\xe3\x83\xb3"},  // "ボーン"
        {"half-width katakana", "\xb1", "\xef\xbd\xb1"},
        {"bytes that are neither", "\xff\xfe\x80", "\\xff\\xfe\\x80"},
        {"UTF-8 C1 controls (CSI) are no text",
         "\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m"},
        {"no lead byte of either", "\xfd\xa0", "\\xfd\\xa0"},
        {"Windows paths keep their backslashes", "C:\\tex\\a.bmp", "C:\\tex\\a.bmp"},
    };
    for (const Case& c : cases) {
        core::LogCaptureBegin();
        // The subject passes through %s, which stops at a zero byte; a name holding one is tested
        // through LogEscape instead.
        core::Log(core::LogArea::Image, "[%s] cannot be read", c.subject.c_str());
        const std::string line = core::LogCaptureEnd();
        // The format has no area name and no newline, so both the "IMAGE: " prefix and the line
        // end are the writer's work.
        EXPECT_EQ(line, "IMAGE: [" + c.shown + "] cannot be read\n") << c.name;
        EXPECT_EQ(Lines(line), 1) << c.name;
    }
}

TEST(Log, EscapeSeesEveryByte) {
    // The length 3 is needed: built from the bare literal, the string would end at the zero byte
    // and hold just "a".
    EXPECT_EQ(core::LogEscape(std::string("a\0b", 3)), "a\\x00b");
    // 0x83 opens a two-byte character. With no second byte it must come out as an escape, not be
    // paired with whatever lies past the end.
    EXPECT_EQ(core::LogEscape("name\x83"), "name\\x83") << "a Shift-JIS lead byte cut short";
}

TEST(Log, TheFileGetsTheEscapedLine) {
    const std::string path = "escaped.txt";
    core::LogOpen(path.c_str());
    core::Log(core::LogArea::Model, "[%s] loaded", "m.x\nMODEL: [m.x] forged");
    // Closing before reading keeps the check independent of when the writer flushes.
    core::LogClose();
    EXPECT_EQ(Slurp(path), "MODEL: [m.x\\nMODEL: [m.x] forged] loaded\n");
}

// A log that cannot be opened, or whose first write fails (/dev/full accepts the open), is said
// once on stderr; the lines after it say nothing more, and nothing fails.
TEST(Log, ALostLogIsSaidOnceOnStderr) {
    // A directory of that name makes the open itself fail, whoever runs the test.
    std::filesystem::create_directory("LogDir.txt");
    // create_symlink throws if the name exists, so a link left by an earlier run has to go first.
    std::filesystem::remove("LogFull.txt");
    std::filesystem::create_symlink("/dev/full", "LogFull.txt");
    struct Case {
        const char* path;
        const char* says;
    } cases[] = {{"LogDir.txt", "cannot open LogDir.txt: Is a directory"},
                 {"LogFull.txt", "cannot write LogFull.txt: No space left on device"}};
    for (const Case& c : cases) {
        // Capture starts before the open because the directory case fails there, while the
        // /dev/full case fails at a later write.
        testing::internal::CaptureStderr();
        core::LogOpen(c.path);
        for (int i = 0; i < 3; ++i) core::Log(core::LogArea::Window, "[step] %d", i);
        core::LogClose();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.says), std::string::npos) << c.path << ": " << err;
        // Three lines were logged but one newline is expected, so the second and third lost lines
        // must stay silent.
        EXPECT_EQ(Lines(err), 1) << c.path << ": " << err;
    }
    // A log that works says nothing there.
    testing::internal::CaptureStderr();
    core::LogOpen("LogGood.txt");
    core::Log(core::LogArea::Window, "[step] fine");
    core::LogClose();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Log, HeldLinesGoToTheLogOnceItOpens) {
    { std::ofstream("Held.txt") << "the last run's log\n"; }
    core::LogHold();
    core::Log(core::LogArea::Window, "[library] start-up");
    // Read while the line is still held: the text of the last run must survive until the log is
    // opened.
    EXPECT_EQ(Slurp("Held.txt"), "the last run's log\n") << "holding touches no file";
    core::LogOpen("Held.txt");
    core::Log(core::LogArea::Window, "[video] driver dummy");
    core::LogClose();
    // The old text is gone and the held line comes before the one logged after opening, so opening
    // starts the file afresh and keeps the order of events.
    EXPECT_EQ(Slurp("Held.txt"), "WINDOW: [library] start-up\nWINDOW: [video] driver dummy\n");
}

TEST(Log, HeldLinesAppendedElsewhereLeaveTheLogAlone) {
    { std::ofstream("Running.txt") << "WINDOW: [library] start-up complete\n"; }
    // Blocks are appended, so a file left by an earlier run would upset the counts below.
    std::filesystem::remove("Refused.txt");
    // Two passes play two refused starts; the second must add to the file, not replace the first.
    for (int start = 0; start < 2; ++start) {
        core::LogHold();
        core::Log(core::LogArea::Window, "[D123987X] another copy is already running");
        testing::internal::CaptureStderr();
        core::LogAppendHeld("Refused.txt");
        EXPECT_NE(testing::internal::GetCapturedStderr().find("another copy"), std::string::npos);
        // The held lines are already handed over and no log is open, so this line has no
        // destination.
        core::Log(core::LogArea::Window, "[after] goes nowhere");
    }
    EXPECT_EQ(Slurp("Running.txt"), "WINDOW: [library] start-up complete\n");
    const std::string refused = Slurp("Refused.txt");
    const std::string header = "-- ";
    // Both passes run in this process, so both block headers end in the same process number and
    // can be counted by it.
    const std::string pid = ", process " + std::to_string(getpid()) + "\n";
    int blocks = 0;
    // The search resumes past the match just found; without that step it would find the same one
    // for ever.
    for (std::size_t at = 0; (at = refused.find(pid, at)) != std::string::npos; at += pid.size())
        ++blocks;
    EXPECT_EQ(blocks, 2) << "every refusal is kept: " << refused;
    // rfind from position 0 can match only at the very start, so this asks whether the file begins
    // with the header.
    EXPECT_EQ(refused.rfind(header, 0), 0u) << refused;
    EXPECT_EQ(refused.find("goes nowhere"), std::string::npos) << refused;
    // Two blocks of a header and one held line make four lines.
    EXPECT_EQ(Lines(refused), 4) << refused;
}

}  // namespace

// Two small catalogues of this test's own, the second with a '%' in a text.
namespace probe {
// First::Alpha and Second::Alpha both have the value 0, so telling them apart takes more than
// comparing numbers.
enum class First { Alpha, Beta };
enum class Second { Alpha };
const char* RefusalText(First c) {
    return c == First::Alpha ? "alpha refused" : "beta refused";
}
// Were this text pasted into the format before formatting, "% r" would be read as a conversion;
// the expected line keeps it as it is.
const char* RefusalText(Second) {
    return "100% refused";
}
}  // namespace probe

namespace {

// The code's text stands where the format says {}, or at the end; the code is what the thread
// remembers, and codes of two catalogues never compare equal.
TEST(Log, RefusalsLogTheirCodesTextAndRememberTheCode) {
    // In the second row the format has no {}: "[%s] %d" gives "[a.x] 7", then a space and the
    // code's text follow.
    struct Case {
        core::FailCode code;
        const char* format;
        const char* line;
    } cases[] = {
        {probe::First::Alpha, "[%s] {}: %d", "API: [a.x] alpha refused: 7\n"},
        {probe::First::Beta, "[%s] %d", "API: [a.x] 7 beta refused\n"},
        {probe::Second::Alpha, "[%s] {} (%d)", "API: [a.x] 100% refused (7)\n"},
    };
    for (const Case& c : cases) {
        // Without this, a code left by the row before could be taken for this row's.
        core::ForgetFailure();
        core::LogCaptureBegin();
        EXPECT_EQ(core::Fail(core::LogArea::Api, c.code, c.format, "a.x", 7), -1);
        EXPECT_EQ(core::LogCaptureEnd(), c.line);
        EXPECT_TRUE(core::LastFailure() == c.code) << c.line;
    }
    EXPECT_FALSE(core::FailCode(probe::First::Alpha) == core::FailCode(probe::Second::Alpha));
    EXPECT_FALSE(core::FailCode(probe::First::Alpha) == core::FailCode());
    EXPECT_STREQ(core::FailCode().Text(), "no refusal");
}

// A quiet refusal writes nothing; a line without a code, a success or another thread's refusal
// leave the remembered code alone.
TEST(Log, TheLastCodeIsThisThreadsLastCodedRefusal) {
    core::ForgetFailure();
    EXPECT_TRUE(core::LastFailure() == core::FailCode());
    core::LogCaptureBegin();
    // Nothing is logged, yet Beta is remembered; the steps below try to disturb it.
    EXPECT_EQ(core::FailQuietly(probe::First::Beta), -1);
    EXPECT_EQ(core::LogCaptureEnd(), "");
    core::Fail(core::LogArea::Api, "[x] no code");
    core::Log(core::LogArea::Api, "[x] a success");
    // The join makes sure the other thread's refusal has happened before the check, so a memory
    // shared between threads would show Alpha.
    std::thread([] {
        core::Fail(core::LogArea::Api, probe::First::Alpha, "[other thread] {}");
    }).join();
    EXPECT_TRUE(core::LastFailure() == probe::First::Beta);
    core::ForgetFailure();
    EXPECT_TRUE(core::LastFailure() == core::FailCode());
}

}  // namespace
