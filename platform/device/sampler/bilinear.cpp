// bilinear.cpp: bilinear filtering of one level, the plain twin of bilinear-inl.h.
#include "device/sampler/filter.h"
#include "device/sampler/sampler.h"
#include "device/sampler/texel.h"

namespace dev {

// Reads the 2 x 2 block of texels around the sample point, each through the sampler's address
// modes, and mixes them by the point's fractional distance from the first.
void SampleBilinear(const MipLevel& level, const SamplerState& s, float u, float v, float out[4]) {
    // Taking off half a texel puts whole numbers on texel centres: at width 4, u = 0.5 gives pu =
    // 1.5, so x0 = 1 and fu = 0.5, an even mix of texels 1 and 2.
    const float pu = u * float(level.width) - 0.5f;
    const float pv = v * float(level.height) - 0.5f;
    const std::int32_t x0 = texel::FloorIndex(pu), y0 = texel::FloorIndex(pv);
    const float fu = texel::Fraction(pu, x0), fv = texel::Fraction(pv, y0);
    float t00[4], t10[4], t01[4], t11[4];
    TexelToFloat(texel::Fetch(level, s, x0, y0), t00);
    TexelToFloat(texel::Fetch(level, s, x0 + 1, y0), t10);
    TexelToFloat(texel::Fetch(level, s, x0, y0 + 1), t01);
    TexelToFloat(texel::Fetch(level, s, x0 + 1, y0 + 1), t11);
    for (int c = 0; c < 4; ++c) {
        float top = t00[c] + (t10[c] - t00[c]) * fu;
        float bottom = t01[c] + (t11[c] - t01[c]) * fu;
        out[c] = top + (bottom - top) * fv;
    }
}

}  // namespace dev
