// The corners and volume of the convex hull of a point cloud, for the colliders of pieces
// cut from meshes (the hulls that sweep are in convex_sweep.h).
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "platform/scene/math.h"

namespace tf {

struct HullPoints {
    std::vector<Vec3> vertices;  // the corners of the hull, no point inside it
    float volume = 0;            // cubic units of the points' frame
};

// The hull of the points; nothing when they span no volume (fewer than four, or all on
// one plane or line, or not finite). Cost: about n log n in the number of points.
std::optional<HullPoints> ComputeHullPoints(std::span<const Vec3> points);

}  // namespace tf
