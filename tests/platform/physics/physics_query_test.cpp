// Ray casts, overlap queries, bounds and trigger events.
#include "platform/physics/physics_fixture.h"

namespace tf {
namespace {

using testing::PhysicsListener;
using testing::PhysicsTest;

using PhysicsQuery = PhysicsTest;

TEST_F(PhysicsQuery, RaycastsRespectLayerMasksReachAndTriggers) {
    SceneObject& near = Box("Near", Vec3(0, 0, 5));
    SceneObject& far = Box("Far", Vec3(0, 0, 10));
    far.SetLayer(8);
    SceneObject& mist = Box("Mist", Vec3(0, 0, 2));
    mist.GetBehaviour<Collider>()->isTrigger = true;
    SceneObject& moving = Box("Moving", Vec3(0, 0, 7));
    Body(moving).useGravity = false;

    struct Case {
        const char* name;
        float reach;
        std::uint32_t mask;
        QueryTriggers triggers;
        const char* expected;  // nullptr: no hit
        float distance;
    };
    const Case cases[] = {
        {"closest", kUnlimited, kAllLayers, QueryTriggers::Ignore, "Near", 4.5f},
        {"short", 4.4f, kAllLayers, QueryTriggers::Ignore, nullptr, 0},
        {"just long enough", 4.6f, kAllLayers, QueryTriggers::Ignore, "Near", 4.5f},
        {"layer 8 only", kUnlimited, 1u << 8, QueryTriggers::Ignore, "Far", 9.5f},
        {"no layers", kUnlimited, 0, QueryTriggers::Ignore, nullptr, 0},
        {"with triggers", kUnlimited, kAllLayers, QueryTriggers::Collide, "Mist", 1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto hit = World().Raycast(Vec3(0), Vec3(0, 0, 2), c.reach, c.mask, c.triggers);
        ASSERT_EQ(hit.has_value(), c.expected != nullptr);
        if (!hit) continue;
        EXPECT_EQ(hit->object->Name(), c.expected);
        EXPECT_NEAR(hit->distance, c.distance, 1e-3f);
        EXPECT_NEAR(hit->point.z, c.distance, 1e-3f);
        EXPECT_NEAR(hit->normal.z, -1, 1e-3f);
        EXPECT_EQ(hit->collider, hit->object->GetBehaviour<Collider>());
    }

    auto all = World().RaycastAll(Vec3(0), Vec3(0, 0, 1));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].object, &near);
    EXPECT_EQ(all[1].object, &moving);
    EXPECT_EQ(all[1].rigidbody, moving.GetBehaviour<Rigidbody>());
    EXPECT_EQ(all[2].object, &far);
    EXPECT_TRUE(World().RaycastAll(Vec3(0), Vec3(0, 0, 1), 6, ~(1u << 0)).empty());

