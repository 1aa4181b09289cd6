// Containers that fill and spill, splashes with their pool of two emitters, the camera's
// under-water look and the shimmering caustics.
#include <gtest/gtest.h>

#include "devices/device_fixture.h"
#include "devices/water.h"
#include "platform/audio/audio.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/particles.h"
#include "platform/render/projector.h"
#include "platform/render/render_settings.h"
#include "platform/render/renderer.h"
#include "platform/render/water.h"

namespace tf::testing {
namespace {

// ---- Liquid ------------------------------------------------------------------------------

class LiquidTest : public DeviceTest {
protected:
    // The base setup runs first because the scene and the listener object come from it. The tank
    // and the stream's trigger both sit at the origin and overlap, so the liquid fills as soon as
    // it is switched on. Its volume of 0.2 starts between the least, 0.1, and the most, 0.5, and
    // the closing frame leaves the liquid running before a test changes anything.
    void SetUp() override {
        DeviceTest::SetUp();
        tank = &scene.CreateObject("Tank");
        tank->AddBehaviour<BoxCollider>().size = Vec3(0.4f);
        body = &scene.CreateObject("Water", tank);
        body->GetTransform().SetLocalPosition(Vec3(0, -0.1f, 0));
        body->SetSharedMesh(BoxMesh());
        bodyRenderer = &body->AddBehaviour<MeshRenderer>();
        SceneObject& tile = scene.CreateObject("Surface", body);
        tile.SetSharedMesh(BoxMesh());
        tile.AddBehaviour<MeshRenderer>();
        surface = &tile.AddBehaviour<WaterSurface>();
        stream = &scene.CreateObject("Stream");
        stream->AddBehaviour<BoxCollider>().isTrigger = true;
        // A template is not found by scene.Find, so finding "Spill" later means that a copy was
        // made.
        splash = &scene.CreateTemplate("Spill");
        splash->AddBehaviour<ParticleSystem>().playOnAwake = false;
        liquid = &tank->AddBehaviour<Liquid>();
        liquid->liquid = Ref<SceneObject>(body);
        liquid->targetCollider = Ref<SceneObject>(stream);
        liquid->liquidSplashSystem = Ref<SceneObject>(splash);
        liquid->splashSoundClip = TestClip("splash", 0.5f);
        liquid->maxVolume = 0.5f;
        liquid->minVolume = 0.1f;
        liquid->fillRate = 0.01f;
        liquid->volume = 0.2f;
        liquid->liquidListeners = {Ref<SceneObject>(listenerObject)};
        Frame();
    }
    void Tilt(float degrees) { tank->GetTransform().SetEulerAngles(Vec3(0, 0, degrees)); }
    // The fill rate is applied once a frame, so n also counts fill steps: ten of them at 0.01 add
    // 0.1.
    int Steps(int n) {
        for (int i = 0; i < n; ++i)
            Frame();
        return n;
    }
    SceneObject* tank = nullptr;
    SceneObject* body = nullptr;
    SceneObject* stream = nullptr;
    SceneObject* splash = nullptr;
    MeshRenderer* bodyRenderer = nullptr;
    WaterSurface* surface = nullptr;
    Liquid* liquid = nullptr;
};

// Filling needs both the switch and the overlap with the stream. Three frames switched off leave
// 0.2, then ten switched on give 0.2 + 10 * 0.01 = 0.3, while the water body climbs from -0.1 to
// 0.
TEST_F(LiquidTest, FillsUnderItsStreamUntilJustPastItsMostAndRises) {
    Steps(3);
    EXPECT_FLOAT_EQ(liquid->volume, 0.2f) << "switched off";
    Send(*tank, msg::OnLinkedTouch, true);
    ASSERT_TRUE(liquid->isOn);
    Steps(10);
    EXPECT_NEAR(liquid->volume, 0.3f, 1e-4f);
    EXPECT_NEAR(body->GetTransform().LocalPosition().y, 0.0f, 1e-4f) << "risen by 10 steps";
    EXPECT_TRUE(surface->Shown());
    // Three metres away the stream no longer overlaps the tank, so the volume holds although isOn
    // is still true.
    stream->GetTransform().SetPosition(Vec3(3, 0, 0));
    Steps(5);
    EXPECT_NEAR(liquid->volume, 0.3f, 1e-4f) << "out of the stream";
    stream->GetTransform().SetPosition(Vec3(0));
    // Forty steps are about twice what the remaining 0.2 needs, so the filling has to stop by
    // itself. The limit is tested before a step is added, which lets the volume end past 0.5 by no
    // more than one step of 0.01.
    Steps(40);
    EXPECT_GT(liquid->volume, liquid->maxVolume);
    EXPECT_LT(liquid->volume, liquid->maxVolume + liquid->fillRate + 1e-5f);
    // With canOn cleared the message is ignored in the off direction too, so a liquid that was on
    // stays on.
    liquid->canOn = false;
    Send(*tank, msg::OnLinkedTouch, false);
    EXPECT_TRUE(liquid->isOn) << "a locked tap stays as it was";
}

// The two angles lie on either side of 90 degrees. Both rows use the same tank, so volume,
// visibility and switch are set again for each, and the tilt is given a single frame to take
// effect.
TEST_F(LiquidTest, TippedPastLevelItSpillsAtOnce) {
    struct Case {
        float degrees;
        bool spills;
    };
    for (const Case c : {Case{80, false}, Case{100, true}}) {
        SCOPED_TRACE(c.degrees);
        liquid->volume = 0.3f;
        ShowWaterTiles(*body, true);
        bodyRenderer->SetEnabled(true);
        liquid->isOn = true;
        Tilt(c.degrees);
        Frame();
        if (c.spills) {
            // The spill empties the tank completely in one frame and wins over filling: the liquid
            // is still on and under its stream, yet nothing is added in that frame.
            EXPECT_EQ(liquid->volume, 0);
            EXPECT_FALSE(surface->Shown());
            EXPECT_FALSE(bodyRenderer->Enabled());
            // The 80 degree row has raised the body by a step, so this shows that a spill returns
            // it to its starting height.
            EXPECT_NEAR(body->GetTransform().LocalPosition().y, -0.1f, 1e-5f) << "put back";
            EXPECT_NE(scene.Find("Splash sound"), nullptr);
            EXPECT_NE(scene.Find("Spill"), nullptr) << "the spray is cloned";
        } else {
            // One frame of filling takes 0.3 to 0.31, so a steep tilt short of level does not even
            // pause it.
            EXPECT_NEAR(liquid->volume, 0.31f, 1e-5f) << "still fills";
            EXPECT_TRUE(surface->Shown());
        }
    }
}

// A tank tipped over and stood up again under its running stream fills again: hidden while
// there is too little to see, shown once past the least.
TEST_F(LiquidTest, ASpilledTankRefillsHiddenAndShowsAgain) {
    // The switch is set once and never again, so the refill shows that a spill leaves isOn alone.
    liquid->isOn = true;
    Tilt(180);
    Frame();
    ASSERT_EQ(liquid->volume, 0);
    Tilt(0);
    // Five steps from empty give 0.05, under the least of 0.1, so both the body and its surface
    // stay hidden.
    Steps(5);
    EXPECT_NEAR(liquid->volume, 0.05f, 1e-4f);
    EXPECT_FALSE(bodyRenderer->Enabled());
    EXPECT_FALSE(surface->Shown());
    // Eleven steps in all give 0.11. Ten would land on 0.1 itself, where float rounding would
    // decide whether the water shows.
    Steps(6);
    EXPECT_GT(liquid->volume, liquid->minVolume);
    EXPECT_TRUE(bodyRenderer->Enabled());
    EXPECT_TRUE(surface->Shown());
}

TEST_F(LiquidTest, ADrainingLiquidTellsItsListenersOnceWhenItRunsLow) {
    // A negative rate drains: 0.2, 0.17, 0.14, 0.11, 0.08. The fourth step falls below 0.1 and
    // ends it, and the other six frames must neither lower the volume nor send the message again,
    // hence the exact count of one.
    liquid->fillRate = -0.03f;
    liquid->isOn = true;
    Steps(10);
    EXPECT_NEAR(liquid->volume, 0.08f, 1e-4f) << "stops once below the least";
    EXPECT_FALSE(surface->Shown());
    EXPECT_EQ(std::count(listener->events.begin(), listener->events.end(), "state=Disassembled"),
              1);
}

// ---- Splash ------------------------------------------------------------------------------

class SplashTest : public DeviceTest {
protected:
    // The box is 2 high and centred at y = -1, which puts the water's surface at y = 0, where
    // ripples are expected. The ripple template is turned by 90 degrees so that a copy can be seen
    // to keep its rotation.
    void SetUp() override {
        DeviceTest::SetUp();
        pond = &scene.CreateObject("Pond");
        pond->GetTransform().SetPosition(Vec3(0, -1, 0));
        BoxCollider& volume = pond->AddBehaviour<BoxCollider>();
        volume.size = Vec3(4, 2, 4);
        volume.isTrigger = true;
        ripple = &scene.CreateTemplate("Ripple");
        ripple->GetTransform().SetEulerAngles(Vec3(90, 0, 0));
        spray = &scene.CreateTemplate("Spray");
        // The spray does not start by itself, so a copy that plays was started by the splash.
        spray->AddBehaviour<ParticleSystem>().playOnAwake = false;
        splash = &pond->AddBehaviour<Splash>();
        splash->collisionSound = TestClip("plop", 0.5f);
        splash->splashThreshold = 2;
        splash->rippleTemplate = Ref<SceneObject>(ripple);
        splash->splashSystemTemplate = Ref<SceneObject>(spray);
        Frame();
    }
    // A body above the water moving at `vy`, entering now.
    void Enter(const char* name, float vy, float x = 0) {
        // The collider sits on a child and the rigidbody on its parent, so the splash has to get
        // from the one to the other to read the speed. Gravity is off and the velocity is set
        // after the frame, so the handler, called directly here, sees exactly vy.
        SceneObject& o = scene.CreateObject(name);
        o.GetTransform().SetPosition(Vec3(x, 0.1f, 0));
        SceneObject& shape = scene.CreateObject("Shape", &o);
        shape.AddBehaviour<SphereCollider>().radius = 0.1f;
        Rigidbody& rb = o.AddBehaviour<Rigidbody>();
        rb.useGravity = false;
        Frame();
        rb.SetVelocity(Vec3(0, vy, 0));
        splash->OnTriggerEnter(Ref<Collider>(shape.GetBehaviour<Collider>()));
    }
    // An emitter's name tells its state: "Collision sound" before its first use, "Splash sound
    // Pond" while it plays for this pond, and "Splash sound" once it is given back.
    int Count(std::string_view name) const {
        int n = 0;
        for (AudioSource* s : scene.FindAll<AudioSource>())
            n += s->Owner().Name() == name;
        return n;
    }
    // Find returns one object at a time, so each ripple is renamed once counted to let the next be
    // found. A second call therefore counts only the ripples made since the first, and a test that
    // wants to look at a ripple must find it before calling this.
    int Ripples() const {
        int n = 0;
        for (SceneObject* o = scene.Find("Ripple"); o;) {
            ++n;
            o->SetName("Ripple seen");
            o = scene.Find("Ripple");
        }
        return n;
    }
    SceneObject* pond = nullptr;
    SceneObject* ripple = nullptr;
    SceneObject* spray = nullptr;
    Splash* splash = nullptr;
};

// Only the size of the speed is compared, and it must exceed the threshold of 2: -2 does nothing,
// while -2.5 and 3 both splash.
TEST_F(SplashTest, SpeedsAtOrBelowTheThresholdMakeNoSplashAndTheSignDoesNotCount) {
    EXPECT_EQ(Count("Collision sound"), 2) << "the pool";
    Enter("Slow", -2);
    EXPECT_EQ(Ripples(), 0) << "exactly the threshold";
    EXPECT_EQ(Count("Splash sound Pond"), 0);
    Enter("Fast", -2.5f, 0.5f);
    SceneObject* r = scene.Find("Ripple");
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(glm::distance(r->GetTransform().Position(), Vec3(0.5f, 0, 0)), 0, 1e-4f)
        << "on the surface above the body";
    EXPECT_NEAR(r->GetTransform().EulerAngles().x, 90, 1e-3f) << "the template's rotation";
    EXPECT_EQ(Ripples(), 1);
    EXPECT_TRUE(scene.Find("Spray")->GetBehaviour<ParticleSystem>()->IsPlaying());
    EXPECT_EQ(Count("Splash sound Pond"), 1);
    Enter("Rising", 3);
    EXPECT_EQ(Ripples(), 1) << "from below, faster: splashes too";
    EXPECT_EQ(Count("Splash sound Pond"), 2);
    // 0.6 s outlasts the 0.5 s clip, so both emitters have finished and gone back.
    RunFor(0.6);
    EXPECT_EQ(Count("Splash sound Pond"), 0);
    EXPECT_EQ(Count("Splash sound"), 2) << "both back in the pool";
}

// Three entries take only three frames, far less than the clip's length, so both emitters are
// still busy when the third body arrives. It gets no sound, but its ripple does not depend on one.
TEST_F(SplashTest, AThirdSplashAtOnceIsSilentButStillRipples) {
    Enter("One", -5);
    Enter("Two", -5);
    Enter("Three", -5);
    EXPECT_EQ(Ripples(), 3);
    EXPECT_EQ(Count("Splash sound Pond"), 2);
}

TEST_F(SplashTest, WaterThatGoesMidSplashGivesItsEmitterBack) {
    Enter("One", -5);
    ASSERT_EQ(Count("Splash sound Pond"), 1);
    // The emitter must outlive the pond it was playing for. After a frame it carries its pool name
    // again, and the other one, never used, is still called "Collision sound".
    scene.Destroy(*pond);
    Frame();
    EXPECT_EQ(Count("Splash sound Pond"), 0);
    EXPECT_EQ(Count("Splash sound"), 1);
    // A free emitter has no clip and is not playing; both conditions are checked so that a stopped
    // source still holding its clip does not count.
    int free = 0;
    for (AudioSource* s : scene.FindAll<AudioSource>())
        free += !s->clip && !s->IsPlaying();
    EXPECT_EQ(free, 2);
}

// Here physics delivers the trigger message instead of the test. The ball falls about 1.4 m to the
// surface, reaching roughly 5 m/s in half a second, well over the threshold and within the second
// that is run.
TEST_F(SplashTest, ABallDroppedInSplashes) {
    SceneObject& ball = scene.CreateObject("Ball");
    ball.GetTransform().SetPosition(Vec3(1.6f, 1.5f, 0));  // beside the fixture's model
    ball.AddBehaviour<SphereCollider>().radius = 0.1f;
    ball.AddBehaviour<Rigidbody>();
    RunFor(1);
    EXPECT_EQ(Ripples(), 1);
}

// ---- WaterFog ----------------------------------------------------------------------------

class WaterFogTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        RenderSettings& settings = scene.Service<RenderSettings>();
        settings.fog = false;
        settings.fogColor = Color{0.9f, 0.9f, 0.9f, 1};
        // The look is taken before the fog behaviour exists, so it is what must come back whenever
        // the camera leaves the water.
        sceneLook = CurrentFogLook(settings);
        cam = &scene.CreateObject("Camera");
        hum = &cam->AddBehaviour<AudioSource>();
        hum->playOnAwake = false;
        hum->loop = true;
        hum->clip = TestClip("hum", 1);
        tank = &scene.CreateObject("Tank");
        // The tank spans y from 0 to 2, above the water level, so only its collider can make the
        // camera wet there. The bell spans -3 to -1, wholly below the level, so only its collider
        // can keep the camera dry.
        tank->GetTransform().SetPosition(Vec3(5, 1, 0));
        tank->AddBehaviour<BoxCollider>().size = Vec3(2);
        bell = &scene.CreateObject("Bell");
        bell->GetTransform().SetPosition(Vec3(-5, -2, 0));
        bell->AddBehaviour<BoxCollider>().size = Vec3(2);
        below = &scene.CreateObject("Weeds");
        gone = &scene.CreateObject("Gone");
        gone->SetActive(false);
        top = &scene.CreateObject("Top");
        top->SetSharedMesh(BoxMesh());
        topRenderer = &top->AddBehaviour<MeshRenderer>();
        fog = &cam->AddBehaviour<WaterFog>();
        fog->waterLevel = 0;
        fog->fogColor = Color{0.1f, 0.3f, 0.35f, 1};
        // The empty reference checks that a missing collider in the list is passed over.
        fog->waterColliders = {Ref<Collider>(tank->GetBehaviour<Collider>()), Ref<Collider>()};
        fog->subColliders = {Ref<Collider>(bell->GetBehaviour<Collider>())};
        fog->waters = {Ref<SceneObject>(below), Ref<SceneObject>(gone)};
        fog->water4Top = {Ref<SceneObject>(top)};
        Frame();
    }
    SceneObject* cam = nullptr;
    SceneObject* tank = nullptr;
    SceneObject* bell = nullptr;
    SceneObject* below = nullptr;
    SceneObject* gone = nullptr;
    SceneObject* top = nullptr;
    MeshRenderer* topRenderer = nullptr;
    AudioSource* hum = nullptr;
    WaterFog* fog = nullptr;
    FogLook sceneLook;
};

