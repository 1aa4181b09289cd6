// Impact sounds from the shared pool of eight emitters: the speed and mass gates, the volume,
// two at most per clip and one per object, glass panes hidden and removed around the crash,
// clips that change as parts come off, the pool across a level unload; and particle effects
// that remove themselves once done.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "parts/glass.h"
#include "parts/prep_rigidbody.h"
#include "platform/audio/audio.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/particles.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"
#include "weapons/auto_destruct_particle_system.h"
#include "weapons/collision_sound.h"

namespace tf {
namespace {

// Checks when an impact gets one of the eight shared emitters, how loud it plays and when the
// emitter comes free, together with glass panes and particle effects that remove themselves. Tests
// build sounding objects and weights, run a frame so that the pool exists, and then call
// PerformCollision or send a contact record. An emitter carries its owner's name while it is in
// use, so Playing and EmitterOf read the pool's state from the names. Time matters throughout: the
// clips last half a second, and the tests look just before and just after that.
class CollisionSoundTest : public ::testing::Test {
protected:
    static constexpr float kStep = 1.0f / 50;

    void SetUp() override {
        Log::SetEcho(false);
        Log::Clear();
        AudioSystem::SetDefaultOptions(AudioOptions{AudioBackend::Silent});
    }
    // The echo switch is shared by the whole process, so it is turned back on for the tests that
    // follow.
    void TearDown() override { Log::SetEcho(true); }

    // Half a second of silence under its own name.
    static AssetRef<AudioClip> Clip(const std::string& name) {
        auto clip = std::make_shared<AudioClip>();
        clip->name = name;
        // 22050 samples last half a second at 44100 a second; the waits of 0.3, 0.55 and 0.6
        // seconds in the tests are chosen around that length.
        clip->samples.assign(22050, 0);
        // Every call makes a new clip, even for a name used before. The limit of two per clip
        // still applies to boxes made this way, so clips have to be told apart by name, not by
        // pointer.
        return AssetRef<AudioClip>{name, clip};
    }
    CollisionSound& Sounding(const std::string& name, const std::string& clip = "knock",
                             float mass = 1) {
        SceneObject& o = scene.CreateObject(name);
        o.AddBehaviour<PrepRigidbody>().mass = mass;
        CollisionSound& s = o.AddBehaviour<CollisionSound>();
        s.collisionSound = Clip(clip);
        return s;
    }
    SceneObject& Weight(float mass) {
        SceneObject& o = scene.CreateObject("Weight");
        o.AddBehaviour<PrepRigidbody>().mass = mass;
        return o;
    }
    void Frame() { scene.RunFrame(kStep); }
    // The slack of 1e-6 keeps rounding in the summed time from adding a frame: 0.3 seconds are 15
    // frames, and 0.55 seconds round up to 28.
    void RunFor(double seconds) {
        const double until = scene.GetTime().time + seconds;
        while (scene.GetTime().time < until - 1e-6)
            Frame();
    }
    std::vector<CollisionInfo>& Pool() { return scene.Service<CollisionSoundPool>().audioSources; }
    // The emitters playing now, by name.
    std::vector<std::string> Playing() {
        // Names come out in the order of the pool's slots, so a test that compares the whole list
        // also checks that slots are filled from the front.
        std::vector<std::string> names;
        for (const CollisionInfo& slot : Pool()) {
            // A slot may refer to an emitter that is gone, for example after the level was
            // unloaded, so the reference is tested before use.
            const AudioSource* a =
                slot.audioSource ? slot.audioSource->GetBehaviour<AudioSource>() : nullptr;
            if (a && a->clip && a->IsPlaying()) names.push_back(slot.audioSource->Name());
        }
        return names;
    }
    // Relies on the emitter being renamed to "Collision sound " plus its owner's name while it is
    // taken. A free emitter loses the suffix, so nullptr means that the owner holds none. Owners
    // therefore need different names within a test.
    const AudioSource* EmitterOf(const std::string& owner) {
        for (const CollisionInfo& slot : Pool()) {
            if (slot.audioSource && slot.audioSource->Name() == "Collision sound " + owner)
                return slot.audioSource->GetBehaviour<AudioSource>();
        }
        return nullptr;
    }

