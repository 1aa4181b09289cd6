#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "camera/camera_mover.h"
#include "camera/mouse_orbit.h"
#include "camera/touch_tracker.h"
#include "core/game_manager.h"
#include "headmounted/vr_controller_tracker.h"
#include "headmounted/vr_input_module.h"
#include "headmounted/vr_mouse_orbit.h"
#include "headmounted/vr_ui_enabler.h"
#include "platform/audio/audio.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/physics/capsule_mover.h"
#include "platform/physics/collider.h"
#include "platform/render/camera.h"
#include "platform/render/ui_draw.h"
#include "platform/render/water.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/storage/preferences.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_controls.h"
#include "platform/ui/ui_fixture.h"
#include "platform/ui/ui_graphics.h"

namespace tf {
namespace {

namespace fs = std::filesystem;
using testing::EventJournal;

constexpr float kFrame = 0.05f;  // real seconds

// The attitude a phone reports for a camera rotation `r` (the inverse of the sensor's
// turn into the game's axes).
Quat AttitudeFor(Quat r) {
    const Quat g = glm::inverse(AngleAxis(-90, kUp) * AngleAxis(90, kRight)) * r;
    return Quat(-g.w, g.x, g.y, -g.z);
}

// An 800 x 400 screen, a level camera at 1.6 m looking along +z in head-mounted viewing
// mode, and an interface canvas.
class HeadMountedTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetEcho(false);
        Log::Clear();
        AudioSystem::SetDefaultOptions(AudioOptions{AudioBackend::Silent});
        dir_ = fs::path(::testing::TempDir()) / ("tf-head-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        OpenPreferences(dir_ / "preferences.json");
        GameManager::ResetInstance();
        GameManager::GetInstance().SetViewingMode3D(MouseOrbit::kHeadMounted);
        TouchTracker::Clear();
        StylusTracker::Clear();
        VRControllerTracker::Clear();
        Display& d = scene.Service<Display>();
        d.width = 800;
        d.height = 400;
        cam = &scene.CreateObject("Main Camera");
        cam->SetTag("MainCamera");
        cam->GetTransform().SetPosition(Vec3(0, 1.6f, 0));
        main = &cam->AddBehaviour<Camera>();
        orbit = &cam->AddBehaviour<MouseOrbit>();
        canvasObject = &scene.CreateObject("Canvas");
        canvasObject->AddBehaviour<Canvas>();
        scene.RunFrame(kFrame);
    }
    void TearDown() override {
        GameManager::ResetInstance();
        VRControllerTracker::Clear();
        std::error_code ec;
        fs::remove_all(dir_, ec);
        Log::SetEcho(true);
    }
    void Enter() {
        orbit->TurnOn3D(true);
        vr = cam->GetBehaviour<VRMouseOrbit>();
        ASSERT_NE(vr, nullptr);
        scene.RunFrame(kFrame);
    }
    void Play(const InputScript& script, int frames) {
        scene.Service<Input>().ReplayText(script.Text(), "head-mounted test");
        for (int i = 0; i < frames; ++i)
            scene.RunFrame(kFrame);
    }
    // An element with a picture (so the pointer finds it) around the gaze point.
    SceneObject& Widget(const std::string& name, UiEventMask mask) {
        SceneObject& o = scene.CreateObject(name, canvasObject);
        UiRect& r = o.AddBehaviour<UiRect>();
        r.anchorMin = r.anchorMax = r.pivot = Vec2(0);
        r.anchoredPosition = Vec2(550, 150);
        r.sizeDelta = Vec2(100, 100);
        o.AddBehaviour<Image>();
        EventJournal& j = o.AddBehaviour<EventJournal>();
        j.journal = &journal;
        j.mask = mask;
        return o;
    }
    std::string Journal() {
        std::string s;
        for (const std::string& e : journal)
            s += (s.empty() ? "" : " ") + e;
        journal.clear();
        return s;
    }

