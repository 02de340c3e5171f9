/*
 * Pairs the inputs of a pixel program with the outputs of a vertex program, failing on wrong
 * program types, a missing position or pixel inputs beyond the fixed limits. The resulting
 * StageLink fixes the float layout of vertices after the transform.
 */
#include "device/raster/stage_link.h"

#include "core/log.h"
#include "device/raster/draw_refusal.h"

namespace dev::raster {

int LinkStages(const shader::ShaderInfo& vs, const shader::ShaderInfo& ps, StageLink& link) {
    link = StageLink{};
    if (vs.type != shader::ShaderType::Vertex || ps.type != shader::ShaderType::Pixel)
        return core::Fail(core::LogArea::Device, DrawRefusal::WrongProgramType, "[draw] {}");
    if (vs.positionSlot < 0 || vs.positionSlot >= kMaxVsOutputs)
        return core::Fail(core::LogArea::Device, DrawRefusal::NoPosition, "[draw] {}");
    link.positionSlot = vs.positionSlot;
    if (ps.inputs.size() > static_cast<std::size_t>(kMaxVaryings))
        return core::Fail(core::LogArea::Device, DrawRefusal::TooManyPixelInputs,
                          "[draw] {} (%zu, at most %d)", ps.inputs.size(), kMaxVaryings);
    for (const shader::IOBinding& in : ps.inputs) {
        if (in.slot >= kMaxVaryings)
            return core::Fail(core::LogArea::Device, DrawRefusal::PixelInputSlot, "[draw] {}: %d",
                              in.slot);
        Varying& v = link.varyings[link.count++];
        v.psSlot = in.slot;
        // An input with an empty mask counts as using all four components.
        v.mask = in.mask ? in.mask : 0xF;
        v.clampUnit = ps.major < 3 && in.usage == shader::DeclUsage::Color;
        // The first output with the same usage and index wins. Without a match vsSlot stays -1,
        // which is no failure: the vertex stage then writes 0, 0, 0, 1.
        for (const shader::IOBinding& out : vs.outputs) {
            if (out.usage == in.usage && out.usageIndex == in.usageIndex &&
                out.slot < kMaxVsOutputs) {
                v.vsSlot = out.slot;
                break;
            }
        }
    }
    return 0;
}

}  // namespace dev::raster
