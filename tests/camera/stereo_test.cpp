/*
 * Checks the stereo views that MouseOrbit builds from the main camera and a second camera for the
 * left eye. The mode is set on the GameManager, stereo is switched on the orbit, and the next
 * frame brings viewports, aspects and the eye's pose in line with both. Tests therefore run a
 * frame after a change and then read the two cameras. The main camera serves as the right eye,
 * which decides the half of the screen it gets in each mode.
 */
#include <gtest/gtest.h>

#include <string>

#include "camera/mouse_orbit.h"
#include "camera/touch_tracker.h"
#include "core/game_manager.h"
#include "platform/audio/audio.h"
#include "platform/display/display.h"
#include "platform/physics/capsule_mover.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "support/scene_fixture.h"

namespace tf {
namespace {

constexpr float kFrame = 0.05f;

// An 800 x 400 screen and a level camera with its listener, body and capsule mover.
class StereoTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        TouchTracker::Clear();
        StylusTracker::Clear();
        Display& d = scene.Service<Display>();
        d.width = 800;
        d.height = 400;
        SceneObject& cam = scene.CreateObject("Main Camera");
        cam.SetTag("MainCamera");
        main = &cam.AddBehaviour<Camera>();
        cam.AddBehaviour<AudioListener>();
        cam.AddBehaviour<CapsuleMover>();
        orbit = &cam.AddBehaviour<MouseOrbit>();
        scene.CreateObject("Weapon preview", &cam);
        // Tests reach the left eye through Eye(), which dereferences secondaryCamera without a
        // null check, so this frame runs before any of them does.
        scene.RunFrame(kFrame);
    }
    void Run(int frames) {
        for (int i = 0; i < frames; ++i)
            scene.RunFrame(kFrame);
    }
    void Mode(int mode) { GameManager::GetInstance().SetViewingMode3D(mode); }
    Camera& Eye() { return *orbit->secondaryCamera; }
    int Count(std::string_view name) {
        int n = 0;
        for (Camera* c : scene.FindAll<Camera>(true))
            n += c->Owner().Name() == name;
        return n;
    }

    Camera* main = nullptr;
    MouseOrbit* orbit = nullptr;
};

// Each mode on and off: the viewports, the aspects and the left eye, a frame after the
// switch and many frames later.
TEST_F(StereoTest, EachModeSetsTheViewportsAspectsAndLeftEye) {
    const Vec4 whole{0, 0, 1, 1}, left{0, 0, 0.5f, 1}, right{0.5f, 0, 0.5f, 1};
    struct Case {
        int mode;
        bool on;
        Vec4 mainRect;
        bool eyeOn;
        Vec4 eyeRect;
        float mainAspect;
        float eyeAspect;
    };
    // Crossed eyes need the left eye's picture on the right half, while the parallel modes keep it
    // on the left. Half of the 800 x 400 screen is 400 x 400, an aspect of 1. Side by side uses
    // the same halves as parallel but keeps the full screen's aspect of 2, so each picture is
    // squeezed to half its width. Wiggle shows one full view.
    const Case cases[] = {
        {MouseOrbit::kWiggle, true, whole, false, whole, 2, 2},
        {MouseOrbit::kCrossEye, true, left, true, right, 1, 1},
        {MouseOrbit::kParallel, true, right, true, left, 1, 1},
        {MouseOrbit::kSideBySide, true, right, true, left, 2, 2},
        {MouseOrbit::kCrossEye, false, whole, false, whole, 2, 2},
        {MouseOrbit::kParallel, false, whole, false, whole, 2, 2},
        {MouseOrbit::kSideBySide, false, whole, false, whole, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.on ? " on" : " off"));
        Mode(c.mode);
        orbit->TurnOn3D(c.on);
        for (int frames : {1, 10}) {
            Run(frames);
            EXPECT_EQ(main->rect, c.mainRect);
            EXPECT_EQ(Eye().Enabled(), c.eyeOn);
            // A disabled eye draws nothing, so the eye rectangle and aspect in the rows with eyeOn
            // false are not compared.
            if (c.eyeOn) {
                EXPECT_EQ(Eye().rect, c.eyeRect);
            }
            EXPECT_FLOAT_EQ(main->Aspect(), c.mainAspect);
            if (c.eyeOn) {
                EXPECT_FLOAT_EQ(Eye().Aspect(), c.eyeAspect);
            }
        }
        orbit->TurnOn3D(false);
        Run(1);
        EXPECT_EQ(main->rect, whole);
        EXPECT_FALSE(Eye().Enabled());
        // The aspect value could not reveal a leftover override here: side by side forces 2, which
        // is also the natural aspect of the whole screen. So the override itself is checked.
        EXPECT_FALSE(main->HasAspectOverride());
        EXPECT_FALSE(Eye().HasAspectOverride());
    }
}

