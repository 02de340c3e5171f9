#include "device/raster/quad_raster.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "device/raster/four_lanes.h"
#include "device/sampler/sampler.h"

namespace dev::raster {

namespace {

// A quad's pixels in their order in the quad (bit p of a mask: dx + 2 dy).
constexpr float kQuadDx[4] = {0, 1, 0, 1};
constexpr float kQuadDy[4] = {0, 0, 1, 1};

// QuantizeDepth() at four pixels (x, y) of a triangle whose planes start at (x0, y0): the one
// place a depth plane becomes D16, so the quad's depth, the packed lanes' and the depth test's
// are the same bits.
inline I4 DepthAt(const Plane& z, F4 x, F4 y, float x0, float y0) {
    return ToUnorm4(
        SplatF4(z.f0) + SplatF4(z.dx) * (x - SplatF4(x0)) + SplatF4(z.dy) * (y - SplatF4(y0)),
        65535);
}

// DepthPassesBits() on four lanes, the compare function's three bits as lane masks: all ones
// where the incoming depth passes over the stored one.
inline I4 DepthPassing(I4 in, I4 stored, I4 less, I4 equal, I4 greater) {
    return (Less(in, stored) & less) | (Equal(in, stored) & equal) |
           (Greater(in, stored) & greater);
}

// The covered pixels of a quad (mask bit p = dx + 2 dy) in lane order; the slots past the
// count repeat pixel 0 so that every slot names a pixel of the quad.
struct Packing {
    float dx[4], dy[4];
    int pixel[4];
    int count;
};

constexpr Packing MakePacking(std::uint32_t mask) {
    Packing k{};
    for (int p = 0; p < 4; ++p)
        if (mask & (1u << p)) {
            k.dx[k.count] = static_cast<float>(p & 1);
            k.dy[k.count] = static_cast<float>(p >> 1);
            k.pixel[k.count] = p;
            ++k.count;
        }
    return k;
}

constexpr Packing kPacking[16] = {
    MakePacking(0),  MakePacking(1),  MakePacking(2),  MakePacking(3),
    MakePacking(4),  MakePacking(5),  MakePacking(6),  MakePacking(7),
    MakePacking(8),  MakePacking(9),  MakePacking(10), MakePacking(11),
    MakePacking(12), MakePacking(13), MakePacking(14), MakePacking(15)};

// The covered pixels of four in a row (bit i: the row's pixel i) in lane order, as indices
// from the row's first; the slots past the count name pixel 0, which lies inside the area.
struct RowPacking {
    float dx[4];
    std::uint32_t pixel[4];
    int count;
};

constexpr RowPacking MakeRowPacking(std::uint32_t mask) {
    RowPacking k{};
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << i)) {
            k.dx[k.count] = static_cast<float>(i);
            k.pixel[k.count] = static_cast<std::uint32_t>(i);
            ++k.count;
        }
    return k;
}

constexpr RowPacking kRowPacking[16] = {
    MakeRowPacking(0),  MakeRowPacking(1),  MakeRowPacking(2),  MakeRowPacking(3),
    MakeRowPacking(4),  MakeRowPacking(5),  MakeRowPacking(6),  MakeRowPacking(7),
    MakeRowPacking(8),  MakeRowPacking(9),  MakeRowPacking(10), MakeRowPacking(11),
    MakeRowPacking(12), MakeRowPacking(13), MakeRowPacking(14), MakeRowPacking(15)};

// Bits set in a batch's lane mask, without the library call that a plain popcount is on the
// x86-64 baseline.
inline int CountLanes(std::uint32_t m) {
    m = m - ((m >> 1) & 0x55555555u);
    m = (m & 0x33333333u) + ((m >> 2) & 0x33333333u);
    m = (m + (m >> 4)) & 0x0F0F0F0Fu;
    return static_cast<int>((m * 0x01010101u) >> 24);
}

// A batch's places: a bit per pixel of the target folded 16 by 16, row y & 15 in the 16 bits
// from 16 (y & 3) on of word (y & 15) / 4. Two pixels 16 apart share their bit, which costs at
// most an early run of the batch, never a wrong order. RowPlaces() gives the bits of pixels
// (x + i, y) for the set bits i of a mask of up to 16 bits, and sets `word`.
inline std::uint64_t RowPlaces(int x, int y, std::uint32_t mask, int& word) {
    const std::uint32_t turned = mask << (x & 15);
    word = (y & 15) >> 2;
    return std::uint64_t{(turned | turned >> 16) & 0xFFFFu} << (16 * (y & 3));
}

// The same for the pixels of quad (qx, qy) that `mask` covers (bit dx + 2 dy): qy is even, so
// both rows are in one word, and qx is, so the quad's two columns never wrap the fold.
inline std::uint64_t QuadPlaces(int qx, int qy, std::uint32_t mask, int& word) {
    const std::uint64_t rows = std::uint64_t{(mask & 0x3u) | (mask & 0xCu) << 14} << (qx & 15);
    word = (qy & 15) >> 2;
    return rows << (16 * (qy & 3));
}

