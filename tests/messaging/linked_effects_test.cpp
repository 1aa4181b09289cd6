// Linked effects: delayed emitters, scrolling textures, swapped materials, animated values,
// timers and values written into other behaviours' fields.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "camera/touch_anim.h"
#include "core/game_manager.h"
#include "messaging/linked_animator.h"
#include "messaging/linked_material.h"
#include "messaging/linked_sound.h"
#include "messaging/linked_texture.h"
#include "messaging/linked_timer.h"
#include "messaging/linked_variable.h"
#include "messaging/message_filter.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "platform/audio/audio.h"
#include "platform/render/animation.h"
#include "platform/render/particles.h"
#include "platform/render/renderer.h"
#include "platform/scene/log.h"
#include "platform/storage/preferences.h"
#include "support/scene_fixture.h"

namespace tf {
namespace {

// Seconds of one frame. The waits below are whole multiples or leave a margin: 0.1 s is five
// frames, and a check at 0.45 sits well clear of events at 0.3 and 0.5.
constexpr float kStep = 0.02f;

// Fills the clip with one constant non-zero sample, so its length is all that matters: Hum(5)
// holds 5 * 8000 = 40000 samples and outlasts the waits in the sound tests. A fraction of a sample
// is cut off.
std::shared_ptr<const AudioClip> Hum(float seconds) {
    auto clip = std::make_shared<AudioClip>();
    clip->name = "hum";
    clip->sampleRate = 8000;
    clip->samples.assign(static_cast<std::size_t>(seconds * 8000), 1000);
    return clip;
}

// Hears the linked values and timer calls that reach its object.
class Heard : public Behaviour {
public:
    std::vector<float> numbers;  // OnLinkedVariable, OnLinkedRotation
    std::vector<std::string> calls;
    float gauge = 0;    // a number field that LinkedVariable writes
    int notches = 0;    // a whole-number field
    std::string label;  // not a number

    // This and OnLinkedRotation append to one list, so a test sees values in the order they came
    // but must know from its own setup which message brought them.
    void OnLinkedVariable(float v) { numbers.push_back(v); }
    void OnLinkedRotation(float v) { numbers.push_back(v); }
    void Ping() { calls.push_back("Ping"); }
    // Puts the argument into the recorded text, so one comparison checks both that the call came
    // and which flag it carried.
    void Flip(bool on) { calls.push_back(on ? "Flip=true" : "Flip=false"); }

