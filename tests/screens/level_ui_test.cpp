#include "screens/level_ui.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "camera/mouse_orbit.h"
#include "camera/touch_tracker.h"
#include "core/game_manager.h"
#include "core/packed_array.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "platform/audio/audio.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"
#include "platform/render/image_io.h"
#include "platform/render/mesh.h"
#include "platform/scene/driver.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/scenes/scene_loader.h"
#include "platform/storage/preferences.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_controls.h"
#include "platform/ui/ui_graphics.h"
#include "platform/ui/ui_layout.h"
#include "screens/scene_loads.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kLevel = 4;

// A camera with the stereo switch the stereo viewing modes bring.
class StereoOrbit : public MouseOrbit {
public:
    bool turnOn3D = false;
    void TurnOn3D(bool on) { turnOn3D = on; }
    static void Reflect(TypeBuilder& t) {
        MouseOrbit::Reflect(t);
        t.Field<&StereoOrbit::turnOn3D>("turnOn3D");
        t.Handler<&StereoOrbit::TurnOn3D>("TurnOn3D");
    }
};

// Counts the detonations its object hears (a bomb, the weapon bar).
class BombRecorder : public Behaviour {
public:
    int detonations = 0;
    void OnBomb() { ++detonations; }
    static void Reflect(TypeBuilder& t) { t.Handler<&BombRecorder::OnBomb>(msg::OnBomb); }
};

// Runs after the HUD's every-frame work and before the camera's late work, and keeps the
// dead zones the camera was handed in that frame.
class DeadZoneProbe : public Behaviour {
public:
    Ref<MouseOrbit> orbit;
    std::vector<ScreenRect> seen;
    void Update() override { seen = orbit ? orbit->deadZones : std::vector<ScreenRect>{}; }
};

// One level scene: the main camera (with a sound) driven by the HUD, a model of counted
// parts, the on-screen controls and the weapon bar; a preference file of its own, and
// the run's folders in a temporary folder.
class LevelUiTest : public ::testing::Test {
protected:
    static constexpr float kFrame = 0.1f;

    void SetUp() override {
        Log::SetEcho(false);
        Log::Clear();
        AudioSystem::SetDefaultOptions(AudioOptions{AudioBackend::Silent});
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) /
               ("tf-level-ui-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        OpenPreferences(dir_ / "preferences.json");
        GameManager::ResetInstance();
        TouchTracker::Clear();
        StylusTracker::Clear();
        NewScene();
    }
    void TearDown() override {
        scene.reset();
        GameManager::ResetInstance();
        TouchTracker::Clear();
        StylusTracker::Clear();
        std::error_code ec;
        fs::remove_all(dir_, ec);
        Log::SetEcho(true);
    }

    // A fresh level scene with `parts` counted parts of 10 vertices each; nothing runs yet.
    void NewScene(int parts = 2) {
        scene.reset();
        scene = std::make_unique<Scene>();
        Display& d = scene->Service<Display>();
        d.width = 1280;
        d.height = 720;
        d.dpi = 96;
        scene->Service<GameFolders>().folders = {dir_ / "config", dir_ / "cache", dir_ / "data"};
        SceneObject& cam = scene->CreateObject("Main Camera");
        cam.SetTag("MainCamera");
        cam.AddBehaviour<Camera>();
        cameraSound = &cam.AddBehaviour<AudioSource>();
        cameraSound->loop = true;
        orbit = &cam.AddBehaviour<StereoOrbit>();
        model = &scene->CreateObject("Model");
        this->parts.clear();
        for (int i = 0; i < parts; ++i) {
            SceneObject& p = scene->CreateObject("Part " + std::to_string(i), model);
            auto mesh = std::make_shared<Mesh>();
            mesh->positions.resize(10);
            p.SetSharedMesh(mesh);
            this->parts.push_back(&p.AddBehaviour<Disassemble>());
        }
        controls = &scene->CreateObject("ControlUI");
        weaponBar = &scene->CreateObject("WeaponUI");
        weaponBarHeard = &weaponBar->AddBehaviour<BombRecorder>();
        hudObject = &scene->CreateObject("HUD");
        hud = &hudObject->AddBehaviour<LevelUI>();
        hud->level = kLevel;
        hud->levelName = "Test bench";
        hud->sceneName = "test-bench";
    }

