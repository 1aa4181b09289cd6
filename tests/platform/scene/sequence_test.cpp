/*
 * Checks sequences, which are coroutines owned by a behaviour, and calls delayed by name. A
 * sequence marks its progress with the current frame number, so a test can run a known number of
 * frames and compare the exact frame in which each wait ended. Delayed calls reach handlers
 * registered by name, and these just count. The fixture creates the owner and hands it the list of
 * marks before a test starts anything, because the first part of a sequence runs during the call
 * that starts it.
 */
#include <gtest/gtest.h>

#include "platform/scene/log.h"
#include "platform/scene/scene.h"

namespace tf {
namespace {

using Steps = std::vector<std::string>;

// Writes its steps as "<label>@<frame>" so that tests can check when each ran.
class Sequencer : public Behaviour {
public:
    // Must be set before a sequence starts, since Mark uses it without a check.
    Steps* steps = nullptr;
    int timerCalls = 0;
    int tickCalls = 0;

    void Mark(const std::string& label) {
        // The count is 0 until the first frame runs, so "@0" means the code ran during
        // StartSequence itself.
        steps->push_back(label + "@" + std::to_string(GetScene().GetTime().frameCount));
    }
    Sequence GameThenReal() {
        Mark("start");
        co_await seconds(0.5f);
        Mark("game");
        co_await real_seconds(0.5f);
        Mark("real");
    }
    Sequence EndOfFrameTwice() {
        co_await end_of_frame();
        Mark("end");
        co_await end_of_frame();
        Mark("end");
    }
    Sequence ZeroSeconds() {
        Mark("zero-start");
        co_await seconds(0);
        Mark("zero");
        co_await next_frame();
        Mark("next");
    }
    Sequence Steps3() {
        for (int i = 0; i < 3; ++i) {
            co_await next_physics_step();
            Mark("step");
        }
    }
    // Keeps the pointer and reads the flag anew at each check, so the flag has to outlive the
    // sequence.
    Sequence WaitFlag(const bool* flag) {
        co_await until([flag] { return *flag; });
        Mark("flag");
    }
    // Has no end of its own; it runs until it is stopped or its owner is destroyed.
    Sequence Forever() {
        for (;;) {
            co_await seconds(1);
            Mark("tick");
        }
    }

    void OnTimer() { ++timerCalls; }
    void OnTick() { ++tickCalls; }
    // Takes a value, which a delayed call cannot supply; it serves to provoke the error line.
    void OnValued(float) {}
    static void Reflect(TypeBuilder& t) {
        t.Handler<&Sequencer::OnTimer>("OnTimer");
        t.Handler<&Sequencer::OnTick>("OnTick");
        t.Handler<&Sequencer::OnValued>("OnValued");
    }
};

class SequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetEcho(false);
        Log::Clear();
        owner = &scene.CreateObject("Clock");
        seq = &owner->AddBehaviour<Sequencer>();
        seq->steps = &steps;
    }
    void TearDown() override { Log::SetEcho(true); }
    void Frames(int n, float dt = 0.1f) {
        for (int i = 0; i < n; ++i)
            scene.RunFrame(dt);
    }
    Scene scene;
    SceneObject* owner = nullptr;
    Sequencer* seq = nullptr;
    Steps steps;
};

TEST_F(SequenceTest, FirstStepRunsAtOnceAndGameTimeSlowsUnderTheTimeScale) {
    scene.SetTimeScale(0.1f);
    seq->StartSequence(seq->GameThenReal());
    EXPECT_EQ(steps, (Steps{"start@0"}));
    // 0.5 game seconds at a tenth of the speed: 50 frames of 0.1 real seconds.
    Frames(49);
    EXPECT_EQ(steps.size(), 1u);
    // Each frame adds 0.01 game seconds, so the 50th one completes the half second. The wait in
    // real seconds starts counting from here.
    Frames(1);
    EXPECT_EQ(steps.back(), "game@50");
    // Real seconds ignore the time scale: 5 frames.
    Frames(4);
    EXPECT_EQ(steps.size(), 2u);
    Frames(1);
    EXPECT_EQ(steps.back(), "real@55");
    // A sequence that has run to its end is no longer counted.
    EXPECT_EQ(scene.Sequences().Running(), 0u);
}

TEST_F(SequenceTest, ZeroSecondsAndNextFrameWaitForALaterFrame) {
    seq->StartSequence(seq->ZeroSeconds());
    Frames(2);
    EXPECT_EQ(steps, (Steps{"zero-start@0", "zero@1", "next@2"}));
    // Waits begun inside a frame resume in the next one, not the same.
}

TEST_F(SequenceTest, EndOfFrameRunsAfterUpdatesOfTheSameFrame) {
    seq->StartSequence(seq->EndOfFrameTwice());
    Frames(2);
    // The second wait begins at the end of frame 1 and must not be satisfied by that same end of
    // frame.
    EXPECT_EQ(steps, (Steps{"end@1", "end@2"}));
}

