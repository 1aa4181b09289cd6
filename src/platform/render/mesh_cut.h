// Cutting closed meshes by planes. A CutHull is an object's own copy of its mesh made ready
// for cutting: every per-vertex array full, and one extra submesh at the end that collects
// the caps of every cut (drawn with the cut-surface material). Splitting a hull by a plane
// gives the two closed hulls on either side, the cut capped with flat triangles whose
// vertices carry a normal along the plane's, a tangent and a uv made from the plane.
//
// Vertices on cut edges take every attribute (position, normal, tangent, uv, colour)
// interpolated along the edge. Splitting never touches the hull it is given, so a shared
// mesh asset stays as it is.
//
// Cost: linear in the hull's vertices and triangles, plus the cap triangulation, which is
// about quadratic in the number of points on the cut (a few hundred for a detailed model).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/render/mesh.h"
#include "platform/scene/math.h"

namespace tf {

struct CutHull {
    Mesh mesh;  // the last submesh holds the caps
    bool Empty() const { return mesh.TriangleCount() == 0; }
};

// The hull of a mesh: a copy with normals, tangents and uv made or padded where missing or
// short (colours too, when there are any), triangles with an index out of range dropped,
// and an empty cap submesh appended.
CutHull MakeCutHull(const Mesh& mesh);

// How the caps look: uv = position on the plane (metres) times uvScale, and the colour of
// their vertices when the mesh has colours.
struct CapStyle {
    float uvScale = 1;
    Color color{1, 1, 1, 1};
};

struct CutHalves {
    CutHull front;  // the side the plane's normal points to
    CutHull back;
};

// Splits the hull by the plane through `point` with `normal` (the hull's own frame). A
// plane that misses the mesh, or only touches it (a face lying in the plane), leaves one
// half empty and the other a copy of the hull. Without `cap` the halves are left open. A
// zero or non-finite normal or point counts as a miss (everything in front).
CutHalves SplitHull(const CutHull& hull, Vec3 point, Vec3 normal, bool cap = true,
                    const CapStyle& style = {});

// Triangulates polygons in the plane: `loops` index into `points`; outer boundaries run
// counter-clockwise, holes clockwise, and each hole lies inside an outer boundary. Every
// point of a loop is used (points on straight stretches too, so no edge gets a T-junction).
// Appends triangles, counter-clockwise, to `out`. Loops that cannot be made sense of are
// fanned rather than dropped.
void TriangulatePolygons(std::span<const Vec2> points,
                         std::span<const std::vector<std::uint32_t>> loops,
                         std::vector<std::uint32_t>& out);

// Signed volume enclosed by the mesh's triangles (positive when they face outwards).
float EnclosedVolume(const Mesh& mesh);

}  // namespace tf