// The same for a row of quads from (cx, qy), quad q's mask in bits 4 q to 4 q + 3.
inline std::uint64_t QuadRowPlaces(int cx, int qy, std::uint64_t bits, int& word) {
    // Bits 4 q and 4 q + 1 (one row of quad q) to pixels 2 q and 2 q + 1, folded to 16.
    const auto row = [](std::uint64_t v) {
        v &= 0x3333333333333333ull;
        v = (v | v >> 2) & 0x0F0F0F0F0F0F0F0Full;
        v = (v | v >> 4) & 0x00FF00FF00FF00FFull;
        v = (v | v >> 8) & 0x0000FFFF0000FFFFull;
        const auto pixels = static_cast<std::uint32_t>(v | v >> 16);
        return (pixels | pixels >> 16) & 0xFFFFu;
    };
    const std::uint64_t top = RowPlaces(cx, qy, row(bits), word);
    return top | RowPlaces(cx, qy + 1, row(bits >> 2), word);
}

// Whether a draw's batches must be whole quads: its program reads derivatives, or an implicit
// LOD from a stage whose sample depends on it.
bool NeedsQuads(const shader::ShaderInfo& info, const TextureStage* stages) {
    if (info.usesDerivatives) return true;
    for (int s = 0; s < kTextureStages; ++s)
        if ((info.lodSamplers >> s) & 1u && stages && NeedsLod(stages[s])) return true;
    return false;
}

}  // namespace

QuadRasterizer::QuadRasterizer(const PixelContext& context) : ctx_(context) {
    job_.inputs = inputs_;
    job_.colorOut = colors_;
    job_.stages = ctx_.stages;
    const shader::ShaderInfo& info = ctx_.program->Info();
    quads_ = NeedsQuads(info, ctx_.stages);
    writesDepth_ = info.writesDepth;
    earlyDepth_ = ctx_.depthTest && !writesDepth_;
    depthBits_ = DepthPassBits(ctx_.depthFunc);
    passLess_ = (depthBits_ & 1) ? -1 : 0;
    passEqual_ = (depthBits_ & 2) ? -1 : 0;
    passGreater_ = (depthBits_ & 4) ? -1 : 0;
    passLanes_[0] = SplatI4(passLess_);
    passLanes_[1] = SplatI4(passEqual_);
    passLanes_[2] = SplatI4(passGreater_);
    // Components the program does not declare are never interpolated: they read (0, 0, 0, 1).
    for (shader::Lanes& in : inputs_)
        for (int c = 0; c < 4; ++c) std::fill_n(in.c[c], shader::kLanes, c == 3 ? 1.0f : 0.0f);
    for (shader::Lanes& out : colors_)
        for (int c = 0; c < 4; ++c) std::fill_n(out.c[c], shader::kLanes, 0.0f);
    for (int m = 0; m < 16; ++m)
        for (int i = 0; i < 4; ++i) {
            const int p = kPacking[m].pixel[i];
            packedOffset_[m][i] = static_cast<std::uint32_t>((p >> 1) * ctx_.pitch + (p & 1));
        }
    const StageLink& link = *ctx_.link;
    for (int v = 0; v < link.count; ++v)
        for (int c = 0; c < 4; ++c)
            if (link.varyings[v].mask & (1u << c))
                interpolated_[interpolatedCount_++] = {inputs_[link.varyings[v].psSlot].c[c],
                                                       2 + v * 4 + c};
}

// Whether the edge values of `tri` fit 32 bits at every pixel the 32-bit loop reaches over r.
// An edge function's extremes over the area are at its corners, and each term takes its own
// extreme there: the x term at one side, the y term at one end.
static bool EdgesFit32(const Triangle& tri, const Rect& r) {
    const int qx0 = r.x0 & ~1, qy0 = r.y0 & ~1;
    constexpr std::int64_t kLimit = std::int64_t{1} << 30;
    bool fits = true;
    for (int e = 0; e < 3; ++e) {
        const std::int64_t ax0 = tri.a[e] * qx0, ax1 = tri.a[e] * (r.x1 + 2);
        const std::int64_t by0 = tri.b[e] * qy0, by1 = tri.b[e] * (r.y1 + 1);
        const std::int64_t hi = tri.c[e] + std::max(ax0, ax1) + std::max(by0, by1);
        const std::int64_t lo = tri.c[e] + std::min(ax0, ax1) + std::min(by0, by1);
        fits &= hi < kLimit && lo > -kLimit;
    }
    return fits;
}

void QuadRasterizer::Draw(const Triangle& tri, const Plane* planes, Rect clip) {
    const Rect r{std::max(clip.x0, tri.bounds.x0), std::max(clip.y0, tri.bounds.y0),
                 std::min(clip.x1, tri.bounds.x1), std::min(clip.y1, tri.bounds.y1)};
    if (r.x0 >= r.x1 || r.y0 >= r.y1) return;
    if (count_ > 0 && job_.face != tri.face) Flush();
    job_.face = tri.face;
    // Small areas (almost every triangle of a model) have edge values that fit 32 bits at every
    // pixel the loop can reach, and take four pixels at a time; the rest stay in 64 bits. Setup
    // already knows it of a small triangle, whatever the tile. Packed batches take an area at
    // most four pixels wide by pixel rows; those read four depth values from a row's first
    // covered pixel on, so three past the area's last column must lie inside the clip (another
    // worker may be writing the next tile's) and the target, or, for a clip as wide as the
    // target, in the row below inside both.
    const int right = std::min(clip.x1, ctx_.pitch);
    const bool rowReadInside = r.x1 + 3 <= right || (clip.x0 == 0 && clip.x1 >= ctx_.pitch &&
                                                     r.y1 < std::min(clip.y1, ctx_.height));
    if (!tri.small && !EdgesFit32(tri, r))
        DrawQuads64(tri, planes, r);
    else if (!quads_ && r.x1 - r.x0 <= 4 && rowReadInside)
        DrawPixels(tri, planes, r);
    else if (r.x1 - (r.x0 & ~1) <= 4 && r.y1 - (r.y0 & ~1) <= 4)
        DrawQuadsSmall(tri, planes, r);
    else
        DrawQuads32(tri, planes, r);
}