    void Run(int frames, float frameTime = kFrame) {
        DriverOptions options;
        options.frames = frames;
        options.frameTime = frameTime;
        RunFrames(*scene, options);
    }
    // Game seconds, in frames of kFrame.
    void RunFor(float seconds) { Run(static_cast<int>(std::lround(seconds / kFrame))); }
    void Play(const InputScript& script, int frames) {
        scene->Service<Input>().ReplayText(script.Text(), "level ui test");
        Run(frames);
    }
    void TakeOff(Disassemble& part) { GameManager::GetInstance().OnDisassemble(part); }
    bool Shown(const Ref<SceneObject>& o) const { return o && o->ActiveInHierarchy(); }
    std::string TextOf(const Ref<Text>& t) const { return t ? t->text : "<none>"; }
    SceneObject& Bomb(const std::string& name) {
        SceneObject& b = scene->CreateObject(name);
        b.AddBehaviour<BombRecorder>();
        Send(hudObject, msg::OnBombPlaced, &b);
        return b;
    }

    fs::path dir_;
    std::unique_ptr<Scene> scene;
    StereoOrbit* orbit = nullptr;
    AudioSource* cameraSound = nullptr;
    SceneObject* model = nullptr;
    std::vector<Disassemble*> parts;
    SceneObject* controls = nullptr;
    SceneObject* weaponBar = nullptr;
    BombRecorder* weaponBarHeard = nullptr;
    SceneObject* hudObject = nullptr;
    LevelUI* hud = nullptr;
};

TEST_F(LevelUiTest, StartsTheLevelAndShowsItsCountsEveryFrame) {
    // Only this level has a stored score: the game state must be on its level.
    std::vector<int> scores(36, 0);
    scores[kLevel] = 77;
    Preferences().SetString("HiScores", PackInts(scores));
    GameManager::ResetInstance();
    Run(1);
    GameManager& game = GameManager::GetInstance();
    EXPECT_EQ(game.GetParts(), 2);
    EXPECT_EQ(game.GetHiScore(), 77);
    // A level that names no widgets gets the standard layout, driving the scene's camera.
    EXPECT_EQ(hud->mouseOrbit.Get(), orbit);
    EXPECT_EQ(TextOf(hud->partsText), "2");
    TakeOff(*parts[0]);
    game.EnableTimer(true);
    RunFor(2.5f);
    EXPECT_EQ(TextOf(hud->scoreText), "10");
    EXPECT_EQ(TextOf(hud->partsText), "1");
    EXPECT_EQ(TextOf(hud->timeText), "00:02");
    EXPECT_FALSE(Shown(hud->completePanel));
    EXPECT_EQ(Log::ErrorCount(), 0u);
}

// A level with many HUDs is malformed: one line says so, the first HUD runs the level and
// the others never start (each would count the parts and lay out its canvas again).
TEST_F(LevelUiTest, ALevelWithManyHudsRunsOneAndReportsTheRest) {
    std::vector<LevelUI*> spares;
    for (int i = 0; i < 200; ++i) {
        LevelUI& spare = scene->CreateObject("HUD " + std::to_string(i)).AddBehaviour<LevelUI>();
        spare.level = kLevel;
        spares.push_back(&spare);
    }
    Run(2);
    EXPECT_EQ(Log::Count("The level has 201 HUDs (LevelUI); only /HUD runs", true), 1u);
    EXPECT_EQ(Log::ErrorCount(), 1u);
    EXPECT_EQ(Log::Count("Load level 4"), 1u);
    for (LevelUI* spare : spares) {
        EXPECT_FALSE(spare->Enabled());
        EXPECT_FALSE(spare->scoreText);  // no layout was built
    }
    EXPECT_EQ(scene->FindAll<Canvas>().size(), 1u);
    GameManager& game = GameManager::GetInstance();
    EXPECT_EQ(game.GetParts(), 2);
    // A spare going away does not end the level.
    scene->Destroy(spares[0]->Owner());
    Run(1);
    TakeOff(*parts[0]);
    EXPECT_EQ(game.GetScore(), 10);
    EXPECT_EQ(TextOf(hud->partsText), "2");
    Run(1);
    EXPECT_EQ(TextOf(hud->partsText), "1");
}

