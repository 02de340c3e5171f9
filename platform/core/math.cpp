/*
 * Inverts a 4x4 matrix by row-reducing it beside an identity matrix, whose half then holds the
 * inverse.
 */
#include "core/math.h"

namespace core {

bool Invert(const Mat4& a, Mat4& out) {
    // Gauss-Jordan with partial pivoting in double, rounded once at the end.
    double w[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            w[i][j] = a.m[i][j];
            w[i][j + 4] = (i == j) ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(w[r][c]) > std::fabs(w[pivot][c])) pivot = r;
        if (w[pivot][c] == 0.0) return false;
        if (pivot != c)
            for (int j = 0; j < 8; ++j) std::swap(w[c][j], w[pivot][j]);
        const double inv = 1.0 / w[c][c];
        for (int j = 0; j < 8; ++j) w[c][j] *= inv;
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            // Copied first, because the loop overwrites w[r][c] when j reaches c.
            const double f = w[r][c];
            for (int j = 0; j < 8; ++j) w[r][j] -= f * w[c][j];
        }
    }
    // Written only after every pivot was found, so a false return leaves out unchanged and out may
    // be the same matrix as a.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out.m[i][j] = static_cast<float>(w[i][j + 4]);
    return true;
}

}  // namespace core
