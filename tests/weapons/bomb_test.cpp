// Bombs: placing a weapon from the camera, and the pacing of a blast.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/mouse_orbit.h"
#include "core/game_manager.h"
#include "messaging/messages.h"
#include "platform/input/input.h"
#include "platform/input/input_script.h"
#include "platform/physics/capsule_mover.h"
#include "platform/physics/collider.h"
#include "platform/render/particles.h"
#include "platform/render/water.h"
#include "support/scene_fixture.h"
#include "weapons/bomb.h"
#include "weapons/projectile.h"
#include "weapons/weapon.h"

namespace tf {
namespace {

// Steps scenes with bombs frame by frame and checks what other objects see of a blast, then how a
// weapon gets from the camera onto a surface. BombTest builds a charge with one inactive child
// effect, and targets that log the frame in which a blast reaches them; its tests send OnBomb and
// step on, since hits, effects and the bomb's own removal are spread over several frames.
// PlaceTest adds a camera with a MouseOrbit, a placement listener and a weapon template: the
// prefab message must come first, as it makes the preview clone that PlaceBomb then puts down.
// Frame steps by kStep, whereas the inherited RunFor steps by kFrameStep.
constexpr float kStep = 0.02f;

// Searches everything logged since the fixture's SetUp cleared the log, so a line from an earlier
// test cannot satisfy it.
bool LoggedContaining(const std::string& text) {
    for (const LogLine& line : Log::Lines())
        if (line.text.find(text) != std::string::npos) return true;
    return false;
}

// Writes down the frame in which its object hears each blast.
class BlastLog : public Behaviour {
public:
    // Frame numbers, not times: comparing them between objects shows that the hits fall in
    // successive frames. Empty means no blast arrived.
    std::vector<std::uint64_t> frames;
    // How many colliders the announcement named, one entry per announcement heard.
    std::vector<std::size_t> listSizes;
    void OnPreExplode(std::span<const Ref<Collider>> colliders) {
        listSizes.push_back(colliders.size());
    }
    void OnExplode(Bomb*) { frames.push_back(GetScene().GetTime().frameCount); }
    static void Reflect(TypeBuilder& t) {
        t.Handler<&BlastLog::OnPreExplode>(msg::OnPreExplode);
        t.Handler<&BlastLog::OnExplode>(msg::OnExplode);
    }
};

// Hears the placements.
class PlacedLog : public Behaviour {
public:
    std::vector<std::string> placed;
    // A null object is written down as "-", so it shows up in the comparison of names instead of
    // crashing the listener.
    void OnBombPlaced(SceneObject* o) { placed.push_back(o ? o->Name() : "-"); }
    static void Reflect(TypeBuilder& t) { t.Handler<&PlacedLog::OnBombPlaced>(msg::OnBombPlaced); }
};

class BombTest : public SceneFixture {
protected:
    void Frame() { scene.RunFrame(kStep); }

