#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "camera/mouse_orbit.h"
#include "camera/mouse_split.h"
#include "camera/touch_anim.h"
#include "camera/touch_tracker.h"
#include "core/game_manager.h"
#include "messaging/messages.h"
#include "parts/concave_rehit.h"
#include "parts/disassemble.h"
#include "parts/prep_rigidbody.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/physics/collider.h"
#include "platform/physics/joint.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/storage/preferences.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

constexpr float kFrame = 0.05f;  // real seconds
constexpr int kPickLayer = 8;

// Stands in for the HUD: hands the camera its dead zones every frame, before its late work.
class DeadZoneFeeder : public Behaviour {
public:
    Ref<MouseOrbit> orbit;
    std::vector<ScreenRect> zones;
    void Update() override {
        if (orbit) orbit->SetDeadZones(zones);
    }
};

// Counts the selection messages its object hears.
class SelectionRecorder : public Behaviour {
public:
    int selected = 0;
    int deselected = 0;
    int touched = 0;
    void OnSelected() { ++selected; }
    void OnDeselected() { ++deselected; }
    void OnTouch() { ++touched; }
    static void Reflect(TypeBuilder& t) {
        t.Handler<&SelectionRecorder::OnSelected>(msg::OnSelected);
        t.Handler<&SelectionRecorder::OnDeselected>(msg::OnDeselected);
        t.Handler<&SelectionRecorder::OnTouch>(msg::OnTouch);
    }
};

// An 800 x 600 screen with the main camera at the origin looking along +z, a 150-pixel pad
// in the lower left (top-left pixels 0..150 x 400..550, dead centre 50..100 x 450..500) and
// the hand tool equipped. Input goes through scripted records.
class MouseOrbitTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetEcho(false);
        Log::Clear();
        dir_ = fs::path(::testing::TempDir()) / ("tf-mouse-orbit-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        OpenPreferences(dir_ / "preferences.json");
        GameManager::ResetInstance();
        TouchTracker::Clear();
        StylusTracker::Clear();
        Display& d = scene.Service<Display>();
        d.width = 800;
        d.height = 600;
        scene.SetLayerName(kPickLayer, "ConcaveRehit");

        SceneObject& cam = scene.CreateObject("Main Camera");
        cam.SetTag("MainCamera");
        cam.AddBehaviour<Camera>();
        orbit = &cam.AddBehaviour<MouseOrbit>();
        orbit->SetCameraLookZone({0, 400, 150, 150});
        hand = &scene.CreateObject("Hand");
        hand->SetTag("WEAPON_HAND");
        orbit->weaponClone = hand;
        feeder = &scene.CreateObject("Hud").AddBehaviour<DeadZoneFeeder>();
        feeder->orbit = orbit;
    }
    void TearDown() override {
        GameManager::ResetInstance();
        TouchTracker::Clear();
        StylusTracker::Clear();
        std::error_code ec;
        fs::remove_all(dir_, ec);
        Log::SetEcho(true);
    }

    void Play(const InputScript& script, int frames, float seconds = kFrame) {
        scene.Service<Input>().ReplayText(script.Text(), "mouse orbit test");
        Run(frames, seconds);
    }
    void Run(int frames, float seconds = kFrame) {
        for (int i = 0; i < frames; ++i)
            scene.RunFrame(seconds);
    }
    Transform& Cam() { return orbit->GetTransform(); }

    // A selectable box one metre wide, 5 m in front of the camera, on the pick layer.
    SceneObject& Box(const std::string& name, Vec3 position) {
        SceneObject& o = scene.CreateObject(name);
        o.GetTransform().SetPosition(position);
        o.SetLayer(kPickLayer);
        o.AddBehaviour<BoxCollider>().size = Vec3(1);
        return o;
    }

    fs::path dir_;
    Scene scene;
    MouseOrbit* orbit = nullptr;
    SceneObject* hand = nullptr;
    DeadZoneFeeder* feeder = nullptr;
};

