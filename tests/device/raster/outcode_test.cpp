// The vertex stage's branch-free outcodes give the very codes of Outcode, on the planes, just
// off them and for every kind of non-finite component.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "device/raster/clip.h"

namespace {

using dev::raster::GuardBand;

TEST(Outcode, LanesMatchOneAtATime) {
    const float inf = std::numeric_limits<float>::infinity(),
                nan = std::numeric_limits<float>::quiet_NaN();
    const float big = 3.0e38f, tiny = 1.0e-7f;
    const GuardBand band = dev::raster::GuardBandFor(640, 480);
    const float values[] = {0.0f,    -0.0f,  1.0f,    -1.0f,  0.5f,    tiny,
                            -tiny,   band.x, -band.x, band.y, -band.y, band.x * 2,
                            1.0e-6f, big,    -big,    inf,    -inf,    nan};
    // Every value in every component against a few w, the w's own values included.
    std::vector<float> x, y, z, w;
    for (float wv : {1.0f, 2.0f, 1.0e-6f, 5.0e-7f, -1.0f, 0.0f, big, inf, nan})
        for (int component = 0; component < 4; ++component)
            for (float v : values) {
                float p[4] = {0.25f, -0.25f, 0.5f, wv};
                p[component] = v;
                x.push_back(p[0]);
                y.push_back(p[1]);
                z.push_back(p[2]);
                w.push_back(p[3]);
            }
    std::vector<std::uint32_t> codes(x.size());
    dev::raster::OutcodeLanes(x.data(), y.data(), z.data(), w.data(), static_cast<int>(x.size()),
                              band, codes.data());
    int wrong = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const float p[4] = {x[i], y[i], z[i], w[i]};
        const std::uint32_t expected = dev::raster::Outcode(p, band);
        if (codes[i] != expected && ++wrong <= 5)
            ADD_FAILURE() << "(" << p[0] << ", " << p[1] << ", " << p[2] << ", " << p[3]
                          << "): " << codes[i] << " instead of " << expected;
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
