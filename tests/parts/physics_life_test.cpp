// What a part does outside a drag: impacts, rest, falling out of the level, explosions,
// contacts passed to sub-parts and positions that stop being numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "core/achievement_manager.h"
#include "parts/part_fixture.h"
#include "weapons/bomb.h"

namespace tf {
namespace {

using testing::PartTest;

// A collision threshold that no speed can exceed, so an impact does not knock the part off.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Counts the contacts its object hears.
class ContactCounter : public Behaviour {
public:
    int begins = 0;
    // Counts messages, not contact points: one record with three points adds 1.
    void OnContactBegin(const CollisionRecord&) { ++begins; }
    static void Reflect(TypeBuilder& t) {
        t.Handler<&ContactCounter::OnContactBegin>(events::ContactBegin);
    }
};

// Hit points as the breakables keep them: a blast wears them down by its power and, when
// they run out, is passed on to the object's other behaviours.
class TestHitPoints : public HitPointsBase {
public:
    void OnExplode(Bomb* bomb) {
        // Also ends the resend below: that message goes to this same object, where this handler is
        // registered for it too, and returns here because the points are already 0.
        if (hitPoints <= 0 || !bomb) return;
        hitPoints -= bomb->power;
        if (hitPoints <= 0) {
            // Set to 0 before the message goes out. With 3 points and a power of 2, the first
            // blast leaves 1; the second gives -1, which becomes 0 and is passed on.
            hitPoints = 0;
            Send(Owner(), msg::OnExplode, Ref<Bomb>(bomb));
        }
    }
    static void Reflect(TypeBuilder& t) { t.Handler<&TestHitPoints::OnExplode>(msg::OnExplode); }
};

// Moves its object to a position that is not a number, once, in its update.
class Glitcher : public Behaviour {
public:
    // Set by the test when it wants the fault, so that the object can first spend a frame at a
    // good position.
    bool armed = false;
    void Update() override {
        if (!armed) return;
        // Cleared before the move, so the bad position is written in one frame only and a repair
        // is not undone in the next.
        armed = false;
        GetTransform().SetPosition(Vec3(std::nanf(""), 0, 0));
    }
};

// Adds the achievement statistics to the part fixture, along with helpers for running the clock,
// counting messages and setting off blasts. The achievement manager outlives a single test, so it
// is reset on both sides of each one.
class LifeTest : public PartTest {
protected:
    void SetUp() override {
        PartTest::SetUp();
        AchievementManager::ResetInstance();
    }
    void TearDown() override {
        // In the reverse order of SetUp: the achievements go first, while the scene and the
        // preferences of the base fixture are still there.
        AchievementManager::ResetInstance();
        PartTest::TearDown();
    }

    double Now() const { return scene.GetTime().time; }
    // Runs whole frames of 0.02 s until the scene's clock reaches t, for example 25 frames from 0
    // to 0.5. The small slack keeps a rounding error in the summed time from adding one more
    // frame. A time already reached runs nothing, and the clock must be advancing or the loop does
    // not end.
    void RunUntil(double t) {
        while (Now() < t - 1e-6)
            Frame();
    }
    // Matches the whole text, such as "tracker:Lid". All parts made by AddPart report to the same
    // listener, so the bare "state=" events of different parts are counted together.
    int Heard(const std::string& event) const {
        int n = 0;
        for (const std::string& e : listener->events)
            n += e == event ? 1 : 0;
        return n;
    }
    int PartStat() { return AchievementManager::Instance(scene).GetStat("part"); }