TEST_F(MouseOrbitTest, ZonesAreTopLeftRectanglesTestedWithTheYFlipped) {
    struct Case {
        Vec2 bottomLeft;
        bool pad;
        bool deadCentre;
    };
    // Top-left y = 600 - bottom-left y; right and bottom edges are outside.
    const Case cases[] = {
        {{0, 200}, true, false},     // top-left corner (0, 400)
        {{149, 51}, true, false},    // last pixel (149, 549)
        {{150, 100}, false, false},  // right edge
        {{10, 50}, false, false},    // bottom edge (y 550)
        {{10, 201}, false, false},   // just above (y 399)
        {{10, 450}, false, false},   // the unflipped position
        {{50, 150}, true, true},     // dead centre's corner (50, 450)
        {{99, 101}, true, true},     // its last pixel (99, 499)
        {{100, 125}, true, false},   // its right edge
        {{75, 100}, true, false},    // its bottom edge (y 500)
    };
    for (const Case& c : cases) {
        EXPECT_EQ(orbit->ProcessHitCameraLook(c.bottomLeft), c.pad)
            << c.bottomLeft.x << "," << c.bottomLeft.y;
        EXPECT_EQ(orbit->ProcessHitCameraLookDeadZone(c.bottomLeft), c.deadCentre)
            << c.bottomLeft.x << "," << c.bottomLeft.y;
    }
    const ScreenRect dead = orbit->GetCameraLookDeadZone();
    EXPECT_EQ(dead, (ScreenRect{50, 450, 50, 50}));
    orbit->SetDeadZones(std::vector<ScreenRect>{{700, 0, 100, 50}, {700, 0, 100, 50}});
    EXPECT_EQ(orbit->deadZones.size(), 1u);
    EXPECT_TRUE(orbit->ProcessHitDeadZone({750, 575}));
    EXPECT_FALSE(orbit->ProcessHitDeadZone({750, 25}));
    ScreenRect empty;
    EXPECT_FALSE(empty.Contains({0, 0}));
}

// A finger held on the pad (bottom-left pixels), or keys held, for ten frames.
struct PadCase {
    const char* name;
    std::vector<Vec2> fingers;  // held from frame 1
    std::vector<const char*> keys;
    Vec3 direction;  // of the camera's motion; zero: none
};

class PadTest : public MouseOrbitTest, public ::testing::WithParamInterface<PadCase> {};