    // The linked behaviours reach this class by these strings: LinkedVariable looks up a field
    // name, a timer call or a message looks up a handler. Renaming one here without changing the
    // tests breaks the lookup. The text field `label` is registered on purpose, so that a test can
    // name a field that exists but holds no number.
    static void Reflect(TypeBuilder& t) {
        t.Field<&Heard::gauge>("gauge");
        t.Field<&Heard::notches>("notches");
        t.Field<&Heard::label>("label");
        t.Handler<&Heard::OnLinkedVariable>(msg::OnLinkedVariable);
        t.Handler<&Heard::OnLinkedRotation>(msg::OnLinkedRotation);
        t.Handler<&Heard::Ping>("Ping");
        t.Handler<&Heard::Flip>("Flip");
    }
};

class LinkedEffectsTest : public SceneFixture {
protected:
    void Frame() { scene.RunFrame(kStep); }
    // Frames until game time reaches `t` seconds.
    void RunUntil(double t) {
        // Stops in the first frame at or after `t`. The small tolerance absorbs rounding in the
        // summed frame times; without it a time a hair below `t` would cost an extra frame.
        while (scene.GetTime().time < t - 1e-6)
            Frame();
    }
    AudioSource& AddSound(SceneObject& o) {
        AudioSource& s = o.AddBehaviour<AudioSource>();
        s.clip = AssetRef<AudioClip>{"hum", Hum(5)};
        // Keeps the source silent until something starts it, so IsPlaying() turning true can be
        // credited to the behaviour under test.
        s.playOnAwake = false;
        return s;
    }
    // A material's place in `ms` becomes its slot index. The renderer shares the given pointers,
    // which lets a test check afterwards whether the original was changed. Null entries are not
    // allowed, since the name is read from each.
    MeshRenderer& AddRenderer(SceneObject& o, std::vector<std::shared_ptr<const Material>> ms) {
        MeshRenderer& r = o.AddBehaviour<MeshRenderer>();
        for (auto& m : ms)
            r.materials.push_back(AssetRef<Material>{m->name, m});
        return r;
    }
    static std::shared_ptr<Material> Named(std::string name) {
        auto m = std::make_shared<Material>();
        m->name = std::move(name);
        return m;
    }
};

// ---- LinkedSound and ParticleLinked -------------------------------------------------

TEST_F(LinkedEffectsTest, SoundDelaysOverlapAndThePendingStartIsNotCancelled) {
    SceneObject& radio = scene.CreateObject("Radio");
    // The source sits on a child, so the message sent to the parent has to reach it through
    // LinkedSound.
    AudioSource& speaker = AddSound(scene.CreateObject("Speaker", &radio));
    LinkedSound& sound = radio.AddBehaviour<LinkedSound>();
    sound.emitterOnDelay = 1;
    Frame();
    speaker.Play();  // already sounding, so the stop at 0.5 shows
    double t0 = scene.GetTime().time;

    // Schedules the start for t0 + 1. The switch-off at 0.5 acts without a delay and leaves this
    // start pending.
    Send(radio, msg::OnLinkedTouch, true);
    EXPECT_TRUE(sound.on);  // at once, before the delay
    RunUntil(t0 + 0.5);
    Send(radio, msg::OnLinkedTouch, false);
    EXPECT_FALSE(sound.on);
    Frame();
    EXPECT_FALSE(speaker.IsPlaying()) << "stopped at 0.5";
    RunUntil(t0 + 0.9);
    EXPECT_FALSE(speaker.IsPlaying());
    RunUntil(t0 + 1.1);
    EXPECT_TRUE(speaker.IsPlaying()) << "the start pending since 0 still comes at 1";
    // The flag follows the last message, not the speaker: it stays off although the delayed start
    // has just made the speaker sound.
    EXPECT_FALSE(sound.on);
}

// Covers which sources a delayed start reaches: one on the object itself, one on a child added
// while the delay runs, and not one on an inactive child.
TEST_F(LinkedEffectsTest, EmittersAreFoundWhenTheDelayEndsOnSwitchedOnObjectsOnly) {
    SceneObject& radio = scene.CreateObject("Radio");
    AudioSource& own = AddSound(radio);
    SceneObject& off = scene.CreateObject("Off", &radio);
    AudioSource& hidden = AddSound(off);
    off.SetActive(false);
    LinkedSound& sound = radio.AddBehaviour<LinkedSound>();
    sound.emitterOnDelay = 0.2f;
    Frame();

    Send(radio, msg::OnLinkedTouch, true);
    Send(radio, msg::OnLinkedTouch, true);  // repeats the state: nothing more
    // Created after both messages but before the 0.2 s are over. A list of sources gathered when
    // the message arrived would miss it.
    AudioSource& late = AddSound(scene.CreateObject("Late", &radio));
    RunUntil(scene.GetTime().time + 0.3);
    EXPECT_TRUE(own.IsPlaying());
    EXPECT_TRUE(late.IsPlaying()) << "added during the delay";
    EXPECT_FALSE(hidden.IsPlaying());
}

struct LooseCase {
    // True makes coming loose start the effect, false makes it stop the effect.
    bool negateTinkerfall;
    // The state expected once the delay has passed, and kept from then on.
    bool playingAfter;
};

class ParticleLooseTest : public LinkedEffectsTest,
                          public ::testing::WithParamInterface<LooseCase> {};

// Runs once per LooseCase. Coming loose sets the final state and clears canOn, after which switch
// messages have no effect.
TEST_P(ParticleLooseTest, ComingLooseSwitchesOnceForGood) {
    SceneObject& kettle = scene.CreateObject("Kettle");
    ParticleSystem& steam = scene.CreateObject("Steam", &kettle).AddBehaviour<ParticleSystem>();
    steam.playOnAwake = false;
    ParticleLinked& effect = kettle.AddBehaviour<ParticleLinked>();
    effect.emitterOnDelay = 0.5f;
    effect.negateTinkerfall = GetParam().negateTinkerfall;
    Frame();
    // The steam must already be running here, or the stop that follows could not be seen. The wait
    // of 0.6 s passes the 0.5 s start delay.
    if (!GetParam().negateTinkerfall) {
        Send(kettle, msg::OnLinkedTouch, true);
        RunUntil(scene.GetTime().time + 0.6);
        ASSERT_TRUE(steam.IsPlaying());
    }

    Send(kettle, msg::OnLinkedDisassemble, DisassembleState::InProgress);
    EXPECT_FALSE(effect.canOn);
    // At 0.3 s both cases are silent for different reasons: the start still has 0.2 s to wait,
    // while the stop has already acted. The next 0.3 s bring the total to 0.6, past the delay, and
    // the cases part.
    RunUntil(scene.GetTime().time + 0.3);
    EXPECT_FALSE(steam.IsPlaying()) << "a start waits its delay, a stop (no delay) does not";
    RunUntil(scene.GetTime().time + 0.3);
    EXPECT_EQ(steam.IsPlaying(), GetParam().playingAfter);
    // Later switch messages are ignored.
    Send(kettle, msg::OnLinkedTouch, !GetParam().playingAfter);
    // Waits out the full start delay again, so that a wrongly accepted switch-on would have time
    // to show.
    RunUntil(scene.GetTime().time + 0.6);
    EXPECT_EQ(steam.IsPlaying(), GetParam().playingAfter);
}

INSTANTIATE_TEST_SUITE_P(Negate, ParticleLooseTest,
                         ::testing::Values(LooseCase{true, true}, LooseCase{false, false}));

// ---- LinkedTexture --------------------------------------------------------------------

TEST_F(LinkedEffectsTest, TextureScrollsByTheChangeAndTheFirstValueMovesNothing) {
    SceneObject& belt = scene.CreateObject("Belt");
    auto shared = Named("belt");
    shared->SetTextureOffset("_BumpMap", Vec2(0));  // followed; _DetailAlbedoMap is absent
    // The belt is in slot 1 and slot 0 holds a bystander, so writing to the wrong slot is noticed.
    MeshRenderer& r = AddRenderer(belt, {Named("frame"), shared});
    LinkedTexture& tex = belt.AddBehaviour<LinkedTexture>();
    tex.linkedTranslationDirection = Vec2(0.01f, 0);
    tex.linkedScaleDirection = Vec2(0, 0.001f);
    tex.materialIndex = 1;
    Frame();

    // Sets the starting point for later differences and moves nothing itself. The next value, 120,
    // is a change of 90: the offset becomes 90 * 0.01 = 0.9 and the vertical scale 1 + 90 * 0.001
    // = 1.09.
    Send(belt, msg::OnLinkedRotation, 30.0f);
    Send(belt, msg::OnLinkedMovement, 500.0f);  // not its mode
    EXPECT_EQ(r.SharedMaterial(1)->MainTextureOffset(), Vec2(0)) << "the first value only";
    Send(belt, msg::OnLinkedRotation, 120.0f);
    // The last check reads through this same reference, so later changes must go into the
    // renderer's existing copy and not into a fresh one for each message.
    const Material& m = *r.SharedMaterial(1);
    EXPECT_NEAR(m.MainTextureOffset().x, 0.9f, 1e-5f);
    EXPECT_NEAR(m.GetTextureOffset("_BumpMap").x, 0.9f, 1e-5f);
    EXPECT_FALSE(m.HasTexture("_DetailAlbedoMap"));
    EXPECT_NEAR(m.MainTextureScale().y, 1.09f, 1e-5f);
    EXPECT_EQ(shared->MainTextureOffset(), Vec2(0)) << "the shared material is left alone";
    EXPECT_EQ(r.SharedMaterial(0)->MainTextureOffset(), Vec2(0));

    // The change is -20, so the offset goes from 0.9 to 0.9 - 0.2 = 0.7.
    Send(belt, msg::OnLinkedRotation, 100.0f);  // back by 20
    EXPECT_NEAR(m.MainTextureOffset().x, 0.7f, 1e-5f);
}

// A refused value must leave no trace: neither in the offset nor in the remembered value that the
// next difference is taken from.
TEST_F(LinkedEffectsTest, TextureRefusesANonFiniteValueAndStopsWhenItsPartIsOff) {
    SceneObject& dial = scene.CreateObject("Dial");
    MeshRenderer& r = AddRenderer(dial, {Named("dial")});
    Disassemble& part = dial.AddBehaviour<Disassemble>();
    LinkedTexture& tex = dial.AddBehaviour<LinkedTexture>();
    tex.linkedMovementMode = LinkedMovementMode::Translation;
    tex.linkedTranslationDirection = Vec2(1, 0);
    Frame();

    Send(dial, msg::OnLinkedMovement, 0.0f);
    Send(dial, msg::OnLinkedMovement, std::nanf(""));
    // Sent twice to show that the error line is written once and not per message.
    Send(dial, msg::OnLinkedMovement, std::nanf(""));
    EXPECT_EQ(Log::Count("LinkedTexture on /Dial: value is not a number", true), 1u);
    // Measured from the 0 sent before the bad values, giving 0.25. Had NaN been remembered as the
    // last value, this difference would be NaN too.
    Send(dial, msg::OnLinkedMovement, 0.25f);
    EXPECT_NEAR(r.SharedMaterial(0)->MainTextureOffset().x, 0.25f, 1e-6f);

    // Set directly on the field, without a message: LinkedTexture has to look at the part's state
    // when a value arrives. An accepted 0.75 would have moved the offset to 0.75.
    part.disassembleState = DisassembleState::Disassembled;
    Send(dial, msg::OnLinkedMovement, 0.75f);
    EXPECT_NEAR(r.SharedMaterial(0)->MainTextureOffset().x, 0.25f, 1e-6f);
}

// ---- LinkedMaterial -------------------------------------------------------------------

TEST_F(LinkedEffectsTest, MaterialSwapsItsSlotOnAnyPartState) {
    SceneObject& cover = scene.CreateObject("Cover");
    auto first = Named("first");
    auto burnt = Named("burnt");
    MeshRenderer& r = AddRenderer(cover, {first, Named("second")});
    LinkedMaterial& swap = cover.AddBehaviour<LinkedMaterial>();
    swap.materialIndex = 1;
    swap.setMaterial = AssetRef<Material>{"burnt", burnt};
    Frame();

    // InProgress is enough to swap, and Disassembled below swaps again, so the material does not
    // wait for the part to come off completely.
    Send(cover, msg::OnLinkedDisassemble, DisassembleState::InProgress);
    EXPECT_EQ(r.SharedMaterial(1), burnt);
    EXPECT_EQ(r.SharedMaterial(0), first);

    swap.setMaterial = {};  // none: the slot is emptied
    Send(cover, msg::OnLinkedDisassemble, DisassembleState::Disassembled);
    EXPECT_EQ(r.SharedMaterial(1), nullptr);
    // The slot is emptied, not removed; removing it would shift the indices of any slots behind
    // it.
    EXPECT_EQ(r.MaterialCount(), 2u);
    EXPECT_EQ(Log::ErrorCount(), 0u);
}

// Two refusals side by side: a bad index is logged, while an object that carries a TouchAnim is
// skipped silently.
TEST_F(LinkedEffectsTest, MaterialOutOfRangeOrUnderAHighlightChangesNothing) {
    auto burnt = Named("burnt");
    SceneObject& far = scene.CreateObject("Far");
    MeshRenderer& farRenderer = AddRenderer(far, {Named("only")});
    LinkedMaterial& farSwap = far.AddBehaviour<LinkedMaterial>();
    farSwap.materialIndex = 1;  // one past the end would append
    farSwap.setMaterial = AssetRef<Material>{"burnt", burnt};

    SceneObject& lit = scene.CreateObject("Lit");
    auto own = Named("own");
    MeshRenderer& litRenderer = AddRenderer(lit, {own});
    // Its presence on the same object is what blocks the swap; the slot and the material are
    // otherwise valid.
    lit.AddBehaviour<TouchAnim>();
    lit.AddBehaviour<LinkedMaterial>().setMaterial = AssetRef<Material>{"burnt", burnt};
    Frame();

    Send(far, msg::OnLinkedDisassemble, DisassembleState::Disassembled);
    EXPECT_EQ(farRenderer.MaterialCount(), 1u);
    EXPECT_EQ(Log::Count("LinkedMaterial on /Far: material index 1 is outside", true), 1u);

    Send(lit, msg::OnLinkedDisassemble, DisassembleState::Disassembled);
    EXPECT_EQ(litRenderer.SharedMaterial(0), own);
    // Still the one error from Far, so Lit added none.
    EXPECT_EQ(Log::ErrorCount(), 1u);
}

// ---- LinkedAnimator -------------------------------------------------------------------

TEST_F(LinkedEffectsTest, AnimatorBroadcastsItsAnimatedValueThroughAFilter) {
    SceneObject& lever = scene.CreateObject("Lever");
    AnimationPlayer& player = lever.AddBehaviour<AnimationPlayer>();
    AnimationClip clip;
    clip.name = "Swing";
    AnimationTrack track;
    track.property = "LinkedAnimator.var1";
    // Keys are time, value and the two slopes. Rising from 0 to 10 in 1 s with slope 10 at both
    // ends gives 10 * t, or 0.2 a frame.
    track.curve = AnimationCurve({{0, 0, 10, 10}, {1, 10, 10, 10}});  // a straight line
    clip.curves.push_back(track);
    player.clips.push_back(clip);
    LinkedAnimator& animator = lever.AddBehaviour<LinkedAnimator>();
    SceneObject& link = scene.CreateObject("Link");
    MessageFilter& filter = link.AddBehaviour<MessageFilter>();
    // The filter lets OnLinkedAnimate in and passes it on as OnLinkedRotation. Heard has no
    // handler for the first name, so a recorded number proves the translation took place.
    filter.allowMessages = {"OnLinkedAnimate"};
    filter.translateMessages = {"OnLinkedRotation"};
    Heard& heard = scene.CreateObject("Needle").AddBehaviour<Heard>();
    filter.listeners = {Ref<SceneObject>(&heard.Owner())};
    // The empty reference comes first on purpose: it must be skipped without ending the broadcast
    // before the real listener.
    animator.listeners = {Ref<SceneObject>(), Ref<SceneObject>(&link)};

    for (int i = 0; i < 25; ++i)
        Frame();
    ASSERT_EQ(heard.numbers.size(), 25u) << "one value a frame";
    // The value sent is the one animated in the same frame; one from the frame before would be off
    // by about 0.2.
    EXPECT_NEAR(heard.numbers.back(), animator.var1, 1e-6f);
    // 25 frames are 0.5 s, where the line reads about 5. The bound of 4 leaves room for a few
    // frames of lag at the start.
    EXPECT_GT(heard.numbers.back(), 4.0f);
}

// ---- LinkedTimer ----------------------------------------------------------------------

TEST_F(LinkedEffectsTest, TimerFiresItsBoundCallsOnceOrRepeating) {
    Heard& heard = scene.CreateObject("Target").AddBehaviour<Heard>();
    SceneObject& clock = scene.CreateObject("Clock");
    LinkedTimer& once = clock.AddBehaviour<LinkedTimer>();
    once.repeat = false;
    once.timerDuration = 0.6f;
    // With TimerArgument::Flag the handler gets the final `true`, and the number 0 before it goes
    // unused, hence the recorded "Flip=true".
    TimerCall flip{Ref<SceneObject>(&heard.Owner()), "Flip", TimerArgument::Flag, 0, true};
    TimerCall nobody{Ref<SceneObject>(), "Ping"};
    // The call without a target and the one with an unknown name are passed over: the valid call
    // still fires and no error is logged.
    once.timerAction = {flip, nobody, {Ref<SceneObject>(&heard.Owner()), "NoSuchCall"}};

    SceneObject& ticker = scene.CreateObject("Ticker");
    LinkedTimer& repeating = ticker.AddBehaviour<LinkedTimer>();
    // This timer waits for the StartTimer message, while the one on Clock starts by itself.
    repeating.autoStart = false;
    repeating.timerDuration = 0.1f;
    // The first firing comes after timerDuration and later ones follow at this period: 0.1, 0.3,
    // 0.5. The checks at 0.45 and 0.55 fall on either side of the third.
    repeating.repeatDuration = 0.2f;
    repeating.timerAction = {{Ref<SceneObject>(&heard.Owner()), "Ping"}};

    Frame();
    Send(ticker, MessageName("StartTimer"));
    double t0 = scene.GetTime().time;
    RunUntil(t0 + 0.45);
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"Ping", "Ping"}));  // 0.1, 0.3
    RunUntil(t0 + 0.55);
    EXPECT_EQ(heard.calls.size(), 3u) << "0.5";
    // Cancels the firing due at 0.7 and those after it. The timer on Clock is untouched and still
    // delivers its Flip.
    Send(ticker, MessageName("StopTimer"));
    RunUntil(t0 + 2);
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"Ping", "Ping", "Ping", "Flip=true"}));
    EXPECT_EQ(Log::ErrorCount(), 0u);
}

