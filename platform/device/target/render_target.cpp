// render_target.cpp: colour and depth surfaces in memory, and the two colour formats the desktop
// can give the back buffer. Every pixel access converts through the same pack and expand rules,
// so a 16-bit target reads back exactly what a 16-bit screen would show.
#include "device/target/render_target.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace dev {

namespace {
std::uint32_t Expand565(std::uint16_t p) {
    const std::uint32_t r5 = (p >> 11) & 0x1F, g6 = (p >> 5) & 0x3F, b5 = p & 0x1F;
    const std::uint32_t r = (r5 << 3) | (r5 >> 2), g = (g6 << 2) | (g6 >> 4),
                        b = (b5 << 3) | (b5 >> 2);
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// Sixteen bytes a store: clears write the whole frame and the compiler leaves a fill of
// unknown length one element at a time.
template <typename T>
void FillRow(T* p, std::size_t n, T value) {
    static_assert(16 % sizeof(T) == 0);
    constexpr std::size_t kPerStore = 16 / sizeof(T);
    T pattern[kPerStore];
    std::fill_n(pattern, kPerStore, value);
    __m128i v;
    std::memcpy(&v, pattern, sizeof v);
    std::size_t i = 0;
    for (; i + kPerStore <= n; i += kPerStore)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
    for (; i < n; ++i) p[i] = value;
}

std::uint16_t Pack565(std::uint32_t argb) {
    return static_cast<std::uint16_t>(
        PackColor(ColorFormat::R5G6B5, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF));
}
}  // namespace

void RenderTarget::Create(int w, int h, ColorFormat f) {
    width = std::max(w, 0);
    height = std::max(h, 0);
    format = f;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    color32_.assign(f == ColorFormat::X8R8G8B8 ? count : 0, 0);
    color16_.assign(f == ColorFormat::R5G6B5 ? count : 0, 0);
    depth_.assign(count, 0xFFFF);
    // Black and far in both formats: the first clear to that value has nothing to fill.
    known_ = true;
    knownWidth_ = width;
    knownHeight_ = height;
    knownFormat_ = format;
    clearColor_ = 0;
    clearDepth_ = 0xFFFF;
    written_.assign(static_cast<std::size_t>((height + kBandRows - 1) / kBandRows), Span{0, 0});
}

bool RenderTarget::Known() const {
    const std::size_t count = static_cast<std::size_t>(std::max(width, 0)) *
                              static_cast<std::size_t>(std::max(height, 0));
    const std::size_t colour = format == ColorFormat::X8R8G8B8 ? color32_.size() : color16_.size();
    return known_ && width == knownWidth_ && height == knownHeight_ && format == knownFormat_ &&
           colour == count && (depth_.empty() || depth_.size() == count) &&
           written_.size() == static_cast<std::size_t>((height + kBandRows - 1) / kBandRows);
}

RenderTarget::ClearPlan RenderTarget::PlanClear(int left, int top, int right, int bottom,
                                                std::uint32_t argb, float z) {
    ClearPlan plan;
    plan.left = std::clamp(left, 0, width);
    plan.right = std::clamp(right, 0, width);
    plan.top = std::clamp(top, 0, height);
    plan.bottom = std::clamp(bottom, 0, height);
    if (plan.left >= plan.right || plan.top >= plan.bottom) return plan;
    plan.firstBand = plan.top / kBandRows;
    plan.bands = (plan.bottom - 1) / kBandRows + 1 - plan.firstBand;
    plan.color = format == ColorFormat::X8R8G8B8 ? argb : Pack565(argb);
    plan.depth = ToD16(z);
    const bool whole =
        plan.left == 0 && plan.top == 0 && plan.right == width && plan.bottom == height;
    if (!Known()) {
        if (whole) {
            // Sized here, on the one thread: the bands then each write only their own entry.
            written_.assign(static_cast<std::size_t>(plan.bands), Span{0, 0});
            plan.mode = ClearPlan::Mode::FillAndForget;  // every band's entry emptied
        } else {
            known_ = false;
            plan.mode = ClearPlan::Mode::Fill;
            return plan;
        }
    } else if (plan.color == clearColor_ && plan.depth == clearDepth_) {
        plan.mode = ClearPlan::Mode::Written;
        return plan;
    } else {
        plan.mode = whole ? ClearPlan::Mode::FillAndForget : ClearPlan::Mode::FillAndWiden;
        if (!whole) return plan;
    }
    known_ = true;
    knownWidth_ = width;
    knownHeight_ = height;
    knownFormat_ = format;
    clearColor_ = plan.color;
    clearDepth_ = plan.depth;
    return plan;
}

void RenderTarget::ClearBand(const ClearPlan& plan, int band) {
    const int y0 = std::max(plan.top, band * kBandRows);
    const int y1 = std::min(plan.bottom, (band + 1) * kBandRows);
    if (y0 >= y1) return;
    int x0 = plan.left, x1 = plan.right;
    Span* span = plan.mode == ClearPlan::Mode::Fill ? nullptr : &written_[band];
    if (plan.mode == ClearPlan::Mode::Written) {
        // Only the written columns differ from the value; what this clear covers of them is the
        // value again when it covers the band's every row.
        x0 = std::max(x0, span->x0);
        x1 = std::min(x1, span->x1);
        if (x0 >= x1) return;
        if (y0 == band * kBandRows && y1 == std::min(height, (band + 1) * kBandRows)) {
            if (x0 == span->x0 && x1 == span->x1)
                *span = Span{0, 0};
            else if (x0 == span->x0)
                span->x0 = x1;
            else if (x1 == span->x1)
                span->x1 = x0;
        }
    } else if (plan.mode == ClearPlan::Mode::FillAndForget) {
        *span = Span{0, 0};
    } else if (plan.mode == ClearPlan::Mode::FillAndWiden) {
        // Another value over part of the target: those columns now differ from the known one.
        *span = span->x0 >= span->x1 ? Span{x0, x1}
                                     : Span{std::min(span->x0, x0), std::max(span->x1, x1)};
    }
    const std::size_t n = static_cast<std::size_t>(x1 - x0);
    for (int y = y0; y < y1; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x0);
        if (format == ColorFormat::X8R8G8B8)
            FillRow(color32_.data() + at, n, plan.color);
        else
            FillRow(color16_.data() + at, n, static_cast<std::uint16_t>(plan.color));
        if (!depth_.empty()) FillRow(depth_.data() + at, n, plan.depth);
    }
}

