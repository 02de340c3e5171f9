/*
 * Poses the mesh on the CPU and rasterises it into an RGB image with a depth buffer. Vertices are
 * skinned, turned by the yaw and projected to pixels; triangles are then culled, shaded with one
 * flat colour and filled pixel by pixel. The turned positions serve both projection and face
 * normals, so the light stays fixed relative to the camera while the model turns. The finished
 * image can be serialised as a PPM without reordering its bytes.
 */
#include "preview.h"

#include <algorithm>
#include <cmath>

#include "animation.h"

namespace chargen {

std::vector<core::Vec3> SkinnedPositions(const Character& c, int set, double time) {
    // A negative set ignores the time. Otherwise the set must be a valid index, as the lookup is
    // unchecked.
    const std::vector<core::Mat4> pose =
        set < 0 ? BindPose(c) : PoseAt(c, c.animationSets[static_cast<size_t>(set)], time);
    std::vector<core::Mat4> skin(c.bones.size());
    for (size_t b = 0; b < c.bones.size(); ++b) {
        const core::Vec3 w = c.bones[b].bindWorld;
        // The bind pose stores a position and no rotation per bone, so its inverse is just the
        // negated translation. It takes a vertex into the bone's own space before the pose places
        // it; pose and bones must share one order.
        skin[b] = core::Translation({-w.x, -w.y, -w.z}) * pose[b];
    }
    std::vector<core::Vec3> out;
    out.reserve(c.mesh.positions.size());
    for (size_t v = 0; v < c.mesh.positions.size(); ++v) {
        core::Vec3 sum;
        // The weights are used as they are: unless they sum to 1, the vertex is scaled towards or
        // away from the origin.
        for (const Influence& in : c.mesh.influences[v])
            sum = sum + core::TransformPoint(c.mesh.positions[v], skin[in.bone]) * in.weight;
        out.push_back(sum);
    }
    return out;
}

Image RenderPreview(const Character& c, const Image& skin, const PreviewOptions& options) {
    constexpr int kW = 640, kH = 480;
    constexpr double kFocal = 415.69220;  // (480 / 2) / tan(30 degrees)
    const double eye[3] = {0, 700, -1100}, target[3] = {0, 350, 0};
    double f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (double& x : f) x /= fl;
    const double r[3] = {1, 0, 0};  // up x forward, here +X
    // Forward x right. As forward has no x part, the result is already unit length, about (0,
    // 0.953, 0.303).
    const double u[3] = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2],
                         f[0] * r[1] - f[1] * r[0]};

    std::vector<core::Vec3> pos = SkinnedPositions(c, options.animationSet, options.time);
    const double cy = std::cos(options.yaw), sy = std::sin(options.yaw);
    for (core::Vec3& p : pos) {
        // At a yaw of pi/2 the point (1, y, 0) moves to (0, y, -1), so the model's +X side turns
        // to face the eye.
        const double x = p.x * cy + p.z * sy, z = -p.x * sy + p.z * cy;
        p = {static_cast<float>(x), p.y, static_cast<float>(z)};
    }

    struct Screen {
        double x, y, z;
    };
    std::vector<Screen> scr;
    for (const core::Vec3& p : pos) {
        const double d[3] = {p.x - eye[0], p.y - eye[1], p.z - eye[2]};
        const double vx = d[0] * r[0] + d[1] * r[1] + d[2] * r[2];
        const double vy = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
        const double vz = d[0] * f[0] + d[1] * f[1] + d[2] * f[2];
        const double focal = kFocal * options.zoom;
        // Screen y grows downwards, hence the minus. The target point (0, 350, 0) lands at pixel
        // (320, 240) with a depth of about 1154, which is kept for the depth test.
        scr.push_back({kW / 2 + focal * vx / vz, kH / 2 - focal * vy / vz, vz});
    }

    Image img;
    img.width = kW;
    img.height = kH;
    img.rgb.assign(static_cast<size_t>(kW) * kH * 3, 40);
    std::vector<double> depth(static_cast<size_t>(kW) * kH, 1e30);
    const double light[3] = {0.45, 0.55, -0.70};

    for (size_t t = 0; t + 2 < c.mesh.triangles.size(); t += 3) {
        const std::uint32_t i0 = c.mesh.triangles[t], i1 = c.mesh.triangles[t + 1],
                            i2 = c.mesh.triangles[t + 2];
        const Screen a = scr[i0], b = scr[i1], d = scr[i2];
        // Twice the signed area, positive for clockwise corners because y points down: (0,0),
        // (10,0), (0,10) gives 100. Dropping zero as well keeps the divisions by area below valid.
        const double area = (b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x);
        if (area <= 0) continue;  // counter-clockwise on screen: culled like the device does
        const core::Vec3 e1 = pos[i1] - pos[i0], e2 = pos[i2] - pos[i0];
        const core::Vec3 n = core::Normalize(core::Cross(e1, e2));
        const double lambert = std::max(0.0, n.x * light[0] + n.y * light[1] + n.z * light[2]);
        // Three flat bands instead of a smooth ramp: the factors come to 1.0, 0.805 and 0.6425, so
        // unlit faces keep some colour.
        const double shade = 0.35 + 0.65 * (lambert > 0.5 ? 1.0 : lambert > 0.15 ? 0.7 : 0.45);
        const int material = c.mesh.faceMaterials[t / 3];
        double base[3];
        if (material == 0 && skin.width > 0) {
            // One texel, taken at the first corner, colours the whole triangle. The clamp matters
            // at uv 1.0, which would otherwise index one past the last column or row.
            const core::Vec2 uv = c.mesh.texCoords[i0];
            const int tx = std::clamp(static_cast<int>(uv.x * skin.width), 0, skin.width - 1);
            const int ty = std::clamp(static_cast<int>(uv.y * skin.height), 0, skin.height - 1);
            const std::uint8_t* px = &skin.rgb[(static_cast<size_t>(ty) * skin.width + tx) * 3];
            for (int k = 0; k < 3; ++k) base[k] = px[k];
        } else {
            const float* col = c.materials[static_cast<size_t>(material)].diffuse;
            for (int k = 0; k < 3; ++k) base[k] = col[k] * 255;
        }
        // Clipping the bounding box to the image keeps the pixel and depth indices in range for
        // triangles that are partly or wholly off screen.
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, d.x}))));
        const int x1 = std::min(kW - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, d.x}))));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, d.y}))));
        const int y1 = std::min(kH - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, d.y}))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                // Barycentric weights at the pixel centre: each is the share of the area opposite
                // its corner, so a negative one means the centre lies outside.
                const double w0 = ((b.x - px) * (d.y - py) - (b.y - py) * (d.x - px)) / area;
                const double w1 = ((d.x - px) * (a.y - py) - (d.y - py) * (a.x - px)) / area;
                const double w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                const double z = w0 * a.z + w1 * b.z + w2 * d.z;
                const size_t idx = static_cast<size_t>(y) * kW + x;
                // On equal depth the triangle drawn first keeps the pixel.
                if (z >= depth[idx]) continue;
                depth[idx] = z;
                for (int k = 0; k < 3; ++k)
                    img.rgb[idx * 3 + k] =
                        static_cast<std::uint8_t>(std::clamp(base[k] * shade, 0.0, 255.0));
            }
    }
    return img;
}

std::vector<std::uint8_t> EncodePpm(const Image& image) {
    const std::string header =
        "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
    std::vector<std::uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), image.rgb.begin(), image.rgb.end());
    return out;
}

}  // namespace chargen
