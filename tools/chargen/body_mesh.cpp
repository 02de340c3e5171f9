#include "body_mesh.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "surface_nets.h"

namespace chargen {

namespace {

// Width, in field units, over which a joint hands a vertex from one bone to the next.
constexpr double kWeightBlend = 18;
// Weights are whole millionths so that the six printed decimals add up to exactly 1.
constexpr int kWeightUnits = 1000000;
constexpr int kMinWeightUnits = 2000;

bool Related(const std::vector<Bone>& bones, int a, int b) {
    return a == b || bones[a].parent == b || bones[b].parent == a;
}

std::vector<Influence> WeighVertex(const std::vector<Bone>& bones, const std::vector<Primitive>& prims,
                                   const Point& p) {
    std::vector<double> dist(prims.size());
    size_t nearest = 0;
    for (size_t i = 0; i < prims.size(); ++i) {
        dist[i] = PrimitiveDistance(prims[i], p[0], p[1], p[2]);
        if (dist[i] < dist[nearest]) nearest = i;
    }
    // Only the nearest bone and its direct neighbours in the tree may pull on a vertex: a hand
    // resting beside a thigh must never follow the leg.
    const int home = prims[nearest].bone;
    std::vector<double> perBone(bones.size(), 0.0);
    for (size_t i = 0; i < prims.size(); ++i) {
        const int b = prims[i].bone;
        if (!Related(bones, home, b)) continue;
        const double delta = dist[i] - dist[nearest];
        if (delta >= kWeightBlend) continue;
        const double f = 1 - delta / kWeightBlend;
        perBone[b] = std::max(perBone[b], f * f);
    }
    std::vector<Influence> list;
    for (size_t b = 0; b < bones.size(); ++b)
        if (perBone[b] > 0) list.push_back({static_cast<int>(b), static_cast<float>(perBone[b])});
    std::stable_sort(list.begin(), list.end(),
                     [](const Influence& x, const Influence& y) { return x.weight > y.weight; });
    if (list.size() > kMaxInfluences) list.resize(kMaxInfluences);

    double sum = 0;
    for (const Influence& in : list) sum += in.weight;
    std::vector<int> units;
    for (const Influence& in : list)
        units.push_back(static_cast<int>(std::lround(in.weight / sum * kWeightUnits)));
    // Drop negligible influences, give the remainder to the strongest one.
    std::vector<Influence> out;
    for (size_t i = 0; i < list.size(); ++i)
        if (i == 0 || units[i] >= kMinWeightUnits) out.push_back({list[i].bone, 0});
    int assigned = 0;
    for (size_t i = 1; i < out.size(); ++i) {
        int u = 0;
        for (size_t j = 0; j < list.size(); ++j)
            if (list[j].bone == out[i].bone) u = units[j];
        out[i].weight = static_cast<float>(u) / kWeightUnits;
        assigned += u;
    }
    out[0].weight = static_cast<float>(kWeightUnits - assigned) / kWeightUnits;
    return out;
}

core::Vec2 SkinTexCoord(const Point& p, const Point& headCentre) {
    // Front projection of the head; the back of the head maps onto the texture's plain side
    // columns so no face feature shows through behind.
    double u = (p[0] - kFaceLeft) / (kFaceRight - kFaceLeft);
    double v = (kFaceTop - p[1]) / (kFaceTop - kFaceBottom);
    if (p[2] > headCentre[2]) u = p[0] < headCentre[0] ? 0.0 : 1.0;
    u = std::clamp(u, 0.01, 0.99);
    v = std::clamp(v, 0.01, 0.99);
    return {static_cast<float>(u), static_cast<float>(v)};
}

}  // namespace

BodyMesh BuildBodyMesh(const std::vector<Bone>& bones, const std::vector<Primitive>& prims) {
    const Field field = [&](double x, double y, double z) { return BodyField(prims, x, y, z); };
    // Shift the grid by fractions of a cell until the mesh comes out as one clean closed surface;
    // the shifts are fixed, so every run takes the same one.
    FieldMesh raw;
    for (int attempt = 0;; ++attempt) {
        const double s = kCellSize * ((attempt * 0.381966) - static_cast<int>(attempt * 0.381966));
        raw = MeshField(field, {-200 - s, -12 - s * 0.5, -120 - s * 0.75}, {200, 730, 100}, kCellSize);
        assert(attempt < 64 && "no grid shift gives a closed body surface");
        if (IsClosedSphere(raw)) break;
    }

    BodyMesh mesh;
    const Point headCentre{0, 634, -2};
    for (const Point& p : raw.positions) {
        mesh.positions.push_back({static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
        const Point n = FieldNormal(field, p);
        mesh.normals.push_back({static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])});
        mesh.texCoords.push_back(SkinTexCoord(p, headCentre));
        mesh.influences.push_back(WeighVertex(bones, prims, p));
    }
    mesh.triangles = raw.triangles;
    for (size_t f = 0; f + 2 < raw.triangles.size(); f += 3) {
        Point c{0, 0, 0};
        for (int k = 0; k < 3; ++k)
            for (int d = 0; d < 3; ++d) c[d] += raw.positions[raw.triangles[f + k]][d] / 3;
        size_t nearest = 0;
        double best = 1e9;
        for (size_t i = 0; i < prims.size(); ++i) {
            const double d = PrimitiveDistance(prims[i], c[0], c[1], c[2]);
            if (d < best) {
                best = d;
                nearest = i;
            }
        }
        mesh.faceMaterials.push_back(prims[nearest].material);
    }
    return mesh;
}

}  // namespace chargen