TEST_F(LevelUiTest, TheCompletionPanelWaitsItsDelayInGameTime) {
    struct Case {
        const char* what;
        int parts;
        bool detonate;    // a detonation first: the panel waits for the bomb phase
        float timeScale;  // game time is what counts
        float delay;      // game seconds from the last part to the panel
    };
    for (const Case& c :
         {Case{"last part", 2, false, 1, 3}, Case{"slow motion", 1, false, 0.5f, 3},
          Case{"no counted parts", 0, false, 1, 3}, Case{"after a detonation", 1, true, 1, 2.1f}}) {
        SCOPED_TRACE(c.what);
        GameManager::ResetInstance();
        NewScene(c.parts);
        hud->bombDuration = 2;
        double seen = -1;  // game time of the frame in which the HUD saw the level complete
        auto step = [&] {
            Run(1);
            if (seen < 0 && hud->IsComplete()) seen = scene->GetTime().time;
        };
        step();
        if (c.detonate) {
            Bomb("Bomb");
            step();
            hud->OnBomb();
        }
        for (Disassemble* p : parts)
            TakeOff(*p);
        scene->SetTimeScale(c.timeScale);
        step();
        ASSERT_GE(seen, 0);
        EXPECT_NEAR(hud->CompletionTime() - seen, c.delay, 1e-4);
        while (scene->GetTime().time + kFrame * c.timeScale < seen + c.delay - 1e-3)
            Run(1);
        EXPECT_FALSE(Shown(hud->completePanel));
        EXPECT_TRUE(controls->ActiveSelf());
        Run(2);
        EXPECT_TRUE(Shown(hud->completePanel));
        EXPECT_FALSE(controls->ActiveSelf());  // the on-screen controls and the bar go
        EXPECT_FALSE(weaponBar->ActiveSelf());
        scene->SetTimeScale(1);
    }
}

TEST_F(LevelUiTest, NewMarksAHiScoreEqualToThisRunAndABestTimeItSet) {
    struct Case {
        const char* what;
        int storedScore;
        float storedTime;
        std::string hiScore, bestTime;
    };
    // Each run scores 20 (two parts of 10 vertices) in 70 seconds.
    for (const Case& c : {
             Case{"first run", 0, kInf, "20  New!", "01:10.00  New!"},
             Case{"worse run", 500, 65, "500", "01:05.00"},
             Case{"equal to an older score, faster", 20, 90, "20  New!", "01:10.00  New!"},
             Case{"better score, slower", 5, 61.5f, "20  New!", "01:01.50"},
         }) {
        SCOPED_TRACE(c.what);
        std::vector<int> scores(GameManager::numberOfLevels, 0);
        std::vector<float> times(GameManager::numberOfLevels, kInf);
        scores[kLevel] = c.storedScore;
        times[kLevel] = c.storedTime;
        Preferences().SetString("HiScores", PackInts(scores));
        Preferences().SetString("BestTimes", PackFloats(times));
        GameManager::ResetInstance();
        NewScene(2);
        Run(1);
        GameManager::GetInstance().EnableTimer(true);
        TakeOff(*parts[0]);
        RunFor(70);
        TakeOff(*parts[1]);
        RunFor(3.5f);
        ASSERT_TRUE(Shown(hud->completePanel));
        EXPECT_EQ(TextOf(hud->completeScoreText), "20");
        EXPECT_EQ(TextOf(hud->completeTimeText), "01:10.00");
        EXPECT_EQ(TextOf(hud->completeHighScoreText), c.hiScore);
        EXPECT_EQ(TextOf(hud->completeBestTimeText), c.bestTime);
    }
}

TEST_F(LevelUiTest, TheBackKeyLeavesStereoThenTheQuestionThenThePreviewThenAsks) {
    Run(1);
    orbit->turnOn3D = true;
    hud->exitPanel->SetActive(true);
    hud->screenShotPanel->SetActive(true);
    InputScript script;
    for (int frame : {2, 6, 10, 14})
        script.Key(frame, "escape");
    Play(script, 4);  // released in frame 3
    EXPECT_FALSE(orbit->turnOn3D);
    EXPECT_TRUE(Shown(hud->exitPanel));
    EXPECT_TRUE(Shown(hud->screenShotPanel));
    Run(4);
    EXPECT_FALSE(Shown(hud->exitPanel));
    EXPECT_TRUE(Shown(hud->screenShotPanel));
    Run(4);
    EXPECT_FALSE(Shown(hud->screenShotPanel));
    EXPECT_FALSE(Shown(hud->exitPanel));
    Run(4);
    EXPECT_TRUE(Shown(hud->exitPanel));
    // The 3D button switches the mode both ways.
    hud->On3D();
    EXPECT_TRUE(orbit->turnOn3D);
    hud->On3D();
    EXPECT_FALSE(orbit->turnOn3D);
}