    Scene scene;
};

// One row of the speed table. The volume of a silent row is not looked at, since the test returns
// before comparing it.
struct SpeedCase {
    float speed;
    bool sounds;
    float volume;
};

class CollisionSpeedTable : public CollisionSoundTest,
                            public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(CollisionSpeedTable, SoundsAboveOneAtATenthOfTheSpeed) {
    CollisionSound& box = Sounding("Box");
    SceneObject& other = Weight(1);
    Frame();
    ASSERT_EQ(Pool().size(), 8u);
    box.PerformCollision(&other, GetParam().speed);
    EXPECT_EQ(box.isColliding, GetParam().sounds);
    const AudioSource* emitter = EmitterOf("Box");
    // Stops here when the emitter and the expectation disagree, so the silent rows can leave on
    // the next line and the rest may use the pointer.
    ASSERT_EQ(emitter != nullptr, GetParam().sounds);
    if (!emitter) return;
    // The volume is the speed divided by ten and capped at 1: 1.01 gives 0.101, 5 gives 0.5, and
    // 15 gives 1 instead of 1.5.
    EXPECT_NEAR(emitter->volume, GetParam().volume, 1e-6);
    EXPECT_EQ(emitter->rolloffMode, AudioRolloff::Linear);
    EXPECT_EQ(emitter->spatialBlend, 1);
    EXPECT_EQ(emitter->priority, 0);
    EXPECT_EQ(emitter->GetTransform().Position(), box.GetTransform().Position());

    // Once the clip is through the emitter is free again and the box may sound anew.
    RunFor(0.55);
    EXPECT_FALSE(box.isColliding);
    EXPECT_EQ(EmitterOf("Box"), nullptr);
    // Slot 0 was the one taken, as the first free slot; its name is back to the bare form and its
    // link to the box is cleared.
    EXPECT_EQ(Pool()[0].audioSource->Name(), "Collision sound");
    EXPECT_FALSE(Pool()[0].source);
    box.PerformCollision(&other, GetParam().speed);
    EXPECT_TRUE(box.isColliding);
}

// The rows close in on the gate from both sides: a speed of exactly 1 is silent and 1.01 sounds.
INSTANTIATE_TEST_SUITE_P(Speeds, CollisionSpeedTable,
                         ::testing::Values(SpeedCase{0.5f, false, 0}, SpeedCase{1.0f, false, 0},
                                           SpeedCase{1.01f, true, 0.101f}, SpeedCase{5, true, 0.5f},
                                           SpeedCase{15, true, 1}),
                         [](const ::testing::TestParamInfo<SpeedCase>& info) {
                             std::string name = "Speed" + std::to_string(info.param.speed);
                             // Test names may not contain a dot, and std::to_string(0.5f) gives
                             // "0.500000", so the row is called "Speed0_500000".
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST_F(CollisionSoundTest, ALightObjectMakesNoSound) {
    CollisionSound& anvil = Sounding("Anvil", "clang", 10);
    Frame();
    // The gate is a tenth of the anvil's mass, 10 / 10 = 1, so 0.99 falls just short of it. Speed
    // 5 is well over the speed gate, which leaves the mass to decide.
    anvil.PerformCollision(&Weight(0.99f), 5);
    EXPECT_FALSE(anvil.isColliding);
    anvil.PerformCollision(&Weight(1), 5);  // a tenth of the anvil is enough
    EXPECT_TRUE(anvil.isColliding);
}

TEST_F(CollisionSoundTest, TheMassIsThatOfThePartAnObjectHangsUnder) {
    SceneObject& model = scene.CreateObject("Model");
    model.AddBehaviour<Rigidbody>().mass = 50;
    SceneObject& door = scene.CreateObject("Door", &model);
    door.AddBehaviour<PrepRigidbody>().mass = 4;
    door.AddBehaviour<Disassemble>();
    SceneObject& handle = scene.CreateObject("Handle", &door);
    handle.AddBehaviour<PrepRigidbody>().mass = 0.2f;
    SceneObject& knob = scene.CreateObject("Knob", &handle);
    // The door above it is a part, so the handle counts with the door's 4 and not with its own
    // 0.2.
    EXPECT_EQ(CollisionSound::CalculateMass(&handle), 4);
    EXPECT_EQ(CollisionSound::CalculateMass(&door), 4);    // the model is no part
    EXPECT_EQ(CollisionSound::CalculateMass(&model), 50);  // its body
    // The knob has no mass of its own, and the search does not go past the handle up to the door;
    // 1 is what remains as the default.
    EXPECT_EQ(CollisionSound::CalculateMass(&knob), 1);    // the handle is no part
    EXPECT_EQ(CollisionSound::CalculateMass(&scene.CreateObject("Bare")), 1);
    EXPECT_EQ(CollisionSound::CalculateMass(nullptr), 1);
}

// Box0 and Box1 use up the two places for "knock", so Box2 is refused, while the bell with another
// clip still gets in.
TEST_F(CollisionSoundTest, AtMostTwoPlayOneClipAndOneEachObject) {
    std::vector<CollisionSound*> boxes;
    for (int i = 0; i < 3; ++i)
        boxes.push_back(&Sounding("Box" + std::to_string(i)));
    CollisionSound& bell = Sounding("Bell", "ding");
    SceneObject& other = Weight(1);
    Frame();
    for (CollisionSound* b : boxes)
        b->PerformCollision(&other, 3);
    bell.PerformCollision(&other, 3);
    EXPECT_EQ(Playing(), (std::vector<std::string>{"Collision sound Box0", "Collision sound Box1",
                                                   "Collision sound Bell"}));
    // A refused impact must leave the flag clear, otherwise the box would stay mute without ever
    // having made a sound.
    EXPECT_FALSE(boxes[2]->isColliding);
    // A sounding object does not start another.
    boxes[0]->PerformCollision(&other, 12);
    // Still the 0.3 of the first impact at speed 3; a restart at speed 12 would have raised it to
    // 1.
    EXPECT_NEAR(EmitterOf("Box0")->volume, 0.3f, 1e-6);
    EXPECT_EQ(Playing().size(), 3u);
}

TEST_F(CollisionSoundTest, TheNinthSoundFindsNoEmitter) {
    std::vector<CollisionSound*> things;
    // Nine different clips keep the limit per clip out of play, so the size of the pool is what
    // turns the last one away.
    for (int i = 0; i < 9; ++i)
        things.push_back(&Sounding("Thing" + std::to_string(i), "clip" + std::to_string(i)));
    SceneObject& other = Weight(1);
    Frame();
    for (CollisionSound* t : things)
        t->PerformCollision(&other, 3);
    EXPECT_EQ(Playing().size(), 8u);
    EXPECT_EQ(EmitterOf("Thing8"), nullptr);
    // It waits for nothing: it may try again at once.
    EXPECT_FALSE(things[8]->isColliding);
}

TEST_F(CollisionSoundTest, AContactSoundsWithItsSpeedAndTheOtherCollidersObject) {
    CollisionSound& box = Sounding("Box", "knock", 10);
    SceneObject& feather = Weight(0.1f);
    Collider& light = feather.AddBehaviour<BoxCollider>();
    SceneObject& brick = Weight(2);
    Collider& heavy = brick.AddBehaviour<BoxCollider>();
    Frame();
    CollisionRecord record;
    // The speed is the length of this vector, sqrt(9 + 16) = 5, which gives the volume of 0.5
    // expected at the end.
    record.relativeVelocity = Vec3(0, 3, 4);
    record.collider = Ref<Collider>(&light);
    Send(box.Owner(), events::ContactBegin, record);
    // The feather's 0.1 is below a tenth of the box's 10, so the record's collider has to be what
    // leads to the other mass. The brick's 2 passes.
    EXPECT_FALSE(box.isColliding);
    record.collider = Ref<Collider>(&heavy);
    Send(box.Owner(), events::ContactBegin, record);
    ASSERT_NE(EmitterOf("Box"), nullptr);
    EXPECT_NEAR(EmitterOf("Box")->volume, 0.5f, 1e-6);
}

TEST_F(CollisionSoundTest, AGlassPaneIsHiddenWhileItCrashesAndGoesAfterwards) {
    CollisionSound& pane = Sounding("Pane", "crash");
    pane.collisionSounds = {Clip("tinkle")};
    pane.Owner().AddBehaviour<MeshRenderer>();
    Glass& glass = pane.Owner().AddBehaviour<Glass>();
    glass.glass = Ref<SceneObject>(&pane.Owner());
    SceneObject& shards = scene.CreateObject("Shards", &pane.Owner());
    // Kept still at the start, so the shards do not play before the pane breaks.
    shards.AddBehaviour<ParticleSystem>().playOnAwake = false;
    SceneObject& other = Weight(1);
    Frame();
    // The record names no collider, and the pane has to break and sound all the same.
    CollisionRecord record;
    record.relativeVelocity = Vec3(2, 0, 0);
    Send(pane.Owner(), events::ContactBegin, record);
    EXPECT_TRUE(glass.broken);
    EXPECT_FALSE(pane.GetBehaviour<MeshRenderer>()->Enabled());
    EXPECT_NE(EmitterOf("Pane"), nullptr);
    EXPECT_EQ(shards.Parent(), nullptr);  // the shards fly on their own
    const Ref<SceneObject> owner(&pane.Owner());
    // After 0.3 seconds the clip is still playing, so the hidden pane has to be there; after 0.6
    // it is over and the pane is gone.
    RunFor(0.3);
    EXPECT_TRUE(owner);
    RunFor(0.3);
    EXPECT_FALSE(owner);
    // The shards outlive the pane because they were detached from it before it was removed.
    EXPECT_TRUE(shards.IsAlive());
    (void)other;
}

TEST_F(CollisionSoundTest, ABlastCrashesAPaneThatDoesNotBurstAtFullVolume) {
    CollisionSound& pane = Sounding("Pane", "crash");
    Glass& glass = pane.Owner().AddBehaviour<Glass>();
    // Far too high for the blast to burst the pane, which separates the crash sound from the
    // breaking.
    glass.hitthreshold = 1000;
    glass.glass = Ref<SceneObject>(&pane.Owner());
    Frame();
    glass.OnExplode(nullptr);
    EXPECT_FALSE(glass.broken);
    ASSERT_NE(EmitterOf("Pane"), nullptr);
    // A blast has no impact speed to derive a volume from, so the sound plays at 1.
    EXPECT_EQ(EmitterOf("Pane")->volume, 1);
}

TEST_F(CollisionSoundTest, APaneWithTheClipInUseTwiceGoesAtOnce) {
    CollisionSound& a = Sounding("A", "crash");
    CollisionSound& b = Sounding("B", "crash");
    CollisionSound& pane = Sounding("Pane", "crash");
    Glass& glass = pane.Owner().AddBehaviour<Glass>();
    glass.glass = Ref<SceneObject>(&pane.Owner());
    SceneObject& other = Weight(1);
    Frame();
    a.PerformCollision(&other, 2);
    b.PerformCollision(&other, 2);
    const Ref<SceneObject> owner(&pane.Owner());
    // A and B hold both places for "crash". With no sound to wait for, the pane is gone before the
    // call returns, without a frame in between.
    pane.PerformCollision(&other, 2);
    EXPECT_FALSE(owner);
}

TEST_F(CollisionSoundTest, PartsComingOffMoveOnThroughTheClips) {
    CollisionSound& lid = Sounding("Lid", "first");
    lid.collisionSounds = {Clip("second"), Clip("third")};
    // Work in progress must not change the clip; the step is taken when the part is reported as
    // off.
    Send(lid.Owner(), msg::OnLinkedDisassemble, DisassembleState::InProgress);
    EXPECT_EQ(lid.collisionSound.name, "first");
    Send(lid.Owner(), msg::OnLinkedDisassemble, DisassembleState::Disassembled);
    EXPECT_EQ(lid.collisionSound.name, "second");
    lid.OnChangeCollisionSound(DisassembleState::Disassembled);
    EXPECT_EQ(lid.collisionSound.name, "third");
    lid.OnChangeCollisionSound(DisassembleState::Disassembled);  // the last one stays
    EXPECT_EQ(lid.collisionSound.name, "third");
    // Two steps through a list of two leave the index one past its last entry, and the extra call
    // does not push it further.
    EXPECT_EQ(lid.collisionIndex, 2);
}

TEST_F(CollisionSoundTest, AnEmitterWhoseOwnerWentIsFreedByTheNextImpact) {
    std::vector<CollisionSound*> things;
    for (int i = 0; i < 9; ++i)
        things.push_back(&Sounding("Thing" + std::to_string(i), "clip" + std::to_string(i)));
    SceneObject& other = Weight(1);
    Frame();
    for (int i = 0; i < 8; ++i)
        things[static_cast<std::size_t>(i)]->PerformCollision(&other, 3);
    // The clip has barely started here, so the slot cannot come free by playing to its end; it has
    // to be reclaimed because its owner is gone.
    scene.Destroy(things[3]->Owner());
    Frame();
    things[8]->PerformCollision(&other, 3);
    EXPECT_NE(EmitterOf("Thing8"), nullptr);
    EXPECT_EQ(EmitterOf("Thing3"), nullptr);
}

TEST_F(CollisionSoundTest, ThePoolIsMadeAgainAfterTheLevelGoes) {
    CollisionSound& box = Sounding("Box");
    Frame();
    box.PerformCollision(&Weight(1), 3);
    // Kept to show that an old reference does not come back to life when a new emitter takes the
    // same slot.
    const Ref<SceneObject> firstEmitter = Pool()[0].audioSource;
    ASSERT_TRUE(firstEmitter);
    scene.Unload();
    // The old emitters read as gone, also the one that was playing.
    for (const CollisionInfo& slot : Pool()) {
        EXPECT_FALSE(slot.audioSource);
        EXPECT_FALSE(slot.source);
    }
    CollisionSound& crate = Sounding("Crate");
    // The pool gets its new emitters with the first frame that runs after the unload.
    Frame();
    ASSERT_EQ(Pool().size(), 8u);
    for (const CollisionInfo& slot : Pool())
        EXPECT_TRUE(slot.audioSource);
    crate.PerformCollision(&Weight(1), 3);
    EXPECT_NE(EmitterOf("Crate"), nullptr);
    EXPECT_FALSE(firstEmitter);
}

TEST_F(CollisionSoundTest, AFinishedParticleEffectRemovesItself) {
    auto effect = [this](const std::string& name, bool play) {
        SceneObject& o = scene.CreateObject(name);
        ParticleSystem& p = o.AddBehaviour<ParticleSystem>();
        p.looping = false;
        p.duration = 0.2f;
        // The last particle can be born at 0.2 seconds and lives 0.2 more, so the effect ends by
        // about 0.4, between the checks at 0.3 and 0.6.
        p.startLifetime = RandomRange(0.2f);
        p.playOnAwake = play;
        o.AddBehaviour<AutoDestructParticleSystem>();
        return Ref<SceneObject>(&o);
    };
    const Ref<SceneObject> spark = effect("Spark", true);
    // Never played, so it never finishes either, and it must not be taken for a finished effect.
    const Ref<SceneObject> waiting = effect("Waiting", false);
    RunFor(0.3);
    EXPECT_TRUE(spark);
    RunFor(0.3);
    EXPECT_FALSE(spark);
    EXPECT_TRUE(waiting);
}

}  // namespace
}  // namespace tf
