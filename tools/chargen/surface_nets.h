// surface_nets.h: turns a signed distance field into a closed triangle mesh.
//
// One vertex per grid cell that the surface crosses, one quad per crossed grid edge; the quads of
// neighbouring cells share their vertices, so the result has no cracks by construction. Vertices
// are then relaxed and pulled back onto the surface so the triangles are even.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace chargen {

using Point = std::array<double, 3>;
using Field = std::function<double(double, double, double)>;

struct FieldMesh {
    std::vector<Point> positions;
    std::vector<std::uint32_t> triangles;  // clockwise seen from outside (field > 0)
};

// Samples `field` on a grid of `cell`-sized cubes over [lo, hi]; the surface must not touch the
// box's border.
FieldMesh MeshField(const Field& field, Point lo, Point hi, double cell);

// True when every edge is shared by exactly two faces running it in opposite directions and the
// surface is a single sphere-like piece (V - E + F = 2). Surface nets can pinch where a grid face
// sees the surface twice; the caller then tries a shifted grid.
bool IsClosedSphere(const FieldMesh& mesh);

// Moves p onto the zero set of the field along the gradient (a few Newton steps).
void ProjectOntoSurface(const Field& field, Point& p);

// The field's gradient by central differences, normalised; outward at the surface.
Point FieldNormal(const Field& field, const Point& p);

}  // namespace chargen