    // One collider on its own, wherever it is in the world.
    auto one = far.GetBehaviour<Collider>()->Raycast(Vec3(0, 0, -3), Vec3(0, 0, 1));
    ASSERT_TRUE(one);
    EXPECT_NEAR(one->distance, 12.5f, 1e-3f);
    EXPECT_FALSE(far.GetBehaviour<Collider>()->Raycast(Vec3(0, 0, -3), Vec3(0, 0, 1), 12));
    EXPECT_FALSE(World().Raycast(Vec3(0), Vec3(0)));
}

// A frame shorter than the physics step runs no step; a query in the next frame still sees
// colliders as the last frame left them (switched off, moved to another layer, moved).
TEST_F(PhysicsQuery, QueriesSeeWhatTheLastFrameChangedBeforeAnyStep) {
    SceneObject& lid = Box("Lid", Vec3(0, 0, 5));
    SceneObject& back = Box("Back", Vec3(0, 0, 8));
    const float shortFrame = kStep / 10;
    scene.RunFrame(shortFrame);
    auto first = [&] {
        auto hit = World().Raycast(Vec3(0), Vec3(0, 0, 1), kUnlimited, 1u << 0);
        return hit ? hit->object->Name() : std::string("none");
    };
    ASSERT_EQ(first(), "Lid");

    lid.GetBehaviour<Collider>()->SetEnabled(false);
    scene.RunFrame(shortFrame);
    EXPECT_EQ(first(), "Back") << "switched off";

    lid.GetBehaviour<Collider>()->SetEnabled(true);
    lid.SetLayer(8);
    scene.RunFrame(shortFrame);
    EXPECT_EQ(first(), "Back") << "on a layer the ray does not see";

    lid.SetLayer(0);
    lid.GetTransform().SetPosition(Vec3(3, 0, 5));
    back.GetTransform().SetPosition(Vec3(0, 0, 6));
    scene.RunFrame(shortFrame);
    EXPECT_EQ(first(), "Back") << "moved out of the way";
    EXPECT_NEAR(World().Raycast(Vec3(0), Vec3(0, 0, 1))->distance, 5.5f, 1e-4f);
}

// The world hears of changes from the scene: a change made only to an ancestor (moved,
// scaled, switched off, reparented under a body) reaches the collider below it, and plain
// settings written on a collider that nothing else touched are still taken in.
TEST_F(PhysicsQuery, ChangesReachCollidersThroughTheirAncestors) {
    SceneObject& rig = scene.CreateObject("Rig");
    SceneObject& arm = scene.CreateObject("Arm", &rig);
    SceneObject& lid = Box("Lid", Vec3(0, 0, 5));
    lid.SetParent(&arm);
    Box("Back", Vec3(0, 0, 8));
    const float shortFrame = kStep / 10;
    auto first = [&] {
        scene.RunFrame(shortFrame);
        auto hit = World().Raycast(Vec3(0), Vec3(0, 0, 1));
        return hit ? hit->object->Name() + " at " + std::to_string(std::lround(hit->distance * 10))
                   : std::string("none");
    };
    ASSERT_EQ(first(), "Lid at 45");

    rig.GetTransform().SetPosition(Vec3(0, 0, -1));
    EXPECT_EQ(first(), "Lid at 35") << "the grandparent moved";
    rig.GetTransform().SetLocalScale(Vec3(1, 1, 0.6f));
    EXPECT_EQ(first(), "Lid at 17") << "the grandparent was scaled: 0.6 m deep, at z 2";
    rig.GetTransform().SetLocalScale(Vec3(1));
    rig.SetActive(false);
    EXPECT_EQ(first(), "Back at 75") << "the grandparent was switched off";
    rig.SetActive(true);
    EXPECT_EQ(first(), "Lid at 35");

    lid.GetBehaviour<Collider>()->isTrigger = true;
    EXPECT_EQ(first(), "Back at 75") << "made a trigger by its field alone";
    lid.GetBehaviour<Collider>()->isTrigger = false;
    lid.GetBehaviour<BoxCollider>()->size = Vec3(1, 1, 3);
    EXPECT_EQ(first(), "Lid at 25") << "resized by its field alone";

    // Under a body the collider is part of it and reports the body.
    SceneObject& cart = scene.CreateObject("Cart");
    Rigidbody& body = cart.AddBehaviour<Rigidbody>();
    body.isKinematic = true;
    rig.SetParent(&cart);
    scene.RunFrame(shortFrame);
    auto hit = World().Raycast(Vec3(0), Vec3(0, 0, 1));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->rigidbody, &body);
    cart.GetTransform().SetPosition(Vec3(0, 0, 1));
    EXPECT_EQ(first(), "Lid at 35") << "the kinematic body carried it";
}

