// Lights as plain data: the numbering rule and the constant records model shaders read.
#include "light/light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using light::Kind;
using light::Light;

Light Make(Kind kind, bool on = true) {
    Light l = light::CreationDefaults();
    l.kind = kind;
    l.on = on;
    return l;
}

TEST(LightDefaults, CreationDefaultsAndDefaultLight) {
    const Light d = light::CreationDefaults();
    EXPECT_EQ(d.position, (core::Vec3{0, 0, 0}));
    EXPECT_EQ(d.direction, (core::Vec3{0, 0, 0}));
    EXPECT_EQ(d.diffuse.r, 1.0f);
    EXPECT_EQ(d.diffuse.a, 1.0f);
    EXPECT_EQ(d.specular.g, 1.0f);
    EXPECT_EQ(d.ambient.b, 0.33f);
    EXPECT_EQ(d.ambient.a, 0.33f);
    EXPECT_EQ(d.range, 2000.0f);
    EXPECT_EQ(d.falloff, 1.0f);
    EXPECT_EQ(d.atten0, 0.1f);
    EXPECT_EQ(d.atten1, 0.0f);
    EXPECT_EQ(d.atten2, 0.0f);
    EXPECT_EQ(d.innerAngle, 2.0f);
    EXPECT_EQ(d.outerAngle, 2.0f);
    EXPECT_TRUE(d.on);

    const Light def = light::DefaultLight();
    EXPECT_EQ(def.kind, Kind::Directional);
    EXPECT_FLOAT_EQ(def.direction.x, 0.57735026f);
    EXPECT_FLOAT_EQ(def.direction.y, -0.57735026f);
    EXPECT_FLOAT_EQ(def.direction.z, 0.57735026f);
    EXPECT_EQ(def.ambient.r, 0.33f);
    EXPECT_TRUE(def.on);
}

// Each case: the kinds in creation order ('D', 'S', 'P'; lower case = switched off) and the
// creation indices in numbered order.
TEST(LightNumbering, KindsFirstThenCreationOrder) {
    struct Case {
        std::string lights;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"", {}},
        {"DPS", {0, 2, 1}},      // the demo: directional, spot, point
        {"dDPS", {1, 3, 2}},     // the default light switched off takes no number
        {"DDPS", {0, 1, 3, 2}},  // ... left on it takes number 0
        {"PSDPSD", {2, 5, 1, 4, 0, 3}},
        {"pPsS", {3, 1}},
        {"psd", {}},
    };
    for (const Case& c : cases) {
        std::vector<Light> storage;
        for (char k : c.lights) {
            const Kind kind = (k == 'D' || k == 'd')   ? Kind::Directional
                              : (k == 'S' || k == 's') ? Kind::Spot
                                                       : Kind::Point;
            storage.push_back(Make(kind, std::isupper(static_cast<unsigned char>(k)) != 0));
        }
        std::vector<const Light*> order;
        for (const Light& l : storage) order.push_back(&l);
        order.insert(order.begin() + order.size() / 2, nullptr);  // a deleted light is skipped
        const std::vector<const Light*> numbered = light::NumberLights(order);
        std::vector<int> got;
        for (const Light* l : numbered) got.push_back(static_cast<int>(l - storage.data()));
        EXPECT_EQ(got, c.expected) << "lights " << c.lights;
    }
}

