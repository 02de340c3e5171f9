// Vertex fetch: every element type decodes to the documented register values, with the
// components it lacks read as (0, 0, 0, 1).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/raster/vertex_fetch.h"

namespace {

using dev::DeclType;
using dev::shader::DeclUsage;

TEST(VertexFetch, EveryTypeDecodes) {
    struct Case {
        DeclType type;
        std::uint8_t bytes[16];
        float want[4];
    } cases[] = {
        {DeclType::Float1, {0, 0, 0x80, 0x3F}, {1, 0, 0, 1}},
        {DeclType::Float2, {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40}, {1, 2, 0, 1}},
        {DeclType::Float3, {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40}, {1, 2, 3, 1}},
        {DeclType::Float4,
         {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40, 0, 0, 0x80, 0x40},
         {1, 2, 3, 4}},
        // D3DCOLOR 0x80FF3300 sits in memory as B, G, R, A.
        {DeclType::Color, {0x00, 0x33, 0xFF, 0x80}, {1, 0x33 / 255.0f, 0, 0x80 / 255.0f}},
        {DeclType::UByte4, {3, 0, 255, 7}, {3, 0, 255, 7}},
        {DeclType::UByte4N, {255, 0, 51, 0}, {1, 0, 0.2f, 0}},
        {DeclType::Short2, {0xFF, 0xFF, 0x10, 0x00}, {-1, 16, 0, 1}},
        {DeclType::Short4,
         {0xFF, 0xFF, 0x10, 0x00, 0x00, 0x80, 0xFF, 0x7F},
         {-1, 16, -32768, 32767}},
    };
    for (const Case& k : cases) {
        dev::VertexLayout layout;
        layout.stride = 20;
        layout.elements = {{4, k.type, DeclUsage::TexCoord, 2}};
        dev::shader::ShaderInfo vs;
        vs.inputs = {{DeclUsage::TexCoord, 2, 5}};
        dev::raster::VertexFetch fetch;
        ASSERT_EQ(dev::raster::BindInputs(vs, layout, fetch), 0);
        // Two vertices; the second one holds the case.
        std::uint8_t buffer[40] = {};
        std::memcpy(buffer + 20 + 4, k.bytes, sizeof k.bytes);
        dev::shader::Lanes lanes[dev::raster::kMaxVsInputs];
        dev::raster::FetchVertices(fetch, buffer, 1, 1, lanes);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(lanes[5].c[c][0], k.want[c]) << "type " << int(k.type) << " component " << c;
    }
}

// Float rows are fetched four vertices at a time: every vertex of any count lands in its own
// lane, and an element that ends where the buffer ends is never read past (the buffer is exactly
// the vertices, so a sanitizer build sees any read beyond it).
TEST(VertexFetch, FloatRowsLandInTheirLanesAtAnyCount) {
    struct Case {
        DeclType type;
        std::uint16_t offset;
        std::uint32_t stride;
        int components;
    } cases[] = {
        {DeclType::Float3, 0, 12, 3},  // rows end at the stride: the last one is read alone
        {DeclType::Float3, 4, 20, 3},  {DeclType::Float4, 8, 24, 4}, {DeclType::Float2, 0, 8, 2},
        {DeclType::Float2, 44, 56, 2},  // a model vertex's texture coordinates
    };
    for (const Case& k : cases)
        for (int count = 1; count <= dev::shader::kLanes; ++count) {
            dev::VertexLayout layout;
            layout.stride = k.stride;
            layout.elements = {{k.offset, k.type, DeclUsage::Position, 0}};
            dev::shader::ShaderInfo vs;
            vs.inputs = {{DeclUsage::Position, 0, 1}};
            dev::raster::VertexFetch fetch;
            ASSERT_EQ(dev::raster::BindInputs(vs, layout, fetch), 0);
            const int first = 3;
            std::vector<std::uint8_t> buffer(static_cast<std::size_t>(first + count) * k.stride);
            for (int v = 0; v < first + count; ++v)
                for (int c = 0; c < k.components; ++c) {
                    const float value = static_cast<float>(v * 10 + c);
                    std::memcpy(&buffer[static_cast<std::size_t>(v) * k.stride + k.offset + 4 * c],
                                &value, 4);
                }
            dev::shader::Lanes lanes[dev::raster::kMaxVsInputs];
            dev::raster::FetchVertices(fetch, buffer.data(), first, count, lanes);
            for (int i = 0; i < count; ++i)
                for (int c = 0; c < 4; ++c) {
                    const float want = c < k.components ? static_cast<float>((first + i) * 10 + c)
                                                        : (c == 3 ? 1.0f : 0.0f);
                    ASSERT_EQ(lanes[1].c[c][i], want)
                        << "type " << int(k.type) << " count " << count << " lane " << i;
                }
        }
}

// Byte elements are widened four vertices at a time too: every vertex of any count lands in its
// own lane, colours with red and blue swapped, the normalised ones divided by 255.
TEST(VertexFetch, ByteRowsLandInTheirLanesAtAnyCount) {
    const struct Case {
        DeclType type;
        bool normalized, bgra;
    } cases[] = {
        {DeclType::Color, true, true},
        {DeclType::UByte4, false, false},
        {DeclType::UByte4N, true, false},
    };
    constexpr std::uint32_t kStride = 12;
    for (const Case& k : cases)
        for (int count = 1; count <= dev::shader::kLanes; ++count) {
            dev::VertexLayout layout;
            layout.stride = kStride;
            layout.elements = {{8, k.type, DeclUsage::Color, 0}};
            dev::shader::ShaderInfo vs;
            vs.inputs = {{DeclUsage::Color, 0, 2}};
            dev::raster::VertexFetch fetch;
            ASSERT_EQ(dev::raster::BindInputs(vs, layout, fetch), 0);
            const int first = 2;
            std::vector<std::uint8_t> buffer(static_cast<std::size_t>(first + count) * kStride);
            auto byte = [](int v, int c) { return static_cast<std::uint8_t>(v * 37 + c * 71 + 3); };
            for (int v = 0; v < first + count; ++v)
                for (int c = 0; c < 4; ++c)
                    buffer[static_cast<std::size_t>(v) * kStride + 8 + c] = byte(v, c);
            dev::shader::Lanes lanes[dev::raster::kMaxVsInputs];
            dev::raster::FetchVertices(fetch, buffer.data(), first, count, lanes);
            for (int i = 0; i < count; ++i)
                for (int c = 0; c < 4; ++c) {
                    const int from = k.bgra && c != 1 && c != 3 ? 2 - c : c;
                    const int b = byte(first + i, from);
                    const float want = k.normalized ? b / 255.0f : static_cast<float>(b);
                    ASSERT_EQ(lanes[2].c[c][i], want)
                        << "type " << int(k.type) << " count " << count << " lane " << i;
                }
        }
}

}  // namespace