// Switching the mode while stereo is on takes the old mode's views down first.
TEST_F(StereoTest, ChangingTheModeWhileOnLeavesNothingOfTheOldMode) {
    Mode(MouseOrbit::kSideBySide);
    orbit->TurnOn3D(true);
    Run(2);
    // Without an override in place at this point, the checks after the switch would prove nothing.
    ASSERT_TRUE(main->HasAspectOverride());
    Mode(MouseOrbit::kCrossEye);
    Run(1);
    EXPECT_FALSE(main->HasAspectOverride());
    EXPECT_FALSE(Eye().HasAspectOverride());
    EXPECT_EQ(main->rect, Vec4(0, 0, 0.5f, 1));
    Mode(MouseOrbit::kWiggle);
    Run(1);
    EXPECT_EQ(main->rect, Vec4(0, 0, 1, 1));
    EXPECT_FALSE(Eye().Enabled());

    // Side by side sets the aspects again when the screen changes.
    Mode(MouseOrbit::kSideBySide);
    Run(1);
    EXPECT_FLOAT_EQ(main->Aspect(), 2);
    // The screen is now 400 x 400, so the forced aspect must become 1. A stale override would
    // still give 2, and no override would give 200 / 400 = 0.5 for the half view.
    scene.Service<Display>().width = 400;
    Run(1);
    EXPECT_FLOAT_EQ(main->Aspect(), 1);
    EXPECT_FLOAT_EQ(orbit->screenAspect, 1);
}

TEST_F(StereoTest, TheLeftEyeSitsBesideTheCameraAndLooksAtThePointAhead) {
    Mode(MouseOrbit::kParallel);
    orbit->TurnOn3D(true);
    orbit->GetTransform().SetPose(Vec3(1, 2, 3), Euler(10, 30, 0));
    for (float degrees : {1.0f, 0.0f}) {
        SCOPED_TRACE(degrees);
        orbit->leftRightSeparation = degrees;
        Run(1);
        const Transform& a = orbit->GetTransform();
        const Transform& b = Eye().GetTransform();
        const float apart = glm::distance(a.Position(), b.Position());
        // The eyes sit on a circle of 50 m radius around the point ahead. One degree between them
        // gives 2 x 50 x sin(0.5°), about 0.8727 m, and zero degrees puts them in the same place.
        EXPECT_NEAR(apart, degrees == 0 ? 0.0f : 0.8727f, 1e-3f);
        const Vec3 ahead = a.Position() + a.Forward() * 50.0f;
        EXPECT_NEAR(glm::distance(b.Position() + b.Forward() * 50.0f, ahead), 0, 1e-3f);
        // To the left of the camera.
        if (degrees > 0) {
            EXPECT_LT(glm::dot(b.Position() - a.Position(), a.Right()), 0);
        }
    }
}

