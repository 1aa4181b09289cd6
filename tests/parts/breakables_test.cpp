// Things that break, collapse, wear down and dent: breakables and their pieces, structures
// on supports, hit points against blasts, glass panes, dents, parts that go by themselves
// and the stand-in colliders that follow their objects.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "parts/breakable.h"
#include "parts/concave_rehit.h"
#include "parts/demolish.h"
#include "parts/glass.h"
#include "parts/hit_points.h"
#include "parts/mesh_collision_deform.h"
#include "parts/part_fixture.h"
#include "parts/self_destruct.h"
#include "platform/render/particles.h"
#include "platform/render/renderer.h"
#include "weapons/bomb.h"

namespace tf {
namespace {

using testing::PartTest;

// Writes down every "OnBreak" its object hears.
class BreakHeard : public Behaviour {
public:
    // One entry for each message, so the size tells how often something broke and the value how
    // hard.
    std::vector<float> speeds;
    void OnBreak(float speed) { speeds.push_back(speed); }
    static void Reflect(TypeBuilder& t) { t.Handler<&BreakHeard::OnBreak>(msg::OnBreak); }
};

// Shared by the suites below: builds breakables with waiting pieces and fakes hits and blasts by
// sending their messages straight to the target, without physics or a bomb going off.
class BreakTest : public PartTest {
protected:
    // The base set-up runs first, since the next step already needs `listenerObject`.
    void SetUp() override {
        PartTest::SetUp();
        heard_ = &listenerObject->AddBehaviour<BreakHeard>();
    }
    // A part whose three pieces wait hidden and without collision, heard by `heard`.
    Breakable& AddBreakable(const std::string& name, SceneObject* parent) {
        // With a parent the object becomes a part with its own Disassemble; without one it is a
        // bare object at the top of the scene that has none.
        SceneObject& o =
            parent ? AddPart(name, Vec3(0, 0.3f, 0), parent).Owner() : scene.CreateObject(name);
        o.SetSharedMesh(BoxMesh());
        o.AddBehaviour<MeshRenderer>();
        for (int i = 0; i < 3; ++i) {
            SceneObject& piece = scene.CreateObject(name + "Piece" + std::to_string(i), &o);
            // The pieces sit side by side at x -0.06, 0 and 0.06.
            piece.GetTransform().SetLocalPosition(Vec3(0.06f * static_cast<float>(i - 1), 0, 0));
            piece.SetSharedMesh(BoxMesh());
            // Renderer and collider exist but are switched off, so a test can tell that breaking
            // switched them on.
            piece.AddBehaviour<MeshRenderer>().SetEnabled(false);
            piece.AddBehaviour<BoxCollider>().SetEnabled(false);
            piece.AddBehaviour<PrepRigidbody>();
        }
        Breakable& b = o.AddBehaviour<Breakable>();
        // The empty entry stands in front of the real one, so a break also has to get past it.
        b.breakListeners = {Ref<SceneObject>(), Ref<SceneObject>(listenerObject)};
        return b;
    }
    Breakable& AddBreakable(const std::string& name) { return AddBreakable(name, model); }

