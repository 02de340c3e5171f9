// device.h: the software graphics device, the one engine under every drawing operation.
//
// The device knows render targets, textures, shaders and vertex layouts; it does not know
// windows, files or models. A draw takes everything it needs in one DrawState (zero means
// default), runs the vertex program over the vertices, clips, sets up and rasterises triangles
// under the Direct3D 9 rules, runs the pixel program over 2 x 2 quads and merges into the target.
// Work is split over the device's own worker threads; a frame is the same bits for any count.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "device/raster/draw_state.h"

namespace dev {

// One draw of a list: DrawIndexed's arguments.
struct IndexedDraw {
    const DrawState* state = nullptr;
    const void* vertices = nullptr;
    int vertexCount = 0;
    const VertexLayout* layout = nullptr;
    const std::uint32_t* indices = nullptr;
    int triangleCount = 0;
};

// Totals since the device was made. The times are wall-clock nanoseconds spent in each phase of
// DrawIndexed (vertex programs; clip, setup and binning; raster, pixel programs and merge).
struct DrawStats {
    std::uint64_t vertices = 0, triangles = 0, pixels = 0;
    std::uint64_t vertexNanos = 0, setupNanos = 0, pixelNanos = 0;
};

class Device {
public:
    explicit Device(int threads = 0);  // 0: one per core, at most 8 (PLATFORM_THREADS overrides)
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Indexed triangle list. Returns 0, or -1 (logged) when the state cannot draw (no target,
    // no shaders, a layout that lacks an input the vertex program declares).
    int DrawIndexed(const DrawState& state, const void* vertices, int vertexCount,
                    const VertexLayout& layout, const std::uint32_t* indices, int triangleCount);
    // The draws in order, as that many DrawIndexed calls would draw them (the same pixels and
    // results, the same log lines; a bad index's line comes after the other draws' checks), with
    // each phase run once for each stretch of draws into one target: a frame of a few small draws
    // then waits for its slowest worker three times, not three times a draw. Each draw names its
    // own state and constants. `results`, when given, gets each draw's 0 or -1; returns -1 when
    // any draw was refused.
    int DrawIndexedList(const IndexedDraw* draws, int count, int* results = nullptr);

    // RenderTarget::Clear over the workers, in bands of rows: the same pixels, sooner.
    void Clear(RenderTarget& target, int left, int top, int right, int bottom, std::uint32_t argb,
               float z);

    int Threads() const;
    const DrawStats& Stats() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace dev
