/*
 * Steps a scene frame by frame to check how a camera or object is carried by something that moves,
 * let go, glided to a new place or held at an offset. SetUp puts a camera inside a cabin whose
 * trigger zone has a CameraMover for it. Tests then change poses or Disassemble states, run frames
 * so that the behaviours react, and read back parents and world poses. Tests of the other movers
 * first empty the zone mover's camera reference, so the cabin plays no part.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "camera/camera_mover.h"
#include "camera/mouse_orbit.h"
#include "camera/object_mover.h"
#include "camera/touch_tracker.h"
#include "core/game_manager.h"
#include "parts/disassemble.h"
#include "platform/audio/audio.h"
#include "platform/display/display.h"
#include "platform/physics/collider.h"
#include "platform/render/camera.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "support/scene_fixture.h"

namespace tf {
namespace {

constexpr float kFrame = 0.05f;

// The tolerance bounds the distance between the points, not each axis. Pass the measured value
// first, because a failure prints a and not b.
void ExpectNear(Vec3 a, Vec3 b, float tolerance = 1e-4f) {
    EXPECT_NEAR(glm::distance(a, b), 0, tolerance) << a.x << " " << a.y << " " << a.z;
}

// A camera looking along +z from the origin, and a cabin of 4 m a side around it whose
// zone carries the camera.
class MoversTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        // The trackers are reached through static calls, not through the scene, so a new scene
        // alone would not drop touches left by an earlier test.
        TouchTracker::Clear();
        StylusTracker::Clear();
        Display& d = scene.Service<Display>();
        d.width = 800;
        d.height = 600;
        cam = &scene.CreateObject("Main Camera");
        cam->SetTag("MainCamera");
        cam->AddBehaviour<Camera>();
        orbit = &cam->AddBehaviour<MouseOrbit>();
        cam->GetTransform().SetPose(Vec3(0, 1, 0), Euler(10, 20, 0));

        cabin = &scene.CreateObject("Cabin");
        cabin->AddBehaviour<Disassemble>();
        zone = &scene.CreateObject("Zone", cabin);
        BoxCollider& box = zone->AddBehaviour<BoxCollider>();
        box.size = Vec3(4);
        box.isTrigger = true;
        mover = &zone->AddBehaviour<CameraMover>();
        mover->cameraObj = cam;
    }
    void Run(int frames) {
        for (int i = 0; i < frames; ++i)
            scene.RunFrame(kFrame);
    }

    SceneObject* cam = nullptr;
    MouseOrbit* orbit = nullptr;
    SceneObject* cabin = nullptr;
    SceneObject* zone = nullptr;
    CameraMover* mover = nullptr;
};

TEST_F(MoversTest, TheCameraRidesTheCabinAndStepsOffWithoutAJump) {
    Transform& tr = cam->GetTransform();
    const Quat look = tr.Rotation();
    Run(1);
    ASSERT_EQ(cam->Parent(), zone);
    ExpectNear(tr.Position(), Vec3(0, 1, 0));
    EXPECT_NEAR(Angle(tr.Rotation(), look), 0, 0.1f);
    EXPECT_EQ(orbit->GetCameraTarget()->Parent(), zone);

    // The cabin rises 3 m and turns: the camera goes with it.
    for (int i = 1; i <= 10; ++i) {
        // Ten steps add up to 3 m and 30 degrees. The camera stands on the cabin's vertical axis,
        // so the turn does not shift it: from height 1 it ends at (0, 4, 0).
        cabin->GetTransform().SetPose(Vec3(0, 0.3f * i, 0), Euler(0, 3.0f * i, 0));
        Run(1);
    }
    ExpectNear(tr.Position(), Vec3(0, 4, 0), 1e-3f);
    EXPECT_NEAR(Angle(tr.Rotation(), Euler(0, 30, 0) * look), 0, 0.1f);

    // Stepping out of the cabin lets the camera go where it is, looking where it looked.
    tr.Translate(Vec3(0, 0, 5), Space::World);
    // Both values are read after the step but before the frame that lets go, so a jump would show.
    // In the turned cabin, 5 m along world z is about 4.3 m along its own z, beyond the zone's
    // half size of 2 m.
    const Vec3 stepped = tr.Position();
    const Quat turned = tr.Rotation();
    Run(1);
    EXPECT_EQ(cam->Parent(), nullptr);
    EXPECT_EQ(orbit->GetCameraTarget()->Parent(), nullptr);
    ExpectNear(tr.Position(), stepped);
    EXPECT_NEAR(Angle(tr.Rotation(), turned), 0, 0.1f);
    // The cabin stood at height 3, so a camera still attached would rise 3 m with it.
    cabin->GetTransform().SetPosition(Vec3(0, 6, 0));
    Run(3);
    ExpectNear(tr.Position(), stepped);
    EXPECT_NEAR(Angle(tr.Rotation(), turned), 0, 0.1f);
    EXPECT_TRUE(mover->Enabled());
}

// Once the cabin has come off, the camera is let go at once or after 10 s of game time.
TEST_F(MoversTest, APartThatComesOffLetsTheCameraGoAtOnceOrAfterTenSeconds) {
    for (bool atOnce : {true, false}) {
        SCOPED_TRACE(atOnce ? "at once" : "after 10 s");
        mover->disableOnDisassemble = atOnce;
        // The first pass ends with the mover off and the part disassembled. Both are put back so
        // that the second pass starts with a riding camera.
        mover->SetEnabled(true);
        mover->isDisassembled = false;
        cabin->GetBehaviour<Disassemble>()->disassembleState = DisassembleState::Assembled;
        Run(1);
        ASSERT_EQ(cam->Parent(), zone);
        cabin->GetBehaviour<Disassemble>()->disassembleState = DisassembleState::Disassembled;
        Run(1);
        if (atOnce) {
            EXPECT_EQ(cam->Parent(), nullptr);
            EXPECT_FALSE(mover->Enabled());
            continue;
        }
        EXPECT_TRUE(mover->Releasing());
        // 190 frames make 9.5 s, just short of the limit. The 20 frames after the check bring the
        // wait to about 10.5 s, just past it.
        for (int i = 0; i < 9.5f / kFrame; ++i) {
            cabin->GetTransform().Translate(Vec3(0, -0.01f, 0), Space::World);
            Run(1);
        }
        EXPECT_EQ(cam->Parent(), zone) << "still riding while the part falls";
        Run(static_cast<int>(1 / kFrame));
        EXPECT_EQ(cam->Parent(), nullptr);
        EXPECT_FALSE(mover->Enabled());
        EXPECT_FALSE(mover->Releasing());
    }
}

// A camera that another carrier has taken while the release waited stays with it.
TEST_F(MoversTest, AReleaseLooksAtTheParentAgainBeforeLettingGo) {
    Run(1);
    ASSERT_EQ(cam->Parent(), zone);
    cabin->GetBehaviour<Disassemble>()->disassembleState = DisassembleState::Disassembled;
    Run(1);
    SceneObject& other = scene.CreateObject("Other car");
    // The parent is no longer the zone, so a release that cleared it without looking would take
    // the camera from its new carrier.
    cam->SetParent(&other, true);
    Run(static_cast<int>(11 / kFrame));
    EXPECT_EQ(cam->Parent(), &other);
    EXPECT_FALSE(mover->Enabled());
}

TEST_F(MoversTest, ObjectsRideAMoverTurnedOrNot) {
    mover->cameraObj = {};
    for (bool allowMovement : {false, true}) {
        SCOPED_TRACE(allowMovement ? "follows" : "held rigidly");
        SceneObject& carrier = scene.CreateObject("Tray");
        // Starts turned: its objects must not jump.
        carrier.GetTransform().SetPose(Vec3(10, 0, 0), Euler(0, 90, 0));
        // Spans x from 7 to 13, so the cup at 11 and the part at 9 both lie inside. The second
        // stays behind because of its Disassembled state, not its place.
        carrier.AddBehaviour<BoxCollider>().size = Vec3(6);
        SceneObject& cup = scene.CreateObject("Cup");
        cup.GetTransform().SetPosition(Vec3(11, 0, 0));
        SceneObject& gone = scene.CreateObject("Taken off");
        gone.GetTransform().SetPosition(Vec3(9, 0, 0));
        gone.AddBehaviour<Disassemble>().disassembleState = DisassembleState::Disassembled;
        ObjectMover& m = carrier.AddBehaviour<ObjectMover>();
        m.allowMovement = allowMovement;
        m.carriedObjects = {&cup, &gone};
        Run(2);
        ExpectNear(cup.GetTransform().Position(), Vec3(11, 0, 0));

        // The tray moves 1 m along z and turns a further 90 degrees, which takes the cup's offset
        // from (1, 0, 0) to (0, 0, -1). Held rigidly, the cup lands on (10, 0, 1) + (0, 0, -1) =
        // (10, 0, 0). Following, it keeps its offset and lands on (11, 0, 1).
        carrier.GetTransform().SetPose(Vec3(10, 0, 1), Euler(0, 180, 0));
        Run(1);
        // Held rigidly it swings round with the tray; following, it only moves along.
        ExpectNear(cup.GetTransform().Position(), allowMovement ? Vec3(11, 0, 1) : Vec3(10, 0, 0));
        ExpectNear(gone.GetTransform().Position(), Vec3(9, 0, 0));
        scene.Destroy(carrier);
        Run(1);
    }
}

TEST_F(MoversTest, AGlideEndsCloseToItsDestination) {
    mover->cameraObj = {};
    for (float smoothTime : {0.3f, 0.0f}) {
        SCOPED_TRACE(smoothTime);
        cam->GetTransform().SetPosition(Vec3(0, 1, 0));
        SceneObject& from = scene.CreateObject("Start");
        from.AddBehaviour<BoxCollider>().size = Vec3(1);
        CameraAdvancedMover& glide = from.AddBehaviour<CameraAdvancedMover>();
        SceneObject& to = scene.CreateObject("Balcony");
        to.GetTransform().SetPosition(Vec3(3, 2, -4));
        CameraAdvancedMover& end = to.AddBehaviour<CameraAdvancedMover>();
        glide.mouseOrbit = orbit;
        glide.smoothTime = smoothTime;
        glide.nextMove = &end;
        Run(1);
        EXPECT_TRUE(glide.lookAtTarget.Get() == &from);
        // The glide clears nextMove when it is done, which ends the loop. The cap of 200 frames,
        // 10 s for a path of about 5.1 m, stops a glide that never arrives from hanging the test.
        for (int i = 0; i < 200 && glide.nextMove; ++i)
            Run(1);
        EXPECT_FALSE(glide.nextMove);
        const Vec3 p = cam->GetTransform().Position();
        EXPECT_TRUE(IsFinite(p));
        EXPECT_LT(glm::distance(p, Vec3(3, 2, -4)), CameraAdvancedMover::kArrived);
        EXPECT_FALSE(glide.containsCamera);
        Run(3);
        ExpectNear(cam->GetTransform().Position(), p);
        scene.Destroy(from);
        scene.Destroy(to);
        Run(1);
    }
}

TEST_F(MoversTest, AFlareKeepsItsOffsetFromTheCamera) {
    mover->cameraObj = {};
    SceneObject& flare = scene.CreateObject("Sun flare");
    flare.GetTransform().SetPosition(Vec3(100, 50, 100));
    flare.AddBehaviour<LensFlareMover>().moveCamera = cam;
    // This frame runs while the flare is still (100, 49, 100) away from the camera. Moving the
    // camera by (5, 0, 5) must then shift the flare by the same amount.
    Run(1);
    cam->GetTransform().SetPosition(Vec3(5, 1, 5));
    Run(1);
    ExpectNear(flare.GetTransform().Position(), Vec3(105, 50, 105));
}

}  // namespace
}  // namespace tf