TEST_F(LevelUiTest, ThePadAndSliderZonesReachTheCameraInTopLeftPixels) {
    struct Case {
        int width, height;
        float dpi;
        ScreenRect pad, slider;
        float canvasScale, guiScale;
    };
    // The standard pad is 180 units, 16 from the bottom-left corner; the slider 520 x 40
    // units, centred 96 above the bottom; the layout scales with the screen's shorter side.
    for (const Case& c : {
             Case{1280, 720, 96, {11, 519, 190, 190}, {360, 584, 560, 40}, 1, 1},
             Case{2560, 1440, 0, {27, 1043, 370, 370}, {740, 1168, 1080, 80}, 2, 2},
             Case{720, 1280, 320, {11, 1079, 190, 190}, {80, 1144, 560, 40}, 1, 3},
         }) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        NewScene();
        Display& d = scene->Service<Display>();
        d.width = c.width;
        d.height = c.height;
        d.dpi = c.dpi;
        DeadZoneProbe& probe = scene->CreateObject("Probe").AddBehaviour<DeadZoneProbe>();
        probe.orbit = orbit;
        Run(2);
        auto near = [](const ScreenRect& a, const ScreenRect& b) {
            return std::abs(a.x - b.x) < 0.1f && std::abs(a.y - b.y) < 0.1f &&
                   std::abs(a.width - b.width) < 0.1f && std::abs(a.height - b.height) < 0.1f;
        };
        const ScreenRect z = orbit->cameraLookZone;
        EXPECT_TRUE(near(z, c.pad)) << z.x << " " << z.y << " " << z.width << " " << z.height;
        EXPECT_EQ(hud->PadZone(), z);
        EXPECT_NEAR(orbit->cameraLookScale, c.canvasScale, 1e-4f);
        EXPECT_NEAR(hud->scale, c.canvasScale, 1e-4f);
        EXPECT_EQ(orbit->scale, c.guiScale);  // dpi / 100 whole, 250 dpi when unknown
        const ScreenRect s = hud->SliderZone();
        EXPECT_TRUE(near(s, c.slider)) << s.x << " " << s.y << " " << s.width << " " << s.height;
        // The slider is a dead zone only while it shows.
        EXPECT_TRUE(probe.seen.empty());
        Bomb("Bomb");
        Run(1);
        hud->OnBomb();
        Run(1);
        ASSERT_EQ(probe.seen.size(), 1u);
        EXPECT_EQ(probe.seen[0], hud->SliderZone());
    }
}

TEST_F(LevelUiTest, AScreenWithoutHeightKeepsTheLastZonesAndScales) {
    Run(2);
    const ScreenRect zone = orbit->cameraLookZone;
    const float scale = orbit->cameraLookScale;
    for (auto [w, h] : {std::pair{1280, 0}, std::pair{0, 0}}) {
        Display& d = scene->Service<Display>();
        d.width = w;
        d.height = h;
        Run(3);
        EXPECT_EQ(orbit->cameraLookZone, zone);
        EXPECT_EQ(orbit->cameraLookScale, scale);
        EXPECT_TRUE(std::isfinite(hud->scale));
    }
    EXPECT_EQ(Log::ErrorCount(), 0u);
}

TEST_F(LevelUiTest, ThePadShowsTheLookOfTheMovementMode) {
    Run(2);
    EXPECT_TRUE(Shown(hud->cameraLookFlyMode));  // the camera starts in fly mode
    EXPECT_FALSE(Shown(hud->cameraLook));
    orbit->hitCameraLookDeadZone = 1;
    hud->Update();
    EXPECT_TRUE(Shown(hud->cameraLookFly));
    EXPECT_FALSE(Shown(hud->cameraLookFlyMode));
    orbit->cameraLookFly = false;
    hud->Update();
    EXPECT_TRUE(Shown(hud->cameraLook));
    EXPECT_FALSE(Shown(hud->cameraLookFly));
    EXPECT_FALSE(Shown(hud->cameraLookFlyMode));
}

