// oracle_raster.h: a brute-force rasteriser to check the device's fast one against.
//
// It shares no code with the device: every pixel centre (i, j) of the target is tested against
// the triangle in double precision, with "top" and "left" edges found from their geometry
// (where the third vertex lies) rather than from the winding. Positions should be on the
// 1/256-pixel grid, where the arithmetic here is exact.
#pragma once

#include <cmath>
#include <vector>

namespace oracle {

struct Point {
    double x = 0, y = 0;
};

// A centre exactly on an edge belongs to the triangle when the edge is a top edge (horizontal,
// the triangle below it) or a left edge (not horizontal, the triangle to its right).
inline bool OwnsEdgePixels(Point a, Point b, Point c) {
    if (a.y == b.y) return c.y > a.y;
    const double side = (c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x);
    return side * (b.y - a.y) > 0;
}

// 1 where pixel (i, j) of a width x height target is covered, row-major.
inline std::vector<int> Coverage(int width, int height, Point p0, Point p1, Point p2) {
    std::vector<int> out(static_cast<std::size_t>(width) * height, 0);
    const Point v[3] = {p0, p1, p2};
    const double area = (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
    if (area == 0) return out;
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            bool inside = true;
            for (int e = 0; e < 3 && inside; ++e) {
                const Point a = v[e], b = v[(e + 1) % 3], c = v[(e + 2) % 3];
                // Positive on the same side of edge ab as the third vertex.
                const double s = ((b.x - a.x) * (j - a.y) - (b.y - a.y) * (i - a.x)) *
                                 ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
                if (s < 0 || (s == 0 && !OwnsEdgePixels(a, b, c))) inside = false;
            }
            out[static_cast<std::size_t>(j) * width + i] = inside ? 1 : 0;
        }
    return out;
}

// Clip-space triangle (x, y, z, w per vertex) seen through a full-target viewport: the
// barycentric weights, in clip space, of the point that pixel centre (i, j) sees, found without
// clipping. The point is visible when all three weights are >= 0, w > 0 and 0 <= z <= w.
struct HomogeneousSample {
    double b[3] = {};
    double x = 0, y = 0, z = 0, w = 0;
    bool valid = false;
};

inline HomogeneousSample SampleClipTriangle(const double v[3][4], int width, int height, int i,
                                            int j) {
    const double nx = (i / (width * 0.5)) - 1.0, ny = 1.0 - (j / (height * 0.5));
    // Solve sum b_k (x_k - nx w_k) = 0, sum b_k (y_k - ny w_k) = 0, sum b_k = 1.
    double m[3][4];
    for (int k = 0; k < 3; ++k) {
        m[0][k] = v[k][0] - nx * v[k][3];
        m[1][k] = v[k][1] - ny * v[k][3];
        m[2][k] = 1.0;
    }
    m[0][3] = 0;
    m[1][3] = 0;
    m[2][3] = 1;
    for (int col = 0; col < 3; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 3; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
        if (std::fabs(m[pivot][col]) < 1e-12) return {};
        for (int c = 0; c < 4; ++c) std::swap(m[col][c], m[pivot][c]);
        for (int r = 0; r < 3; ++r) {
            if (r == col) continue;
            const double f = m[r][col] / m[col][col];
            for (int c = 0; c < 4; ++c) m[r][c] -= f * m[col][c];
        }
    }
    HomogeneousSample s;
    for (int k = 0; k < 3; ++k) s.b[k] = m[k][3] / m[k][k];
    s.x = s.b[0] * v[0][0] + s.b[1] * v[1][0] + s.b[2] * v[2][0];
    s.y = s.b[0] * v[0][1] + s.b[1] * v[1][1] + s.b[2] * v[2][1];
    s.z = s.b[0] * v[0][2] + s.b[1] * v[1][2] + s.b[2] * v[2][2];
    s.w = s.b[0] * v[0][3] + s.b[1] * v[1][3] + s.b[2] * v[2][3];
    s.valid = true;
    return s;
}

}  // namespace oracle