// Pixels of the quad at (qx, qy) that lie inside `r`: bit p = dx + 2 dy.
static inline std::uint32_t InsideRect(const Rect& r, int qx, int qy) {
    std::uint32_t m = 0xF;
    if (qy < r.y0) m &= 0xC;
    if (qy + 1 >= r.y1) m &= 0x3;
    if (qx < r.x0) m &= 0xA;
    if (qx + 1 >= r.x1) m &= 0x5;
    return m;
}

void QuadRasterizer::StartRun(const Triangle& tri, const Plane* planes, int first) {
    assert(runCount_ < shader::kLanes &&
           "a batch's runs are never empty, so never more than its lanes");
    LaneRun& run = runs_[runCount_++];
    run.x0 = tri.x0;
    run.y0 = tri.y0;
    run.planes = planes;
    run.first = run.end = first;
}

// DepthPassesBits() on the four pixels of the quad at (qx, qy) that `mask` covers.
[[gnu::always_inline]] inline std::uint32_t QuadRasterizer::DepthTest(int qx, int qy, I4 depth,
                                                                      std::uint32_t mask) const {
    const std::uint16_t* row = ctx_.depth + static_cast<std::size_t>(qy) * ctx_.pitch + qx;
    if (qx + 1 < ctx_.pitch && qy + 1 < ctx_.height) {
        const I4 stored = WidenPairs(row, row + ctx_.pitch);
        return mask & SignMask(DepthPassing(depth, stored, SplatI4(passLess_), SplatI4(passEqual_),
                                            SplatI4(passGreater_)));
    }
    // At the target's last column or row only covered pixels are read.
    std::uint32_t pass = 0;
    for (int p = 0; p < 4; ++p)
        if (mask & (1u << p))
            pass |= static_cast<std::uint32_t>(
                        DepthPassesBits(depthBits_, static_cast<std::uint16_t>(LaneOf(depth, p)),
                                        row[(p >> 1) * ctx_.pitch + (p & 1)]))
                    << p;
    return pass;
}

// Inlined into the coverage loops: the triangle's depth plane and the batch state stay in
// registers from one quad to the next.
[[gnu::always_inline]] inline void QuadRasterizer::AddQuad(const Triangle& tri, const Plane* planes,
                                                           int qx, int qy, std::uint32_t mask) {
    int word;
    const std::uint64_t covered = QuadPlaces(qx, qy, mask, word);
    if (places_[word] & covered) Flush();
    const F4 x = SplatF4(static_cast<float>(qx)) + LoadF4(kQuadDx);
    const F4 y = SplatF4(static_cast<float>(qy)) + LoadF4(kQuadDy);
    const I4 depth = DepthAt(planes[0], x, y, tri.x0, tri.y0);
    if (earlyDepth_) {
        mask = DepthTest(qx, qy, depth, mask);
        if (!mask) return;
    }
    // Only the pixels that will be written hold their place: a failed test leaves the buffer
    // as a later triangle's test expects it.
    places_[word] |= QuadPlaces(qx, qy, mask, word);
    if (!quads_) {
        // The depth again at the packed positions rather than moved lane by lane: the same
        // operations on the same values as the quad's, so the same bits, and no trip through memory.
        const Packing& k = kPacking[mask];
        const F4 px = SplatF4(static_cast<float>(qx)) + LoadF4(k.dx),
                 py = SplatF4(static_cast<float>(qy)) + LoadF4(k.dy);
        int n = count_;
        bool open = n > 0 && runs_[runCount_ - 1].planes == planes;
        Pack(tri, planes, qx, qy, mask, px, py, DepthAt(planes[0], px, py, tri.x0, tri.y0),
             static_cast<std::size_t>(qy) * ctx_.pitch + qx, n, open);
        count_ = n;
        return;
    }
    // The count is read once: after the stores below the compiler could not keep it in a register.
    const int base = count_;
    if (base == 0 || runs_[runCount_ - 1].planes != planes) StartRun(tri, planes, base);
    count_ = base + 4;
    cover_ |= mask << base;
    StoreF4(posX_ + base, x);
    StoreF4(posY_ + base, y);
    StoreI4(laneDepth_ + base, depth);
    const std::size_t at = static_cast<std::size_t>(qy) * ctx_.pitch + qx;
    laneAt_[base] = at;
    laneAt_[base + 1] = at + 1;
    laneAt_[base + 2] = at + ctx_.pitch;
    laneAt_[base + 3] = at + ctx_.pitch + 1;
    if (base + 4 == shader::kLanes) Flush();
}

// Four packed lanes from lane n on: positions, D16 depth and the pixels' places in the target,
// the quad's first pixel at `at` and the rest found through the mask's offsets.
[[gnu::always_inline]] inline void QuadRasterizer::StoreLanes(int n, F4 x, F4 y, I4 z,
                                                              std::uint32_t mask, std::size_t at) {
    StoreF4(posX_ + n, x);
    StoreF4(posY_ + n, y);
    StoreI4(laneDepth_ + n, z);
    OffsetsFrom(laneAt_ + n, at, packedOffset_[mask]);
}