TEST_F(LevelUiTest, TearingDownKeepsTheCameraTheHudAndWhatSurvivesLoads) {
    SceneObject& kept = scene->CreateObject("Music");
    scene->KeepAcrossLoads(kept);
    scene->CreateObject("Loose");
    auto tone = std::make_shared<AudioClip>();
    tone->samples.assign(44100, 0);
    cameraSound->clip = AssetRef<AudioClip>{"tone", tone};
    Run(1);
    cameraSound->Play();
    ASSERT_TRUE(cameraSound->IsPlaying());
    hud->DestroyLevel();
    Run(1);
    std::vector<std::string> roots;
    for (SceneObject* r : scene->Roots())
        roots.push_back(r->Name());
    EXPECT_EQ(roots, (std::vector<std::string>{"Main Camera", "HUD", "Music"}));
    EXPECT_FALSE(cameraSound->IsPlaying());
    // The counted parts went with the model without scoring.
    GameManager& game = GameManager::GetInstance();
    EXPECT_EQ(game.GetScore(), 0);
    EXPECT_EQ(game.GetParts(), 2);
    EXPECT_TRUE(game.IsLevelDestroyed());
}

TEST_F(LevelUiTest, TearingDownKeepsACameraRigWithTheCameraInIt) {
    SceneObject& rig = scene->CreateObject("Camera Rig");
    SceneObject& arm = scene->CreateObject("Arm", &rig);
    SceneObject* cam = scene->Find("Main Camera");
    cam->SetParent(&arm);
    const Ref<SceneObject> rigLeft(&rig), camLeft(cam), modelLeft(model);
    Run(1);
    hud->DestroyLevel();
    Run(1);
    EXPECT_TRUE(rigLeft);
    EXPECT_TRUE(camLeft);
    EXPECT_FALSE(modelLeft);
}

TEST_F(LevelUiTest, RestartingTearsDownAndLoadsTheSceneAgain) {
    Run(1);
    hud->OnReload();
    EXPECT_TRUE(scene->Service<SceneLoads>().Pending());
    EXPECT_FALSE(model->IsAlive());
    // Without a scene name there is nothing to load, and nothing is torn down.
    NewScene();
    hud->sceneName.clear();
    Run(1);
    hud->OnReload();
    EXPECT_TRUE(model->IsAlive());
    EXPECT_EQ(Log::Count("cannot restart", true), 1u);
}

TEST_F(LevelUiTest, ALevelStartedOnItsOwnLeavesForTheStartUpSceneIfThereIsOne) {
    SetLevelsFolder(dir_ / "levels");
    Run(1);
    hud->OnExit();
    EXPECT_TRUE(Shown(hud->exitPanel));
    hud->OnMainMenu();  // no main menu, no start-up scene: the level stays
    EXPECT_TRUE(model->IsAlive());
    EXPECT_FALSE(Shown(hud->exitPanel));
    EXPECT_FALSE(scene->Service<SceneLoads>().Pending());

    fs::create_directories(dir_ / "levels" / "startup");
    std::ofstream(dir_ / "levels" / "startup" / "scene.json") << R"({"objects": []})";
    hud->OnMainMenu();
    EXPECT_FALSE(model->IsAlive());
    EXPECT_TRUE(scene->Service<SceneLoads>().Pending());
    SetLevelsFolder({});
}