    Scene scene;
    SceneObject* cam = nullptr;
    Camera* main = nullptr;
    MouseOrbit* orbit = nullptr;
    VRMouseOrbit* vr = nullptr;
    SceneObject* canvasObject = nullptr;
    std::vector<std::string> journal;
    fs::path dir_;
};

// The trigger (or O and G) as a touch: a press under half a second is a tap.
TEST_F(HeadMountedTest, TriggerPressesAreTapsWhenShort) {
    struct Case {
        const char* name;
        InputScript script;
        int releaseFrame;  // the frame the phase ends
        int tapCount;
    };
    std::vector<Case> cases;
    cases.push_back({"trigger 0.3 s", InputScript().ControllerButton(2, 0, 6), 8, 1});
    cases.push_back({"trigger 0.7 s", InputScript().ControllerButton(2, 0, 14), 16, 0});
    cases.push_back({"O then G", InputScript().Key(2, "o").Key(5, "g"), 5, 1});
    // Both in one frame: began now, ended in the next frame, both seen.
    cases.push_back({"O and G at once", InputScript().Key(2, "o").Key(2, "g"), 3, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VRControllerTracker::Clear();
        scene.Service<Input>().ReplayText(c.script.Text(), "tracker");
        std::vector<TouchPhase> phases;
        int taps = -1;
        for (int f = 1; f <= c.releaseFrame + 1; ++f) {
            scene.RunFrame(kFrame);
            VRControllerTracker::UpdateTapCount(scene);
            VRControllerTracker::UpdateTapCount(scene);  // once a frame only
            phases.push_back(VRControllerTracker::Phase());
            if (f == c.releaseFrame) taps = VRControllerTracker::GetTapCount();
        }
        EXPECT_EQ(phases[1], TouchPhase::Began);
        if (c.releaseFrame > 3) {
            EXPECT_EQ(phases[2], TouchPhase::Moved);
        }
        EXPECT_EQ(phases[c.releaseFrame - 1], TouchPhase::Ended);
        EXPECT_EQ(taps, c.tapCount);
        EXPECT_EQ(phases.back(), TouchPhase::Canceled);
        EXPECT_EQ(VRControllerTracker::GetTapCount(), 0);
        EXPECT_EQ(VRControllerTracker::TrackingState(), 0);
    }
}

TEST_F(HeadMountedTest, TheHeadTurnsTheCameraOnlyWhileTheSensorIsOn) {
    Enter();
    // A desktop has no sensor: the camera keeps its rotation.
    const Quat before = cam->GetTransform().Rotation();
    scene.RunFrame(kFrame);
    EXPECT_NEAR(Angle(cam->GetTransform().Rotation(), before), 0, 1e-3f);

    struct Case {
        Vec3 look;  // yaw, pitch... as Euler degrees
        Vec3 forward;
    };
    const Case cases[] = {
        {Vec3(0, 0, 0), Vec3(0, 0, 1)},
        {Vec3(0, 90, 0), Vec3(1, 0, 0)},
        {Vec3(0, -90, 0), Vec3(-1, 0, 0)},
        {Vec3(90, 0, 0), Vec3(0, -1, 0)},
        {Vec3(-30, 180, 0), Vec3(0, 0.5f, -0.8660254f)},
    };
    InputScript script;
    int frame = 1;
    for (const Case& c : cases)
        script.Attitude(frame++, AttitudeFor(Euler(c.look)) * 2.0f, Vec3(0, -1, 0));
    scene.Service<Input>().ReplayText(script.Text(), "head");
    for (const Case& c : cases) {
        scene.RunFrame(kFrame);
        EXPECT_NEAR(glm::distance(cam->GetTransform().Forward(), c.forward), 0, 1e-4f)
            << c.look.x << " " << c.look.y;
    }
    // Leaving switches the sensor off: the head no longer turns the plain camera.
    const Quat last = cam->GetTransform().Rotation();
    orbit->TurnOn3D(false);
    EXPECT_FALSE(scene.Service<Input>().HeadPose().Tracking());
    scene.RunFrame(kFrame);
    EXPECT_NEAR(Angle(cam->GetTransform().Rotation(), last), 0, 0.1f);
}

TEST_F(HeadMountedTest, TheEyesConvergeAheadAndEscapeGivesThePlainCameraBack) {
    SceneObject& panelHolder = scene.CreateObject("Menu holder", cam);
    VRUIEnabler& enabler = panelHolder.AddBehaviour<VRUIEnabler>();
    enabler.SetEnabled(false);
    Enter();
    EXPECT_FALSE(orbit->Enabled());
    EXPECT_TRUE(vr->Enabled());
    EXPECT_TRUE(enabler.Enabled());
    ASSERT_TRUE(vr->reticle);
    EXPECT_TRUE(vr->reticle->ActiveSelf());
    EXPECT_EQ(main->rect, Vec4(0.5f, 0, 0.5f, 1));
    Camera& eye = *orbit->secondaryCamera;
    EXPECT_TRUE(eye.Enabled());
    EXPECT_EQ(eye.rect, Vec4(0, 0, 0.5f, 1));
    const Transform& a = cam->GetTransform();
    const Transform& b = eye.GetTransform();
    EXPECT_NEAR(glm::distance(a.Position(), b.Position()), 0.0635f, 1e-4f);
    EXPECT_LT(glm::dot(b.Position() - a.Position(), a.Right()), 0);
    EXPECT_NEAR(
        glm::distance(a.Position() + a.Forward() * 50.0f, b.Position() + b.Forward() * 50.0f), 0,
        1e-3f);
    EXPECT_NEAR(vr->leftRightSeparation, 0.0635f / 50 * 57.29578f, 1e-6f);

    Play(InputScript().Key(1, "escape"), 3);
    EXPECT_TRUE(orbit->Enabled());
    EXPECT_FALSE(vr->Enabled());
    EXPECT_FALSE(orbit->IsTurnOn3D());
    EXPECT_FALSE(eye.Enabled());
    EXPECT_EQ(main->rect, Vec4(0, 0, 1, 1));
    EXPECT_FALSE(enabler.Enabled());
    EXPECT_FALSE(vr->reticle->ActiveSelf());
    EXPECT_EQ(dynamic_cast<VRInputModule*>(scene.Service<EventSystem>().InputModule()), nullptr);
    // And in again, once more without a second left eye.
    orbit->TurnOn3D(true);
    scene.RunFrame(kFrame);
    EXPECT_TRUE(vr->Enabled());
    int eyes = 0;
    for (Camera* c : scene.FindAll<Camera>(true))
        eyes += c->Owner().Name() == "Secondary Camera";
    EXPECT_EQ(eyes, 1);
}

// The gaze pointer's events for the presses a player makes while looking at a widget.
TEST_F(HeadMountedTest, TheGazePointerPressesClicksAndDrags) {
    const UiEventMask buttonEvents = testing::kPointerEvents;
    const UiEventMask sliderEvents = testing::kPointerEvents | UiEventBit(UiEventKind::Drag) |
                                     UiEventBit(UiEventKind::BeginDrag) |
                                     UiEventBit(UiEventKind::EndDrag);
    struct Case {
        const char* name;
        UiEventMask mask;
        InputScript script;
        int frames;
        const char* events;
    };
    std::vector<Case> cases;
    cases.push_back({"a trigger click", buttonEvents, InputScript().ControllerButton(3, 0, 6), 12,
                     "w:enter w:down w:up w:click"});
    cases.push_back({"a long press", buttonEvents, InputScript().ControllerButton(3, 0, 14), 20,
                     "w:enter w:down w:up"});
    // The second press 0.05 s after the first is ignored: one press, one click.
    cases.push_back({"two quick presses", buttonEvents,
                     InputScript()
                         .Touch(3, 0, Vec2(10), TouchPhase::Began)
                         .Touch(4, 0, Vec2(10), TouchPhase::Ended)
                         .Touch(5, 0, Vec2(10), TouchPhase::Began)
                         .Touch(7, 0, Vec2(10), TouchPhase::Ended),
                     10, "w:enter w:down w:up w:click"});
    // The head turns while the trigger is held: the slider drags and does not click.
    {
        InputScript s;
        s.ControllerButton(3, 0, 8);
        for (int f = 4; f < 10; ++f)
            s.Attitude(f, AttitudeFor(Euler(0, 0.5f * (f - 3), 0)), Vec3(0, -1, 0));
        cases.push_back(
            {"a gaze drag", sliderEvents, s, 14,
             "w:enter w:down w:begin-drag w:drag w:drag w:drag w:drag w:drag w:drag w:up "
             "w:end-drag"});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneObject& w = Widget("w", c.mask);
        Enter();
        Play(c.script, c.frames);
        EXPECT_EQ(Journal(), c.events);
        orbit->TurnOn3D(false);
        scene.Destroy(w);
        cam->GetTransform().SetRotation(Identity());
        scene.Service<Input>().StopReplay();
        scene.RunFrame(kFrame);
        journal.clear();
    }
}

// A menu in the world 3 m ahead: the selection holds while the gaze rests on its button
// and goes when the head turns away.
TEST_F(HeadMountedTest, LookingAwayClearsTheSelection) {
    SceneObject& menu = scene.CreateObject("World menu");
    menu.GetTransform().SetPosition(Vec3(0, 1.6f, 3));
    menu.GetTransform().SetLocalScale(Vec3(0.01f));
    menu.AddBehaviour<Canvas>().renderMode = CanvasRenderMode::WorldSpace;
    UiRect& area = *menu.GetBehaviour<UiRect>();
    area.sizeDelta = Vec2(200, 200);
    SceneObject& button = scene.CreateObject("b", &menu);
    UiRect& r = button.AddBehaviour<UiRect>();
    r.anchorMin = Vec2(0);
    r.anchorMax = Vec2(1);
    r.sizeDelta = Vec2(0);
    button.AddBehaviour<Image>();
    button.AddBehaviour<Button>();
    EventJournal& j = button.AddBehaviour<EventJournal>();
    j.journal = &journal;
    j.mask = testing::kPointerEvents;
    Enter();
    scene.RunFrame(kFrame);
    EventSystem& events = scene.Service<EventSystem>();
    ASSERT_TRUE(events.IsPointerOverUi(VRInputModule::kGazePointer));
    events.SetSelected(&button);
    scene.RunFrame(kFrame);
    EXPECT_EQ(events.Selected(), &button) << "kept while looked at";
    Play(InputScript().Attitude(1, AttitudeFor(Euler(0, 60, 0)), Vec3(0, -1, 0)), 2);
    EXPECT_FALSE(events.IsPointerOverUi(VRInputModule::kGazePointer));
    EXPECT_EQ(events.Selected(), nullptr);
    EXPECT_EQ(Journal(), "b:enter b:exit");
}

TEST_F(HeadMountedTest, ThePanelFloatsWhenLookingDownAndKeepsItsScale) {
    SceneObject& holder = scene.CreateObject("Menu holder", cam);
    SceneObject& panel = scene.CreateObject("Menu", cam);
    panel.AddBehaviour<Canvas>();
    panel.GetTransform().SetLocalScale(Vec3(2));
    VRUIEnabler& enabler = holder.AddBehaviour<VRUIEnabler>();
    enabler.ui = &panel;
    enabler.uiScaleFactor = Vec3(0.01f);
    enabler.SetEnabled(false);
    Enter();
    ASSERT_TRUE(enabler.Enabled());
    EXPECT_FALSE(panel.ActiveSelf());
    EXPECT_EQ(panel.GetBehaviour<Canvas>()->renderMode, CanvasRenderMode::WorldSpace);
    UiDrawQueue& queue = scene.Service<UiDrawQueue>();

    // Degrees from straight down, one after another: shown, kept, hidden, shown again.
    struct Step {
        float fromDown;
        bool shown;
    };
    const Step steps[] = {{25, true}, {45, true},  {65, false}, {45, false},
                          {25, true}, {65, false}, {10, true}};
    Vec3 placed{0};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.fromDown);
        cam->GetTransform().SetRotation(Euler(90 - s.fromDown, 30, 0));
        scene.RunFrame(kFrame);
        EXPECT_EQ(panel.ActiveSelf(), s.shown);
        EXPECT_EQ(queue.worldShader, s.shown ? "UI/Overlay" : "UI/Default");
        if (!s.shown) continue;
        const Transform& p = panel.GetTransform();
        EXPECT_NEAR(glm::distance(p.LossyScale(), Vec3(0.02f)), 0, 1e-5f);
        if (s.fromDown == 45) {
            // Kept where it appeared while the player looks around it.
            EXPECT_NEAR(glm::distance(p.Position(), placed), 0, 1e-4f);
        } else {
            const Transform& e = cam->GetTransform();
            placed = e.Position() + e.Forward() * 5.0f - p.Up() * 2.0f;
            EXPECT_NEAR(glm::distance(p.Position(), placed), 0, 1e-4f);
        }
    }
    // Leaving while it floats: the interface draws as before and the panel is back on the
    // screen at its own scale.
    ASSERT_TRUE(panel.ActiveSelf());
    orbit->TurnOn3D(false);
    EXPECT_EQ(queue.worldShader, "UI/Default");
    EXPECT_TRUE(panel.ActiveSelf());
    EXPECT_EQ(panel.Parent(), cam);
    EXPECT_EQ(panel.GetTransform().LocalScale(), Vec3(2));
    EXPECT_EQ(panel.GetBehaviour<Canvas>()->renderMode, CanvasRenderMode::ScreenOverlay);
}

