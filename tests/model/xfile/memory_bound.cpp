// The loader's peak memory against the bound x_loader.h states, measured by counting every
// allocation of this program (its own binary, so no other test pays for the counting). Large
// generated files of the shapes that cost the most: plain numbers (what real models are made
// of), faces, and objects, strings and references with nothing in them.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "core/file_io.h"
#include "core/log.h"
#include "model/xfile/x_fixture.h"
#include "model/xfile/x_loader.h"

namespace {

// Bytes in blocks not yet released, counted over the whole program, so a single load has to be
// measured as a difference.
std::atomic<std::size_t> gLive{0};
// Highest gLive since PeakOfLoad last reset it; between resets it only rises.
std::atomic<std::size_t> gPeak{0};

void* Allocate(std::size_t n) {
    // malloc(0) may return null, which the next line would take for running out of memory.
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    // Counts the block's usable size, not n, because Release gets only the pointer and has to
    // subtract the same amount. fetch_add returns the old total, hence the second addition.
    const std::size_t live = gLive.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t peak = gPeak.load();
    // A failed exchange reloads peak, so the loop ends once this thread has stored its total or
    // another has stored one at least as high.
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
    }
    return p;
}

void Release(void* p) noexcept {
    if (!p) return;
    // The size has to be read while the block is still allocated.
    gLive.fetch_sub(malloc_usable_size(p));
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
    return Allocate(n);
}
void* operator new[](std::size_t n) {
    return Allocate(n);
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
// The sized forms ignore the size passed in, since Release asks the allocator for the figure that
// was added.
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p);
}

namespace {

using xtest::Bytes;

// Bytes held at the worst moment of one load, beyond what was held before it.
std::size_t PeakOfLoad(const Bytes& file, xfile::XResult& result) {
    core::LogCaptureBegin();
    const std::size_t before = gLive.load();
    // Starting the peak at the current level forgets earlier highs, such as those from generating
    // the files. With 40 MB held before and a high of 100 MB, the result is 60 MB; the input file
    // is part of the 40.
    gPeak.store(before);
    {
        // The scene counts towards the peak while it lives; destroying it before the peak is read
        // does not lower gPeak.
        xfile::XScene scene;
        result = xfile::Load(file.data(), file.size(), "generated", scene);
    }
    // Read before the log capture ends, so that handing back the captured text cannot add to the
    // figure.
    const std::size_t peak = gPeak.load() - before;
    core::LogCaptureEnd();
    return peak;
}

Bytes Text(const std::string& head, const std::string& unit, std::size_t count,
           const std::string& tail) {
    std::string s = "xof 0303txt 0032\n" + head;
    // One reservation for the final size avoids regrowing the string while the units are appended.
    s.reserve(s.size() + unit.size() * count + tail.size());
    for (std::size_t i = 0; i < count; ++i) s += unit;
    s += tail;
    return xtest::ToBytes(s);
}

// The length precedes the characters, and no terminator follows them.
void PutName(Bytes& b, const std::string& s) {
    xtest::PutWord(b, 1);
    xtest::PutDword(b, std::uint32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

Bytes ReadAll(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    // A failed read marks the test as failed but does not stop it.
    EXPECT_TRUE(core::ReadFile(path, bytes, error)) << error;
    return bytes;
}

// One mesh of `vertices` positions in one float list and no faces.
Bytes BinaryMesh(std::uint32_t vertices) {
    Bytes b = xtest::ToBytes("xof 0303bin 0032");
    PutName(b, "Mesh");
    xtest::PutWord(b, 10);
    xtest::PutWord(b, 6);
    xtest::PutDword(b, 1);
    xtest::PutDword(b, vertices);
    xtest::PutWord(b, 7);
    xtest::PutDword(b, vertices * 3);
    // Three four-byte zeros per vertex, so 3,000,000 vertices take 36 MB. The cast makes the
    // product a size_t before it is added to the size.
    b.resize(b.size() + std::size_t(vertices) * 12, 0);
    xtest::PutWord(b, 6);
    // A list of one integer, the face count of zero.
    xtest::PutDword(b, 1);
    xtest::PutDword(b, 0);
    xtest::PutWord(b, 11);
    return b;
}

TEST(XLoaderMemory, PeakStaysWithinTheStatedMultipleOfTheFile) {
    constexpr std::size_t kMB = 1u << 20;
    const std::size_t nVertices = 3'000'000;  // 9 M values
    const std::size_t nFaces = 1'000'000;
    struct Case {
        const char* label;
        Bytes file;
        double bound;  // bytes held per byte of file
    };
    // All the files exist before the first load and stay alive through the loop, so each falls
    // into the baseline of every measurement. The triangles case declares one normal and no normal
    // faces, which leaves the loader to fill in normals for a million faces.
    const Case cases[] = {
        {"text mesh of plain numbers",
         Text("Mesh {\n" + std::to_string(nVertices) + ";\n", "0,0,0,\n", nVertices, "0;\n}\n"),
         xfile::kPeakPerByteNumbers},
        {"binary mesh of one float list", BinaryMesh(std::uint32_t(nVertices)),
         xfile::kPeakPerByteNumbers},
        {"text triangles with normals filled in",
         Text("Mesh {\n3; 0,0,0; 1,0,0; 0,1,0;;\n" + std::to_string(nFaces) + ";\n", "3;0,1,2;,\n",
              nFaces, "MeshNormals { 1; 0,0,1;; 0; }\n}\n"),
         xfile::kPeakPerByte},
        {"empty frames", Text("", "Frame{}", 400'000, ""), xfile::kPeakPerByte},
        {"empty animations", Text("AnimationSet{", "Animation{}", 250'000, "}"),
         xfile::kPeakPerByte},
        {"references", Text("Mesh{", "{a}", 700'000, "}"), xfile::kPeakPerByte},
        {"empty strings", Text("Mesh{", "\"\"", 1'000'000, "}"), xfile::kPeakPerByte},
        {"bare words", Text("Mesh{", "a ", 1'000'000, "}"), xfile::kPeakPerByte},
        {"our character", ReadAll(std::string(TOON_SOURCE_DIR) + "/data/Character.x"),
         xfile::kPeakPerByte},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        xfile::XResult result = xfile::XResult::Ok;
        const std::size_t peak = PeakOfLoad(c.file, result);
        const double perByte = double(peak) / double(c.file.size());
        std::printf("%-40s %6.1f MB file, peak %7.1f MB, %5.2f per byte (bound %.0f)\n", c.label,
                    double(c.file.size()) / kMB, double(peak) / kMB, perByte, c.bound);
        // The fixed allowance keeps costs that do not grow with the file from failing a small one.
        // The printed ratio leaves it out, so it can exceed the printed bound while the check
        // still passes.
        EXPECT_LE(double(peak), c.bound * double(c.file.size()) + double(xfile::kPeakFixedBytes));
    }
}

}  // namespace