TEST_P(PadTest, MovesAlongTheDominantAxisOnly) {
    const PadCase& c = GetParam();
    InputScript script;
    for (std::size_t i = 0; i < c.fingers.size(); ++i)
        script.Touch(1, static_cast<int>(i), c.fingers[i], TouchPhase::Began);
    for (const char* key : c.keys)
        script.Key(1, key, 10);
    Play(script, 10);
    const Vec3 moved = Cam().Position();
    if (c.direction == Vec3(0)) {
        EXPECT_LT(glm::length(moved), 1e-5f);
    } else {
        EXPECT_GT(glm::length(moved), 0.1f);
        EXPECT_NEAR(glm::dot(Normalized(moved), c.direction), 1, 1e-4f);
    }
    // The pad never turns the camera.
    EXPECT_NEAR(Angle(Cam().Rotation(), Identity()), 0, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PadTest,
    ::testing::Values(PadCase{"Right", {{135, 125}}, {}, {1, 0, 0}},
                      PadCase{"Left", {{15, 125}}, {}, {-1, 0, 0}},
                      PadCase{"UpIsForward", {{75, 190}}, {}, {0, 0, 1}},
                      PadCase{"DownIsBack", {{75, 60}}, {}, {0, 0, -1}},
                      PadCase{"DiagonalTakesTheLargerAxis", {{140, 170}}, {}, {1, 0, 0}},
                      PadCase{"EqualAxesCountAsVertical", {{135, 185}}, {}, {0, 0, 1}},
                      PadCase{"DeadCentreDoesNotMove", {{75, 125}}, {}, {0, 0, 0}},
                      PadCase{"KeyW", {}, {"w"}, {0, 0, 1}}, PadCase{"KeyD", {}, {"d"}, {1, 0, 0}},
                      PadCase{"KeyEFliesUp", {}, {"e"}, {0, 1, 0}},
                      PadCase{"KeyQFliesDown", {}, {"q"}, {0, -1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MouseOrbitTest, PadSpeedGrowsWithTheSquareOfTheOffsetAndKeysOfARowCountOnce) {
    auto travelled = [this](const InputScript& script) {
        Cam().SetPosition(Vec3(0));
        Play(script, 5);
        return glm::length(Cam().Position());
    };
    // 10 and 20 pixels beyond the dead centre's edge (at x 100).
    const float nearEdge = travelled(InputScript().Touch(1, 0, {110, 125}, TouchPhase::Began));
    const float farEdge = travelled(InputScript().Touch(1, 0, {120, 125}, TouchPhase::Began));
    EXPECT_NEAR(farEdge / nearEdge, 4, 1e-3f);

    const float w = travelled(InputScript().Key(1, "w", 5));
    const float both = travelled(InputScript().Key(1, "w", 5).Key(1, "up", 5));
    EXPECT_GT(w, 0);
    EXPECT_NEAR(both, w, 1e-5f);
}

TEST_F(MouseOrbitTest, MovingScalesWithTheModelAndHomeGlidesBackToFrameIt) {
    // A model of one part: a unit box, so of radius (half its diagonal) about 0.87 m.
    auto model = [this](float scale) {
        SceneObject& part = Box("Part " + std::to_string(scale), Vec3(0, 0, 5));
        part.GetTransform().SetLocalScale(Vec3(scale));
        part.AddBehaviour<Disassemble>();
        part.SetSharedMesh(std::make_shared<Mesh>(MakeBox()));
        part.AddBehaviour<MeshRenderer>();
        return &part;
    };
    SceneObject* small = model(1);
    const float radius = orbit->ModelBounds().extents.x;
    EXPECT_NEAR(radius, 0.5f * std::sqrt(3.0f), 1e-3f);
    auto travelled = [this] {
        Cam().SetPosition(Vec3(0));
        Play(InputScript().Key(1, "w", 5), 5);
        return glm::length(Cam().Position());
    };
    const float nearSmall = travelled();
    // The same keys over a model twice the size, measured afresh by a new camera.
    scene.Destroy(*small);
    model(2);
    Run(1);
    scene.Destroy(*orbit);
    Run(1);
    orbit = &scene.Find("Main Camera")->AddBehaviour<MouseOrbit>();
    orbit->SetCameraLookZone({0, 400, 150, 150});
    feeder->orbit = orbit;
    Run(1);
    EXPECT_NEAR(travelled() / nearSmall, 2, 0.05f);

    // Home: the camera glides to face the model from a little above, near enough to fill
    // the view, and looks on from there.
    Cam().SetPosition(Vec3(8, -3, -20));
    Cam().SetRotation(Euler(-80, 0, 0));
    orbit->ResetTargetDirection();
    Play(InputScript().Key(1, "home"), 30);
    const Vec3 to = Normalized(Vec3(0, 0, 5) - Cam().Position());
    EXPECT_GT(glm::dot(Cam().Forward(), to), 0.999f) << "it looks at the model";
    EXPECT_GT(Cam().Position().y, 0) << "from above";
    const float distance = glm::distance(Cam().Position(), Vec3(0, 0, 5));
    EXPECT_GT(distance, 2 * radius * 1.5f);
    EXPECT_LT(distance, 2 * radius * 4);
}

// The level's camera is placed for a wide screen. On a tall one it steps back at the start,
// along its view, until the width sees what the height would; on a wide one it stays.
TEST_F(MouseOrbitTest, ATallScreenStepsTheStartViewBackUntilTheModelFitsAcross) {
    for (int width : {800, 720}) {
        SCOPED_TRACE(width);
        Display& d = scene.Service<Display>();
        d.width = width;
        d.height = width == 720 ? 1280 : 600;
        SceneObject& part = Box("Part", Vec3(0, 0, 5));
        part.AddBehaviour<Disassemble>();
        part.SetSharedMesh(std::make_shared<Mesh>(MakeBox()));
        part.AddBehaviour<MeshRenderer>();
        SceneObject& cam = scene.CreateObject("Tall Camera");
        Camera& camera = cam.AddBehaviour<Camera>();
        MouseOrbit& fresh = cam.AddBehaviour<MouseOrbit>();
        fresh.SetCameraLookZone({0, 400, 150, 150});
        Run(2);
        const float halfV = camera.fieldOfView * 0.5f * kDegToRad;
        const float halfH = std::atan(std::tan(halfV) * camera.Aspect());
        const float expected = width == 720 ? 5 * std::tan(halfV) / std::tan(halfH) : 5;
        EXPECT_NEAR(cam.GetTransform().Position().z, 5 - expected, 1e-3f);
        EXPECT_NEAR(cam.GetTransform().Position().x, 0, 1e-4f) << "straight back";
        scene.Destroy(cam);
        scene.Destroy(part);
        Run(1);
    }
}

// Inside a room or a cabin the step back ends before the wall behind the camera.
TEST_F(MouseOrbitTest, TheStartViewStopsBeforeAWallAndARidingCameraWidensInstead) {
    Display& d = scene.Service<Display>();
    d.width = 720;
    d.height = 1280;
    SceneObject& part = Box("Part", Vec3(0, 0, 5));
    part.AddBehaviour<Disassemble>();
    Box("Wall", Vec3(0, 0, -1));  // a box of 1 m: its face at z = -0.5
    SceneObject& cam = scene.CreateObject("Tall Camera");
    cam.AddBehaviour<Camera>();
    MouseOrbit& fresh = cam.AddBehaviour<MouseOrbit>();
    fresh.SetCameraLookZone({0, 400, 150, 150});
    Run(2);
    const float z = cam.GetTransform().Position().z;
    EXPECT_LT(z, -0.3f) << "it still stepped back";
    EXPECT_GT(z, -0.5f) << "but stayed in front of the wall";

    // A camera riding in a cabin opens its view instead: the width sees what the height did.
    SceneObject& rider = scene.CreateObject("Rider");
    Camera& eye = rider.AddBehaviour<Camera>();
    eye.fieldOfView = 50;
    MouseOrbit& riding = rider.AddBehaviour<MouseOrbit>();
    riding.widenOnTallScreens = true;
    riding.SetCameraLookZone({0, 400, 150, 150});
    Run(2);
    EXPECT_NEAR(rider.GetTransform().Position().z, 0, 1e-5f) << "it stays where it rides";
    const float halfH = std::atan(std::tan(eye.fieldOfView * 0.5f * kDegToRad) * eye.Aspect());
    EXPECT_NEAR(halfH / kDegToRad, 25, 0.1f);
}

TEST_F(MouseOrbitTest, OneFingerOutsideThePadTurnsTheViewAndAPadFingerNever) {
    InputScript look;
    look.Touch(1, 0, {400, 300}, TouchPhase::Began);
    for (int f = 2; f <= 6; ++f)
        look.Touch(f, 0, {400.0f + 20 * (f - 1), 300}, TouchPhase::Moved);
    Play(look, 6);
    EXPECT_GT(Cam().Forward().x, 0.05f);  // dragged right: turned right
    EXPECT_LT(glm::length(Cam().Position()), 1e-5f);

    Cam().SetPosition(Vec3(0));
    Cam().SetRotation(Identity());
    orbit->ResetTargetDirection();
    InputScript pad;
    pad.Touch(1, 0, {120, 125}, TouchPhase::Began);
    for (int f = 2; f <= 6; ++f)
        pad.Touch(f, 0, {120.0f + 4 * (f - 1), 125}, TouchPhase::Moved);
    Play(pad, 6);
    EXPECT_EQ(orbit->hitCameraLook, 2);
    EXPECT_GT(Cam().Position().x, 0.01f);
    EXPECT_NEAR(Angle(Cam().Rotation(), Identity()), 0, 1e-3f);
}

TEST_F(MouseOrbitTest, TwoFingersOneOnThePadMoveAndTurnAndDismissTheHelp) {
    GameManager::GetInstance().SetShowCameraLookHelp(true);
    InputScript script;
    script.Touch(1, 0, {75, 190}, TouchPhase::Began);  // pad, above the dead centre
    script.Touch(2, 0, {75, 191}, TouchPhase::Moved);
    script.Touch(3, 1, {500, 300}, TouchPhase::Began);
    for (int f = 4; f <= 8; ++f) {
        script.Touch(f, 0, {75, 190.0f - (f % 2)}, TouchPhase::Moved);
        script.Touch(f, 1, {500.0f + 20 * (f - 3), 300}, TouchPhase::Moved);
    }
    Play(script, 8);
    EXPECT_EQ(orbit->hitCameraLook, 2);
    EXPECT_GT(Cam().Forward().x, 0.05f);  // the free finger turned the view right
    const Vec3 p = Cam().Position();
    EXPECT_GT(glm::length(Vec2(p.x, p.z)), 0.1f);  // the pad finger moved it
    EXPECT_NEAR(p.y, 0, 1e-5f);                    // forward motion stays horizontal
    EXPECT_FALSE(GameManager::GetInstance().GetShowCameraLookHelp());
}

TEST_F(MouseOrbitTest, TapSelectsAPartButNotThroughADeadZone) {
    SceneObject& model = Box("Model", Vec3(0, 0, 5));
    model.AddBehaviour<TouchAnim>();
    auto& recorder = model.AddBehaviour<SelectionRecorder>();
    SceneObject& inner = Box("Inner", Vec3(0, 0, 5));
    inner.SetParent(&model);
    inner.GetBehaviour<BoxCollider>()->size = Vec3(1.2f);  // hit first: deep inside the model

    // A dead zone over the middle of the screen: the tap selects nothing, and the zones
    // are gone after the frame that ended early.
    feeder->zones = {{350, 250, 100, 100}};
    InputScript tap;
    tap.Touch(1, 0, {400, 300}, TouchPhase::Began).Touch(2, 0, {400, 300}, TouchPhase::Ended);
    Play(tap, 3);
    EXPECT_EQ(recorder.selected, 0);
    EXPECT_FALSE(orbit->target);
    EXPECT_TRUE(orbit->deadZones.empty());
    Run(12);  // past the double-tap window

    // Without it the tap selects the ancestor with the highlight and touches it; a second
    // tap only touches it.
    feeder->zones.clear();
    Play(tap, 3);
    EXPECT_EQ(orbit->target.Get(), &model);
    EXPECT_TRUE(model.GetBehaviour<TouchAnim>()->GetSelected());
    EXPECT_EQ(recorder.selected, 1);
    EXPECT_EQ(recorder.touched, 1);
    TouchTracker::Clear();
    Run(12);  // past the double-tap window
    Play(tap, 3);
    EXPECT_EQ(recorder.selected, 1);
    EXPECT_EQ(recorder.touched, 2);
    EXPECT_EQ(recorder.deselected, 0);
}

TEST_F(MouseOrbitTest, AStandInColliderPicksTheObjectItFollowsAndGoesWithIt) {
    SceneObject& part = scene.CreateObject("Bowl");
    part.GetTransform().SetPosition(Vec3(0.5f, 0, 5));
    part.AddBehaviour<TouchAnim>();
    auto& recorder = part.AddBehaviour<SelectionRecorder>();
    // The bowl itself has no collider the ray meets; its stand-in sits in front of the
    // camera until the first frame moves it onto the bowl.
    SceneObject& standIn = Box("Bowl hit", Vec3(0, 0, 5));
    standIn.AddBehaviour<ConcaveRehit>().parentObject = &part;

    InputScript tap;
    tap.Touch(1, 0, {400, 300}, TouchPhase::Began).Touch(2, 0, {400, 300}, TouchPhase::Ended);
    Play(tap, 3);
    EXPECT_EQ(orbit->target.Get(), &part);
    EXPECT_EQ(recorder.selected, 1);
    EXPECT_EQ(standIn.GetTransform().Position(), part.GetTransform().Position());

    part.GetTransform().SetPosition(Vec3(0, 1, 6));
    Run(1);
    EXPECT_EQ(standIn.GetTransform().Position(), Vec3(0, 1, 6));
    const Ref<SceneObject> gone(&standIn);
    scene.Destroy(part);
    Run(2);
    EXPECT_FALSE(gone);
}

TEST_F(MouseOrbitTest, TapsDoNothingWithTheEyeOrInsideThePad) {
    SceneObject& model = Box("Model", Vec3(0, 0, 5));
    model.AddBehaviour<TouchAnim>();
    hand->SetTag("WEAPON_EYE");
    Play(InputScript()
             .Touch(1, 0, {400, 300}, TouchPhase::Began)
             .Touch(2, 0, {400, 300}, TouchPhase::Ended),
         3);
    EXPECT_FALSE(orbit->target);

    hand->SetTag("WEAPON_HAND");
    // A box right behind the pad's spot on screen.
    SceneObject& behindPad = Box("BehindPad", Vec3(0, 0, 5));
    behindPad.AddBehaviour<TouchAnim>();
    const Ray ray = Camera::Main(scene)->ScreenPointToRay({130, 125});
    behindPad.GetTransform().SetPosition(ray.GetPoint(5));
    Play(InputScript()
             .Touch(1, 0, {130, 125}, TouchPhase::Began)
             .Touch(2, 0, {130, 125}, TouchPhase::Ended),
         3);
    EXPECT_FALSE(orbit->target);
}

TEST_F(MouseOrbitTest, CameraRunsOnRealTimeWithAClampedStep) {
    auto travelled = [this](float seconds) {
        Cam().SetPosition(Vec3(0));
        Play(InputScript().Key(1, "d", 3), 3, seconds);
        return glm::length(Cam().Position());
    };
    const float normal = travelled(kFrame);
    scene.SetTimeScale(0.1f);
    EXPECT_NEAR(travelled(kFrame), normal, 1e-5f);
    scene.SetTimeScale(1);
    // A frame longer than 0.1 s moves as far as one of 0.1 s.
    EXPECT_NEAR(travelled(0.3f), travelled(0.1f), 1e-5f);
    EXPECT_NEAR(travelled(0.1f), 2 * normal, 1e-5f);  // twice the step of 0.05 s
}

TEST_F(MouseOrbitTest, StaysInsideTheDistanceLimit) {
    orbit->distanceMax = 2;
    Cam().SetPosition(Vec3(1.9f, 0, 0));
    Play(InputScript().Key(1, "d", 20), 20);
    EXPECT_LE(glm::length(Cam().Position()), 2.0f + 1e-4f);
}

TEST_F(MouseOrbitTest, DoubleSpaceSwitchesToGroundModeAndSpaceJumps) {
    EXPECT_TRUE(orbit->GetCameraLookFly());
    Play(InputScript().Key(1, "space").Key(3, "space"), 4);
    EXPECT_FALSE(orbit->GetCameraLookFly());
    Play(InputScript().Key(1, "space"), 1);
    EXPECT_GT(orbit->doJumpTime, 0);
}

TEST_F(MouseOrbitTest, DoubleTapOnThePadCentreSwitchesModeAndATouchThereJumps) {
    InputScript taps;
    taps.Touch(1, 0, {75, 125}, TouchPhase::Began).Touch(2, 0, {75, 125}, TouchPhase::Ended);
    taps.Touch(4, 0, {76, 126}, TouchPhase::Began).Touch(5, 0, {76, 126}, TouchPhase::Ended);
    Play(taps, 6);
    EXPECT_FALSE(orbit->GetCameraLookFly());
    EXPECT_EQ(orbit->hitCameraLook, 0);

    Run(12);
    Play(InputScript().Touch(1, 0, {75, 125}, TouchPhase::Began), 1);
    EXPECT_TRUE(orbit->GetHitCameraLookDeadZone());
    EXPECT_GT(orbit->doJumpTime, 0);
    EXPECT_LT(glm::length(Cam().Position()), 1e-5f);  // the dead centre does not move
}

// A model with one part that slides 1 m along x, 5 m in front of the camera.
class DragTest : public MouseOrbitTest {
protected:
    void SetUp() override {
        MouseOrbitTest::SetUp();
        model = &scene.CreateObject("Model");
        model->GetTransform().SetPosition(Vec3(0, 0, 6));
        model->AddBehaviour<BoxCollider>().size = Vec3(3, 3, 0.2f);
        Rigidbody& body = model->AddBehaviour<Rigidbody>();
        body.isKinematic = true;
        body.useGravity = false;
        part = &AddPart("Slider", Vec3(0, 0, -1));
        part->constrainDirection = Vec3(1, 0, 0);
        part->constrainDistance = 1;
        Run(1);
        GameManager::GetInstance().OnLoadLevel(0, scene);
    }
    Disassemble& AddPart(const std::string& name, Vec3 local) {
        SceneObject& o = scene.CreateObject(name, model);
        o.GetTransform().SetLocalPosition(local);
        o.SetLayer(kPickLayer);
        o.AddBehaviour<BoxCollider>().size = Vec3(0.5f);
        o.AddBehaviour<PrepRigidbody>();
        o.AddBehaviour<TouchAnim>();
        return o.AddBehaviour<Disassemble>();
    }
    static InputScript TapThenDrag(float dx) {
        InputScript s;
        s.Touch(1, 0, {400, 300}, TouchPhase::Began).Touch(2, 0, {400, 300}, TouchPhase::Ended);
        s.Touch(4, 0, {400, 300}, TouchPhase::Began);
        for (int f = 5; f <= 9; ++f)
            s.Touch(f, 0, {400 + dx * static_cast<float>(f - 4) / 5, 300}, TouchPhase::Moved);
        s.Touch(10, 0, {400 + dx, 300}, TouchPhase::Ended);
        return s;
    }
    SceneObject* model = nullptr;
    Disassemble* part = nullptr;
};

TEST_F(DragTest, TapThenDragSlidesThePartWithoutTurningTheCamera) {
    scene.Service<Input>().ReplayText(TapThenDrag(60).Text(), "drag");
    Run(7);
    EXPECT_EQ(orbit->target.Get(), &part->Owner());
    EXPECT_TRUE(orbit->isDragging);
    EXPECT_TRUE(orbit->isProgressDrag);
    EXPECT_EQ(part->disassembleState, DisassembleState::InProgress);
    Run(5);
    EXPECT_FALSE(orbit->isDragging);
    EXPECT_FALSE(orbit->isProgressDrag);
    EXPECT_GT(part->GetTransform().LocalPosition().x, 0.1f);
    EXPECT_NEAR(part->GetTransform().LocalPosition().y, 0, 0.05f);
    EXPECT_NEAR(Angle(Cam().Rotation(), Identity()), 0, 1e-3f);
    // The spring never held the constrained part.
    ASSERT_TRUE(orbit->springJoint);
    EXPECT_FALSE(orbit->springJoint->connectedBody);
}

TEST_F(DragTest, ALooseBodyHangsOnTheSpringUntilReleased) {
    part->Owner().SetActive(false);
    SceneObject& ball = Box("Ball", Vec3(0, 0, 5));
    ball.AddBehaviour<TouchAnim>();
    Rigidbody& body = ball.AddBehaviour<Rigidbody>();
    body.useGravity = false;
    body.drag = 0.5f;
    scene.Service<Input>().ReplayText(TapThenDrag(120).Text(), "drag");
    Run(7);
    ASSERT_TRUE(orbit->isDragging);
    EXPECT_FALSE(orbit->isProgressDrag);
    ASSERT_TRUE(orbit->springJoint);
    EXPECT_EQ(orbit->springJoint->connectedBody.Get(), &body);
    EXPECT_FLOAT_EQ(body.drag, orbit->drag);
    EXPECT_FLOAT_EQ(orbit->springJoint->spring, orbit->spring);
    Run(5);
    EXPECT_FALSE(orbit->isDragging);
    EXPECT_FALSE(orbit->springJoint->connectedBody);
    EXPECT_FLOAT_EQ(body.drag, 0.5f);
    EXPECT_FLOAT_EQ(body.angularDrag, 0.05f);
    EXPECT_GT(ball.GetTransform().Position().x, 0.01f);  // pulled towards the finger
}

TEST_F(DragTest, ATouchThatBeginsOnAnUnselectedPartTurnsTheCameraInstead) {
    InputScript s;
    s.Touch(1, 0, {400, 300}, TouchPhase::Began);
    for (int f = 2; f <= 6; ++f)
        s.Touch(f, 0, {400.0f + 12 * (f - 1), 300}, TouchPhase::Moved);
    s.Touch(7, 0, {460, 300}, TouchPhase::Ended);
    Play(s, 8);
    EXPECT_FALSE(orbit->isDragging);
    EXPECT_NEAR(part->GetTransform().LocalPosition().x, 0, 1e-5f);
    EXPECT_GT(Cam().Forward().x, 0.01f);
}

TEST_F(DragTest, ARefusedRedirectLeavesNoSelection) {
    Disassemble& other = AddPart("Other", Vec3(1, 0, -1));
    other.canDisassemble = false;
    part->canDisassemble = false;
    part->constrainDistance = 0;
    part->redirectDrag = &other;
    scene.Service<Input>().ReplayText(TapThenDrag(60).Text(), "drag");
    Run(12);
    const TouchAnim& otherAnim = *other.GetBehaviour<TouchAnim>();
    EXPECT_EQ(otherAnim.selectedReferenceCount, 0);
    EXPECT_TRUE(otherAnim.highlightOnSelect);
    EXPECT_FALSE(orbit->isDragging);
    EXPECT_EQ(orbit->target.Get(), &part->Owner());
}

TEST_F(MouseOrbitTest, MouseSplitCutsTheFirstObjectAlongTheStroke) {
    struct Case {
        const char* name;
        std::vector<float> boxes;  // world x of half-metre boxes 5 m ahead
        float from, to;            // screen x of the stroke at y 300
        const char* cut;           // "" for none
    };
    // About 104 pixels a metre at 5 m; samples at 0, 1/5 .. 4/5 of the stroke (x 460 and 580
    // look at 0.58 and 1.73 m).
    const Case cases[] = {
        {"first hit only", {0.6f, 1.73f}, 100, 700, "Box1"},
        {"the end point is never sampled", {2.89f}, 100, 700, ""},
        {"a click is no stroke", {1}, 500, 500, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene local;
        local.Service<Display>().width = 800;
        local.Service<Display>().height = 600;
        SceneObject& cam = local.CreateObject("Main Camera");
        cam.SetTag("MainCamera");
        cam.AddBehaviour<Camera>();
        MouseSplit& split = cam.AddBehaviour<MouseSplit>();
        for (std::size_t i = 0; i < c.boxes.size(); ++i) {
            SceneObject& box = local.CreateObject("Box" + std::to_string(i + 1));
            box.GetTransform().SetPosition(Vec3(c.boxes[i], 0, 5));
            box.AddBehaviour<BoxCollider>().size = Vec3(0.5f);
        }
        InputScript script;
        script.Mouse(1, {c.from, 300}).MouseButton(1, 0, 2).Mouse(3, {c.to, 300});
        local.Service<Input>().ReplayText(script.Text(), "split");
        for (int f = 0; f < 4; ++f)
            local.RunFrame(kFrame);
        if (std::string(c.cut).empty()) {
            EXPECT_FALSE(split.lastCutPlane);
            continue;
        }
        ASSERT_TRUE(split.lastCutObject);
        EXPECT_EQ(split.lastCutObject->Name(), c.cut);
        ASSERT_TRUE(split.lastCutPlane);
        // A horizontal stroke cuts along a horizontal plane through the hit point.
        EXPECT_NEAR(std::abs(split.lastCutPlane->normal.y), 1, 1e-3f);
        EXPECT_NEAR(std::abs(split.lastCutPlane->distance), 0, 1e-3f);
    }
}

}  // namespace
}  // namespace tf