// A packed batch takes a covered quad's pixels (x, y and depth z in lane order, mask not
// empty) at its end without a branch on the mask: four lanes are written whatever the count,
// the lanes past the count are taken by the next pixels. A batch that overflows runs, and the
// rest opens the next one; the return value says so. The caller holds the batch's count (n)
// and whether its last run is this triangle's (open) in locals, kept in registers from one quad
// to the next: the batch's stores could alias the members.
[[gnu::always_inline]] inline bool QuadRasterizer::Pack(const Triangle& tri, const Plane* planes,
                                                        int qx, int qy, std::uint32_t mask, F4 x,
                                                        F4 y, I4 z, std::size_t at, int& n,
                                                        bool& open) {
    // Runs are never empty: at most one a lane.
    if (!open) {
        StartRun(tri, planes, n);
        open = true;
    }
    StoreLanes(n, x, y, z, mask, at);
    n += kPacking[mask].count;
    if (n < shader::kLanes) return false;
    count_ = n;
    Carry(tri, planes, qx, qy, mask);
    n = count_;
    open = n > 0;
    return true;
}

int QuadRasterizer::FlushFullBatch(const Triangle& tri, const Plane* planes) {
    const int extra = count_ - shader::kLanes;
    count_ = shader::kLanes;
    Flush();
    if (extra == 0) return 0;
    // All four lanes past the batch move, whatever the count: fixed-size copies the compiler
    // makes in a few moves instead of calls; the lanes past `extra` are the next pixels' to take.
    std::memcpy(posX_, posX_ + shader::kLanes, 4 * sizeof *posX_);
    std::memcpy(posY_, posY_ + shader::kLanes, 4 * sizeof *posY_);
    std::memcpy(laneDepth_, laneDepth_ + shader::kLanes, 4 * sizeof *laneDepth_);
    std::memcpy(laneAt_, laneAt_ + shader::kLanes, 4 * sizeof *laneAt_);
    count_ = extra;
    StartRun(tri, planes, 0);
    return extra;
}

void QuadRasterizer::Carry(const Triangle& tri, const Plane* planes, int qx, int qy,
                           std::uint32_t mask) {
    const int extra = FlushFullBatch(tri, planes);
    if (extra == 0) return;
    // The carried pixels are the quad's last ones; they hold their places in the new batch.
    for (int drop = kPacking[mask].count - extra; drop > 0; --drop) mask &= mask - 1;
    int word;
    const std::uint64_t held = QuadPlaces(qx, qy, mask, word);
    places_[word] |= held;
}

// A row of the packed form: one place test for the row's covered pixels (a collision runs the
// batch before any of them joins, which keeps every pixel after the earlier ones of its place),
// then each covered quad's depth test and pixels, without a branch per pixel. What a quad reads
// of the triangle and the context is copied into locals first: the batch's stores could alias
// them and would make the compiler load them again for every quad.
[[gnu::always_inline]] inline void QuadRasterizer::AddRowPacked(const Triangle& tri,
                                                                const Plane* planes, int cx, int qy,
                                                                std::uint64_t bits) {
    int word;
    const std::uint64_t covered = QuadRowPlaces(cx, qy, bits, word);
    if (places_[word] & covered) Flush();
    const Plane zPlane = planes[0];
    const float x0 = tri.x0, y0 = tri.y0;
    const bool test = earlyDepth_;
    const std::size_t rowAt = static_cast<std::size_t>(qy) * static_cast<std::size_t>(ctx_.pitch);
    const std::uint16_t* depthRow = test ? ctx_.depth + rowAt : nullptr;  // no depth buffer: null
    const I4 passLess = SplatI4(passLess_), passEqual = SplatI4(passEqual_),
             passGreater = SplatI4(passGreater_);
    const F4 fqy = SplatF4(static_cast<float>(qy));
    int n = count_;
    bool open = n > 0 && runs_[runCount_ - 1].planes == planes;
    std::uint64_t held = 0;  // the masks of the quads that joined, made places once
    while (bits) {
        const int q = std::countr_zero(bits) >> 2;
        std::uint32_t mask = static_cast<std::uint32_t>(bits >> (4 * q)) & 0xF;
        bits &= ~(std::uint64_t{0xF} << (4 * q));
        const int qx = cx + 2 * q;
        const F4 fqx = SplatF4(static_cast<float>(qx));
        // The covered pixels in lane order, and their depth, computed once: the test below runs
        // on the packed lanes, and only a quad that loses some of them to it packs again.
        const Packing* k = &kPacking[mask];
        F4 x = fqx + LoadF4(k->dx), y = fqy + LoadF4(k->dy);
        I4 z = DepthAt(zPlane, x, y, x0, y0);
        if (test) {
            // Every slot names a covered pixel, so no read leaves the target at its edges.
            const I4 stored = Gather16(depthRow + qx, packedOffset_[mask]);
            const std::uint32_t lanes = (1u << k->count) - 1;
            const std::uint32_t pass =
                SignMask(DepthPassing(z, stored, passLess, passEqual, passGreater)) & lanes;
            if (pass != lanes) [[unlikely]] {
                std::uint32_t kept = 0;
                for (int i = 0; i < k->count; ++i)
                    if (pass & (1u << i)) kept |= 1u << k->pixel[i];
                if (!kept) continue;
                mask = kept;
                k = &kPacking[mask];
                x = fqx + LoadF4(k->dx);
                y = fqy + LoadF4(k->dy);
                z = DepthAt(zPlane, x, y, x0, y0);
            }
        }
        held |= std::uint64_t{mask} << (4 * q);
        // A batch that ran has cleared its places; Pack() holds the carried pixels' own.
        if (Pack(tri, planes, qx, qy, mask, x, y, z, rowAt + static_cast<std::size_t>(qx), n, open))
            held = 0;
    }
    count_ = n;
    places_[word] |= QuadRowPlaces(cx, qy, held, word);
}

