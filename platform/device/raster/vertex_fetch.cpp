/*
 * Turns interleaved vertex-buffer bytes into the per-component float lanes the vertex program
 * reads. BindInputs runs first: it validates the layout against its stride and pairs each program
 * input with an element. FetchVertices then walks those pairs for a run of vertices, choosing a
 * decoder by element type and filling components the type lacks. The decoders do no bounds checks
 * of their own, so they rely on BindInputs having returned 0. Where they work four vertices at a
 * time, a scalar loop finishes the rest with the same values.
 */
#include "device/raster/vertex_fetch.h"

#include <cstring>

#include "core/log.h"
#include "device/raster/draw_refusal.h"
#include "device/raster/four_lanes.h"

namespace dev::raster {

int DeclTypeSize(DeclType type) {
    switch (type) {
        case DeclType::Float1:
            return 4;
        case DeclType::Float2:
            return 8;
        case DeclType::Float3:
            return 12;
        case DeclType::Float4:
            return 16;
        case DeclType::Color:
            return 4;
        case DeclType::UByte4:
            return 4;
        case DeclType::Short2:
            return 4;
        case DeclType::Short4:
            return 8;
        case DeclType::UByte4N:
            return 4;
    }
    // Reached for a value outside the cases above; BindInputs takes 0 as an unknown type and
    // refuses the draw.
    return 0;
}

// Use `fetch` only after a return of 0: a failure part-way through the inputs leaves those bound
// so far in it.
int BindInputs(const shader::ShaderInfo& vs, const VertexLayout& layout, VertexFetch& fetch) {
    fetch = VertexFetch{};
    fetch.stride = layout.stride;
    // Needed on its own because a layout without elements would pass the loop below even with a
    // zero stride.
    if (layout.stride == 0)
        return core::Fail(core::LogArea::Device, DrawRefusal::StrideZero, "[draw] {}");
    // Checks the whole layout, including elements the program never reads, so an unused bad
    // element also refuses the draw.
    for (const VertexElement& e : layout.elements) {
        const int size = DeclTypeSize(e.type);
        if (size == 0)
            return core::Fail(core::LogArea::Device, DrawRefusal::UnknownElementType,
                              "[draw] vertex element at offset %u {} (%d)", e.offset,
                              static_cast<int>(e.type));
        // An element must end inside its own vertex: a Float3 at offset 12 needs a stride of at
        // least 24. FetchFloats also depends on this when it reads past a short element.
        if (e.offset + static_cast<std::uint32_t>(size) > layout.stride)
            return core::Fail(core::LogArea::Device, DrawRefusal::ElementPastStride,
                              "[draw] vertex element at offset %u {} %u", e.offset, layout.stride);
    }
    // Keeps the fetch.count++ below inside the fixed inputs array.
    if (vs.inputs.size() > static_cast<std::size_t>(kMaxVsInputs))
        return core::Fail(core::LogArea::Device, DrawRefusal::TooManyVertexInputs,
                          "[draw] {} (%zu, at most %d)", vs.inputs.size(), kMaxVsInputs);
    for (const shader::IOBinding& in : vs.inputs) {
        const VertexElement* found = nullptr;
        for (const VertexElement& e : layout.elements)
            if (e.usage == in.usage && e.usageIndex == in.usageIndex) {
                // With duplicate usage and index pairs, the first element in layout order wins.
                found = &e;
                break;
            }
        // A wholly absent input is refused rather than defaulted; only missing components of a
        // bound element get default values.
        if (!found)
            return core::Fail(core::LogArea::Device, DrawRefusal::MissingInput,
                              "[draw] {}: usage %d index %d", static_cast<int>(in.usage),
                              in.usageIndex);
        // The slot becomes an index into the caller's lanes in FetchVertices.
        if (in.slot >= kMaxVsInputs)
            return core::Fail(core::LogArea::Device, DrawRefusal::VertexInputSlot, "[draw] {}: %d",
                              in.slot);
        // Stores a pointer into the layout's elements, not a copy, so they must stay in place for
        // as long as `fetch` is used.
        fetch.inputs[fetch.count++] = {in.slot, found};
    }
    return 0;
}

namespace {

// Float2, float3 and float4 elements four vertices at a time: four rows of four floats turned
// into lanes. A shorter row reads past the element: the next vertex's bytes, or for the last
// vertex its own when `padded` says the element's four floats end inside the stride.
template <int N>
void FetchFloats(const std::uint8_t* src, std::uint32_t stride, int count, bool padded,
                 shader::Lanes& out) {
    int i = 0;
    // Float1 stays scalar: a 16-byte load would run 12 bytes past it, which a stride as small as 4
    // can't absorb.
    if constexpr (N >= 2) {
        // Without padding, the last vertex must not be loaded as a full row, since nothing need
        // follow it. Earlier rows overrun by at most 8 bytes for Float2 and 4 for Float3, no more
        // than the stride, so they end within the next vertex. Example: 8 unpadded Float3 vertices
        // give rows = 7, so one group of four runs and the last four go through the scalar loop.
        const int rows = N == 4 || padded ? count : count - 1;
        for (; i + 4 <= rows; i += 4, src += 4 * static_cast<std::size_t>(stride)) {
            F4 v[4];
            for (int k = 0; k < 4; ++k)
                v[k] = LoadF4(
                    reinterpret_cast<const float*>(src + k * static_cast<std::size_t>(stride)));
            Transpose4(v[0], v[1], v[2], v[3]);
            // Only the first N lanes are stored, which drops whatever the wide loads picked up
            // beyond the element.
            for (int c = 0; c < N; ++c) StoreF4(out.c[c] + i, v[c]);
        }
    }
    for (; i < count; ++i, src += stride) {
        float v[N];
        // Copied rather than dereferenced, as an element's offset and stride need not align it for
        // float.
        std::memcpy(v, src, sizeof v);
        for (int c = 0; c < N; ++c) out.c[c][i] = v[c];
    }
}

// Shorts convert to their plain integer value, so -32768 reads -32768.0, with no scaling to a unit
// range.
template <int N>
void FetchShorts(const std::uint8_t* src, std::uint32_t stride, int count, shader::Lanes& out) {
    for (int i = 0; i < count; ++i, src += stride) {
        std::int16_t v[N];
        std::memcpy(v, src, sizeof v);
        for (int c = 0; c < N; ++c) out.c[c][i] = v[c];
    }
}

// Normalised bytes divide rather than multiply by 1/255 so that 255 reads exactly 1.
float ByteValue(int v, bool normalize) {
    return normalize ? v / 255.0f : static_cast<float>(v);
}

void FetchBytes(const std::uint8_t* src, std::uint32_t stride, int count, bool normalize, bool bgra,
                shader::Lanes& out) {
    int i = 0;
#if defined(__SSE2__)
    // Four vertices at a time: the bytes widened to lanes of int32, converted and divided as
    // ByteValue does, each lane on its own.
    const __m128i zero = _mm_setzero_si128();
    const F4 scale = SplatF4(255.0f);
    for (; i + 4 <= count; i += 4, src += 4 * static_cast<std::size_t>(stride)) {
        std::int32_t word[4];
        // Reads exactly the element's four bytes, so unlike FetchFloats this needs no padding rule
        // for the last vertex.
        for (int k = 0; k < 4; ++k)
            std::memcpy(&word[k], src + k * static_cast<std::size_t>(stride), sizeof word[k]);
        const __m128i bytes = _mm_setr_epi32(word[0], word[1], word[2], word[3]);
        // `lo` holds vertices 0 and 1 as 16-bit values and `hi` vertices 2 and 3; the second
        // unpack leaves one vertex in each v[k].
        const __m128i lo = _mm_unpacklo_epi8(bytes, zero), hi = _mm_unpackhi_epi8(bytes, zero);
        F4 v[4] = {{_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero))},
                   {_mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero))},
                   {_mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero))},
                   {_mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero))}};
        if (normalize)
            for (F4& x : v) x = x / scale;
        // Now v[k] is byte k of all four vertices. For colour bytes 32, 64, 128, 255, v[2]
        // supplies red as 128/255, about 0.502, and v[0] blue as 32/255.
        Transpose4(v[0], v[1], v[2], v[3]);
        // D3DCOLOR is 0xAARRGGBB little-endian: bytes B, G, R, A.
        StoreF4(out.c[0] + i, bgra ? v[2] : v[0]);
        StoreF4(out.c[1] + i, v[1]);
        StoreF4(out.c[2] + i, bgra ? v[0] : v[2]);
        StoreF4(out.c[3] + i, v[3]);
    }