TEST(LightConstants, RecordLayoutForEachKind) {
    Light spot = Make(Kind::Spot);
    spot.position = {1, 2, 3};
    spot.direction = {0, -2, 0};  // kept unnormalised; the record carries a unit axis
    spot.diffuse = {0, 1, 0, 0};
    spot.ambient = {0, 0, 0, 0};
    spot.range = 1000;
    spot.outerAngle = 0.7f;
    spot.innerAngle = 0.6f;
    spot.atten0 = 0.391586f;
    spot.atten1 = 0.001662f;
    Light dir = Make(Kind::Directional);
    dir.direction = {1, 0, 0};

    const Light* numbered[] = {&dir, &spot};
    dev::shader::Constants vs, ps;
    light::WriteLightConstants(numbered, vs, ps);

    struct Set {
        const dev::shader::Constants* c;
        int countReg, first, slots;
    };
    for (const Set& s : {Set{&vs, 18, 20, 4}, Set{&ps, 6, 8, 6}}) {
        const auto& f = s.c->f;
        EXPECT_EQ(f[s.countReg][0], 2.0f);
        EXPECT_EQ(f[s.countReg][2], 0.5f);
        EXPECT_EQ(f[s.countReg][3], 1.0f);
        EXPECT_EQ(s.c->b, 0x3);
        EXPECT_EQ(s.c->i[0][0], 2);
        EXPECT_EQ(s.c->i[0][2], 1);
        // Light 0: directional.
        const float(*d)[4] = &f[s.first];
        EXPECT_EQ(d[0][0], 1.0f);
        EXPECT_EQ(d[2][1], 0.33f);
        EXPECT_EQ(d[4][0], 1.0f);
        EXPECT_EQ(d[4][3], 0.0f);
        EXPECT_EQ(d[6][3], 3.0f);
        // Light 1: spot.
        const float(*p)[4] = &f[s.first + 7];
        EXPECT_EQ(p[0][1], 1.0f);
        EXPECT_EQ(p[0][0], 0.0f);
        EXPECT_EQ(p[3][0], 1.0f);
        EXPECT_EQ(p[3][2], 3.0f);
        EXPECT_EQ(p[3][3], 1.0f);
        EXPECT_EQ(p[4][1], -1.0f);
        EXPECT_EQ(p[5][0], 1000.0f);
        EXPECT_EQ(p[5][1], 1.0f);
        EXPECT_FLOAT_EQ(p[5][2], static_cast<float>(std::cos(0.35)));
        EXPECT_FLOAT_EQ(p[5][3], static_cast<float>(std::cos(0.30)));
        EXPECT_EQ(p[6][0], 0.391586f);
        EXPECT_EQ(p[6][1], 0.001662f);
        EXPECT_EQ(p[6][3], 2.0f);
        // Every further slot is the empty record: nothing to add, nothing to divide by zero.
        for (int n = 2; n < s.slots; ++n) {
            const float(*e)[4] = &f[s.first + 7 * n];
            for (int k = 0; k < 7; ++k)
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(e[k][c], (k == 6 && c == 0) ? 1.0f : 0.0f) << "slot " << n;
        }
    }
    // The record blocks stop where the shader interface says: the bone palette (vs c48) and
    // everything past the six pixel lights (ps c50) are untouched.
    EXPECT_EQ(vs.f[48][0], 0.0f);
    EXPECT_EQ(ps.f[50][0], 0.0f);
}

TEST(LightConstants, OnlyTheFirstFourReachTheVertexProgram) {
    std::vector<Light> lights(7, Make(Kind::Point));
    for (size_t n = 0; n < lights.size(); ++n) lights[n].range = static_cast<float>(n + 1);
    std::vector<const Light*> numbered;
    for (const Light& l : lights) numbered.push_back(&l);
    dev::shader::Constants vs, ps;
    vs.b = 0x8000;  // bits above the light slots belong to someone else
    light::WriteLightConstants(numbered, vs, ps);
    EXPECT_EQ(vs.f[18][0], 4.0f);
    EXPECT_EQ(ps.f[6][0], 6.0f);
    EXPECT_EQ(vs.b, 0x800F);
    EXPECT_EQ(ps.b, 0x3F);
    EXPECT_EQ(vs.i[0][0], 4);
    EXPECT_EQ(ps.i[0][0], 6);
    EXPECT_EQ(vs.f[20 + 7 * 3 + 5][0], 4.0f);  // light 3's range
    EXPECT_EQ(ps.f[8 + 7 * 5 + 5][0], 6.0f);   // light 5's range
}

}  // namespace