    // A bomb at `at` whose template holds one inactive effect with a particle system.
    Bomb& MakeBomb(Vec3 at, float effectDelay = 0) {
        SceneObject& o = scene.CreateObject("Charge");
        o.GetTransform().SetPosition(at);
        Bomb& bomb = o.AddBehaviour<Bomb>();
        // As a child of the charge the effect is found as "Charge/Fire"; once set free it is found
        // as plain "Fire". The tests tell by that path whether the bomb has released it.
        SceneObject& fire = scene.CreateObject("Fire", &o);
        fire.GetTransform().SetLocalPosition(Vec3(0, 0.5f, 0));
        fire.AddBehaviour<ParticleSystem>();
        // Inactive from the start, so an active effect later on proves that the bomb started it.
        fire.SetActive(false);
        bomb.bombExplosions = {BombExplosion{effectDelay, Ref<SceneObject>(&fire)}};
        // Leaves time alone by default; the slow motion test sets its own value afterwards.
        bomb.slowMotion = 0;
        return bomb;
    }
    // A box collider on a child of a holder that hears the blasts.
    BlastLog& Target(const std::string& name, Vec3 at) {
        // The log sits on the parent and the collider on the child, so a blast has to find its way
        // up from the collider it hit. A test can also destroy the box and still read the log of
        // the surviving holder.
        SceneObject& holder = scene.CreateObject(name);
        BlastLog& log = holder.AddBehaviour<BlastLog>();
        SceneObject& box = scene.CreateObject(name + " box", &holder);
        // The box alone is moved to `at`; the holder keeps its default place, so reach has to be
        // judged by the collider.
        box.GetTransform().SetPosition(at);
        box.AddBehaviour<BoxCollider>();
        return log;
    }
};

// Four crates stand at x = 0, 1.5, 3 and 4.5. Crate0 is hit in frame n; with Crate1's box gone,
// Crate2 follows in n + 1 and Crate3 in n + 2, without an idle frame between them.
TEST_F(BombTest, OneObjectHitPerFrameInSlowMotionSkippingDestroyedEntries) {
    GameManager::GetInstance().SetSlowMotion(0.25f);
    Bomb& bomb = MakeBomb(Vec3(0));
    // Differs from the game manager's 0.25 on purpose, so the time scale checked below shows which
    // of the two values wins.
    bomb.slowMotion = 0.05f;
    std::vector<BlastLog*> logs;
    for (int i = 0; i < 4; ++i)
        logs.push_back(&Target("Crate" + std::to_string(i), Vec3(float(i) * 1.5f, 0, 0)));
    SceneObject& outOfReach = Target("Far", Vec3(50, 0, 0)).Owner();
    Frame();
    Send(bomb.Owner(), msg::OnBomb);
    EXPECT_FLOAT_EQ(scene.GetTime().timeScale, 0.25f) << "the player's slow motion";
    ASSERT_EQ(bomb.explodingObjects.size(), 4u);
    scene.Destroy(*scene.Find("Crate1/Crate1 box"));
    // Crate0 is hit within the Send itself: its log already has an entry although no frame has run
    // since. The later hits are counted from this frame.
    const std::uint64_t first = logs[0]->frames.at(0);
    // Two frames would do for the remaining hits; the others leave room for the bomb to finish and
    // be removed.
    for (int i = 0; i < 6; ++i)
        Frame();
    EXPECT_TRUE(logs[1]->frames.empty());
    EXPECT_EQ(logs[2]->frames, std::vector<std::uint64_t>{first + 1}) << "no frame for a gone one";
    EXPECT_EQ(logs[3]->frames, std::vector<std::uint64_t>{first + 2});
    // The count is still 4, although one of the crates was not there to be hit.
    EXPECT_EQ(logs[3]->listSizes, std::vector<std::size_t>{4});
    EXPECT_TRUE(outOfReach.GetBehaviour<BlastLog>()->frames.empty());
    EXPECT_EQ(scene.Find("Charge"), nullptr) << "the bomb goes when it is done";
    EXPECT_NE(scene.Find("Fire"), nullptr) << "its effect lives on";
    EXPECT_TRUE(LoggedContaining("Total explosion "));
}

// The effect has to keep its own clock, because the bomb is gone long before the 0.5 seconds are
// up. Two frames of 0.02 and then 0.5 make 0.54 seconds since the blast, just past the delay.
TEST_F(BombTest, DelayedEffectStartsAfterTheBombIsGone) {
    Bomb& bomb = MakeBomb(Vec3(0), 0.5f);
    Frame();
    Send(bomb.Owner(), msg::OnBomb);
    Frame();
    Frame();
    EXPECT_EQ(scene.Find("Charge"), nullptr);
    SceneObject* copy = scene.Find("Fire");
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->ActiveSelf());
    RunFor(0.5);
    EXPECT_TRUE(copy->ActiveSelf());
}

TEST_F(BombTest, ArmedBombWaitsForTheMiddleButtonAndGroundLiftsTheEffects) {
    SceneObject& ground = scene.CreateObject("Ground");
    ground.SetLayer(2);
    ground.GetTransform().SetPosition(Vec3(0, -0.7f, 0));
    ground.AddBehaviour<BoxCollider>().size = Vec3(10, 1, 10);  // top at y = -0.2
    Bomb& bomb = MakeBomb(Vec3(0));
    bomb.bombTrigger = true;
    bomb.bombDelay = 0.1f;
    // The bomb at y = 0 has 0.2 of clearance over the ground's top at -0.2, so 0.5 - 0.2 = 0.3 is
    // missing.
    bomb.explosionGroundOffset = 0.5f;
    bool middle = false;
    // The feeder reads the local variable whenever it is asked for input, so flipping `middle`
    // works like pressing the button. The variable has to outlive the frames run here.
    scene.Service<Input>().SetFeeder([&middle](InputRecord& r) {
        // Buttons are a bit mask, and 4 is its third bit.
        r.mouseButtons = middle ? 4 : 0;
        return true;
    });
    Frame();
    Send(bomb.Owner(), msg::OnBomb);
    RunFor(0.5);
    ASSERT_NE(scene.Find("Charge"), nullptr) << "armed: OnBomb does nothing";
    EXPECT_EQ(scene.Find("Fire"), nullptr) << "no effect yet";
    // 0.3 up to clear the ground by 0.5, plus the effect's 0.5 above the bomb.
    EXPECT_NEAR(bomb.GetGroundOffset(*scene.Find("Charge/Fire")).y, 0.8f, 1e-3f);
    middle = true;
    // Covers the bombDelay of 0.1 and leaves about 0.2 seconds for the blast and the bomb's
    // removal.
    RunFor(0.3);
    EXPECT_EQ(scene.Find("Charge"), nullptr);
}

TEST_F(BombTest, BadEffectDataIsLoggedAndTheBlastGoesOn) {
    BlastLog& crate = Target("Crate", Vec3(1, 0, 0));
    Bomb& empty = MakeBomb(Vec3(0));
    empty.bombExplosions.clear();
    Bomb& noParticles = MakeBomb(Vec3(0, 0, 1));
    // Takes away the behaviour but keeps the child object, so the effect entry still refers to
    // something real and the list of children does not change during the loop.
    for (SceneObject* c : noParticles.Owner().Children())
        scene.Destroy(*c->GetBehaviour<ParticleSystem>());
    noParticles.syncExplosion = true;
    Frame();
    Send(empty.Owner(), msg::OnBomb);
    Send(noParticles.Owner(), msg::OnBomb);
    RunFor(0.2);
    EXPECT_TRUE(LoggedContaining("has no bombExplosions"));
    EXPECT_TRUE(LoggedContaining("has no particle system"));
    // One hit from each bomb: neither an empty effect list nor an effect without particles keeps
    // the blast from its targets.
    EXPECT_EQ(crate.frames.size(), 2u);
}

// ---- placing

class PlaceTest : public BombTest {
protected:
    // The base runs first, since it resets the game state and the log before the camera and its
    // behaviours are made.
    void SetUp() override {
        BombTest::SetUp();
        cam = &scene.CreateObject("Main Camera");
        cam->GetTransform().SetPosition(Vec3(0, 2, -5));
        orbit = &cam->AddBehaviour<MouseOrbit>();
        hud = &scene.CreateObject("HUD").AddBehaviour<PlacedLog>();
        // The empty entry comes first on purpose: the HUD behind it must still hear of a
        // placement.
        orbit->listeners = {Ref<SceneObject>(), Ref<SceneObject>(&hud->Owner())};
        // A template, so what the camera holds is a clone of it; the clone keeps the plain name
        // "Charge", which the listener is expected to report.
        weapon = &scene.CreateTemplate("Charge");
        weapon->AddBehaviour<Weapon>().productTag = "WEAPON_C4";
        weapon->AddBehaviour<BoxCollider>().size = Vec3(0.2f);
        Frame();
    }
    // Height and centre are passed together because the tests shrink them alike: half of height 2
    // and half of centre -0.7 go with a weapon scale of 0.5.
    CapsuleMover& Capsule(float height, float centreY) {
        CapsuleMover& c = cam->AddBehaviour<CapsuleMover>();
        c.height = height;
        c.center = Vec3(0, centreY, 0);
        return c;
    }
    // Plain pointers to things the scene owns, set again by SetUp for every test.
    SceneObject* cam = nullptr;
    MouseOrbit* orbit = nullptr;
    PlacedLog* hud = nullptr;
    SceneObject* weapon = nullptr;
};

TEST_F(PlaceTest, ScaleFromTheCapsuleAndTheGroundOffsetShrinkAlike) {
    struct Case {
        float height, centreY, expected;
    };
    for (const Case& c : {Case{2, -0.7f, 1}, Case{1, -0.35f, 0.5f}}) {
        SCOPED_TRACE(c.expected);
        CapsuleMover& capsule = Capsule(c.height, c.centreY);
        EXPECT_NEAR(orbit->WeaponScale(), c.expected, 1e-5f);
        // The old capsule has to go before the next round adds its own, so WeaponScale never has
        // two to choose from.
        scene.Destroy(capsule);
        Frame();
    }
    Capsule(1, -0.35f);
    SceneObject& table = scene.CreateObject("Table");
    table.AddBehaviour<BoxCollider>();
    Send(cam, msg::OnSetBombPrefab, weapon);
    // Given for a full-sized player; at scale 0.5 it lifts the weapon by 0.1.
    Send(cam, msg::OnSetBombOffset, 0.2f);
    SceneObject* clone = orbit->weaponClone.Get();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Parent(), cam);
    EXPECT_FALSE(clone->GetBehaviour<Collider>()->Enabled()) << "the preview is not picked";
    // The preview comes in the player's size too, and hangs as far out in proportion.
    EXPECT_NEAR(clone->GetTransform().LossyScale().x, 0.5f, 1e-5f);
    const Vec3 hung = clone->GetTransform().Position();
    Send(cam, msg::OnSetBombCameraOffset, Vec3(0, 0, 2));
    // The offset of 2 is halved by the scale, which leaves 1, exactly the length of the camera's
    // forward vector.
    EXPECT_NEAR(
        glm::distance(clone->GetTransform().Position(), hung + cam->GetTransform().Forward()), 0,
        1e-4f);
    RaycastHit hit;
    hit.point = Vec3(0, 0.5f, 0);
    hit.normal = kUp;
    hit.object = &table;
    orbit->PlaceBomb(Ray{Vec3(0), kUp}, hit);
    // The hit at y = 0.5 plus the scaled offset 0.2 * 0.5 gives 0.6.
    EXPECT_NEAR(glm::distance(clone->GetTransform().Position(), Vec3(0, 0.6f, 0)), 0, 1e-4f);
    EXPECT_NEAR(clone->GetTransform().LossyScale().x, 0.5f, 1e-5f);
    EXPECT_EQ(clone->Parent(), &table);
    EXPECT_TRUE(clone->GetBehaviour<Collider>()->Enabled());
    // Placing empties the preview slot, so the pointer taken earlier is how the test still reaches
    // the placed weapon.
    EXPECT_EQ(orbit->weaponClone.Get(), nullptr);
    EXPECT_EQ(hud->placed, std::vector<std::string>{"Charge"});
}

