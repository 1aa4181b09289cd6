/*
 * Turns a question about two solids into one on a plane: triangles of both parts are projected
 * across the motion, and each keeps its depth along the motion as a linear function of the plane
 * point. BlocksAlong collects the other part's faces first and files them in a grid by bounding
 * box. It then takes the moving part's leading faces, clips each to the candidates from its cells
 * and compares depths at the corners of the overlap. The first overlap that blocks ends the
 * search.
 */
#include "assembly/blocking.h"

#include <algorithm>
#include <cmath>

namespace tf {

namespace {

using V2 = glm::dvec2;

// Twice the signed area of the triangle 0, a, b. It is positive when b lies anticlockwise of a, so
// it also tells on which side of an edge a point lies.
double Cross(V2 a, V2 b) {
    return a.x * b.y - a.y * b.x;
}

// A face seen along the motion: its corners on the plane (anticlockwise), their depths
// along the motion, and the depth as a linear function of the plane point.
struct Flat {
    V2 p[3];
    double depth0 = 0;  // depth at p[0]
    V2 gradient{0};     // change of depth per unit of plane
    V2 lo{0}, hi{0};

    double Depth(V2 q) const { return depth0 + glm::dot(q - p[0], gradient); }
};

// Projects the faces of `g` whose outward normal points along `sign` x direction.
std::vector<Flat> Faces(const PartGeometry& g, glm::dvec3 u, glm::dvec3 v, glm::dvec3 d,
                        double sign, double minArea) {
    std::vector<Flat> out;
    for (const auto& t : g.triangles) {
        const glm::dvec3 a(g.points[t[0]]), b(g.points[t[1]]), c(g.points[t[2]]);
        const glm::dvec3 n = glm::cross(b - a, c - a);
        const double len = glm::length(n);
        // Drops triangles without area, then those edge-on or facing the wrong way. n is not
        // normalised, so the limit is scaled by its length and amounts to a cosine of 1e-6.
        if (len <= 0 || sign * glm::dot(n, d) <= 1e-6 * len) continue;
        Flat f;
        const glm::dvec3 q[3] = {a, b, c};
        double depth[3];
        for (int k = 0; k < 3; ++k) {
            f.p[k] = V2(glm::dot(q[k], u), glm::dot(q[k], v));
            depth[k] = glm::dot(q[k], d);
        }
        // Twice the triangle's area on the plane. Faces looking back along the motion come out
        // negative; swapping two corners together with their depths gives the anticlockwise order
        // that Clip and the gradient need.
        double area = Cross(f.p[1] - f.p[0], f.p[2] - f.p[0]);
        if (std::abs(area) < minArea) continue;  // edge-on
        if (area < 0) {
            std::swap(f.p[1], f.p[2]);
            std::swap(depth[1], depth[2]);
            area = -area;
        }
        // Solve [e1 e2]^T g = [dd1 dd2] for the gradient.
        const V2 e1 = f.p[1] - f.p[0], e2 = f.p[2] - f.p[0];
        const double d1 = depth[1] - depth[0], d2 = depth[2] - depth[0];
        f.gradient = V2((d1 * e2.y - d2 * e1.y) / area, (e1.x * d2 - e2.x * d1) / area);
        f.depth0 = depth[0];
        f.lo = glm::min(f.p[0], glm::min(f.p[1], f.p[2]));
        f.hi = glm::max(f.p[0], glm::max(f.p[1], f.p[2]));
        out.push_back(f);
    }
    return out;
}

// Clips the convex polygon `poly` to the anticlockwise triangle `t`.
void Clip(std::vector<V2>& poly, const Flat& t, std::vector<V2>& scratch) {
    // Each edge cuts away what lies to its right, so after three passes only the overlap is left.
    for (int e = 0; e < 3 && !poly.empty(); ++e) {
        const V2 a = t.p[e], b = t.p[(e + 1) % 3];
        scratch.clear();
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const V2 p = poly[i], q = poly[(i + 1) % poly.size()];
            const double sp = Cross(b - a, p - a), sq = Cross(b - a, q - a);
            if (sp >= 0) scratch.push_back(p);
            // p and q lie on different sides here, so the divisor is not zero: sp = 3 and sq = -1
            // put the crossing 3/4 of the way from p to q.
            if ((sp >= 0) != (sq >= 0)) scratch.push_back(p + (q - p) * (sp / (sp - sq)));
        }
        poly.swap(scratch);
    }
}

double Area(const std::vector<V2>& poly) {
    double a = 0;
    for (std::size_t i = 0; i < poly.size(); ++i)
        a += Cross(poly[i], poly[(i + 1) % poly.size()]);
    return 0.5 * a;
}

// A uniform grid of cells over the plane, listing the faces whose box meets each cell.
class Grid {
public:
    Grid(const std::vector<Flat>& faces, V2 lo, V2 hi) : lo_(lo) {
        const double count = static_cast<double>(faces.size());
        // About one cell per face: 100 faces give 10 x 10 cells, and the grid stops growing at 64
        // x 64.
        n_ = std::clamp(static_cast<int>(std::sqrt(count)), 1, 64);
        // The floor keeps the scale finite when the box has no width or height.
        const V2 size = glm::max(hi - lo, V2(1e-12));
        scale_ = V2(n_) / size;
        cells_.resize(static_cast<std::size_t>(n_ * n_));
        for (std::size_t i = 0; i < faces.size(); ++i) {
            const auto [x0, y0] = Cell(faces[i].lo);
            const auto [x1, y1] = Cell(faces[i].hi);
            for (int y = y0; y <= y1; ++y) {
                for (int x = x0; x <= x1; ++x)
                    cells_[static_cast<std::size_t>(y * n_ + x)].push_back(static_cast<int>(i));
            }
        }
    }
    std::pair<int, int> Cell(V2 p) const {
        const V2 c = (p - lo_) * scale_;
        // Points outside the box land in a border cell, so the result is a valid index for At.
        return {std::clamp(static_cast<int>(c.x), 0, n_ - 1),
                std::clamp(static_cast<int>(c.y), 0, n_ - 1)};
    }
    const std::vector<int>& At(int x, int y) const {
        return cells_[static_cast<std::size_t>(y * n_ + x)];
    }

private:
    V2 lo_;
    V2 scale_{1};
    int n_ = 1;
    std::vector<std::vector<int>> cells_;
};

}  // namespace

