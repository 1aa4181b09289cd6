// Linked physical effects: forces from linked values, clamps that let a piece go, crash
// zones, explosions passed on and objects removed once their part is loose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messaging/linked_crash.h"
#include "messaging/linked_force.h"
#include "messaging/linked_joint.h"
#include "parts/part_fixture.h"
#include "weapons/bomb.h"

namespace tf {
namespace {

using testing::PartTest;

// Looks for a whole line equal to the text, so a message with anything before or after it does not
// count.
bool Logged(const std::string& text) {
    for (const LogLine& line : Log::Lines())
        if (line.text == text) return true;
    return false;
}

// Records the crashes and explosions its object hears, and whether it was on at the time.
class BlastRecorder : public Behaviour {
public:
    std::vector<std::string> crashes;
    std::vector<Vec3> blastPoints;
    std::vector<std::string> bombNames;
    bool onWhenExploded = false;
    // An arrival without an object is still recorded, as a dash, so the number of entries stays
    // the number of messages.
    void OnLinkedCrash(SceneObject* arrived) { crashes.push_back(arrived ? arrived->Name() : "-"); }
    void OnExplode(Bomb* bomb) {
        if (!bomb) return;
        // The position and name are copied now, because the bomb may be destroyed before the test
        // looks at them.
        blastPoints.push_back(bomb->explosionPos);
        bombNames.push_back(bomb->Owner().Name());
        onWhenExploded = Owner().ActiveInHierarchy();
    }
    static void Reflect(TypeBuilder& t) {
        t.Handler<&BlastRecorder::OnLinkedCrash>(msg::OnLinkedCrash);
        t.Handler<&BlastRecorder::OnExplode>(msg::OnExplode);
    }
};

class LinkedPhysicsTest : public PartTest {
protected:
    // A free body without gravity, pushed by a LinkedForce.
    LinkedForce& Pushed(bool kinematic) {
        SceneObject& o = scene.CreateObject("Sled");
        // Clear of the model and of each other.
        o.GetTransform().SetPosition(Vec3(3.0f * static_cast<float>(++sleds), 5, 0));
        o.AddBehaviour<BoxCollider>().size = Vec3(0.5f);
        Rigidbody& body = o.AddBehaviour<Rigidbody>();
        body.useGravity = false;
        body.isKinematic = kinematic;
        // Without drag on the spin, a turn from a single push is still there when it is measured.
        body.angularDrag = 0;
        // Points at the newest sled only. A test that needs an earlier body must keep its own
        // reference before calling this again.
        sled = &body;
        return o.AddBehaviour<LinkedForce>();
    }
    Rigidbody* sled = nullptr;
    int sleds = 0;
};

// ---- LinkedForce

struct ForceCase {
    const char* name;
    // The first pair acts once for each value received; the constant pair goes on between values.
    // The rows fill these by position.
    Vec3 force, torque, constantForce, constantTorque;
    std::vector<float> values;  // sent one per frame
    bool kinematic;
    // Whether the body is expected to have any speed or spin at the end, not how much.
    bool moves, turns;
};

TEST_F(LinkedPhysicsTest, ForceTable) {
    const Vec3 x(10, 0, 0), up(0, 10, 0), none(0);
    // The first row sends a mere 0.01 to show that a push needs a value but not a large one. The
    // third and fourth differ in the constant force alone: without it the constant torque has no
    // effect. In the fifth, the 0 that was sent last switches both constant effects off.
    const std::vector<ForceCase> cases = {
        {"a push per value, whatever the value", x, none, none, none, {0.01f}, false, true, false},
        {"a turn per value", none, up, none, none, {1}, false, false, true},
        {"constant torque alone does nothing", none, none, none, up, {0.5f}, false, false, false},
        {"constant force and torque", none, none, x, up, {0.5f}, false, true, true},
        {"a last value of 0 pushes nothing", none, none, x, up, {0}, false, false, false},
        {"kinematic bodies are left alone", none, none, x, up, {1}, true, false, false},
    };
    for (const ForceCase& c : cases) {
        SCOPED_TRACE(c.name);
        LinkedForce& force = Pushed(c.kinematic);
        force.linkedForceDirection = c.force;
        force.linkedTorqueDirection = c.torque;
        force.linkedConstantForceDirection = c.constantForce;
        force.linkedConstantTorqueDirection = c.constantTorque;
        Frame();
        for (float v : c.values) {
            Send(force.Owner(), msg::OnLinkedMovement, v);
            Frame();
        }
        // One more frame after the last value, so that its effect has reached the velocity before
        // it is read.
        Frame();
        // Both sides are booleans, so a body that moves when it should not fails just as one that
        // stays still when it should move.
        EXPECT_EQ(glm::length(sled->Velocity()) > 1e-4f, c.moves) << sled->Velocity().x;
        EXPECT_EQ(glm::length(sled->AngularVelocity()) > 1e-4f, c.turns);
        // `sled` refers to a behaviour of this object, so the velocities are read before this, and
        // the next round sets the pointer anew.
        scene.Destroy(force.Owner());
        Frame();
    }
}

TEST_F(LinkedPhysicsTest, ConstantForceScalesWithTheLastValueUntilZeroArrives) {
    LinkedForce& half = Pushed(false);
    // Taken before the second call, which makes `sled` point at the other body.
    Rigidbody& halfBody = *sled;
    LinkedForce& full = Pushed(false);
    half.linkedConstantForceDirection = full.linkedConstantForceDirection = Vec3(0, 0, 4);
    Frame();
    Send(half.Owner(), msg::OnLinkedRotation, 0.5f);
    Send(full.Owner(), msg::OnLinkedRotation, 1.0f);
    for (int i = 0; i < 10; ++i)
        Frame();
    // Without this, two bodies at rest would satisfy the ratio below, since 0 x 2 equals 0.
    EXPECT_GT(halfBody.Velocity().z, 0.1f);
    EXPECT_NEAR(halfBody.Velocity().z * 2, sled->Velocity().z, 1e-3f);
    Send(half.Owner(), msg::OnLinkedRotation, 0.0f);
    const float before = halfBody.Velocity().z;
    for (int i = 0; i < 5; ++i)
        Frame();
    // There is no gravity, so an unchanged speed shows that the push has ceased. The body coasts
    // on and is not stopped.
    EXPECT_NEAR(halfBody.Velocity().z, before, 1e-4f);
}

TEST_F(LinkedPhysicsTest, ForceMakesTheBodyFromItsPreparedSettingsAndStopsForAListedArrival) {
    Disassemble& part = AddPart("Lever", Vec3(0, 1, 0));
    LinkedForce& force = part.Owner().AddBehaviour<LinkedForce>();
    force.linkedForceDirection = Vec3(1, 0, 0);
    SceneObject& stop = scene.CreateObject("Stop");
    Collider& stopper = stop.AddBehaviour<BoxCollider>();
    force.disableOnCollisionWith = {Ref<SceneObject>(), Ref<SceneObject>(&stop)};
    Load();
    Send(part.Owner(), msg::OnLinkedMovement, 1.0f);
    // The test adds no Rigidbody itself; one has to be there by the time a value has been handled.
    EXPECT_NE(part.GetBehaviour<Rigidbody>(), nullptr);

    // The first arrival is an object outside the list, and the list itself starts with an empty
    // reference, which must neither match nor get in the way.
    Send(part.Owner(), events::TriggerEnter, Ref<Collider>(model->GetBehaviour<BoxCollider>()));
    EXPECT_TRUE(force.canOn) << "an object not listed leaves it on";
    Send(part.Owner(), events::TriggerEnter, Ref<Collider>(&stopper));
    EXPECT_FALSE(force.canOn);
    EXPECT_TRUE(Logged("linked force disable"));
    Send(part.Owner(), msg::OnLinkedMovement, 0.7f);
    // The stored value is still the 1 from before, so the 0.7 was not even recorded.
    EXPECT_FLOAT_EQ(force.delta, 1.0f) << "switched off for good";
}

// ---- LinkedJoint

enum class Clamp { Open, Close, Loose, Assembled };

// The steps are sent in order to one hose, and the two results are compared once they have all
// been handled.
struct ClampCase {
    const char* name;
    int count;
    std::vector<Clamp> steps;
    bool released;
    int countAfter;
};

TEST_F(LinkedPhysicsTest, ClampTable) {
    // An opening takes one from the count, a close gives one back, and the hose is released at 0.
    // Open, close, open from 2 runs 1, 2, 1 and so holds. A loose part counts as an opening. After
    // the release the count stays at 0, and a count of -1 is left untouched by either message.
    const std::vector<ClampCase> cases = {
        {"open, open releases", 2, {Clamp::Open, Clamp::Open}, true, 0},
        {"open, close, open does not", 2, {Clamp::Open, Clamp::Close, Clamp::Open}, false, 1},
        {"a close after the release is ignored",
         2,
         {Clamp::Open, Clamp::Open, Clamp::Close},
         true,
         0},
        {"a loose part opens a clamp", 2, {Clamp::Loose, Clamp::Open}, true, 0},
        {"an assembled report opens nothing", 2, {Clamp::Assembled, Clamp::Open}, false, 1},
        {"a count below 0 ignores the clamps", -1, {Clamp::Open, Clamp::Close}, false, -1},
    };
    int n = 0;
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier hoses remain in the scene, so the number keeps their names distinct.
        Disassemble& hose = AddPart("Hose" + std::to_string(n++), Vec3(0, 1, 0));
        Rigidbody& body = hose.Owner().AddBehaviour<Rigidbody>();
        body.isKinematic = true;
        LinkedJoint& link = hose.Owner().AddBehaviour<LinkedJoint>();
        link.count = c.count;
        FixedJoint& a = hose.Owner().AddBehaviour<FixedJoint>();
        FixedJoint& broken = hose.Owner().AddBehaviour<FixedJoint>();
        // The list mixes a live joint, one that is about to be destroyed and an empty reference,
        // so a release has to cope with all three.
        link.joints = {Ref<Joint>(&a), Ref<Joint>(&broken), Ref<Joint>()};
        Frame();
        scene.Destroy(broken);  // broke on its own before the clamps opened
        for (Clamp step : c.steps) {
            if (step == Clamp::Open) Send(hose.Owner(), msg::OnClampOpen);
            if (step == Clamp::Close) Send(hose.Owner(), msg::OnClampClose);
            if (step == Clamp::Loose)
                Send(hose.Owner(), msg::OnLinkedDisassemble, DisassembleState::InProgress);
            if (step == Clamp::Assembled)
                Send(hose.Owner(), msg::OnLinkedDisassemble, DisassembleState::Assembled);
        }
        Frame();
        Frame();
        EXPECT_EQ(link.isDisconnected, c.released);
        EXPECT_EQ(link.count, c.countAfter);
        // Works both ways: a release must leave no joint, and a hose that holds must still have
        // the one that did not break.
        EXPECT_EQ(JointsOn(hose.Owner()).empty(), c.released);
        EXPECT_EQ(hose.GetDisassembleState() == DisassembleState::Disassembled, c.released);
    }
}

// ---- LinkedCrash, LinkedExplode, LinkedDestroy

class CrashTest : public LinkedPhysicsTest {
protected:
    // The zone is a unit cube at x = 3 and reaches from 2.5 to 3.5. The cart starts at 10, well
    // clear of it, so nothing happens until a test moves it or sends an arrival. The lists are
    // filled before Load, and two of them begin with an empty reference that has to be skipped.
    void SetUp() override {
        LinkedPhysicsTest::SetUp();
        zone = &scene.CreateObject("Floor zone");
        zone->GetTransform().SetPosition(Vec3(3, 0, 0));
        zone->AddBehaviour<BoxCollider>().size = Vec3(1);
        crash = &zone->AddBehaviour<LinkedCrash>();
        cart = &scene.CreateObject("Cart");
        cart->AddBehaviour<BoxCollider>().size = Vec3(1);
        cart->GetTransform().SetPosition(Vec3(10, 0, 0));
        lid = &AddPart("Lid", Vec3(0, 0.3f, 0));
        lidHeard = &lid->Owner().AddBehaviour<BlastRecorder>();
        lamp = &scene.CreateObject("Lamp");
        // Starts off, so that being switched on is visible.
        lamp->SetActive(false);
        hearer = &scene.CreateObject("Hearer").AddBehaviour<BlastRecorder>();
        crash->onCollisionWith = {Ref<SceneObject>(), Ref<SceneObject>(cart)};
        crash->disassembleThese = {Ref<SceneObject>(), Ref<SceneObject>(&lid->Owner())};
        crash->enableThese = {Ref<SceneObject>(lamp)};
        crash->listeners = {Ref<SceneObject>(&hearer->Owner())};
        Load();
    }
    SceneObject* zone = nullptr;
    LinkedCrash* crash = nullptr;
    SceneObject* cart = nullptr;
    Disassemble* lid = nullptr;
    BlastRecorder* lidHeard = nullptr;
    SceneObject* lamp = nullptr;
    BlastRecorder* hearer = nullptr;
};

TEST_F(CrashTest, TouchingBoundsCrashOnceAndTheStandInBombGoesOffAtTheCrash) {
    Frame();
    EXPECT_TRUE(hearer->crashes.empty());
    // Edge to edge: touching counts.
    cart->GetTransform().SetPosition(Vec3(4, 0, 0));
    Frame();
    EXPECT_EQ(hearer->crashes, std::vector<std::string>{"Cart"});
    EXPECT_EQ(lid->GetDisassembleState(), DisassembleState::Disassembled);
    EXPECT_TRUE(lamp->ActiveSelf());
    // An assertion, because the entries are indexed below and an empty list would be read out of
    // bounds.
    ASSERT_EQ(lidHeard->blastPoints.size(), 1u);
    EXPECT_EQ(lidHeard->bombNames[0], "LinkedCrash Dummy");
    EXPECT_NEAR(glm::distance(lidHeard->blastPoints[0], Vec3(3, 0, 0)), 0, 1e-4f)
        << "the blast comes from the zone, not the world origin";
    Frame();
    // The bomb that carried the blast is temporary and is gone a frame later.
    EXPECT_EQ(scene.Find("LinkedCrash Dummy"), nullptr);

    // The overlap goes on and the cart arrives again: no parts left to knock off.
    lamp->SetActive(false);
    Frame();
    Send(zone, events::TriggerEnter, Ref<Collider>(cart->GetBehaviour<Collider>()));
    EXPECT_EQ(hearer->crashes.size(), 1u);
    EXPECT_EQ(lidHeard->blastPoints.size(), 1u);
    EXPECT_TRUE(lamp->ActiveSelf()) << "switched on again at every arrival";
}

// The cart stays at x = 10 here, so the record alone sets off the crash. The blast is at the
// record's contact point and not at the zone's centre of (3, 0, 0).
TEST_F(CrashTest, ContactBeginCountsAsAnArrivalAtTheContactPoint) {
    CollisionRecord record;
    record.collider = cart->GetBehaviour<Collider>();
    record.contacts.push_back(ContactPoint{Vec3(2.5f, 0.5f, 0), Vec3(0, 1, 0), {}, {}});
    Send(zone, events::ContactBegin, record);
    ASSERT_EQ(lidHeard->blastPoints.size(), 1u);
    EXPECT_NEAR(glm::distance(lidHeard->blastPoints[0], Vec3(2.5f, 0.5f, 0)), 0, 1e-4f);
    // An object not listed sets nothing off.
    record.collider = model->GetBehaviour<Collider>();
    // Listed arrivals switch the lamp on even after the crash, so a lamp that stays dark shows
    // that this one was ignored.
    lamp->SetActive(false);
    Send(zone, events::ContactBegin, record);
    EXPECT_FALSE(lamp->ActiveSelf());
}

TEST_F(LinkedPhysicsTest, ExplodePassesTheBlastOnToSwitchedOffListenersAndDestroyWaits) {
    SceneObject& source = scene.CreateObject("Charge");
    LinkedExplode& relay = source.AddBehaviour<LinkedExplode>();
    SceneObject& neighbour = scene.CreateObject("Neighbour");
    BlastRecorder& heard = neighbour.AddBehaviour<BlastRecorder>();
    // Switched off first: the relay must switch the listener on before it passes the blast, which
    // is why the recorder notes its state inside the handler.
    neighbour.SetActive(false);
    relay.listeners = {Ref<SceneObject>(), Ref<SceneObject>(&neighbour)};
    SceneObject& bombObject = scene.CreateObject("Bomb");
    Bomb& bomb = bombObject.AddBehaviour<Bomb>();
    Frame();
    Send(source, msg::OnExplode, Ref<Bomb>(&bomb));
    EXPECT_TRUE(neighbour.ActiveSelf());
    EXPECT_TRUE(heard.onWhenExploded);
    EXPECT_EQ(heard.bombNames, std::vector<std::string>{"Bomb"});

    SceneObject& tag = scene.CreateObject("Price tag");
    tag.AddBehaviour<LinkedDestroy>().destroyDelay = 0.1f;
    // An assembled report must not start the countdown.
    Send(tag, msg::OnLinkedDisassemble, DisassembleState::Assembled);
    Frame();
    EXPECT_NE(scene.Find("Price tag"), nullptr);
    // This starts the delay of 0.1 s. The tag is still there a frame later and gone after six
    // more. It is looked up by name, because the reference is no longer valid once the object has
    // been destroyed.
    Send(tag, msg::OnLinkedDisassemble, DisassembleState::InProgress);
    Frame();
    EXPECT_NE(scene.Find("Price tag"), nullptr);
    for (int i = 0; i < 6; ++i)
        Frame();
    EXPECT_EQ(scene.Find("Price tag"), nullptr);
}

}  // namespace
}  // namespace tf
