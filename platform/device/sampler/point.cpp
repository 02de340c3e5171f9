// point.cpp: nearest-texel sampling, the plain twin of point-inl.h.
#include "device/sampler/filter.h"
#include "device/sampler/sampler.h"
#include "device/sampler/texel.h"

namespace dev {

// Picks one texel per sample, either for a single coordinate under the sampler's own address modes
// or for a batch of lanes with clamp built in. The batch routine indexes the texel array directly,
// so its caller must have checked the level first.
void SamplePoint(const MipLevel& level, const SamplerState& s, float u, float v, float out[4]) {
    const float pu = u * float(level.width);
    const float pv = v * float(level.height);
    TexelToFloat(texel::Fetch(level, s, texel::FloorIndex(pu), texel::FloorIndex(pv)), out);
}

void SamplePointClampLanes(const MipLevel& level, const float* u, const float* v, int count,
                           std::uint32_t lanes, float* const out[4]) {
    const float fw = float(level.width), fh = float(level.height);
    const std::int32_t maxX = level.width - 1, maxY = level.height - 1;
    for (int i = 0; i < count; ++i) {
        // The mask has 32 bits, so count may be at most 32; a lane that is not set keeps its old
        // output.
        if (!(lanes & (1u << i))) continue;
        std::int32_t x = texel::FloorIndex(u[i] * fw), y = texel::FloorIndex(v[i] * fh);
        x = x < 0 ? 0 : (x > maxX ? maxX : x);
        y = y < 0 ? 0 : (y > maxY ? maxY : y);
        float t[4];
        TexelToFloat(level.texels[std::size_t(y) * std::size_t(level.width) + std::size_t(x)], t);
        for (int c = 0; c < 4; ++c) out[c][i] = t[c];
    }
}

}  // namespace dev
