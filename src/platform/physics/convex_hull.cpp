/*
 * Builds the hull of a point cloud with Bullet, copies out its corners and sums the volume over
 * its faces. Too few points, values that are not finite and flat clouds end in an empty result.
 */
#include "platform/physics/convex_hull.h"

#include <LinearMath/btConvexHullComputer.h>

namespace tf {

std::optional<HullPoints> ComputeHullPoints(std::span<const Vec3> points) {
    if (points.size() < 4) return std::nullopt;
    for (const Vec3& p : points) {
        if (!IsFinite(p)) return std::nullopt;
    }
    btConvexHullComputer computer;
    // Bullet reads the floats in place, stepping by sizeof(Vec3), so x, y and z must lie next to
    // each other. The two zeros mean no shrinking.
    computer.compute(&points[0].x, static_cast<int>(sizeof(Vec3)), static_cast<int>(points.size()),
                     0, 0);
    if (computer.vertices.size() < 4 || computer.faces.size() < 4) return std::nullopt;
    HullPoints hull;
    hull.vertices.reserve(static_cast<std::size_t>(computer.vertices.size()));
    for (int i = 0; i < computer.vertices.size(); ++i) {
        const btVector3& v = computer.vertices[i];
        hull.vertices.emplace_back(v.x(), v.y(), v.z());
    }
    // Each face fanned from its first corner, against the first vertex.
    const glm::dvec3 origin(hull.vertices[0]);
    double volume = 0;
    for (int f = 0; f < computer.faces.size(); ++f) {
        const btConvexHullComputer::Edge* first = &computer.edges[computer.faces[f]];
        const glm::dvec3 a = glm::dvec3(hull.vertices[first->getSourceVertex()]) - origin;
        const btConvexHullComputer::Edge* e = first->getNextEdgeOfFace();
        // For a face 0, 1, 2, 3 the edges 1-2 and 2-3 give triangles 0-1-2 and 0-2-3; edge 3-0
        // ends the walk.
        for (int guard = 0; e->getTargetVertex() != first->getSourceVertex() && guard < 1024;
             ++guard) {
            const glm::dvec3 b = glm::dvec3(hull.vertices[e->getSourceVertex()]) - origin;
            const glm::dvec3 c = glm::dvec3(hull.vertices[e->getTargetVertex()]) - origin;
            volume += glm::dot(a, glm::cross(b, c));
            e = e->getNextEdgeOfFace();
        }
    }
    // Each triple product is six times a signed tetrahedron volume; the absolute value makes the
    // winding irrelevant.
    hull.volume = static_cast<float>(std::abs(volume) / 6.0);
    if (!(hull.volume > 0)) return std::nullopt;
    return hull;
}

}  // namespace tf