TEST_F(PlaceTest, StandsOnASlantedScaledHostWithoutAJump) {
    Capsule(2, -0.7f);
    SceneObject& roof = scene.CreateObject("Roof");
    // A uniform 2.5 means the weapon needs a local scale of 1 / 2.5 = 0.4 to keep its world size
    // of 1 as a child of the roof.
    roof.GetTransform().SetLocalScale(Vec3(2.5f));
    roof.GetTransform().SetRotation(Euler(0, 30, 0));
    roof.AddBehaviour<BoxCollider>();
    Send(cam, msg::OnSetBombPrefab, weapon);
    SceneObject* clone = orbit->weaponClone.Get();
    const Vec3 normal = Normalized(Vec3(1, 1, 0));
    RaycastHit hit;
    hit.point = Vec3(0.5f, 1, 0);
    hit.normal = normal;
    hit.object = &roof;
    orbit->PlaceBomb(Ray{Vec3(0), kUp}, hit);
    EXPECT_GT(glm::dot(clone->GetTransform().Up(), normal), 0.9999f);
    EXPECT_EQ(clone->Parent(), &roof);
    // No bomb offset was sent in this test, so the weapon sits on the hit point itself.
    EXPECT_NEAR(glm::distance(clone->GetTransform().Position(), hit.point), 0, 1e-4f);
    EXPECT_NEAR(glm::length(clone->GetTransform().LossyScale() - Vec3(1)), 0, 1e-3f);
    // It rides on the part it sits on.
    roof.GetTransform().SetPosition(Vec3(0, 1, 0));
    EXPECT_NEAR(glm::distance(clone->GetTransform().Position(), hit.point + kUp), 0, 1e-4f);
}