// A period of 0 cannot repeat, so the timer keeps its first firing, reports the period once and
// stops there.
TEST_F(LinkedEffectsTest, TimerWithoutARepeatPeriodFiresOnceWithAnErrorLine) {
    Heard& heard = scene.CreateObject("Target").AddBehaviour<Heard>();
    LinkedTimer& timer = scene.CreateObject("Clock").AddBehaviour<LinkedTimer>();
    timer.timerAction = {{Ref<SceneObject>(&heard.Owner()), "Ping"}};  // repeat, period 0
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_EQ(heard.calls.size(), 1u);
    EXPECT_EQ(Log::Count("LinkedTimer on /Clock: repeatDuration must be above 0", true), 1u);

    // Starts do not replace one another: two calls before the next frame add two firings, 1 + 2 =
    // 3.
    timer.StartTimer();  // each start adds a firing of its own
    timer.StartTimer();
    Frame();
    EXPECT_EQ(heard.calls.size(), 3u);
}

// ---- LinkedVariable -------------------------------------------------------------------

TEST_F(LinkedEffectsTest, VariableMapsTheSourceRangeOntoTheField) {
    Heard& target = scene.CreateObject("Gauge").AddBehaviour<Heard>();
    SceneObject& knob = scene.CreateObject("Knob");
    LinkedVariable& var = knob.AddBehaviour<LinkedVariable>();
    var.linkedCondition = LinkedCondition::Rotation;
    var.targetObj = &target.Owner();
    var.componentName = "Heard";
    var.variableName = "gauge";
    var.maxSource = 90;
    var.variableMax = 1;
    // The target is also the listener, so one message is checked along both paths: the field write
    // in `gauge` and the broadcast in `numbers`.
    var.listeners = {Ref<SceneObject>(&target.Owner())};
    Frame();

    struct Case {
        float in, out;
    };
    // Source 0 to 90 maps onto 0 to 1: 45 gives 45 / 90 = 0.5, while 120 and -10 lie outside and
    // are held at the ends, 1 and 0.
    for (Case c : {Case{45, 0.5f}, Case{120, 1}, Case{-10, 0}}) {
        Send(knob, msg::OnLinkedRotation, c.in);
        EXPECT_FLOAT_EQ(target.gauge, c.out) << c.in;
        EXPECT_FLOAT_EQ(target.numbers.back(), c.out) << c.in;
    }
    Send(knob, msg::OnLinkedMovement, 45.0f);  // not its condition
    // Three from the loop and none from the movement, so a message of the wrong kind does not
    // reach the listeners either.
    EXPECT_EQ(target.numbers.size(), 3u);

    // The field is switched between messages, so the lookup has to follow the new name. 31 / 90 *
    // 10 is about 3.44, stored as 3.
    var.variableName = "notches";  // a whole-number field is rounded
    var.variableMax = 10;
    Send(knob, msg::OnLinkedRotation, 31.0f);
    EXPECT_EQ(target.notches, 3);
    EXPECT_EQ(Log::ErrorCount(), 0u);
}

