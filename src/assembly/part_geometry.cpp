/*
 * Turns a placed mesh into the measurements the planner works from. The points are moved to model
 * space first, and the box, centroid, axes, lengths and hull are then all derived from those moved
 * points, so the transform is applied just once.
 */
#include "assembly/part_geometry.h"

#include <algorithm>
#include <cmath>

namespace tf {

namespace {

// Eigenvectors of a symmetric 3 x 3 matrix by Jacobi rotations, largest eigenvalue first.
void PrincipalAxes(glm::dmat3 a, std::array<Vec3, 3>& axes) {
    glm::dmat3 v(1.0);
    for (int sweep = 0; sweep < 32; ++sweep) {
        double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        if (off < 1e-24) break;
        for (int p = 0; p < 2; ++p) {
            for (int q = p + 1; q < 3; ++q) {
                if (std::abs(a[p][q]) < 1e-30) continue;
                // The smaller root for the tangent keeps each turn within 45 degrees. For diagonal
                // entries 2 and 2 with 1 between them, theta is 0, t is 1 and the diagonal becomes
                // 1 and 3.
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                const double t =
                    (theta >= 0 ? 1 : -1) / (std::abs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                glm::dmat3 r(1.0);
                r[p][p] = c;
                r[q][q] = c;
                r[q][p] = s;   // column q, row p
                r[p][q] = -s;  // column p, row q
                a = glm::transpose(r) * a * r;
                v = v * r;
            }
        }
    }
    std::array<int, 3> order{0, 1, 2};
    std::sort(order.begin(), order.end(), [&](int x, int y) { return a[x][x] > a[y][y]; });
    for (int k = 0; k < 3; ++k)
        axes[k] = Normalized(Vec3(v[order[k]]));
}

}  // namespace

PartGeometry MakePartGeometry(std::string name, const Mesh& mesh, const Mat4& world) {
    PartGeometry g;
    g.name = std::move(name);
    g.points.reserve(mesh.positions.size());
    for (const Vec3& p : mesh.positions)
        g.points.push_back(Vec3(world * Vec4(p, 1)));
    // A mirroring transform turns the triangles inside out; turn them back.
    const bool mirrored = glm::determinant(glm::mat3(world)) < 0;
    for (const SubMesh& sm : mesh.submeshes) {
        // The indices still fit because `points` keeps the order of mesh.positions; a trailing
        // incomplete triple is dropped.
        for (std::size_t i = 0; i + 2 < sm.indices.size(); i += 3) {
            std::array<std::uint32_t, 3> t{sm.indices[i], sm.indices[i + 1], sm.indices[i + 2]};
            if (mirrored) std::swap(t[1], t[2]);
            g.triangles.push_back(t);
        }
    }
    // Without points there is no first point to start the box from and no count to divide by, so
    // the defaults stay.
    if (g.points.empty()) return g;
    g.lo = g.hi = g.points[0];
    glm::dvec3 sum(0);
    for (const Vec3& p : g.points) {
        g.lo = glm::min(g.lo, p);
        g.hi = glm::max(g.hi, p);
        sum += glm::dvec3(p);
    }
    const glm::dvec3 mean = sum / static_cast<double>(g.points.size());
    g.centroid = Vec3(mean);
    // Left undivided by the count, since scaling changes neither the axes nor their order.
    glm::dmat3 cov(0.0);
    for (const Vec3& p : g.points) {
        const glm::dvec3 d = glm::dvec3(p) - mean;
        cov += glm::outerProduct(d, d);
    }
    PrincipalAxes(cov, g.axes);
    // These are measured extents, while the axes are ordered by variance, so the lengths need not
    // descend.
    for (int k = 0; k < 3; ++k) {
        float lo = 1e30f, hi = -1e30f;
        for (const Vec3& p : g.points) {
            const float s = glm::dot(p, g.axes[k]);
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }
        g.lengths[k] = hi - lo;
    }
    g.hull = ConvexHull(g.points);
    return g;
}

}  // namespace tf
