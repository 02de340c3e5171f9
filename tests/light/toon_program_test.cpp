// The demo's toon pixel program: a light's strength comes out as one of the ramp's flat tones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "device/shader/shader.h"
#include "image/image.h"
#include "light/light.h"

namespace {

using dev::shader::DeclUsage;
using dev::shader::kLanes;

std::unique_ptr<dev::shader::Shader> LoadPixelProgram() {
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(core::ReadFile(
        std::string(TOON_SOURCE_DIR) + "/data/SkinMesh4_DirSpotPointLight_ToonPS.pso", bytes,
        error));
    std::vector<std::uint32_t> tokens(bytes.size() / 4);
    std::memcpy(tokens.data(), bytes.data(), tokens.size() * 4);
    auto s = dev::shader::CreateShader(tokens.data(), tokens.size(), dev::shader::ShaderType::Pixel,
                                       error);
    EXPECT_TRUE(s) << error;
    return s;
}

// Sixteen pixels whose normals turn from facing a directional light to edge-on; a spot light
// aimed elsewhere and a point light out of range must add nothing.
TEST(ToonPixelProgram, StrengthBecomesFlatRampTones) {
    const auto ps = LoadPixelProgram();
    ASSERT_TRUE(ps);
    image::Image rampImage;
    ASSERT_EQ(image::LoadFile(std::string(TOON_SOURCE_DIR) + "/data/GradTex.bmp", rampImage),
              image::ImageError::Ok);
    dev::Texture ramp, white;
    ramp.levels.push_back({rampImage.width, rampImage.height, rampImage.argb});
    white.levels.push_back({1, 1, {0xFFFFFFFFu}});

    light::Light dir = light::CreationDefaults();
    dir.direction = {0, 0, 1};
    light::Light spot = light::CreationDefaults();
    spot.kind = light::Kind::Spot;
    spot.position = {0, 100, 0};
    spot.direction = {0, 1, 0};  // pointing away from every pixel
    spot.outerAngle = 0.7f;
    spot.innerAngle = 0.6f;
    spot.ambient = {0, 0, 0, 0};
    light::Light point = light::CreationDefaults();
    point.kind = light::Kind::Point;
    point.position = {0, 0, -500};
    point.range = 100;
    const light::Light* numbered[] = {&dir, &spot, &point};
    auto vs = std::make_unique<dev::shader::Constants>();
    auto c = std::make_unique<dev::shader::Constants>();
    light::WriteLightConstants(numbered, *vs, *c);
    for (int k = 0; k < 4; ++k) c->f[0][k] = 1;  // white material, no specular power
    c->f[5][2] = -100;                           // the eye, in front

    std::vector<dev::shader::Lanes> in(12);
    std::vector<dev::shader::Lanes> color(4);
    std::vector<double> strength(kLanes);
    for (const auto& b : ps->Info().inputs)
        for (int i = 0; i < kLanes; ++i) {
            const double a = 1.5707963 * i / (kLanes - 1);
            strength[i] = std::cos(a);
            float v[4] = {0.5f, 0.5f, 0, 1};  // texture coordinates
            if (b.usage == DeclUsage::TexCoord && b.usageIndex == 1)
                v[0] = float(std::sin(a)), v[1] = 0, v[2] = float(-std::cos(a));
            if (b.usage == DeclUsage::TexCoord && b.usageIndex == 2) v[0] = v[1] = v[2] = 0;
            for (int comp = 0; comp < 4; ++comp) in[b.slot].c[comp][i] = v[comp];
        }
    dev::TextureStage stages[dev::kTextureStages];
    stages[0].texture = &white;
    stages[1].texture = &ramp;
    dev::shader::PixelJob job;
    job.count = kLanes;
    job.coverMask = 0xFFFF;
    job.inputs = in.data();
    job.stages = stages;
    job.colorOut = color.data();
    ps->RunPixels(*c, job);

    std::set<float> tones;
    for (int i = 0; i < kLanes; ++i) {
        const int texel = std::min(255, static_cast<int>(strength[i] * 256));
        const double tone = (rampImage.argb[texel] & 0xFF) / 255.0;
        const double want = 0.4 * 0.33 + 0.55 * tone;  // shadow tone plus the light's band
        EXPECT_NEAR(color[0].c[0][i], want, 1e-4) << "pixel " << i << " strength " << strength[i];
        EXPECT_EQ(color[0].c[0][i], color[0].c[1][i]);
        EXPECT_EQ(color[0].c[3][i], 1.0f);
        if (i > 0) {
            EXPECT_LE(color[0].c[0][i], color[0].c[0][i - 1]);
        }
        tones.insert(color[0].c[0][i]);
    }
    EXPECT_EQ(tones.size(), 4u);  // black-band shadow, and the ramp's three lit tones
}

}  // namespace
