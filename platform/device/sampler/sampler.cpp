// sampler.cpp: mip selection, cube faces and volumes for one texture look-up, and the choice of
// filter routine for a batch of lanes.
#include "device/sampler/sampler.h"

#include "core/exact_math.h"
#include "device/sampler/filter.h"
#include "device/sampler/texel.h"

namespace dev {

namespace {

namespace m = core::exact;
using texel::FloorIndex;
using texel::Fraction;
using texel::Usable;

// n / 255 as n times the float nearest 1/255: one rounding, 0 and 255 exact, and the vector
// sampler gets the same bits with a multiply instead of a divide.
struct UnormTable {
    float v[256];
    UnormTable() {
        for (int i = 0; i < 256; ++i) v[i] = float(i) * kUnormScale;
    }
};
// Filled once at start-up and only read afterwards, so worker threads share it without a lock.
const UnormTable kUnorm;

// Volume textures: the same rules with a third axis (w, addressW), trilinear when linear.
void SampleVolume(const MipLevel& level, const SamplerState& s, TextureFilter filter, float u,
                  float v, float w, float out[4]) {
    if (!Usable(level)) {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    auto fetch = [&](std::int32_t x, std::int32_t y, std::int32_t z) {
        std::int32_t ax = texel::Address(x, level.width, s.addressU);
        std::int32_t ay = texel::Address(y, level.height, s.addressV);
        std::int32_t az = texel::Address(z, level.depth, s.addressW);
        // A negative folded address on any one axis is enough to give the border colour; this test
        // also keeps the index below from going negative.
        if (ax < 0 || ay < 0 || az < 0) return s.borderColor;
        // Slices lie one after another, each row by row. The products are taken in size_t so that
        // a large volume does not overflow int.
        const std::size_t slice = std::size_t(level.width) * std::size_t(level.height);
        return level.texels[std::size_t(az) * slice + std::size_t(ay) * std::size_t(level.width) +
                            std::size_t(ax)];
    };
    float pu = u * float(level.width), pv = v * float(level.height), pw = w * float(level.depth);
    // Any filter other than Linear is treated as point, which floors the unshifted position; only
    // the linear path moves by half a texel to measure from texel centres.
    if (filter != TextureFilter::Linear) {
        TexelToFloat(fetch(FloorIndex(pu), FloorIndex(pv), FloorIndex(pw)), out);
        return;
    }
    pu = pu - 0.5f;
    pv = pv - 0.5f;
    pw = pw - 0.5f;
    const std::int32_t x0 = FloorIndex(pu), y0 = FloorIndex(pv), z0 = FloorIndex(pw);
    const float fu = Fraction(pu, x0), fv = Fraction(pv, y0), fw = Fraction(pw, z0);
    // Each layer is a bilinear result in one of the two neighbouring slices, z0 and z0 + 1; fw
    // then blends the two, for eight fetches in all.
    float layer[2][4];
    for (int k = 0; k < 2; ++k) {
        float t00[4], t10[4], t01[4], t11[4];
        TexelToFloat(fetch(x0, y0, z0 + k), t00);
        TexelToFloat(fetch(x0 + 1, y0, z0 + k), t10);
        TexelToFloat(fetch(x0, y0 + 1, z0 + k), t01);
        TexelToFloat(fetch(x0 + 1, y0 + 1, z0 + k), t11);
        for (int c = 0; c < 4; ++c) {
            float top = t00[c] + (t10[c] - t00[c]) * fu;
            float bottom = t01[c] + (t11[c] - t01[c]) * fu;
            layer[k][c] = top + (bottom - top) * fv;
        }
    }
    for (int c = 0; c < 4; ++c) out[c] = layer[0][c] + (layer[1][c] - layer[0][c]) * fw;
}

void SampleLevel(const MipLevel& level, const SamplerState& s, TextureFilter filter, float u,
                 float v, float out[4]) {
    // The filter routines assume a usable level, so an unusable one stops here and reads as opaque
    // black, the same as an empty stage.
    if (!Usable(level)) {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    if (filter == TextureFilter::Linear)
        SampleBilinear(level, s, u, v, out);
    else
        SamplePoint(level, s, u, v, out);
}

// Cube-map face and face coordinates for a direction, by the major axis.
int CubeFace(float x, float y, float z, float& u, float& v) {
    float ax = m::Abs(x), ay = m::Abs(y), az = m::Abs(z);
    float sc, tc, ma;
    int face;
    // Ties go to x before y and y before z, so (1, 1, 0) lands on face 0 and every direction has
    // exactly one face.
    if (ax >= ay && ax >= az) {
        face = x >= 0 ? 0 : 1;
        sc = x >= 0 ? -z : z;
        tc = -y;
        ma = ax;
    } else if (ay >= az) {
        face = y >= 0 ? 2 : 3;
        sc = x;
        tc = y >= 0 ? z : -z;
        ma = ay;
    } else {
        face = z >= 0 ? 4 : 5;
        sc = z >= 0 ? x : -x;
        tc = -y;
        ma = az;
    }
    // Only the zero direction gets here with ma = 0; dividing by 1 instead gives the centre of
    // face 0, (0.5, 0.5), rather than NaN.
    if (ma == 0.0f) ma = 1.0f;
    // Maps [-1, 1] on the face to [0, 1]: direction (2, 1, 0) has tc = -1 and ma = 2, so u = 0.5
    // and v = 0.25.
    u = (sc / ma + 1.0f) * 0.5f;
    v = (tc / ma + 1.0f) * 0.5f;
    return face;
}

}  // namespace

void TexelToFloat(std::uint32_t argb, float out[4]) {
    out[0] = kUnorm.v[(argb >> 16) & 0xFF];
    out[1] = kUnorm.v[(argb >> 8) & 0xFF];
    out[2] = kUnorm.v[argb & 0xFF];
    out[3] = kUnorm.v[argb >> 24];
}

int LevelCount(const Texture& texture) {
    int n = int(texture.levels.size());
    // The division drops an incomplete last level: 11 stored faces count as one level, so an index
    // of level * 6 + face stays inside the array.
    return texture.type == shader::SamplerType::Cube ? n / 6 : n;
}

float LevelOfDetail(float dudx, float dvdx, float dudy, float dvdy, int width, int height) {
    float fw = float(width), fh = float(height);
    float ax = dudx * fw, bx = dvdx * fh, ay = dudy * fw, by = dvdy * fh;
    // Squared lengths are compared, so no square root is needed. With dudx = 1/64 on a width of
    // 256 and the rest zero, ax = 4, lx = 16 and the result is log2(16) / 2 = 2.
    float lx = ax * ax + bx * bx;
    float ly = ay * ay + by * by;
    float l = lx > ly ? lx : ly;
    // log2(sqrt(l)) = log2(l) / 2; a zero footprint magnifies as far as it goes.
    return m::Log2(l) * 0.5f;
}

void SampleTexture(const TextureStage& stage, float u, float v, float w, float lod, float out[4]) {
    const Texture* tex = stage.texture;
    int levels = tex ? LevelCount(*tex) : 0;
    if (levels <= 0) {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    const SamplerState& s = stage.sampler;
    int face = 0;
    // The direction goes in by value and the face coordinates come back through references to the
    // same u and v, so overwriting them is harmless; from here on they are 2D coordinates.
    if (tex->type == shader::SamplerType::Cube) face = CubeFace(u, v, w, u, v);
    const int stride = tex->type == shader::SamplerType::Cube ? 6 : 1;
    int base = s.maxMipLevel < 0 ? 0 : (s.maxMipLevel >= levels ? levels - 1 : s.maxMipLevel);
    auto level = [&](int l) -> const MipLevel& {
        // Only the upper end needs a limit, since the callers below start at base, which is at
        // least 0, and add nothing negative.
        if (l > levels - 1) l = levels - 1;
        return tex->levels[std::size_t(l * stride + face)];
    };
    const bool volume = tex->type == shader::SamplerType::Volume;
    // Hides the namespace function of the same name, hence the dev:: below, and supplies w for
    // volumes so that the mip logic is written once for all texture types.
    auto SampleLevel = [&](const MipLevel& l, const SamplerState& st, TextureFilter f, float su,
                           float sv, float* o) {
        if (volume)
            SampleVolume(l, st, f, su, sv, w, o);
        else
            dev::SampleLevel(l, st, f, su, sv, o);
    };
    if (!(lod > 0.0f)) {  // magnification (NaN too)
        SampleLevel(level(base), s, s.magFilter, u, v, out);
        return;
    }
    if (s.mipFilter == TextureFilter::None || levels == 1) {
        SampleLevel(level(base), s, s.minFilter, u, v, out);
        return;
    }
    // Keeps the conversion to int defined for a huge or infinite LOD; 64 is already past the
    // longest mip chain int sizes allow, 31 levels.
    if (lod > 64.0f) lod = 64.0f;
    if (s.mipFilter == TextureFilter::Point) {
        // The nearest level as floor(LOD + 0.5): exactly halfway (LOD k + 0.5) the smaller level
        // k + 1. Direct3D 9 leaves that tie open (others round it to even); rounding half up
        // is the same convention as the output conversion's, and one floor in every path.
        int l = base + int(m::Floor(lod + 0.5f));
        SampleLevel(level(l), s, s.minFilter, u, v, out);
        return;
    }
    float l0f = m::Floor(lod);
    int l0 = base + int(l0f);
    // The weight of the smaller level: an LOD of 2.25 gives f = 0.25, three quarters of one level
    // and a quarter of the next.
    float f = lod - l0f;
    float a[4], b[4];
    SampleLevel(level(l0), s, s.minFilter, u, v, a);
    // Past the last level both samples would be the same level, and at a whole LOD the second has
    // no weight, so one look-up is enough.
    if (l0 >= levels - 1 || f == 0.0f) {
        for (int c = 0; c < 4; ++c) out[c] = a[c];
        return;
    }
    SampleLevel(level(l0 + 1), s, s.minFilter, u, v, b);
    for (int c = 0; c < 4; ++c) out[c] = a[c] + (b[c] - a[c]) * f;
}

bool NeedsLod(const TextureStage& stage) {
    if (!stage.texture) return false;
    const SamplerState& s = stage.sampler;
    // With different filters the sign of the LOD alone changes the result, even on a single level.
    if (s.magFilter != s.minFilter) return true;
    return s.mipFilter != TextureFilter::None && LevelCount(*stage.texture) > 1;
}

// NeedsLod spelled out for a 2D texture (whose levels are all its faces), then the routine.
LaneRoute RouteLanes(const TextureStage& stage) {
    const Texture* tex = stage.texture;
    if (!tex || tex->type != shader::SamplerType::Tex2D) return {};
    const SamplerState& s = stage.sampler;
    const int levels = int(tex->levels.size());
    if (levels <= 0 || s.magFilter != s.minFilter ||
        (s.mipFilter != TextureFilter::None && levels > 1))
        return {};
    const int base = s.maxMipLevel < 0 ? 0 : (s.maxMipLevel >= levels ? levels - 1 : s.maxMipLevel);
    const MipLevel& level = tex->levels[std::size_t(base)];
    if (!Usable(level)) return {};
    // A linear stage with other address modes, such as wrap on a width of 100, falls through to
    // OneLevel, which still filters linearly but lane by lane.
    if (s.magFilter == TextureFilter::Linear) {
        if (VectorAddress(s.addressU, level.width) && VectorAddress(s.addressV, level.height))
            return {LaneFilter::Bilinear, &level};
    } else if (s.addressU == TextureAddress::Clamp && s.addressV == TextureAddress::Clamp) {
        return {LaneFilter::PointClamp, &level};
    }
    return {LaneFilter::OneLevel, &level};
}

void SampleLanes(const TextureStage& stage, const float* u, const float* v, const float* w,
                 const float* lod, int count, std::uint32_t lanes, float* const out[4]) {
    const LaneRoute route = RouteLanes(stage);
    if (route.filter == LaneFilter::PointClamp) {
        SamplePointClampLanes(*route.level, u, v, count, lanes, out);
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (!(lanes & (1u << i))) continue;
        float t[4];
        // A null lod reads as 0 and so magnifies at the base level; when NeedsLod is false,
        // minification would give the same result. The other routes pass magFilter because
        // RouteLanes has already required it to equal minFilter.
        if (route.filter == LaneFilter::Any)
            SampleTexture(stage, u[i], v[i], w[i], lod ? lod[i] : 0.0f, t);
        else
            SampleLevel(*route.level, stage.sampler, stage.sampler.magFilter, u[i], v[i], t);
        for (int c = 0; c < 4; ++c) out[c][i] = t[c];
    }
}

}  // namespace dev