TEST_F(LevelUiTest, TheBombPhaseDetonatesWhatIsStillPlacedAndEndsInGameTime) {
    hud->bombDuration = 2;
    Run(1);
    hud->OnBomb();  // nothing placed: nothing happens
    EXPECT_FALSE(Shown(Ref<SceneObject>(&hud->timeSlider->Owner())));
    EXPECT_EQ(weaponBarHeard->detonations, 0);

    SceneObject& first = Bomb("First");
    SceneObject& second = Bomb("Second");
    const Ref<SceneObject> secondRef(&second);  // reads empty once the bomb is gone
    Run(1);
    EXPECT_TRUE(Shown(hud->bombExplodeButton));
    EXPECT_FALSE(Shown(hud->bombLockButton));
    Send(hudObject, msg::OnBombRemoved);  // the undo takes the last one back
    Run(1);
    EXPECT_FALSE(secondRef);
    ASSERT_EQ(hud->ActiveBombs().size(), 1u);

    scene->SetTimeScale(0.5f);
    hud->OnBomb();
    EXPECT_EQ(first.GetBehaviour<BombRecorder>()->detonations, 1);
    EXPECT_EQ(weaponBarHeard->detonations, 1);
    EXPECT_TRUE(hud->ActiveBombs().empty());
    Scrollbar& slider = *hud->timeSlider;
    EXPECT_TRUE(slider.Owner().ActiveInHierarchy());
    EXPECT_FLOAT_EQ(slider.value, 0.5f);
    EXPECT_NEAR(hud->CompletionDelay(), 2.1f, 1e-6f);
    Run(1);
    EXPECT_FALSE(weaponBar->ActiveSelf());  // one frame later
    EXPECT_FALSE(Shown(hud->bombExplodeButton));
    EXPECT_TRUE(Shown(hud->bombLockButton));

    // The player's slider sets the time scale.
    slider.SetValue(0.25f);
    EXPECT_FLOAT_EQ(scene->GetTime().timeScale, 0.25f);
    // 2 game seconds at a quarter speed take 8 real seconds.
    Run(70);
    EXPECT_FALSE(weaponBar->ActiveSelf());
    Run(15);
    EXPECT_TRUE(weaponBar->ActiveSelf());
    EXPECT_FALSE(slider.Owner().ActiveInHierarchy());
    EXPECT_EQ(scene->GetTime().timeScale, 1);
}

TEST_F(LevelUiTest, TheHeadMountedTriggerSpeedsTimeUpAndLettingGoSlowsItToTheSlider) {
    ControllerButtons buttons;
    hud->controllerButtons = [&buttons] { return buttons; };
    hud->bombDuration = 100;
    Run(1);
    Bomb("Bomb");
    Run(1);
    buttons.triggerUp = true;  // a trigger release detonates
    Run(1);
    buttons = {};
    ASSERT_TRUE(hud->timeSlider->Owner().ActiveInHierarchy());
    hud->timeSlider->SetValue(0.2f);  // the player's slowest speed
    buttons.triggerDown = true;
    Run(1);
    buttons = {};
    Run(5);  // held half a second: 0.2 + 0.75 x 0.5
    EXPECT_NEAR(scene->GetTime().timeScale, 0.2f + 0.75f * 0.6f, 1e-3f);
    Run(20);
    EXPECT_FLOAT_EQ(scene->GetTime().timeScale, 1);  // never above normal speed
    EXPECT_FLOAT_EQ(hud->timeSlider->value, 1);
    buttons.triggerUp = true;
    Run(1);
    buttons = {};
    Run(20);
    EXPECT_FLOAT_EQ(scene->GetTime().timeScale, 0.2f);  // never below the slider's choice
}

// A capture that writes these bytes (none: writes nothing).
struct CaptureCase {
    const char* what;
    std::optional<std::string> bytes;
    bool preview;
    const char* error;
};

