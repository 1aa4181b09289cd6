// Whole plays of the models that drive, fly and open: each level is driven by scripted
// touches on its own on-screen controls and switches, then taken apart by the self-player.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "camera/autoplay.h"
#include "core/game_manager.h"
#include "devices/airplane.h"
#include "devices/doors.h"
#include "devices/vehicles.h"
#include "messaging/button_switch.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "platform/audio/audio.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/input/input_script.h"
#include "platform/render/animation.h"
#include "platform/render/camera.h"
#include "platform/render/material.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"
#include "platform/scenes/scene_loader.h"
#include "platform/ui/ui.h"
#include "play/play_fixture.h"
#include "support/scene_fixture.h"

namespace tf {
namespace {

class DevicesPlayTest : public SceneFixture {
protected:
    void Load(std::string_view level) {
        ASSERT_EQ(LoadLevel(scene, level), 0);
        WaitForWeaponBar();
    }
    // The middle of an on-screen control, in the input's pixels (origin bottom left).
    Vec2 ControlAt(std::string_view path) {
        const Vec2 c = On<UiRect>(path).ScreenRect().Center();  // pixels from the top left
        return Vec2(c.x, static_cast<float>(scene.Service<Display>().height) - c.y);
    }
    // Holds a finger on a control for `seconds`, or until `until` says stop.
    template <class Until>
    void Hold(Vec2 at, double seconds, Until until) {
        InputScript script;
        script.Touch(1, 0, at, TouchPhase::Began);
        scene.Service<Input>().ReplayRecords(script.Records());
        const double end = scene.GetTime().time + seconds;
        while (scene.GetTime().time < end && !until())
            scene.RunFrame(kFrameStep);
        InputScript lift;
        lift.Touch(1, 0, at, TouchPhase::Ended);
        scene.Service<Input>().ReplayRecords(lift.Records());
        scene.RunFrame(kFrameStep);
        scene.RunFrame(kFrameStep);
    }
    void Hold(Vec2 at, double seconds) {
        Hold(at, seconds, [] { return false; });
    }
    void Tap(std::string_view path) {
        Camera* camera = Camera::Main(scene);
        ASSERT_NE(camera, nullptr);
        const Vec3 at = camera->WorldToScreenPoint(scene.Find(path)->GetTransform().Position());
        ASSERT_GT(at.z, 0) << path;
        InputScript tap;
        tap.Touch(1, 0, Vec2(at), TouchPhase::Began).Touch(3, 0, Vec2(at), TouchPhase::Ended);
        scene.Service<Input>().ReplayRecords(tap.Records());
        RunFor(0.1);
    }
    // Taps a control that turns in place, then turns it by `degrees` about its axis with
    // the finger's world points, the way the picker works a selected part.
    void Turn(std::string_view path, float degrees) {
        Tap(path);
        Disassemble& part = On<Disassemble>(path);
        const Transform& t = part.GetTransform();
        const Vec3 axis = Normalized(t.TransformDirection(part.rotationDirection));
        const Vec3 arm = Normalized(glm::cross(axis, std::fabs(axis.y) < 0.9f ? kUp : kRight));
        const Vec3 centre = t.Position();
        ASSERT_TRUE(part.StartDrag(centre + arm * 0.03f));
        for (int i = 0; i <= 10; ++i) {
            part.DoDrag(centre + AngleAxis(degrees * i / 10, axis) * arm * 0.03f);
            scene.RunFrame(kFrameStep);
        }
        part.StopDrag();
    }
    void TakeApart() {
        scene.Service<Input>().StopReplay();
        Autoplay player(scene);
        for (int i = 0; i < 60 * 150 && !player.Finished(); ++i)
            scene.RunFrame(kFrameStep);
        EXPECT_TRUE(player.Completed()) << player.Summary();
        EXPECT_EQ(GameManager::GetInstance().GetParts(), 0);
    }
};

TEST_F(DevicesPlayTest, ToyCarDrivesToTheFlagTurnsAndIsTakenApart) {
    Load("toy_car");
    Car& car = On<Car>("/ToyCar");
    const Transform& t = car.GetTransform();
    const Vec3 flag = scene.Find("/Finish")->GetTransform().Position();
    const Vec3 start = t.Position();

    // Forward held on the screen's arrow until the car is level with the flag.
    Hold(ControlAt("/ControlUI/Forward arrow"), 6, [&] { return t.Position().x >= flag.x; });
    EXPECT_GE(t.Position().x, flag.x) << "reached the flag";
    EXPECT_NEAR(t.Position().z, start.z, 1e-5f) << "straight on";
    EXPECT_LE(car.relativeVelocity.z / 0.02f, car.topSpeed + 1e-4f);
    RunFor(3);
    EXPECT_EQ(car.relativeVelocity, Vec3(0)) << "rolled to a stop";

    // The remote's knob, turned by hand: its filter hands the angle to the car as the
    // steering wheel's, and letting go sets the steer.
    Turn("/Remote/Knob", 40);
    EXPECT_NEAR(std::fabs(car.tempSteer), 40, 2) << "the knob's angle";
    EXPECT_FLOAT_EQ(car.steer, car.steerMultiplier * car.tempSteer) << "taken on letting go";
    car.OnSteeringRotation(0);

    // Back up while steering: the car swings round.
    const float heading = t.EulerAngles().y;
    Hold(ControlAt("/ControlUI/Right arrow"), 0.5);
    EXPECT_GT(car.tempSteer, 10);
    Hold(ControlAt("/ControlUI/Back arrow"), 1.5);
    EXPECT_GT(std::fabs(DeltaAngle(heading, t.EulerAngles().y)), 5) << "it turned";
    RunFor(3);

    // The train's throttle lever, pushed and let go: the train runs along its track.
    Train& train = On<Train>("/Train");
    const Vec3 trainAt = train.GetTransform().Position();
    Turn("/Train/Lever", -30);
    EXPECT_NEAR(std::fabs(train.frontThrottle), 30, 2) << "the lever's angle is the throttle";
    RunFor(2);
    const float ran = glm::distance(train.GetTransform().Position(), trainAt);
    EXPECT_GT(ran, 0.1f) << "it runs";
    EXPECT_NEAR(train.GetTransform().Position().z, trainAt.z, 1e-4f) << "along its track";
    TakeApart();
    EXPECT_FALSE(car.canOn) << "no drive wheels: stopped for good";
    EXPECT_FALSE(train.canOn) << "its wheels are off: stopped for good";
    const Vec3 at = t.Position();
    Hold(ControlAt("/ControlUI/Forward arrow"), 1);
    EXPECT_EQ(t.Position(), at);
    EXPECT_EQ(LoggedUnexpectedErrors(), "");
}

TEST_F(DevicesPlayTest, AirplaneTakesOffBanksCrashesAndIsTakenApart) {
    Load("runway_plane");
    Airplane& plane = On<Airplane>("/Airplane");
    const Transform& t = plane.GetTransform();
    MeshRenderer& runway = On<MeshRenderer>("/Runway");

    // Full throttle on the screen's arrow: it rolls past its rotation point and climbs.
    Hold(ControlAt("/ControlUI/Forward arrow"), 8, [&] { return t.Position().y > 0.8f; });
    EXPECT_GT(t.Position().y, 0.8f) << "airborne";
    EXPECT_GT(t.Position().x, plane.v2Point.x);
    EXPECT_LT(t.Position().x, plane.v2Point.x + 0.2f) << "in flight the runway moves instead";
    EXPECT_NE(runway.SharedMaterial(0)->MainTextureOffset().x, 0) << "the runway scrolls";
    EXPECT_FALSE(plane.Falling());
    // A bank to the right: the wings roll and the airplane drifts sideways.
    const float z = t.Position().z;
    Hold(ControlAt("/ControlUI/Right arrow"), 0.5);
    EXPECT_GT(plane.tempSteer, 5);
    EXPECT_NE(t.LocalEulerAngles().x, 0);
    EXPECT_NE(t.Position().z, z);
    // Coasting, it sinks 0.01 a step back down; it is still flying fast enough.
    const float y = t.Position().y;
    RunFor(0.5);
    EXPECT_LT(t.Position().y, y);
    EXPECT_FALSE(plane.Falling());

    // A crash zone's report: it becomes a falling body and lands on the field.
    Send(plane.Owner(), msg::OnLinkedCrash, Ref<SceneObject>(&plane.Owner()));
    EXPECT_TRUE(plane.Falling());
    RunFor(3);
    EXPECT_LT(t.Position().y, 0.3f) << "fell";
    RunFor(8);
    EXPECT_EQ(plane.GetBehaviour<AudioSource>(), nullptr) << "the engine wound down and went";

    TakeApart();
    EXPECT_EQ(LoggedUnexpectedErrors(), "");
}

TEST_F(DevicesPlayTest, LobbyDoorsOpenOnTheirButtonsAndTheRestComesApart) {
    Load("lift_lobby");
    ElevatorDoor& lift = On<ElevatorDoor>("/Lift");
    AutomaticDoor& entrance = On<AutomaticDoor>("/Entrance");
    const Transform& landing = scene.Find("/Lift/OuterDoorL")->GetTransform();
    const Transform& leaf = scene.Find("/Entrance/DoorR")->GetTransform();
    const float shut = landing.Position().x;
    const float leafShut = leaf.LocalPosition().x;

    // The lift's open button: the gear turns the landing doors open, then they close.
    Tap("/Lift/OpenButton");
    EXPECT_EQ(lift.doorState, ElevatorDoorState::Opening);
    RunFor(2.2);
    EXPECT_EQ(lift.doorState, ElevatorDoorState::Open);
    EXPECT_LT(landing.Position().x, shut - 0.3f) << "the landing door slid aside";
    // Closed early on the close button, and reopened halfway on the open button.
    Tap("/Lift/CloseButton");
    EXPECT_EQ(lift.doorState, ElevatorDoorState::Closing);
    RunFor(0.9);
    Tap("/Lift/OpenButton");
    EXPECT_EQ(lift.doorState, ElevatorDoorState::Opening);
    EXPECT_LT(lift.doorMoveDuration, lift.doorOpeningDuration * 0.7f) << "the rest of the way";
    RunFor(1.5);
    EXPECT_EQ(lift.doorState, ElevatorDoorState::Open);
    RunFor(lift.doorTimeout + lift.doorOpeningDuration + 0.5);
    EXPECT_EQ(lift.doorState, ElevatorDoorState::Closed);
    EXPECT_NEAR(landing.Position().x, shut, 1e-3f) << "back shut";

    // The entrance's push button slides its glass leaves open; they close after a while.
    Tap("/Opener");
    EXPECT_EQ(entrance.state, ElevatorDoorState::Opening);
    RunFor(1.4);
    EXPECT_EQ(entrance.state, ElevatorDoorState::Open);
    EXPECT_NEAR(leaf.LocalPosition().x, leafShut + 0.56f, 1e-3f);
    RunFor(entrance.doorCloseTimeout + 1.5);
    EXPECT_EQ(entrance.state, ElevatorDoorState::Closed);
    EXPECT_NEAR(leaf.LocalPosition().x, leafShut, 1e-3f);

    // The model tower's call button: the little lift rides to the top, stops and opens, and
    // rides down again on the next call.
    const Transform& cab = scene.Find("/Chest/TowerLift/Cab")->GetTransform();
    AutomaticDoor& cabDoor = On<AutomaticDoor>("/Chest/TowerLift/Cab");
    const float bottom = cab.LocalPosition().y;
    Tap("/Chest/TowerLift/CallButton");
    RunFor(1.5);
    EXPECT_GT(cab.LocalPosition().y, bottom + 0.1f) << "riding up";
    EXPECT_EQ(cabDoor.state, ElevatorDoorState::Closed);
    RunFor(2.5);
    EXPECT_NEAR(cab.LocalPosition().y, 0.6f, 1e-3f) << "stopped at the top";
    EXPECT_FALSE(On<AnimationPlayer>("/Chest/TowerLift").Enabled());
    EXPECT_NE(cabDoor.state, ElevatorDoorState::Closed) << "its door opens";
    RunFor(1);
    Tap("/Chest/TowerLift/CallButton");
    RunFor(4);
    EXPECT_NEAR(cab.LocalPosition().y, bottom, 1e-3f) << "back down";

    // The self-player opens the drawers and the safe; the open safe lets its gold go.
    TakeApart();
    EXPECT_EQ(Log::Count("door open"), 1u);
    EXPECT_EQ(LoggedUnexpectedErrors(), "");
}

}  // namespace
}  // namespace tf
