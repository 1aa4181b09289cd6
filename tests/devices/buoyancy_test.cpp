// Floating bodies: where the samples go and how many are kept, the lift and its damping,
// dry bodies, refused densities and concave hulls sampled in the body's own space.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "devices/buoyancy.h"
#include "devices/device_fixture.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/mesh.h"

namespace tf::testing {
namespace {

// The thinning as written out: every pair looked at on every merge.
void ThinByEveryPair(std::vector<Vec3>& p, int limit) {
    // At least two points always remain, and a limit below 2 changes nothing.
    while (limit >= 2 && p.size() >= 3 && p.size() > static_cast<std::size_t>(limit)) {
        std::size_t bi = 0, bj = 1;
        float best = INFINITY;
        for (std::size_t i = 0; i < p.size(); ++i)
            for (std::size_t j = i + 1; j < p.size(); ++j)
                if (float d = glm::distance(p[i], p[j]); d < best) {
                    // The strict comparison above keeps the first pair found among equal
                    // distances. That tie rule decides which points survive in a regular grid.
                    best = d;
                    bi = i;
                    bj = j;
                }
        // The midpoint takes the lower slot and the higher one is erased. As bj is greater than
        // bi, the erase cannot shift the midpoint, and the others keep their order. In Grid(3) the
        // first merge turns (0,0,0) and (0,0,1) into (0,0,0.5).
        p[bi] = (p[bi] + p[bj]) * 0.5f;
        p.erase(p.begin() + static_cast<std::ptrdiff_t>(bj));
    }
}

// Gives n cubed points with z running fastest, so neighbours along z are next to each other in the
// list. The order matters, since ties between pairs are settled by it.
std::vector<Vec3> Grid(int n, Vec3 step = Vec3(1)) {
    std::vector<Vec3> points;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                points.push_back(Vec3(i, j, k) * step);
    return points;
}

TEST(ThinSamples, MergesTheClosestPairsInOrderAsThePairwiseSearchDoes) {
    // The 3 x 3 x 3 grid: eleven merges of the closest pair, the first in order among
    // equals each time, leave these 16.
    std::vector<Vec3> grid = Grid(3);
    ThinSamples(grid, 16);
    ASSERT_EQ(grid.size(), 16u);
    std::vector<Vec3> reference = Grid(3);
    ThinByEveryPair(reference, 16);
    // Exact equality, order included: both must merge the same pairs with the same arithmetic.
    EXPECT_EQ(grid, reference);
    const std::vector<Vec3> known = {{0, 0.5f, 0.5f}, {0.5f, 0.5f, 2}, {0, 2, 0.5f}, {0.5f, 2, 2},
                                     {1, 0.5f, 0.5f}, {1, 2, 0},       {1, 2, 1},    {2, 0, 0},
                                     {2, 0, 1},       {2, 0, 2},       {2, 1, 0},    {2, 1, 1},
                                     {2, 1, 2},       {2, 2, 0},       {2, 2, 1},    {2, 2, 2}};
    // The fixed list also catches a change that shifts both searches in the same way.
    EXPECT_EQ(grid, known);

    struct Case {
        const char* what;
        std::vector<Vec3> points;
        int limit;
    };
    // The uneven spacing makes z pairs the closest at 0.7, while the second row goes through 25
    // merges from 27 points. In the last two rows all 8 points must stay.
    const Case cases[] = {
        {"an uneven grid", Grid(5, Vec3(1, 1.3f, 0.7f)), 16},
        {"to two", Grid(3, Vec3(0.5f, 2, 1)), 2},
        {"a limit of 1 is ignored", Grid(2), 1},
        {"under the limit", Grid(2), 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Vec3> fast = c.points, slow = c.points;
        ThinSamples(fast, c.limit);
        ThinByEveryPair(slow, c.limit);
        EXPECT_EQ(fast, slow);
    }
}

class BuoyancyTest : public DeviceTest {
protected:
    // A box 0.4 wide with gravity off, so that the lift is not mixed with a fall. Density stays at
    // its default of 500 unless a test sets it.
    SceneObject& Floater(const char* name, Vec3 at, float mass = 2) {
        SceneObject& o = scene.CreateObject(name);
        o.GetTransform().SetPosition(at);
        o.AddBehaviour<BoxCollider>().size = Vec3(0.4f);
        Rigidbody& rb = o.AddBehaviour<Rigidbody>();
        rb.mass = mass;
        rb.useGravity = false;
        return o;
    }
    static bool LoggedContaining(std::string_view text) { return Log::Count(text) > 0; }
    // Sums the forces applied at the sample points during the last frame.
    static Vec3 Total(const Buoyancy& b) {
        Vec3 sum(0);
        for (const auto& [point, force] : b.forces)
            sum += force;
        return sum;
    }
};

TEST_F(BuoyancyTest, UnderWaterTheLiftIsTwiceTheWeightAndMotionIsDamped) {
    SceneObject& o = Floater("Duck", Vec3(5, -2, 0));
    Buoyancy& b = o.AddBehaviour<Buoyancy>();
    Frame();
    ASSERT_TRUE(b.isInit);
    EXPECT_EQ(b.voxels.size(), 8u) << "2 x 2 x 2, under the limit";
    // The 0.4 box is cut into two cells of 0.2 per axis, so half a cell is 0.1 and the first
    // centre lies at -0.1.
    EXPECT_NEAR(b.voxelHalfHeight, 0.1f, 1e-5f);
    EXPECT_NEAR(b.voxels[0].x, -0.1f, 1e-5f) << "in the body's own space";
    // The volume is mass / density = 2 / 500 = 0.004, which shows as 0.0 with one decimal.
    EXPECT_TRUE(LoggedContaining("Buoyancy Duck: volume 0.0, mass 2.0, density 500.0"));
    const float g = 9.81f;
    ASSERT_EQ(b.forces.size(), 8u);
    // Water of density 1000 in a volume of 0.004 weighs 39.24, twice the body's own 19.62.
    EXPECT_NEAR(Total(b).y, 2 * 2 * g, 1e-3f);  // 1000 x g x mass / 500

    Rigidbody& rb = *o.GetBehaviour<Rigidbody>();
    rb.SetVelocity(Vec3(1, 0, 0));
    Frame();
    // The forces were worked out during the frame but the point velocity is read after it, hence
    // the loose tolerance.
    for (const auto& [point, force] : b.forces)
        EXPECT_NEAR(force.x, -rb.GetPointVelocity(point).x * Buoyancy::DAMPFER * 2, 0.02f);
    // Full damping at speed 1 would be -8 x 0.1 x 2 = -1.6 over the eight points; a tenth is
    // allowed for slowing down.
    EXPECT_LT(Total(b).x, -8 * 0.1f * 2 * 0.9f);
}

TEST_F(BuoyancyTest, APointAtTheSurfaceGetsTheRootOfHalfItsLiftAndADryBodyNone) {
    SceneObject& o = Floater("Half", Vec3(5, 0, 0));
    Buoyancy& b = o.AddBehaviour<Buoyancy>();
    // One slice leaves a single sample at the box's centre, right on the surface at y = 0. It has
    // to be set before the first frame, in which the samples are made.
    b.slicesPerAxis = 1;
    Frame();
    ASSERT_EQ(b.forces.size(), 1u);
    // Half under water, the point gets sqrt(0.5), about 0.71, of the full 39.24, so about 27.7
    // rather than half.
    EXPECT_NEAR(b.forces[0].second.y, std::sqrt(0.5f) * 2 * 2 * 9.81f, 1e-3f);

    SceneObject& pool = scene.CreateObject("Pool");
    pool.GetTransform().SetPosition(Vec3(-5, -1, 0));
    BoxCollider& volume = pool.AddBehaviour<BoxCollider>();
    // Two units high around y = -1, the pool's top is at 0; it spans x from -6 to -4, which leaves
    // the body at x = 5 outside.
    volume.size = Vec3(2);
    volume.isTrigger = true;
    SceneObject& dry = Floater("Dry", Vec3(5, -2, 0));
    Buoyancy& d = dry.AddBehaviour<Buoyancy>();
    d.waterColliders = {Ref<SceneObject>(&pool)};
    SceneObject& wet = Floater("Wet", Vec3(-5, -0.5f, 0));
    Buoyancy& w = wet.AddBehaviour<Buoyancy>();
    // The null entry comes first, so the search must pass over it and still reach the pool.
    w.waterColliders = {Ref<SceneObject>(), Ref<SceneObject>(&pool)};
    Frame();
    EXPECT_TRUE(d.forces.empty()) << "no water volume holds it";
    // Minus infinity stands for no water: any height lies above it.
    EXPECT_EQ(d.GetWaterLevel(Vec3(5, -2, 0)), -INFINITY);
    EXPECT_NEAR(w.GetWaterLevel(Vec3(-5, -0.5f, 0)), 0, 5e-3f) << "the pool's top";
    EXPECT_EQ(w.forces.size(), 8u);
}

TEST_F(BuoyancyTest, ADensityOfZeroIsRefusedAndABodyWithoutAShapeGetsOne) {
    SceneObject& o = Floater("Stone", Vec3(5, -2, 0));
    Buoyancy& b = o.AddBehaviour<Buoyancy>();
    // Dividing the mass by this would give an infinite volume and lift, so the default of 500 is
    // put back instead.
    b.density = 0;
    SceneObject& bare = scene.CreateObject("Bare");
    // The body has a mesh but no collider, and the added mesh collider gives it a shape to sample.
    bare.SetSharedMesh(BoxMesh());
    bare.AddBehaviour<Rigidbody>().useGravity = false;
    bare.AddBehaviour<Buoyancy>();
    Frame();
    EXPECT_TRUE(LoggedContaining("Buoyancy /Stone: density 0 is refused"));
    EXPECT_EQ(b.density, 500);
    EXPECT_TRUE(std::isfinite(b.localArchimedesForce.y));
    EXPECT_TRUE(LoggedContaining("Buoyancy /Bare: no collider, a mesh collider was added"));
    EXPECT_NE(bare.GetBehaviour<MeshCollider>(), nullptr);
    EXPECT_EQ(bare.GetBehaviour<Buoyancy>()->voxels.size(), 8u);
}

// An L-shaped hull, turned and away from the origin: only the points inside the L are
// kept, found in the body's own space whatever its pose.
TEST_F(BuoyancyTest, AConcaveBodyKeepsThePointsInsideItsMeshWhereverItIs) {
    Mesh l;
    l.name = "L";
    // Two boxes sharing a face make the L of a 2 x 2 x 1 block without its upper right.
    auto box = [&](Vec3 lo, Vec3 hi) {
        // Offsets the indices of the second box past the eight corners of the first.
        const std::uint32_t base = static_cast<std::uint32_t>(l.positions.size());
        // The bits of i choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is
        // (hi.x, lo.y, hi.z).
        for (int i = 0; i < 8; ++i)
            l.positions.push_back(
                Vec3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z));
        const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                 {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        if (l.submeshes.empty()) l.submeshes.emplace_back();
        for (const auto& f : faces)
            for (int t : {0, 1, 2, 0, 2, 3})
                l.submeshes[0].indices.push_back(base + f[t]);
    };
    box(Vec3(-1, -1, -0.5f), Vec3(1, 0, 0.5f));
    box(Vec3(-1, 0, -0.5f), Vec3(0, 1, 0.5f));
    for (std::size_t i = 0; i < l.positions.size(); ++i)
        l.normals.push_back(kUp);
    auto mesh = std::make_shared<Mesh>(l);
    // Tries the inside test on a point in the upright arm and one in the notch first, since the
    // loop below relies on it.
    EXPECT_TRUE(InsideMesh(*mesh, Vec3(-0.5f, 0.5f, 0)));
    EXPECT_FALSE(InsideMesh(*mesh, Vec3(0.5f, 0.5f, 0)));

    for (const Vec3 pose : {Vec3(0), Vec3(0, 90, 0), Vec3(30, 20, 10)}) {
        SCOPED_TRACE(pose.y);
        SceneObject& o = scene.CreateObject("Boat");
        o.GetTransform().SetPosition(Vec3(7, 3, -2));
        o.GetTransform().SetEulerAngles(pose);
        o.SetSharedMesh(mesh);
        o.AddBehaviour<MeshCollider>().convex = true;
        o.AddBehaviour<Rigidbody>().useGravity = false;
        Buoyancy& b = o.AddBehaviour<Buoyancy>();
        b.isConcave = true;
        b.slicesPerAxis = 4;
        // Equal to 4 x 4 x 4, so nothing is merged. Merging takes midpoints, and one of those
        // could land in the notch.
        b.voxelsLimit = 64;
        Frame();
        ASSERT_FALSE(b.voxels.empty());
        for (const Vec3& v : b.voxels)
            EXPECT_TRUE(InsideMesh(*mesh, v)) << v.x << " " << v.y << " " << v.z;
        if (pose == Vec3(0)) {
            EXPECT_EQ(b.voxels.size(), 48u) << "three quarters of 64";
        }
        // The boat is gone before the next pose is tried, so two bodies never share the same
        // place.
        scene.Destroy(o);
        Frame();
    }
}

}  // namespace
}  // namespace tf::testing