TEST_F(LevelUiTest, AScreenshotShowsItsPreviewOrBringsTheHudBack) {
    Texture picture;
    picture.width = 32;
    picture.height = 16;
    picture.pixels.assign(32 * 16 * 4, 200);
    const std::string png = EncodePng(picture);
    for (const CaptureCase& c :
         {CaptureCase{"written", png, true, nullptr},
          CaptureCase{"not a picture", std::string("not a png"), false, "Screenshot.png"},
          CaptureCase{"never written", std::nullopt, false, "was not written in time"}}) {
        SCOPED_TRACE(c.what);
        NewScene();
        Log::Clear();
        fs::path asked;
        hud->captureScreen = [&](const fs::path& file) {
            asked = file;
            if (c.bytes) std::ofstream(file, std::ios::binary) << *c.bytes;
            return true;
        };
        Run(1);
        hud->OnScreenshot();
        Run(2);
        EXPECT_FALSE(Shown(hud->scorePanel));  // the HUD is out of the picture
        const std::string canvas = hud->Owner().Path() + "/HUD Canvas/";
        for (const char* piece : {"Records Panel", "Movement Pad", "Parts Panel", "Held Panel"})
            EXPECT_FALSE(Shown(Ref<SceneObject>(scene->Find(canvas + piece)))) << piece;
        EXPECT_FALSE(controls->ActiveSelf());
        Run(static_cast<int>(LevelUI::kScreenshotTimeout / kFrame) + 10);
        EXPECT_EQ(asked, dir_ / "cache" / "Screenshot.png");
        EXPECT_FALSE(hud->TakingScreenshot());
        EXPECT_TRUE(Shown(hud->scorePanel));
        EXPECT_TRUE(Shown(hud->bottomPanel));
        EXPECT_EQ(Shown(hud->screenShotPanel), c.preview);
        EXPECT_EQ(controls->ActiveSelf(), !c.preview);  // they wait for the preview to close
        if (c.preview) {
            ASSERT_TRUE(hud->ScreenshotTexture());
            EXPECT_EQ(hud->ScreenshotTexture()->width, 32);
            EXPECT_FLOAT_EQ(hud->screenShot->GetBehaviour<AspectRatioFitter>()->aspectRatio, 2);
            EXPECT_EQ(Log::ErrorCount(), 0u);
        } else {
            EXPECT_FALSE(hud->ScreenshotTexture());
            EXPECT_GE(Log::Count(c.error, true), 1u);
        }
    }
    // Saving hands the photo to the album and closes the preview; a short sign says so.
    hud->captureScreen = [&](const fs::path& file) {
        std::ofstream(file, std::ios::binary) << png;
        return true;
    };
    std::vector<fs::path> handed;
    std::vector<std::pair<std::string, fs::path>> shared;
    PhotoSaveStatus next{true, dir_ / "album" / "Screenshot_1.png", ""};
    PhotoSharingHook& album = scene->Service<PhotoSharingHook>();
    album.saveToAlbum = [&](const fs::path& file) {
        handed.push_back(file);
        return next;
    };
    album.share = [&](const std::string& caption, const fs::path& photo) {
        shared.emplace_back(caption, photo);
        return true;
    };
    const Ref<SceneObject> saved(scene->Find(hud->Owner().Path() + "/HUD Canvas/Saved Sign"));
    auto sign = [&] { return saved->GetBehaviourInChildren<Text>(true)->text; };
    auto photo = [&] {
        hud->OnScreenshot();
        Run(20);
        ASSERT_TRUE(Shown(hud->screenShotPanel));
    };
    photo();
    hud->OnScreenshotSave();
    Run(2);
    EXPECT_FALSE(Shown(hud->screenShotPanel));
    EXPECT_TRUE(controls->ActiveSelf());
    EXPECT_EQ(handed, std::vector<fs::path>{dir_ / "cache" / "Screenshot.png"});
    EXPECT_TRUE(Shown(saved));
    EXPECT_EQ(sign(), "Saved");
    Run(static_cast<int>(2 / kFrame));
    EXPECT_FALSE(Shown(saved));
    // A failed save is shown, and for longer.
    next = {false, {}, "the disk is full"};
    photo();
    hud->OnScreenshotSave();
    Run(static_cast<int>(2 / kFrame));
    EXPECT_TRUE(Shown(saved));
    EXPECT_EQ(sign(), "Photo not saved");
    EXPECT_EQ(hud->LastPhotoSave().error, "the disk is full");
    EXPECT_TRUE(shared.empty());
    // Sharing saves the photo into the album first and hands that file over.
    next = {true, dir_ / "album" / "Screenshot_2.png", ""};
    photo();
    hud->OnScreenshotShare();
    EXPECT_EQ(hud->Caption(), "Demolished Test bench in Tinkerfall 3D for Android!");
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].first, hud->Caption());
    EXPECT_EQ(shared[0].second, dir_ / "album" / "Screenshot_2.png");
    Run(2);
    EXPECT_FALSE(Shown(hud->screenShotPanel));
    // Without an album nothing is saved and the HUD says so.
    album.saveToAlbum = nullptr;
    album.share = nullptr;
    Log::Clear();
    photo();
    hud->OnScreenshotSave();
    Run(2);
    EXPECT_EQ(sign(), "Photo not saved");
    EXPECT_EQ(Log::Count("Photo not saved: no photo album here", true), 1u);
}

}  // namespace
}  // namespace tf
