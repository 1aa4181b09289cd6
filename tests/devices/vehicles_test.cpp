// Vehicles: the car's and train's kinematic steps, the boat's propeller forces, the limits
// of their controls, the parts that stop them and the liner's stages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "devices/vehicles.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "parts/prep_rigidbody.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/scene/log.h"
#include "support/scene_fixture.h"

namespace tf {
namespace {

// Steps a car, a train, a boat and a liner in frames of fixed length and compares their motion
// with numbers worked out by hand. VehiclesTest builds the car and supplies the parts and
// stepping; BoatTest adds the boat, which the liner's test then sinks. Controls are called
// directly and take effect at the next steps, where a vehicle also notices missing parts and may
// switch itself off for good. Speeds are kept as distance per step, so the tests multiply or
// divide by this constant to convert them from or to units per second.
constexpr float kStep = 0.02f;

// Writes down the last angle it was sent.
class AngleSeen : public Behaviour {
public:
    float angle = 0;
    // Tells a lever that was never sent an angle from one that was sent 0, which the angle alone
    // cannot do.
    int count = 0;
    void OnLinkedRotation(float a) {
        angle = a;
        ++count;
    }
    // The handler has to be registered here for the message to reach it. Without this the object
    // would stay at angle 0 and count 0.
    static void Reflect(TypeBuilder& t) {
        t.Handler<&AngleSeen::OnLinkedRotation>(msg::OnLinkedRotation);
    }
};
TF_BEHAVIOUR(AngleSeen);

class VehiclesTest : public SceneFixture {
protected:
    // A frame lasts exactly one step, so n frames are the n steps the expected values are computed
    // with.
    void Step(int n = 1) {
        for (int i = 0; i < n; ++i)
            scene.RunFrame(kStep);
    }
    Ref<Disassemble> Part(SceneObject& parent, const char* name) {
        SceneObject& o = scene.CreateObject(name, &parent);
        return Ref<Disassemble>(&o.AddBehaviour<Disassemble>());
    }
    Car& MakeCar() {
        SceneObject& o = scene.CreateObject("Car");
        Car& car = o.AddBehaviour<Car>();
        car.topSpeed = 10;
        car.steerMultiplier = 1;
        // The last value marks the drive wheel. Index 0 is therefore the wheel whose loss stops
        // the car, and index 1 the one it can do without.
        car.wheels.push_back({Part(o, "Rear wheel"), {}, Vec3(1, 0, 0), 0.1f, true});
        car.wheels.push_back({Part(o, "Front wheel"), {}, Vec3(1, 0, 0), 0.1f, false});
        car.wheels.push_back({});  // an empty entry in the level's list
        // The empty entry comes first on purpose for the tests: the car must skip it and still
        // look at the battery, which they reach as prerequisites[1].
        car.prerequisites = {Ref<Disassemble>(), Part(o, "Battery")};
        car.steering = Ref<SceneObject>(&scene.CreateObject("Steering wheel"));
        steeringSeen = &car.steering->AddBehaviour<AngleSeen>();
        return car;
    }
    AngleSeen* steeringSeen = nullptr;
};

// ---- the car ----------------------------------------------------------------------------

TEST_F(VehiclesTest, CarStepTable) {
    struct Case {
        const char* what;
        float steer, acceleration, startSpeed;  // speed in units per second
        int steps;
        float expectedSpeed;  // -1: not checked
        float expectedZ;      // distance driven; -1: not checked
    };
    // The first row checks the decay: 5 x 0.99^300 = 0.245. It reaches 0.1 after about 390 steps,
    // so 300 steps still show a speed and 400 show 0. In the third row the speed is kept, and 5
    // steps at 9.99 cover 0.999 units.
    const Case cases[] = {
        // Released: the drag takes 1 % a step until at most 0.1 per second is left, then 0.
        {"drag decays to 0", kStraightSteer, 0, 5, 300, 0.24519f, -1},
        {"drag ends at 0", kStraightSteer, 0, 5, 400, 0, -1},
        // A step that would pass the top speed is dropped: neither drive nor drag acts.
        {"over top speed", kStraightSteer, 100, 9.99f, 5, 9.99f, 5 * 9.99f * kStep},
        // Without a steering value the car does not move at all.
        {"steer 0", 0, 1, 5, 50, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a fresh scene, so no car from an earlier row goes on moving or logging.
        scene.Unload();
        Car& car = MakeCar();
        car.steer = c.steer;
        car.acceleration = c.acceleration;
        // relativeVelocity is distance per step: 5 units per second is stored as 0.1.
        car.relativeVelocity = Vec3(0, 0, c.startSpeed * kStep);
        Step(c.steps);
        const float speed = car.relativeVelocity.z / kStep;
        if (c.expectedSpeed >= 0) {
            EXPECT_NEAR(speed, c.expectedSpeed, 1e-3f);
        }
        const Vec3 p = car.GetTransform().Position();
        if (c.expectedZ >= 0) {
            EXPECT_NEAR(p.z, c.expectedZ, 1e-4f);
        }
        EXPECT_EQ(p.x, 0) << "no sideways movement";
    }
}

TEST_F(VehiclesTest, CarDrivenStraightStaysOnItsLine) {
    Car& car = MakeCar();
    car.topSpeed = 1000;
    car.turnRadiusMultiplier = 3;
    Step();
    // A wheel at 0 has to become the nonzero straight mark, since a steer of exactly 0 means that
    // the car does not move.
    car.OnForwardArrow(0.5f);  // steering wheel at 0: the straight mark
    EXPECT_FLOAT_EQ(car.steer, kStraightSteer);
    // 10000 steps are 200 s of driving. Position and rotation are compared exactly below, so even
    // a tiny turn in each step would add up and show.
    Step(10000);
    const Transform& t = car.GetTransform();
    EXPECT_GT(t.Position().z, 100);
    EXPECT_EQ(t.Position().x, 0);
    EXPECT_EQ(t.Rotation(), Identity());
}

TEST_F(VehiclesTest, CarTurnsTheWayItIsSteered) {
    for (float wheel : {30.0f, -30.0f}) {
        SCOPED_TRACE(wheel);
        scene.Unload();
        Car& car = MakeCar();
        car.turnRadiusMultiplier = 2;
        Step();
        car.tempSteer = wheel;  // sin 30 = 0.5: a pivot 4 units to the side
        car.OnForwardArrow(0.5f);
        // Set after the arrow press, which brings its own acceleration. With acceleration and drag
        // then at 0 the speed stays at 5 for all 100 steps, and the turn can be computed in closed
        // form.
        car.relativeVelocity = Vec3(0, 0, 5 * kStep);
        car.acceleration = 0;
        car.dragMultiplier = 0;
        // With the radius of 4 a step turns 0.1 / 4 x 57.3 x 0.02 = 0.0286 degrees, so 100 steps
        // make about 2.86 degrees, with the sign of the wheel's angle. The distance comes to 10 x
        // 0.98 = 9.8 units.
        Step(100);
        // Each step turns by speed x step / radius x step (radians) about the pivot.
        const float perStep = 5 * kStep / (2 / std::sin(wheel * kDegToRad)) * kRad2Deg * kStep;
        const Transform& t = car.GetTransform();
        EXPECT_NEAR(DeltaAngle(0, t.EulerAngles().y), 100 * perStep, 1e-3f);
        EXPECT_EQ(t.Position().x > 0, wheel > 0) << "it veers the way it turns";
        // The swing about the pivot takes back a step's share of each move.
        EXPECT_NEAR(glm::length(t.Position()), 100 * 5 * kStep * (1 - kStep), 0.01f);
    }
}

TEST_F(VehiclesTest, SteeringWheelGrowsWithTheHeldTimeUntilAFullTurn) {
    Car& car = MakeCar();
    float held = kStep;
    float last = 0;
    for (int frame = 0; frame < 200; ++frame, held += kStep) {
        car.OnRightArrow(held);
        // An unchanged angle means that the press was refused. Leaving here skips the loop's
        // increment, so held is still the time of the refused press, as the check below needs.
        if (car.tempSteer == last) break;
        last = car.tempSteer;
    }
    // The step that would reach 360 is dropped: the wheel stops just short.
    EXPECT_LT(car.tempSteer, 360);
    // Each press adds 5 x held, so 84 presses add up to 357 degrees. The next, held for 1.7 s,
    // would add 8.5 and reach 365.5, and is refused.
    EXPECT_GT(car.tempSteer + 5 * held, 360);
    EXPECT_FLOAT_EQ(steeringSeen->angle, car.tempSteer);
    // Let go at exactly 0: the car keeps still until a drive control is pressed again.
    car.OnSteeringRotation(0);
    car.OnSteeringDragStop();
    EXPECT_EQ(car.steer, 0);
}

TEST_F(VehiclesTest, VehiclesStopForGoodWhenAWorkingPartIsOff) {
    struct Case {
        const char* what;
        bool rearOff, frontOff, batteryOff;
        bool works;
    };
    const Case cases[] = {
        {"everything on", false, false, false, true},
        {"a steered wheel off", false, true, false, true},
        {"the drive wheel off", true, false, false, false},
        {"a prerequisite off", false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene.Unload();
        Car& car = MakeCar();
        if (c.rearOff) car.wheels[0].wheel->disassembleState = DisassembleState::Disassembled;
        if (c.frontOff) car.wheels[1].wheel->disassembleState = DisassembleState::Disassembled;
        if (c.batteryOff) car.prerequisites[1]->disassembleState = DisassembleState::Disassembled;
        car.OnForwardArrow(0.5f);
        // The parts were taken off before these steps, and the car discovers it while stepping. No
        // message tells it.
        Step(20);
        EXPECT_EQ(car.canOn, c.works);
        EXPECT_EQ(car.GetTransform().Position().z > 0, c.works);
        // Put back or not, a stopped car stays stopped.
        car.wheels[0].wheel->disassembleState = DisassembleState::Assembled;
        car.prerequisites[1]->disassembleState = DisassembleState::Assembled;
        // Read after the parts are back, so any movement past this point comes from the second
        // press. A stopped car must show none although nothing is missing any more.
        const float z = car.GetTransform().Position().z;
        car.OnForwardArrow(1);
        Step(5);
        EXPECT_EQ(car.GetTransform().Position().z > z, c.works);
    }
}

TEST_F(VehiclesTest, BadTuningGivesNoNaN) {
    Car& car = MakeCar();
    // The zeros would be divisors: a turn radius built from turnRadiusMultiplier and a wheel spin
    // worked out from the wheel's radius. The wheel is turned to 45 so that the turning path is
    // really taken.
    car.turnRadiusMultiplier = 0;
    car.topSpeed = 0;
    car.wheels[0].radius = 0;
    car.tempSteer = 45;
    car.OnForwardArrow(1);
    car.relativeVelocity = Vec3(0, 0, 0.1f);
    Step(20);
    // With a top speed of 0 the stored 5 units per second is already over the limit. Raising it to
    // 10 lets the ordinary step run with the other zeros still in place.
    car.topSpeed = 10;
    Step(20);
    EXPECT_TRUE(IsFinite(car.GetTransform().Position()));
    EXPECT_TRUE(IsFinite(car.GetTransform().Rotation()));
    EXPECT_TRUE(IsFinite(car.wheels[0].wheel->GetTransform().Rotation()));
    EXPECT_GT(car.GetTransform().Position().z, 0);
    // 40 steps are run, and the message must appear once, not once a step.
    EXPECT_EQ(Log::Count("turnRadiusMultiplier is 0", true), 1u);
}

// ---- the train --------------------------------------------------------------------------

TEST_F(VehiclesTest, TrainRunsOnItsThrottleAndRefusesToPassItsStop) {
    SceneObject& o = scene.CreateObject("Train");
    Train& train = o.AddBehaviour<Train>();
    train.topSpeed = 3;
    train.accelerationMultiplier = 0.01f;
    train.wheels.push_back({Part(o, "Drive wheel"), {}, Vec3(1, 0, 0), 0.05f, true});
    train.frontThrottleObj = Ref<SceneObject>(&scene.CreateObject("Front lever"));
    train.rearThrottleObj = Ref<SceneObject>(&scene.CreateObject("Rear lever"));
    AngleSeen& front = train.frontThrottleObj->AddBehaviour<AngleSeen>();
    AngleSeen& rear = train.rearThrottleObj->AddBehaviour<AngleSeen>();
    // The lever dragged to 30 and let go.
    train.OnFrontThrottleRotation(30);
    train.OnThrottleDragStop();
    EXPECT_EQ(train.frontThrottle, 30);
    EXPECT_EQ(rear.count, 0) << "the rear lever keeps its own angle";
    Step(100);
    // The lever's angle times accelerationMultiplier: 30 x 0.01 = 0.3.
    EXPECT_FLOAT_EQ(train.acceleration, 0.3f);
    EXPECT_GT(train.GetTransform().Position().z, 1);
    EXPECT_LT(glm::length(train.relativeVelocity) / kStep, 3);
    EXPECT_EQ(train.GetTransform().Position().x, 0) << "it never turns";
    // Arrows move the lever 5 x held seconds a press; the one that would pass 90 is dropped.
    train.OnForwardArrow(10);  // 80
    // The refused press changes nothing: the lever stays at 80 and is not moved up to the stop at
    // 90.
    train.OnForwardArrow(3);   // 95: dropped
    EXPECT_EQ(train.frontThrottle, 80);
    EXPECT_EQ(front.angle, 80);
    // The rear lever mirrors the front one, so it is sent the same angle with the opposite sign.
    EXPECT_EQ(rear.angle, -80);
    // The drive wheel off: it stops for good.
    train.wheels[0].wheel->disassembleState = DisassembleState::Disassembled;
    // One step for the train to notice the missing wheel. The position is read after it, when the
    // train has to stand still.
    Step();
    const float z = train.GetTransform().Position().z;
    Step(10);
    EXPECT_FALSE(train.canOn);
    EXPECT_EQ(train.GetTransform().Position().z, z);
}

// ---- the boat ---------------------------------------------------------------------------

class BoatTest : public VehiclesTest {
protected:
    Boat& MakeBoat() {
        SceneObject& o = scene.CreateObject("Boat");
        o.AddBehaviour<BoxCollider>().size = Vec3(1, 0.5f, 3);
        // Holds the settings for a body that does not exist yet. The boat gets its Rigidbody when
        // a throttle opens, and the tests use its presence as a sign that the boat has started.
        PrepRigidbody& prep = o.AddBehaviour<PrepRigidbody>();
        prep.mass = 2;
        Boat& boat = o.AddBehaviour<Boat>();
        auto propeller = [&](const char* name, float x) {
            Ref<Disassemble> p = Part(o, name);
            // The side propellers sit 0.3 to either side of the middle, which gives unequal thrust
            // a lever arm to turn the boat with. The centre one pushes without turning it.
            p->GetTransform().SetLocalPosition(Vec3(x, -0.2f, -1.5f));
            p->Owner().AddBehaviour<SphereCollider>().radius = 0.1f;
            return Propeller{p, Vec3(0, 0, 1)};
        };
        boat.leftPropeller = propeller("Left propeller", -0.3f);
        boat.centerPropeller = propeller("Centre propeller", 0);
        boat.rightPropeller = propeller("Right propeller", 0.3f);
        boat.rudder = Part(o, "Rudder");
        boat.rudder->GetTransform().SetLocalPosition(Vec3(0, -0.2f, -1.6f));
        return boat;
    }
};

TEST_F(BoatTest, PropellersPushItFromTheStepItsBodyIsMade) {
    Boat& boat = MakeBoat();
    Step();
    EXPECT_EQ(boat.GetBehaviour<Rigidbody>(), nullptr) << "no body before a throttle opens";
    // The held time of 4 s opens both throttles by 5 x 4 = 20.
    boat.OnForwardArrow(4);  // both throttles to 20
    Step();
    Rigidbody* body = boat.GetBehaviour<Rigidbody>();
    ASSERT_NE(body, nullptr);
    EXPECT_GT(body->Velocity().z, 0) << "the body made in the step is pushed in that step";
    Step(50);
    EXPECT_GT(boat.GetTransform().Position().z, 0.01f);
    EXPECT_FALSE(boat.leftPropeller.propeller->GetBehaviour<Collider>()->Enabled());
    // The right throttle opened further: the boat turns left (towards -x).
    boat.OnRightThrottleRotation(100);
    Step(100);
    EXPECT_LT(body->AngularVelocity().y, 0);
}

TEST_F(BoatTest, ThrottlesRefuseToPassTheirStop) {
    Boat& boat = MakeBoat();
    boat.OnForwardArrow(20);  // 100
    // 100 + 5 x 5 = 125 is refused as a whole, so both throttles keep their 100. No step is run in
    // this test: the controls change the values at once.
    boat.OnForwardArrow(5);   // 125: dropped
    EXPECT_EQ(boat.leftThrottle, 100);
    EXPECT_EQ(boat.rightThrottle, 100);
    boat.OnRightArrow(2);  // steer 10; left throttle up (110), right down (90)
    EXPECT_EQ(boat.steer, 10);
    EXPECT_EQ(boat.leftThrottle, 110);
    EXPECT_EQ(boat.rightThrottle, 90);
    // A held time of 0 is how a released arrow arrives. Steer and throttles must not move on it.
    boat.OnLeftArrow(0);  // released: nothing at all
    EXPECT_EQ(boat.leftThrottle, 110);
}

TEST_F(BoatTest, WorksWhileAnyPropellerIsOn) {
    struct Case {
        const char* what;
        bool leftOff, centreOff, rightOff, emptyEntries;
        bool works;
    };
    // One propeller is enough, whichever side it is on. This differs from the car, which a single
    // missing drive wheel stops.
    const Case cases[] = {
        {"only the centre one left", true, false, true, false, true},
        {"only the left one left", false, true, true, false, true},
        {"none left", true, true, true, false, false},
        {"empty entries count as off", false, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene.Unload();
        Boat& boat = MakeBoat();
        auto off = [](Propeller& p) {
            p.propeller->disassembleState = DisassembleState::Disassembled;
        };
        if (c.leftOff) off(boat.leftPropeller);
        if (c.centreOff) off(boat.centerPropeller);
        if (c.rightOff) off(boat.rightPropeller);
        // A default Propeller has an empty part reference, so the boat must test the reference
        // before it asks for a state.
        if (c.emptyEntries) boat.leftPropeller = boat.centerPropeller = boat.rightPropeller = {};
        boat.OnForwardArrow(4);
        Step(10);
        EXPECT_EQ(boat.canOn, c.works);
        EXPECT_EQ(boat.GetBehaviour<Rigidbody>() != nullptr, c.works);
        EXPECT_TRUE(IsFinite(boat.GetTransform().Position()));
    }
}

// ---- the liner --------------------------------------------------------------------------

TEST_F(BoatTest, LinerListsBreaksAndSinksByStages) {
    Boat& boat = MakeBoat();
    SceneObject& liner = boat.Owner();
    Titanic& titanic = liner.AddBehaviour<Titanic>();
    titanic.titanicController = Ref<Boat>(&boat);
    titanic.rotationSinkRate = Vec3(0, 0, 10);  // lists 10 degrees a second
    titanic.limitBeforeSink = Vec3(0, 0, 20);
    titanic.translationSinkRate = Vec3(0, -1, 0);
    titanic.inverseRotationSinkRate = Vec3(-2, 0, 0);
    titanic.translationSinkLimit = Vec3(0, -3, 0);
    Ref<Disassemble> funnel = Part(liner, "Funnel");
    // The first entry is empty and must be passed over, with the funnel behind it still coming off
    // when the hull breaks.
    titanic.breakDisassembles = {Ref<SceneObject>(), Ref<SceneObject>(&funnel->Owner())};
    SceneObject& stern = scene.CreateObject("Stern");
    titanic.titanicStern = Ref<SceneObject>(&stern);
    boat.OnForwardArrow(4);
    Step(5);
    ASSERT_TRUE(boat.canOn);

    Send(liner, msg::OnLinkedDisassemble, DisassembleState::Disassembled);  // stage 0: afloat
    Send(liner, msg::OnLinkedDisassemble, DisassembleState::Disassembled);
    // The stop comes about 15 s after the report. The cast may cut off a step, so the loop below
    // allows up to 10 more steps, 0.2 s, instead of relying on an exact count.
    Step(static_cast<int>(14.9f / kStep));
    EXPECT_EQ(titanic.sinkingStage, 0);
    for (int i = 0; i < 10 && titanic.sinkingStage == 0; ++i)
        Step();
    EXPECT_EQ(titanic.sinkingStage, 1);  // listing; the boat stopped for good
    EXPECT_FALSE(boat.canOn);
    // With its body gone the liner is no longer moved by forces; from here the sink rates move it.
    EXPECT_EQ(boat.GetBehaviour<Rigidbody>(), nullptr);
    // 1.5 s at 10 degrees a second is a list of 15 degrees. Another 0.6 s makes about 21, past the
    // limit of 20 that breaks the hull. The tolerance of 0.25 covers one step of 0.2 degrees.
    Step(static_cast<int>(1.5f / kStep));
    EXPECT_NEAR(liner.GetTransform().LocalEulerAngles().z, 15, 0.25f);
    Step(static_cast<int>(0.6f / kStep));
    EXPECT_EQ(titanic.sinkingStage, 2) << "the hull broke past 20 degrees";
    const float brokeAt = liner.GetTransform().Position().y;
    // The limit is a height in the world, not a depth below the break. The liner's height may have
    // changed while it sailed, so the limit is set 3 units below where it broke.
    titanic.translationSinkLimit.y = brokeAt - 3;
    EXPECT_TRUE(funnel->GetDisassembled());
    // A late call must not take the liner from stage 2 back to listing.
    titanic.TitanicStop();  // the second report's call
    EXPECT_EQ(titanic.sinkingStage, 2) << "a sinking liner keeps sinking";
    // Sinking 3 units at 1 unit a second takes 3 s, and the extra 0.2 s lets it pass the limit.
    // From stage 3 on the position must stay exactly the same.
    Step(static_cast<int>(3.2f / kStep));
    EXPECT_EQ(titanic.sinkingStage, 3);
    const Vec3 rest = liner.GetTransform().Position();
    EXPECT_LT(rest.y, brokeAt - 3);
    Step(20);
    EXPECT_EQ(liner.GetTransform().Position(), rest);
}

}  // namespace
}  // namespace tf
