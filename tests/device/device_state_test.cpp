// The device's refusals (one log line, -1, target untouched), its worker count and the
// sameness of frames for any number of workers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <random>

#include "core/log.h"
#include "device/pipeline_fixture.h"
#include "device/raster/draw_refusal.h"
#include "device/raster/stage_link.h"
#include "device/raster/vertex_fetch.h"
#include "support/refusal.h"

namespace {

using namespace pipetest;

// Each case starts from a state that draws and spoils it as its flags say. RefusalAndLog runs the
// draw and hands back the failure code and the logged text, so one loop can check the return
// value, the cause, the single log line and the pixels. Targets with bad buffers and lists of
// draws need their own setup and follow the table.
TEST(DeviceState, RefusesWhatCannotDraw) {
    dev::Device device(1);
    PassVertices vs;
    LambdaPixels ps(ColorFromInput());
    const std::vector<Vertex> v = {AtScreen(0, 0, 8, 8), AtScreen(8, 0, 8, 8),
                                   AtScreen(0, 8, 8, 8)};
    const std::uint32_t good[] = {0, 1, 2};
    // Three vertices allow indices 0 to 2, so the 3 in the last place is the first one out of
    // range, and the log must name both its value (3) and its place (2).
    const std::uint32_t lying[] = {0, 1, 3};
    dev::VertexLayout noTexcoord = VertexFormat();
    // The element dropped is the texture coordinate: the refusal names it as usage 5 index 0,
    // which the vertex program still asks for.
    noTexcoord.elements.pop_back();
    dev::VertexLayout tooWide = VertexFormat();
    tooWide.elements[2].offset = 40;  // a float4 at 40 runs past the 48-byte stride
    dev::VertexLayout noStride = VertexFormat();
    noStride.stride = 0;
    dev::VertexLayout unknownType = VertexFormat();
    // The cast makes a value that no enumerator has, so the draw itself must reject it and report
    // the number.
    unknownType.elements[0].type = static_cast<dev::DeclType>(77);
    using R = dev::DrawRefusal;
    struct Case {
        const char* name;
        // Each flag takes one thing away from the good state. A null layout below means the good
        // layout, whereas null indices are handed to the device as they are.
        bool noTarget, noVs, noPs, offTarget;
        const dev::VertexLayout* layout;
        const std::uint32_t* indices;
        int vertexCount, triangleCount;
        core::FailCode cause;
        // Matched as a substring, so the rest of the message can be reworded as long as these
        // values stay in it.
        const char* logged;  // the offending values
    } cases[] = {
        {"no target", true, false, false, false, nullptr, good, 3, 1, R::NoTarget, "[draw]"},
        {"no vertex program", false, true, false, false, nullptr, good, 3, 1, R::NoVertexProgram,
         "[draw]"},
        {"no pixel program", false, false, true, false, nullptr, good, 3, 1, R::NoPixelProgram,
         "[draw]"},
        {"layout lacks an input", false, false, false, false, &noTexcoord, good, 3, 1,
         R::MissingInput, "usage 5 index 0"},
        {"element past stride", false, false, false, false, &tooWide, good, 3, 1,
         R::ElementPastStride, "offset 40 does not fit in stride 48"},
        {"unknown element type", false, false, false, false, &unknownType, good, 3, 1,
         R::UnknownElementType, "offset 0 has an unknown type (77)"},
        {"stride 0", false, false, false, false, &noStride, good, 3, 1, R::StrideZero, "stride 0"},
        {"index past the vertices", false, false, false, false, nullptr, lying, 3, 1,
         R::IndexOutOfRange, "index 3 at 2 is past the vertices (3)"},
        {"negative count", false, false, false, false, nullptr, good, -3, 1, R::BadBuffers,
         "(-3 vertices"},
        {"null indices", false, false, false, false, nullptr, nullptr, 3, 1, R::BadBuffers,
         "1 triangles"},
        {"viewport off the target", false, false, false, true, nullptr, good, 3, 1,
         R::ViewportOffTarget, "viewport 8x8 at (4, 0) does not fit the target (8x8)"},
        // The setup phase checks the indices, after the viewport's check: a bad index still
        // comes first, and a draw without vertices has nothing its indices may name.
        {"bad index and viewport", false, false, false, true, nullptr, lying, 3, 1,
         R::IndexOutOfRange, "index 3 at 2 is past the vertices (3)"},
        {"no vertices", false, false, false, false, nullptr, good, 0, 1, R::IndexOutOfRange,
         "index 0 at 0 is past the vertices (0)"},
    };
    const dev::VertexLayout layout = VertexFormat();
    for (const Case& k : cases) {
        // A fresh target for each case, filled with a known pattern, so that a stray write shows
        // and cannot carry over into the next case.
        dev::RenderTarget t = MakeTarget(8, 8, dev::ColorFormat::X8R8G8B8, 0x11223344);
        dev::DrawState s = PlainState(t, vs, ps);
        if (k.noTarget) s.target = nullptr;
        if (k.noVs) s.vertexShader = nullptr;
        if (k.noPs) s.pixelShader = nullptr;
        // Starting at column 4 with width 8, the viewport would end at column 12 of a target only
        // 8 wide.
        if (k.offTarget) s.viewport = {4, 0, 8, 8, 0, 1};
        const Refused r = RefusalAndLog([&] {
            EXPECT_EQ(device.DrawIndexed(s, v.data(), k.vertexCount, k.layout ? *k.layout : layout,
                                         k.indices, k.triangleCount),
                      -1)
                << k.name;
        });
        EXPECT_EQ(r.code, k.cause) << k.name;
        EXPECT_NE(r.log.find(k.logged), std::string::npos) << k.name << ": " << r.log;
        // A second line would mean that the refusal was reported twice or that a later check also
        // ran and complained.
        EXPECT_EQ(r.Lines(), 1) << k.name << ": " << r.log;
        // ASSERT leaves the test at the first changed pixel instead of reporting up to 64 of them.
        for (std::uint32_t p : t.color32()) ASSERT_EQ(p, 0x11223344u) << k.name;
    }
    // A target whose buffers do not match its size.
    dev::RenderTarget broken = MakeTarget(8, 8);
    // An 8x8 target needs 64 colours; with 10 left, a draw that trusted the width and height would
    // write past the end of the buffer.
    broken.WritableColor32().resize(10);
    dev::DrawState s = PlainState(broken, vs, ps);
    EXPECT_EQ(
        RefusalOf([&] { EXPECT_EQ(device.DrawIndexed(s, v.data(), 3, layout, good, 1), -1); }),
        R::TargetBuffersWrongSize);
    // A target never given a size has its own cause, distinct from buffers that disagree with the
    // size.
    dev::RenderTarget empty;
    s = PlainState(empty, vs, ps);
    EXPECT_EQ(
        RefusalOf([&] { EXPECT_EQ(device.DrawIndexed(s, v.data(), 3, layout, good, 1), -1); }),
        R::EmptyTarget);
    // What only a list can leave out: the list, a draw's state, its layout. The good draw
    // beside a refused one still draws.
    dev::RenderTarget t = MakeTarget(8, 8, dev::ColorFormat::X8R8G8B8, 0x11223344);
    s = PlainState(t, vs, ps);
    EXPECT_EQ(RefusalOf([&] { EXPECT_EQ(device.DrawIndexedList(nullptr, 2), -1); }), R::BadBuffers);
    // This entry holds pointers to s, v, layout and good, so all of them must outlive the list
    // calls below. It also sees the current s, which now points at t.
    const dev::IndexedDraw drawGood{&s, v.data(), 3, &layout, good, 1};
    // The first bad entry has no state, the second has a state but no layout.
    for (dev::IndexedDraw bad : {dev::IndexedDraw{nullptr, v.data(), 3, &layout, good, 1},
                                 dev::IndexedDraw{&s, v.data(), 3, nullptr, good, 1}}) {
        const dev::IndexedDraw list[] = {bad, drawGood};
        // 7 is neither success (0) nor refusal (-1), so a result the device forgot to write would
        // stand out.
        int results[2] = {7, 7};
        const Refused r =
            RefusalAndLog([&] { EXPECT_EQ(device.DrawIndexedList(list, 2, results), -1); });
        // A missing state is reported as a missing target, a missing layout as bad buffers. The
        // list as a whole returns -1 in both rounds although its second draw succeeds.
        EXPECT_EQ(r.code, bad.state ? R::BadBuffers : R::NoTarget);
        EXPECT_EQ(r.Lines(), 1) << r.log;
        EXPECT_EQ(results[0], -1);
        EXPECT_EQ(results[1], 0);
    }
    // Pixel (0, 0) lies in the corner of the triangle (0, 0), (8, 0), (0, 8), so a changed value
    // there shows that the good draw reached the target.
    EXPECT_NE(t.color32()[0], 0x11223344u);
}

// The programs' own tables against each other and against the layout: what the shader reader
// lets through but the two stages cannot run together.
TEST(DeviceState, StagesThatCannotJoinAreRefused) {
    using dev::shader::DeclUsage;
    using dev::shader::ShaderType;
    using R = dev::DrawRefusal;
    // The smallest pair that joins: the vertex program writes texture coordinate 0 to slot 1 and
    // the pixel program reads it from slot 0, so the two slots need not agree. The vertex type and
    // position slot keep their defaults, which the first case shows to be acceptable.
    dev::shader::ShaderInfo goodVs, goodPs;
    goodVs.outputs = {{DeclUsage::Position, 0, 0}, {DeclUsage::TexCoord, 0, 1}};
    goodVs.inputs = {{DeclUsage::Position, 0, 0}};
    goodPs.type = ShaderType::Pixel;
    goodPs.inputs = {{DeclUsage::TexCoord, 0, 0}};
    dev::VertexLayout layout;
    // One float4 fills the 16 bytes exactly, so the layout itself gives no cause for refusal.
    layout.stride = 16;
    layout.elements = {{0, dev::DeclType::Float4, DeclUsage::Position, 0}};
    struct Case {
        const char* name;
        std::function<void(dev::shader::ShaderInfo& vs, dev::shader::ShaderInfo& ps)> spoil;
        // An empty code means that no refusal is expected.
        core::FailCode cause;
    } cases[] = {
        {"as they are", [](auto&, auto&) {}, {}},
        {"pixel program as the vertex one", [](auto& vs, auto&) { vs.type = ShaderType::Pixel; },
         R::WrongProgramType},
        {"vertex program as the pixel one", [](auto&, auto& ps) { ps.type = ShaderType::Vertex; },
         R::WrongProgramType},
        {"no position", [](auto& vs, auto&) { vs.positionSlot = -1; }, R::NoPosition},
        {"position past the outputs",
         [](auto& vs, auto&) { vs.positionSlot = dev::raster::kMaxVsOutputs; }, R::NoPosition},
        {"too many pixel inputs",
         [](auto&, auto& ps) { ps.inputs.resize(dev::raster::kMaxVaryings + 1); },
         R::TooManyPixelInputs},
        {"pixel input slot past the varyings",
         [](auto&, auto& ps) { ps.inputs[0].slot = dev::raster::kMaxVaryings; }, R::PixelInputSlot},
        {"too many vertex inputs",
         [](auto& vs, auto&) { vs.inputs.resize(dev::raster::kMaxVsInputs + 1); },
         R::TooManyVertexInputs},
        {"vertex input slot past the inputs",
         [](auto& vs, auto&) { vs.inputs[0].slot = dev::raster::kMaxVsInputs; },
         R::VertexInputSlot},
    };
    for (const Case& c : cases) {
        // Spoiling copies keeps one case's damage out of the next.
        dev::shader::ShaderInfo vs = goodVs, ps = goodPs;
        c.spoil(vs, ps);
        const Refused r = RefusalAndLog([&] {
            dev::raster::StageLink link;
            dev::raster::VertexFetch fetch;
            // Inputs are bound only once the stages have linked. Going on after a failed link
            // could log a second refusal and hide the first cause.
            if (dev::raster::LinkStages(vs, ps, link) == 0)
                dev::raster::BindInputs(vs, layout, fetch);
        });
        EXPECT_EQ(r.code, c.cause) << c.name;
        EXPECT_EQ(r.Lines(), c.cause == core::FailCode() ? 0 : 1) << c.name << ": " << r.log;
    }
}

// Positions a vertex program may compute from wild constants: a triangle that uses a NaN or
// infinite one is dropped, the others draw as usual.
TEST(DeviceState, NonFinitePositionsAreDropped) {
    dev::Device device(1);
    PassVertices vs;
    LambdaPixels ps(ColorFromInput());
    const float inf = std::numeric_limits<float>::infinity(),
                nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Vertex> v = {AtScreen(0, 0, 8, 8), AtScreen(8, 0, 8, 8), AtScreen(0, 8, 8, 8),
                             AtScreen(8, 8, 8, 8)};
    // All four start as copies of the good corner v[0], so the changed components alone make them
    // unusable.
    Vertex wild[] = {v[0], v[0], v[0], v[0]};
    wild[0].pos[0] = nan;
    wild[1].pos[3] = inf;
    wild[2].pos[1] = -inf;
    // Both values are finite, but x / w is about 3e68, far beyond the largest float (about
    // 3.4e38), so the position overflows only at the divide by w.
    wild[3].pos[0] = 3.0e38f;
    wild[3].pos[3] = 1.0e-30f;
    // Appended after the four good corners, the wild vertices get indices 4 to 7.
    for (const Vertex& w : wild) v.push_back(w);
    // Triangles 0-3 use a wild vertex each; triangle 4 is the lower right half of the target.
    const std::uint32_t idx[] = {4, 1, 2, 1, 5, 2, 0, 6, 2, 7, 1, 3, 1, 3, 2};
    dev::RenderTarget t = MakeTarget(8, 8);
    dev::DrawState s = PlainState(t, vs, ps);
    // Dropping a triangle is not a refusal: the draw still returns 0.
    ASSERT_EQ(device.DrawIndexed(s, v.data(), static_cast<int>(v.size()), VertexFormat(), idx, 5),
              0);
    // The diagonal from (8, 0) to (0, 8) parts the halves: (4, 4) must be drawn and (3, 4) must
    // not. Any pixel set with x + y below 8 would come from a wild triangle.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel(t, x, y) != 0, x + y >= 8) << x << "," << y;
}

// The device's clear spreads RenderTarget::Clear over row bands: the same pixels for any
// rectangle, clipped the same way.
TEST(DeviceState, ClearMatchesTheTargetsOwn) {
    dev::Device device(4);
    // Besides the full target and an inner rectangle, the cases overhang all four sides, have no
    // width (left equals right at 10), or run past the bottom edge (90 against a height of 37).
    struct Case {
        int left, top, right, bottom;
    } cases[] = {
        {0, 0, 50, 37}, {-5, -5, 100, 100}, {3, 7, 41, 36}, {10, 10, 10, 20}, {0, 30, 50, 90}};
    for (dev::ColorFormat format : {dev::ColorFormat::X8R8G8B8, dev::ColorFormat::R5G6B5})
        for (const Case& k : cases) {
            // Both targets start as equal copies. The fill 0x1234 fits in 16 bits, so the same
            // number can be expected outside the rectangle in either colour format.
            dev::RenderTarget mine = MakeTarget(50, 37, format, 0x1234, 0x4321), theirs = mine;
            device.Clear(mine, k.left, k.top, k.right, k.bottom, 0xFF80C040, 0.25f);
            theirs.Clear(k.left, k.top, k.right, k.bottom, 0xFF80C040, 0.25f);
            EXPECT_TRUE(mine.color32() == theirs.color32() && mine.color16() == theirs.color16() &&
                        mine.depth() == theirs.depth())
                << k.left << "," << k.top << " " << k.right << "," << k.bottom;
            // And that is the rectangle filled, to the pixel, around rows of any length.
            const std::uint32_t colour =
                format == dev::ColorFormat::X8R8G8B8
                    ? 0xFF80C040u
                    : dev::PackColor(dev::ColorFormat::R5G6B5, 0x80, 0xC0, 0x40);
            // Counting gives one message per rectangle instead of up to 1850, one for each pixel.
            int wrong = 0;
            for (int y = 0; y < 37; ++y)
                for (int x = 0; x < 50; ++x) {
                    // Right and bottom are exclusive: {3, 7, 41, 36} fills 38 by 29 pixels. No
                    // clipping is needed here, since x and y only visit pixels on the target.
                    const bool in = x >= k.left && x < k.right && y >= k.top && y < k.bottom;
                    const std::size_t i = static_cast<std::size_t>(y) * 50 + x;
                    const std::uint32_t c = format == dev::ColorFormat::X8R8G8B8
                                                ? theirs.color32()[i]
                                                : theirs.color16()[i];
                    // A pixel counts once even when both its colour and its depth are wrong.
                    wrong += c != (in ? colour : 0x1234u) ||
                             theirs.depth()[i] != (in ? dev::ToD16(0.25f) : 0x4321);
                }
            EXPECT_EQ(wrong, 0) << k.left << "," << k.top << " " << k.right << "," << k.bottom;
        }
}

// A count above 0 is taken as given, while 0 leaves the choice to the device, which follows
// PLATFORM_THREADS when it is set.
TEST(DeviceState, WorkerCount) {
    EXPECT_EQ(dev::Device(3).Threads(), 3);
    setenv("PLATFORM_THREADS", "5", 1);
    EXPECT_EQ(dev::Device(0).Threads(), 5);
    // Checked while the variable still says 5, to show that an explicit count wins over it.
    EXPECT_EQ(dev::Device(2).Threads(), 2);
    unsetenv("PLATFORM_THREADS");
    // Without the variable the count may depend on the machine, so only the lower bound can be
    // tested.
    EXPECT_GE(dev::Device(0).Threads(), 1);
}

// Tiles draw their triangles in submission order whatever the worker count, so a pile of
// triangles over the whole target, each its own colour, leaves only the last ones to be seen:
// the frame equals one drawn from the last two alone. The pile spans several setup ranges for
// every count, so both the order inside a range and the order of the ranges count.
TEST(DeviceState, LaterTrianglesDrawOverEarlierOnes) {
    constexpr int kW = 150, kH = 100, kPile = 700;
    struct Case {
        const char* name;
        double lastX[3], lastY[3];  // the very last triangle; all before it cover the target
    };
    const Case cases[] = {{"last covers all", {-20, 3 * kW, -20}, {-20, -20, 3 * kH}},
                          {"last covers the top left", {0, kW, 0}, {0, 0, kH}},
                          {"last is a sliver across tiles", {5, kW - 3, 7}, {40, 45.5, 49}}};
    PassVertices vs;
    LambdaPixels ps(ColorFromInput());
    for (const Case& c : cases) {
        std::vector<Vertex> v;
        for (int i = 0; i < kPile; ++i)
            for (int k = 0; k < 3; ++k) {
                // Every triangle but the last has corners (-20, -20), (450, -20) and (-20, 300),
                // which takes in the whole 150x100 target, so each hides all those before it.
                Vertex vert = i + 1 < kPile
                                  ? AtScreen(k == 1 ? 3 * kW : -20, k == 2 ? 3 * kH : -20, kW, kH)
                                  : AtScreen(c.lastX[k], c.lastY[k], kW, kH);
                // Red and green together encode the triangle's number: 698 gets 198 and 2, 699
                // gets 199 and 2. A wrong pixel therefore tells which triangle was drawn out of
                // turn.
                vert.color[0] = static_cast<float>(i % 250) / 255.0f;
                vert.color[1] = static_cast<float>(i / 250) / 255.0f;
                vert.color[2] = 0.5f;
                v.push_back(vert);
            }
        std::vector<std::uint32_t> idx(v.size());
        for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<std::uint32_t>(i);

        dev::RenderTarget expected = MakeTarget(kW, kH, dev::ColorFormat::X8R8G8B8, 0x203040, -1);
        dev::Device one(1);
        // The reference starts at index 3 * 698 = 2094 and draws triangles 698 and 699 alone. That
        // is enough because 698 covers everything that 699 leaves open.
        ASSERT_EQ(
            one.DrawIndexed(PlainState(expected, vs, ps), v.data(), static_cast<int>(v.size()),
                            VertexFormat(), idx.data() + 3 * (kPile - 2), 2),
            0);
        for (int workers : {1, 3, 16}) {
            dev::RenderTarget t = MakeTarget(kW, kH, dev::ColorFormat::X8R8G8B8, 0x203040, -1);
            dev::Device device(workers);
            ASSERT_EQ(
                device.DrawIndexed(PlainState(t, vs, ps), v.data(), static_cast<int>(v.size()),
                                   VertexFormat(), idx.data(), kPile),
                0);
            int wrong = 0;
            for (std::size_t i = 0; i < t.color32().size(); ++i)
                wrong += t.color32()[i] != expected.color32()[i];
            EXPECT_EQ(wrong, 0) << c.name << ", " << workers << " workers";
        }
    }
}

// Many overlapping, blended, depth-tested triangles over many tiles: the same bits for 1, 2, 7
// and 16 workers, in both colour formats.
TEST(DeviceState, FramesAreIdenticalForAnyWorkerCount) {
    constexpr int kW = 200, kH = 150;
    // The fixed seed repeats the mesh from run to run, but the standard distributions may give
    // other numbers in another library. Hence the frames are compared with each other and not with
    // stored pixels.
    std::mt19937 rng(5);
    // Positions reach 40 pixels beyond each side and z goes below 0 and above 1, so that many
    // triangles cross the borders of what is visible.
    std::uniform_real_distribution<float> sx(-40, kW + 40), sy(-40, kH + 40), z(-0.2f, 1.2f),
        w(0.3f, 3.0f), col(0.0f, 1.0f);
    std::vector<Vertex> v;
    std::vector<std::uint32_t> idx;
    for (int i = 0; i < 3000; ++i) {
        Vertex vert = AtScreen(sx(rng), sy(rng), kW, kH, z(rng), w(rng));
        for (float& c : vert.color) c = col(rng);
        v.push_back(vert);
    }
    std::uniform_int_distribution<std::uint32_t> pick(0, static_cast<std::uint32_t>(v.size() - 1));
    // 6000 random picks make 2000 triangles that share vertices; the first draw below uses the
    // first 1000 of them.
    for (int i = 0; i < 3 * 2000; ++i) idx.push_back(pick(rng));
    PassVertices vs;
    LambdaPixels ps(ColorFromInput());
    for (dev::ColorFormat format : {dev::ColorFormat::X8R8G8B8, dev::ColorFormat::R5G6B5}) {
        std::vector<dev::RenderTarget> frames;
        for (int workers : {1, 2, 7, 16}) {
            dev::Device device(workers);
            dev::RenderTarget t = MakeTarget(kW, kH, format, 0x203040);
            dev::DrawState s = PlainState(t, vs, ps);
            s.depthTest = true;
            // A blended result depends on what is already there, so two triangles swapped by a
            // race between workers would change the bits.
            s.blend = true;
            // Two draws: half the triangles depth-tested and blended, then all again culled.
            ASSERT_EQ(device.DrawIndexed(s, v.data(), static_cast<int>(v.size()), VertexFormat(),
                                         idx.data(), 1000),
                      0);
            s.cull = dev::CullMode::CounterClockwise;
            s.blend = false;
            ASSERT_EQ(device.DrawIndexed(s, v.data(), static_cast<int>(v.size()), VertexFormat(),
                                         idx.data(), 2000),
                      0);
            // Guards against equal but nearly empty frames, which would pass the comparison
            // without proving anything.
            EXPECT_GT(device.Stats().pixels, 10000u);
            // s still points at t, so the target may be moved away only after the last draw.
            frames.push_back(std::move(t));
        }
        // Frame 0, drawn by one worker, is the reference. The number in a message is a position in
        // the list of counts: case 3 means 16 workers.
        for (std::size_t i = 1; i < frames.size(); ++i) {
            EXPECT_TRUE(frames[i].color32() == frames[0].color32()) << "workers case " << i;
            EXPECT_TRUE(frames[i].color16() == frames[0].color16()) << "workers case " << i;
            EXPECT_TRUE(frames[i].depth() == frames[0].depth()) << "workers case " << i;
        }
    }
}

}  // namespace