TEST_F(PlaceTest, NoCapsuleLogsAndWeaponsAreNotPlacedOnWeapons) {
    Send(cam, msg::OnSetBombPrefab, weapon);
    SceneObject* clone = orbit->weaponClone.Get();
    SceneObject& other = scene.Instantiate(*weapon);
    RaycastHit hit;
    hit.normal = kUp;
    hit.object = &other;
    orbit->PlaceBomb(Ray{Vec3(0), kUp}, hit);
    EXPECT_EQ(orbit->weaponClone.Get(), clone) << "the preview stays";
    SceneObject& pond = scene.CreateObject("Pond");
    pond.AddBehaviour<WaterSurface>();
    // The water surface is on the parent and the hit object is a bare child, so the refusal has to
    // look up the hierarchy.
    hit.object = &scene.CreateObject("Tile", &pond);
    orbit->PlaceBomb(Ray{Vec3(0), kUp}, hit);
    EXPECT_EQ(orbit->weaponClone.Get(), clone) << "nothing is placed on water";
    SceneObject& floor = scene.CreateObject("Floor");
    hit.object = &floor;
    orbit->PlaceBomb(Ray{Vec3(0), kUp}, hit);
    // A camera without a capsule gets a log line, yet the weapon is still placed.
    EXPECT_TRUE(LoggedContaining("has no CapsuleMover"));
    EXPECT_EQ(clone->Parent(), &floor);
}

