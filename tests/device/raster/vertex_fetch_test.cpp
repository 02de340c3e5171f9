// Vertex fetch: every element type decodes to the documented register values, with the
// components it lacks read as (0, 0, 0, 1).
#include <gtest/gtest.h>

#include <cstring>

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
        {DeclType::Float4, {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40, 0, 0, 0x80, 0x40}, {1, 2, 3, 4}},
        // D3DCOLOR 0x80FF3300 sits in memory as B, G, R, A.
        {DeclType::Color, {0x00, 0x33, 0xFF, 0x80}, {1, 0x33 / 255.0f, 0, 0x80 / 255.0f}},
        {DeclType::UByte4, {3, 0, 255, 7}, {3, 0, 255, 7}},
        {DeclType::UByte4N, {255, 0, 51, 0}, {1, 0, 0.2f, 0}},
        {DeclType::Short2, {0xFF, 0xFF, 0x10, 0x00}, {-1, 16, 0, 1}},
        {DeclType::Short4, {0xFF, 0xFF, 0x10, 0x00, 0x00, 0x80, 0xFF, 0x7F}, {-1, 16, -32768, 32767}},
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

}  // namespace