// The rows form one walk: each starts from the state the last one left, so entering and leaving
// are both tested. Inside the bell the sub collider wins over the level, giving inSub without
// inWater at y = -2.
TEST_F(WaterFogTest, WhereTheCameraIsDecidesTheLook) {
    EXPECT_EQ(fog->waters.size(), 1u) << "the switched-off one is dropped at start";
    struct Case {
        const char* where;
        Vec3 at;
        bool inWater, inSub;
    };
    const Case cases[] = {{"in the air", Vec3(0, 1, 0), false, false},
                          {"below the level", Vec3(0, -0.5f, 0), true, false},
                          {"in the tank above the level", Vec3(5, 1.5f, 0), true, false},
                          {"in the dry bell below the level", Vec3(-5, -2, 0), false, true},
                          {"back in the air", Vec3(0, 3, 0), false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        cam->GetTransform().SetPosition(c.at);
        Frame();
        EXPECT_EQ(fog->inWater, c.inWater);
        EXPECT_EQ(fog->inSub, c.inSub);
        const RenderSettings& settings = scene.Service<RenderSettings>();
        EXPECT_EQ(settings.fog, c.inWater);
        EXPECT_EQ(settings.fogColor == fog->fogColor, c.inWater);
        if (!c.inWater) {
            EXPECT_EQ(CurrentFogLook(settings), sceneLook);
        }
        EXPECT_EQ(settings.flareStrength, c.inWater ? 0 : 1);
        // The listed waters are hidden only inside the bell, whereas the top surface is hidden
        // only while the camera is in the water.
        EXPECT_EQ(below->ActiveSelf(), !c.inSub);
        EXPECT_EQ(topRenderer->Enabled(), !c.inWater);
        EXPECT_EQ(hum->IsPlaying(), c.inWater);
    }
    // The row after the bell switches the weeds on again; an object dropped from the list at the
    // start must not be woken with them.
    EXPECT_FALSE(gone->ActiveSelf()) << "no longer switched";
    Send(*cam, msg::ClearSubColliders);
    cam->GetTransform().SetPosition(Vec3(-5, -2, 0));
    Frame();
    EXPECT_TRUE(fog->inWater) << "the bell no longer keeps it dry";
}

// ---- CausticsAnimator --------------------------------------------------------------------

TEST_F(DeviceTest, CausticsFlipTheirScaleEachAtItsOwnPeriod) {
    SceneObject& o = scene.CreateObject("Caustics");
    Projector& p = o.AddBehaviour<Projector>();
    CausticsAnimator& a = o.AddBehaviour<CausticsAnimator>();
    // These are periods in seconds, not rates: x flips every 0.5 s and y every 1 s. Both jump to
    // their largest scale in the first frame, so at 0.5 s only x has changed, and at 1 s x is back
    // at 1.2 while y drops to 2.
    a.scaleSpeed = Vec2(0.5f, 1);
    a.minXScale = 1;
    a.maxXScale = 1.2f;
    a.minYScale = 2;
    a.maxYScale = 2.4f;
    Frame();
    EXPECT_EQ(p.GetMaterial().MainTextureScale(), Vec2(1.2f, 2.4f)) << "at once";
    RunFor(0.5);
    EXPECT_EQ(p.GetMaterial().MainTextureScale(), Vec2(1, 2.4f));
    RunFor(0.5);
    EXPECT_EQ(p.GetMaterial().MainTextureScale(), Vec2(1.2f, 2));
    SceneObject& bare = scene.CreateObject("Bare");
    bare.AddBehaviour<CausticsAnimator>();
    Frame();
    // The two pending calls are the first object's, one for each axis; the bare object adds none.
    EXPECT_EQ(scene.PendingInvokes(), 2u) << "nothing to animate without a projector";
}

}  // namespace
}  // namespace tf::testing
