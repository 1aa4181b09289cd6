/*
 * Plays animation clips on small scenes and checks the values they write and the events they send.
 * The fixture builds a rig whose player drives the rig's own x and a dial on its child, while a
 * cue on the rig records the clip's events. A test changes the player or its clip first and then
 * runs frames, since the first frame starts the clip by itself unless automatic play is off. Other
 * tests pose a clip directly with Sample, or load clips from level text. Expected numbers follow
 * from the frame length of an eighth of a second.
 */
#include "platform/render/animation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/scenes/scene_loader.h"

namespace tf {
namespace {

// Fields for clips to drive.
class Dial : public Behaviour {
public:
    float level = 0;
    bool lit = false;
    int notches = 0;
    // Text cannot take a curve's number; the test of bad bindings aims a curve at this field to
    // get the report.
    std::string label;
    static void Reflect(TypeBuilder& t) {
        t.Field<&Dial::level>("level");
        t.Field<&Dial::lit>("lit");
        t.Field<&Dial::notches>("notches");
        t.Field<&Dial::label>("label");
    }
};
TF_BEHAVIOUR(Dial);

// Writes down the game time of every "OnHalf" and "OnMark" it hears.
class Cue : public Behaviour {
public:
    std::vector<double> halves;
    std::vector<float> marks;
    bool stopOnHalf = false;
    void OnHalf() {
        halves.push_back(GetScene().GetTime().time);
        // Stops the player while it is still handing out the events of the current frame.
        if (stopOnHalf) GetBehaviour<AnimationPlayer>()->Stop();
    }
    void OnMark(float value) { marks.push_back(value); }
    static void Reflect(TypeBuilder& t) {
        // Clip events find a method by the name given here, so these strings must match the
        // messages in the clips.
        t.Handler<&Cue::OnHalf>("OnHalf");
        t.Handler<&Cue::OnMark>("OnMark");
    }
};
TF_BEHAVIOUR(Cue);

constexpr float kFrame = 0.125f;  // exact in binary, so frame times add up exactly

// "Rig" moves itself along x from 0 to 2 and its child "Arm"'s dial level from 0 to 10 over
// one second, with an event at 0.5.
class AnimationTest : public testing::Test {
protected:
    // The references are set up from the scene, so the scene has to be declared before them:
    // members are initialised in order of declaration.
    AnimationTest()
        : rig(scene.CreateObject("Rig")),
          arm(scene.CreateObject("Arm", &rig)),
          player(rig.AddBehaviour<AnimationPlayer>()),
          cue(rig.AddBehaviour<Cue>()),
          dial(arm.AddBehaviour<Dial>()) {
        Log::SetEcho(false);
        Log::Clear();
        AnimationClip clip;
        clip.name = "Move";
        // An empty path means the player's own object and "Arm" the child below it. "Dial.level"
        // names a behaviour and one of its reflected fields.
        clip.curves = {{"", "position.x", AnimationCurve::Linear(0, 0, 1, 2)},
                       {"Arm", "Dial.level", AnimationCurve::Linear(0, 0, 1, 10)}};
        clip.events = {{0.5f, "OnHalf", 0}};
        // This becomes clips[0], the entry that SetWrap and several tests change afterwards.
        player.AddClip(clip);
    }
    ~AnimationTest() override { Log::SetEcho(true); }

    // Eight frames make one second, the length of the "Move" clip.
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            scene.RunFrame(kFrame);
    }
    float X() const { return rig.GetTransform().LocalPosition().x; }
    void SetWrap(WrapMode mode) { player.clips[0].wrapMode = mode; }