    // A collider without a Rigidbody, so it stays put. Its top is 0.1 above `at`; a part's 0.2 box
    // placed 0.2 above `at` therefore starts just touching it.
    SceneObject& StaticFloor(Vec3 at) {
        SceneObject& floor = scene.CreateObject("Floor");
        floor.GetTransform().SetPosition(at);
        floor.AddBehaviour<BoxCollider>().size = Vec3(2, 0.2f, 2);
        return floor;
    }
    Bomb& MakeBomb(const std::string& name, Vec3 at, float power) {
        SceneObject& o = scene.CreateObject(name);
        o.GetTransform().SetPosition(at);
        Bomb& bomb = o.AddBehaviour<Bomb>();
        bomb.power = power;
        // The blast's centre is a field of its own and has to be set along with the object's
        // position.
        bomb.explosionPos = at;
        return bomb;
    }
    // The bomb's round: each caught collider's target hears the list and then the bomb,
    // a frame between targets.
    void Blast(Bomb& bomb, const std::vector<Ref<Collider>>& caught) {
        for (const Ref<Collider>& c : caught) {
            // Looked up anew on every turn, since an earlier target or the frame after it may have
            // removed a collider. Colliders that lead to no target are passed over.
            SceneObject* target = c ? Bomb::FindHitTargetTransform(&c->Owner()) : nullptr;
            if (!target) continue;
            // Each target gets the complete list before its own explosion, so a part can tell
            // which other colliders the same blast has caught.
            Send(target, msg::OnPreExplode, std::span<const Ref<Collider>>(caught));
            Send(target, msg::OnExplode, Ref<Bomb>(&bomb));
            Frame();
        }
    }
    static Ref<Collider> ColliderOf(Disassemble& part) {
        return Ref<Collider>(part.GetBehaviour<Collider>());
    }
    // A new clip on every call. The samples are all silent, so tests tell clips apart by address.
    static std::shared_ptr<AudioClip> Clip() {
        auto clip = std::make_shared<AudioClip>();
        clip->samples.assign(4410, 0);
        return clip;
    }
};

// ---- impacts

struct ImpactCase {
    const char* name;
    float threshold;
    float speed;  // m/s of the ball against the resting panel
    bool off;
    // GoogleTest finds this function by its name and prints the case's name in a failure instead
    // of the raw bytes of the struct.
    friend void PrintTo(const ImpactCase& c, std::ostream* os) { *os << c.name; }
};

class ImpactTest : public LifeTest, public ::testing::WithParamInterface<ImpactCase> {};

TEST_P(ImpactTest, AHardEnoughHitKnocksThePartOffSilently) {
    const ImpactCase& c = GetParam();
    Disassemble& panel = AddPart("Panel", Vec3(0, 0.2f, 0));
    panel.collisionThreshold = c.threshold;
    // A kinematic panel is not pushed away, so the speed of the hit is that of the ball.
    panel.Owner().AddBehaviour<Rigidbody>().isKinematic = true;
    panel.Owner().AddBehaviour<AudioSource>().playOnAwake = false;
    panel.disassembleSound = {"loose", Clip()};
    panel.finishSound = {"finish", Clip()};
    SceneObject& ball = scene.CreateObject("Ball");
    // 0.02 above the panel's middle, well within its half height of 0.1. Without gravity the ball
    // keeps that height all the way.
    ball.GetTransform().SetPosition(Vec3(-1, 0.22f, 0));
    ball.AddBehaviour<SphereCollider>().radius = 0.05f;
    Rigidbody& ballBody = ball.AddBehaviour<Rigidbody>();
    ballBody.useGravity = false;
    Load();
    ballBody.SetVelocity(Vec3(c.speed, 0, 0));
    // The ball has 0.85 m to go before its surface meets the panel. The slowest one, at 3 m/s,
    // needs about 0.28 s or 15 frames, so 50 frames are ample and a panel that is still on was
    // really hit.
    for (int i = 0; i < 50 && !panel.GetDisassembled(); ++i)
        Frame();

    EXPECT_EQ(panel.GetDisassembled(), c.off);
    EXPECT_EQ(Parts(), c.off ? 0 : 1);
    EXPECT_EQ(Score(), c.off ? BoxVertices() : 0);
    std::vector<const AudioClip*> played;
    for (SceneObject* o : scene.Roots()) {
        if (o->Name() != "Disassemble sound") continue;
        if (const AudioSource* s = o->GetBehaviour<AudioSource>())
            played.push_back(s->clip.data.get());
    }
    // The panel is the level's only part, so losing it finishes the level. The finish sound must
    // be the only one: an impact does not play the part's own sound.
    EXPECT_EQ(played, c.off ? std::vector<const AudioClip*>{panel.finishSound.data.get()}
                            : std::vector<const AudioClip*>{});
    EXPECT_EQ(panel.disassembleSound.name, "loose");  // set aside only for the knock-off
}

// The comparison is strict: 4 against a threshold of 3 knocks the panel off, exactly 3 does not.
// The infinite threshold holds even at 8.
INSTANTIATE_TEST_SUITE_P(Cases, ImpactTest,
                         ::testing::Values(ImpactCase{"FasterThanTheThreshold", 3, 4, true},
                                           ImpactCase{"AtTheThreshold", 3, 3, false},
                                           ImpactCase{"InfiniteThreshold", kInf, 8, false}),
                         [](const ::testing::TestParamInfo<ImpactCase>& info) {
                             // This text becomes part of the test's name, so GoogleTest requires
                             // it to be unique and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

TEST_F(LifeTest, SubPartsHearEachCollisionOnce) {
    Disassemble& chassis = AddPart("Chassis", Vec3(0, 0.2f, 0));
    chassis.Owner().AddBehaviour<Rigidbody>().isKinematic = true;
    Disassemble& badge = AddPart("Badge", Vec3(0, 0.1f, 0), &chassis.Owner());
    badge.collisionThreshold = 5;
    ContactCounter& badgeHeard = badge.Owner().AddBehaviour<ContactCounter>();
    Disassemble& sticker = AddPart("Sticker", Vec3(0.1f, 0, 0), &chassis.Owner());
    ContactCounter& stickerHeard = sticker.Owner().AddBehaviour<ContactCounter>();
    Load();

    // Three points on the badge and one on the sticker, whose threshold is infinite.
    CollisionRecord record;
    // The badge's points are split by the sticker's. Merging only neighbouring points of the same
    // part would still pass the collision on twice.
    for (Disassemble* on : {&badge, &sticker, &badge, &badge}) {
        ContactPoint point;
        point.thisCollider = ColliderOf(*on);
        record.contacts.push_back(point);
    }
    // A speed of 2 is below the badge's threshold of 5: the badge hears the collision but stays
    // on. The 6 further down exceeds it.
    record.relativeVelocity = Vec3(2, 0, 0);
    // Sent to the chassis alone, so whatever the badge hears has been handed down by its parent.
    Send(chassis.Owner(), events::ContactBegin, record);
    EXPECT_EQ(badgeHeard.begins, 1);
    EXPECT_EQ(badge.disassembleState, DisassembleState::Assembled);

    record.relativeVelocity = Vec3(6, 0, 0);
    Send(chassis.Owner(), events::ContactBegin, record);
    EXPECT_EQ(badgeHeard.begins, 2);
    EXPECT_TRUE(badge.GetDisassembled());
    EXPECT_EQ(stickerHeard.begins, 0);
    // No point was on the chassis itself: it does not judge the impact.
    EXPECT_EQ(chassis.disassembleState, DisassembleState::Assembled);
    // Chassis and sticker remain, and the score has grown by the mesh of the badge alone.
    EXPECT_EQ(Parts(), 2);
    EXPECT_EQ(Score(), BoxVertices());
}

// ---- rest

struct RestCase {
    const char* name;
    float dieTime;
    bool prepared;  // false: a body of its own, no prepared settings
    bool selfDestruct;
    double presentAt;  // seconds after the last activity: body still there
    double goneBy;     // ... and removed (negative: never)
    friend void PrintTo(const RestCase& c, std::ostream* os) { *os << c.name; }
};

class RestTest : public LifeTest, public ::testing::WithParamInterface<RestCase> {};

TEST_P(RestTest, BodyGoesAfterLyingStill) {
    const RestCase& c = GetParam();
    StaticFloor(Vec3(5, 0, 0));
    // A root object at x = 5, clear of the model, whose collider ends at x = 1.
    Disassemble& shard = AddPart("Shard", Vec3(5, 0.2f, 0), nullptr);
    shard.rigidbodyDieTime = c.dieTime;
    shard.selfDestruct = c.selfDestruct;
    if (!c.prepared) {
        // The prepared settings are exchanged for a body of the part's own. This case shows that
        // such a body is not removed by resting.
        scene.Destroy(*shard.GetBehaviour<PrepRigidbody>());
        shard.Owner().AddBehaviour<Rigidbody>();
    }
    // Set only so that its clearing can be seen at the end.
    if (PrepRigidbody* prep = shard.GetBehaviour<PrepRigidbody>()) prep->freezeRotation.y = true;
    Load();
    shard.OnDisassemble();
    shard.OnDisassemble();
    RunUntil(0.5);
    const double t0 = Now();
    // Restarts the rest timer at a known time, after the shard has had half a second to settle.
    // With a die time of 3 the body must still exist at t0 + 2.95 and be gone by t0 + 3.05.
    shard.WakeUp();

    RunUntil(t0 + c.presentAt);
    ASSERT_NE(shard.GetBehaviour<Rigidbody>(), nullptr);
    // "Never" is tested as 20 s, several times the die time of 3.
    if (c.goneBy < 0) {
        RunUntil(t0 + 20);
        EXPECT_NE(shard.GetBehaviour<Rigidbody>(), nullptr);
        return;
    }
    const Ref<SceneObject> owner(&shard.Owner());  // reads empty once the object is gone
    RunUntil(t0 + c.goneBy);
    EXPECT_EQ(static_cast<bool>(owner), !c.selfDestruct);
    // `shard` refers to a destroyed component from here on, so nothing below may run in this case.
    if (c.selfDestruct) return;
    EXPECT_EQ(shard.GetBehaviour<Rigidbody>(), nullptr);
    // The settings lose their freezes so that the body made again moves freely.
    EXPECT_FALSE(shard.GetBehaviour<PrepRigidbody>()->freezeRotation.y);
    EXPECT_EQ(Parts(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestTest,
    ::testing::Values(RestCase{"PreparedBodyGoes", 3, true, false, 2.95, 3.05},
                      RestCase{"SelfDestructs", 3, true, true, 2.95, 3.05},
                      RestCase{"OwnBodyStays", 3, false, false, 2.95, -1},
                      // Not yet asleep at 0.6 s: the body waits for the physics' rest.
                      RestCase{"WaitsUntilAsleep", 0.5f, true, false, 0.6, 2.5}),
    [](const ::testing::TestParamInfo<RestCase>& info) { return std::string(info.param.name); });

TEST_F(LifeTest, RestingPartWokenThroughItsChildCollider) {
    StaticFloor(Vec3(5, 0, 0));
    // The drum's only collider is on a child without a part component.
    Disassemble& drum = AddPart("Drum", Vec3(5, 0.2f, 0), nullptr);
    // Leaves the child as the only place where the drum can be touched, so a hit has to find its
    // way from the rim to the part above it.
    scene.Destroy(*drum.GetBehaviour<Collider>());
    SceneObject& rim = scene.CreateObject("Rim", &drum.Owner());
    rim.AddBehaviour<BoxCollider>().size = Vec3(0.2f);
    drum.rigidbodyDieTime = 0.5f;
    Load();
    drum.OnDisassemble();
    drum.OnDisassemble();
    RunUntil(4);
    ASSERT_EQ(drum.GetBehaviour<Rigidbody>(), nullptr);

    // Another loose part falls on the rim.
    Disassemble& bolt = AddPart("Bolt", Vec3(5, 0.6f, 0), nullptr);
    // The bolt was made after Load; this frame lets it start before it is released.
    Frame();
    bolt.OnDisassemble();
    bolt.OnDisassemble();
    double hitAt = 0;
    for (int i = 0; i < 50 && !drum.GetBehaviour<Rigidbody>(); ++i) {
        Frame();
        // Ends up as the time of the frame in which the drum got its body back, from which the
        // restarted timer is measured.
        hitAt = Now();
    }
    Rigidbody* body = drum.GetBehaviour<Rigidbody>();
    ASSERT_NE(body, nullptr);
    EXPECT_FALSE(body->isKinematic);
    EXPECT_TRUE(body->useGravity);
    // Its rest timer started again with the hit.
    RunUntil(hitAt + 0.4);
    // 0.4 s is still inside the die time of 0.5. Counted from the drum's earlier rest, the time
    // would have run out long ago.
    EXPECT_NE(drum.GetBehaviour<Rigidbody>(), nullptr);
}

// ---- falling out of the level

struct FallCase {
    const char* name;
    bool releasedFirst;
    bool optional;
    bool tornDown;
    int score;  // in box meshes
    int parts;  // left afterwards; the keeper stays
    friend void PrintTo(const FallCase& c, std::ostream* os) { *os << c.name; }
};

class FallTest : public LifeTest, public ::testing::WithParamInterface<FallCase> {};

TEST_P(FallTest, BelowTheLevelThePartGoesAndScoresOnce) {
    const FallCase& c = GetParam();
    // Stays on throughout, so the level is not completed by the crate's loss and Parts() has
    // something left to show.
    AddPart("Keeper", Vec3(0, 0.2f, 0));
    Disassemble& crate = AddPart("Crate", Vec3(0, -49.8f, 0), nullptr);
    crate.isOptional = c.optional;
    crate.Owner().AddBehaviour<Rigidbody>();  // falls whether released or not
    Load();
    if (c.releasedFirst) {
        crate.OnDisassemble();
        crate.OnDisassemble();
    }
    // Comes before the fall, so the crate leaves a level that is already being taken down: it is
    // still destroyed, but neither scored nor subtracted.
    if (c.tornDown) GameManager::GetInstance().OnDestroyLevel();
    Ref<SceneObject> handle(&crate.Owner());
    RunUntil(2);

    EXPECT_FALSE(handle);
    EXPECT_EQ(Log::Count("out of bounds destroy /Crate"), 1u);
    // A crate released first has already been scored when it falls out. The total must still be
    // one mesh, not two.
    EXPECT_EQ(Score(), c.score * BoxVertices());
    EXPECT_EQ(Parts(), c.parts);
    EXPECT_EQ(Log::ErrorCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FallTest,
    ::testing::Values(FallCase{"ReleasedThenFalls", true, false, false, 1, 1},
                      FallCase{"FallsAssembled", false, false, false, 1, 1},
                      FallCase{"OptionalReleasedThenFalls", true, true, false, 1, 1},
                      FallCase{"OptionalFallsAssembled", false, true, false, 1, 1},
                      FallCase{"DuringTeardown", false, false, true, 0, 2}),
    [](const ::testing::TestParamInfo<FallCase>& info) { return std::string(info.param.name); });

// A part that rests on its model leaves the physics walk; carried below the level with the
// model after many quiet frames it still goes, and one given a body later falls again.
TEST_F(LifeTest, ARestingPartCarriedOutOfTheLevelStillGoes) {
    AddPart("Keeper", Vec3(0, 0.2f, 0));
    // Has no body or part of its own; moving it carries the badge along without any physics.
    SceneObject& tray = scene.CreateObject("Tray", model);
    Disassemble& badge = AddPart("Badge", Vec3(0.5f, 0.2f, 0), &tray);
    Disassemble& knob = AddPart("Knob", Vec3(-1.5f, 0.2f, 0));  // over the edge
    Load();
    // About 50 frames without movement, enough for a resting part to have dropped out of the
    // per-step work.
    RunUntil(1);
    Ref<SceneObject> badgeHandle(&badge.Owner());
    // The badge itself is not touched. Its world position changes through its parent, which is the
    // case a check that skips resting parts would miss.
    tray.GetTransform().SetPosition(Vec3(0, -60, 0));
    RunUntil(1.2);
    EXPECT_FALSE(badgeHandle);
    EXPECT_EQ(Log::Count("out of bounds destroy /Model/Tray/Badge"), 1u);
    knob.OnDisassemble();
    knob.OnDisassemble();  // released: its body is made from the prepared settings
    const float start = knob.GetTransform().Position().y;
    // The knob has about 0.8 s to fall, far more than half a metre needs. Staying near its start
    // would mean it was not taken up by the physics again.
    RunUntil(2);
    EXPECT_LT(knob.GetTransform().Position().y, start - 0.5f);
}

TEST_F(LifeTest, DestroyedWithoutLevelCountIsLoggedAndStillScored) {
    AddPart("Keeper", Vec3(0, 0.2f, 0));
    Load();
    Disassemble& late = AddPart("Late", Vec3(0.5f, 0.2f, 0));  // made after the count
    Frame();
    scene.Destroy(late.Owner());
    Frame();
    EXPECT_EQ(Log::Count("/Model/Late counted as disassembled", true), 1u);
    EXPECT_EQ(Score(), BoxVertices());

    // A weapon is never counted, and a level being left counts nothing: neither is an error.
    const std::size_t errors = Log::ErrorCount();
    // The layer's name has to be registered, since the weapon is told apart by its layer and not
    // by the object being called "Bomb".
    scene.SetLayerName(12, "Weapon");
    Disassemble& weapon = AddPart("Bomb", Vec3(1, 0.2f, 0));
    weapon.Owner().SetLayer(12);
    Disassemble& leftBehind = AddPart("Left", Vec3(-0.5f, 0.2f, 0));
    Frame();
    scene.Destroy(weapon.Owner());
    Frame();
    // Called while the last part still exists, so its destruction falls into the teardown and must
    // leave score and error count alone.
    GameManager::GetInstance().OnDestroyLevel();
    scene.Destroy(leftBehind.Owner());
    Frame();
    EXPECT_EQ(Log::ErrorCount(), errors);
    EXPECT_EQ(Score(), BoxVertices());
}

// ---- explosions

TEST_F(LifeTest, ExplosionThrowsThePartAwayAndCountsIt) {
    Disassemble& cover = AddPart("Cover", Vec3(0, 0.2f, 0));
    Load();
    // Half a metre straight below the cover, so the throw must have an upward part that can be
    // checked.
    Bomb& bomb = MakeBomb("Bomb", Vec3(0, -0.3f, 0), 500);
    Blast(bomb, {ColliderOf(cover)});

    EXPECT_TRUE(cover.GetDisassembled());
    EXPECT_TRUE(cover.isExploded);
    EXPECT_EQ(cover.Owner().Parent(), nullptr);
    Rigidbody* body = cover.GetBehaviour<Rigidbody>();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->interpolation, Interpolation::Extrapolate);
    EXPECT_GT(body->Velocity().y, 1.0f);  // thrown up and away from the blast below
    EXPECT_EQ(Parts(), 0);
    EXPECT_EQ(Score(), BoxVertices());
    EXPECT_EQ(listener->events.back(), "state=Disassembled");

    // A second blast of the same kind leaves the thrown part alone.
    Bomb& again = MakeBomb("Bomb", Vec3(0, -0.3f, 0), 500);
    // Emptied so that any reaction to the second blast, even a repeated state message, would be
    // seen.
    listener->events.clear();
    Blast(again, {ColliderOf(cover)});
    EXPECT_TRUE(listener->events.empty());
}

TEST_F(LifeTest, ExplosionSkipsPartsThatCannotExplode) {
    Disassemble& plate = AddPart("Plate", Vec3(0, 0.2f, 0));
    plate.canExplode = false;
    Load();
    Blast(MakeBomb("Bomb", Vec3(0, -0.3f, 0), 500), {ColliderOf(plate)});
    EXPECT_EQ(plate.disassembleState, DisassembleState::Assembled);
    EXPECT_EQ(Parts(), 1);
}

struct FamilyCase {
    const char* name;
    bool childFirst;  // the order in which the blast reaches the colliders
    bool jointHolds;  // the child hangs on the parent by a joint that both keep
    friend void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.name; }
};

class FamilyTest : public LifeTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(FamilyTest, ParentThrowsItsChildOnceInTheSameBlast) {
    const FamilyCase& c = GetParam();
    Disassemble& housing = AddPart("Housing", Vec3(0, 0.2f, 0));
    Disassemble& lid = AddPart("Lid", Vec3(0, 0.15f, 0), &housing.Owner());
    if (c.jointHolds) {
        // Both ends must keep their joints; the case describes a joint that neither part breaks
        // when it is thrown.
        housing.breakJoints = false;
        lid.breakJoints = false;
        housing.Owner().AddBehaviour<Rigidbody>().isKinematic = true;
        Rigidbody& lidBody = lid.Owner().AddBehaviour<Rigidbody>();
        lidBody.isKinematic = true;
        lid.Owner().AddBehaviour<FixedJoint>().connectedBody =
            Ref<Rigidbody>(housing.GetBehaviour<Rigidbody>());
    }
    Load();
    ASSERT_EQ(Parts(), 2);
    std::vector<Ref<Collider>> caught{ColliderOf(housing), ColliderOf(lid)};
    // With the lid in front, it has its own explosion and a frame before the housing's turn; the
    // other way round the housing gets there first. The outcome must be the same.
    if (c.childFirst) std::swap(caught[0], caught[1]);
    Blast(MakeBomb("Bomb", Vec3(0, -0.3f, 0), 10), caught);

    EXPECT_TRUE(housing.GetDisassembled());
    EXPECT_TRUE(lid.GetDisassembled());
    // The blast can reach the lid twice, directly and through its parent, but its release may be
    // reported only once.
    EXPECT_EQ(Heard("tracker:Lid"), 1);
    EXPECT_EQ(Heard("tracker:Housing"), 1);
    // Taken out of a parent with a body in any case; a kept joint still holds it.
    EXPECT_EQ(lid.Owner().Parent(), nullptr);
    // The parent link is cut in both cases, so the joint alone tells whether the two are still
    // connected.
    EXPECT_EQ(lid.Owner().GetBehaviour<FixedJoint>() != nullptr, c.jointHolds);
    EXPECT_EQ(Parts(), 0);
    EXPECT_EQ(Score(), 2 * BoxVertices());
    EXPECT_EQ(Log::Count("disassemble counted 2", true), 0u);
    EXPECT_EQ(PartStat(), 0);  // thrown by a blast: not taken off by hand
}

INSTANTIATE_TEST_SUITE_P(Cases, FamilyTest,
                         ::testing::Values(FamilyCase{"ParentFirst", false, false},
                                           FamilyCase{"ChildFirst", true, false},
                                           FamilyCase{"ChildFirstHeldByAJoint", true, true}),
                         [](const ::testing::TestParamInfo<FamilyCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(LifeTest, HitPointsAbsorbBlastsUntilTheyRunOut) {
    Disassemble& door = AddPart("Door", Vec3(0, 0.2f, 0));
    door.Owner().AddBehaviour<TestHitPoints>().hitPoints = 3;
    Load();
    // 3 points less a power of 2 leaves 1: the door absorbs this blast and stays on.
    Blast(MakeBomb("Bomb", Vec3(0, -0.3f, 0), 2), {ColliderOf(door)});
    EXPECT_EQ(door.disassembleState, DisassembleState::Assembled);
    EXPECT_EQ(door.GetBehaviour<TestHitPoints>()->hitPoints, 1);
    EXPECT_EQ(Parts(), 1);

    Blast(MakeBomb("Bomb", Vec3(0, -0.3f, 0), 2), {ColliderOf(door)});
    EXPECT_TRUE(door.GetDisassembled());
    // The second blast sends the door two OnExplode messages, one from Blast and one from the
    // exhausted hit points. It must still come off just once.
    EXPECT_EQ(Heard("tracker:Door"), 1);
    EXPECT_EQ(Parts(), 0);
}

TEST_F(LifeTest, ReleaseUsesUpHitPoints) {
    Disassemble& hatch = AddPart("Hatch", Vec3(0, 0.2f, 0));
    TestHitPoints& points = hatch.Owner().AddBehaviour<TestHitPoints>();
    points.hitPoints = 5;
    Load();
    hatch.OnDisassemble();
    hatch.OnDisassemble();
    // Taking a part off by hand clears its points, although no blast has worn them down.
    EXPECT_EQ(points.hitPoints, 0);
}

struct CrashCase {
    const char* bombName;
    bool exploded;
    int partStat;
};

TEST_F(LifeTest, OnlyARealBombKeepsThePartOutOfThePartStatistic) {
    // Both objects carry a Bomb component and differ only in name. The first marks the fender as
    // exploded and leaves the statistic at 0; the second counts as an ordinary loss and raises it
    // to 1.
    const std::vector<CrashCase> cases = {{"Bomb", true, 0}, {"LinkedCrash Dummy", false, 1}};
    for (const CrashCase& c : cases) {
        SCOPED_TRACE(c.bombName);
        AchievementManager::ResetInstance();
        AchievementManager::Instance(scene).m_bStatsValid = true;  // as a service would
        Disassemble& fender = AddPart(std::string("Fender ") + c.bombName, Vec3(0, 0.2f, 0));
        // Loads the level again on each pass, so score and part count cover that pass's fender
        // alone.
        Load();
        Blast(MakeBomb(c.bombName, Vec3(0, -0.3f, 0), 10), {ColliderOf(fender)});
        EXPECT_TRUE(fender.GetDisassembled());
        EXPECT_EQ(fender.isExploded, c.exploded);
        EXPECT_EQ(Parts(), 0);
        EXPECT_EQ(Score(), BoxVertices());
        EXPECT_EQ(PartStat(), c.partStat);
    }
}

// ---- life on every step

TEST_F(LifeTest, AutomaticReleaseOnceThePrerequisitesAreGone) {
    Disassemble& screw = AddPart("Screw", Vec3(0, 0.2f, 0));
    Disassemble& plate = AddPart("Plate", Vec3(0.5f, 0.2f, 0));
    plate.autoDisassemble = true;
    // The plate waits for this object's part. The frame run before the screw is touched shows that
    // autoDisassemble alone does not release it.
    plate.prerequisites = {Ref<SceneObject>(&screw.Owner())};
    Load();
    Frame();
    EXPECT_EQ(plate.disassembleState, DisassembleState::Assembled);
    screw.OnDisassemble();
    screw.OnDisassemble();
    Frame();
    EXPECT_TRUE(plate.GetDisassembled());
    // The flag is used up by the release, which keeps the automatic step from running again in
    // later frames.
    EXPECT_FALSE(plate.autoDisassemble);
    EXPECT_EQ(Log::Count("auto disassemble /Model/Plate"), 1u);
    EXPECT_EQ(Parts(), 0);
}

TEST_F(LifeTest, PositionThatIsNotANumberIsPutBack) {
    for (bool withBody : {false, true}) {
        SCOPED_TRACE(withBody ? "with a body" : "without a body");
        // Gives each pass an empty log, so the single error expected at its end belongs to this
        // gizmo.
        Log::Clear();
        Disassemble& gizmo = AddPart(withBody ? "Gizmo A" : "Gizmo B", Vec3(3, 1, 0), nullptr);
        if (withBody) gizmo.Owner().AddBehaviour<Rigidbody>().useGravity = false;
        Glitcher& glitch = gizmo.Owner().AddBehaviour<Glitcher>();
        Frame();
        // Read after the first frame and before the fault, so it is the last good position, to
        // which the part must return.
        Vec3 good = gizmo.GetTransform().Position();
        glitch.armed = true;
        Frame();
        EXPECT_TRUE(IsFinite(gizmo.GetTransform().Position()));
        EXPECT_NEAR(glm::length(gizmo.GetTransform().Position() - good), 0, 1e-4f);
        EXPECT_EQ(Log::Count(gizmo.Owner().Name() + " glitched out, restoring", true), 1u);
        // Neither variant has a body afterwards: the one it was given is removed along with the
        // repair.
        EXPECT_EQ(gizmo.GetBehaviour<Rigidbody>(), nullptr);
        Frame();
        // One more frame must not add a second error, which it would if the position were still
        // bad.
        EXPECT_EQ(Log::ErrorCount(), 1u);
    }
}

TEST_F(LifeTest, PausedParentKeepsItsVelocityForLater) {
    Disassemble& cart = AddPart("Cart", Vec3(3, 1, 0), nullptr);
    Rigidbody& body = cart.Owner().AddBehaviour<Rigidbody>();
    body.useGravity = false;
    Disassemble& handle = AddPart("Handle", Vec3(0, 0.2f, 0), &cart.Owner());
    Frame();
    body.SetVelocity(Vec3(1, 0, 0));
    // Sent to the child, but it is the cart above it that must stop.
    Send(handle.Owner(), msg::PauseParent);
    EXPECT_TRUE(body.isKinematic);
    EXPECT_TRUE(cart.GetRigidPaused());
    EXPECT_EQ(Log::Count("/Cart pause physics"), 1u);
    Frame();
    Vec3 held = cart.GetTransform().Position();
    Frame();
    // Exact equality is intended: a kinematic cart must not creep at all between two frames.
    EXPECT_EQ(cart.GetTransform().Position(), held);

    Send(handle.Owner(), msg::UnPauseParent);
    EXPECT_FALSE(body.isKinematic);
    EXPECT_FALSE(cart.GetRigidPaused());
    // The speed of 1 m/s from before the pause is back, although the body was kinematic in the
    // meantime.
    EXPECT_NEAR(body.Velocity().x, 1, 1e-3f);
}

}  // namespace
}  // namespace tf
