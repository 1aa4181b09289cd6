// One part of an assembly as the planner sees it: its triangles in the model's space, its
// box, its principal axes and its convex hull.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/physics/convex_sweep.h"
#include "platform/render/mesh.h"
#include "platform/scene/math.h"

namespace tf {

struct PartGeometry {
    std::string name;
    std::vector<Vec3> points;                             // model space, metres
    std::vector<std::array<std::uint32_t, 3>> triangles;  // outward: cross(b - a, c - a)
    Vec3 lo{0}, hi{0};                                    // box around the points
    Vec3 centroid{0};                                     // of the points
    // Principal axes of the points, longest spread first, with the part's full length along
    // each (unit vectors, right-handed order not guaranteed).
    std::array<Vec3, 3> axes{Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
    Vec3 lengths{0};
    ConvexHull hull{std::span<const Vec3>{}};

    // Length of the part's box diagonal.
    float Size() const { return glm::length(hi - lo); }
};

// The geometry of `mesh` placed by `world` (a point p of the mesh is at world * p).
PartGeometry MakePartGeometry(std::string name, const Mesh& mesh, const Mat4& world);

}  // namespace tf