// Row by row: first the coverage of up to 16 quads of the row as four bits each, without a
// branch, then the covered quads in order. Whether a quad is covered is close to random from
// one quad to the next, so a branch on it would be mispredicted often.
void QuadRasterizer::DrawQuads32(const Triangle& tri, const Plane* planes, Rect r) {
    const int qx0 = r.x0 & ~1, qy0 = r.y0 & ~1;
    constexpr int kRowQuads = 16;
    for (int cx = qx0; cx < r.x1; cx += 2 * kRowQuads) {
        I4 row[3], stepX[3], stepY[3];
        for (int e = 0; e < 3; ++e) {
            const auto a = static_cast<std::int32_t>(tri.a[e]),
                       b = static_cast<std::int32_t>(tri.b[e]);
            const auto c = static_cast<std::int32_t>(tri.c[e] + tri.a[e] * cx + tri.b[e] * qy0);
            row[e] = MakeI4(c, c + a, c + b, c + a + b);
            stepX[e] = SplatI4(2 * a);
            stepY[e] = SplatI4(2 * b);
        }
        const int quads = std::min(kRowQuads, (r.x1 - cx + 1) / 2);
        // The pixels of the first and last quad of the chunk that lie left of r or right of it.
        std::uint64_t columns = ~std::uint64_t{0} >> (64 - 4 * quads);
        if (cx < r.x0) columns &= ~std::uint64_t{0x5};
        if (cx + 2 * quads > r.x1) columns &= ~(std::uint64_t{0xA} << (4 * (quads - 1)));
        for (int qy = qy0; qy < r.y1; qy += 2) {
            std::uint64_t bits = 0;
            I4 e0 = row[0], e1 = row[1], e2 = row[2];
            for (int q = 0; q < quads;
                 ++q, e0 = e0 + stepX[0], e1 = e1 + stepX[1], e2 = e2 + stepX[2])
                bits |= std::uint64_t{~SignMask(e0 | e1 | e2) & 0xF} << (4 * q);
            bits &= columns;
            if (qy < r.y0) bits &= 0xCCCCCCCCCCCCCCCCull;
            if (qy + 1 >= r.y1) bits &= 0x3333333333333333ull;
            if (!quads_) {
                if (bits) AddRowPacked(tri, planes, cx, qy, bits);
            } else {
                while (bits) {
                    const int q = std::countr_zero(bits) >> 2;
                    const auto mask = static_cast<std::uint32_t>(bits >> (4 * q)) & 0xF;
                    bits &= ~(std::uint64_t{0xF} << (4 * q));
                    AddQuad(tri, planes, cx + 2 * q, qy, mask);
                }
            }
            for (int e = 0; e < 3; ++e) row[e] = row[e] + stepY[e];
        }
    }
}

// DrawQuads32() for an area within 2 x 2 quads, the usual size of a model's triangle in a tile:
// the four quads' coverage at once, without the loops over chunks, rows and quads.
void QuadRasterizer::DrawQuadsSmall(const Triangle& tri, const Plane* planes, Rect r) {
    const int qx0 = r.x0 & ~1, qy0 = r.y0 & ~1;
    I4 top0{}, top1{}, bottom0{}, bottom1{};  // the quads' edge values ORed: negative where outside
    for (int e = 0; e < 3; ++e) {
        const auto a = static_cast<std::int32_t>(tri.a[e]), b = static_cast<std::int32_t>(tri.b[e]);
        const auto c = static_cast<std::int32_t>(tri.c[e] + tri.a[e] * qx0 + tri.b[e] * qy0);
        const I4 first = MakeI4(c, c + a, c + b, c + a + b), stepX = SplatI4(2 * a);
        const I4 below = first + SplatI4(2 * b);
        top0 = top0 | first;
        top1 = top1 | (first + stepX);
        bottom0 = bottom0 | below;
        bottom1 = bottom1 | (below + stepX);
    }
    // The pixels left of r, right of it, above and below, as DrawQuads32() masks them.
    std::uint64_t columns = r.x1 - qx0 > 2 ? 0xFF : 0xF;
    if (qx0 < r.x0) columns &= ~std::uint64_t{0x5};
    if (r.x1 - qx0 == 3) columns &= ~std::uint64_t{0xA0};
    if (r.x1 - qx0 == 1) columns &= ~std::uint64_t{0xA};
    std::uint64_t rows[2] = {
        ((~SignMask(top0) & 0xFu) | (~SignMask(top1) & 0xFu) << 4) & columns,
        ((~SignMask(bottom0) & 0xFu) | (~SignMask(bottom1) & 0xFu) << 4) & columns,
    };
    if (qy0 < r.y0) rows[0] &= 0xCC;
    const int rowCount = r.y1 - qy0 > 2 ? 2 : 1;
    if (qy0 + 2 * rowCount - 1 >= r.y1) rows[rowCount - 1] &= 0x33;
    for (int j = 0; j < rowCount; ++j) {
        std::uint64_t bits = rows[j];
        const int qy = qy0 + 2 * j;
        if (!quads_) {
            if (bits) AddRowPacked(tri, planes, qx0, qy, bits);
            continue;
        }
        while (bits) {
            const int q = std::countr_zero(bits) >> 2;
            const auto mask = static_cast<std::uint32_t>(bits >> (4 * q)) & 0xF;
            bits &= ~(std::uint64_t{0xF} << (4 * q));
            AddQuad(tri, planes, qx0 + 2 * q, qy, mask);
        }
    }
}

