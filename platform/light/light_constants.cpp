#include <algorithm>
#include <cmath>

#include "light/light.h"

namespace light {

namespace {

void Set(float* reg, float x, float y, float z, float w) {
    reg[0] = x;
    reg[1] = y;
    reg[2] = z;
    reg[3] = w;
}

void SetColor(float* reg, Color c) {
    Set(reg, c.r, c.g, c.b, c.a);
}

// A slot without a light: zero colours, range 0, attenuation (1, 0, 0) and kind 0, so a program
// that sums every slot adds nothing for it and never divides by zero.
void WriteEmpty(float (*reg)[4]) {
    for (int k = 0; k < kRecordRegisters; ++k) Set(reg[k], 0, 0, 0, 0);
    Set(reg[6], 1, 0, 0, 0);
}

void WriteRecord(const Light& l, float (*reg)[4]) {
    SetColor(reg[0], l.diffuse);
    SetColor(reg[1], l.specular);
    SetColor(reg[2], l.ambient);
    Set(reg[3], l.position.x, l.position.y, l.position.z, 1);
    // A spot light keeps the direction it was created with, unnormalised; the programs get a unit
    // axis either way.
    const core::Vec3 dir = core::Normalize(l.direction);
    Set(reg[4], dir.x, dir.y, dir.z, 0);
    const float cosOuter = static_cast<float>(std::cos(0.5 * static_cast<double>(l.outerAngle)));
    const float cosInner = static_cast<float>(std::cos(0.5 * static_cast<double>(l.innerAngle)));
    Set(reg[5], l.range, l.falloff, cosOuter, cosInner);
    Set(reg[6], l.atten0, l.atten1, l.atten2, static_cast<float>(static_cast<int>(l.kind)));
}

void WriteSet(std::span<const Light* const> numbered, int slots, int countReg, int firstReg,
              dev::shader::Constants& c) {
    const int count = std::min<int>(slots, static_cast<int>(numbered.size()));
    Set(c.f[countReg], static_cast<float>(count), 0, 0.5f, 1);
    Set(c.f[countReg + 1], 0, 0, 0, 0);
    std::uint16_t bits = 0;
    for (int n = 0; n < slots; ++n) {
        float(*reg)[4] = &c.f[firstReg + kRecordRegisters * n];
        if (n < count) {
            WriteRecord(*numbered[n], reg);
            bits = static_cast<std::uint16_t>(bits | (1u << n));
        } else {
            WriteEmpty(reg);
        }
    }
    const std::uint16_t slotMask = static_cast<std::uint16_t>((1u << slots) - 1);
    c.b = static_cast<std::uint16_t>((c.b & ~slotMask) | bits);
    c.i[0][0] = count;
    c.i[0][1] = 0;
    c.i[0][2] = 1;
    c.i[0][3] = 0;
}

}  // namespace

void WriteLightConstants(std::span<const Light* const> numbered, dev::shader::Constants& vs,
                         dev::shader::Constants& ps) {
    WriteSet(numbered, kVertexLights, kVertexLightCountReg, kVertexFirstLightReg, vs);
    WriteSet(numbered, kPixelLights, kPixelLightCountReg, kPixelFirstLightReg, ps);
}

}  // namespace light