void RenderTarget::Clear(int left, int top, int right, int bottom, std::uint32_t argb, float z) {
    const ClearPlan plan = PlanClear(left, top, right, bottom, argb, z);
    for (int b = 0; b < plan.bands; ++b) ClearBand(plan, plan.firstBand + b);
}

void RenderTarget::MarkWritten(int left, int top, int right, int bottom) {
    left = std::clamp(left, 0, width);
    right = std::clamp(right, 0, width);
    top = std::clamp(top, 0, height);
    bottom = std::clamp(bottom, 0, height);
    if (left >= right || top >= bottom || !Known()) return;
    for (int b = top / kBandRows; b <= (bottom - 1) / kBandRows; ++b) {
        Span& s = written_[static_cast<std::size_t>(b)];
        s = s.x0 >= s.x1 ? Span{left, right} : Span{std::min(s.x0, left), std::max(s.x1, right)};
    }
}

std::vector<std::uint32_t>& RenderTarget::WritableColor32() {
    Forget();
    return color32_;
}

std::vector<std::uint16_t>& RenderTarget::WritableColor16() {
    Forget();
    return color16_;
}

std::vector<std::uint16_t>& RenderTarget::WritableDepth() {
    Forget();
    return depth_;
}

std::uint32_t RenderTarget::ReadArgb(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x;
    return format == ColorFormat::X8R8G8B8 ? color32_[i] : Expand565(color16_[i]);
}

void RenderTarget::WriteArgb(int x, int y, std::uint32_t argb) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    MarkWritten(x, y, x + 1, y + 1);
    const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x;
    if (format == ColorFormat::X8R8G8B8)
        color32_[i] = argb;
    else
        color16_[i] = Pack565(argb);
}

std::uint32_t PackColor(ColorFormat f, int r, int g, int b) {
    const std::uint32_t r8 = static_cast<std::uint32_t>(std::clamp(r, 0, 255));
    const std::uint32_t g8 = static_cast<std::uint32_t>(std::clamp(g, 0, 255));
    const std::uint32_t b8 = static_cast<std::uint32_t>(std::clamp(b, 0, 255));
    if (f == ColorFormat::R5G6B5) return ((r8 >> 3) << 11) | ((g8 >> 2) << 5) | (b8 >> 3);
    return (r8 << 16) | (g8 << 8) | b8;
}

std::uint16_t ToD16(float z) {
    // The float-to-unsigned-normalised rule every pixel's depth goes through: NaN becomes 0,
    // like a NaN a program writes, so a cleared and a drawn NaN depth are the same value.
    const float clamped = z > 0.0f ? (z < 1.0f ? z : 1.0f) : 0.0f;
    return static_cast<std::uint16_t>(std::lround(clamped * 65535.0f));
}

}  // namespace dev