// Packed batches of an area at most four pixels wide (almost every triangle of a model in a
// tile covers one to four pixels): each row's four pixel centres are tested at once and join
// the batch as they are, with no quads to build and take apart. A row is what a quad row is
// to AddRowPacked(): one place test for its pixels, then their depth test, then the lanes.
// The depth test reads four stored values from the row's first covered pixel at once, so the
// caller keeps them inside the target (see Draw()).
void QuadRasterizer::DrawPixels(const Triangle& tri, const Plane* planes, Rect r) {
    const int x = r.x0;
    I4 e0, e1, e2, s0, s1, s2;
    {
        // In 32 bits from the row's first pixel on: the values at the four pixels fit (see
        // Draw()), and the sums wrap as the vector adds do. Column i adds i a as a and 2 a.
        const I4 odd = MakeI4(0, -1, 0, -1), right = MakeI4(0, 0, -1, -1);
        I4 e[3], step[3];
        for (int k = 0; k < 3; ++k) {
            const I4 a = SplatI4(static_cast<std::int32_t>(tri.a[k]));
            const auto c = static_cast<std::int32_t>(tri.c[k] + tri.a[k] * x + tri.b[k] * r.y0);
            e[k] = SplatI4(c) + (a & odd) + ((a + a) & right);
            step[k] = SplatI4(static_cast<std::int32_t>(tri.b[k]));
        }
        e0 = e[0], e1 = e[1], e2 = e[2], s0 = step[0], s1 = step[1], s2 = step[2];
    }
    const std::uint32_t columns = 0xFu >> (4 - (r.x1 - x));
    // DepthAt() with the y term made once a row: the same operations in the same order, so
    // the same bits.
    const Plane z = planes[0];
    const float zdy = z.dy, y0 = tri.y0;
    const F4 zf0 = SplatF4(z.f0), zdx = SplatF4(z.dx), fx0 = SplatF4(tri.x0);
    const F4 fx = SplatF4(static_cast<float>(x));
    constexpr float kColumns[4] = {0, 1, 2, 3};
    constexpr std::uint32_t kColumnOffsets[4] = {0, 1, 2, 3};
    const bool test = earlyDepth_;
    const std::uint16_t* depth = test ? ctx_.depth : nullptr;  // no depth buffer: null
    const std::size_t pitch = static_cast<std::size_t>(ctx_.pitch);
    std::size_t at = static_cast<std::size_t>(r.y0) * pitch + static_cast<std::size_t>(x);
    int n = count_;
    bool open = n > 0 && runs_[runCount_ - 1].planes == planes;
    for (int y = r.y0; y < r.y1; ++y, at += pitch, e0 = e0 + s0, e1 = e1 + s1, e2 = e2 + s2) {
        std::uint32_t mask = ~SignMask(e0 | e1 | e2) & columns;
        if (!mask) continue;
        int word;
        std::uint64_t held = RowPlaces(x, y, mask, word);
        if (places_[word] & held) {
            count_ = n;
            Flush();
            n = 0;
            open = false;
        }
        // A row of a convex area covers one span of pixels: its lanes are the span's pixels in
        // order, from the first one, as long as the depth test keeps them all.
        const int from = std::countr_zero(mask);
        int count = kRowPacking[mask].count;
        const F4 fy = SplatF4(static_cast<float>(y));
        const F4 down = SplatF4(zdy * (static_cast<float>(y) - y0));
        F4 px = SplatF4(static_cast<float>(x + from)) + LoadF4(kColumns);
        I4 pz = ToUnorm4(zf0 + zdx * (px - fx0) + down, 65535);
        std::size_t pixel = at + static_cast<std::size_t>(from);
        const std::uint32_t* offsets = kColumnOffsets;
        if (test) {
            const std::uint32_t lanes = (1u << count) - 1;
            const std::uint32_t pass =
                SignMask(DepthPassing(pz, WidenRow(depth + pixel), passLanes_[0], passLanes_[1],
                                      passLanes_[2])) &
                lanes;
            if (pass != lanes) [[unlikely]] {
                if (!pass) continue;
                mask = pass << from;
                held = RowPlaces(x, y, mask, word);
                const RowPacking& k = kRowPacking[mask];
                count = k.count;
                px = fx + LoadF4(k.dx);
                pz = ToUnorm4(zf0 + zdx * (px - fx0) + down, 65535);
                pixel = at;
                offsets = k.pixel;
            }
        }
        // Only the pixels that will be written hold their place, as in AddQuad().
        places_[word] |= held;
        if (!open) {
            StartRun(tri, planes, n);
            open = true;
        }
        StoreF4(posX_ + n, px);
        StoreF4(posY_ + n, fy);
        StoreI4(laneDepth_ + n, pz);
        OffsetsFrom(laneAt_ + n, pixel, offsets);
        n += count;
        if (n >= shader::kLanes) {
            count_ = n;
            CarryRow(tri, planes, x, y, mask);
            n = count_;
            open = n > 0;
        }
    }
    count_ = n;
}