    Scene scene;
    SceneObject& rig;
    SceneObject& arm;
    AnimationPlayer& player;
    Cue& cue;
    Dial& dial;
};

TEST_F(AnimationTest, PlaysOnceOnGameTimeAndFiresItsEvent) {
    Frames(2);  // started and played 0.25 s
    EXPECT_TRUE(player.IsPlaying("Move"));
    // At 0.25 s a quarter of both curves is done: 2 * 0.25 = 0.5 for x and 10 * 0.25 = 2.5 for the
    // level.
    EXPECT_FLOAT_EQ(X(), 0.5f);
    EXPECT_FLOAT_EQ(dial.level, 2.5f);
    EXPECT_TRUE(cue.halves.empty());
    Frames(2);
    // The exact comparison of times works because four frames of 0.125 add up to 0.5 without
    // rounding.
    EXPECT_EQ(cue.halves, std::vector<double>{0.5});
    EXPECT_FLOAT_EQ(player.NormalizedTime(), 0.5f);
    Frames(4);  // reaches the end: the last pose stays and the clip stops
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_FLOAT_EQ(X(), 2);
    EXPECT_FLOAT_EQ(dial.level, 10);
    // A player that still drove the rig would write 2 over this 5 in the next frames.
    rig.GetTransform().SetLocalPosition({5, 0, 0});
    Frames(4);
    EXPECT_FLOAT_EQ(X(), 5);  // no longer driven
    EXPECT_EQ(cue.halves.size(), 1u);
}

struct WrapCase {
    WrapMode mode;
    int frames;
    float x;
    bool playing;
    std::vector<double> halves;  // game times of the event
};

// The expected x is twice the clip time after wrapping. Loop for 20 frames is 2.5 s, half way
// through the third pass, so x is 1. PingPong for 17 frames is 2.125 s; there and back takes 2 s,
// which leaves 0.125 and x = 0.25. ClampForever holds the last pose like Once but still counts as
// playing.
TEST_F(AnimationTest, WrapModesDecideWhatHappensAfterTheEnd) {
    const WrapCase cases[] = {
        {WrapMode::Once, 20, 2, false, {0.5}},
        {WrapMode::Loop, 20, 1, true, {0.5, 1.5, 2.5}},
        {WrapMode::Loop, 10, 0.5f, true, {0.5}},
        {WrapMode::PingPong, 12, 1, true, {0.5, 1.5}},  // back at 0.5 after 1.5 s
        {WrapMode::PingPong, 17, 0.25f, true, {0.5, 1.5}},
        {WrapMode::ClampForever, 20, 2, true, {0.5}},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(std::string(EnumNames<WrapMode>::names[static_cast<int>(c.mode)]) + " " +
                     std::to_string(c.frames));
        // A new scene for each case starts game time at zero, which the expected event times rely
        // on. The fixture's own scene is not run here and only lends its clip.
        Scene local;
        SceneObject& o = local.CreateObject("Rig");
        local.CreateObject("Arm", &o).AddBehaviour<Dial>();
        AnimationPlayer& p = o.AddBehaviour<AnimationPlayer>();
        Cue& heard = o.AddBehaviour<Cue>();
        // The vector is copied, so the wrap mode set next leaves the fixture's clip as it was.
        p.clips = player.clips;
        p.clips[0].wrapMode = c.mode;
        for (int i = 0; i < c.frames; ++i)
            local.RunFrame(kFrame);
        EXPECT_NEAR(o.GetTransform().LocalPosition().x, c.x, 1e-5f);
        EXPECT_EQ(p.IsPlaying(), c.playing);
        EXPECT_EQ(heard.halves, c.halves);
    }
}

TEST_F(AnimationTest, SpeedScalesAndNegativeSpeedPlaysBackwards) {
    // Two frames of 0.125 s at double speed reach clip time 0.5, so x is 1 and the event exactly
    // at that time has already fired.
    player.speed = 2;
    Frames(2);
    EXPECT_FLOAT_EQ(X(), 1);
    EXPECT_EQ(cue.halves.size(), 1u);
    player.speed = -1;
    player.Play("Move");  // from the end when played backwards
    // No frame has run since Play, so the starting pose must be written by Play itself.
    EXPECT_FLOAT_EQ(X(), 2);
    Frames(4);
    EXPECT_FLOAT_EQ(X(), 1);
    // Going backwards from 1 to 0.5 passes the event again, which makes the second record.
    EXPECT_EQ(cue.halves.size(), 2u);
    Frames(4);
    // Played backwards, a clip that plays once ends at time 0 and stops there.
    EXPECT_FLOAT_EQ(X(), 0);
    EXPECT_FALSE(player.IsPlaying());
}

TEST_F(AnimationTest, EventsAtTheStartFireOnceAndCarryTheirValue) {
    player.clips[0].events.push_back({0, "OnMark", 7});
    player.clips[0].events.push_back({1, "OnMark", 9});
    SetWrap(WrapMode::Loop);
    Frames(8);  // 0 .. 1: the start, then the end (which is also the next start)
    // The eighth frame lands on the end, which in a loop is also time 0 of the next pass, so 9 and
    // then 7 fire in that one frame. The next eight frames add one more such pair and not an extra
    // 7 at the start.
    EXPECT_EQ(cue.marks, (std::vector<float>{7, 9, 7}));
    Frames(8);
    EXPECT_EQ(cue.marks, (std::vector<float>{7, 9, 7, 9, 7}));
}

TEST_F(AnimationTest, StoppingFromAnEventStopsTheRestOfTheFrame) {
    cue.stopOnHalf = true;
    // This event has the same time as "OnHalf" and comes after it in the list, so it is due in the
    // very frame in which the cue stops the player.
    player.clips[0].events.push_back({0.5f, "OnMark", 1});
    Frames(8);
    EXPECT_EQ(cue.halves.size(), 1u);
    EXPECT_TRUE(cue.marks.empty());
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_FLOAT_EQ(X(), 1);  // the pose of the frame it stopped in
}

TEST_F(AnimationTest, DrivesFlagsWholeNumbersActivityAndSwitches) {
    AnimationClip c;
    c.name = "Switch";
    c.length = 1;
    // The curves end in different kinds of target: a flag, a whole number, a behaviour's enabled
    // switch, an object's active state, and parts of the rig's own transform.
    c.curves = {{"Arm", "Dial.lit", AnimationCurve::Linear(0, 0, 1, 1)},
                {"Arm", "Dial.notches", AnimationCurve::Linear(0, 0, 1, 4)},
                {"Arm", "Dial.enabled", AnimationCurve::Linear(0, 1, 1, 0)},
                {"Arm", "active", AnimationCurve::Linear(0, 1, 1, 0)},
                {"", "rotation.y", AnimationCurve::Linear(0, 0, 1, 90)},
                {"", "scale.z", AnimationCurve::Linear(0, 1, 1, 3)}};
    player.AddClip(c);
    // Sample poses the objects at a given clip time without running a frame. At 0.25 the notches
    // are 4 * 0.25 = 1, the angle 90 * 0.25 = 22.5 and the scale 1 + 2 * 0.25 = 1.5. The flag's
    // 0.25 reads as off, while the falling switches stand at 0.75 and read as on.
    EXPECT_TRUE(player.Sample("Switch", 0.25f));
    EXPECT_FALSE(dial.lit);
    EXPECT_EQ(dial.notches, 1);
    EXPECT_TRUE(dial.Enabled());
    EXPECT_TRUE(arm.ActiveSelf());
    EXPECT_NEAR(rig.GetTransform().LocalEulerAngles().y, 22.5f, 1e-4f);
    EXPECT_FLOAT_EQ(rig.GetTransform().LocalScale().z, 1.5f);
    EXPECT_TRUE(player.Sample("Switch", 0.75f));
    // The dial's fields are still written in the sample that switches off both the dial and its
    // object.
    EXPECT_TRUE(dial.lit);
    EXPECT_EQ(dial.notches, 3);
    EXPECT_FALSE(dial.Enabled());
    EXPECT_FALSE(arm.ActiveSelf());
    EXPECT_FALSE(player.Sample("Nothing", 0));
}

TEST_F(AnimationTest, BadBindingsAreReportedAndTheRestStillMoves) {
    AnimationClip c;
    c.name = "Broken";
    // The first five curves fail for five different reasons, and the last one is sound, to show
    // that it still runs.
    c.curves = {{"Nowhere", "position.x", AnimationCurve::Linear(0, 0, 1, 1)},
                {"", "position.w", AnimationCurve::Linear(0, 0, 1, 1)},
                {"Arm", "Dial.label", AnimationCurve::Linear(0, 0, 1, 1)},
                {"Arm", "Dial.missing", AnimationCurve::Linear(0, 0, 1, 1)},
                {"Arm", "Gear.level", AnimationCurve::Linear(0, 0, 1, 1)},
                {"Arm", "Dial.level", AnimationCurve::Linear(0, 0, 1, 4)}};
    player.AddClip(c);
    // Without this the first frame could start a clip by itself. The level of 2 below is 4 * 0.5
    // from "Broken"; "Move" would have given 5.
    player.playAutomatically = false;
    ASSERT_TRUE(player.Play("Broken"));
    Frames(4);
    EXPECT_FLOAT_EQ(dial.level, 2);
    // Four frames have run, yet there are five reports, so a bad curve is reported once and not
    // again in later frames.
    EXPECT_EQ(Log::Count("clip \"Broken\" curve", true), 5u);
    EXPECT_EQ(Log::Count("no such object below the player"), 1u);
    EXPECT_EQ(Log::Count("unknown property"), 1u);
    EXPECT_EQ(Log::Count("field label is not a number"), 1u);
    EXPECT_EQ(Log::Count("no field missing"), 1u);
    EXPECT_EQ(Log::Count("no behaviour Gear on /Rig/Arm"), 1u);
    EXPECT_FALSE(player.Play("Absent"));
    EXPECT_EQ(Log::Count("has no clip \"Absent\""), 1u);
    // The failed Play of an unknown clip leaves the running one alone.
    EXPECT_TRUE(player.IsPlaying("Broken"));
}

TEST_F(AnimationTest, ClipsComeFromLevelFilesAndClonesStartFresh) {
    Scene level;
    // The "clip" entry picks "Swing" by name although "Idle" is listed first. Both tangents are
    // 45, the slope of 90 degrees over 2 seconds, so the turn is even and stands at 45 degrees
    // after the eight frames.
    int problems = LoadSceneText(level, R"({"objects": [{"name": "Door",
        "behaviours": [{"type": "AnimationPlayer", "clip": "Swing", "clips": [
            {"name": "Idle"},
            {"name": "Swing", "length": 2, "wrapMode": "Loop",
             "curves": [{"path": "Leaf", "property": "rotation.y", "curve": [[0, 0, 45, 45],
                                                                            [2, 90, 45, 45]]}],
             "events": [{"time": 1, "message": "OnMark", "value": 3}]}]},
            {"type": "Cue"}],
        "children": [{"name": "Leaf"}]}]})",
                                 "door.json");
    EXPECT_EQ(problems, 0);
    SceneObject* door = level.Find("Door");
    ASSERT_NE(door, nullptr);
    for (int i = 0; i < 8; ++i)
        level.RunFrame(kFrame);
    EXPECT_NEAR(level.Find("Door/Leaf")->GetTransform().LocalEulerAngles().y, 45, 1e-3f);
    EXPECT_EQ(door->GetBehaviour<Cue>()->marks, std::vector<float>{3});

    // A clone copies the clips and plays them from the start on its own.
    SceneObject& copy = level.Instantiate(*door);
    // The clone is made while the original is at 1 s, but it is not playing until its own first
    // frame. After that frame it stands at 0.125 s, and 45 * 0.125 = 5.625 degrees.
    auto* copied = copy.GetBehaviour<AnimationPlayer>();
    EXPECT_FALSE(copied->IsPlaying());
    EXPECT_EQ(copied->clips.size(), 2u);
    level.RunFrame(kFrame);
    EXPECT_TRUE(copied->IsPlaying("Swing"));
    EXPECT_FLOAT_EQ(copied->Time(), kFrame);
    EXPECT_NEAR(copy.FindChild("Leaf")->GetTransform().LocalEulerAngles().y, 5.625f, 1e-3f);
}

}  // namespace
}  // namespace tf
