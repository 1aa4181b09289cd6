// A flywheel turned by hand and let go, and the brake lever that slows it.
#include "parts/momentum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "parts/part_fixture.h"

namespace tf {
namespace {

using testing::PartListener;
using testing::PartTest;

// A point on the horizontal circle of radius 1 around `centre`, `degrees` from +z towards +x.
Vec3 OnCircle(Vec3 centre, float degrees) {
    float r = degrees * kDegToRad;
    return centre + Vec3(std::sin(r), 0, std::cos(r));
}

class MomentumTest : public PartTest {
protected:
    // A wheel turning about +y that never comes off by turning, hearing its own part, with a
    // coasting sound and a counter object hearing what it reports while coasting.
    void SetUp() override {
        PartTest::SetUp();
        wheel = &AddPart("Flywheel", Vec3(0, 0.2f, 0));
        wheel->rotationDirection = Vec3(0, 1, 0);
        wheel->rotationAngle = 100000;
        wheel->disassembleOnExceedConstraint = false;
        wheel->listeners.emplace_back(&wheel->Owner());
        momentum = &wheel->Owner().AddBehaviour<Momentum>();
        momentum->drag = 1000;
        auto clip = std::make_shared<AudioClip>();
        clip->samples.assign(4410, 0);
        momentum->momentumSoundClip = {"hum", clip};
        counter = &scene.CreateObject("Counter").AddBehaviour<PartListener>();
        momentum->listeners = {Ref<SceneObject>(), Ref<SceneObject>(&counter->Owner())};
        Load();
        centre = wheel->GetTransform().Position();
    }

    // Turns the wheel by hand 10 degrees a frame (500 degrees a second) up to `degrees`.
    void Spin(float from, float degrees) {
        std::vector<Vec3> points;
        for (float a = from + 10; a <= degrees + 1e-3f; a += 10)
            points.push_back(OnCircle(centre, a));
        ASSERT_TRUE(Drag(*wheel, OnCircle(centre, from), points));
    }

    Disassemble* wheel = nullptr;
    Momentum* momentum = nullptr;
    PartListener* counter = nullptr;
    Vec3 centre{0};
};

TEST_F(MomentumTest, LetGoItCoastsSlowerAndSlowerToRestAndFallsSilent) {
    Spin(0, 30);
    EXPECT_NEAR(momentum->Velocity(), 500, 0.5f);
    AudioSource* sound = momentum->SoundSource();
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->Owner().Name(), "Momentum sound");
    EXPECT_TRUE(sound->loop);
    EXPECT_FLOAT_EQ(sound->spatialBlend, 1);
    EXPECT_TRUE(sound->IsPlaying());
    EXPECT_TRUE(counter->rotations.empty());

    // 500 degrees a second lost at 1000 a second: at rest within half a second.
    float lastVelocity = momentum->Velocity();
    float lastPitch = 1.01f;
    for (int frame = 0; frame < 40; ++frame) {
        Frame();
        EXPECT_LE(momentum->Velocity(), lastVelocity) << "frame " << frame;
        EXPECT_LE(sound->pitch, lastPitch) << "frame " << frame;
        EXPECT_GE(sound->pitch, 0.4f) << "frame " << frame;
        lastVelocity = momentum->Velocity();
        lastPitch = sound->pitch;
    }
    EXPECT_EQ(momentum->Velocity(), 0);
    EXPECT_FALSE(sound->IsPlaying());

