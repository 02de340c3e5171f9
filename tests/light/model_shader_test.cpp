// The library's own vertex program against the Direct3D 9 light model, computed here in
// double precision, lane by lane: every case is one vertex of the same batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/context.h"
#include "core/file_io.h"
#include "light/light.h"

namespace {

using dev::shader::DeclUsage;
using dev::shader::kLanes;

// Runs vertex programs on small batches and compares their output registers with values worked out
// on the CPU. The lighting tests hand lights and vertices to ModelVertexProgram::Check, which
// numbers the lights, fills the constant registers and input lanes, runs the program once and
// holds each lane against Reference. The skinning test sets no lights and feeds one vertex to both
// the library's program and one loaded from a data file. api::InitModelShaders has to succeed
// before the library's shader is fetched. Inputs and outputs are located by usage through the
// shader's Info, not by fixed slots.
struct V3 {
    double x, y, z;
};
V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator*(V3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
double Dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// A zero vector stays zero instead of being divided by its length.
V3 Unit(V3 a) {
    const double l = std::sqrt(Dot(a, a));
    return l > 0 ? a * (1 / l) : V3{0, 0, 0};
}
V3 Of(core::Vec3 v) {
    return {v.x, v.y, v.z};
}
V3 Rgb(light::Color c) {
    return {c.r, c.g, c.b};
}
V3 Mul(V3 a, V3 b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}
double Sat(double v) {
    return std::clamp(v, 0.0, 1.0);
}

struct Material {
    V3 diffuse{0.8, 0.6, 0.4};
    double alpha = 0.9;
    V3 ambient{0.2, 0.3, 0.4};
    V3 specular{0.5, 0.5, 0.5};
    double power = 8;
    V3 emissive{0.05, 0, 0};
};

// Diffuse also carries the ambient and emissive terms; specular stays apart because the program
// writes it to a second colour output.
struct Lit {
    V3 diffuse, specular;
};

// The fixed-function equation over the lights (world space, local viewer).
Lit Reference(const std::vector<const light::Light*>& lights, const Material& m, V3 ga, V3 eye,
              V3 p, V3 n) {
    // The ambient sum starts at the global ambient, so a vertex that no light reaches still gets
    // m.ambient * ga.
    V3 amb = ga, dif{0, 0, 0}, spe{0, 0, 0};
    n = Unit(n);
    for (const light::Light* l : lights) {
        V3 toLight;
        double k = 1;
        if (l->kind == light::Kind::Directional) {
            // The direction is the way the light travels, so it is flipped to point from the
            // vertex to the light. k stays 1: neither range nor attenuation is read for this kind.
            toLight = Unit(Of(l->direction)) * -1;
        } else {
            const V3 d = Of(l->position) - p;
            const double dist = std::sqrt(Dot(d, d));
            // Skipping here drops the light's ambient as well as its diffuse and specular. A
            // vertex exactly at the range still counts as lit.
            if (dist > l->range) continue;
            // Needs a non-zero distance, so test vertices must not be placed on a light's own
            // position.
            toLight = d * (1 / dist);
            const double den = l->atten0 + l->atten1 * dist + l->atten2 * dist * dist;
            k = den == 0 ? 1 : 1 / den;
            if (l->kind == light::Kind::Spot) {
                // Cosine of the angle between the cone's axis and the ray from light to vertex;
                // the minus is there because toLight runs the other way. For a spot at (0, 50, 0)
                // aimed down and a vertex at (55, 0, 0), the distance is 74.3 and rho is 50 / 74.3
                // = 0.67.
                const double rho = -Dot(Unit(Of(l->direction)), toLight);
                const double cosIn = std::cos(l->innerAngle / 2.0),
                             cosOut = std::cos(l->outerAngle / 2.0);
                double spot;
                // The order matters for equal cones: whatever fails the first test then passes the
                // second, so the division by cosIn - cosOut = 0 is never reached. With cosines 0.8
                // and 0.6 and falloff 1, rho 0.673 gives (0.673 - 0.6) / 0.2 = 0.36.
                if (rho > cosIn)
                    spot = 1;
                else if (rho <= cosOut)
                    spot = 0;
                else
                    spot = std::pow((rho - cosOut) / (cosIn - cosOut), l->falloff);
                k *= spot;
            }
        }
        // Ambient fades with attenuation and the cone factor, but it is added before the facing
        // test, so a surface turned away from the light still receives it.
        amb = amb + Rgb(l->ambient) * k;
        const double nl = Dot(n, toLight);
        // Specular is held behind the same test as diffuse: a surface facing away gets no
        // highlight, even where its normal leans towards the half vector.
        if (nl > 0) {
            dif = dif + Rgb(l->diffuse) * (k * nl);
            const V3 h = Unit(Unit(eye - p) + toLight);
            spe = spe + Rgb(l->specular) * (k * std::pow(std::max(0.0, Dot(n, h)), m.power));
        }
    }
    const V3 c = m.emissive + Mul(m.ambient, amb) + Mul(m.diffuse, dif);
    const V3 s = Mul(m.specular, spe);
    // The two colours are clamped separately, so excess specular cannot spill into diffuse.
    return {{Sat(c.x), Sat(c.y), Sat(c.z)}, {Sat(s.x), Sat(s.y), Sat(s.z)}};
}

struct Vertex {
    const char* what;
    V3 position, normal;
};

class ModelVertexProgram : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the test framework skip the test body, so Check does not
    // dereference a shader that failed to initialise.
    void SetUp() override { ASSERT_TRUE(api::InitModelShaders()); }

    // Runs the program over the vertices (bone 0 = identity, weight 1) and checks each lane.
    void Check(const std::vector<light::Light>& lights, const std::vector<Vertex>& vertices) {
        // Each vertex occupies one lane of a single batch, so a longer list would write past the
        // lane arrays.
        ASSERT_LE(vertices.size(), static_cast<size_t>(kLanes));
        const dev::shader::Shader& vs = *api::LibraryVertexShader();
        std::vector<const light::Light*> order;
        for (const light::Light& l : lights) order.push_back(&l);
        // The pointers refer to the caller's lights. The same numbered list feeds both the
        // constants and Reference, so switched-off lights are left out on both sides.
        const std::vector<const light::Light*> numbered = light::NumberLights(order);
        auto constants = std::make_unique<dev::shader::Constants>();
        // WriteLightConstants fills a vertex and a pixel set together; the pixel set is not used
        // further here.
        auto ps = std::make_unique<dev::shader::Constants>();
        light::WriteLightConstants(numbered, *constants, *ps);
        float(*c)[4] = constants->f;
        const auto set = [&](int r, double x, double y, double z, double w) {
            c[r][0] = float(x), c[r][1] = float(y), c[r][2] = float(z), c[r][3] = float(w);
        };
        for (int k = 0; k < 4; ++k) set(k, k == 0, k == 1, k == 2, k == 3);  // view*proj = I
        const Material m;
        set(12, m.diffuse.x, m.diffuse.y, m.diffuse.z, m.alpha);
        set(13, m.ambient.x, m.ambient.y, m.ambient.z, 0);
        set(14, m.specular.x, m.specular.y, m.specular.z, m.power);
        set(15, m.emissive.x, m.emissive.y, m.emissive.z, 0);
        const V3 ga{0.1, 0.1, 0.1}, eye{0, 0, -50};
        set(16, ga.x, ga.y, ga.z, 0);
        set(17, eye.x, eye.y, eye.z, 1);
        // Bone 0 takes three registers from c48, one matrix column each with the translation in w.
        // Identity here keeps positions and normals as given, which lets Reference work on the raw
        // vertex.
        for (int k = 0; k < 3; ++k) set(48 + k, k == 0, k == 1, k == 2, 0);

        std::vector<dev::shader::Lanes> in(16), out(12);
        // Registers that are not filled below read as (0, 0, 0, 1) in every lane.
        for (auto& l : in)
            for (int comp = 0; comp < 4; ++comp)
                std::fill_n(l.c[comp], kLanes, comp == 3 ? 1.0f : 0.0f);
        // Maps a usage to its input register. An undeclared usage would keep slot 0 and overwrite
        // whatever lives there, so each usage passed to put must be an input of the program.
        int slot[16] = {};
        for (const auto& b : vs.Info().inputs) slot[static_cast<int>(b.usage)] = b.slot;
        for (size_t i = 0; i < vertices.size(); ++i) {
            const Vertex& v = vertices[i];
            auto put = [&](DeclUsage u, double x, double y, double z, double w) {
                dev::shader::Lanes& l = in[slot[static_cast<int>(u)]];
                l.c[0][i] = float(x), l.c[1][i] = float(y), l.c[2][i] = float(z),
                l.c[3][i] = float(w);
            };
            put(DeclUsage::Position, v.position.x, v.position.y, v.position.z, 1);
            put(DeclUsage::BlendWeight, 1, 0, 0, 0);
            put(DeclUsage::BlendIndices, 0, 0, 0, 0);
            put(DeclUsage::Normal, v.normal.x, v.normal.y, v.normal.z, 1);
            put(DeclUsage::Color, 1, 1, 1, 1);
        }
        dev::shader::VertexJob job;
        job.count = static_cast<int>(vertices.size());
        job.inputs = in.data();
        job.outputs = out.data();
        vs.RunVertices(*constants, job);

        // -1 marks an output that was not found; the assertions below stop the test before it
        // could index the output array.
        int color0 = -1, color1 = -1;
        for (const auto& b : vs.Info().outputs)
            if (b.usage == DeclUsage::Color) (b.usageIndex == 0 ? color0 : color1) = b.slot;
        ASSERT_GE(color0, 0);
        ASSERT_GE(color1, 0);
        for (size_t i = 0; i < vertices.size(); ++i) {
            const Vertex& v = vertices[i];
            const Lit want = Reference(numbered, m, ga, eye, v.position, v.normal);
            const dev::shader::Lanes &d = out[color0], &s = out[color1];
            // 2e-3 is about half of one 8-bit colour step (1 / 255 = 0.0039). Alpha is held much
            // tighter because no lighting enters its expected value.
            EXPECT_NEAR(d.c[0][i], want.diffuse.x, 2e-3) << v.what;
            EXPECT_NEAR(d.c[1][i], want.diffuse.y, 2e-3) << v.what;
            EXPECT_NEAR(d.c[2][i], want.diffuse.z, 2e-3) << v.what;
            EXPECT_NEAR(d.c[3][i], m.alpha, 1e-6) << v.what;
            EXPECT_NEAR(s.c[0][i], want.specular.x, 2e-3) << v.what;
            EXPECT_NEAR(s.c[2][i], want.specular.z, 2e-3) << v.what;
        }
    }
};

// Angles are full cone angles in radians, which is why callers pass twice an acos. The direction
// need not be unit length. With this attenuation, a vertex 50 units away has a divisor of 0.5 +
// 0.01 * 50 = 1, so a point straight below gets the unscaled light.
light::Light Spot(V3 pos, V3 dir, float outer, float inner, float falloff) {
    light::Light l = light::CreationDefaults();
    l.kind = light::Kind::Spot;
    l.position = {float(pos.x), float(pos.y), float(pos.z)};
    l.direction = {float(dir.x), float(dir.y), float(dir.z)};
    l.outerAngle = outer;
    l.innerAngle = inner;
    l.falloff = falloff;
    l.range = 100;
    l.atten0 = 0.5f;
    l.atten1 = 0.01f;
    l.diffuse = {0.2f, 1, 0.3f, 0};
    l.ambient = {0.1f, 0.2f, 0.05f, 0};
    return l;
}

// Spot and point lights: cone core, penumbra, outside, range edge, facing away.
TEST_F(ModelVertexProgram, SpotAndPointLights) {
    std::vector<light::Light> lights;
    // A spot straight down from (0, 50, 0): cos(half angles) 0.8 (inner) and 0.6 (outer).
    lights.push_back(Spot({0, 50, 0}, {0, -2, 0}, 2 * std::acos(0.6f), 2 * std::acos(0.8f), 1));
    // Attenuation can brighten as well as dim: at distance 20 the divisor is 0.2 + 0.001 * 400 =
    // 0.6, so k is 1.67.
    light::Light point = light::CreationDefaults();
    point.kind = light::Kind::Point;
    point.position = {40, 0, 0};
    point.range = 30;
    point.atten0 = 0.2f;
    point.atten1 = 0;
    point.atten2 = 0.001f;
    lights.push_back(point);
    const V3 up{0, 1, 0}, px{1, 0, 0};
    // The range cases straddle the limit of 30: x = 10.5 is 29.5 from the point light and x = 9 is
    // 31. The last vertex is 110 below the spot, whose range is 100, and 72 from the point light,
    // so only global ambient and emissive remain.
    Check(lights, {
                      {"under the spot", {0, 0, 0}, up},
                      {"inner cone, tilted normal", {20, 0, 0}, {0.3, 1, 0.2}},
                      {"penumbra", {33, 0, 0}, up},  // rho ~ 0.83 ... 0.6
                      {"deeper penumbra", {55, 0, 0}, up},
                      {"outside the outer cone", {80, 0, 0}, up},
                      {"facing away from both", {12, 0, 0}, {0, -1, 0}},
                      {"point light in range", {20, 0, 0}, px},
                      {"point light just in range", {10.5, 0, 0}, px},
                      {"point light beyond range", {9, 0, 0}, px},
                      {"spot beyond its range", {0, -60, 0}, up},
                  });
}

// Falloff 0 makes the whole penumbra full; equal cones leave no penumbra; zero attenuation
// counts as 1; a directional light ignores range and attenuation.
TEST_F(ModelVertexProgram, EdgeSettings) {
    std::vector<light::Light> lights;
    lights.push_back(Spot({0, 50, 0}, {0, -1, 0}, 2 * std::acos(0.6f), 2 * std::acos(0.8f), 0));
    // Placed 200 units aside so that, with ranges of 100, neither spot reaches the other's
    // vertices. The half angle 0.5 has cosine 0.878; the vertices at x = 210 and x = 240 give rho
    // 0.98 and 0.78, one on each side.
    light::Light equal = Spot({200, 50, 0}, {0, -1, 0}, 1.0f, 1.0f, 1);
    equal.atten0 = equal.atten1 = equal.atten2 = 0;
    lights.push_back(equal);
    light::Light dir = light::CreationDefaults();
    dir.direction = {1, -1, 0.5f};
    dir.range = 0;
    dir.atten0 = 0;
    lights.push_back(dir);
    const V3 up{0, 1, 0};
    // The directional light reaches every vertex, so the spot cases are checked on top of its
    // share: for an upward normal, the dot product is 1 / 1.5 = 0.67.
    Check(lights, {
                      {"falloff 0 penumbra", {33, 0, 0}, up},
                      {"falloff 0 outside", {80, 0, 0}, up},
                      {"equal cones inside", {210, 0, 0}, up},
                      {"equal cones outside", {240, 0, 0}, up},
                      {"directional, far away", {1000, 500, 0}, {-1, 1, 0}},
                      {"directional from behind", {0, 0, 0}, {1, -1, 0}},
                  });
}

TEST_F(ModelVertexProgram, NoLightsLeavesAmbientAndEmissive) {
    // Expected diffuse is emissive plus ambient times global ambient: 0.05 + 0.2 * 0.1 = 0.07 in
    // red, 0.03 in green and 0.04 in blue, with specular zero.
    Check({}, {{"no light", {1, 2, 3}, {0, 1, 0}}});
}

// A fatal assertion cannot be used in a function that returns a value, so failures are only
// recorded here and the caller must test the pointer before using it.
std::unique_ptr<dev::shader::Shader> LoadProgram(const char* dataFile,
                                                 dev::shader::ShaderType type) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(core::ReadFile(std::string(TOON_SOURCE_DIR) + "/data/" + dataFile, bytes, error))
        << error;
    std::vector<std::uint32_t> tokens(bytes.size() / 4);
    std::memcpy(tokens.data(), bytes.data(), tokens.size() * 4);
    auto shader = dev::shader::CreateShader(tokens.data(), tokens.size(), type, error);
    EXPECT_TRUE(shader) << error;
    return shader;
}