    // The velocity points along y alone, so its length is the given speed. Point and normal matter
    // to the dent tests; the others leave them at their defaults.
    static void Hit(SceneObject& o, float speed, Vec3 point = Vec3(0), Vec3 normal = kUp) {
        CollisionRecord record;
        record.relativeVelocity = Vec3(0, speed, 0);
        ContactPoint contact;
        contact.point = point;
        contact.normal = normal;
        record.contacts.push_back(contact);
        Send(o, events::ContactBegin, record);
    }
    // Sets the place twice, in the transform and in `explosionPos`, because the bomb is handed to
    // its target without having gone off.
    Bomb& MakeBomb(Vec3 at, float power) {
        SceneObject& o = scene.CreateObject("Bomb");
        o.GetTransform().SetPosition(at);
        Bomb& bomb = o.AddBehaviour<Bomb>();
        bomb.power = power;
        bomb.explosionPos = at;
        return bomb;
    }
    static void Blast(SceneObject& target, Bomb& bomb) {
        Send(target, msg::OnExplode, Ref<Bomb>(&bomb));
    }
    // Returns the list itself and not a copy, so a test can fetch it once and watch it grow.
    std::vector<float>& BreaksHeard() { return heard_->speeds; }
    // Borrowed from `listenerObject`, which owns the behaviour.
    BreakHeard* heard_ = nullptr;
};

// ---- Breakable

enum class Blow { Contact, Explosion, LinkedRelease };

struct BreakCase {
    const char* name;
    Blow blow;
    // Used by contacts alone; blasts and releases leave it at 0.
    float speed;
    bool breakOnDisassemble;
    bool breaks;
    // The impact speed for a contact, and 0 for a blast or a release.
    float heard;  // the value of "OnBreak" when it breaks
};

class BreakableTable : public BreakTest, public ::testing::WithParamInterface<BreakCase> {};

// One blow of the given kind, one frame, then either an untouched plank or three loose pieces. A
// broken plank gets a second hit and a blast, which must change nothing.
TEST_P(BreakableTable, BreaksOnceIntoOptionalPieces) {
    const BreakCase& c = GetParam();
    Breakable& plank = AddBreakable("Plank");
    plank.breakOnDisassemble = c.breakOnDisassemble;
    // Its own part's messages reach it, as level data wires it.
    Disassemble& part = *plank.GetBehaviour<Disassemble>();
    part.listeners.emplace_back(&plank.Owner());
    AddPart("Keeper", Vec3(1, 0.3f, 0));  // the level is not over with the plank
    std::vector<float>& heard = BreaksHeard();
    Load();
    // Counted after loading and before the blow, so that the later difference is due to the blow
    // alone.
    const int partsBefore = Parts();

    switch (c.blow) {
        case Blow::Contact:
            Hit(plank.Owner(), c.speed);
            break;
        case Blow::Explosion:
            Blast(plank.Owner(), MakeBomb(Vec3(0, -0.5f, 0), 5));
            break;
        case Blow::LinkedRelease:
            // Caught while being worked loose.
            ASSERT_TRUE(part.StartDrag(plank.GetTransform().Position()));
            // Starting the drag puts the part in progress but does not take it off; this is the
            // state `breakOnDisassemble` reacts to.
            EXPECT_EQ(part.disassembleState, DisassembleState::InProgress);
            break;
    }
    Frame();

    EXPECT_EQ(plank.IsBroken(), c.breaks);
    // Stops the test on a mismatch, since the first entry is read further down.
    ASSERT_EQ(heard.size(), c.breaks ? 1u : 0u);
    if (!c.breaks) {
        // While the plank is whole its pieces stay hidden and are no parts: they get their
        // Disassemble only by breaking.
        for (const Ref<SceneObject>& piece : plank.Pieces()) {
            EXPECT_FALSE(piece->GetBehaviour<MeshRenderer>()->Enabled());
            EXPECT_EQ(piece->GetBehaviour<Disassemble>(), nullptr);
        }
        return;
    }
    EXPECT_FLOAT_EQ(heard[0], c.heard);
    EXPECT_EQ(Log::Count("breakable explode"), c.blow == Blow::Explosion ? 1u : 0u);
    ASSERT_EQ(plank.Pieces().size(), 3u);
    for (const Ref<SceneObject>& entry : plank.Pieces()) {
        SceneObject* piece = entry.Get();
        ASSERT_NE(piece, nullptr);
        EXPECT_TRUE(piece->GetBehaviour<MeshRenderer>()->Enabled()) << piece->Name();
        EXPECT_TRUE(piece->GetBehaviour<BoxCollider>()->Enabled()) << piece->Name();
        EXPECT_NE(piece->GetBehaviour<TouchAnim>(), nullptr);
        // A piece becomes a part of its own that is optional and already off. It carries the
        // exploded mark only when a blast made it.
        const Disassemble* own = piece->GetBehaviour<Disassemble>();
        ASSERT_NE(own, nullptr);
        EXPECT_TRUE(own->isOptional);
        EXPECT_TRUE(own->GetDisassembled());
        EXPECT_EQ(own->isExploded, c.blow == Blow::Explosion);
        // The piece has left the plank and hangs under nothing, so it no longer shares the plank's
        // fate.
        EXPECT_EQ(piece->Parent(), nullptr) << piece->Name();
        EXPECT_NE(piece->GetBehaviour<Rigidbody>(), nullptr);
    }
    // The pieces never count: only a blast counts the plank itself off.
    EXPECT_EQ(Parts(), partsBefore - (c.blow == Blow::Explosion ? 1 : 0));

    // A second blow finds it broken.
    Hit(plank.Owner(), 5);
    Blast(plank.Owner(), MakeBomb(Vec3(0, -0.5f, 0), 5));
    Frame();
    // Neither the hard hit nor the new bomb may send "OnBreak" again, and none of it may log an
    // error.
    EXPECT_EQ(heard.size(), 1u);
    for (const LogLine& line : Log::Lines())
        EXPECT_NE(line.level, LogLevel::Error) << line.text;
}

// A hit must be faster than the threshold: 1.0 leaves the plank whole, 1.5 breaks it and is passed
// on as 1.5. The two release cases do the same drag and differ only in the flag.
INSTANTIATE_TEST_SUITE_P(
    Cases, BreakableTable,
    ::testing::Values(BreakCase{"SlowHit", Blow::Contact, 0.9f, false, false, 0},
                      BreakCase{"HitAtTheThreshold", Blow::Contact, 1.0f, false, false, 0},
                      BreakCase{"HardHit", Blow::Contact, 1.5f, false, true, 1.5f},
                      BreakCase{"Explosion", Blow::Explosion, 0, false, true, 0},
                      BreakCase{"ReleasedWhileInProgress", Blow::LinkedRelease, 0, true, true, 0},
                      BreakCase{"ReleaseWithoutTheFlag", Blow::LinkedRelease, 0, false, false, 0}),
    [](const ::testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.name); });

TEST_F(BreakTest, ASelfDestructingBreakableLeavesItsPiecesBehind) {
    // A vase that is no part and has no body: a blast throws its pieces while they still
    // hang under it.
    Breakable& vase = AddBreakable("Vase", nullptr);
    vase.selfDestruct = true;
    Load();
    Blast(vase.Owner(), MakeBomb(Vec3(0, -0.5f, 0), 5));
    // A copy, because the Breakable and its own list go with the vase in the coming frame.
    const std::vector<Ref<SceneObject>> pieces = vase.Pieces();
    // A Ref turns false once its object is destroyed, which a plain pointer could not show.
    const Ref<SceneObject> owner(&vase.Owner());
    Frame();
    EXPECT_FALSE(owner);
    for (const Ref<SceneObject>& piece : pieces) {
        // Destroying an object takes its children along, so a living piece must have been let go
        // before the vase went.
        ASSERT_TRUE(piece);
        EXPECT_EQ(piece->Parent(), nullptr);
        EXPECT_TRUE(piece->GetBehaviour<Disassemble>()->GetDisassembled());
    }
}

// The blast is sent to the crate alone, so the bottle can break only through its parent. It is
// broken before a frame has run, and is heard with 0 as for a blast of its own.
TEST_F(BreakTest, AnExplodingParentPartBreaksItsBreakableChildren) {
    Disassemble& crate = AddPart("Crate", Vec3(0, 0.3f, 0));
    Breakable& bottle = AddBreakable("Bottle", &crate.Owner());
    Load();
    Blast(crate.Owner(), MakeBomb(Vec3(0, -0.5f, 0), 5));
    EXPECT_TRUE(bottle.IsBroken());
    EXPECT_EQ(BreaksHeard(), std::vector<float>{0});
}

TEST_F(BreakTest, BreakingTakesItsListedPartsOffAndSounds) {
    Breakable& shelf = AddBreakable("Shelf");
    Disassemble& jar = AddPart("Jar", Vec3(1, 0.3f, 0));
    // The jar is neither hit nor attached to the shelf; this list alone links them. The empty
    // entry has to be passed over.
    shelf.disassembleChildren = {Ref<SceneObject>(), Ref<SceneObject>(&jar.Owner())};
    auto clip = std::make_shared<AudioClip>();
    clip->samples.assign(4410, 0);
    shelf.breakSound = AssetRef<AudioClip>{"crack", clip};
    Load();
    Hit(shelf.Owner(), 3);
    EXPECT_TRUE(jar.GetDisassembled());
    SceneObject* sound = scene.Find("Break sound");
    // Asserted because the sound is used next. No frame has run since the hit, so the short clip
    // cannot have ended yet.
    ASSERT_NE(sound, nullptr);
    EXPECT_TRUE(sound->GetBehaviour<AudioSource>()->IsPlaying());
}

// ---- Demolish

class DemolishTest : public BreakTest {
protected:
    // A roof on four posts of weight 1.
    Demolish& Build(float threshold) {
        // The supports add up to a weight of 4, and a post taken off lowers it by 1.
        Disassemble& roof = AddPart("Roof", Vec3(0, 0.6f, 0));
        Demolish& d = roof.Owner().AddBehaviour<Demolish>();
        d.supportThreshold = threshold;
        for (int i = 0; i < 4; ++i) {
            Disassemble& post =
                AddPart("Post" + std::to_string(i), Vec3(0.3f * static_cast<float>(i), 0.3f, 0));
            // Kept in building order, the order in which the table test takes them off.
            posts.push_back(&post);
            d.supports.push_back({1, Ref<Disassemble>(&post)});
        }
        return d;
    }
    std::vector<Disassemble*> posts;
};

struct DemolishCase {
    float threshold;
    // The number of posts that must be off before the structure gives way.
    int postsToCollapse;
};

class DemolishTable : public DemolishTest, public ::testing::WithParamInterface<DemolishCase> {};

// The structure falls once the weight that holds is no more than the threshold. With 2, two posts
// off leave 2 and it falls; with 1 it takes three; with 0.5 the last post's weight of 1 still
// carries it, so all four must go.
TEST_P(DemolishTable, CollapsesWhenTooFewSupportsHold) {
    Demolish& structure = Build(GetParam().threshold);
    Disassemble& roof = *structure.GetBehaviour<Disassemble>();
    Load();
    // At the top of each round `i` posts are off. The frame lets the structure notice that, the
    // state is compared, and only then does the next post go.
    for (int i = 0; i < 4; ++i) {
        Frame();
        EXPECT_EQ(structure.demolishState, i < GetParam().postsToCollapse
                                               ? DemolishState::Standing
                                               : DemolishState::Demolished)
            << i << " posts off";
        EXPECT_EQ(roof.GetDisassembled(), i >= GetParam().postsToCollapse);
        // Both calls come before the next frame, so the structure judges the post by its state
        // after the second.
        posts[static_cast<std::size_t>(i)]->OnDisassemble();
        posts[static_cast<std::size_t>(i)]->OnDisassemble();
    }
    // With a threshold of 0.5 the roof falls only here, after the fourth post. With the others it
    // fell earlier, and the posts taken off since must not log a second collapse.
    Frame();
    EXPECT_TRUE(roof.GetDisassembled());
    EXPECT_EQ(Log::Count("/Model/Roof collapse"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, DemolishTable,
                         ::testing::Values(DemolishCase{0.5f, 4}, DemolishCase{1, 3},
                                           DemolishCase{2, 2}),
                         [](const ::testing::TestParamInfo<DemolishCase>& info) {
                             // Ten times the threshold as a whole number, since a test name may
                             // not hold a dot: 0.5 gives "Threshold5" and 2 gives "Threshold20".
                             return "Threshold" +
                                    std::to_string(static_cast<int>(info.param.threshold * 10));
                         });

TEST_F(DemolishTest, ASupportOnALooseFrameHoldsOnlyWhenTheFrameCarriesTheStructure) {
    // The post stands on a frame that has started to come loose.
    Disassemble& frame = AddPart("Frame", Vec3(0, 0.2f, 0));
    Disassemble& post = AddPart("Post", Vec3(0, 0.2f, 0), &frame.Owner());
    Disassemble& roof = AddPart("Roof", Vec3(0, 0.5f, 0));
    Demolish& apart = roof.Owner().AddBehaviour<Demolish>();
    // The roof hangs beside the frame and the lid below it, but both rest on the same post. The
    // only difference is whether the loose frame also carries the structure.
    apart.supports = {{1, Ref<Disassemble>(&post)}};
    Disassemble& lid = AddPart("Lid", Vec3(0, 0.5f, 0), &frame.Owner());
    Demolish& carried = lid.Owner().AddBehaviour<Demolish>();
    // The second support is empty and adds nothing, in spite of its weight of 1.
    carried.supports = {{1, Ref<Disassemble>(&post)}, {1, Ref<Disassemble>()}};
    Load();
    EXPECT_EQ(apart.HoldingWeight(), 1);
    // Set directly, without a drag; the post itself is left as it was.
    frame.disassembleState = DisassembleState::InProgress;
    EXPECT_EQ(apart.HoldingWeight(), 0);    // the roof stands beside the frame
    EXPECT_EQ(carried.HoldingWeight(), 1);  // the lid rides on it
    // The weight is acted on in the frame: the roof is down to 0 and falls, the lid still has 1
    // and stands.
    Frame();
    EXPECT_TRUE(roof.GetDisassembled());
    EXPECT_EQ(carried.demolishState, DemolishState::Standing);
}

// The wall loses its only support but is no part that could come off. The shed is a part but lists
// no supports, and an empty list does not count as supports lost.
TEST_F(DemolishTest, WithoutAPartOrSupportsNothingHappens) {
    SceneObject& wall = scene.CreateObject("Wall");
    Demolish& loose = wall.AddBehaviour<Demolish>();
    Disassemble& post = AddPart("Post", Vec3(0));
    loose.supports = {{1, Ref<Disassemble>(&post)}};
    Disassemble& shed = AddPart("Shed", Vec3(1, 0, 0));
    Demolish& bare = shed.Owner().AddBehaviour<Demolish>();
    Load();
    post.OnDisassemble();
    post.OnDisassemble();
    Frame();
    EXPECT_EQ(loose.demolishState, DemolishState::Standing);
    EXPECT_EQ(bare.demolishState, DemolishState::Standing);
    EXPECT_FALSE(shed.GetDisassembled());
}

// ---- HitPoints

struct PointsCase {
    float points;
    float power;
    // The blast that uses up the points is the one that throws the part; those before it only wear
    // it down.
    int blastsToThrow;
};

class HitPointsTable : public BreakTest, public ::testing::WithParamInterface<PointsCase> {};

// With 3 points and a power of 2 the first blast leaves 1 and the stove stays; the second takes
// the rest and throws it. With 8 against 8 the points end at exactly 0, which is enough to throw
// it at once.
TEST_P(HitPointsTable, BlastsWearThePointsDownBeforeOneThrowsThePart) {
    const PointsCase& c = GetParam();
    Disassemble& stove = AddPart("Stove", Vec3(0, 0.3f, 0));
    HitPoints& points = stove.Owner().AddBehaviour<HitPoints>();
    points.hitPoints = c.points;
    Load();
    // A new bomb each round, because a bomb counts once for a target however often it is heard.
    // Reusing one would stop the wear after the first round.
    for (int i = 1; i <= c.blastsToThrow; ++i) {
        // Heard through each of the stove's two colliders, worn down once.
        Bomb& bomb = MakeBomb(Vec3(0, -0.3f, 0), c.power);
        Blast(stove.Owner(), bomb);
        Blast(stove.Owner(), bomb);
        Frame();
        EXPECT_EQ(stove.GetDisassembled(), i == c.blastsToThrow) << "blast " << i;
        // The points stop at 0: two blasts of 2 against 3 points would otherwise leave -1.
        EXPECT_FLOAT_EQ(points.hitPoints, std::max(0.0f, c.points - c.power * i));
    }
    EXPECT_TRUE(stove.isExploded);
    // The stove was the one part of the level, so its loss leaves none.
    EXPECT_EQ(Parts(), 0);
}

// Points and power together make the name, so two cases may not share both.
INSTANTIATE_TEST_SUITE_P(Bombs, HitPointsTable,
                         ::testing::Values(PointsCase{3, 2, 2}, PointsCase{20, 8, 3},
                                           PointsCase{1, 10, 1}, PointsCase{8, 8, 1}),
                         [](const ::testing::TestParamInfo<PointsCase>& info) {
                             return "Points" + std::to_string(int(info.param.points)) + "Power" +
                                    std::to_string(int(info.param.power));
                         });

// ---- Glass

class GlassTest : public BreakTest {
protected:
    // A pane part with a shard effect under it.
    Glass& AddPane(float threshold) {
        Disassemble& pane = AddPart("Pane", Vec3(0, 0.3f, 0));
        pane.Owner().AddBehaviour<MeshRenderer>();
        SceneObject& shards = scene.CreateObject("Shards", &pane.Owner());
        ParticleSystem& effect = shards.AddBehaviour<ParticleSystem>();
        // An effect that started by itself would already be playing before the burst, and the test
        // could not tell the two apart.
        effect.playOnAwake = false;
        effect.looping = false;
        Glass& g = pane.Owner().AddBehaviour<Glass>();
        // The pane names itself as the glass; another test points this at a child instead.
        g.glass = Ref<SceneObject>(&pane.Owner());
        g.hitthreshold = threshold;
        return g;
    }
};

struct GlassCase {
    const char* name;
    float threshold;
    float speed;  // 0: a blast
    bool bursts;
};

class GlassTable : public GlassTest, public ::testing::WithParamInterface<GlassCase> {};

// A burst has three signs that must agree: the flag is set, the effect plays and the effect has
// left the pane.
TEST_P(GlassTable, BurstsIntoItsEffects) {
    const GlassCase& c = GetParam();
    Glass& pane = AddPane(c.threshold);
    // Fetched before the blow, since after a burst the effect no longer hangs under the pane and
    // could not be found from there.
    ParticleSystem* shards = pane.Owner().GetBehaviourInChildren<ParticleSystem>(true);
    Load();
    if (c.speed > 0) {
        Hit(pane.Owner(), c.speed);
    } else {
        Blast(pane.Owner(), MakeBomb(Vec3(0, -0.3f, 0), 5));
    }
    EXPECT_EQ(pane.broken, c.bursts);
    EXPECT_EQ(shards->IsPlaying(), c.bursts);
    EXPECT_EQ(shards->Owner().Parent() == nullptr, c.bursts);
    // A burst pane stays burst.
    Hit(pane.Owner(), 50);
    // The hit of 50 bursts the panes of threshold 1 that had held so far, "Tap" and
    // "HitAtTheThreshold". The pane of threshold 1000 that withstood the blast also withstands
    // this, and its speed of 0 makes the expected value false.
    EXPECT_EQ(shards->Owner().Parent() == nullptr, c.bursts || c.speed > 0);
}

// A hit must go past the threshold, as 1 against 1 does nothing. A blast is measured too: a bomb
// of power 5 bursts a pane of threshold 1 but not one of 1000.
INSTANTIATE_TEST_SUITE_P(
    Cases, GlassTable,
    ::testing::Values(GlassCase{"Tap", 1, 0.5f, false}, GlassCase{"HitAtTheThreshold", 1, 1, false},
                      GlassCase{"Knock", 1, 2, true}, GlassCase{"Blast", 1, 0, true},
                      GlassCase{"ArmouredPaneInABlast", 1000, 0, false},
                      GlassCase{"ArmouredPaneHitHarder", 1000, 1001, true}),
    [](const ::testing::TestParamInfo<GlassCase>& info) { return std::string(info.param.name); });

TEST_F(GlassTest, HidingKeepsTheEffectsAndDestroyingForgetsThePane) {
    Glass& pane = AddPane(1);
    SceneObject& frame = scene.CreateObject("Frame", &pane.Owner());
    frame.AddBehaviour<MeshRenderer>();
    SceneObject& dust = scene.CreateObject("Dust", &pane.Owner());
    dust.AddBehaviour<ParticleSystem>();
    // The dust has both a renderer and a particle effect; the effect is what spares its renderer
    // when the glass is hidden.
    MeshRenderer& dustLook = dust.AddBehaviour<MeshRenderer>();
    Load();
    pane.HideGlass();
    EXPECT_FALSE(pane.GetBehaviour<MeshRenderer>()->Enabled());
    EXPECT_FALSE(frame.GetBehaviour<MeshRenderer>()->Enabled());
    EXPECT_TRUE(dustLook.Enabled());

    // Points the glass at the child, so that destroying it leaves the pane and its Glass behaviour
    // alive for the calls that follow.
    pane.glass = Ref<SceneObject>(&frame);
    pane.DestroyGlass();
    // The reference is empty at once, while the object is looked for only after a frame.
    EXPECT_FALSE(pane.glass);
    Frame();
    EXPECT_EQ(scene.Find("Model/Pane/Frame"), nullptr);
    pane.DestroyGlass();  // nothing left to destroy
}

// ---- MeshCollisionDeform

class DentTest : public BreakTest {
protected:
    // A panel whose vertices lie along x at 0, 0.5, 0.9, 1.5 and 3 metres.
    SceneObject& Panel() {
        // Built once and used by all tests of the suite, so a dent written into it would spoil the
        // tests that run later.
        static const std::shared_ptr<const Mesh> strip = [] {
            Mesh m;
            m.positions = {{0, 0, 0}, {0.5f, 0, 0}, {0.9f, 0, 0}, {1.5f, 0, 0}, {3, 0, 0}};
            // Two triangles without area, as all points lie on one line; the tests look at the
            // vertices alone.
            m.submeshes.push_back({{0, 1, 2, 2, 3, 4}});
            return std::make_shared<const Mesh>(m);
        }();
        // Kept so that a test can compare the panel's present mesh with the one it started with.
        shared = strip;
        SceneObject& o = scene.CreateObject("Panel");
        o.SetSharedMesh(strip);
        o.AddBehaviour<MeshRenderer>();
        // Until this has run `deform` is null, so a test calls Panel first.
        deform = &o.AddBehaviour<MeshCollisionDeform>();
        return o;
    }
    // Reads the mesh the object uses now, which after a dent is its own copy.
    std::vector<float> Heights(const SceneObject& o) const {
        std::vector<float> ys;
        for (Vec3 p : o.SharedMesh()->positions)
            ys.push_back(p.y);
        return ys;
    }
    std::shared_ptr<const Mesh> shared;
    MeshCollisionDeform* deform = nullptr;
};

struct DentCase {
    const char* name;
    float strength;
    float range;
    // In the order of the vertices, at x 0, 0.5, 0.9, 1.5 and 3.
    std::vector<float> heights;
};

class DentTable : public DentTest, public ::testing::WithParamInterface<DentCase> {};

// The strength is cut off at 10, so 20 pushes by 10. It also limits the reach: at 0.6 the vertex
// at 0.5 moves but the one at 0.9 stays, although the range is 1. With 20 the range decides, and
// widening it from 1 to 2 adds the vertex at 1.5.
TEST_P(DentTable, PushesTheVerticesInReachByTheClampedStrength) {
    const DentCase& c = GetParam();
    SceneObject& panel = Panel();
    deform->demolutionRange = c.range;
    Load();
    deform->Dent(Vec3(0), kUp, c.strength);
    EXPECT_EQ(Heights(panel), c.heights);
    // The shared mesh is never written.
    for (Vec3 p : shared->positions)
        EXPECT_EQ(p.y, 0);
}

// A strength of 0 or below moves nothing; a negative one does not pull the vertices the other way.
INSTANTIATE_TEST_SUITE_P(Strengths, DentTable,
                         ::testing::Values(DentCase{"Gentle", 0.6f, 1, {0.6f, 0.6f, 0, 0, 0}},
                                           DentCase{"Strong", 20, 1, {10, 10, 10, 0, 0}},
                                           DentCase{"StrongWide", 20, 2, {10, 10, 10, 10, 0}},
                                           DentCase{"Nothing", 0, 1, {0, 0, 0, 0, 0}},
                                           DentCase{"Backwards", -3, 1, {0, 0, 0, 0, 0}}),
                         [](const ::testing::TestParamInfo<DentCase>& info) {
                             return std::string(info.param.name);
                         });

// The speed of the impact is the strength of the dent. Below 1 nothing happens, exactly 1 counts.
TEST_F(DentTest, ImpactsDentAtTheirContactsFromTheLeastStrengthOn) {
    SceneObject& panel = Panel();
    Load();
    Hit(panel, 0.99f, Vec3(3, 0, 0), kUp);
    EXPECT_EQ(Heights(panel), (std::vector<float>{0, 0, 0, 0, 0}));
    EXPECT_EQ(panel.SharedMesh(), shared);  // nothing dented, nothing copied
    // The normal gives the direction, so this dent goes down by 1. The next vertex, 1.5 away, is
    // out of reach.
    Hit(panel, 1, Vec3(3, 0, 0), -kUp);
    EXPECT_EQ(Heights(panel), (std::vector<float>{0, 0, 0, 0, -1}));
}

// From a bomb at the panel's origin to that origin there is no direction, and scaling a zero
// vector to length 1 would give NaN in the vertices. Such a blast leaves the panel flat.
TEST_F(DentTest, ABlastAtAVertexMakesNoNumberThatIsNotOne) {
    SceneObject& panel = Panel();
    Load();
    Blast(panel, MakeBomb(Vec3(0), 5));  // at the panel's origin, its first vertex
    for (Vec3 p : panel.SharedMesh()->positions)
        EXPECT_TRUE(IsFinite(p));
    EXPECT_EQ(Heights(panel), (std::vector<float>{0, 0, 0, 0, 0}));

    // The push runs from the bomb to the panel's origin: (-0.5, 0.5) scaled to length 1 has a y of
    // 0.7071, and times the power of 5 that is about 3.54. The direction is shared, or the vertex
    // right above the bomb would rise by the full 5. A second dent would double the height.
    Bomb& below = MakeBomb(Vec3(0.5f, -0.5f, 0), 5);  // from below: away, by the power
    Blast(panel, below);
    Blast(panel, below);  // heard again through another collider: no second dent
    const Bounds b = panel.SharedMesh()->Bounds();
    EXPECT_NEAR(b.Max().y, 0.70711f * 5, 1e-3);
}

TEST_F(DentTest, TheBoundsAndTheColliderFollowTheDent) {
    SceneObject& plate = scene.CreateObject("Plate");
    plate.SetSharedMesh(BoxMesh());
    plate.GetTransform().SetPosition(Vec3(0, 1, 0));
    MeshRenderer& look = plate.AddBehaviour<MeshRenderer>();
    MeshCollider& hull = plate.AddBehaviour<MeshCollider>();
    hull.convex = true;
    MeshCollisionDeform& dents = plate.AddBehaviour<MeshCollisionDeform>();
    Load();
    // Taken after loading, so that the hull is compared with its own earlier top.
    const float topBefore = hull.Bounds().Max().y;
    // One corner pulled up by half a metre.
    ASSERT_TRUE(dents.Dent(Vec3(0.5f, 1.5f, 0.5f), kUp, 0.5f));
    Frame();
    // The dent's point is given in the world: the box stands at height 1 and its corner at 1.5.
    // Raised by 0.5 it reaches 2, while the other corners, 1 away, stay out of reach.
    EXPECT_NEAR(look.WorldBounds().Max().y, 2.0f, 1e-5);
    EXPECT_NEAR(hull.Bounds().Max().y, topBefore + 0.5f, 0.05f);
}

TEST_F(DentTest, TheListedMeshesDentWithTheBehavioursScale) {
    SceneObject& panel = Panel();
    SceneObject& badge = scene.CreateObject("Badge", &panel);
    badge.SetSharedMesh(shared);
    // With a list set, the meshes in it are dented in place of the panel's own. The empty entry is
    // passed over.
    deform->optionalMeshList = {Ref<SceneObject>(&badge), Ref<SceneObject>()};
    panel.GetTransform().SetLocalScale(Vec3(2, 1, 1));
    Load();
    // Scaled by 2 the vertices sit at 0, 1, 1.8, 3 and 6 in the dent's eyes.
    deform->Dent(Vec3(0), kUp, 1.5f);
    // The panel itself stays flat. On the badge just the first vertex moves: the second, 0.5 in
    // the mesh, counts as 1 away and lies outside the reach.
    EXPECT_EQ(Heights(panel), (std::vector<float>{0, 0, 0, 0, 0}));
    EXPECT_EQ(Heights(badge), (std::vector<float>{1.5f, 0, 0, 0, 0}));
}

// ---- SelfDestruct

TEST_F(BreakTest, ASelfDestructingPartGoesItsTimeAfterItCameOffUndragged) {
    Disassemble& tile = AddPart("Tile", Vec3(0, 0.3f, 0));
    SelfDestruct& timer = tile.Owner().AddBehaviour<SelfDestruct>();
    timer.selfDestructTime = 1;
    Disassemble& keeper = AddPart("Keeper", Vec3(1, 0.3f, 0));
    keeper.Owner().AddBehaviour<SelfDestruct>();  // 0: never
    Load();
    const Ref<SceneObject> owner(&tile.Owner());
    for (int i = 0; i < 100; ++i)
        Frame();
    EXPECT_TRUE(owner);  // still on
    ASSERT_TRUE(tile.StartDrag(tile.GetTransform().Position()));
    // One call is enough here because the drag has already loosened the part.
    tile.OnDisassemble();  // off, but held
    for (int i = 0; i < 100; ++i)
        Frame();
    EXPECT_TRUE(owner);
    // Letting go starts the countdown, so the time is noted right after it.
    tile.StopDrag();
    const double off = scene.GetTime().time;
    // Ends when the tile is gone, or after two seconds, so a timer that never fires fails the test
    // and does not hang it.
    while (owner && scene.GetTime().time < off + 2)
        Frame();
    EXPECT_FALSE(owner);
    EXPECT_NEAR(scene.GetTime().time - off, 1.0, 0.05);
    // The keeper has a time of 0, so even taken off and not held it must stay.
    keeper.OnDisassemble();
    keeper.OnDisassemble();
    for (int i = 0; i < 100; ++i)
        Frame();
    EXPECT_TRUE(keeper.IsAlive());
}

// ---- ConcaveRehit

TEST_F(BreakTest, AStandInFollowsItsObjectAndGoesWithIt) {
    SceneObject& part = scene.CreateObject("Vase");
    // A separate object at the top of the scene and no child of the vase, so it neither moves nor
    // goes with it by itself.
    SceneObject& standIn = scene.CreateObject("Vase hull");
    standIn.AddBehaviour<ConcaveRehit>().parentObject = Ref<SceneObject>(&part);
    part.GetTransform().SetPose(Vec3(1, 2, 3), AngleAxis(30, kUp));
    Frame();
    // Compared exactly, as the position is taken over and not computed.
    EXPECT_EQ(standIn.GetTransform().Position(), Vec3(1, 2, 3));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    part.GetTransform().SetPosition(Vec3(nan, 0, 0));
    Frame();
    EXPECT_EQ(standIn.GetTransform().Position(), Vec3(1, 2, 3));
    const Ref<SceneObject> kept(&standIn);
    scene.Destroy(part);
    Frame();
    Frame();
    EXPECT_FALSE(kept);
}

}  // namespace
}  // namespace tf
