#include "device/raster/quad_raster.h"

#include <algorithm>

namespace dev::raster {

QuadRasterizer::QuadRasterizer(const PixelContext& context) : ctx_(context) {
    job_.inputs = inputs_;
    job_.colorOut = colors_;
    job_.stages = ctx_.stages;
    const shader::ShaderInfo& info = ctx_.program->Info();
    earlyDepth_ = ctx_.depthTest && !info.writesDepth;
}

void QuadRasterizer::Draw(const Triangle& tri, const Plane* planes, Rect clip) {
    tri_ = &tri;
    planes_ = planes;
    job_.face = tri.face;
    const Rect r{std::max(clip.x0, tri.bounds.x0), std::max(clip.y0, tri.bounds.y0),
                 std::min(clip.x1, tri.bounds.x1), std::min(clip.y1, tri.bounds.y1)};
    if (r.x0 >= r.x1 || r.y0 >= r.y1) return;
    const int qx0 = r.x0 & ~1, qy0 = r.y0 & ~1;
    const Plane& zPlane = planes[0];
    for (int qy = qy0; qy < r.y1; qy += 2) {
        std::int64_t row[3];
        for (int e = 0; e < 3; ++e) row[e] = tri.c[e] + tri.a[e] * qx0 + tri.b[e] * qy;
        for (int qx = qx0; qx < r.x1; qx += 2) {
            std::uint32_t mask = 0;
            for (int p = 0; p < 4; ++p) {
                const int dx = p & 1, dy = p >> 1;
                const int x = qx + dx, y = qy + dy;
                if (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1) continue;
                bool inside = true;
                for (int e = 0; e < 3; ++e)
                    inside &= row[e] + tri.a[e] * dx + tri.b[e] * dy >= 0;
                if (inside) mask |= 1u << p;
            }
            for (int e = 0; e < 3; ++e) row[e] += tri.a[e] * 2;
            if (!mask) continue;
            std::uint16_t depth[4] = {};
            for (int p = 0; p < 4; ++p) {
                if (!(mask & (1u << p))) continue;
                const float fx = static_cast<float>(qx + (p & 1)) - tri.x0;
                const float fy = static_cast<float>(qy + (p >> 1)) - tri.y0;
                depth[p] = QuantizeDepth(zPlane.f0 + zPlane.dx * fx + zPlane.dy * fy);
                if (earlyDepth_) {
                    const std::size_t at = static_cast<std::size_t>(qy + (p >> 1)) * ctx_.pitch + qx + (p & 1);
                    if (!DepthPasses(ctx_.depthFunc, depth[p], ctx_.depth[at])) mask &= ~(1u << p);
                }
            }
            if (mask) AddQuad(qx, qy, mask, depth);
        }
    }
    Flush();
}

void QuadRasterizer::AddQuad(int x, int y, std::uint32_t mask, const std::uint16_t depth[4]) {
    const int base = quads_ * 4;
    for (int p = 0; p < 4; ++p) {
        job_.posX[base + p] = static_cast<float>(x + (p & 1));
        job_.posY[base + p] = static_cast<float>(y + (p >> 1));
        laneDepth_[base + p] = depth[p];
    }
    cover_ |= mask << base;
    if (++quads_ == shader::kLanes / 4) Flush();
}

void QuadRasterizer::Flush() {
    if (quads_ == 0) return;
    const int lanes = quads_ * 4;
    const Triangle& tri = *tri_;
    const StageLink& link = *ctx_.link;

    // Perspective-correct inputs: a/w and 1/w are linear on screen; divide per pixel.
    float fx[shader::kLanes], fy[shader::kLanes], w[shader::kLanes];
    const Plane& iw = planes_[1];
    for (int l = 0; l < lanes; ++l) {
        fx[l] = job_.posX[l] - tri.x0;
        fy[l] = job_.posY[l] - tri.y0;
        w[l] = 1.0f / (iw.f0 + iw.dx * fx[l] + iw.dy * fy[l]);
    }
    for (int v = 0; v < link.count; ++v) {
        shader::Lanes& in = inputs_[link.varyings[v].psSlot];
        for (int c = 0; c < 4; ++c) {
            const Plane& pl = planes_[2 + v * 4 + c];
            for (int l = 0; l < lanes; ++l) in.c[c][l] = (pl.f0 + pl.dx * fx[l] + pl.dy * fy[l]) * w[l];
        }
    }

    job_.count = lanes;
    job_.coverMask = cover_;
    job_.killMask = 0;
    ctx_.program->RunPixels(*ctx_.constants, job_);

    const bool writesDepth = ctx_.program->Info().writesDepth;
    const std::uint32_t alive = cover_ & ~job_.killMask;
    for (int l = 0; l < lanes; ++l) {
        if (!(alive & (1u << l))) continue;
        const int x = static_cast<int>(job_.posX[l]), y = static_cast<int>(job_.posY[l]);
        const std::size_t at = static_cast<std::size_t>(y) * ctx_.pitch + x;
        if (ctx_.depthTest) {
            std::uint16_t z = laneDepth_[l];
            if (writesDepth) {
                z = QuantizeDepth(job_.depthOut[l]);
                if (!DepthPasses(ctx_.depthFunc, z, ctx_.depth[at])) continue;
            }
            if (ctx_.depthWrite) ctx_.depth[at] = z;
        }
        const float src[4] = {colors_[0].c[0][l], colors_[0].c[1][l], colors_[0].c[2][l],
                              colors_[0].c[3][l]};
        float dst[4] = {0, 0, 0, 1};
        float out[4];
        if (ctx_.format == ColorFormat::X8R8G8B8) {
            if (ctx_.blend.enabled) DecodeArgb(ctx_.color32[at], dst);
            BlendColor(ctx_.blend, src, dst, out);
            ctx_.color32[at] = EncodeArgb(out);
        } else {
            if (ctx_.blend.enabled) DecodeR5G6B5(ctx_.color16[at], dst);
            BlendColor(ctx_.blend, src, dst, out);
            ctx_.color16[at] = EncodeR5G6B5(out);
        }
        ++pixels_;
    }
    quads_ = 0;
    cover_ = 0;
}

}  // namespace dev::raster
