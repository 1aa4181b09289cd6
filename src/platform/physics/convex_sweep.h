// Convex hulls that can be swept against each other, outside any physics world: the broad
// test of the assembly planner (whether one part, moved in a straight line, could touch
// another). Built on Bullet's convex casts; nothing else sees Bullet.
#pragma once

#include <memory>
#include <optional>
#include <span>

#include "platform/scene/math.h"

namespace tf {

class ConvexHull {
public:
    // The hull of `points` (world space, metres). Fewer than four points, or points in one
    // plane, still make a (flat) hull.
    explicit ConvexHull(std::span<const Vec3> points);
    ~ConvexHull();
    ConvexHull(ConvexHull&&) noexcept;
    ConvexHull& operator=(ConvexHull&&) noexcept;

    // The hull's corner points (at most the points given).
    std::span<const Vec3> Corners() const;

private:
    friend std::optional<float> SweepHull(const ConvexHull&, Vec3, const ConvexHull&, float);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Moves `moving` from where it is by `motion` and returns the fraction of the motion (0 to
// 1) at which it first comes within `gap` metres of `still`; 0 when it is that close already,
// nothing when it never is. Cost: a few GJK iterations over both hulls' corners.
std::optional<float> SweepHull(const ConvexHull& moving, Vec3 motion, const ConvexHull& still,
                               float gap);

}  // namespace tf