// Carry() for a row of DrawPixels(): the carried pixels are the row's last ones.
void QuadRasterizer::CarryRow(const Triangle& tri, const Plane* planes, int x, int y,
                              std::uint32_t mask) {
    const int extra = FlushFullBatch(tri, planes);
    if (extra == 0) return;
    for (int drop = kRowPacking[mask].count - extra; drop > 0; --drop) mask &= mask - 1;
    int word;
    const std::uint64_t held = RowPlaces(x, y, mask, word);
    places_[word] |= held;
}

void QuadRasterizer::DrawQuads64(const Triangle& tri, const Plane* planes, Rect r) {
    const int qx0 = r.x0 & ~1, qy0 = r.y0 & ~1;
    const std::int64_t a0 = tri.a[0], a1 = tri.a[1], a2 = tri.a[2];
    const std::int64_t b0 = tri.b[0], b1 = tri.b[1], b2 = tri.b[2];
    // The most an edge function gains from a quad's first pixel to any of its four.
    const std::int64_t reach0 = std::max<std::int64_t>(a0, 0) + std::max<std::int64_t>(b0, 0);
    const std::int64_t reach1 = std::max<std::int64_t>(a1, 0) + std::max<std::int64_t>(b1, 0);
    const std::int64_t reach2 = std::max<std::int64_t>(a2, 0) + std::max<std::int64_t>(b2, 0);
    for (int qy = qy0; qy < r.y1; qy += 2) {
        std::int64_t e0 = tri.c[0] + a0 * qx0 + b0 * qy;
        std::int64_t e1 = tri.c[1] + a1 * qx0 + b1 * qy;
        std::int64_t e2 = tri.c[2] + a2 * qx0 + b2 * qy;
        for (int qx = qx0; qx < r.x1; qx += 2, e0 += 2 * a0, e1 += 2 * a1, e2 += 2 * a2) {
            if ((e0 + reach0 < 0 && a0 <= 0) || (e1 + reach1 < 0 && a1 <= 0) ||
                (e2 + reach2 < 0 && a2 <= 0))
                break;
            const std::int64_t o0 = e0 | e1 | e2;
            const std::int64_t o1 = (e0 + a0) | (e1 + a1) | (e2 + a2);
            const std::int64_t o2 = (e0 + b0) | (e1 + b1) | (e2 + b2);
            const std::int64_t o3 = (e0 + a0 + b0) | (e1 + a1 + b1) | (e2 + a2 + b2);
            const std::uint32_t mask = ((o0 >= 0 ? 1u : 0u) | (o1 >= 0 ? 2u : 0u) |
                                        (o2 >= 0 ? 4u : 0u) | (o3 >= 0 ? 8u : 0u)) &
                                       InsideRect(r, qx, qy);
            if (mask) AddQuad(tri, planes, qx, qy, mask);
        }
    }
}

// Perspective-correct inputs: a/w and 1/w are linear on screen; divide per pixel. A program
// that writes oDepth starts from the interpolated depth, so that a lane which does not write it
// keeps its own.
void QuadRasterizer::Interpolate() {
    for (int r = 0; r < runCount_; ++r)
        runs_[r].end = r + 1 < runCount_ ? runs_[r + 1].first : count_;
    LaneBatch batch;
    batch.posX = job_.posX;
    batch.posY = job_.posY;
    batch.runs = runs_;
    batch.runCount = runCount_;
    batch.inputs = interpolated_;
    batch.inputCount = interpolatedCount_;
    batch.depth = writesDepth_ ? job_.depthOut : nullptr;
    InterpolateLanes(batch);
}

void QuadRasterizer::Flush() {
    if (count_ == 0) {
        runCount_ = 0;
        return;
    }
    std::memcpy(job_.posX, posX_, sizeof job_.posX);
    std::memcpy(job_.posY, posY_, sizeof job_.posY);
    Interpolate();
    job_.count = count_;
    job_.coverMask = quads_ ? cover_ : (1u << count_) - 1;
    job_.killMask = 0;
    ctx_.program->RunPixels(*ctx_.constants, job_);
    Merge(job_.coverMask & ~job_.killMask);
    count_ = 0;
    runCount_ = 0;
    cover_ = 0;
    for (std::uint64_t& word : places_) word = 0;
}

