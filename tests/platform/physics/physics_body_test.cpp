// Bodies, joints, robustness and the way bodies gather colliders.
#include <limits>

#include "platform/physics/capsule_mover.h"
#include "platform/physics/constant_force.h"
#include "platform/physics/physics_fixture.h"
#include "platform/render/mesh.h"
#include "platform/scenes/scene_loader.h"

namespace tf {
namespace {

using testing::PhysicsListener;
using testing::PhysicsTest;

using PhysicsBody = PhysicsTest;

TEST_F(PhysicsBody, BoxFallsOntoTheFloorComesToRestAndSleeps) {
    Floor();
    SceneObject& box = Box("Box", Vec3(0, 3, 0));
    Rigidbody& rb = Body(box);
    // Free fall covers about 0.5 * 9.81 * 0.5 * 0.5 = 1.2 m in this time. The box starts with its
    // underside 2.5 m up, so it is still in the air when it is looked at.
    Run(0.5f);
    EXPECT_LT(box.GetTransform().Position().y, 3.0f);  // falling, pose written back
    EXPECT_FALSE(rb.IsSleeping());
    Run(5);
    EXPECT_NEAR(box.GetTransform().Position().y, 0.5f, 0.03f);
    EXPECT_LT(glm::length(rb.Velocity()), 0.01f);
    EXPECT_TRUE(rb.IsSleeping());
    // WakeUp takes effect at once: no step runs before IsSleeping is asked again.
    rb.WakeUp();
    EXPECT_FALSE(rb.IsSleeping());
}

TEST_F(PhysicsBody, KinematicBodyIsNotMovedByContactsButPushesOthers) {
    Floor();
    SceneObject& platform = Box("Platform", Vec3(0, 1, 0), Vec3(2, 0.5f, 2));
    Rigidbody& k = Body(platform);
    k.isKinematic = true;
    SceneObject& heavy = Box("Heavy", Vec3(0, 3, 0));
    Body(heavy, 50);
    // This box spans x 2.5 to 3.5 and y 0 to 1, the platform x -1 to 1 and y 0.75 to 1.25. Their
    // heights overlap by 0.25 m, so the platform meets it when it slides sideways.
    SceneObject& pushed = Box("Pushed", Vec3(3, 0.5f, 0));
    Body(pushed);
    Run(2);
    EXPECT_EQ(platform.GetTransform().Position(), Vec3(0, 1, 0));
    // Platform centre 1, plus its half height 0.25, plus the box's half height 0.5.
    EXPECT_NEAR(heavy.GetTransform().Position().y, 1.75f, 0.05f);  // resting on it
    // Moved by its transform, it shoves the box on the floor out of the way.
    for (int i = 0; i < 50; ++i) {
        // 50 moves of 0.04 m make 2 m, which brings the platform's leading face from x = 1 to x =
        // 3. The pushed box must then have its centre near 3.5 or beyond, and the check for 3.4
        // leaves some slack. One move per step of 0.02 s is what gives the 2 m/s.
        platform.GetTransform().Translate(Vec3(0.04f, 0, 0), Space::World);
        scene.RunFrame(kStep);
    }
    EXPECT_NEAR(platform.GetTransform().Position().x, 2.0f, 1e-4f);
    EXPECT_GT(pushed.GetTransform().Position().x, 3.4f);
    EXPECT_GT(glm::length(k.Velocity()), 1.5f);  // measured from its moves, 2 m/s
}

TEST_F(PhysicsBody, LevelDataMakesCollidersBodiesAndJointsByTypeName) {
    // The floor is 1 m thick and centred at -0.5, so its top is y = 0. The lamp's anchor is in its
    // own space: 1 m above a lamp at y = 2 is y = 3, exactly where the post stands, so the hinge
    // starts without any error to correct.
    const char* level = R"({ "objects": [
        { "name": "Floor", "position": [0, -0.5, 0],
          "behaviours": [ { "type": "BoxCollider", "size": [20, 1, 20] } ] },
        { "name": "Post", "position": [0, 3, 0],
          "behaviours": [ { "type": "SphereCollider", "radius": 0.2 },
                          { "type": "Rigidbody", "isKinematic": true } ] },
        { "name": "Lamp", "position": [0, 2, 0],
          "behaviours": [ { "type": "CapsuleCollider", "radius": 0.1, "height": 0.5 },
                          { "type": "Rigidbody", "mass": 2, "angularDrag": 1,
                            "collisionDetection": "Continuous" },
                          { "type": "HingeJoint", "connectedBody": "/Post", "axis": [0, 0, 1],
                            "anchor": [0, 1, 0], "useLimits": true, "minAngle": -30,
                            "maxAngle": 30 } ] }
    ] })";
    EXPECT_EQ(LoadSceneText(scene, level, "level.json"), 0);
    SceneObject* lamp = scene.Find("Lamp");
    ASSERT_TRUE(lamp);
    Rigidbody* rb = lamp->GetBehaviour<Rigidbody>();
    ASSERT_TRUE(rb);
    EXPECT_EQ(rb->mass, 2);
    EXPECT_EQ(rb->collisionDetection, CollisionDetection::Continuous);
    auto* hinge = lamp->GetBehaviour<HingeJoint>();
    ASSERT_TRUE(hinge);
    // The data names the other body by the path of its object; after loading, the reference has to
    // lead to the Rigidbody on that object.
    EXPECT_EQ(hinge->connectedBody.Get(), scene.Find("Post")->GetBehaviour<Rigidbody>());
    // Pushed sideways it swings about the post, no further than its limits.
    rb->AddForce(Vec3(4, 0, 0), ForceMode::VelocityChange);
    // Without limits, 4 m/s on a 1 m arm would rise about 16 / (2 * 9.81) = 0.8 m, close to 80
    // degrees before drag. A widest angle between 25 and 33 therefore shows that the 30 degree
    // limit stopped the swing, and not that the push was weak.
    float widest = 0;
    for (int i = 0; i < 100; ++i) {
        scene.RunFrame(kStep);
        // Measured from the hinge point, so its length stays at the anchor's distance of 1 m for
        // as long as the joint holds. It is checked after each step, since a joint that gives way
        // for a moment could look fine at the end.
        Vec3 arm = lamp->GetTransform().Position() - Vec3(0, 3, 0);
        EXPECT_NEAR(glm::length(arm), 1, 0.05f);
        widest = std::max(widest, Angle(arm, Vec3(0, -1, 0)));
    }
    EXPECT_GT(widest, 25);
    EXPECT_LT(widest, 33);
    EXPECT_TRUE(hinge->Holding());
}