    // It kept reporting a growing angle while coasting, and nothing once at rest.
    const std::vector<float>& angles = counter->rotations;
    ASSERT_GE(angles.size(), 20u);
    EXPECT_LE(angles.size(), 26u);
    for (std::size_t i = 1; i < angles.size(); ++i)
        EXPECT_GT(angles[i], angles[i - 1]) << "report " << i;
    EXPECT_GT(angles.front(), 30);
    EXPECT_NEAR(angles.back(), 30 + 130, 5);
    float yaw = wheel->GetTransform().LocalEulerAngles().y;
    EXPECT_NEAR(yaw, angles.back(), 0.05f);
    std::size_t reports = angles.size();
    Frame();
    EXPECT_EQ(counter->rotations.size(), reports);
}

TEST_F(MomentumTest, EachDragMeasuresANewSpeedAndTurningBackDoesNotCoast) {
    Spin(0, 30);
    for (int frame = 0; frame < 40; ++frame)
        Frame();
    ASSERT_EQ(momentum->Velocity(), 0);

    // The next spin starts from wherever the coast left the wheel.
    float at = wheel->GetTransform().LocalEulerAngles().y;
    Spin(at, at + 20);
    EXPECT_NEAR(momentum->Velocity(), 500, 0.5f);
    EXPECT_TRUE(momentum->SoundSource()->IsPlaying());

    // Turned back against its direction: no coasting, no sound.
    std::vector<Vec3> back{OnCircle(centre, at + 10), OnCircle(centre, at)};
    counter->rotations.clear();
    ASSERT_TRUE(Drag(*wheel, OnCircle(centre, at + 20), back));
    EXPECT_LT(momentum->Velocity(), 0);
    EXPECT_FALSE(momentum->SoundSource()->IsPlaying());
    Frame();
    EXPECT_TRUE(counter->rotations.empty());
}

TEST_F(MomentumTest, ReportsInOneInstantAndAPausedClockGiveNoNaN) {
    Spin(0, 20);
    ASSERT_NEAR(momentum->Velocity(), 500, 0.5f);
    // A report one frame later, then another in the same game-time instant: the second
    // carries no speed, and the one measured stays.
    Send(wheel->Owner(), msg::OnLinkedRotation, 25.0f);
    ASSERT_NEAR(momentum->Velocity(), 250, 0.5f);
    Send(wheel->Owner(), msg::OnLinkedRotation, 30.0f);
    EXPECT_TRUE(std::isfinite(momentum->Velocity()));
    EXPECT_NEAR(momentum->Velocity(), 250, 0.5f);
    // The next report measures from the first of the two.
    Frame();
    Send(wheel->Owner(), msg::OnLinkedRotation, 30.0f);
    EXPECT_NEAR(momentum->Velocity(), 250, 0.5f);

    // Game time stopped: frames of zero length leave the coast where it is.
    scene.SetTimeScale(0);
    float before = momentum->Velocity();
    Quat turn = wheel->GetTransform().LocalRotation();
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    EXPECT_FLOAT_EQ(momentum->Velocity(), before);
    EXPECT_TRUE(std::isfinite(momentum->SoundSource()->pitch));
    EXPECT_TRUE(IsFinite(wheel->GetTransform().LocalRotation()));
    EXPECT_LT(Angle(wheel->GetTransform().LocalRotation(), turn), 1e-3f);
    scene.SetTimeScale(1);
    Frame();
    EXPECT_LT(momentum->Velocity(), before);
}

TEST_F(MomentumTest, CrashStopsItAndAReleasedWheelIgnoresTheHand) {
    Spin(0, 30);
    ASSERT_TRUE(momentum->SoundSource()->IsPlaying());
    Send(wheel->Owner(), msg::OnLinkedCrash, Ref<SceneObject>(model));
    EXPECT_EQ(momentum->Velocity(), 0);
    EXPECT_FALSE(momentum->SoundSource()->IsPlaying());

    Spin(0, 30);
    ASSERT_TRUE(momentum->SoundSource()->IsPlaying());
    wheel->OnDisassemble();  // taken off: it falls silent and stops measuring
    EXPECT_TRUE(wheel->GetDisassembled());
    EXPECT_FALSE(momentum->SoundSource()->IsPlaying());
    float velocity = momentum->Velocity();
    Send(wheel->Owner(), msg::OnDragStart);
    Send(wheel->Owner(), msg::OnLinkedRotation, 900.0f);
    Frame();
    Send(wheel->Owner(), msg::OnLinkedRotation, 1900.0f);
    Send(wheel->Owner(), msg::OnDragStop);
    EXPECT_FLOAT_EQ(momentum->Velocity(), velocity);
    EXPECT_FALSE(momentum->SoundSource()->IsPlaying());
}

// ---- Brake

class BrakeTest : public PartTest {
protected:
    void SetUp() override {
        PartTest::SetUp();
        wheel = &scene.CreateObject("Wheel").AddBehaviour<Momentum>();
        brake = &scene.CreateObject("Lever").AddBehaviour<Brake>();
        brake->wheel = Ref<Momentum>(wheel);
    }
    Momentum* wheel = nullptr;
    Brake* brake = nullptr;
};

TEST_F(BrakeTest, DragGrowsWithTheLeverAngleBeyondItsRange) {
    struct Case {
        float angle, drag;
    };
    const std::vector<Case> cases{{0, 100}, {45, 550}, {90, 1000}, {180, 1900}, {-45, 550}};
    for (const Case& c : cases) {
        Send(brake->Owner(), msg::OnLinkedRotation, c.angle);
        EXPECT_NEAR(wheel->drag, c.drag, 1e-3f) << "angle " << c.angle;
    }
    EXPECT_EQ(Log::Count("brake: 550"), 2u);
    EXPECT_EQ(Log::ErrorCount(), 0u);
}

TEST_F(BrakeTest, ZeroMaxAngleIsEitherOffOrFullyOnAndLoggedOnce) {
    brake->maxAngle = 0;
    struct Case {
        float angle, drag;
    };
    const std::vector<Case> cases{{0, 100}, {30, 1000}, {0, 100}, {-5, 1000}};
    for (const Case& c : cases) {
        Send(brake->Owner(), msg::OnLinkedRotation, c.angle);
        EXPECT_TRUE(std::isfinite(wheel->drag)) << "angle " << c.angle;
        EXPECT_FLOAT_EQ(wheel->drag, c.drag) << "angle " << c.angle;
    }
    EXPECT_EQ(Log::ErrorCount(), 1u);
}

TEST_F(BrakeTest, BrakedWheelStopsSooner) {
    // The same push, coasting free and braked.
    auto coastFrames = [&](float drag) {
        wheel->drag = drag;
        Send(wheel->Owner(), msg::OnLinkedRotation, 0.0f);
        Frame();
        Send(wheel->Owner(), msg::OnLinkedRotation, 10.0f);
        Send(wheel->Owner(), msg::OnDragStop);
        int frames = 0;
        while (wheel->Velocity() > 0 && frames < 1000) {
            Frame();
            ++frames;
        }
        return frames;
    };
    int free = coastFrames(100);
    Send(brake->Owner(), msg::OnLinkedRotation, 90.0f);
    int braked = coastFrames(wheel->drag);
    EXPECT_NEAR(free, 250, 1);
    EXPECT_NEAR(braked, 25, 1);
}

}  // namespace
}  // namespace tf