TEST_F(PhysicsQuery, OverlapSphereFindsExactlyTheCollidersItTouches) {
    // Small balls (radius 0.25) around a sphere of radius 2 at the origin.
    struct Ball {
        const char* name;
        Vec3 position;
        int layer;
        bool found;
    };
    const Ball balls[] = {
        {"Inside", {1.5f, 0, 0}, 0, true},
        {"Touching", {0, 2.2f, 0}, 0, true},  // 1.95 to its near side
        {"Outside", {0, 0, 2.3f}, 0, false},  // 2.05 to its near side
        {"Far", {5, 5, 5}, 0, false},
        {"Masked", {0, -1, 0}, 9, false},
    };
    for (const Ball& b : balls) {
        SceneObject& o = testing::PhysicsTest::Ball(b.name, b.position, 0.25f);
        o.SetLayer(b.layer);
    }
    SceneObject& body = Box("Body", Vec3(-1.8f, 0, 0), Vec3(0.5f));  // 1.55 to its near face
    Body(body).useGravity = false;

    std::vector<std::string> names;
    for (Collider* c : World().OverlapSphere(Vec3(0), 2, ~(1u << 9)))
        names.push_back(c->Owner().Name());
    EXPECT_EQ(names, (std::vector<std::string>{"Inside", "Touching", "Body"}));
    EXPECT_EQ(World().OverlapSphere(Vec3(0), 2).size(), 4u);  // the masked one too
    EXPECT_TRUE(World().OverlapSphere(Vec3(10, 0, 0), 1).empty());

    Bounds inside = scene.Find("Inside")->GetBehaviour<Collider>()->Bounds();
    EXPECT_NEAR(inside.center.x, 1.5f, 1e-4f);
    EXPECT_NEAR(inside.extents.y, 0.25f, 1e-3f);
    Bounds box = body.GetBehaviour<Collider>()->Bounds();
    EXPECT_NEAR(box.extents.x, 0.25f, 1e-3f);
    EXPECT_FALSE(Intersects(inside, box));
    EXPECT_TRUE(Intersects(inside, scene.Find("Touching")->GetBehaviour<Collider>()->Bounds()) ==
                false);
    Bounds wide{Vec3(0), Vec3(2)};
    EXPECT_TRUE(Intersects(inside, wide));
}

TEST_F(PhysicsQuery, TriggerReportsEnterEveryStepInsideAndExit) {
    SceneObject& gate = Box("Gate", Vec3(0, 0, 0), Vec3(2, 2, 0.2f));
    gate.GetBehaviour<Collider>()->isTrigger = true;
    PhysicsListener& gateHears = Listen(gate);
    SceneObject& ball = Ball("Ball", Vec3(0, 0, -2), 0.1f);
    Rigidbody& rb = Body(ball);
    rb.useGravity = false;
    rb.SetVelocity(Vec3(0, 0, 1));  // 0.02 m a step; overlaps for z in (-0.2, 0.2)
    PhysicsListener& ballHears = Listen(ball);
    Run(4);
    EXPECT_EQ(ball.GetTransform().Position().z > 1.9f, true);  // passed straight through
    EXPECT_EQ(gateHears.Count("enter"), 1);
    EXPECT_EQ(gateHears.Count("exit"), 1);
    EXPECT_NEAR(gateHears.Count("stay"), 19, 2);
    EXPECT_EQ(gateHears.events.front(), "enter:Ball");
    EXPECT_EQ(gateHears.events.back(), "exit:Ball");
    EXPECT_EQ(ballHears.events.front(), "enter:Gate");
    EXPECT_EQ(ballHears.Count("stay"), gateHears.Count("stay"));
    EXPECT_EQ(gateHears.Count("begin"), 0);

    // Switching the trigger off mid-way ends the overlap for the body that is inside.
    ball.GetTransform().SetPosition(Vec3(0, 0, 0));
    rb.SetVelocity(Vec3(0));
    Run(0.1f);
    EXPECT_EQ(ballHears.Count("enter"), 2);
    gate.GetBehaviour<Collider>()->SetEnabled(false);
    Run(0.1f);
    EXPECT_EQ(ballHears.Count("exit"), 2);
    EXPECT_EQ(ballHears.events.back(), "exit:Gate");
}

}  // namespace
}  // namespace tf
