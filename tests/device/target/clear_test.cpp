// A target's clear fills only what was written since its last clear to the same value: every way
// of writing must leave the next clear with the same pixels as a clear that fills everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "device/pipeline_fixture.h"

namespace {

using namespace pipetest;

constexpr int kW = 70, kH = 50;  // neither a whole number of bands nor of 16-byte stores
constexpr std::uint32_t kA = 0xFF203040, kB = 0xFF80C0E0;

// The end x1, y1 is exclusive for a clear. A draw puts its right angle at (x0, y0) and takes its
// colour from its vertices, not from argb. Only a clear reads z.
struct Step {
    enum Kind { Clear, Draw, WriteArgb, PokeColour, PokeDepth } kind;
    int x0, y0, x1, y1;  // a rectangle, a triangle's box or a pixel (x0, y0)
    // These defaults match those of ClearAll, so a partial clear that omits them repeats the last
    // whole clear's value instead of setting a new one.
    std::uint32_t argb = kA;
    float z = 1.0f;
};

// The steps run in order on one target, so each step meets what the earlier ones left.
struct Script {
    const char* name;
    std::vector<Step> steps;
};

Step ClearAll(std::uint32_t argb = kA, float z = 1.0f) {
    return {Step::Clear, 0, 0, kW, kH, argb, z};
}

// One step on `t`, through the device when there is one.
void Apply(const Step& s, dev::RenderTarget& t, dev::Device* device) {
    switch (s.kind) {
        case Step::Clear:
            // Only clears and draws depend on the device. The other steps write to the target
            // directly, whatever the worker count.
            if (device)
                device->Clear(t, s.x0, s.y0, s.x1, s.y1, s.argb, s.z);
            else
                t.Clear(s.x0, s.y0, s.x1, s.y1, s.argb, s.z);
            break;
        case Step::Draw: {
            static const PassVertices vs;
            static const LambdaPixels ps(ColorFromInput());
            dev::DrawState state = PlainState(t, vs, ps);
            state.depthTest = true;  // writes depth as well
            // The three corner depths differ, so depth varies across the triangle, and none equals
            // the usual clear depth of 1.0. Depth left behind by a later clear therefore shows.
            std::vector<Vertex> v = {AtScreen(s.x0, s.y0, kW, kH, 0.25f),
                                     AtScreen(s.x1, s.y0, kW, kH, 0.5f),
                                     AtScreen(s.x0, s.y1, kW, kH, 0.75f)};
            for (Vertex& p : v) p.color[1] = 0.5f;
            const std::uint32_t idx[] = {0, 1, 2};
            // The target can clear itself but drawing needs a device, so this one serves the runs
            // that pass null.
            dev::Device one(1);
            ASSERT_EQ(
                (device ? *device : one).DrawIndexed(state, v.data(), 3, VertexFormat(), idx, 1),
                0);
            break;
        }
        // One script passes x = -1. The reference receives the same call, so the two targets must
        // still agree afterwards.
        case Step::WriteArgb:
            t.WriteArgb(s.x0, s.y0, s.argb);
            break;
        case Step::PokeColour: {
            // Both targets are created kW wide, so pixel (33, 20) is index 20 * 70 + 33 = 1433.
            const std::size_t i = static_cast<std::size_t>(s.y0) * kW + s.x0;
            if (t.format == dev::ColorFormat::X8R8G8B8)
                t.WritableColor32()[i] = s.argb;
            else
                t.WritableColor16()[i] = static_cast<std::uint16_t>(s.argb);
            // The 16-bit case stores the low half of argb unpacked, 0xC0E0 for kB. It only has to
            // differ from the cleared colour.
            break;
        }
        case Step::PokeDepth:
            t.WritableDepth()[static_cast<std::size_t>(s.y0) * kW + s.x0] = 0x1234;
            break;
    }
}

// What a clear must leave, written pixel by pixel: the reference never clears.
void FillLikeAClear(const Step& s, dev::RenderTarget& t) {
    // Alpha survives only in the 32-bit format. Clearing to kA without its alpha changes those
    // pixels to 0x00203040, while the 16-bit value stays the same.
    const std::uint32_t colour =
        t.format == dev::ColorFormat::X8R8G8B8
            ? s.argb
            : dev::PackColor(t.format, (s.argb >> 16) & 0xFF, (s.argb >> 8) & 0xFF, s.argb & 0xFF);
    // The rectangle is cut to the target: (-10, -10) to (35, 200) fills columns 0 to 34 and rows 0
    // to 49.
    for (int y = std::max(s.y0, 0); y < std::min(s.y1, t.height); ++y)
        for (int x = std::max(s.x0, 0); x < std::min(s.x1, t.width); ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * t.width + x;
            if (t.format == dev::ColorFormat::X8R8G8B8)
                t.WritableColor32()[i] = colour;
            else
                t.WritableColor16()[i] = static_cast<std::uint16_t>(colour);
            t.WritableDepth()[i] = dev::ToD16(s.z);
        }
}

TEST(TargetClear, EveryWriteIsFoundByTheNextClear) {
    // Most scripts start with a whole clear, so that later clears have a known value to repeat.
    // The last two start with a write, so their first clear meets the contents a new target is
    // created with. The depth script keeps the colour constant, which would expose a clear that
    // compares colour alone.
    const Script scripts[] = {
        {"a draw", {ClearAll(), {Step::Draw, 5, 3, 40, 30}, ClearAll()}},
        {"a draw, clipped", {ClearAll(), {Step::Draw, -30, -20, 90, 35}, ClearAll()}},
        {"draws and partial clears of the same value",
         {ClearAll(),
          {Step::Draw, 5, 3, 60, 45},
          {Step::Clear, 0, 0, kW, 32},  // whole bands
          {Step::Draw, 50, 40, 69, 49},
          {Step::Clear, 10, 0, 30, kH},  // the middle of what was drawn
          {Step::Clear, 0, 0, 20, kH},   // its left end
          {Step::Clear, 55, 0, kW, kH},  // its right end
          {Step::Draw, 1, 1, 8, 60},
          {Step::Clear, 0, 5, kW, 40},  // rows that end inside bands
          ClearAll()}},
        {"clear rectangles off the target",
         {ClearAll(), {Step::Draw, 5, 3, 60, 45}, {Step::Clear, -10, -10, 35, 200}, ClearAll()}},
        {"single pixels",
         {ClearAll(),
          {Step::WriteArgb, 69, 49, 0, 0, kB},
          {Step::WriteArgb, 0, 17, 0, 0, kB},
          {Step::WriteArgb, -1, 3, 0, 0, kB},
          ClearAll()}},
        {"the buffers written directly",
         {ClearAll(),
          {Step::PokeColour, 33, 20, 0, 0, kB},
          ClearAll(),
          {Step::PokeDepth, 1, 1, 0, 0},
          ClearAll()}},
        {"another colour over part",
         {ClearAll(), {Step::Clear, 20, 10, 50, 40, kB}, {Step::Clear, 0, 0, kW, 20}, ClearAll()}},
        {"another colour over all", {ClearAll(), ClearAll(kB), ClearAll(), ClearAll()}},
        {"another depth only",
         {ClearAll(),
          {Step::Clear, 3, 3, 20, 20, kA, 0.5f},
          ClearAll(),
          ClearAll(kA, 0.0f),
          ClearAll()}},
        {"another alpha only", {ClearAll(), ClearAll(kA & 0xFFFFFF), ClearAll()}},
        {"the values the target starts with",
         {{Step::Draw, 5, 3, 40, 30}, {Step::WriteArgb, 60, 45, 0, 0, kB}, ClearAll(0, 1.0f)}},
        {"a partial clear before any whole one",
         {{Step::PokeColour, 2, 2, 0, 0, kB},
          {Step::Clear, 0, 0, 10, 10},
          ClearAll(),
          {Step::Draw, 5, 3, 40, 30},
          ClearAll()}},
    };
    for (dev::ColorFormat format : {dev::ColorFormat::X8R8G8B8, dev::ColorFormat::R5G6B5})
        for (int workers : {0, 1, 3}) {  // 0: the target's own clear
            dev::Device device(workers > 0 ? workers : 1);
            for (const Script& script : scripts) {
                // New targets for each script keep one script's writes from hiding a failure in
                // the next.
                dev::RenderTarget t, ref;
                t.Create(kW, kH, format);
                ref.Create(kW, kH, format);
                for (std::size_t i = 0; i < script.steps.size(); ++i) {
                    const Step& s = script.steps[i];
                    Apply(s, t, workers > 0 ? &device : nullptr);
                    // Clears are the only steps the two targets carry out differently, so a
                    // mismatch after one points to the clear.
                    if (s.kind == Step::Clear)
                        FillLikeAClear(s, ref);
                    else
                        Apply(s, ref, workers > 0 ? &device : nullptr);
                    const std::string where = std::string(script.name) + ", step " +
                                              std::to_string(i) + ", " + std::to_string(workers) +
                                              " workers, format " +
                                              std::to_string(static_cast<int>(format));
                    // Comparing after every step names the first one that goes wrong. Wrapping the
                    // comparison in ASSERT_TRUE keeps the message to that name instead of a dump
                    // of 3500 pixels.
                    ASSERT_TRUE(t.color32() == ref.color32()) << where;
                    ASSERT_TRUE(t.color16() == ref.color16()) << where;
                    ASSERT_TRUE(t.depth() == ref.depth()) << where;
                }
            }
        }
}

}  // namespace