TEST_F(SequenceTest, PhysicsStepsAndConditions) {
    bool flag = false;
    seq->StartSequence(seq->Steps3());
    seq->StartSequence(seq->WaitFlag(&flag));  // several at once per owner
    Frames(1, 0.05f);                          // two physics steps of 0.02 s
    EXPECT_EQ(steps, (Steps{"step@1", "step@1"}));
    flag = true;
    Frames(1, 0.02f);
    // The 0.01 s left from the first frame plus 0.02 s gives one more step, the third and last.
    // Its mark comes before the flag's because physics steps run ahead of the check of conditions.
    EXPECT_EQ(steps, (Steps{"step@1", "step@1", "step@2", "flag@2"}));
}

TEST_F(SequenceTest, SequencesEndWithTheirOwnerAndRunWhileItIsSwitchedOff) {
    seq->StartSequence(seq->Forever());
    seq->SetEnabled(false);
    Frames(10);  // one game second
    // Switching the behaviour off does not pause its sequences; the second of waiting passes as
    // usual.
    EXPECT_EQ(steps, (Steps{"tick@10"}));
    scene.Destroy(*owner);
    // Long enough for three more ticks if the sequence had survived its owner.
    Frames(30);
    EXPECT_EQ(steps.size(), 1u);
    EXPECT_EQ(scene.Sequences().Running(), 0u);
}

TEST_F(SequenceTest, StopEndsSequencesOfOneBehaviour) {
    seq->StartSequence(seq->Forever());
    Frames(10);
    seq->StopSequences();
    Frames(20);
    EXPECT_EQ(steps, (Steps{"tick@10"}));
}

using DelayedCallTest = SequenceTest;

TEST_F(DelayedCallTest, OnceRepeatingAndCancelByName) {
    // The call is due at 0.25 s, between two frames, so it runs in the third, at 0.3 s. The
    // repeating one is due at 0.1 s and then at 0.3 s.
    seq->Invoke("OnTimer", 0.25f);
    seq->InvokeRepeating("OnTick", 0.1f, 0.2f);
    Frames(2);  // 0.2 s
    EXPECT_EQ(seq->timerCalls, 0);
    EXPECT_EQ(seq->tickCalls, 1);
    Frames(1);  // 0.3 s
    EXPECT_EQ(seq->timerCalls, 1);
    EXPECT_EQ(seq->tickCalls, 2);
    EXPECT_TRUE(seq->IsInvoking("OnTick"));
    seq->CancelInvoke("OnTick");
    Frames(10);
    EXPECT_EQ(seq->timerCalls, 1);
    EXPECT_EQ(seq->tickCalls, 2);
    // The single call left the queue by running and the repeating one by being cancelled.
    EXPECT_EQ(scene.PendingInvokes(), 0u);
}

TEST_F(DelayedCallTest, GameTimeScalesAndPeriodsBelowOneFrameCatchUp) {
    scene.SetTimeScale(0.5f);
    seq->InvokeRepeating("OnTick", 0, 0.025f);
    Frames(1);  // 0.05 game seconds: due at 0 and 0.025 and 0.05
    // A call due exactly at the frame's time still runs in that frame, and one frame may make
    // several calls.
    EXPECT_EQ(seq->tickCalls, 3);
}

TEST_F(DelayedCallTest, APeriodOfZeroRunsOncePerFrame) {
    // Catching up with a period of zero would never finish within a frame, so such a call is
    // limited to one run per frame. A negative period, tried below, behaves the same.
    seq->InvokeRepeating("OnTick", 0, 0);
    Frames(5);
    EXPECT_EQ(seq->tickCalls, 5);
    seq->InvokeRepeating("OnTimer", 0, -1);
    Frames(3);
    EXPECT_EQ(seq->timerCalls, 3);
}

TEST_F(DelayedCallTest, CallsDieWithTheirBehaviourAndBadNamesAreReported) {
    seq->InvokeRepeating("OnTick", 0.1f, 0.1f);
    seq->Invoke("NoSuchOperation", 0);
    // This name is registered, but its handler needs a value, so it is refused like the unknown
    // one.
    seq->Invoke("OnValued", 0);
    Frames(1);
    EXPECT_EQ(
        Log::Count("Delayed call NoSuchOperation: Sequencer on /Clock has no such operation", true),
        1u);
    EXPECT_EQ(Log::Count("Delayed call OnValued", true), 1u);
    // Destroys the behaviour alone; its object stays, and the repeating call must still go.
    scene.Destroy(*seq);
    Frames(5);
    EXPECT_EQ(scene.PendingInvokes(), 0u);
}

}  // namespace
}  // namespace tf