// Without a sensor the mouse is the head: the right button held turns the view a degree a
// pixel, but not by the jump that brought the pointer to where the button went down.
TEST_F(HeadMountedTest, TheMouseTurnsTheHeadWhileItsRightButtonIsHeld) {
    Enter();
    InputScript script;
    script.Mouse(1, Vec2(100, 100)).Mouse(2, Vec2(600, 300)).MouseButton(2, 1, 3);
    script.Mouse(3, Vec2(620, 300)).Mouse(4, Vec2(640, 300));
    Play(script, 1);
    const float yaw0 = cam->GetTransform().EulerAngles().y;
    scene.RunFrame(kFrame);  // the button goes down where the pointer jumped to
    EXPECT_NEAR(DeltaAngle(yaw0, cam->GetTransform().EulerAngles().y), 0, 1e-3f);
    EXPECT_TRUE(scene.Service<Display>().cursorLocked);
    scene.RunFrame(kFrame);
    scene.RunFrame(kFrame);
    EXPECT_NEAR(DeltaAngle(yaw0, cam->GetTransform().EulerAngles().y), 40, 1e-2f);
    scene.RunFrame(kFrame);
    EXPECT_FALSE(scene.Service<Display>().cursorLocked);
}

// A level whose left eye is gone shows the right eye alone; a reticle taken away is not
// drawn and not missed.
TEST_F(HeadMountedTest, AMissingLeftEyeOrReticleIsSkipped) {
    scene.Destroy(orbit->secondaryCamera->Owner());
    scene.RunFrame(kFrame);
    Enter();
    ASSERT_TRUE(vr->reticle);
    scene.Destroy(*vr->reticle);
    InputScript script;
    script.Attitude(1, AttitudeFor(Euler(0, 40, 0)), Vec3(0, -1, 0)).ControllerButton(2, 0, 3);
    Play(script, 8);
    EXPECT_TRUE(vr->Enabled());
    EXPECT_FALSE(vr->secondaryCamera);
    EXPECT_EQ(main->rect, Vec4(0.5f, 0, 0.5f, 1));
    EXPECT_NEAR(glm::distance(cam->GetTransform().Forward(), Euler(0, 40, 0) * kForward), 0, 1e-4f);
    orbit->TurnOn3D(false);
    EXPECT_EQ(main->rect, Vec4(0, 0, 1, 1));
}

