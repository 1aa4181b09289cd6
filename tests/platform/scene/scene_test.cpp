/*
 * Checks the scene's frame loop, object lifetime, lookups and layers by recording what happens to
 * small behaviours. A behaviour appends the name of its object and of the hook that ran to the
 * fixture's event list; a test then runs frames of a chosen length and compares the whole list, so
 * a missing, extra or misplaced hook shows up. Tests clear the list between phases so that the
 * next comparison starts empty. Frame lengths matter against the physics step of 0.02 s, because
 * time left over from one frame counts towards the next.
 */
#include <gtest/gtest.h>

#include "platform/scene/driver.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"

namespace tf {
namespace {

using Events = std::vector<std::string>;

// Writes its hooks into a shared list as "<object>.<hook>".
class Hooks : public Behaviour {
public:
    Events* events = nullptr;
    int steps = 0;
    void Created() override { Write("created"); }
    void Start() override { Write("start"); }
    void Update() override { Write("update"); }
    void LateUpdate() override { Write("late"); }
    void FixedUpdate() override {
        ++steps;
        Write("step");
    }
    void Destroyed() override {
        // The hierarchy is still there to read.
        Write("destroyed under " + (Owner().Parent() ? Owner().Parent()->Name() : "-"));
    }

private:
    void Write(const std::string& what) {
        // Created runs inside AddBehaviour, before Add can set the list, so without this check
        // that first hook would write through a null pointer.
        if (events) events->push_back(Owner().Name() + "." + what);
    }
};

// A behaviour that can leave the walk of its hooks and hears of behaviours added beside it.
class Resting : public Hooks {
public:
    using Behaviour::SetHooksIdle;
    std::vector<std::string> added;
    bool idleAfterUpdate = false;
    // Replaces the recording version, so a Resting leaves no "created" entry even with a list
    // attached.
    void Created() override { WatchSiblings(); }
    // Records first and then asks to go idle, so the frame in which it goes idle still shows its
    // update.
    void Update() override {
        Hooks::Update();
        if (idleAfterUpdate) SetHooksIdle(kHookUpdate, true);
    }
    // Stores a fixed word, so tests can check how many behaviours were announced but not which.
    void SiblingAdded(Behaviour&) override { added.push_back("added"); }
};

class SceneTest : public ::testing::Test {
protected:
    // The log is shared by the whole program; clearing it here lets a test expect exact counts of
    // lines.
    void SetUp() override {
        Log::SetEcho(false);
        Log::Clear();
    }
    void TearDown() override { Log::SetEcho(true); }
    Hooks& Add(SceneObject& o) {
        Hooks& h = o.AddBehaviour<Hooks>();
        h.events = &events;
        return h;
    }
    Scene scene;
    Events events;
};

// Resting behaviours leave a walk and come back in their creation place; a change made in a
// walk holds from the next one, and a behaviour destroyed with a change waiting is dropped.
TEST_F(SceneTest, IdleHooksLeaveTheWalkAndComeBackInOrder) {
    Add(scene.CreateObject("A"));
    Resting& b = scene.CreateObject("B").AddBehaviour<Resting>();
    b.events = &events;
    Add(scene.CreateObject("C"));
    // Gets the one-time start entries out of the way, so the lists below hold steps and updates
    // alone.
    scene.RunFrame(0.025f);
    events.clear();

    b.idleAfterUpdate = true;  // goes idle in its own Update: C still runs this frame
    scene.RunFrame(0.025f);
    EXPECT_EQ(events, (Events{"A.step", "B.step", "C.step", "A.update", "B.update", "C.update",
                              "A.late", "B.late", "C.late"}));
    events.clear();
    scene.RunFrame(0.025f);
    EXPECT_EQ(events, (Events{"A.step", "B.step", "C.step", "A.update", "C.update", "A.late",
                              "B.late", "C.late"}));
    events.clear();

    b.idleAfterUpdate = false;
    // B has to return between A and C, its place by creation, and not at the end of the walk.
    b.SetHooksIdle(kHookUpdate | kHookFixedUpdate, false);  // wakes Update; step was never idle
    Add(scene.CreateObject("D"));
    scene.RunFrame(0.025f);
    // Frames of 0.025 s leave 0.005 s over each time. After three of them 0.015 s is waiting, so
    // this frame comes to about 0.04 s, right at the edge of a second step. Dropping the step
    // entries keeps the check on the order of the other hooks.
    std::erase_if(events, [](const std::string& e) { return e.ends_with(".step"); });
    EXPECT_EQ(events, (Events{"D.start", "A.update", "B.update", "C.update", "D.update", "A.late",
                              "B.late", "C.late", "D.late"}));

    // Queues a change and destroys the behaviour before a frame can apply it. The first frame
    // sweeps the object, and the second would meet the stale entry if it had been kept.
    b.SetHooksIdle(kHookLateUpdate, true);
    scene.Destroy(b.Owner());
    scene.RunFrame(0.025f);
    scene.RunFrame(0.025f);  // the queued change of a swept behaviour is not looked at
    EXPECT_EQ(Log::ErrorCount(), 0u);
}

TEST_F(SceneTest, AWatcherHearsOfBehavioursAddedBesideIt) {
    SceneObject& o = scene.CreateObject("Part");
    Resting& r = o.AddBehaviour<Resting>();
    o.AddBehaviour<Hooks>();
    scene.CreateObject("Other").AddBehaviour<Hooks>();
    // One entry: neither the watcher's own arrival nor the behaviour on the other object is
    // announced to it.
    EXPECT_EQ(r.added.size(), 1u);
}

TEST_F(SceneTest, AFrameRunsStepsThenUpdatesThenLateUpdates) {
    SceneObject& o = scene.CreateObject("Fan");
    Add(o);                  // Created ran before the journal was set
    scene.RunFrame(0.025f);  // one physics step of 0.02 s
    EXPECT_EQ(events, (Events{"Fan.start", "Fan.step", "Fan.update", "Fan.late"}));
}

TEST_F(SceneTest, PhysicsStepsFollowGameTimeAndAreCappedPerFrame) {
    Hooks& h = Add(scene.CreateObject("Wheel"));
    scene.SetTimeScale(0.5f);
    for (int i = 0; i < 10; ++i)
        scene.RunFrame(0.02f);  // 0.1 game seconds
    // 10 frames of 0.02 s at half speed give 0.1 game seconds, which is 5 steps of 0.02 s.
    EXPECT_EQ(h.steps, 5);
    scene.SetTimeScale(1);
    scene.RunFrame(10.0f);  // a long stall counts as a third of a second, capped steps
    // A third of a second holds 16 whole steps, so this expectation needs a cap of at most 16;
    // with a higher one the stall itself would be the limit.
    EXPECT_EQ(h.steps, 5 + scene.GetTime().maxPhysicsStepsPerFrame);
    scene.SetTimeScale(-1);
    EXPECT_EQ(Log::Count("Time scale must be", true), 1u);
    // The refused value leaves the earlier scale in force.
    EXPECT_FLOAT_EQ(scene.GetTime().timeScale, 1);
}

TEST_F(SceneTest, BehavioursOnSwitchedOffObjectsStartWhenSwitchedOn) {
    SceneObject& o = scene.CreateObject("Lamp");
    Hooks& h = Add(o);
    o.SetActive(false);
    scene.RunFrame(0.01f);
    // The start hook is put off and not lost: it appears below, in the first frame after the
    // object is switched on.
    EXPECT_TRUE(events.empty());
    o.SetActive(true);
    scene.RunFrame(0.01f);  // the second 0.01 s completes a physics step
    EXPECT_EQ(events, (Events{"Lamp.start", "Lamp.step", "Lamp.update", "Lamp.late"}));
    h.SetEnabled(false);
    events.clear();
    scene.RunFrame(0.01f);
    // The three frames add up to 0.03 s, so no physics step was due here; the empty list shows
    // that update and late update skip a disabled behaviour.
    EXPECT_TRUE(events.empty());
}

TEST_F(SceneTest, DestroyIsMarkedAtOnceAndSweptAtTheEndOfTheFrame) {
    SceneObject& box = scene.CreateObject("Box");
    SceneObject& lid = scene.CreateObject("Lid", &box);
    Add(lid);
    Ref<SceneObject> boxRef(&box), lidRef(&lid);
    // Uses up the start hook and half a physics step, which matters for the list checked at the
    // end.
    scene.RunFrame(0.01f);
    events.clear();

    scene.Destroy(box);
    EXPECT_FALSE(boxRef);
    EXPECT_FALSE(lidRef);  // descendants too
    EXPECT_EQ(scene.Find("Box"), nullptr);
    EXPECT_TRUE(events.empty());
    scene.RunFrame(0.01f);
    // The second 0.01 s completes a physics step, yet no step or update is listed: a marked object
    // gets no more of these hooks. The entry also shows that the parent can still be read while
    // its child is swept.
    EXPECT_EQ(events, (Events{"Lid.destroyed under Box"}));
    EXPECT_TRUE(scene.Roots().empty());
}

TEST_F(SceneTest, DelayedDestroyCountsGameSeconds) {
    SceneObject& spark = scene.CreateObject("Spark");
    Ref<SceneObject> ref(&spark);
    scene.Destroy(spark, 1.0f);
    scene.SetTimeScale(0.5f);
    DriverOptions run;
    run.frames = 19;
    run.frameTime = 0.1f;
    // 19 frames of 0.1 s at half speed stop just short of the delay of 1 game second; the 20th
    // frame reaches it.
    RunFrames(scene, run);  // 0.95 game seconds
    EXPECT_TRUE(ref);
    run.frames = 1;
    RunFrames(scene, run);
    EXPECT_FALSE(ref);
}

TEST_F(SceneTest, UnloadKeepsObjectsMarkedToSurvive) {
    SceneObject& music = scene.CreateObject("MusicPlayer");
    scene.KeepAcrossLoads(music);
    scene.CreateObject("Toaster");
    scene.CreateTemplate("Bomb");
    scene.Unload();
    EXPECT_EQ(scene.ObjectCount(), 1u);
    // Comparing addresses shows that the survivor is the same object and not a copy, so references
    // to it stay good.
    EXPECT_EQ(scene.Find("MusicPlayer"), &music);
    // Templates go with the unload too, though they are not part of the object count.
    EXPECT_EQ(scene.FindTemplate("Bomb"), nullptr);
}

TEST_F(SceneTest, LookupsByTypeWalkChildrenParentsAndTheScene) {
    SceneObject& car = scene.CreateObject("Car");
    SceneObject& body = scene.CreateObject("Body", &car);
    SceneObject& wheel = scene.CreateObject("Wheel", &body);
    SceneObject& spare = scene.CreateObject("Spare", &body);
    Hooks& wheelHooks = Add(wheel);
    Hooks& spareHooks = Add(spare);
    spare.SetActive(false);

    // The search goes deeper than direct children: the wheel is a grandchild of the car.
    EXPECT_EQ(car.GetBehaviourInChildren<Hooks>(), &wheelHooks);
    EXPECT_EQ(car.GetBehavioursInChildren<Hooks>().size(), 1u);
    EXPECT_EQ(car.GetBehavioursInChildren<Hooks>(true).size(), 2u);
    // The search upwards begins at the object itself, so the wheel finds its own behaviour, while
    // the body, with none on itself or the car, gets null.
    EXPECT_EQ(wheel.GetBehaviourInParent<Hooks>(), &wheelHooks);
    EXPECT_EQ(body.GetBehaviourInParent<Hooks>(), nullptr);
    EXPECT_EQ(scene.FindAll<Hooks>(), (std::vector<Hooks*>{&wheelHooks}));
    // Passing true includes behaviours on switched-off objects, here the one on the spare.
    EXPECT_EQ(scene.FindAll<Hooks>(true), (std::vector<Hooks*>{&wheelHooks, &spareHooks}));
    // A leading slash makes the path start at the roots; FindChild below takes one relative to the
    // object.
    EXPECT_EQ(scene.Find("/Car/Body/Spare"), &spare);
    EXPECT_EQ(car.FindChild("Body/Wheel"), &wheel);
    EXPECT_EQ(wheel.Path(), "/Car/Body/Wheel");
}

TEST_F(SceneTest, LayersByNameAndIndex) {
    scene.SetLayerName(8, "Parts");
    SceneObject& o = scene.CreateObject("Screw");
    EXPECT_EQ(o.LayerName(), "Default");
    EXPECT_TRUE(o.SetLayer(std::string_view("Parts")));
    EXPECT_EQ(o.Layer(), 8);
    // An unknown name is reported through the return value, whereas an index out of range writes
    // an error line. Both leave the layer at 8.
    EXPECT_FALSE(o.SetLayer(std::string_view("Nope")));
    o.SetLayer(40);
    EXPECT_EQ(o.Layer(), 8);
    EXPECT_EQ(Log::Count("Layer 40 out of range", true), 1u);
}

}  // namespace
}  // namespace tf