// Failing to write the field must not silence the broadcast: the mapped value still goes to the
// listeners.
TEST_F(LinkedEffectsTest, VariableLogsAMissingFieldAndTheListenersStillHear) {
    Heard& target = scene.CreateObject("Gauge").AddBehaviour<Heard>();
    LinkedVariable& var = scene.CreateObject("Knob").AddBehaviour<LinkedVariable>();
    var.targetObj = &target.Owner();
    var.componentName = "Heard";
    var.variableName = "pressure";
    var.maxSource = 2;
    var.variableMax = 1;
    var.listeners = {Ref<SceneObject>(&target.Owner())};
    Frame();

    // With a source range up to 2, the values 1 and 2 map to 0.5 and 1. Both fail to find the
    // field, but the error is logged once.
    Send(var.Owner(), msg::OnLinkedMovement, 1.0f);
    Send(var.Owner(), msg::OnLinkedMovement, 2.0f);
    EXPECT_EQ(target.numbers, (std::vector<float>{0.5f, 1}));
    EXPECT_EQ(Log::Count("LinkedVariable on /Knob: no number field Heard.pressure on /Gauge", true),
              1u)
        << "once, not every frame of a drag";

    // This field exists but holds text. It counts as no number field and is left alone, while the
    // listeners get their third value.
    var.variableName = "label";
    var.componentName = "Heard";
    Send(var.Owner(), msg::OnLinkedMovement, 1.0f);
    EXPECT_EQ(target.numbers.size(), 3u);
    EXPECT_EQ(target.label, "");
}

