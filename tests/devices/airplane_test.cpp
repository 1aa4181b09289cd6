// The airplane: taxiing, take-off, climbing, stalling, spoilers, the scrolling ground and
// the engine sound after a crash.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "devices/airplane.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "parts/prep_rigidbody.h"
#include "platform/audio/audio.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/material.h"
#include "platform/render/renderer.h"
#include "support/scene_fixture.h"

namespace tf {
namespace {

// Seconds per frame. Velocities on the airplane are per step, so 25 units a second is stored as
// 0.5.
constexpr float kStep = 0.02f;

class AirplaneTest : public SceneFixture {
protected:
    void Step(int n = 1) {
        for (int i = 0; i < n; ++i)
            scene.RunFrame(kStep);
    }
    // Builds an airplane whose limits the tests lean on: x = 10 is the rotation point, 20 units a
    // second the take-off speed, and heights run from 0 to 3. A start at x = 12 is therefore
    // already past rotation.
    Airplane& MakePlane(Vec3 at = Vec3(0)) {
        SceneObject& o = scene.CreateObject("Airplane");
        o.GetTransform().SetPosition(at);
        o.AddBehaviour<BoxCollider>().size = Vec3(2, 0.5f, 0.5f);
        o.AddBehaviour<PrepRigidbody>();
        Airplane& plane = o.AddBehaviour<Airplane>();
        plane.forwardDirection = Vec3(1, 0, 0);  // it rolls along +x
        plane.topSpeed = 40;
        plane.steerMultiplier = 1;
        plane.takeOffScaleX = 1;
        plane.takeOffScaleY = 0.05f;
        plane.takeOffCurve = AnimationCurve::Linear(0, 0.2f, 3, 1);  // lifts from the ground
        plane.v2Point = Vec3(10, 0, 0);
        plane.takeOffVelocity = 20;
        plane.minHeight = 0;
        plane.maxHeight = 3;
        SceneObject& part = scene.CreateObject("Engine", &o);
        // The first entry is a null reference, so the airplane must fly with an unset
        // prerequisite; tests take the real part from index 1.
        plane.prerequisites = {Ref<Disassemble>(),
                               Ref<Disassemble>(&part.AddBehaviour<Disassemble>())};
        SceneObject& g = scene.CreateObject("Ground");
        g.SetSharedMesh(nullptr);
        g.AddBehaviour<MeshRenderer>();
        plane.ground = Ref<SceneObject>(&g);
        return plane;
    }
    // Converts units per second to the per-step velocity the airplane keeps. Call it after
    // MakePlane and before stepping.
    static void SetSpeed(Airplane& p, float unitsPerSecond) {
        p.relativeVelocity = Vec3(unitsPerSecond * kStep, 0, 0);
    }
};

TEST_F(AirplaneTest, TakeOffGroundAndStallTable) {
    struct Case {
        const char* what;
        float x, y, speed;
        bool climbs, falls;
    };
    // The speeds 15 and 25 lie on either side of the take-off speed of 20. The height decides what
    // being too slow means: on the ground the airplane just keeps rolling, above it the airplane
    // falls.
    const Case cases[] = {
        {"on the runway", 0, 0, 25, false, false},
        {"past rotation, too slow, on the ground", 12, 0, 15, false, false},
        {"past rotation, fast enough", 12, 0, 25, true, false},
        {"past rotation, just above the ground, too slow", 12, 0.05f, 15, false, true},
        // The step that finds the stall still climbs before it lets go.
        {"airborne and too slow: a stall", 12, 1, 15, true, true},
        {"airborne and fast", 12, 1, 25, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous row's airplane and ground, so that rows do not act on each other.
        scene.Unload();
        Airplane& plane = MakePlane(Vec3(c.x, c.y, 0));
        plane.OnForwardArrow(1);
        SetSpeed(plane, c.speed);
        Step(5);
        const Vec3 p = plane.GetTransform().Position();
        // The margin keeps rounding noise from counting as a climb.
        EXPECT_EQ(p.y > c.y + 1e-4f, c.climbs) << p.y;
        EXPECT_EQ(plane.Falling(), c.falls);
        if (c.x < 10) {
            // Five steps were run but only four are demanded, which leaves one step of slack: at
            // 25 units a second that is more than 2 units.
            EXPECT_GT(p.x, c.x + 4 * c.speed * kStep) << "it taxis";
        } else if (!c.falls) {
            EXPECT_NEAR(p.x, c.x, 1e-4f) << "in flight the ground moves, not the airplane";
        }
    }
}

TEST_F(AirplaneTest, ClimbStaysBetweenItsHeights) {
    Airplane& plane = MakePlane(Vec3(12, 2.99f, 0));
    plane.OnForwardArrow(1);
    // With only 0.01 left below the ceiling, a step this big would overshoot unless the height
    // were clamped to maxHeight.
    plane.takeOffScaleY = 1;  // a big climb step
    SetSpeed(plane, 30);
    Step(3);
    EXPECT_FLOAT_EQ(plane.GetTransform().Position().y, 3);
    // Nothing held: it sinks 0.01 a step, down to the ground and no further.
    plane.OnForwardArrow(0);
    EXPECT_EQ(plane.acceleration, 0);
    plane.GetTransform().SetPosition(Vec3(12, 0.5f, 0));
    Step(10);
    // Ten steps of 0.01 take 0.5 down to 0.4.
    EXPECT_NEAR(plane.GetTransform().Position().y, 0.4f, 1e-4f);
    // A hundred steps could sink a whole unit, but only 0.4 is left, so the clamp at minHeight is
    // what stops it.
    Step(100);
    EXPECT_FLOAT_EQ(plane.GetTransform().Position().y, 0);
    EXPECT_FALSE(plane.Falling()) << "sinking back at speed is no stall";
}

TEST_F(AirplaneTest, SpoilersOpenWhileHeldAndFoldBackToExactlyZero) {
    Airplane& plane = MakePlane();
    float held = 0;
    float before = 0;
    for (int i = 0; i < 10; ++i) {
        held += kStep;
        plane.OnBackArrow(held);
        // The angle grows by 20 times the time held so far on every call, so it opens faster and
        // faster until the cap of 60.
        EXPECT_FLOAT_EQ(plane.spoilerAngle, std::min(before + 20 * held, 60.0f));
        before = plane.spoilerAngle;
        Step();
    }
    EXPECT_NEAR(plane.spoilerAngle, 22, 1e-4f);  // 20 x (0.02 + 0.04 + ... + 0.2)
    // Forty more calls would add 488 degrees without the cap.
    for (int i = 0; i < 40; ++i) {
        held += kStep;
        plane.OnBackArrow(held);
        Step();
    }
    EXPECT_FLOAT_EQ(plane.spoilerAngle, 60);
    // Released: the first frame notes the time, then each fold is bigger than the last.
    float lastFold = 0;
    int frames = 0;
    plane.OnBackArrow(0);
    EXPECT_FLOAT_EQ(plane.spoilerAngle, 60);
    // The frame limit ends the loop should the spoilers never reach 0; the check after it then
    // fails instead of the test hanging.
    while (plane.spoilerAngle > 0 && frames < 200) {
        Step();
        const float was = plane.spoilerAngle;
        plane.OnBackArrow(0);
        const float fold = was - plane.spoilerAngle;
        // The last fold is cut short at 0, so it may be smaller than the one before and is left
        // out of the growth check.
        if (plane.spoilerAngle > 0) {
            EXPECT_GT(fold, lastFold);
        }
        lastFold = fold;
        ++frames;
    }
    EXPECT_EQ(plane.spoilerAngle, 0);
    EXPECT_EQ(plane.spoilerTime, 0);
    Step();
    plane.OnBackArrow(0);
    EXPECT_EQ(plane.spoilerAngle, 0) << "stays at 0";
}

TEST_F(AirplaneTest, CrashHandsItToPhysicsAndTheEngineFallsSilent) {
    Airplane& plane = MakePlane();
    AudioSource& engine = plane.Owner().AddBehaviour<AudioSource>();
    auto clip = std::make_shared<AudioClip>();
    clip->sampleRate = 8000;
    clip->samples.assign(8000, 1000);
    engine.clip = AssetRef<AudioClip>{"engine", clip};
    // The clip lasts one second and loops, so it would not run out by itself; the silence has to
    // come from the airplane.
    engine.loop = true;
    plane.OnForwardArrow(1);
    Step(20);
    EXPECT_GT(engine.pitch, 0.5f);
    Send(plane.Owner(), msg::OnLinkedCrash, Ref<SceneObject>());  // a crash zone's report
    EXPECT_TRUE(plane.Falling());
    plane.OnForwardArrow(1);
    EXPECT_EQ(plane.acceleration, 0) << "controls are ignored once it falls";
    // Twelve seconds for the engine to wind down. The source is removed in that time, so the
    // reference taken above must not be used afterwards and the check looks it up afresh.
    Step(600);
    EXPECT_EQ(plane.GetBehaviour<AudioSource>(), nullptr) << "removed once it wound down";
}

TEST_F(AirplaneTest, LosingAPartInFlightMakesItFall) {
    Airplane& plane = MakePlane(Vec3(12, 1, 0));
    plane.OnForwardArrow(1);
    SetSpeed(plane, 30);
    Step(5);
    ASSERT_FALSE(plane.Falling());
    // The state is set on the part directly and no message is sent, so the airplane has to notice
    // it during its own step.
    plane.prerequisites[1]->disassembleState = DisassembleState::Disassembled;
    Step();
    EXPECT_TRUE(plane.Falling());
}

TEST_F(AirplaneTest, GroundScrollsUpToFullSpeedOverFourSeconds) {
    Airplane& plane = MakePlane(Vec3(12, 1, 0));
    plane.OnForwardArrow(1);
    SetSpeed(plane, 30);
    Step();
    const float first = plane.distanceTravelled;
    Step(200);  // 4 s
    const float before = plane.distanceTravelled;
    Step();
    const float full = plane.distanceTravelled - before;
    // At full speed the ground moves half the airplane's velocity per step. The velocity is read
    // now because it may have changed since it was set.
    EXPECT_NEAR(full, glm::length(plane.relativeVelocity) * 0.5f, 1e-4f);
    EXPECT_LT(first, full * 0.05f);
    const Material* m = plane.ground->GetBehaviour<MeshRenderer>()->SharedMaterial(0).get();
    ASSERT_NE(m, nullptr);
    // Only the fraction goes to the texture: a distance of 57.25 gives an offset of 0.25.
    EXPECT_NEAR(m->MainTextureOffset().x, std::fmod(plane.distanceTravelled, 1.0f), 1e-5f);
}

TEST_F(AirplaneTest, BadTuningGivesNoNaN) {
    Airplane& plane = MakePlane(Vec3(12, 1, 0));
    AudioSource& engine = plane.Owner().AddBehaviour<AudioSource>();
    plane.takeOffScaleX = 0;
    plane.topSpeed = 0;
    plane.turnRadiusMultiplier = 0;
    plane.tempSteer = 20;
    plane.OnForwardArrow(1);
    // Half a unit per step is 25 units a second, above the take-off speed, so the zeroed settings
    // are tried in flight.
    plane.relativeVelocity = Vec3(0.5f, 0, 0);
    Step(20);
    EXPECT_TRUE(IsFinite(plane.GetTransform().Position()));
    EXPECT_TRUE(IsFinite(plane.GetTransform().Rotation()));
    EXPECT_TRUE(std::isfinite(engine.pitch));
}

TEST_F(AirplaneTest, TaxiingStraightStaysOnTheCentreLine) {
    Airplane& plane = MakePlane(Vec3(-5000, 0, 0));
    // Puts the rotation point out of reach: 10000 steps at the top speed of 40 cover 8000 units,
    // so the airplane stays in its taxi phase throughout.
    plane.v2Point = Vec3(1e6f, 0, 0);
    plane.OnForwardArrow(1);
    for (int i = 0; i < 10000; ++i) {
        plane.OnForwardArrow(1);
        Step();
    }
    EXPECT_GT(plane.GetTransform().Position().x, -4000);
    // Compared exactly, because even a tiny sideways error per step would add up over 10000 steps.
    EXPECT_EQ(plane.GetTransform().Position().z, 0);
}

}  // namespace
}  // namespace tf
