// sampler.cpp: addressing, filtering and mip selection for one texture look-up.
#include "device/sampler/sampler.h"

#include "core/exact_math.h"

namespace dev {

namespace {

namespace m = core::exact;

// n / 255 as n times the float nearest 1/255: one rounding, 0 and 255 exact, and the vector
// sampler gets the same bits with a multiply instead of a divide.
struct UnormTable {
    float v[256];
    UnormTable() {
        for (int i = 0; i < 256; ++i) v[i] = float(i) * kUnormScale;
    }
};
const UnormTable kUnorm;

// Texel position p = u * n - 0.5 turned into an index without overflow: NaN and far-away
// coordinates land on a large finite index that the address mode then folds.
std::int32_t FloorIndex(float p) {
    if (m::IsNan(p)) return 0;
    if (p < -1.0e8f) p = -1.0e8f;
    if (p > 1.0e8f) p = 1.0e8f;
    return std::int32_t(m::Floor(p));
}

// Folds an index into [0, n) by the address mode; -1 means "the border colour".
std::int32_t Address(std::int32_t i, std::int32_t n, TextureAddress mode) {
    switch (mode) {
        case TextureAddress::Wrap: {
            std::int32_t r = i % n;
            return r < 0 ? r + n : r;
        }
        case TextureAddress::Mirror: {
            std::int32_t r = i % (2 * n);
            if (r < 0) r += 2 * n;
            return r < n ? r : 2 * n - 1 - r;
        }
        case TextureAddress::Border:
            return (i < 0 || i >= n) ? -1 : i;
        case TextureAddress::MirrorOnce: {
            std::int32_t r = i < 0 ? -i - 1 : i;
            return r >= n ? n - 1 : r;
        }
        case TextureAddress::Clamp:
        default:
            return i < 0 ? 0 : (i >= n ? n - 1 : i);
    }
}

std::uint32_t Fetch(const MipLevel& level, const SamplerState& s, std::int32_t x, std::int32_t y) {
    std::int32_t ax = Address(x, level.width, s.addressU);
    std::int32_t ay = Address(y, level.height, s.addressV);
    if (ax < 0 || ay < 0) return s.borderColor;
    return level.texels[std::size_t(ay) * std::size_t(level.width) + std::size_t(ax)];
}

bool Usable(const MipLevel& level) {
    return level.width > 0 && level.height > 0 && level.depth > 0 &&
           level.texels.size() >= std::size_t(level.width) * std::size_t(level.height) *
                                      std::size_t(level.depth);
}

// Volume textures: the same rules with a third axis (w, addressW), trilinear when linear.
void SampleVolume(const MipLevel& level, const SamplerState& s, TextureFilter filter, float u,
                  float v, float w, float out[4]) {
    if (!Usable(level)) {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    auto fetch = [&](std::int32_t x, std::int32_t y, std::int32_t z) {
        std::int32_t ax = Address(x, level.width, s.addressU);
        std::int32_t ay = Address(y, level.height, s.addressV);
        std::int32_t az = Address(z, level.depth, s.addressW);
        if (ax < 0 || ay < 0 || az < 0) return s.borderColor;
        const std::size_t slice = std::size_t(level.width) * std::size_t(level.height);
        return level.texels[std::size_t(az) * slice + std::size_t(ay) * std::size_t(level.width) +
                            std::size_t(ax)];
    };
    float pu = u * float(level.width), pv = v * float(level.height), pw = w * float(level.depth);
    if (filter != TextureFilter::Linear) {
        TexelToFloat(fetch(FloorIndex(pu), FloorIndex(pv), FloorIndex(pw)), out);
        return;
    }
    pu = pu - 0.5f;
    pv = pv - 0.5f;
    pw = pw - 0.5f;
    const std::int32_t x0 = FloorIndex(pu), y0 = FloorIndex(pv), z0 = FloorIndex(pw);
    auto fraction = [](float p, std::int32_t i) {
        float f = m::IsNan(p) ? 0.0f : p - float(i);
        return (f >= 0.0f && f <= 1.0f) ? f : 0.0f;
    };
    const float fu = fraction(pu, x0), fv = fraction(pv, y0), fw = fraction(pw, z0);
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
    if (!Usable(level)) {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    float pu = u * float(level.width);
    float pv = v * float(level.height);
    if (filter != TextureFilter::Linear) {
        // Nearest texel: floor(u * n), so a coordinate exactly on a texel edge picks the texel
        // after it (right, below): each texel owns [k, k + 1) of u * n, half-open as pixels own
        // their edges by the fill rule. Direct3D 9 leaves the exact edge open; a floor of the float
        // product is the one choice SampleLanes' short path and the vector texld (exec_simd.cpp)
        // repeat bit for bit.
        TexelToFloat(Fetch(level, s, FloorIndex(pu), FloorIndex(pv)), out);
        return;
    }
    pu = pu - 0.5f;
    pv = pv - 0.5f;
    std::int32_t x0 = FloorIndex(pu), y0 = FloorIndex(pv);
    float fu = m::IsNan(pu) ? 0.0f : pu - float(x0);
    float fv = m::IsNan(pv) ? 0.0f : pv - float(y0);
    if (!(fu >= 0.0f && fu <= 1.0f)) fu = 0.0f;  // coordinates clamped far away
    if (!(fv >= 0.0f && fv <= 1.0f)) fv = 0.0f;
    float t00[4], t10[4], t01[4], t11[4];
    TexelToFloat(Fetch(level, s, x0, y0), t00);
    TexelToFloat(Fetch(level, s, x0 + 1, y0), t10);
    TexelToFloat(Fetch(level, s, x0, y0 + 1), t01);
    TexelToFloat(Fetch(level, s, x0 + 1, y0 + 1), t11);
    for (int c = 0; c < 4; ++c) {
        float top = t00[c] + (t10[c] - t00[c]) * fu;
        float bottom = t01[c] + (t11[c] - t01[c]) * fu;
        out[c] = top + (bottom - top) * fv;
    }
}

// Cube-map face and face coordinates for a direction, by the major axis.
int CubeFace(float x, float y, float z, float& u, float& v) {
    float ax = m::Abs(x), ay = m::Abs(y), az = m::Abs(z);
    float sc, tc, ma;
    int face;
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
    if (ma == 0.0f) ma = 1.0f;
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
    return texture.type == shader::SamplerType::Cube ? n / 6 : n;
}

float LevelOfDetail(float dudx, float dvdx, float dudy, float dvdy, int width, int height) {
    float fw = float(width), fh = float(height);
    float ax = dudx * fw, bx = dvdx * fh, ay = dudy * fw, by = dvdy * fh;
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
    if (tex->type == shader::SamplerType::Cube) face = CubeFace(u, v, w, u, v);
    const int stride = tex->type == shader::SamplerType::Cube ? 6 : 1;
    int base = s.maxMipLevel < 0 ? 0 : (s.maxMipLevel >= levels ? levels - 1 : s.maxMipLevel);
    auto level = [&](int l) -> const MipLevel& {
        if (l > levels - 1) l = levels - 1;
        return tex->levels[std::size_t(l * stride + face)];
    };
    const bool volume = tex->type == shader::SamplerType::Volume;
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
    float f = lod - l0f;
    float a[4], b[4];
    SampleLevel(level(l0), s, s.minFilter, u, v, a);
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
    if (s.magFilter != s.minFilter) return true;
    return s.mipFilter != TextureFilter::None && LevelCount(*stage.texture) > 1;
}

// NeedsLod spelled out for a 2D texture (whose levels are all its faces): the vector texld asks
// this of every stage it reads, once a batch.
const MipLevel* FixedLevel(const TextureStage& stage) {
    const Texture* tex = stage.texture;
    if (!tex || tex->type != shader::SamplerType::Tex2D) return nullptr;
    const SamplerState& s = stage.sampler;
    const int levels = int(tex->levels.size());
    if (levels <= 0 || s.magFilter != s.minFilter ||
        (s.mipFilter != TextureFilter::None && levels > 1))
        return nullptr;
    const int base = s.maxMipLevel < 0 ? 0 : (s.maxMipLevel >= levels ? levels - 1 : s.maxMipLevel);
    const MipLevel& level = tex->levels[std::size_t(base)];
    return Usable(level) ? &level : nullptr;
}

const MipLevel* PointClampLevel(const TextureStage& stage) {
    const SamplerState& s = stage.sampler;
    if (s.magFilter == TextureFilter::Linear || s.addressU != TextureAddress::Clamp ||
        s.addressV != TextureAddress::Clamp)
        return nullptr;
    return FixedLevel(stage);
}

void SampleLanes(const TextureStage& stage, const float* u, const float* v, const float* w,
                 const float* lod, int count, std::uint32_t lanes, float* const out[4]) {
    if (const MipLevel* level = PointClampLevel(stage)) {
        // The general path's point sampling, without the per-lane choices.
        const float fw = float(level->width), fh = float(level->height);
        const std::int32_t maxX = level->width - 1, maxY = level->height - 1;
        for (int i = 0; i < count; ++i) {
            if (!(lanes & (1u << i))) continue;
            std::int32_t x = FloorIndex(u[i] * fw), y = FloorIndex(v[i] * fh);
            x = x < 0 ? 0 : (x > maxX ? maxX : x);
            y = y < 0 ? 0 : (y > maxY ? maxY : y);
            const std::uint32_t t =
                level->texels[std::size_t(y) * std::size_t(level->width) + std::size_t(x)];
            out[0][i] = kUnorm.v[(t >> 16) & 0xFF];
            out[1][i] = kUnorm.v[(t >> 8) & 0xFF];
            out[2][i] = kUnorm.v[t & 0xFF];
            out[3][i] = kUnorm.v[t >> 24];
        }
        return;
    }
    const MipLevel* fixed = FixedLevel(stage);
    for (int i = 0; i < count; ++i) {
        if (!(lanes & (1u << i))) continue;
        float t[4];
        if (fixed)
            SampleLevel(*fixed, stage.sampler, stage.sampler.magFilter, u[i], v[i], t);
        else
            SampleTexture(stage, u[i], v[i], w[i], lod ? lod[i] : 0.0f, t);
        for (int c = 0; c < 4; ++c) out[c][i] = t[c];
    }
}

}  // namespace dev
