/*
 * Turns a scalar field, negative inside, into a triangle mesh of its zero surface. The field is
 * sampled once per grid corner; cells with mixed signs get a vertex, and grid edges with a sign
 * change get a quad joining the four cells around them. The vertices are then smoothed and moved
 * back onto the field's surface, and the quads are split into triangles last, when the positions
 * are final. A separate check tests the topology of a mesh from its indices and vertex count
 * alone.
 */
#include "surface_nets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace chargen {

namespace {

constexpr double kGradientStep = 0.25;

// Central differences, costing six field calls per point. The step is in the same units as the
// positions, so details much smaller than it are blurred.
Point Gradient(const Field& field, const Point& p) {
    const double h = kGradientStep;
    return {(field(p[0] + h, p[1], p[2]) - field(p[0] - h, p[1], p[2])) / (2 * h),
            (field(p[0], p[1] + h, p[2]) - field(p[0], p[1] - h, p[2])) / (2 * h),
            (field(p[0], p[1], p[2] + h) - field(p[0], p[1], p[2] - h)) / (2 * h)};
}

double Dist2(const Point& a, const Point& b) {
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

}  // namespace

// Points towards growing values, which is outwards for a field that is negative inside. Where the
// gradient vanishes it falls back to +Y rather than divide by zero.
Point FieldNormal(const Field& field, const Point& p) {
    const Point g = Gradient(field, p);
    const double len = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    if (len == 0) return {0, 1, 0};
    return {g[0] / len, g[1] / len, g[2] / len};
}

// Newton steps along the gradient. Dividing by its squared length allows for fields that are not
// true distances: for f = 2(x - 3) at x = 5, the step is 4 * 2 / 4 = 2 and lands on x = 3. A
// nearly flat gradient stops the loop, since the step would blow up.
void ProjectOntoSurface(const Field& field, Point& p) {
    for (int step = 0; step < 4; ++step) {
        const double f = field(p[0], p[1], p[2]);
        const Point gr = Gradient(field, p);
        const double g2 = gr[0] * gr[0] + gr[1] * gr[1] + gr[2] * gr[2];
        if (g2 < 1e-12) break;
        for (int d = 0; d < 3; ++d) p[d] -= f * gr[d] / g2;
    }
}

// Each directed edge must occur once and have its reverse, which means two faces per edge with
// matching winding. Euler's count must then be 2: a tetrahedron gives 4 - 6 + 4 = 2, a torus 0.
// Vertices that no triangle uses still count and make the check fail, as does an empty mesh.
bool IsClosedSphere(const FieldMesh& mesh) {
    std::vector<std::uint64_t> edges;
    edges.reserve(mesh.triangles.size());
    for (size_t f = 0; f + 2 < mesh.triangles.size(); f += 3)
        for (int e = 0; e < 3; ++e) {
            const std::uint64_t a = mesh.triangles[f + e], b = mesh.triangles[f + (e + 1) % 3];
            if (a == b) return false;
            // Start vertex in the high half, end vertex in the low half, so sorting brings repeats
            // together and swapping the halves gives the reverse edge.
            edges.push_back(a << 32 | b);
        }
    std::sort(edges.begin(), edges.end());
    for (size_t i = 0; i < edges.size(); ++i) {
        if (i > 0 && edges[i] == edges[i - 1]) return false;
        const std::uint64_t reverse = (edges[i] & 0xFFFFFFFFu) << 32 | edges[i] >> 32;
        if (!std::binary_search(edges.begin(), edges.end(), reverse)) return false;
    }
    const long long v = static_cast<long long>(mesh.positions.size());
    const long long e = static_cast<long long>(edges.size() / 2);
    const long long f = static_cast<long long>(mesh.triangles.size() / 3);
    return v - e + f == 2;
}

// The cell size must be positive and the box should enclose the surface with room to spare, as
// edges on the grid's border produce no quads.
FieldMesh MeshField(const Field& field, Point lo, Point hi, double cell) {
    int n[3];
    // Rounded up, so the grid may reach past hi: a span of 10 with cell 4 gives 3 cells, 4 samples
    // and an end at 12.
    for (int a = 0; a < 3; ++a) n[a] = static_cast<int>(std::ceil((hi[a] - lo[a]) / cell));
    const int sx = n[0] + 1, sy = n[1] + 1, sz = n[2] + 1;
    auto sampleIndex = [&](int i, int j, int k) {
        return (static_cast<size_t>(k) * sy + j) * sx + i;
    };
    auto corner = [&](int i, int j, int k) {
        return Point{lo[0] + i * cell, lo[1] + j * cell, lo[2] + k * cell};
    };

    std::vector<double> values(static_cast<size_t>(sx) * sy * sz);
    for (int k = 0; k < sz; ++k)
        for (int j = 0; j < sy; ++j)
            for (int i = 0; i < sx; ++i) {
                const Point c = corner(i, j, k);
                values[sampleIndex(i, j, k)] = field(c[0], c[1], c[2]);
            }
    // A value of exactly zero counts as outside; the cell loop below uses the same test, and both
    // must agree for quads to find their vertices.
    auto inside = [&](int i, int j, int k) { return values[sampleIndex(i, j, k)] < 0; };

    // One vertex per crossed cell, at the mean of its edge crossings.
    FieldMesh mesh;
    auto cellIndex = [&](int i, int j, int k) {
        return (static_cast<size_t>(k) * n[1] + j) * n[0] + i;
    };
    std::vector<int> cellVertex(static_cast<size_t>(n[0]) * n[1] * n[2], -1);
    // Corner numbers are bit masks: bit 0 steps in x, bit 1 in y, bit 2 in z. Each pair differs in
    // one bit, four edges per axis.
    static constexpr int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                          {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (int k = 0; k < n[2]; ++k)
        for (int j = 0; j < n[1]; ++j)
            for (int i = 0; i < n[0]; ++i) {
                double v[8];
                Point p[8];
                int insideCount = 0;
                for (int c = 0; c < 8; ++c) {
                    const int ci = i + (c & 1), cj = j + ((c >> 1) & 1), ck = k + ((c >> 2) & 1);
                    v[c] = values[sampleIndex(ci, cj, ck)];
                    p[c] = corner(ci, cj, ck);
                    insideCount += v[c] < 0;
                }
                // With both signs present, at least one cell edge is crossed, so the division by
                // crossings below is never by zero.
                if (insideCount == 0 || insideCount == 8) continue;
                Point sum{0, 0, 0};
                int crossings = 0;
                for (const auto& e : kEdges) {
                    const double a = v[e[0]], b = v[e[1]];
                    if ((a < 0) == (b < 0)) continue;
                    // Linear zero crossing: a = -1 and b = 3 give t = 0.25. The signs differ, so a
                    // - b cannot be zero.
                    const double t = a / (a - b);
                    for (int d = 0; d < 3; ++d)
                        sum[d] += p[e[0]][d] + (p[e[1]][d] - p[e[0]][d]) * t;
                    ++crossings;
                }
                cellVertex[cellIndex(i, j, k)] = static_cast<int>(mesh.positions.size());
                mesh.positions.push_back(
                    {sum[0] / crossings, sum[1] / crossings, sum[2] / crossings});
            }

    // One quad per crossed grid edge, from the four cells around it. With u, v the two axes after
    // the edge's axis a, the cell order (u-1,v-1), (u,v-1), (u,v), (u-1,v) turns clockwise seen
    // from +a; reverse it when the outside lies towards -a.
    std::vector<std::array<std::uint32_t, 4>> quads;
    for (int k = 0; k < sz; ++k)
        for (int j = 0; j < sy; ++j)
            for (int i = 0; i < sx; ++i)
                for (int a = 0; a < 3; ++a) {
                    int g[3] = {i, j, k};
                    int end[3] = {i, j, k};
                    end[a] += 1;
                    if (end[a] >= (a == 0 ? sx : a == 1 ? sy : sz)) continue;
                    const bool in0 = inside(g[0], g[1], g[2]);
                    if (in0 == inside(end[0], end[1], end[2])) continue;
                    const int u = (a + 1) % 3, w = (a + 2) % 3;
                    // An edge on the border lacks some of its four surrounding cells, and reading
                    // them would go out of range.
                    if (g[u] < 1 || g[w] < 1 || g[u] >= n[u] || g[w] >= n[w]) continue;
                    static constexpr int kAround[4][2] = {{-1, -1}, {0, -1}, {0, 0}, {-1, 0}};
                    std::array<std::uint32_t, 4> q{};
                    bool complete = true;
                    for (int c = 0; c < 4; ++c) {
                        int cc[3] = {g[0], g[1], g[2]};
                        cc[u] += kAround[c][0];
                        cc[w] += kAround[c][1];
                        const int vtx = cellVertex[cellIndex(cc[0], cc[1], cc[2])];
                        if (vtx < 0) complete = false;
                        q[c] = static_cast<std::uint32_t>(vtx);
                    }
                    if (!complete) continue;
                    // Swapping two opposite corners turns 0, 1, 2, 3 into 0, 3, 2, 1, which
                    // reverses the winding and keeps the same diagonals.
                    if (!in0) std::swap(q[1], q[3]);
                    quads.push_back(q);
                }

    // Relax towards the neighbours' mean, then pull each vertex back onto the surface.
    std::vector<std::vector<std::uint32_t>> neighbours(mesh.positions.size());
    for (const auto& q : quads)
        for (int c = 0; c < 4; ++c) {
            auto& list = neighbours[q[c]];
            // Neighbours are the corners along the quad's sides, not across it. Adjacent quads
            // share a side, so without the check a neighbour would be listed twice and weigh
            // double in the mean.
            for (std::uint32_t other : {q[(c + 1) % 4], q[(c + 3) % 4]}) {
                bool seen = false;
                for (std::uint32_t x : list) seen = seen || x == other;
                if (!seen) list.push_back(other);
            }
        }
    for (int pass = 0; pass < 3; ++pass) {
        // Means are read from the old positions and written to a copy, so the result does not
        // depend on vertex order.
        std::vector<Point> next = mesh.positions;
        for (size_t vi = 0; vi < next.size(); ++vi) {
            if (neighbours[vi].empty()) continue;
            Point mean{0, 0, 0};
            for (std::uint32_t o : neighbours[vi])
                for (int d = 0; d < 3; ++d) mean[d] += mesh.positions[o][d];
            for (int d = 0; d < 3; ++d)
                next[vi][d] = 0.5 * mesh.positions[vi][d] + 0.5 * mean[d] / neighbours[vi].size();
        }
        mesh.positions = next;
        for (Point& p : mesh.positions) ProjectOntoSurface(field, p);
    }

    // Split each quad along its shorter diagonal; both halves keep the quad's turning sense.
    for (const auto& q : quads) {
        const auto& P = mesh.positions;
        // The choice uses the smoothed positions, and a tie takes the 0-2 diagonal.
        if (Dist2(P[q[0]], P[q[2]]) <= Dist2(P[q[1]], P[q[3]])) {
            mesh.triangles.insert(mesh.triangles.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
        } else {
            mesh.triangles.insert(mesh.triangles.end(), {q[0], q[1], q[3], q[1], q[2], q[3]});
        }
    }
    return mesh;
}

}  // namespace chargen
