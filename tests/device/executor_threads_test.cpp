// The real shader machine and sampler under the device's workers: a textured, blended mesh
// through translated programs gives the same frame for any worker count (big triangles over many
// tiles, or tiny ones set up where they are drawn), and for any order of
// draws of other sizes before it on the same device; the index check, spread over the workers,
// still names the first bad index wherever it is; a list of draws draws as its draws one after
// another.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>

#include "core/log.h"
#include "device/pipeline_fixture.h"

namespace {

using namespace pipetest;

// vs_3_0: o0 = v0 (POSITION), o1 = v1 (TEXCOORD0).
const std::uint32_t kVertexTokens[] = {
    0xFFFE0300, 0x0200001F, 0x80000000, 0x900F0000,  // dcl_position v0
    0x0200001F, 0x80000005, 0x900F0001,              // dcl_texcoord v1
    0x0200001F, 0x80000000, 0xE00F0000,              // dcl_position o0
    0x0200001F, 0x80000005, 0xE00F0001,              // dcl_texcoord o1
    0x02000001, 0xE00F0000, 0x90E40000,              // mov o0, v0
    0x02000001, 0xE00F0001, 0x90E40001,              // mov o1, v1
    0x0000FFFF,
};

// ps_3_0: oC0 = tex2D(s0, v0) * v0 (the coordinates double as a colour).
const std::uint32_t kPixelTokens[] = {
    0xFFFF0300, 0x0200001F, 0x80000005, 0x900F0000,  // dcl_texcoord v0
    0x0200001F, 0x90000000, 0xA00F0800,              // dcl_2d s0
    0x03000042, 0x800F0000, 0x90E40000, 0xA0E40800,  // texld r0, v0, s0
    0x03000005, 0x800F0800, 0x80E40000, 0x90E40000,  // mul oC0, r0, v0
    0x0000FFFF,
};

// ps_3_0: oC0 = c0, a constant colour: no varying at all.
const std::uint32_t kFlatPixelTokens[] = {
    0xFFFF0300, 0x05000051, 0xA00F0000, 0x3E4CCCCD, 0x3ECCCCCD, 0x3F19999A, 0x3F000000,  // def c0
    0x02000001, 0x800F0800, 0xA0E40000,  // mov oC0, c0
    0x0000FFFF,
};

struct Programs {
    std::unique_ptr<dev::shader::Shader> vs, ps;
    dev::Texture texture;
};

Programs MakePrograms() {
    Programs p;
    std::string error;
    p.vs = dev::shader::CreateShader(kVertexTokens, std::size(kVertexTokens),
                                     dev::shader::ShaderType::Vertex, error);
    EXPECT_TRUE(p.vs) << error;
    p.ps = dev::shader::CreateShader(kPixelTokens, std::size(kPixelTokens),
                                     dev::shader::ShaderType::Pixel, error);
    EXPECT_TRUE(p.ps) << error;
    p.texture.levels.resize(1);
    p.texture.levels[0].width = p.texture.levels[0].height = 16;
    for (int i = 0; i < 256; ++i)
        p.texture.levels[0].texels.push_back(0xFF000000u | (i * 2654435761u >> 8));
    return p;
}

constexpr int kW = 160, kH = 120;

// `vertices` random vertices and `triangles` random triangles over them, from `seed`.
struct Mesh {
    std::vector<Vertex> v;
    std::vector<std::uint32_t> idx;
    int Triangles() const { return static_cast<int>(idx.size() / 3); }
};

Mesh RandomMesh(int vertices, int triangles, unsigned seed) {
    Mesh m;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> sx(-20, kW + 20), sy(-20, kH + 20), z(0, 1), w(0.5f, 2),
        uv(-1, 2);
    for (int i = 0; i < vertices; ++i) {
        Vertex vert = AtScreen(sx(rng), sy(rng), kW, kH, z(rng), w(rng));
        vert.uv[0] = uv(rng);
        vert.uv[1] = uv(rng);
        vert.uv[3] = 0.6f;  // alpha of the blend
        m.v.push_back(vert);
    }
    m.idx.resize(3 * static_cast<std::size_t>(triangles));
    std::uniform_int_distribution<std::uint32_t> pick(0, static_cast<std::uint32_t>(vertices - 1));
    for (std::uint32_t& i : m.idx) i = pick(rng);
    return m;
}

int Draw(dev::Device& device, const Programs& p, const Mesh& m, dev::RenderTarget& t) {
    dev::DrawState s = PlainState(t, *p.vs, *p.ps);
    s.blend = true;
    s.depthTest = true;
    s.stages[0].texture = &p.texture;
    s.stages[0].sampler.addressU = dev::TextureAddress::Wrap;
    s.stages[0].sampler.magFilter = dev::TextureFilter::Linear;
    return device.DrawIndexed(s, m.v.data(), static_cast<int>(m.v.size()), VertexFormat(),
                              m.idx.data(), m.Triangles());
}

// `m` drawn on a fresh device with each worker count gives the first count's frame; `enough`
// checks each device's totals, so that the comparison is of a frame with something in it.
template <class Enough>
void ExpectSameFrameForWorkers(const Programs& p, const Mesh& m, std::initializer_list<int> counts,
                               Enough enough) {
    std::vector<std::uint32_t> first;
    for (int workers : counts) {
        dev::Device device(workers);
        dev::RenderTarget t = MakeTarget(kW, kH, dev::ColorFormat::X8R8G8B8, 0xFF102030);
        ASSERT_EQ(Draw(device, p, m, t), 0);
        ASSERT_TRUE(enough(device.Stats())) << workers << " workers";
        if (first.empty())
            first = t.color32();
        else
            EXPECT_TRUE(t.color32() == first) << workers << " workers";
    }
}

TEST(ExecutorThreads, TexturedBlendedMeshIsTheSameForAnyWorkerCount) {
    ExpectSameFrameForWorkers(MakePrograms(), RandomMesh(600, 800, 9), {1, 4, 16},
                              [](const dev::DrawStats& s) { return s.pixels > 5000u; });
}

// Tiny triangles piled over a corner where four tiles meet, as a model's are: with several
// workers a tile sets each up just before drawing it, into planes that the pending batch may
// still need (many triangles a batch, slivers that cover no pixel between them, some straddling
// two tiles), and a few cross the near plane and take the stored path in between. Blending makes
// any triangle drawn with another's planes, or out of order, show.
TEST(ExecutorThreads, TinyTrianglesSetUpAtTheirTileMatchOneWorker) {
    const Programs p = MakePrograms();
    Mesh m;
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> at(20, 44), step(-2.5f, 2.5f), z(0, 1), uv(-1, 2);
    for (int t = 0; t < 3000; ++t) {
        const float x = at(rng), y = at(rng);
        // Every 50th triangle has a corner behind the eye: clipped.
        const float nearZ = t % 50 == 0 ? -0.5f : z(rng);
        for (int k = 0; k < 3; ++k) {
            Vertex vert = AtScreen(x + step(rng), y + step(rng), kW, kH, k == 0 ? nearZ : z(rng));
            vert.uv[0] = uv(rng);
            vert.uv[1] = uv(rng);
            vert.uv[3] = 0.6f;
            m.idx.push_back(static_cast<std::uint32_t>(m.v.size()));
            m.v.push_back(vert);
        }
    }
    ExpectSameFrameForWorkers(p, m, {1, 2, 4, 16},
                              [](const dev::DrawStats& s) { return s.triangles > 1000u; });
}

// A device keeps its buffers from draw to draw, sized for the largest so far: a draw after a
// larger or a smaller one, or after one whose vertices are fewer than its own, must read nothing
// a previous draw left there, pixels or counts.
TEST(ExecutorThreads, DrawsOfChangingSizesMatchDrawsOnAFreshDevice) {
    const Programs p = MakePrograms();
    const Mesh meshes[] = {RandomMesh(600, 800, 1), RandomMesh(40, 30, 2), RandomMesh(900, 1200, 3),
                           RandomMesh(3, 1, 4), RandomMesh(600, 800, 5)};
    for (int workers : {1, 3, 8}) {
        dev::Device reused(workers);
        for (const Mesh& m : meshes) {
            dev::RenderTarget mine = MakeTarget(kW, kH, dev::ColorFormat::X8R8G8B8, 0xFF102030);
            dev::RenderTarget fresh = mine;
            dev::Device once(workers);
            const std::uint64_t pixelsBefore = reused.Stats().pixels;
            ASSERT_EQ(Draw(reused, p, m, mine), 0);
            ASSERT_EQ(Draw(once, p, m, fresh), 0);
            EXPECT_TRUE(mine.color32() == fresh.color32() && mine.depth() == fresh.depth())
                << workers << " workers, " << m.Triangles() << " triangles";
            // A worker's rasteriser from an earlier draw, in which it had tiles, is not counted.
            EXPECT_EQ(reused.Stats().pixels - pixelsBefore, once.Stats().pixels)
                << workers << " workers, " << m.Triangles() << " triangles";
        }
    }
}

// The workers check the index list by setup chunk; the refusal still names the first bad index
// and its place, whichever chunk holds it, and nothing is drawn.
TEST(ExecutorThreads, IndexCheckNamesTheFirstBadIndexInAnyChunk) {
    const Programs p = MakePrograms();
    const Mesh good = RandomMesh(50, 3000, 6);
    struct Case {
        std::size_t at, alsoAt;  // alsoAt: a later bad index, not the one to name
    } cases[] = {{0, 0}, {4501, 4501}, {good.idx.size() - 1, good.idx.size() - 1}, {2999, 7001}};
    for (int workers : {1, 4, 7})
        for (const Case& k : cases) {
            Mesh bad = good;
            bad.idx[k.at] = 77777;
            if (k.alsoAt != k.at) bad.idx[k.alsoAt] = 88888;
            dev::Device device(workers);
            dev::RenderTarget t = MakeTarget(kW, kH, dev::ColorFormat::X8R8G8B8, 0xFF102030);
            core::LogCaptureBegin();
            const int result = Draw(device, p, bad, t);
            const std::string log = core::LogCaptureEnd();
            EXPECT_EQ(result, -1) << workers << " workers, bad at " << k.at;
            EXPECT_NE(log.find("77777"), std::string::npos) << log;
            std::string place(" ");
            place.append(std::to_string(k.at)).append(" ");
            EXPECT_NE(log.find(place), std::string::npos) << log;
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
            for (std::uint32_t px : t.color32()) ASSERT_EQ(px, 0xFF102030u);
        }
}

// A list draws as its draws would one after another: the same colours and depths in both
// targets, the same result for each draw (a bad index refuses its own draw only), the same log
// and pixel count. Its draws differ in program (a tile then sets up triangles with different
// plane counts, one draw after another), state and size, draw the same buffers twice, and one
// goes to another target between the others.
TEST(ExecutorThreads, ListDrawsAsItsDrawsOneAfterAnother) {
    const Programs p = MakePrograms();
    std::string error;
    const auto flat = dev::shader::CreateShader(kFlatPixelTokens, std::size(kFlatPixelTokens),
                                                dev::shader::ShaderType::Pixel, error);
    ASSERT_TRUE(flat) << error;
    const Mesh a = RandomMesh(600, 800, 11), b = RandomMesh(300, 500, 12);
    Mesh bad = b;
    bad.idx[700] = 99999;
    const Mesh none{b.v, {}};
    for (int workers : {1, 3, 8}) {
        struct Targets {
            dev::RenderTarget main =
                MakeTarget(kW, kH, dev::ColorFormat::X8R8G8B8, 0xFF102030, 0xFFFF);
            dev::RenderTarget other =
                MakeTarget(96, 64, dev::ColorFormat::X8R8G8B8, 0xFF405060, 0xFFFF);
        } listed, oneByOne;
        auto states = [&](Targets& t) {
            std::vector<dev::DrawState> s(3);
            s[0] = PlainState(t.main, *p.vs, *p.ps);
            s[0].blend = true;
            s[0].depthTest = true;
            s[0].depthWrite = false;
            s[0].stages[0].texture = &p.texture;
            s[0].stages[0].sampler.addressU = dev::TextureAddress::Wrap;
            s[0].stages[0].sampler.magFilter = dev::TextureFilter::Linear;
            s[1] = PlainState(t.main, *p.vs, *flat);
            s[1].depthTest = true;
            s[1].depthWrite = true;
            s[2] = s[0];
            s[2].target = &t.other;
            return s;
        };
        const std::vector<dev::DrawState> ls = states(listed), os = states(oneByOne);
        struct Entry {
            int state;
            const Mesh* mesh;
        } const entries[] = {{0, &a}, {1, &b}, {0, &bad}, {1, &none}, {2, &a}, {0, &b}, {1, &a}};
        const dev::VertexLayout layout = VertexFormat();
        auto draw = [&](const std::vector<dev::DrawState>& s, const Entry& e) {
            return dev::IndexedDraw{
                &s[e.state], e.mesh->v.data(),   static_cast<int>(e.mesh->v.size()),
                &layout,     e.mesh->idx.data(), e.mesh->Triangles()};
        };
        dev::Device listDevice(workers), oneDevice(workers);
        std::vector<dev::IndexedDraw> list;
        for (const Entry& e : entries) list.push_back(draw(ls, e));
        std::vector<int> results(list.size(), 7), expected;
        core::LogCaptureBegin();
        const int listResult =
            listDevice.DrawIndexedList(list.data(), static_cast<int>(list.size()), results.data());
        const std::string listLog = core::LogCaptureEnd();
        core::LogCaptureBegin();
        for (const Entry& e : entries) {
            const dev::IndexedDraw d = draw(os, e);
            expected.push_back(oneDevice.DrawIndexed(*d.state, d.vertices, d.vertexCount, layout,
                                                     d.indices, d.triangleCount));
        }
        const std::string oneLog = core::LogCaptureEnd();
        EXPECT_EQ(listResult, -1) << workers << " workers";
        EXPECT_EQ(results, expected) << workers << " workers";
        EXPECT_EQ(listLog, oneLog) << workers << " workers";
        EXPECT_TRUE(listed.main.color32() == oneByOne.main.color32() &&
                    listed.main.depth() == oneByOne.main.depth())
            << workers << " workers";
        EXPECT_TRUE(listed.other.color32() == oneByOne.other.color32()) << workers << " workers";
        EXPECT_EQ(listDevice.Stats().pixels, oneDevice.Stats().pixels) << workers << " workers";
        EXPECT_GT(listDevice.Stats().pixels, 20000u) << workers << " workers";
    }
}

}  // namespace
