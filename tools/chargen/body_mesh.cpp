#include "body_mesh.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <map>
#include <utility>

#include "surface_nets.h"

namespace chargen {

namespace {

// Width, in field units, over which a joint hands a vertex from one bone to the next.
constexpr double kWeightBlend = 30;
// Weights are whole millionths so that the six printed decimals add up to exactly 1.
constexpr int kWeightUnits = 1000000;
constexpr int kMinWeightUnits = 2000;

bool Related(const std::vector<Bone>& bones, int a, int b) {
    return a == b || bones[a].parent == b || bones[b].parent == a;
}

std::vector<Influence> WeighVertex(const std::vector<Bone>& bones,
                                   const std::vector<Primitive>& prims, const Point& p) {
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

double MaterialDistance(const std::vector<Primitive>& prims, int material, const Point& p) {
    double best = 1e9;
    for (const Primitive& prim : prims)
        if (prim.material == material)
            best = std::min(best, PrimitiveDistance(prim, p[0], p[1], p[2]));
    return best;
}

int NearestMaterial(const std::vector<Primitive>& prims, const Point& p) {
    size_t nearest = 0;
    double best = 1e9;
    for (size_t i = 0; i < prims.size(); ++i) {
        const double d = PrimitiveDistance(prims[i], p[0], p[1], p[2]);
        if (d < best) best = d, nearest = i;
    }
    return prims[nearest].material;
}

// Cuts the faces where the material changes along the line where the two materials' shapes are
// equally near, so sleeves, hair line and shoes end in a clean curve instead of the grid's
// zigzag. New vertices on an edge are shared by both faces of that edge, so the surface stays
// closed. Returns the material of every resulting face.
std::vector<int> SplitAtMaterialBorders(FieldMesh& mesh, const Field& field,
                                        const std::vector<Primitive>& prims) {
    std::vector<int> label;
    for (const Point& p : mesh.positions) label.push_back(NearestMaterial(prims, p));
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> edgeVertex;
    auto addVertex = [&](Point p) {
        ProjectOntoSurface(field, p);
        mesh.positions.push_back(p);
        return static_cast<std::uint32_t>(mesh.positions.size() - 1);
    };
    auto split = [&](std::uint32_t a, std::uint32_t b) {
        const auto key = std::make_pair(std::min(a, b), std::max(a, b));
        const auto found = edgeVertex.find(key);
        if (found != edgeVertex.end()) return found->second;
        const Point pa = mesh.positions[key.first], pb = mesh.positions[key.second];
        const int la = label[key.first], lb = label[key.second];
        const double ga = MaterialDistance(prims, la, pa) - MaterialDistance(prims, lb, pa);
        const double gb = MaterialDistance(prims, la, pb) - MaterialDistance(prims, lb, pb);
        // Keep away from the corners: a cut too close to a vertex leaves a sliver face.
        const double t = std::clamp(ga - gb != 0 ? ga / (ga - gb) : 0.5, 0.2, 0.8);
        const std::uint32_t v = addVertex({pa[0] + (pb[0] - pa[0]) * t, pa[1] + (pb[1] - pa[1]) * t,
                                           pa[2] + (pb[2] - pa[2]) * t});
        edgeVertex[key] = v;
        return v;
    };

    std::vector<std::uint32_t> tris;
    std::vector<int> materials;
    auto emit = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, int material) {
        tris.insert(tris.end(), {a, b, c});
        materials.push_back(material);
    };
    const std::vector<std::uint32_t> old = mesh.triangles;
    for (size_t f = 0; f + 2 < old.size(); f += 3) {
        const std::uint32_t c[3] = {old[f], old[f + 1], old[f + 2]};
        const int l[3] = {label[c[0]], label[c[1]], label[c[2]]};
        if (l[0] == l[1] && l[1] == l[2]) {
            emit(c[0], c[1], c[2], l[0]);
        } else if (l[0] != l[1] && l[1] != l[2] && l[0] != l[2]) {
            // Three materials meet: fan around the middle.
            Point mid{0, 0, 0};
            for (std::uint32_t v : c)
                for (int d = 0; d < 3; ++d) mid[d] += mesh.positions[v][d] / 3;
            const std::uint32_t m[3] = {split(c[0], c[1]), split(c[1], c[2]), split(c[2], c[0])};
            const std::uint32_t centre = addVertex(mid);
            for (int k = 0; k < 3; ++k) {
                emit(c[k], m[k], centre, l[k]);
                emit(m[k], c[(k + 1) % 3], centre, l[(k + 1) % 3]);
            }
        } else {
            // Corner k differs from the other two (a, b): a small triangle for k and a quad.
            const int k = l[0] != l[1] && l[0] != l[2] ? 0 : l[1] != l[0] ? 1 : 2;
            const std::uint32_t ck = c[k], ca = c[(k + 1) % 3], cb = c[(k + 2) % 3];
            const std::uint32_t mka = split(ck, ca), mbk = split(cb, ck);
            emit(ck, mka, mbk, l[k]);
            emit(mka, ca, cb, l[(k + 1) % 3]);
            emit(mka, cb, mbk, l[(k + 1) % 3]);
        }
    }
    mesh.triangles = tris;
    return materials;
}

}  // namespace

BodyMesh BuildBodyMesh(const std::vector<Bone>& bones, const std::vector<Primitive>& prims) {
    const Field field = [&](double x, double y, double z) { return BodyField(prims, x, y, z); };
    // Shift the grid by fractions of a cell until the mesh comes out as one clean closed surface;
    // the shifts are fixed, so every run takes the same one.
    FieldMesh raw;
    for (int attempt = 0;; ++attempt) {
        const double s = kCellSize * ((attempt * 0.381966) - static_cast<int>(attempt * 0.381966));
        raw = MeshField(field, {-200 - s, -12 - s * 0.5, -120 - s * 0.75}, {200, 730, 100},
                        kCellSize);
        assert(attempt < 64 && "no grid shift gives a closed body surface");
        if (IsClosedSphere(raw)) break;
    }

    const std::vector<int> faceMaterials = SplitAtMaterialBorders(raw, field, prims);

    BodyMesh mesh;
    const Point headCentre{0, 632, -2};
    for (const Point& p : raw.positions) {
        mesh.positions.push_back(
            {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
        const Point n = FieldNormal(field, p);
        mesh.normals.push_back(
            {static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2])});
        mesh.texCoords.push_back(SkinTexCoord(p, headCentre));
        mesh.influences.push_back(WeighVertex(bones, prims, p));
    }
    mesh.triangles = raw.triangles;
    mesh.faceMaterials = faceMaterials;
    return mesh;
}

}  // namespace chargen