// Riding a lift, the floating menu rides along with the player and is let go with them.
TEST_F(HeadMountedTest, AFloatingPanelRidesWithTheCamera) {
    SceneObject& holder = scene.CreateObject("Menu holder", cam);
    SceneObject& panel = scene.CreateObject("Menu", cam);
    panel.AddBehaviour<Canvas>();
    VRUIEnabler& enabler = holder.AddBehaviour<VRUIEnabler>();
    enabler.ui = &panel;
    enabler.SetEnabled(false);
    SceneObject& cabin = scene.CreateObject("Cabin");
    cabin.AddBehaviour<BoxCollider>().size = Vec3(6);
    CameraMover& mover = cabin.AddBehaviour<CameraMover>();
    mover.cameraObj = cam;
    Enter();
    cam->GetTransform().SetRotation(Euler(80, 0, 0));  // looking down: the menu floats
    scene.RunFrame(kFrame);
    ASSERT_TRUE(enabler.Shown());
    EXPECT_EQ(panel.Parent(), &cabin);
    const Vec3 at = panel.GetTransform().Position();
    cabin.GetTransform().SetPosition(Vec3(0, 1, 0));
    scene.RunFrame(kFrame);
    EXPECT_NEAR(glm::distance(panel.GetTransform().Position(), at + Vec3(0, 1, 0)), 0, 1e-4f);
    // Out of the zone: the camera and the menu stay where they are.
    cam->GetTransform().Translate(Vec3(10, 0, 0), Space::World);
    scene.RunFrame(kFrame);
    EXPECT_EQ(cam->Parent(), nullptr);
    EXPECT_EQ(panel.Parent(), nullptr);
}

