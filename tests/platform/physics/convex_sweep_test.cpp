// Sweeping convex hulls against each other, outside any world.
#include <gtest/gtest.h>

#include <vector>

#include "platform/physics/convex_sweep.h"

namespace tf {
namespace {

ConvexHull Cube(Vec3 lo, Vec3 hi) {
    std::vector<Vec3> corners;
    for (int i = 0; i < 8; ++i)
        corners.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
    // Points inside the box are not corners of the hull.
    corners.push_back((lo + hi) * 0.5f);
    return ConvexHull(corners);
}

TEST(ConvexSweep, FindsTheFirstTouchAlongTheMotionAndNothingElse) {
    const ConvexHull a = Cube({0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(a.Corners().size(), 8u);
    const ConvexHull ahead = Cube({3, 0, 0}, {4, 1, 1});
    // Two metres of gap in four metres of motion.
    auto hit = SweepHull(a, {4, 0, 0}, ahead, 1e-4f);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(*hit, 0.5f, 0.01f);
    EXPECT_FALSE(SweepHull(a, {-4, 0, 0}, ahead, 1e-4f));  // away from it
    EXPECT_FALSE(SweepHull(a, {1, 0, 0}, ahead, 1e-4f));   // stops short
    EXPECT_FALSE(SweepHull(a, {0, 4, 0}, ahead, 1e-4f));   // passes beside it
    // Touching or overlapping already: at the start.
    const ConvexHull touching = Cube({1, 0, 0}, {2, 1, 1});
    EXPECT_EQ(SweepHull(a, {0, 1, 0}, touching, 1e-4f), 0.0f);
    const ConvexHull overlapping = Cube({0.5f, 0.5f, 0.5f}, {2, 2, 2});
    EXPECT_EQ(SweepHull(a, {-1, 0, 0}, overlapping, 1e-4f), 0.0f);
}

}  // namespace
}  // namespace tf