TEST_F(PhysicsBody, SwitchingKinematicAtRunTimeHoldsAndReleasesTheBody) {
    SceneObject& box = Box("Box", Vec3(0, 5, 0));
    Rigidbody& rb = Body(box);
    Run(0.2f);
    // By now the box falls at about 2 m/s. The exact comparison below requires that this speed is
    // dropped too, not just the velocity set on the next line.
    rb.isKinematic = true;
    rb.SetVelocity(Vec3(0, -10, 0));  // refused: kinematic bodies follow their transform
    float held = box.GetTransform().Position().y;
    Run(0.5f);
    EXPECT_EQ(box.GetTransform().Position().y, held);
    rb.isKinematic = false;
    // Half a second of free fall is about 1.2 m, well over the 0.5 m asked for, so the body must
    // take up gravity again soon after the release.
    Run(0.5f);
    EXPECT_LT(box.GetTransform().Position().y, held - 0.5f);
}

TEST_F(PhysicsBody, SettingsWrittenWhileABodySleepsApplyWhenItWakes) {
    SceneObject& floor = Floor();
    SceneObject& box = Box("Box", Vec3(0, 0.5f, 0));
    SceneObject& ball = Box("Ball", Vec3(3, 0.5f, 0));
    Rigidbody& rb = Body(box);
    Rigidbody& other = Body(ball);
    // Both boxes start at their resting height and only have to settle and fall asleep. They are
    // alike up to here, so the one that keeps its gravity serves as the control for the other.
    Run(4);
    ASSERT_TRUE(rb.IsSleeping());
    ASSERT_TRUE(other.IsSleeping());
    rb.useGravity = false;  // written while asleep, with nothing else asked of the body
    Run(0.2f);
    // Removing the floor is the only thing that wakes the boxes; no method of either body is
    // called. The changed useGravity has to be picked up on that wake, or the first box would drop
    // like the second, which falls about 4.9 m in the second that follows.
    floor.SetActive(false);  // wakes what rested on it
    Run(1);
    EXPECT_NEAR(box.GetTransform().Position().y, 0.5f, 0.01f) << "floats without gravity";
    EXPECT_LT(ball.GetTransform().Position().y, -2) << "falls";
}

// Hears every move of its object. On the third, while the world writes poses back after a
// step, it switches another body off and asks a ray, so that the world is rebuilt in the
// middle of its walk.
class SwitchOffOnMove : public Behaviour {
public:
    // While this is null, moves of the owner are neither counted nor acted on, so the count starts
    // when the test sets it.
    Rigidbody* other = nullptr;
    int moves = 0;
    // Stays 0 until the third move, which lets the test tell a handler that never got that far
    // from a real height.
    float heightWhenOff = 0;
    void Created() override { WatchOwner(); }
    void OwnerChanged() override {
        // The count goes on past 3, so the switch happens exactly once however long the owner
        // keeps moving.
        if (!other || ++moves != 3) return;
        other->SetEnabled(false);
        // Read after the body is switched off and before the ray is asked, so it is the pose that
        // must not change any more.
        heightWhenOff = other->GetTransform().Position().y;
        GetScene().Service<PhysicsWorld>().Raycast(Vec3(0, 50, 0), Vec3(0, -1, 0));
    }
};
TF_BEHAVIOUR(SwitchOffOnMove);

TEST_F(PhysicsBody, ABodySwitchedOffWhileTheStepWritesPosesBackStaysWhereItWas) {
    Floor();
    SceneObject& a = Box("A", Vec3(-2, 3, 0));
    // Four metres from the first box, so the two never touch, and at the same height, so both are
    // falling on the step that counts.
    SceneObject& b = Box("B", Vec3(2, 3, 0));
    Body(a);
    Rigidbody& off = Body(b);
    SwitchOffOnMove& watcher = a.AddBehaviour<SwitchOffOnMove>();
    watcher.other = &off;
    Run(3);
    EXPECT_NEAR(a.GetTransform().Position().y, 0.5f, 0.05f) << "fell and rests on the floor";
    // Three steps of falling lower the box by only about 0.02 m, so a height above 2.9 shows that
    // the handler ran on the third move. It is fatal because the next comparison means nothing if
    // the height is still 0.
    ASSERT_GT(watcher.heightWhenOff, 2.9f);
    // Compared exactly: a single pose written after the switch, in that step or in the rest of the
    // 3 seconds, would move the box off this height.
    EXPECT_EQ(b.GetTransform().Position().y, watcher.heightWhenOff)
        << "the step it was switched off in did not write it back";
    EXPECT_EQ(Log::ErrorCount(), 0u);
}