// Both vertex programs blend four bones from anywhere in the palette, position and normal,
// and hand the world position and normal on.
TEST(VertexPrograms, FourBoneSkinning) {
    ASSERT_TRUE(api::InitModelShaders());
    const auto toon =
        LoadProgram("SkinMesh4_DirSpotPointLight_ToonVS.vso", dev::shader::ShaderType::Vertex);
    ASSERT_TRUE(toon);
    // The bones include both ends of a 64-entry palette: bone b starts at register 48 + 3 * b, so
    // bone 63 fills c237 to c239. The weights add up to 1.
    const int bones[4] = {0, 5, 17, 63};
    const float weights[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // Bone k: a rotation of k quarter turns about +Y, then a translation.
    core::Mat4 m[4];
    for (int k = 0; k < 4; ++k) {
        const float a = 1.5707964f * k;
        core::Mat4 r;
        r.m[0][0] = std::cos(a), r.m[0][2] = -std::sin(a), r.m[2][0] = std::sin(a),
        r.m[2][2] = std::cos(a);
        // Vectors are rows, so the left factor applies first. The offsets differ for each bone and
        // axis, (2, 20, 200) for k = 1, so a mixed-up bone or weight shows in the result.
        m[k] = r * core::Translation({float(k + 1), 10.0f * (k + 1), 100.0f * (k + 1)});
    }
    const core::Vec3 p{1, 2, 3}, n{1, 0, 0};
    core::Vec3 wantP, wantN;
    for (int k = 0; k < 4; ++k) {
        wantP = wantP + core::TransformPoint(p, m[k]) * weights[k];
        wantN = wantN + core::TransformNormal(n, m[k]) * weights[k];
    }
    // The four turned normals blend to (-0.2, 0, 0.2), only 0.28 long, so a program that forgot to
    // normalise would miss the expected (-0.707, 0, 0.707).
    wantN = core::Normalize(wantN);

    const dev::shader::Shader* programs[] = {api::LibraryVertexShader(), toon.get()};
    for (const dev::shader::Shader* vs : programs) {
        auto c = std::make_unique<dev::shader::Constants>();
        for (int k = 0; k < 4; ++k) c->f[k][k] = 1;  // view * projection = identity
        // Each register holds one column of the matrix, with the translation from row 3 in w. The
        // fourth column is left out because it is (0, 0, 0, 1) for these transforms.
        for (int k = 0; k < 4; ++k)
            for (int col = 0; col < 3; ++col)
                for (int row = 0; row < 4; ++row)
                    c->f[48 + 3 * bones[k] + col][row] = m[k].m[row][col];
        std::vector<dev::shader::Lanes> in(16), out(12);
        for (auto& l : in)
            for (int comp = 0; comp < 4; ++comp)
                std::fill_n(l.c[comp], kLanes, comp == 3 ? 1.0f : 0.0f);
        for (const auto& b : vs->Info().inputs) {
            dev::shader::Lanes& l = in[b.slot];
            const float* v = nullptr;
            const float pos[4] = {p.x, p.y, p.z, 1}, nor[4] = {n.x, n.y, n.z, 1},
                        one[4] = {1, 1, 1, 1};
            const float idx[4] = {float(bones[0]), float(bones[1]), float(bones[2]),
                                  float(bones[3])};
            switch (b.usage) {
                case DeclUsage::Position:
                    v = pos;
                    break;
                case DeclUsage::BlendWeight:
                    v = weights;
                    break;
                case DeclUsage::BlendIndices:
                    v = idx;
                    break;
                case DeclUsage::Normal:
                    v = nor;
                    break;
                default:
                    v = one;
                    break;
            }
            // The local arrays end with this iteration, so the values are copied now. Only lane 0
            // is filled, matching a job count of 1.
            for (int comp = 0; comp < 4; ++comp) l.c[comp][0] = v[comp];
        }
        dev::shader::VertexJob job;
        job.count = 1;
        job.inputs = in.data();
        job.outputs = out.data();
        vs->RunVertices(*c, job);
        // Counts the outputs actually compared. Without the check after the loop, a program
        // lacking one of them would pass unnoticed.
        int checked = 0;
        for (const auto& b : vs->Info().outputs) {
            const dev::shader::Lanes& o = out[b.slot];
            // Both outputs must equal the world position, since view * projection is the identity.
            if (b.usage == DeclUsage::Position ||
                (b.usage == DeclUsage::TexCoord && b.usageIndex == 2)) {
                ++checked;
                EXPECT_NEAR(o.c[0][0], wantP.x, 1e-4);
                EXPECT_NEAR(o.c[1][0], wantP.y, 1e-4);
                // Depth gets a wider tolerance because the weighted translation alone is 300 in z,
                // where float spacing is about 3e-5.
                EXPECT_NEAR(o.c[2][0], wantP.z, 1e-3);
            }
            if (b.usage == DeclUsage::TexCoord && b.usageIndex == 1) {
                ++checked;
                EXPECT_NEAR(o.c[0][0], wantN.x, 1e-5);
                EXPECT_NEAR(o.c[1][0], wantN.y, 1e-5);
                EXPECT_NEAR(o.c[2][0], wantN.z, 1e-5);
            }
        }
        EXPECT_EQ(checked, 3);
    }
}

}  // namespace