// Unlike a missing field, a range of no width leaves no value to pass on, so neither the field nor
// the listeners get anything.
TEST_F(LinkedEffectsTest, VariableRefusesEqualSourceEnds) {
    Heard& target = scene.CreateObject("Gauge").AddBehaviour<Heard>();
    // Lies outside the mapped range that ends at 1, so a write of a mapped value would show.
    target.gauge = 7;
    LinkedVariable& var = scene.CreateObject("Knob").AddBehaviour<LinkedVariable>();
    var.targetObj = &target.Owner();
    var.componentName = "Heard";
    var.variableName = "gauge";
    // Dividing by the width 3 - 3 = 0 makes the input 3 a 0 / 0, which is NaN, and the input 5 a 2
    // / 0, which is infinite. The loop tries both, and they share one error line.
    var.minSource = var.maxSource = 3;
    var.variableMax = 1;
    var.listeners = {Ref<SceneObject>(&target.Owner())};
    Frame();

    for (float v : {3.0f, 5.0f})
        Send(var.Owner(), msg::OnLinkedMovement, v);
    EXPECT_EQ(target.gauge, 7) << "no NaN written";
    EXPECT_TRUE(target.numbers.empty());
    EXPECT_EQ(Log::Count("LinkedVariable on /Knob: value is not a number", true), 1u);
}

}  // namespace
}  // namespace tf