TEST_F(StereoTest, TheRightHalfCastsFromTheLeftEyeInCrossEyedMode) {
    Mode(MouseOrbit::kCrossEye);
    orbit->TurnOn3D(true);
    // At 20 degrees the eyes are about 17.4 m apart, so the 0.5 m tolerance on the ray origins
    // cannot mistake one eye for the other.
    orbit->leftRightSeparation = 20;
    Run(1);
    // x = 200 and x = 600 are the centres of the left and right halves, and y = 200 is half the
    // height, so each ray should run along its eye's forward axis.
    const Ray fromLeft = orbit->FindCameraScreenPointToRay(Vec3(200, 200, 0));
    const Ray fromRight = orbit->FindCameraScreenPointToRay(Vec3(600, 200, 0));
    EXPECT_NEAR(glm::distance(fromLeft.origin, main->GetTransform().Position()), 0, 0.5f);
    EXPECT_NEAR(glm::distance(fromRight.origin, Eye().GetTransform().Position()), 0, 0.5f);
    // Both rays go through the middle of their eye's view.
    EXPECT_NEAR(glm::dot(fromRight.direction, Eye().GetTransform().Forward()), 1, 1e-4f);
    EXPECT_NEAR(glm::dot(fromLeft.direction, main->GetTransform().Forward()), 1, 1e-4f);
    orbit->TurnOn3D(false);
    Run(1);
    EXPECT_NEAR(glm::distance(orbit->FindCameraScreenPointToRay(Vec3(600, 200, 0)).origin,
                              main->GetTransform().Position()),
                0, 0.5f);
}

// The left eye is one plain camera: no listener, no camera behaviours, no body or mover,
// no children, and no eye of its own.
TEST_F(StereoTest, TheLeftEyeIsAPlainCameraMadeOnce) {
    Mode(MouseOrbit::kCrossEye);
    orbit->TurnOn3D(true);
    // Several frames run so that an eye made anew in each frame would show up in the count.
    Run(5);
    EXPECT_EQ(Count("Secondary Camera"), 1);
    EXPECT_EQ(scene.FindAll<MouseOrbit>(true).size(), 1u);
    EXPECT_EQ(scene.FindAll<AudioListener>(true).size(), 1u);
    EXPECT_EQ(scene.FindAll<CapsuleMover>(true).size(), 1u);
    SceneObject& eye = Eye().Owner();
    EXPECT_EQ(eye.GetBehaviours<Behaviour>().size(), 1u);
    EXPECT_TRUE(eye.Children().empty());
    EXPECT_EQ(eye.FindChild("Weapon preview"), nullptr);
}

TEST_F(StereoTest, TheWiggleRocksBetweenNoneAndTheSeparation) {
    Mode(MouseOrbit::kWiggle);
    orbit->leftRightSeparation = 1;
    orbit->TurnOn3D(true);
    // The point is fixed before the wiggle starts and compared in each frame, so small errors that
    // add up over the swings would show as well.
    const Vec3 ahead = orbit->GetTransform().Position() + orbit->GetTransform().Forward() * 50.0f;
    float lo = 0, hi = 0;
    int turns = 0;
    bool direction = orbit->leftRightDirection;
    for (int i = 0; i < 80; ++i) {
        // Uses a finer step than kFrame: 80 frames cover about 1.33 s, in which the direction must
        // flip at least four times.
        scene.RunFrame(1.0f / 60);
        lo = std::min(lo, orbit->leftRightState);
        hi = std::max(hi, orbit->leftRightState);
        if (orbit->leftRightDirection != direction) ++turns;
        direction = orbit->leftRightDirection;
        const Transform& t = orbit->GetTransform();
        EXPECT_NEAR(glm::distance(t.Position() + t.Forward() * 50.0f, ahead), 0, 1e-2f);
    }
    // The limits are looser than 0 and 1 because the state may run a little past an end before it
    // turns. The check on 0.9 makes sure that the swing really gets near the full separation.
    EXPECT_GT(lo, -0.5f);
    EXPECT_LT(hi, 1.5f);
    EXPECT_GT(hi, 0.9f);
    EXPECT_GE(turns, 4);
    EXPECT_FALSE(Eye().Enabled());
}

}  // namespace
}  // namespace tf
