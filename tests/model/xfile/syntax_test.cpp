// The text encoding's lenient syntax and the refusals of both readers.
#include <gtest/gtest.h>

#include <cstring>

#include "core/log.h"
#include "model/xfile/x_fixture.h"
#include "model/xfile/x_loader.h"

namespace {

using xtest::Bytes;
using xtest::ToBytes;

xfile::XResult LoadText(const std::string& body, xfile::XScene& scene, std::string* log = nullptr) {
    const Bytes bytes = ToBytes("xof 0302txt 0032\r\n" + body);
    core::LogCaptureBegin();
    const xfile::XResult r = xfile::Load(bytes.data(), bytes.size(), "fixture", scene);
    const std::string lines = core::LogCaptureEnd();
    if (log) *log = lines;
    return r;
}

// One matrix written the ways real exporters write numbers and separators.
TEST(XTextSyntax, NumbersAndSeparatorsAsExportersWriteThem) {
    // The expected fields are three of the 16 values in file order: first is value 1 (row 0,
    // column 0), m41 is value 13 (row 3, column 0) and last is value 16.
    struct Case {
        const char* label;
        const char* values;
        float first, m41, last;
    };
    // Except where a case puts in special numbers, each spells the same matrix: ones on the
    // diagonal and 1.5, -2.5, 3 in the last row. In the exponent case 15e-001 is that 1.5, and the
    // last value becomes 1.0e-005.
    const Case cases[] = {
        {"documented", "1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,1.5,-2.5,3.0,1.0;;", 1,
         1.5f, 1},
        {"no separators", "1 0 0 0 0 1 0 0 0 0 1 0 1.5 -2.5 3 1", 1, 1.5f, 1},
        {"doubled and stray", ";;1;,0,,0;;0;0,1,0,0,0,0,1,0,1.5,-2.5,3,1,,", 1, 1.5f, 1},
        {"exponents and signs", "1.0e+000,0,0,0,0,1,0,0,0,0,1,0,15e-001,-2.5E0,+3.,1.0e-005;;", 1,
         1.5f, 1e-5f},
        {"comments", "1,0,0,0, // row one\n0,1,0,0, # row two\n0,0,1,0,\n1.5,-2.5,3,1;;", 1, 1.5f,
         1},
        {"tabs and CRLF", "1,\t0,0,0,\r\n0,1,0,0,\r\n0,0,1,0,\r\n1.5,-2.5,3,1;;\r\n", 1, 1.5f, 1},
        {"NaN and infinity printouts read as 0",
         "1.#QNAN0,0,0,0,0,1,0,0,0,0,1,0,-1.#INF00,-2.5,3,-1.#IND00;;", 0, 0, 0},
        {"overflowing literal reads as 0", "1e999,0,0,0,0,1,0,0,0,0,1,0,1.5,-2.5,3,1;;", 0, 1.5f,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        xfile::XScene s;
        std::string log;
        ASSERT_EQ(
            LoadText(std::string("Frame F { FrameTransformMatrix { ") + c.values + " } }", s, &log),
            xfile::XResult::Ok)
            << log;
        const core::Mat4& m = s.frames.at(0).transform;
        EXPECT_EQ(m.m[0][0], c.first);
        EXPECT_EQ(m.m[3][0], c.m41);
        // This value is -2.5 in every case, whatever the others are. A separator read as a value,
        // or a number dropped, would shift the list and put something else here.
        EXPECT_EQ(m.m[3][1], -2.5f);
        EXPECT_EQ(m.m[3][3], c.last);
        // An expected first value of 0 doubles as the mark of a case that must warn, as in the NaN
        // and overflow cases. A new case whose first value is a plain 0 would break this link.
        const bool warned = log.find("NaN or infinite") != std::string::npos;
        EXPECT_EQ(warned, c.first == 0) << log;
    }
}

// Names as real files spell them, templates in either case, references with and without spaces.
TEST(XTextSyntax, NamesTemplatesAndReferences) {
    // The names are awkward on purpose: one starts with a digit and holds a dash and a dot, one
    // starts with bytes outside ASCII, and one is all digits. In C++ a hex escape runs on while
    // hex digits follow; "\x83name" is fine because n is not one, but a name starting with a to f
    // would need a split literal.
    const std::string file =
        "template Vector { <3D82AB5E-62DA-11CF-AB39-0020AF71E433> FLOAT x; FLOAT y; FLOAT z; }\n"
        "TEMPLATE Odd { <00000000-0000-0000-0000-000000000001> ARRAY float v[2]; DWORD n; [...] }\n"
        "template Restricted { <00000000-0000-0000-0000-000000000002> [ Material "
        "<3D82AB4D-62DA-11CF-AB39-0020AF71E433>, Frame ] }\n"
        "Material 2nd-mat.001 { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }\n"
        "Material \xfc\x83name { 0;0;0;1;; 0; 0;0;0;; 0;0;0;; }\n"
        "Frame 12 { <11111111-2222-3333-4444-555555555555> }\n"
        "frame lowercase { }\n"
        "Mesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 2; 3;0,1,2;, 3;0,2,1;;\n"
        "  MeshMaterialList { 2; 2; 0, 1;; {2nd-mat.001} { \xfc\x83name "
        "<ABCDEF00-0000-0000-0000-000000000000> } }\n"
        "}\n";
    xfile::XScene s;
    std::string log;
    ASSERT_EQ(LoadText(file, s, &log), xfile::XResult::Ok) << log;
    // Two materials, not four: the references in the list point at the ones defined above and add
    // no copies.
    ASSERT_EQ(s.materials.size(), 2u);
    ASSERT_EQ(s.frames.size(), 2u);
    EXPECT_EQ(s.frames[0].name, "12");
    EXPECT_EQ(s.frames[1].name, "lowercase") << "template names match in any case";
    // Face 0 takes the first reference and face 1 the second, which is found although a GUID
    // follows its name.
    EXPECT_EQ(s.meshes.at(0).faceMaterials, (std::vector<int>{0, 1}));
}

// "ボーン" (bone) in Shift_JIS is 83 7B 81 5B 83 93: its second and fourth bytes are '{' and '['.
// In a UTF-8 file the same bytes cannot occur, and a name may end right before a brace.
TEST(XTextSyntax, ShiftJisAndUtf8NamesStayWhole) {
    struct Case {
        const char* label;
        std::string bone;
    };
    // The UTF-8 name guards against pairing bytes blindly as Shift_JIS. E3 would pair with 83, and
    // then 9C, also a lead byte there, would take the next byte as its partner. In the reference
    // that byte is '}' (7D), a valid second byte, so the closing brace would vanish into the name.
    const Case cases[] = {{"Shift_JIS", "\x83\x7b\x81\x5b\x83\x93"}, {"UTF-8", "\xe3\x83\x9c"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The name is used twice: followed by a space as a frame's name, and directly before a
        // closing brace as a reference. Both readings must give the same bytes.
        const std::string file = "Frame " + c.bone +
                                 " {}\n"
                                 "AnimationSet { Animation {{" +
                                 c.bone +
                                 "}"
                                 " AnimationKey { 2; 1; 5; 3; 1,2,3;;; } } }\n";
        xfile::XScene s;
        std::string log;
        ASSERT_EQ(LoadText(file, s, &log), xfile::XResult::Ok) << log;
        ASSERT_EQ(s.frames.size(), 1u);
        EXPECT_EQ(s.frames[0].name, c.bone);
        EXPECT_EQ(s.animationSets.at(0).animations.at(0).frameName, c.bone);
    }
}

TEST(XTextSyntax, UnresolvedMaterialReferenceLeavesFacesWithoutMaterial) {
    xfile::XScene s;
    std::string log;
    ASSERT_EQ(LoadText("Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; "
                       "MeshMaterialList { 1; 1; 0;; { Missing } } }",
                       s, &log),
              xfile::XResult::Ok);
    // A missing material does not refuse the file: the load is Ok, the face gets -1 and the log
    // says which name was not found.
    EXPECT_EQ(s.meshes.at(0).faceMaterials, (std::vector<int>{-1}));
    EXPECT_NE(log.find("no material named 'Missing'"), std::string::npos) << log;
}

// Every refusal: the right reason, exactly one XFILE line naming the file, the scene untouched.
TEST(XRefusals, BadTextGivesOneLogLineAndLeavesTheScene) {
    // All 200 frames are closed again, so depth is the only thing wrong and the result cannot be
    // Truncated.
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "Frame {";
    for (int i = 0; i < 200; ++i) deep += "}";
    // The bytes come from C strings, so a NUL in a literal would cut the case short there. Cases
    // that need zero bytes belong in the binary test, which builds them as Bytes.
    struct Case {
        const char* label;
        std::string bytes;  // whole file
        xfile::XResult expected;
    };
    const std::string h = "xof 0303txt 0032\n";
    // Truncated is for input that ends inside an open object, string or GUID. CountTooLarge is for
    // a closed object that holds fewer values than needed, such as a matrix with 3 of its 16. A
    // count that is itself no unsigned 32-bit whole number gives BadNumber, and a value of the
    // wrong kind involving strings gives BadString.
    const Case cases[] = {
        {"empty", "", xfile::XResult::BadHeader},
        {"short header", "xof 0303txt", xfile::XResult::BadHeader},
        {"magic case", "XOF 0303txt 0032", xfile::XResult::BadHeader},
        {"bytes before the magic", "\xef\xbb\xbfxof 0303txt 0032", xfile::XResult::BadHeader},
        {"unknown format", "xof 0303foo 0032", xfile::XResult::BadHeader},
        {"unknown float size", "xof 0303txt 0016", xfile::XResult::BadHeader},
        {"tzip", "xof 0303tzip0032\x01\x02", xfile::XResult::CompressedUnsupported},
        {"bzip", "xof 0303bzip0032\x01\x02", xfile::XResult::CompressedUnsupported},
        {"object never closed", h + "Frame F { Frame G { }", xfile::XResult::Truncated},
        {"template never closed", h + "template T { <00000000-0000-0000-0000-000000000000>",
         xfile::XResult::Truncated},
        {"string never closed", h + "Frame F { \"abc }", xfile::XResult::Truncated},
        {"GUID never closed", h + "Frame F { <ABCDEF", xfile::XResult::Truncated},
        {"stray close", h + "}", xfile::XResult::UnexpectedToken},
        {"object without braces", h + "Frame F ;", xfile::XResult::UnexpectedToken},
        {"two names in a reference", h + "Frame F { { A B } }", xfile::XResult::UnexpectedToken},
        {"nesting too deep", h + deep, xfile::XResult::TooDeep},
        {"matrix short of values", h + "Frame F { FrameTransformMatrix { 1,2,3; } }",
         xfile::XResult::CountTooLarge},
        {"vertex count that lies", h + "Mesh m { 178956970; 1;2;3;; }",
         xfile::XResult::CountTooLarge},
        {"face corner count that lies",
         h + "Mesh { 3; 0;0;0;,1;0;0;,0;1;0;; 1; 4294967295; 0,1,2;; }",
         xfile::XResult::CountTooLarge},
        {"key count that lies",
         h + "AnimationSet { Animation { AnimationKey { 0; 100000; 0; 4; 1,0,0,0;;; } } }",
         xfile::XResult::CountTooLarge},
        {"skin weight count that lies",
         h + "Mesh { 1; 0;0;0;; 0; SkinWeights { \"b\"; 5; 0; 1; } }",
         xfile::XResult::CountTooLarge},
        {"negative count", h + "Mesh { -3; 0;0;0;; }", xfile::XResult::BadNumber},
        {"fractional count", h + "Mesh { 1.5; 0;0;0;; }", xfile::XResult::BadNumber},
        {"count too large for 32 bits", h + "Mesh { 4294967296; }", xfile::XResult::BadNumber},
        {"string for a count", h + "Mesh { \"three\"; }", xfile::XResult::BadString},
        {"number for a file name",
         h + "Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { 5; } }",
         xfile::XResult::BadString},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        xfile::XScene s;
        // A marker value: if the loader wrote to the scene before it failed, even just to reset
        // it, the check at the end of the loop would no longer find 1234.
        s.ticksPerSecond = 1234;
        core::LogCaptureBegin();
        // Calls Load directly because LoadText would put a good header in front, and several cases
        // are about the header itself.
        const xfile::XResult r = xfile::Load(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                             c.bytes.size(), "bad.x", s);
        const std::string log = core::LogCaptureEnd();
        EXPECT_EQ(r, c.expected) << xfile::XResultMessage(r) << "\n" << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        // rfind with position 0 can match only at the very start, so this tests a prefix rather
        // than searching the whole log.
        EXPECT_EQ(log.rfind("XFILE: [bad.x] ", 0), 0u) << log;
        EXPECT_EQ(s.ticksPerSecond, 1234u) << "a refused load leaves the scene alone";
    }
}

// The header is line 1; newlines in comments, strings and number lists all count.
TEST(XRefusals, LogLineNamesTheLine) {
    const struct {
        const char* body;
        xfile::XResult result;
        const char* line;
    } cases[] = {
        {"Frame A {\n}\nFrame B {\n  FrameTransformMatrix { 1; }\n}\n",
         xfile::XResult::CountTooLarge, "line 5: "},
        {"// one\n# two\nMaterial M { 1;1;1;1;;\n0;\n0;0;0;; 0;0;0;;\nTextureFilename { \"a\nb\"; } }\n}\n",
         xfile::XResult::UnexpectedToken, "line 9: "},
        {"Frame A {\n1.5,\n2.5,\n\"open\n\n", xfile::XResult::Truncated, "line 5: "},
    };
    for (const auto& c : cases) {
        xfile::XScene s;
        std::string log;
        EXPECT_EQ(LoadText(c.body, s, &log), c.result) << c.body;
        // The name and the line are searched as one piece, so the line number must come right
        // after the "fixture" that LoadText passes.
        EXPECT_NE(log.find(std::string("[fixture] ") + c.line), std::string::npos) << log;
    }
}

TEST(XRefusals, FileFormRefusesWhatCannotBeRead) {
    xfile::XScene s;
    core::LogCaptureBegin();
    EXPECT_EQ(xfile::LoadFromFile("/nonexistent/dir/model.x", s), -1);
    // Reading the log also ends the capture, so this has to come after the load. The path takes
    // the place of the name in the brackets.
    EXPECT_NE(core::LogCaptureEnd().find("XFILE: [/nonexistent/dir/model.x]"), std::string::npos);
}

// Binary records that lie about their lengths, and tokens that do not exist.
TEST(XRefusals, BadBinaryGivesOneLogLine) {
    using xtest::PutDword;
    using xtest::PutWord;
    // Appends raw bytes to the 16-byte header. Tokens are little-endian WORDs: {1, 0} starts a
    // name, followed by a DWORD length and its characters, and {10, 0} opens a brace.
    const auto file = [](std::initializer_list<std::uint8_t> tail) {
        Bytes b = ToBytes("xof 0303bin 0032");
        b.insert(b.end(), tail);
        return b;
    };
    Bytes nameTooLong = file({});
    // The name claims 1000 bytes and has one. The comma operator runs these calls left to right,
    // which the byte order depends on.
    PutWord(nameTooLong, 1), PutDword(nameTooLong, 1000), nameTooLong.push_back('F');
    Bytes listTooLong = file({1, 0, 4, 0, 0, 0, 'M', 'e', 's', 'h', 10, 0});
    // 0x40000000 integers of 4 bytes make 2^32 bytes, which is 0 in 32-bit arithmetic. A length
    // check done in 32 bits would let this list through.
    PutWord(listTooLong, 6), PutDword(listTooLong, 0x40000000u), PutDword(listTooLong, 3);
    Bytes floatsTooLong = file({1, 0, 4, 0, 0, 0, 'M', 'e', 's', 'h', 10, 0});
    // Three floats are promised, which is 12 bytes, and only 4 follow.
    PutWord(floatsTooLong, 7), PutDword(floatsTooLong, 3), PutDword(floatsTooLong, 0);
    // Token 5 is a GUID and needs 16 bytes; three are there.
    Bytes guidCut = file({1, 0, 1, 0, 0, 0, 'F', 10, 0, 5, 0, 1, 2, 3});
    Bytes countsThatLie = file({1, 0, 4, 0, 0, 0, 'M', 'e', 's', 'h', 10, 0});
    // Here the list is honest: it claims one integer and has it. The lie is in its value, a vertex
    // count of 1000000 with no positions before the closing brace, so the result is CountTooLarge
    // and not Truncated.
    PutWord(countsThatLie, 6), PutDword(countsThatLie, 1), PutDword(countsThatLie, 1000000);
    PutWord(countsThatLie, 11);
    struct Case {
        const char* label;
        Bytes bytes;
        xfile::XResult expected;
    };
    const Case cases[] = {
        {"name longer than the file", nameTooLong, xfile::XResult::Truncated},
        {"integer list longer than the file", listTooLong, xfile::XResult::Truncated},
        {"float list longer than the file", floatsTooLong, xfile::XResult::Truncated},
        {"GUID cut short", guidCut, xfile::XResult::Truncated},
        {"odd byte at the end", file({1}), xfile::XResult::Truncated},
        {"unknown token", file({99, 0}), xfile::XResult::UnexpectedToken},
        {"object never closed", file({1, 0, 1, 0, 0, 0, 'F', 10, 0}), xfile::XResult::Truncated},
        {"vertex count that lies", countsThatLie, xfile::XResult::CountTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        xfile::XScene s;
        core::LogCaptureBegin();
        const xfile::XResult r = xfile::Load(c.bytes.data(), c.bytes.size(), "bad.x", s);
        const std::string log = core::LogCaptureEnd();
        EXPECT_EQ(r, c.expected) << xfile::XResultMessage(r) << "\n" << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        // Binary input has no lines, so the message must give a position as an offset instead.
        EXPECT_NE(log.find("offset"), std::string::npos) << log;
    }
}

// Binary strings as writers store them: with or without a NUL counted in, followed by a WORD or
// a DWORD terminator, and a lone INTEGER token where an integer is expected.
TEST(XBinarySyntax, StringTerminatorsAndLoneIntegers) {
    using xtest::PutDword;
    using xtest::PutWord;
    // Variant 0 is the plain string with a WORD terminator, variant 1 counts a NUL into the
    // length, and variant 2 uses a DWORD terminator.
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        Bytes b = ToBytes("xof 0303bin 0032");
        const auto name = [&](const std::string& s) {
            PutWord(b, 1), PutDword(b, std::uint32_t(s.size()));
            b.insert(b.end(), s.begin(), s.end());
        };
        name("Frame"), name("Bone"), PutWord(b, 10), PutWord(b, 11);
        name("Mesh"), PutWord(b, 10);
        PutWord(b, 3), PutDword(b, 1);  // lone INTEGER: one vertex
        // A float list of three values, the position of the one vertex, all zero.
        PutWord(b, 7), PutDword(b, 3), PutDword(b, 0), PutDword(b, 0), PutDword(b, 0);
        PutWord(b, 3), PutDword(b, 0);  // no faces
        name("SkinWeights"), PutWord(b, 10);
        // The explicit length 5 keeps the NUL. Built from the literal alone, the string would stop
        // at 4 characters and variant 1 would repeat variant 0.
        const std::string bone = variant == 1 ? std::string("Bone\0", 5) : "Bone";
        PutWord(b, 2), PutDword(b, std::uint32_t(bone.size()));
        b.insert(b.end(), bone.begin(), bone.end());
        // As a DWORD, 20 is 14 00 00 00. A reader that took only a WORD would meet the two zero
        // bytes left over as a token of their own.
        if (variant == 2)
            PutDword(b, 20);
        else
            PutWord(b, 20);
        // One list holds both the weight count, 1, and the vertex index, 0.
        PutWord(b, 6), PutDword(b, 2), PutDword(b, 1), PutDword(b, 0);
        PutWord(b, 7), PutDword(b, 17);
        // 17 floats are 1 weight and the 16 matrix values, so one list runs across two members.
        for (int i = 0; i < 17; ++i) PutDword(b, 0x3F800000u);  // 1.0f: the weight and the matrix
        // Closes SkinWeights, then Mesh.
        PutWord(b, 11), PutWord(b, 11);
        xfile::XScene s;
        core::LogCaptureBegin();
        const xfile::XResult r = xfile::Load(b.data(), b.size(), "bin.x", s);
        const std::string log = core::LogCaptureEnd();
        ASSERT_EQ(r, xfile::XResult::Ok) << log;
        ASSERT_EQ(s.meshes.at(0).skinWeights.size(), 1u) << log;
        // The comparison includes the length, so a counted NUL left in the name would fail variant
        // 1.
        EXPECT_EQ(s.meshes[0].skinWeights[0].frameName, "Bone");
        EXPECT_EQ(s.meshes[0].skinWeights[0].weights, (std::vector<float>{1}));
    }
}

}  // namespace