TEST_F(PhysicsBody, ABodyAsleepOnASupportWakesWhenTheSupportMovesOrGoes) {
    struct Case {
        const char* name;
        void (*change)(Scene&, SceneObject& support);
    };
    // Three ways to lose the support: the transform moves, the object goes, or only its collider
    // is switched off. In none of them is the sleeping body itself touched, so the waking has to
    // come from the support's side.
    const Case cases[] = {
        {"moved away",
         [](Scene&, SceneObject& s) { s.GetTransform().SetPosition(Vec3(0, -20, 0)); }},
        {"destroyed", [](Scene& scene, SceneObject& s) { scene.Destroy(s); }},
        {"collider off",
         [](Scene&, SceneObject& s) { s.GetBehaviour<Collider>()->SetEnabled(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        SceneObject& support = s.CreateObject("Shelf");
        support.GetTransform().SetPosition(Vec3(0, -0.5f, 0));
        support.AddBehaviour<BoxCollider>().size = Vec3(4, 1, 4);
        SceneObject& box = s.CreateObject("Box");
        box.GetTransform().SetPosition(Vec3(0, 0.5f, 0));
        box.AddBehaviour<BoxCollider>();
        Rigidbody& rb = box.AddBehaviour<Rigidbody>();
        // Stops at the first step that finds the body asleep, with 200 steps (4 s) as the upper
        // bound. The assertion after it keeps a body that never slept from passing as one that was
        // woken.
        for (int i = 0; i < 200 && !rb.IsSleeping(); ++i)
            s.RunFrame(kStep);
        ASSERT_TRUE(rb.IsSleeping());
        c.change(s, support);
        // 25 steps give a fall of about 1.2 m, from 0.5 to roughly -0.7. The bound of -0.5 thus
        // leaves room for a delay of only a step or two before the body wakes.
        for (int i = 0; i < 25; ++i)
            s.RunFrame(kStep);
        EXPECT_LT(box.GetTransform().Position().y, -0.5f);
    }
}

TEST_F(PhysicsBody, FrozenRotationKeepsOrientationUnderAnOffCentreImpulse) {
    struct Case {
        bool freeze;
        bool turns;
    };
    for (Case c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.freeze ? "frozen" : "free");
        Scene s;
        SceneObject& o = s.CreateObject("Block");
        o.AddBehaviour<BoxCollider>();
        Rigidbody& rb = o.AddBehaviour<Rigidbody>();
        rb.useGravity = false;
        rb.SetFreezeRotation(c.freeze, c.freeze, c.freeze);
        Quat before = o.GetTransform().Rotation();
        // The impulse points along z but acts at (0.5, 0.5, 0), on an edge of the unit cube, so it
        // has a turning part of (2.5, -2.5, 0) about the centre. With all three axes frozen that
        // part must vanish while the push along z stays whole.
        rb.AddForceAtPosition(Vec3(0, 0, 5), Vec3(0.5f, 0.5f, 0), ForceMode::Impulse);
        for (int i = 0; i < 25; ++i)
            s.RunFrame(kStep);
        // One comparison serves both cases: more than 1 degree of turn must agree with the case's
        // flag.
        EXPECT_EQ(Angle(before, o.GetTransform().Rotation()) > 1.0f, c.turns);
        EXPECT_NEAR(o.GetTransform().Position().z, 2.5f, 0.1f);  // 5 m/s for 0.5 s
    }
}

TEST_F(PhysicsBody, ExplosionPushesBodiesInsideItsRadiusOnly) {
    struct Case {
        Vec3 position;
        float upwards;
        Vec3 velocity;  // after an impulse of strength 8 at the origin, radius 2
    };
    // For the case lowered by 1, the blast centre is (0, -1, 0) and the direction to the part is
    // (1, 1, 0) normalised, which is d on each axis. The strength is still 4, that is 8 * (1 -
    // 1/2): the fall-off uses the distance of 1 from the real centre. Measured from the lowered
    // one it would be 8 * (1 - 1.414 / 2), about 2.3.
    const float d = std::sqrt(0.5f);
    const Case cases[] = {
        {{1, 0, 0}, 0, {4, 0, 0}},  // half the radius: half the strength
        {{0, 0, -1}, 0, {0, 0, -4}},
        {{3, 0, 0}, 0, {0, 0, 0}},          // one and a half radii: nothing
        {{1, 0, 0}, 1, {4 * d, 4 * d, 0}},  // centre lowered by 1: pushed up too
        {{0, 0, 0}, 0, {0, 8, 0}},          // at the centre: straight up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.position.x << "," << c.position.z << " up " << c.upwards);
        Scene s;
        SceneObject& o = s.CreateObject("Part");
        o.GetTransform().SetPosition(c.position);
        // The fall-off goes by the centre of the body, not its surface: the nearest point of this
        // sphere, 0.9 away, would give 4.4 instead of 4 in the first case.
        o.AddBehaviour<SphereCollider>().radius = 0.1f;
        Rigidbody& rb = o.AddBehaviour<Rigidbody>();
        // Not 1 on purpose of the check: a velocity change ignores mass, so a result divided by it
        // would show as 2 instead of 4.
        rb.mass = 2;
        rb.useGravity = false;
        rb.AddExplosionForce(8, Vec3(0), 2, c.upwards, ForceMode::VelocityChange);
        // Read without running a step, so the velocity change has to show as soon as the call
        // returns.
        Vec3 v = rb.Velocity();
        EXPECT_NEAR(v.x, c.velocity.x, 1e-4f);
        EXPECT_NEAR(v.y, c.velocity.y, 1e-4f);
        EXPECT_NEAR(v.z, c.velocity.z, 1e-4f);
    }
}

TEST_F(PhysicsBody, ForceModesScaleByMassAndStep) {
    struct Case {
        ForceMode mode;
        float expected;  // speed after one step of a 2 kg body given (10, 0, 0)
    };
    // For 10 along x on 2 kg with a step of 0.02 s: Force gives 10 / 2 * 0.02 = 0.1, Acceleration
    // 10 * 0.02 = 0.2, Impulse 10 / 2 = 5 and VelocityChange 10. Only the first two depend on the
    // step, and only Force and Impulse on the mass.
    for (Case c :
         {Case{ForceMode::Force, 10 / 2.0f * kStep}, Case{ForceMode::Acceleration, 10 * kStep},
          Case{ForceMode::Impulse, 5}, Case{ForceMode::VelocityChange, 10}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        Scene s;
        SceneObject& o = s.CreateObject("Part");
        o.AddBehaviour<BoxCollider>();
        Rigidbody& rb = o.AddBehaviour<Rigidbody>();
        rb.mass = 2;
        rb.angularDrag = 0;
        rb.useGravity = false;
        rb.AddForce(Vec3(10, 0, 0), c.mode);
        s.RunFrame(kStep);
        EXPECT_NEAR(rb.Velocity().x, c.expected, 1e-4f);
    }
}

TEST_F(PhysicsBody, ContactBeginsOnceWithTheImpactSpeedAndEndsOnSeparation) {
    SceneObject& floor = Floor();
    PhysicsListener& floorHears = Listen(floor);
    SceneObject& ball = Ball("Ball", Vec3(0, 5.5f, 0));
    Rigidbody& rb = Body(ball);
    PhysicsListener& ballHears = Listen(ball);
    // The fall takes about one second, so the ball then lies on the floor for two more. The single
    // begin and the absence of an end show that a lasting contact is not reported afresh each
    // step.
    Run(3);
    EXPECT_EQ(ballHears.Count("begin"), 1);
    EXPECT_EQ(floorHears.Count("begin"), 1);
    EXPECT_EQ(ballHears.Count("end"), 0);
    ASSERT_EQ(ballHears.begins.size(), 1u);
    const CollisionRecord& hit = ballHears.begins[0];
    // Ball centre from 5.5 down to its resting 0.5, which comes to about 9.9 m/s. The 5 percent
    // margin covers the fall being cut into steps.
    float impact = std::sqrt(2 * 9.81f * 5.0f);  // a 5 m fall
    EXPECT_NEAR(glm::length(hit.relativeVelocity), impact, 0.05f * impact);
    EXPECT_GT(hit.relativeVelocity.y, 0);  // the floor comes up at the ball
    EXPECT_EQ(hit.collider.Get(), floor.GetBehaviour<Collider>());
    ASSERT_FALSE(hit.contacts.empty());
    EXPECT_NEAR(hit.contacts[0].normal.y, 1, 1e-3f);  // pushes the ball up
    EXPECT_NEAR(hit.contacts[0].point.y, 0, 0.05f);
    EXPECT_EQ(hit.contacts[0].thisCollider.Get(), ball.GetBehaviour<Collider>());
    EXPECT_EQ(hit.contacts[0].otherCollider.Get(), floor.GetBehaviour<Collider>());
    ASSERT_FALSE(floorHears.begins.empty());
    // Each side gets the contact from its own point of view: the same touch has normal +1 in y for
    // the ball and -1 for the floor.
    EXPECT_NEAR(floorHears.begins[0].contacts[0].normal.y, -1, 1e-3f);
    EXPECT_EQ(floorHears.events[0], "begin:Ball");

    // Without gravity the lifted ball stays at 3 m, so the only event the next steps can add is
    // the end of the contact.
    rb.useGravity = false;
    ball.GetTransform().SetPosition(Vec3(0, 3, 0));
    Run(0.1f);
    EXPECT_EQ(ballHears.Count("end"), 1);
    EXPECT_EQ(floorHears.Count("end"), 1);
    EXPECT_EQ(ballHears.events.back(), "end:Floor");
}

TEST_F(PhysicsBody, HandlersMayDestroyBodiesDuringDelivery) {
    Floor();
    std::vector<Ref<SceneObject>> boxes;
    for (int i = 0; i < 4; ++i) {
        // The boxes are 0.5 wide and 0.6 apart, so they meet only the floor. Their heights differ
        // by 0.01 each, which spreads the landings over about 8 ms, less than one step. Objects
        // are thus destroyed while begins for their neighbours may still be waiting for delivery.
        SceneObject& b =
            Box("Box" + std::to_string(i), Vec3(i * 0.6f, 1 + i * 0.01f, 0), Vec3(0.5f));
        Body(b);
        Listen(b).destroyOnBegin = true;
        // Kept as Ref, which turns false once its object is destroyed; a plain reference could not
        // be asked afterwards.
        boxes.emplace_back(&b);
    }
    Run(2);
    for (const auto& b : boxes)
        EXPECT_FALSE(b);
    EXPECT_EQ(World().BodyCount(), 0u);
    EXPECT_EQ(World().ColliderCount(), 1u);
}

TEST_F(PhysicsBody, JointBreaksUnderALoadAboveItsBreakForceOnly) {
    struct Case {
        float breakForce;  // the hanging 1 kg body pulls with about 9.81 N
        bool breaks;
    };
    // The weight of 9.81 N lies between the two limits, so 5 must give way and 40 must hold.
    for (Case c : {Case{5, true}, Case{40, false}}) {
        SCOPED_TRACE(c.breakForce);
        Scene s;
        SceneObject& o = s.CreateObject("Lamp");
        o.GetTransform().SetPosition(Vec3(0, 5, 0));
        o.AddBehaviour<BoxCollider>().size = Vec3(0.2f);
        o.AddBehaviour<Rigidbody>();
        PhysicsListener& hears = o.AddBehaviour<PhysicsListener>();
        FixedJoint& joint = o.AddBehaviour<FixedJoint>();
        joint.breakForce = c.breakForce;
        // The joint is destroyed when it breaks, so the test follows it through this handle. The
        // plain reference is used again only in the branch where the joint has survived.
        Ref<Joint> handle(&joint);
        EXPECT_EQ(JointsOn(o).size(), 1u);
        for (int i = 0; i < 50; ++i)
            s.RunFrame(kStep);
        // Counted over 50 steps, so a break that was announced again on later steps would be
        // noticed.
        EXPECT_EQ(hears.Count("break"), c.breaks ? 1 : 0);
        EXPECT_EQ(static_cast<bool>(handle), !c.breaks);
        EXPECT_EQ(JointsOn(o).size(), c.breaks ? 0u : 1u);
        if (c.breaks) {
            EXPECT_GT(hears.breaks[0], c.breakForce);
            EXPECT_LT(o.GetTransform().Position().y, 4.0f);  // falls once let go
        } else {
            EXPECT_NEAR(o.GetTransform().Position().y, 5.0f, 0.01f);
            EXPECT_TRUE(joint.Holding());
            s.Destroy(joint);  // destroying one lets go as well
            // Half a second after the joint goes, the body has fallen about 1.2 m from 5, just
            // enough to be under 4.
            for (int i = 0; i < 25; ++i)
                s.RunFrame(kStep);
            EXPECT_TRUE(JointsOn(o).empty());
            EXPECT_LT(o.GetTransform().Position().y, 4.0f);
        }
    }
}

TEST_F(PhysicsBody, HingeMotorTurnsAndSpringHoldsDistance) {
    SceneObject& wheel = Ball("Wheel", Vec3(0, 5, 0));
    Rigidbody& w = Body(wheel);
    w.useGravity = false;
    // With no drag and no gravity nothing works against the motor, so the wheel can reach the
    // target speed without a lasting shortfall.
    w.angularDrag = 0;
    HingeJoint& hinge = wheel.AddBehaviour<HingeJoint>();
    hinge.axis = Vec3(0, 1, 0);
    hinge.useMotor = true;
    // In degrees per second, while AngularVelocity answers in radians: 90 becomes about 1.571.
    hinge.targetVelocity = 90;
    hinge.motorForce = 100;

    SceneObject& top = Box("Top", Vec3(5, 5, 0), Vec3(0.2f));
    // Kinematic, so the weight of the bob cannot pull the upper end of the spring down.
    Body(top).isKinematic = true;
    SceneObject& bob = Ball("Bob", Vec3(5, 4, 0), 0.1f);
    Body(bob);
    SpringJoint& spring = bob.AddBehaviour<SpringJoint>();
    spring.connectedBody = Ref<Rigidbody>(top.GetBehaviour<Rigidbody>());
    spring.spring = 200;
    // For 1 kg a damper of 5 makes the bounce die away at about 2.5 per second. After the 3
    // seconds less than a thousandth of it is left, well within the tolerance on the height.
    spring.damper = 5;
    spring.maxDistance = 0.5f;
    Run(3);
    EXPECT_NEAR(w.AngularVelocity().y, 90 * kDegToRad, 0.02f);
    EXPECT_NEAR(glm::length(wheel.GetTransform().Position() - Vec3(0, 5, 0)), 0, 1e-3f);
    // The connected anchor is where the bob started; it hangs 0.5 m below it plus the
    // stretch that carries its weight.
    EXPECT_NEAR(bob.GetTransform().Position().y, 4 - 0.5f - 9.81f / 200, 0.02f);
    // In the space of the upper box: the bob started at y = 4 and the box is at y = 5, hence -1.
    EXPECT_NEAR(glm::length(spring.connectedAnchor - Vec3(0, -1, 0)), 0, 1e-4f);
}

TEST_F(PhysicsBody, NonFiniteInputsAreRefusedAndBlowUpsAreRestored) {
    SceneObject& o = Box("Crate", Vec3(0, 2, 0));
    Rigidbody& rb = Body(o);
    rb.useGravity = false;
    rb.SetVelocity(Vec3(1, 0, 0));
    float nan = std::numeric_limits<float>::quiet_NaN();
    rb.SetVelocity(Vec3(nan, 0, 0));
    rb.AddForce(Vec3(0, nan, 0));
    rb.AddTorque(Vec3(std::numeric_limits<float>::infinity()));
    // One message for each of the three refused calls. The velocity is still the one set before
    // them, so a vector with a single bad component is refused as a whole.
    EXPECT_EQ(Log::Count("not finite", true), 3u);
    EXPECT_EQ(rb.Velocity(), Vec3(1, 0, 0));
    Run(0.2f);
    Vec3 good = o.GetTransform().Position();

    // Finite inputs whose sum overflows inside the step.
    Log::Clear();
    // Each value is below the largest float, about 3.4e38, so both calls are accepted. Their sum
    // of 6e38 is not representable and becomes infinite, which the check on the inputs cannot see.
    rb.SetVelocity(Vec3(3e38f, 0, 0));
    rb.AddForce(Vec3(3e38f, 0, 0), ForceMode::VelocityChange);
    scene.RunFrame(kStep);
    EXPECT_EQ(Log::Count("/Crate", true), 1u);
    // The body is back within 5 cm of its last good pose and has lost its speed. Keeping the speed
    // would make it overflow again on the next step.
    EXPECT_NEAR(o.GetTransform().Position().x, good.x, 0.05f);
    EXPECT_EQ(rb.Velocity(), Vec3(0));
    Run(0.2f);
    // Still one message after ten more steps: the restored body carries on normally and does not
    // report again.
    EXPECT_EQ(Log::Count("/Crate", true), 1u);
    EXPECT_TRUE(IsFinite(o.GetTransform().Position()));
}

TEST_F(PhysicsBody, BodiesGatherColliderChildrenAndLeaveThemStaticWhenRemoved) {
    Floor();
    SceneObject& cart = scene.CreateObject("Cart");
    cart.GetTransform().SetPosition(Vec3(0, 2, 0));
    SceneObject& left = Box("Left", Vec3(0), Vec3(0.5f));
    SceneObject& right = Box("Right", Vec3(0), Vec3(0.5f));
    left.SetParent(&cart, false);
    right.SetParent(&cart, false);
    left.GetTransform().SetLocalPosition(Vec3(-1, 0, 0));
    right.GetTransform().SetLocalPosition(Vec3(1, 0, 0));
    SceneObject& rider = Box("Rider", Vec3(0), Vec3(0.2f));  // its own body: not gathered
    rider.SetParent(&cart, false);
    rider.GetTransform().SetLocalPosition(Vec3(0, 1, 0));
    Body(rider);
    // Added last, when the children are already in place. The cart has no collider of its own, so
    // its whole shape comes from the two boxes below it.
    Rigidbody& rb = Body(cart, 2);

    EXPECT_EQ(left.GetBehaviour<Collider>()->AttachedRigidbody(), &rb);
    EXPECT_EQ(rider.GetBehaviour<Collider>()->AttachedRigidbody(), rider.GetBehaviour<Rigidbody>());
    // Two equal boxes at x = -1 and x = 1 balance at the cart's origin. The rider sits at y = 1
    // and would pull the centre upwards if it were counted.
    EXPECT_NEAR(glm::length(rb.CenterOfMass()), 0, 1e-5f);  // between the two boxes
    rb.SetCenterOfMass(Vec3(1, 0, 0));
    EXPECT_EQ(rb.CenterOfMass(), Vec3(1, 0, 0));
    rb.ResetCenterOfMass();
    EXPECT_NEAR(glm::length(rb.CenterOfMass()), 0, 1e-5f);

    Run(2);
    EXPECT_NEAR(cart.GetTransform().Position().y, 0.25f, 0.03f);  // both boxes on the floor
    EXPECT_EQ(World().BodyCount(), 2u);

    // Destroys the Rigidbody alone; the cart and its children stay, and their colliders have to go
    // on without a body.
    scene.Destroy(rb);
    scene.RunFrame(kStep);
    EXPECT_EQ(left.GetBehaviour<Collider>()->AttachedRigidbody(), nullptr);
    EXPECT_EQ(World().BodyCount(), 1u);
    cart.GetTransform().SetPosition(Vec3(0, 3, 0));  // static colliders follow transforms
    Run(0.5f);
    // After half a second the cart is where it was put, since nothing is left that could make it
    // fall.
    EXPECT_NEAR(cart.GetTransform().Position().y, 3, 1e-5f);
    // Dropped at x = 1, the ray meets only the right box at its new height. This proves that the
    // static collider moved with its parent's transform, and the hit names the child and no body.
    auto hit = World().Raycast(Vec3(1, 10, 0), Vec3(0, -1, 0));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object, &right);
    EXPECT_EQ(hit->rigidbody, nullptr);

    Rigidbody& again = Body(cart);
    EXPECT_EQ(right.GetBehaviour<Collider>()->AttachedRigidbody(), &again);
    Run(2);
    EXPECT_NEAR(cart.GetTransform().Position().y, 0.25f, 0.03f);

    // Switched off, its object leaves the world; switched on, it is back.
    cart.SetActive(false);
    Run(0.1f);
    // Switching off the cart takes the rider along, as it is a child, so both bodies go and the
    // floor's collider alone remains.
    EXPECT_EQ(World().BodyCount(), 0u);
    EXPECT_EQ(World().ColliderCount(), 1u);
    cart.SetActive(true);
    Run(0.1f);
    EXPECT_EQ(World().BodyCount(), 2u);
    // Floor, left box, right box and rider.
    EXPECT_EQ(World().ColliderCount(), 4u);
}

TEST_F(PhysicsBody, WaysToLetABoxFallThroughTheFloor) {
    struct Case {
        const char* name;
        void (*change)(PhysicsWorld&, SceneObject& floor, SceneObject& box);
        bool fallsThrough;
    };
    const Case cases[] = {
        {"nothing", [](PhysicsWorld&, SceneObject&, SceneObject&) {}, false},
        {"layers apart",
         [](PhysicsWorld& w, SceneObject&, SceneObject& box) {
             // Only the box changes layer; the floor stays on 0, so switching off the pair 0 and 8
             // parts exactly these two.
             box.SetLayer(8);
             w.SetLayerCollision(0, 8, false);
         },
         true},
        {"floor a trigger",
         [](PhysicsWorld&, SceneObject& floor, SceneObject&) {
             floor.GetBehaviour<Collider>()->isTrigger = true;
         },
         true},
        {"floor collider off",
         [](PhysicsWorld&, SceneObject& floor, SceneObject&) {
             floor.GetBehaviour<Collider>()->SetEnabled(false);
         },
         true},
        {"floor object off",
         [](PhysicsWorld&, SceneObject& floor, SceneObject&) { floor.SetActive(false); }, true},
        {"floor's box moved aside",
         [](PhysicsWorld&, SceneObject& floor, SceneObject&) {
             // The floor is 20 wide, so its box now spans x 20 to 40 and leaves nothing under the
             // box at x = 0. The object itself has not moved.
             floor.GetBehaviour<BoxCollider>()->center = Vec3(30, 0, 0);
         },
         true},
        // As animation curves and linked values write: by the field's name and address.
        {"floor a trigger, written by name",
         [](PhysicsWorld&, SceneObject& floor, SceneObject&) {
             BoxCollider& c = *floor.GetBehaviour<BoxCollider>();
             const FieldInfo* field = c.Type().FindField("isTrigger");
             // A failed assertion here only leaves this lambda. The case still runs on, and then
             // fails on the height as well.
             ASSERT_NE(field, nullptr);
             bool* flag = FieldAddress<bool>(*field, static_cast<Behaviour*>(&c));
             ASSERT_NE(flag, nullptr);
             *flag = true;
             // The write through the pointer is a plain store that nothing can notice, so this
             // call has to announce it. Both calls take the address as Behaviour, the same base
             // the field was looked up through.
             FieldWrittenByAddress(*field, static_cast<Behaviour*>(&c));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        SceneObject& floor = s.CreateObject("Floor");
        floor.GetTransform().SetPosition(Vec3(0, -0.5f, 0));
        floor.AddBehaviour<BoxCollider>().size = Vec3(20, 1, 20);
        SceneObject& box = s.CreateObject("Box");
        box.GetTransform().SetPosition(Vec3(0, 0.5f, 0));
        box.AddBehaviour<BoxCollider>();
        box.AddBehaviour<Rigidbody>();
        // These steps let the box settle on the floor first, so each change has to undo a contact
        // that already exists, not just prevent a new one.
        for (int i = 0; i < 10; ++i)
            s.RunFrame(kStep);
        c.change(s.Service<PhysicsWorld>(), floor, box);
        // One second is enough to fall about 4.9 m, far past the bound of -1, while a box that is
        // still held stays at 0.5.
        for (int i = 0; i < 50; ++i)
            s.RunFrame(kStep);
        EXPECT_EQ(box.GetTransform().Position().y < -1, c.fallsThrough);
    }
}

TEST_F(PhysicsBody, MeshCollidersUseHullsOnBodiesAndTrianglesForStaticGround) {
    SceneObject& ground = scene.CreateObject("Ground");
    ground.SetSharedMesh(std::make_shared<Mesh>(MakePlane()));
    ground.AddBehaviour<MeshCollider>();
    SceneObject& crate = scene.CreateObject("Crate");
    crate.GetTransform().SetPosition(Vec3(0, 2, 0));
    crate.SetSharedMesh(std::make_shared<Mesh>(MakeBox()));
    crate.AddBehaviour<MeshCollider>().convex = true;
    Body(crate);
    SceneObject& lump = scene.CreateObject("Lump");
    lump.GetTransform().SetPosition(Vec3(3, 2, 0));
    lump.SetSharedMesh(std::make_shared<Mesh>(MakeBox()));
    lump.AddBehaviour<MeshCollider>();  // concave on a body: its hull, with an error
    Body(lump);
    Run(3);
    EXPECT_NEAR(crate.GetTransform().Position().y, 0.5f, 0.03f);
    EXPECT_NEAR(lump.GetTransform().Position().y, 0.5f, 0.03f);
    // One message for 3 seconds of steps: the error is not repeated while the hull stays in use.
    EXPECT_EQ(Log::Count("/Lump", true), 1u);
}

// A body that had no collider gets a mesh collider while it falls: the next step gathers
// it, its bounds are known at once, and the body lands on it; a ray meets it alone.
TEST_F(PhysicsBody, AMeshColliderAddedAtRunTimeJoinsTheBody) {
    Floor();
    SceneObject& duck = scene.CreateObject("Duck");
    duck.GetTransform().SetPosition(Vec3(0, 2, 0));
    duck.SetSharedMesh(std::make_shared<Mesh>(MakeSphere()));
    Rigidbody& body = Body(duck);
    Run(0.2f);
    EXPECT_LT(duck.GetTransform().Position().y, 2.0f) << "falls without a shape";
    MeshCollider& added = duck.AddBehaviour<MeshCollider>();
    // Must be set for a body, or the collider would be reported as the concave one in the test
    // above is; the last line here expects no message for this object.
    added.convex = true;
    // Asked before any step has run since the collider was added, as is the attached body below,
    // so neither answer may wait for the next step.
    const Bounds b = added.Bounds();
    EXPECT_NEAR(b.extents.x, 0.5f, 0.06f);  // the hull and its margin
    EXPECT_NEAR(b.center.y, duck.GetTransform().Position().y, 1e-3f);
    EXPECT_EQ(added.AttachedRigidbody(), &body);
    Run(3);
    EXPECT_NEAR(duck.GetTransform().Position().y, 0.5f, 0.05f);
    // The ray starts 1000 m up and is 2000 long, so it would reach the floor too. The resting
    // sphere has its centre at 0.5 and its top at 1.0, which is where it must stop.
    auto hit = added.Raycast(Vec3(0, 1000, 0), Vec3(0, -1, 0), 2000);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->point.y, 1.0f, 0.05f);
    EXPECT_EQ(hit->rigidbody, &body);
    EXPECT_FALSE(added.Raycast(Vec3(3, 1000, 0), Vec3(0, -1, 0), 2000)) << "the floor is not it";
    EXPECT_EQ(Log::Count("/Duck", true), 0u);
}

TEST_F(PhysicsBody, ConstantForceAndDepenetrationCap) {
    SceneObject& balloon = Ball("Balloon", Vec3(0, 5, 0));
    Body(balloon, 2);
    // Exactly the weight of the 2 kg body, so the forces cancel and it hangs where it started.
    balloon.AddBehaviour<ConstantForce>().force = Vec3(0, 2 * 9.81f, 0);
    // A box started deep inside a static block is pushed out no faster than its cap.
    Box("Block", Vec3(10, 0, 0), Vec3(2));
    // The block's top is at y = 1 and this box reaches down to 0.1, so it is 0.9 m deep. Up is the
    // shortest way out, as sideways would take 1.5 m. At 1 m/s that needs 0.9 s of the 2 s that
    // are run.
    SceneObject& stuck = Box("Stuck", Vec3(10, 0.6f, 0));
    Rigidbody& s = Body(stuck);
    s.useGravity = false;
    s.maxDepenetrationVelocity = 1;
    float fastest = 0;
    for (int i = 0; i < 100; ++i) {
        scene.RunFrame(kStep);
        // The peak over all steps is kept, because the box has come to rest by the end and its
        // last speed would tell nothing about the cap.
        fastest = std::max(fastest, glm::length(s.Velocity()));
    }
    EXPECT_NEAR(balloon.GetTransform().Position().y, 5, 1e-3f);
    EXPECT_LT(fastest, 1.1f);
    EXPECT_GT(stuck.GetTransform().Position().y, 1.45f);  // out, resting on top
}

TEST_F(PhysicsBody, CapsuleMoverSlidesAlongWallsAndStandsOnTheFloor) {
    Floor();
    SceneObject& wall = Box("Wall", Vec3(0, 1, 3), Vec3(10, 2, 1));  // face at z = 2.5
    SceneObject& walker = scene.CreateObject("Walker");
    walker.GetTransform().SetPosition(Vec3(0, 1.2f, 0));
    CapsuleMover& mover = walker.AddBehaviour<CapsuleMover>();
    // Asks for 1 m down but only 0.2 m is free: the capsule comes to rest with its centre 1 m
    // above the floor.
    mover.Move(Vec3(0, -1, 0));  // onto the floor
    EXPECT_TRUE(mover.IsGrounded());
    EXPECT_NEAR(walker.GetTransform().Position().y, 1.0f, 0.02f);
    EXPECT_EQ(mover.LastHit()->Owner().Name(), "Floor");
    // The wall stops the capsule's centre at z = 2, half way through the motion, when x has
    // reached 0.5. Sliding spends the rest along the wall and brings x to the full 1.0; without it
    // the walker would stay at 0.5.
    mover.Move(Vec3(1, 0, 4));  // into the wall at an angle: stops at it, slides along x
    Vec3 p = walker.GetTransform().Position();
    EXPECT_NEAR(p.z, 2.0f, 0.02f);
    EXPECT_NEAR(p.x, 1.0f, 0.02f);
    // Grounded speaks of the last Move: this one had no downward part and met only the wall, so
    // the answer is false although the height has not changed.
    EXPECT_FALSE(mover.IsGrounded());
    EXPECT_EQ(mover.LastHit(), wall.GetBehaviour<Collider>());
    EXPECT_NEAR(mover.LastHitNormal().z, -1, 1e-3f);
}

}  // namespace
}  // namespace tf