bool BlocksAlong(const PartGeometry& moving, const PartGeometry& other, Vec3 direction,
                 float tolerance) {
    const glm::dvec3 d = glm::normalize(glm::dvec3(direction));
    // The helper must not be parallel to d, or the cross product vanishes. When d.x is 0.6 or more
    // in size, d.y is at most 0.8, so the y axis will do.
    const glm::dvec3 helper = std::abs(d.x) < 0.6 ? glm::dvec3(1, 0, 0) : glm::dvec3(0, 1, 0);
    const glm::dvec3 u = glm::normalize(glm::cross(d, helper));
    const glm::dvec3 v = glm::cross(d, u);
    const double tol = tolerance;
    const double minArea = tol * tol;
    const std::vector<Flat> back = Faces(other, u, v, d, -1, minArea);
    if (back.empty()) return false;
    V2 lo = back[0].lo, hi = back[0].hi;
    for (const Flat& f : back) {
        lo = glm::min(lo, f.lo);
        hi = glm::max(hi, f.hi);
    }
    const std::vector<Flat> front = Faces(moving, u, v, d, 1, minArea);
    const Grid grid(back, lo, hi);
    // Holds the last front face each back face was tested against. A back face listed in several
    // cells is thus tested once per front face, with no clearing in between.
    std::vector<int> seen(back.size(), -1);
    std::vector<V2> poly, scratch;
    for (std::size_t i = 0; i < front.size(); ++i) {
        const Flat& a = front[i];
        if (a.hi.x <= lo.x + tol || a.hi.y <= lo.y + tol || a.lo.x >= hi.x - tol ||
            a.lo.y >= hi.y - tol)
            continue;
        const auto [x0, y0] = grid.Cell(a.lo);
        const auto [x1, y1] = grid.Cell(a.hi);
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                for (int k : grid.At(x, y)) {
                    if (seen[k] == static_cast<int>(i)) continue;
                    seen[k] = static_cast<int>(i);
                    const Flat& b = back[k];
                    if (b.hi.x <= a.lo.x || b.lo.x >= a.hi.x || b.hi.y <= a.lo.y ||
                        b.lo.y >= a.hi.y)
                        continue;
                    poly.assign(a.p, a.p + 3);
                    Clip(poly, b, scratch);
                    if (poly.size() < 3 || Area(poly) <= minArea) continue;
                    // The difference of two linear depths is greatest at a corner of the overlap,
                    // so the corners suffice. With a tolerance of 0.001, a face 0.0005 behind
                    // still blocks and one 0.002 behind does not.
                    for (const V2& q : poly) {
                        // Ahead, or level with it: a face already touching head-on blocks.
                        if (b.Depth(q) - a.Depth(q) > -tol) return true;
                    }
                }
            }
        }
    }
    return false;
}

}  // namespace tf
