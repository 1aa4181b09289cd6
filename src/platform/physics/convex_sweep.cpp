/*
 * Finds when one convex hull, moved in a straight line, first comes near another. The constructor
 * reduces the points to corners and loads them into a Bullet shape. SweepHull then measures the
 * distance between two such shapes and steps the moving one forward until the gap is reached, the
 * shapes separate or the motion ends. Coordinates are stored in the shapes themselves, so the
 * transforms hold only the sweep's offset.
 */
#include "platform/physics/convex_sweep.h"

#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <LinearMath/btConvexHullComputer.h>
#include <btBulletCollisionCommon.h>

#include <vector>

namespace tf {

struct ConvexHull::Impl {
    std::vector<Vec3> corners;
    btConvexHullShape shape;
};

ConvexHull::ConvexHull(std::span<const Vec3> points) : impl_(std::make_unique<Impl>()) {
    std::vector<double> coords;
    coords.reserve(points.size() * 3);
    for (const Vec3& p : points)
        coords.insert(coords.end(), {p.x, p.y, p.z});
    btConvexHullComputer hull;
    if (points.size() >= 4 &&
        hull.compute(coords.data(), 3 * sizeof(double), static_cast<int>(points.size()), 0, 0) >=
            0 &&
        hull.vertices.size() >= 4) {
        for (int i = 0; i < hull.vertices.size(); ++i) {
            const btVector3& v = hull.vertices[i];
            impl_->corners.emplace_back(v.x(), v.y(), v.z());
        }
    } else {
        // The points are kept as given here, duplicates included, so a flat set still has a shape
        // to measure.
        impl_->corners.assign(points.begin(), points.end());
    }
    for (const Vec3& c : impl_->corners)
        impl_->shape.addPoint(btVector3(c.x, c.y, c.z), false);
    // The false passed to addPoint put off the bounds update, so it is done once here.
    impl_->shape.recalcLocalAabb();
    // Bullet's default margin would act as extra thickness and distort the measured gap.
    impl_->shape.setMargin(0);
}

// These are defaulted where Impl is complete, as unique_ptr needs to delete it. A moved-from hull
// has no Impl and must not be used until it is assigned again.
ConvexHull::~ConvexHull() = default;
ConvexHull::ConvexHull(ConvexHull&&) noexcept = default;
ConvexHull& ConvexHull::operator=(ConvexHull&&) noexcept = default;

std::span<const Vec3> ConvexHull::Corners() const {
    return impl_->corners;
}

std::optional<float> SweepHull(const ConvexHull& moving, Vec3 motion, const ConvexHull& still,
                               float gap) {
    // Conservative advancement: under a translation the distance between two convex shapes is
    // a convex function of time, so Newton steps on it from the start never pass the touch.
    const btConvexShape* a = &moving.impl_->shape;
    const btConvexShape* b = &still.impl_->shape;
    const btVector3 m(motion.x, motion.y, motion.z);
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver depth;
    btDiscreteCollisionDetectorInterface::ClosestPointInput input;
    input.m_transformA.setIdentity();
    input.m_transformB.setIdentity();
    float t = 0;
    for (int step = 0; step < 64; ++step) {
        input.m_transformA.setOrigin(m * t);
        simplex.reset();
        btGjkPairDetector detector(a, b, &simplex, &depth);
        btPointCollector closest;
        detector.getClosestPoints(input, closest, nullptr);
        if (!closest.m_hasResult || closest.m_distance <= gap) return t;
        // The normal points from the still shape to the moving one.
        const float closing = -static_cast<float>(m.dot(closest.m_normalOnBInWorld));
        if (closing <= 1e-9f) return std::nullopt;  // moving apart from here on
        // Aiming half a gap past the threshold keeps the loop from creeping towards it. Distance
        // 1, gap 0.1 and closing 2 add 0.475; head-on, that leaves 0.05, which the next pass
        // accepts.
        t += static_cast<float>(closest.m_distance - 0.5f * gap) / closing;
        if (t > 1) return std::nullopt;
    }
    // Running out of steps counts as a touch at the latest fraction.
    return t;
}

}  // namespace tf