TEST_F(PlaceTest, ADroppedWeaponFiresUnscatteredAndAPlacedOneKeepsItsScatter) {
    Capsule(2, -0.7f);
    SceneObject& floor = scene.CreateObject("Floor");
    floor.SetLayer(2);
    floor.AddBehaviour<BoxCollider>().size = Vec3(40, 0.1f, 40);
    // The projectile is on a child of the weapon's template, so each preview brings its own copy
    // of it.
    SceneObject& round = scene.CreateTemplate("Round", weapon);
    round.SetActive(false);
    Projectile& p = round.AddBehaviour<Projectile>();
    p.randomVelocity = p.randomForce = p.randomSpin = Vec3(0.5f);
    for (bool dropped : {false, true}) {
        SCOPED_TRACE(dropped);
        // Sent again in each round, because the placement before has emptied the preview slot.
        Send(cam, msg::OnSetBombPrefab, weapon);
        SceneObject* clone = orbit->weaponClone.Get();
        ASSERT_NE(clone, nullptr);
        if (dropped) {
            orbit->DoPlaceBomb();
        } else {
            RaycastHit hit;
            hit.point = Vec3(0);
            hit.normal = kUp;
            hit.object = &floor;
            orbit->PlaceBomb(Ray{Vec3(0), kUp}, hit);
        }
        EXPECT_EQ(clone->Parent(), &floor);
        // The argument true takes in inactive children, and the round is one.
        const Projectile* placed = clone->GetBehaviourInChildren<Projectile>(true);
        ASSERT_NE(placed, nullptr);
        // Dropping clears all three scatter vectors on the clone; placing by a hit leaves them at
        // 0.5.
        const Vec3 left = dropped ? Vec3(0) : Vec3(0.5f);
        EXPECT_EQ(placed->randomVelocity, left);
        EXPECT_EQ(placed->randomForce, left);
        EXPECT_EQ(placed->randomSpin, left);
    }
    EXPECT_EQ(p.randomVelocity, Vec3(0.5f)) << "the catalogue's template keeps its scatter";
}

}  // namespace
}  // namespace tf