TEST_F(HeadMountedTest, PlacedWeaponsScaleByTheCapsuleOrNotAtAll) {
    Enter();
    EXPECT_FLOAT_EQ(vr->WeaponScale(), 1);
    CapsuleMover& capsule = cam->AddBehaviour<CapsuleMover>();
    capsule.height = 0.85f;
    EXPECT_FLOAT_EQ(vr->WeaponScale(), 0.5f);
    capsule.height = 0;  // a capsule of no height would make the weapon vanish
    EXPECT_FLOAT_EQ(vr->WeaponScale(), 1);
}

TEST_F(HeadMountedTest, AGazePlacedWeaponStandsOnTheFloorButNotOnWater) {
    Enter();
    cam->AddBehaviour<CapsuleMover>().height = 0.85f;
    vr->bombGroundOffset = 0.2f;
    SceneObject& clone = scene.CreateObject("Charge");
    vr->SetBombPrefabClone(&clone);
    SceneObject& pond = scene.CreateObject("Pond");
    pond.AddBehaviour<WaterSurface>();
    RaycastHit hit;
    hit.normal = kUp;
    hit.point = Vec3(1, 0, 2);
    hit.object = &scene.CreateObject("Tile", &pond);
    vr->PlaceBomb(Ray{Vec3(0), -kUp}, hit);
    EXPECT_EQ(vr->weaponClone.Get(), &clone) << "nothing is placed on water";
    SceneObject& floor = scene.CreateObject("Floor");
    hit.object = &floor;
    vr->PlaceBomb(Ray{Vec3(0), -kUp}, hit);
    EXPECT_EQ(clone.Parent(), &floor);
    EXPECT_NEAR(clone.GetTransform().LocalScale().x, 0.5f, 1e-5f);
    EXPECT_NEAR(clone.GetTransform().Position().y, 0.2f, 1e-5f)
        << "the offset is not scaled in this mode";
}

}  // namespace
}  // namespace tf