void QuadRasterizer::Merge(std::uint32_t alive) {
    const int lanes = count_;
    // The usual packed batch (opaque 32-bit colour, depth tested as the pixels joined, no lane
    // killed): four lanes packed, then written, in one pass.
    if (!quads_ && !ctx_.blend.enabled && !writesDepth_ && ctx_.format == ColorFormat::X8R8G8B8 &&
        alive == (1u << lanes) - 1) {
        pixels_ += static_cast<std::uint64_t>(lanes);
        const shader::Lanes& c = colors_[0];
        std::uint32_t* const color = ctx_.color32;
        std::uint16_t* const depth = ctx_.depthWrite ? ctx_.depth : nullptr;  // none: null
        for (int base = 0; base < lanes; base += 4) {
            std::uint32_t packed[4];
            StoreI4(packed, ShiftLeft<24>(ToUnorm4(LoadF4(c.c[3] + base), 255)) |
                                ShiftLeft<16>(ToUnorm4(LoadF4(c.c[0] + base), 255)) |
                                ShiftLeft<8>(ToUnorm4(LoadF4(c.c[1] + base), 255)) |
                                ToUnorm4(LoadF4(c.c[2] + base), 255));
            const int end = std::min(4, lanes - base);
            for (int i = 0; i < end; ++i) color[laneAt_[base + i]] = packed[i];
            if (depth)
                for (int i = 0; i < end; ++i)
                    depth[laneAt_[base + i]] = static_cast<std::uint16_t>(laneDepth_[base + i]);
        }
        return;
    }
    // Without blending the colours are packed four at a time before the per-pixel part.
    std::uint32_t packed[shader::kLanes];
    if (!ctx_.blend.enabled) {
        const shader::Lanes& c = colors_[0];
        for (int base = 0; base < lanes; base += 4) {
            I4 v;
            if (ctx_.format == ColorFormat::X8R8G8B8)
                v = ShiftLeft<24>(ToUnorm4(LoadF4(c.c[3] + base), 255)) |
                    ShiftLeft<16>(ToUnorm4(LoadF4(c.c[0] + base), 255)) |
                    ShiftLeft<8>(ToUnorm4(LoadF4(c.c[1] + base), 255)) |
                    ToUnorm4(LoadF4(c.c[2] + base), 255);
            else
                v = ShiftLeft<11>(ToUnorm4(LoadF4(c.c[0] + base), 31)) |
                    ShiftLeft<5>(ToUnorm4(LoadF4(c.c[1] + base), 63)) |
                    ToUnorm4(LoadF4(c.c[2] + base), 31);
            StoreI4(packed + base, v);
        }
    }
    if (!ctx_.blend.enabled && !writesDepth_ && ctx_.format == ColorFormat::X8R8G8B8) {
        MergeOpaque32(alive, packed);
        return;
    }
    for (std::uint32_t left = alive; left; left &= left - 1) {
        const int l = std::countr_zero(left);
        const std::size_t at = laneAt_[l];
        if (ctx_.depthTest) {
            auto z = static_cast<std::uint16_t>(laneDepth_[l]);
            if (writesDepth_) {
                z = QuantizeDepth(job_.depthOut[l]);
                if (!DepthPassesBits(depthBits_, z, ctx_.depth[at])) continue;
            }
            if (ctx_.depthWrite) ctx_.depth[at] = z;
        }
        ++pixels_;
        if (!ctx_.blend.enabled) {
            if (ctx_.format == ColorFormat::X8R8G8B8)
                ctx_.color32[at] = packed[l];
            else
                ctx_.color16[at] = static_cast<std::uint16_t>(packed[l]);
            continue;
        }
        const float src[4] = {colors_[0].c[0][l], colors_[0].c[1][l], colors_[0].c[2][l],
                              colors_[0].c[3][l]};
        float dst[4];
        float out[4];
        if (ctx_.format == ColorFormat::X8R8G8B8) {
            DecodeArgb(ctx_.color32[at], dst);
            BlendColor(ctx_.blend, src, dst, out);
            ctx_.color32[at] = EncodeArgb(out);
        } else {
            DecodeR5G6B5(ctx_.color16[at], dst);
            BlendColor(ctx_.blend, src, dst, out);
            ctx_.color16[at] = EncodeR5G6B5(out);
        }
    }
}

// The common case: no blending, depth already tested as the pixels joined, 32-bit colour.
// Quads go whole when they can: lanes of a quad are its pixels row by row, as the target
// stores them.
void QuadRasterizer::MergeOpaque32(std::uint32_t alive, const std::uint32_t* packed) {
    pixels_ += static_cast<std::uint64_t>(CountLanes(alive));
    if (!quads_) {
        // No lane killed (the usual case): every lane in order, without finding each one.
        if (alive == (1u << count_) - 1) {
            if (ctx_.depthWrite)
                for (int l = 0; l < count_; ++l) {
                    ctx_.color32[laneAt_[l]] = packed[l];
                    ctx_.depth[laneAt_[l]] = static_cast<std::uint16_t>(laneDepth_[l]);
                }
            else
                for (int l = 0; l < count_; ++l) ctx_.color32[laneAt_[l]] = packed[l];
            return;
        }
        for (std::uint32_t left = alive; left; left &= left - 1) {
            const int l = std::countr_zero(left);
            ctx_.color32[laneAt_[l]] = packed[l];
            if (ctx_.depthWrite) ctx_.depth[laneAt_[l]] = static_cast<std::uint16_t>(laneDepth_[l]);
        }
        return;
    }
    const std::size_t pitch = static_cast<std::size_t>(ctx_.pitch);
    for (int base = 0; base < count_; base += 4) {
        const std::uint32_t m = (alive >> base) & 0xF;
        if (!m) continue;
        const std::size_t at = laneAt_[base];
        const std::uint32_t* colour = packed + base;
        const std::uint32_t* depth = laneDepth_ + base;
        std::uint32_t* c = ctx_.color32 + at;
        std::uint16_t* z = ctx_.depthWrite ? ctx_.depth + at : nullptr;  // no depth buffer: null
        if (m == 0xF) {
            std::memcpy(c, colour, 2 * sizeof *c);
            std::memcpy(c + pitch, colour + 2, 2 * sizeof *c);
            if (ctx_.depthWrite) {
                const std::uint32_t top = depth[0] | depth[1] << 16,
                                    bottom = depth[2] | depth[3] << 16;
                std::memcpy(z, &top, sizeof top);
                std::memcpy(z + pitch, &bottom, sizeof bottom);
            }
            continue;
        }
        for (int p = 0; p < 4; ++p) {
            if (!(m & (1u << p))) continue;
            const std::size_t offset = (p >> 1) * pitch + (p & 1);
            c[offset] = colour[p];
            if (ctx_.depthWrite) z[offset] = static_cast<std::uint16_t>(depth[p]);
        }
    }
}

}  // namespace dev::raster