#endif
    for (; i < count; ++i, src += stride) {
        // D3DCOLOR is 0xAARRGGBB little-endian: bytes B, G, R, A.
        const int r = bgra ? src[2] : src[0];
        const int b = bgra ? src[0] : src[2];
        out.c[0][i] = ByteValue(r, normalize);
        out.c[1][i] = ByteValue(src[1], normalize);
        out.c[2][i] = ByteValue(b, normalize);
        out.c[3][i] = ByteValue(src[3], normalize);
    }
}

// From component 2, for a two-component element, z becomes 0 and w becomes 1. Call it with the
// number of components the decoder wrote, or decoded data is overwritten.
void FillDefaults(int fromComponent, int count, shader::Lanes& out) {
    for (int c = fromComponent; c < 4; ++c)
        for (int i = 0; i < count; ++i) out.c[c][i] = c == 3 ? 1.0f : 0.0f;
}

}  // namespace

// `count` must fit a lane array; VertexStage::Run passes at most shader::kLanes. Slots no input is
// bound to are left untouched.
void FetchVertices(const VertexFetch& fetch, const std::uint8_t* vertices, int first, int count,
                   shader::Lanes* lanes) {
    for (int k = 0; k < fetch.count; ++k) {
        const VertexElement& e = *fetch.inputs[k].element;
        shader::Lanes& out = lanes[fetch.inputs[k].slot];
        // Widened before multiplying so a large first vertex doesn't overflow 32 bits. With first
        // 8, stride 24 and offset 12, src is 204 bytes in.
        const std::uint8_t* src =
            vertices + static_cast<std::size_t>(first) * fetch.stride + e.offset;
        // With stride 24, a Float3 at offset 0 is padded (16 <= 24), while one at offset 12 is not
        // (28 > 24).
        const bool padded = e.offset + 4 * sizeof(float) <= fetch.stride;
        // The cases without FillDefaults are those whose decoder already writes all four
        // components.
        switch (e.type) {
            case DeclType::Float1:
                FetchFloats<1>(src, fetch.stride, count, padded, out);
                FillDefaults(1, count, out);
                break;
            case DeclType::Float2:
                FetchFloats<2>(src, fetch.stride, count, padded, out);
                FillDefaults(2, count, out);
                break;
            case DeclType::Float3:
                FetchFloats<3>(src, fetch.stride, count, padded, out);
                FillDefaults(3, count, out);
                break;
            case DeclType::Float4:
                FetchFloats<4>(src, fetch.stride, count, padded, out);
                break;
            case DeclType::Color:
                FetchBytes(src, fetch.stride, count, true, true, out);
                break;
            case DeclType::UByte4:
                FetchBytes(src, fetch.stride, count, false, false, out);
                break;
            case DeclType::UByte4N:
                FetchBytes(src, fetch.stride, count, true, false, out);
                break;
            case DeclType::Short2:
                FetchShorts<2>(src, fetch.stride, count, out);
                FillDefaults(2, count, out);
                break;
            case DeclType::Short4:
                FetchShorts<4>(src, fetch.stride, count, out);
                break;
        }
    }
}

}  // namespace dev::raster
