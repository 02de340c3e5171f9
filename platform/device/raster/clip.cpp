/*
 * Sorts clip-space positions by the planes they lie outside of, and cuts triangles down to the
 * part inside. Outcode (one position) and OutcodeLanes (arrays) give the same bits, and the low
 * seven bits are numbered like the planes in PlaneDistance, so a mask of them can be passed to
 * ClipTriangle as `planes`. ClipTriangle then cuts against one selected plane after another,
 * swapping two caller-owned buffers. Nothing is kept between calls.
 */
#include "device/raster/clip.h"

#include <cmath>
#include <cstring>

#include "device/raster/four_lanes.h"

namespace dev::raster {

GuardBand GuardBandFor(int viewportWidth, int viewportHeight) {
    GuardBand band;
    // The viewport spans 2 units of x / w, so a pixel is 2 / width of them. With width 1024 the
    // band is 1 + 16384 / 1024 = 17, which lands 8192 pixels beyond the edge. Both sizes must be
    // above zero.
    band.x = 1.0f + 2.0f * kGuardBandPixels / static_cast<float>(viewportWidth);
    band.y = 1.0f + 2.0f * kGuardBandPixels / static_cast<float>(viewportHeight);
    return band;
}

namespace {

// Signed and linear in the position, 0 or more meaning inside; ClipTriangle's interpolation relies
// on that. The case numbers must stay in step with the OutcodeBits positions.
float PlaneDistance(int plane, const float* p, GuardBand band) {
    const float x = p[0], y = p[1], z = p[2], w = p[3];
    switch (plane) {
        case 0:
            return z;
        case 1:
            return w - z;
        case 2:
            return x + band.x * w;
        case 3:
            return band.x * w - x;
        case 4:
            return y + band.y * w;
        case 5:
            return band.y * w - y;
        default:
            return w - kMinW;
    }
}

}  // namespace

std::uint32_t Outcode(const float* p, GuardBand band) {
    // This has to come first: comparisons with NaN are false, so a NaN position would otherwise
    // pass as inside.
    for (int c = 0; c < 4; ++c)
        if (!std::isfinite(p[c])) return kOutInvalid;
    std::uint32_t code = 0;
    for (int plane = 0; plane < kClipPlanes; ++plane)
        if (PlaneDistance(plane, p, band) < 0) code |= 1u << plane;
    const float x = p[0], y = p[1], w = p[3];
    if (x < -w) code |= kOutLeft;
    if (x > w) code |= kOutRight;
    if (y > w) code |= kOutTop;
    if (y < -w) code |= kOutBottom;
    return code;
}

// The same tests as Outcode without a branch a lane, so that a batch's codes come out of one
// loop over its lanes. x - x is 0 exactly when x is finite.
void OutcodeLanes(const float* xs, const float* ys, const float* zs, const float* ws, int count,
                  GuardBand band, std::uint32_t* codes) {
    // Four lanes at a time, the scalar loop's comparisons on the same operands.
    int i = 0;
    const F4 zero = SplatF4(0.0f), bandX = SplatF4(band.x), bandY = SplatF4(band.y),
             minW = SplatF4(kMinW);
    for (; i + 4 <= count; i += 4) {
        const F4 x = LoadF4(xs + i), y = LoadF4(ys + i), z = LoadF4(zs + i), w = LoadF4(ws + i);
        // Infinity minus infinity is NaN, as is NaN minus NaN, so neither equals 0. This needs
        // strict IEEE arithmetic; a compiler allowed to fold x - x to 0 would break it.
        const I4 finite =
            Equal(x - x, zero) & Equal(y - y, zero) & Equal(z - z, zero) & Equal(w - w, zero);
        const F4 bxw = bandX * w, byw = bandY * w;
        const I4 code = (Less(z, zero) & SplatI4(kOutNear)) |
                        (Less(w - z, zero) & SplatI4(kOutFar)) |
                        (Less(x + bxw, zero) & SplatI4(kOutGuardLeft)) |
                        (Less(bxw - x, zero) & SplatI4(kOutGuardRight)) |
                        (Less(y + byw, zero) & SplatI4(kOutGuardTop)) |
                        (Less(byw - y, zero) & SplatI4(kOutGuardBottom)) |
                        (Less(w - minW, zero) & SplatI4(kOutMinW)) |
                        (Less(x, -w) & SplatI4(kOutLeft)) | (Less(w, x) & SplatI4(kOutRight)) |
                        (Less(w, y) & SplatI4(kOutTop)) | (Less(y, -w) & SplatI4(kOutBottom));
        // A non-finite lane gets kOutInvalid alone, because its plane bits mean nothing.
        StoreI4(codes + i, (finite & code) | AndNot(finite, SplatI4(kOutInvalid)));
    }
    // Takes the last 0 to 3 lanes: with count 10, lanes 8 and 9.
    for (; i < count; ++i) {
        const float x = xs[i], y = ys[i], z = zs[i], w = ws[i];
        const bool finite =
            (x - x) == 0.0f && (y - y) == 0.0f && (z - z) == 0.0f && (w - w) == 0.0f;
        const std::uint32_t code =
            static_cast<std::uint32_t>(z < 0) | static_cast<std::uint32_t>(w - z < 0) << 1 |
            static_cast<std::uint32_t>(x + band.x * w < 0) << 2 |
            static_cast<std::uint32_t>(band.x * w - x < 0) << 3 |
            static_cast<std::uint32_t>(y + band.y * w < 0) << 4 |
            static_cast<std::uint32_t>(band.y * w - y < 0) << 5 |
            static_cast<std::uint32_t>(w - kMinW < 0) << 6 |
            static_cast<std::uint32_t>(x < -w) << 7 | static_cast<std::uint32_t>(x > w) << 8 |
            static_cast<std::uint32_t>(y > w) << 9 | static_cast<std::uint32_t>(y < -w) << 10;
        codes[i] = finite ? code : kOutInvalid;
    }
}

// Sutherland-Hodgman clipping. `scratch` needs as much room as `out`, since the growing polygon
// alternates between them; a convex polygon gains at most one vertex per plane.
int ClipTriangle(const float* v0, const float* v1, const float* v2, int floats,
                 std::uint32_t planes, GuardBand band, float* out, float* scratch) {
    const std::size_t bytes = sizeof(float) * floats;
    float* src = scratch;
    float* dst = out;
    std::memcpy(src, v0, bytes);
    std::memcpy(src + floats, v1, bytes);
    std::memcpy(src + 2 * floats, v2, bytes);
    int count = 3;
    for (int plane = 0; plane < kClipPlanes && count > 0; ++plane) {
        if (!(planes & (1u << plane))) continue;
        int written = 0;
        for (int i = 0; i < count; ++i) {
            const float* a = src + i * floats;
            const float* b = src + ((i + 1) % count) * floats;
            const float da = PlaneDistance(plane, a, band);
            const float db = PlaneDistance(plane, b, band);
            if (da >= 0) {
                std::memcpy(dst + written * floats, a, bytes);
                ++written;
            }
            // The edge crosses the plane. Distances 3 and -1 give t = 3 / 4. The divisor is above
            // zero because din >= 0 and dout < 0. An inside vertex exactly on the plane gives t =
            // 0, so the output can hold coincident vertices.
            if ((da >= 0) != (db >= 0)) {
                // Always step from the inside vertex to the outside one, so the two triangles
                // that share this edge make the very same new vertex.
                const float* in = da >= 0 ? a : b;
                const float* outside = da >= 0 ? b : a;
                const float din = da >= 0 ? da : db;
                const float dout = da >= 0 ? db : da;
                const float t = din / (din - dout);
                float* v = dst + written * floats;
                // Attributes are cut with the same t as the position, which is right because this
                // runs before the divide by w.
                for (int k = 0; k < floats; ++k) v[k] = in[k] + t * (outside[k] - in[k]);
                ++written;
            }
        }
        // Fewer than three vertices enclose no area; 0 also ends the plane loop.
        count = written < 3 ? 0 : written;
        float* tmp = src;
        src = dst;
        dst = tmp;
    }
    // After an even number of cuts, none included, the result sits in `scratch` and has to be
    // moved.
    if (src != out && count > 0) std::memcpy(out, src, bytes * count);
    return count;
}

}  // namespace dev::raster
