#include "device/raster/vertex_stage.h"

#include <algorithm>

#include "device/raster/output_merge.h"
#include "device/raster/setup.h"

namespace dev::raster {

ViewportTransform ViewportTransform::For(const Viewport& vp) {
    ViewportTransform t;
    t.halfWidth = static_cast<float>(vp.width) * 0.5f;
    t.halfHeight = static_cast<float>(vp.height) * 0.5f;
    t.centreX = static_cast<float>(vp.x) + t.halfWidth;
    t.centreY = static_cast<float>(vp.y) + t.halfHeight;
    t.minZ = vp.minZ;
    t.depthScale = vp.maxZ - vp.minZ;
    return t;
}

void ViewportTransform::Project(const float* clip, float* screen, int varyingFloats) const {
    const float invW = 1.0f / clip[3];
    screen[0] = centreX + clip[0] * invW * halfWidth;
    screen[1] = centreY - clip[1] * invW * halfHeight;
    screen[2] = minZ + clip[2] * invW * depthScale;
    screen[3] = invW;
    for (int k = 0; k < varyingFloats; ++k) screen[kScreenHeader + k] = clip[4 + k] * invW;
}

void PostVertices::Resize(int vertexCount, const StageLink& link) {
    floats = link.FloatsPerVertex();
    screenFloats = kScreenHeader + 4 * link.count;
    clip.resize(static_cast<std::size_t>(vertexCount) * floats);
    outcodes.resize(static_cast<std::size_t>(vertexCount));
    screen.resize(static_cast<std::size_t>(vertexCount) * screenFloats);
    snapped.resize(static_cast<std::size_t>(vertexCount));
}

void VertexStage::Run(int first, int end, VertexScratch& s, PostVertices& out) const {
    const StageLink& l = *link;
    std::uint32_t codes[shader::kLanes];
    for (int batch = first; batch < end; batch += shader::kLanes) {
        const int n = std::min(shader::kLanes, end - batch);
        FetchVertices(*fetch, vertices, batch, n, s.inputs);
        // Outputs a program leaves unwritten read (0, 0, 0, 1), never a previous batch.
        auto reset = [&](int slot) {
            for (int c = 0; c < 4; ++c) std::fill_n(s.outputs[slot].c[c], shader::kLanes, c == 3 ? 1.0f : 0.0f);
        };
        reset(l.positionSlot);
        for (int v = 0; v < l.count; ++v)
            if (l.varyings[v].vsSlot >= 0) reset(l.varyings[v].vsSlot);
        shader::VertexJob job;
        job.count = n;
        job.inputs = s.inputs;
        job.outputs = s.outputs;
        job.stages = stages;
        program->RunVertices(*constants, job);

        // Lanes to vertices one component at a time: each inner loop reads one lane array.
        const shader::Lanes& pos = s.outputs[l.positionSlot];
        float* base = &out.clip[static_cast<std::size_t>(batch) * out.floats];
        for (int c = 0; c < 4; ++c)
            for (int lane = 0; lane < n; ++lane) base[lane * out.floats + c] = pos.c[c][lane];
        for (int v = 0; v < l.count; ++v) {
            const Varying& var = l.varyings[v];
            float* value = base + 4 + 4 * v;
            for (int c = 0; c < 4; ++c) {
                if (var.vsSlot < 0) {
                    for (int lane = 0; lane < n; ++lane) value[lane * out.floats + c] = c == 3 ? 1.0f : 0.0f;
                    continue;
                }
                const float* src = s.outputs[var.vsSlot].c[c];
                if (var.clampUnit)
                    for (int lane = 0; lane < n; ++lane) value[lane * out.floats + c] = Saturate(src[lane]);
                else
                    for (int lane = 0; lane < n; ++lane) value[lane * out.floats + c] = src[lane];
            }
        }
        OutcodeLanes(pos.c[0], pos.c[1], pos.c[2], pos.c[3], n, band, codes);
        std::copy_n(codes, n, &out.outcodes[static_cast<std::size_t>(batch)]);
        for (int lane = 0; lane < n; ++lane) {
            if (codes[lane] & (kClipMask | kOutInvalid)) continue;
            const std::size_t index = static_cast<std::size_t>(batch + lane);
            float* screen = &out.screen[index * out.screenFloats];
            view.Project(base + lane * out.floats, screen, 4 * l.count);
            out.snapped[index] = SnapPosition(screen);
        }
    }
}

}  // namespace dev::raster
