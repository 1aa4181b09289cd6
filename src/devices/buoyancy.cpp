/*
 * Floats a body by pushing at a set of sample points in each physics step. SetUp, run from Start
 * and tried again by FixedUpdate until a Rigidbody exists, spreads the points over the collider's
 * bounds, may filter and thin them, and divides the full lift among those left. FixedUpdate takes
 * each point to world space, asks GetWaterLevel for the height there and applies lift and damping
 * together. The points are kept in body space, so they follow the body without a new SetUp.
 */
#include "devices/buoyancy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/mesh.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(Buoyancy);

namespace {

constexpr float kRayFrom = 1000;  // metres above or beside a point that rays start from

bool Contains(const Bounds& b, Vec3 p) {
    const Vec3 lo = b.Min(), hi = b.Max();
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

std::string OneDecimal(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// Whether the segment from `from` along unit `dir` for `length` meets the triangle.
bool MeetsTriangle(Vec3 from, Vec3 dir, float length, Vec3 a, Vec3 b, Vec3 c) {
    // The Möller-Trumbore test: u and v are the barycentric coordinates of the hit, t its distance
    // along dir.
    const Vec3 e1 = b - a, e2 = c - a;
    const Vec3 p = glm::cross(dir, e2);
    const float det = glm::dot(e1, p);
    // Refuses a ray parallel to the triangle and a triangle without area. The absolute value lets
    // both faces count.
    if (std::abs(det) < 1e-12f) return false;
    const float inv = 1 / det;
    const Vec3 s = from - a;
    const float u = glm::dot(s, p) * inv;
    if (u < 0 || u > 1) return false;
    const Vec3 q = glm::cross(s, e1);
    const float v = glm::dot(dir, q) * inv;
    if (v < 0 || u + v > 1) return false;
    const float t = glm::dot(e2, q) * inv;
    return t >= 0 && t <= length;
}

}  // namespace

// Stops at the first direction that meets nothing. Crossings are not counted, so a hollow shut in
// on all six sides is inside; a mesh without triangles holds no point.
bool InsideMesh(const Mesh& mesh, Vec3 point) {
    static constexpr Vec3 kAxes[] = {{0, 1, 0}, {0, -1, 0}, {-1, 0, 0},
                                     {1, 0, 0}, {0, 0, 1},  {0, 0, -1}};
    for (const Vec3& axis : kAxes) {
        const Vec3 from = point + axis * kRayFrom;
        bool met = false;
        for (const SubMesh& sub : mesh.submeshes) {
            for (std::size_t i = 0; i + 2 < sub.indices.size() && !met; i += 3) {
                const std::uint32_t a = sub.indices[i], b = sub.indices[i + 1],
                                    c = sub.indices[i + 2];
                if (a >= mesh.positions.size() || b >= mesh.positions.size() ||
                    c >= mesh.positions.size())
                    continue;
                met = MeetsTriangle(from, -axis, kRayFrom, mesh.positions[a], mesh.positions[b],
                                    mesh.positions[c]);
            }
            if (met) break;
        }
        if (!met) return false;
    }
    return true;
}

// With x at 0, 1, 3 and 7 and a limit of 2, 0 and 1 become 0.5, then 0.5 and 3 become 1.75,
// leaving 1.75 and 7. Midpoints are unweighted, so a point already merged counts once.
void ThinSamples(std::vector<Vec3>& points, int limit) {
    if (limit < 2 || points.size() < 3 || points.size() <= static_cast<std::size_t>(limit)) return;
    // Each point keeps its nearest partner among the later points, so that a merge costs
    // a pass over the points instead of a search over every pair. Merged-away points are
    // marked, not erased, so that the order of pairs stays that of the original list.
    const std::size_t n = points.size();
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<bool> alive(n, true);
    std::vector<std::size_t> partner(n, kNone);
    std::vector<float> reach(n, INFINITY);  // distance to the partner
    auto dist2 = [&](std::size_t a, std::size_t b) { return glm::distance(points[a], points[b]); };
    auto findPartner = [&](std::size_t i) {
        partner[i] = kNone;
        reach[i] = INFINITY;
        for (std::size_t j = i + 1; j < n; ++j) {
            if (!alive[j]) continue;
            const float d = dist2(i, j);
            // Strictly less, so the earliest of equally near points stays the partner.
            if (d < reach[i]) {
                reach[i] = d;
                partner[i] = j;
            }
        }
    };
    for (std::size_t i = 0; i < n; ++i)
        findPartner(i);
    std::size_t left = n;
    while (left > static_cast<std::size_t>(limit)) {
        std::size_t best = kNone;
        for (std::size_t i = 0; i < n; ++i)
            if (alive[i] && partner[i] != kNone && (best == kNone || reach[i] < reach[best]))
                best = i;
        // Reached when no pair has a finite distance, as with NaN coordinates; without the break
        // kNone would be used as an index.
        if (best == kNone) break;
        const std::size_t gone = partner[best];
        points[best] = (points[best] + points[gone]) * 0.5f;
        alive[gone] = false;
        --left;
        findPartner(best);
        for (std::size_t k = 0; k < n; ++k) {
            if (!alive[k] || k == best) continue;
            // These distances were measured to a point that has moved or gone. A partner always
            // comes later in the list, so of the rest only points before best can gain from its
            // new place.
            if (partner[k] == best || partner[k] == gone) {
                findPartner(k);
            } else if (k < best) {
                const float d = dist2(k, best);
                if (d < reach[k] || (d == reach[k] && best < partner[k])) {
                    reach[k] = d;
                    partner[k] = best;
                }
            }
        }
    }
    std::vector<Vec3> kept;
    kept.reserve(left);
    for (std::size_t i = 0; i < n; ++i)
        if (alive[i]) kept.push_back(points[i]);
    points = std::move(kept);
}

void Buoyancy::Reflect(TypeBuilder& t) {
    t.Field<&Buoyancy::waterColliders>("waterColliders");
    t.Field<&Buoyancy::density>("density");
    t.Field<&Buoyancy::slicesPerAxis>("slicesPerAxis");
    t.Field<&Buoyancy::isConcave>("isConcave");
    t.Field<&Buoyancy::voxelsLimit>("voxelsLimit");
    t.Field<&Buoyancy::waterLevel>("waterLevel");
}

void Buoyancy::Start() {
    SetUp();
}

std::vector<Vec3> Buoyancy::InsideMesh(const std::vector<Vec3>& points, const Collider& collider,
                                       const Mesh& mesh) const {
    // Every point stays in the body's own space; the test looks at it from the mesh's
    // space, which is the body's own when the collider sits on the body's object.
    const Transform& body = GetTransform();
    const Transform& shape = collider.GetTransform();
    std::vector<Vec3> inside;
    for (const Vec3& p : points) {
        const Vec3 local =
            &shape == &body ? p : shape.InverseTransformPoint(body.TransformPoint(p));
        // The qualifier is needed: the method of the same name hides the free function here.
        if (tf::InsideMesh(mesh, local)) inside.push_back(p);
    }
    return inside;
}

void Buoyancy::SetUp() {
    Rigidbody* rb = GetBehaviour<Rigidbody>();
    // isInit stays false without a body, which makes FixedUpdate try again.
    if (!rb) return;
    isInit = true;
    forces.clear();
    if (!(density > 0) || !std::isfinite(density)) {
        Log::Error("Buoyancy " + Owner().Path() + ": density " + Log::Number(density) +
                   " is refused (it must be above 0); using 500");
        density = 500;
    }
    Collider* collider = Owner().GetBehaviourInChildren<Collider>();
    if (!collider) {
        MeshCollider& added = Owner().AddBehaviour<MeshCollider>();
        added.convex = true;  // a moving body collides as its hull
        collider = &added;
        Log::Error("Buoyancy " + Owner().Path() + ": no collider, a mesh collider was added");
    }
    const auto* meshCollider = dynamic_cast<const MeshCollider*>(collider);
    isMeshCollider = meshCollider != nullptr;

    const Bounds b = collider->Bounds();
    const int n = std::max(slicesPerAxis, 1);
    const Vec3 size = b.Size();
    // Half a cell's height, taken from the shortest side: bounds of 2 by 1 by 4 with 2 slices give
    // 0.25.
    voxelHalfHeight = std::min({size.x, size.y, size.z}) / (2.0f * n);
    const Transform& t = GetTransform();
    // Only rotates the offset back; scale is not divided out as it is for the sample points.
    rb->SetCenterOfMass(glm::inverse(t.Rotation()) * (b.center - t.Position()));

    voxels.clear();
    const Vec3 lo = b.Min();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                const Vec3 cell(i + 0.5f, j + 0.5f, k + 0.5f);
                voxels.push_back(t.InverseTransformPoint(lo + cell * size / float(n)));
            }
    if (isConcave && isMeshCollider && collider->Owner().SharedMesh()) {
        voxels = InsideMesh(voxels, *collider, *collider->Owner().SharedMesh());
        // Keeps at least one point, since the lift is divided by their number below.
        if (voxels.empty()) voxels.push_back(t.InverseTransformPoint(b.center));
    }
    // Must come before the division, so that the points kept carry the whole lift.
    ThinSamples(voxels, voxelsLimit);

    const float volume = rb->mass / density;
    const float g = std::abs(GetScene().Service<PhysicsWorld>().Gravity().y);
    // Mass 1000 at density 500 is 2 m³; with gravity 9.81 the lift is 19620 N, or 2452.5 N for
    // each of 8 points.
    localArchimedesForce =
        Vec3(0, WATER_DENSITY * g * volume, 0) / static_cast<float>(voxels.size());
    Log::Trace("Buoyancy " + Owner().Name() + ": volume " + OneDecimal(volume) + ", mass " +
               OneDecimal(rb->mass) + ", density " + OneDecimal(density));
}

float Buoyancy::GetWaterLevel(Vec3 p) const {
    if (waterColliders.empty()) return waterLevel;
    // The first volume in the list whose bounds hold the point and whose surface the ray meets
    // decides. The ray runs down from y 1000 to -1000.
    for (const Ref<SceneObject>& water : waterColliders) {
        const SceneObject* o = water.Get();
        const Collider* c = o ? o->GetBehaviourInChildren<Collider>(true) : nullptr;
        if (!c || !Contains(c->Bounds(), p)) continue;
        if (auto hit = c->Raycast(Vec3(p.x, kRayFrom, p.z), -kUp, 2 * kRayFrom))
            return hit->point.y;
    }
    return -INFINITY;
}

void Buoyancy::FixedUpdate() {
    if (!isInit) SetUp();
    Rigidbody* rb = GetBehaviour<Rigidbody>();
    if (!isInit || !rb) return;
    forces.clear();
    const Transform& t = GetTransform();
    for (const Vec3& v : voxels) {
        const Vec3 w = t.TransformPoint(v);
        const float level = GetWaterLevel(w);
        if (!(w.y - voxelHalfHeight < level)) continue;
        // The share of the cell under water: with a half height of 0.25 and the centre 0.1 below
        // the surface, 0.1 / 0.5 + 0.5 = 0.7.
        const float k = Clamp01((level - w.y) / (2 * voxelHalfHeight) + 0.5f);
        // Damping is not scaled by depth and acts at each wet point, so more wet points slow the
        // body more. The root raises the lift of shallow points: k 0.25 already gives half.
        const Vec3 force = -rb->GetPointVelocity(w) * DAMPFER * rb->mass.Get() +
                           std::sqrt(k) * localArchimedesForce;
        rb->AddForceAtPosition(force, w);
        forces.emplace_back(w, force);
    }
}

}  // namespace tf
