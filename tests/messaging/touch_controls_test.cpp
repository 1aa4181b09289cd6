/*
 * Sends touches, linked touches and slide distances to three kinds of switch behaviour and
 * compares what a lamp object hears with a written list. The shared fixture makes the lamp and
 * mutes the audio; a test then adds a switch, names the lamp as its listener and sends messages by
 * hand. Switch messages are noted with the game time, so a list checks order, number and timing at
 * once. Time moves on in frames of a quarter second, and replies to a sent message are read back
 * without running a frame. Timelines and slide sequences are tables of cases; the remaining tests
 * stand alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "messaging/button_slide_switch.h"
#include "messaging/button_switch.h"
#include "messaging/messages.h"
#include "platform/audio/audio.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"

namespace tf {
namespace {

// Writes down what a switch tells it, with the game time for switch messages.
class SwitchEar : public Behaviour {
public:
    // Both handlers write to this one list, so it also shows which came first, the distance or the
    // switch message.
    std::vector<std::string> heard;
    void OnLinkedTouch(bool on) {
        // Six decimals are printed and four characters kept: 1.5 becomes "1.500000" and then
        // "1.50". From 10 seconds on one decimal would be lost, so the cases stay below that.
        heard.push_back(std::string(on ? "on" : "off") + "@" +
                        std::to_string(GetScene().GetTime().time).substr(0, 4));
    }
    // Keeps three characters of the number, so 0.9 is noted as "d0.9"; distances that differ in
    // the second decimal can look alike.
    void OnLinkedMovement(float d) { heard.push_back("d" + std::to_string(d).substr(0, 3)); }
    static void Reflect(TypeBuilder& t) {
        t.Handler<&SwitchEar::OnLinkedTouch>(msg::OnLinkedTouch);
        t.Handler<&SwitchEar::OnLinkedMovement>(msg::OnLinkedMovement);
    }
};

using Heard = std::vector<std::string>;

class TouchControlsTest : public ::testing::Test {
protected:
    // The log is static and shared between tests, so it is emptied here; otherwise lines of an
    // earlier test would be counted by Log::Count. The scene is a member and already exists at
    // this point.
    void SetUp() override {
        Log::SetEcho(false);
        Log::Clear();
        AudioSystem::SetDefaultOptions(AudioOptions{AudioBackend::Silent});
        ear = &scene.CreateObject("Lamp").AddBehaviour<SwitchEar>();
    }
    void TearDown() override { Log::SetEcho(true); }
    // Needs `ear`, so it can be called only after SetUp. The empty entry stands first: a switch
    // that gave up on it would leave the lamp without messages.
    std::vector<Ref<SceneObject>> Listeners() {
        return {Ref<SceneObject>(), Ref<SceneObject>(&ear->Owner())};  // the empty one is skipped
    }
    // Runs frames of a quarter second until the game time reaches `t`.
    void RunTo(double t) {
        // The small slack keeps rounding in the summed time from costing an extra frame. A time
        // already reached runs no frame at all.
        while (scene.GetTime().time < t - 1e-9)
            scene.RunFrame(0.25f);
    }
    Scene scene;
    // Borrowed: the behaviour belongs to the lamp object in `scene`.
    SwitchEar* ear = nullptr;
};

// ---- ButtonSwitch: touches at given times, and what the lamp hears until 6 seconds

struct TimerCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must differ between cases.
    const char* name;
    // GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes
    // of the struct.
    friend void PrintTo(const TimerCase& c, std::ostream* os) { *os << c.name; }
    // Seconds from switching on until the button releases itself; with 0 it waits for the next
    // touch.
    float offTimer;
    // Once on, the button stays on: neither the timer nor a later touch releases it.
    bool singleShot;
    // A touch reports the state the button already has and does not flip it.
    bool singleState;
    bool startOn;
    // Must rise, because RunTo cannot go back in time.
    std::vector<double> touches;  // game times
    Heard heard;
};

class ButtonTimerTest : public TouchControlsTest,
                        public ::testing::WithParamInterface<TimerCase> {};

TEST_P(ButtonTimerTest, Timeline) {
    const TimerCase& c = GetParam();
    ButtonSwitch& button = scene.CreateObject("Button").AddBehaviour<ButtonSwitch>();
    button.offTimer = c.offTimer;
    button.singleShot = c.singleShot;
    button.singleState = c.singleState;
    button.isOn = c.startOn;
    button.touchListeners = Listeners();
    for (double t : c.touches) {
        RunTo(t);
        Send(button.Owner(), msg::OnTouch);
    }
    // The longest wait is a touch at 4 with a timer of 2, which ends at 6, so an unwanted release
    // would still be heard.
    RunTo(6);
    EXPECT_EQ(ear->heard, c.heard);
    // A release that was cancelled or already done must not leave a timed call behind in the
    // scene.
    EXPECT_EQ(scene.PendingInvokes(), 0u);
}

// In "EarlyTouchCancelsTheRelease" the touch at 1 plans a release for 3, but the touch at 2
// switches off first and nothing follows at 3. In "SingleStateOnPressesOnceMore" the touch at 1
// plans a call for 2, the touch at 1.5 adds none, and the call at 2 plans no other; the touch at 3
// starts afresh and is repeated at 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, ButtonTimerTest,
    ::testing::Values(
        TimerCase{"Toggles", 0, false, false, false, {1, 2}, {"on@1.00", "off@2.00"}},
        TimerCase{"ReleasesItself", 2, false, false, false, {1}, {"on@1.00", "off@3.00"}},
        TimerCase{
            "EarlyTouchCancelsTheRelease", 2, false, false, false, {1, 2}, {"on@1.00", "off@2.00"}},
        TimerCase{"ReleasesEachSwitchOn",
                  1,
                  false,
                  false,
                  false,
                  {1, 3},
                  {"on@1.00", "off@2.00", "on@3.00", "off@4.00"}},
        TimerCase{"SingleShotStaysOn", 2, true, false, false, {1, 4}, {"on@1.00"}},
        // A button that stays on presses itself once more: one pending call at a time, and
        // none asked for by that call.
        TimerCase{"SingleStateOnPressesOnceMore",
                  1,
                  false,
                  true,
                  true,
                  {1, 1.5, 3},
                  {"on@1.00", "on@1.50", "on@2.00", "on@3.00", "on@4.00"}},
        TimerCase{"SingleStateOff", 1, false, true, false, {1}, {"off@1.00"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The two behaviours read the same turn vector differently. The toggle turns about the vector as
// an axis, by its length in degrees; the linked one takes it as three Euler angles. Both move
// along their own axes.
TEST_F(TouchControlsTest, ButtonsMoveInTheirOwnAxesAndTurnTheirOwnWay) {
    const Quat start = AngleAxis(90, kUp);  // own +z is world +x
    SceneObject& a = scene.CreateObject("Toggle");
    a.GetTransform().SetLocalRotation(start);
    ButtonSwitch& toggle = a.AddBehaviour<ButtonSwitch>();
    toggle.onTranslate = Vec3(0, 0, 0.1f);
    toggle.onRotate = Vec3(90, 90, 0);  // 127.3 degrees about (1, 1, 0)
    toggle.offTranslate = Vec3(0, 0, -0.1f);
    SceneObject& b = scene.CreateObject("Follower");
    b.GetTransform().SetLocalRotation(start);
    ButtonSwitchLinked& follower = b.AddBehaviour<ButtonSwitchLinked>();
    follower.onTranslate = Vec3(0, 0, 0.1f);
    follower.onRotate = Vec3(90, 90, 0);  // Euler: z, then x, then y
    scene.RunFrame(0.25f);

    Send(a, msg::OnTouch);
    Send(b, msg::OnLinkedTouch, true);
    // The step of 0.1 along own z must show up in world x. A move along the world's axes would
    // give z 0.1 instead.
    for (SceneObject* o : {&a, &b}) {
        EXPECT_NEAR(o->GetTransform().Position().x, 0.1f, 1e-6f) << o->Name();
        EXPECT_NEAR(o->GetTransform().Position().z, 0.0f, 1e-6f) << o->Name();
    }
    // The turn stands to the right of `start`, which applies it in the button's own axes; the
    // other order would turn about the world's.
    EXPECT_LT(Angle(a.GetTransform().LocalRotation(),
                    start * AngleAxis(std::sqrt(2.0f) * 90, Vec3(1, 1, 0))),
              1e-2f);
    EXPECT_LT(Angle(b.GetTransform().LocalRotation(), start * Euler(90, 90, 0)), 1e-2f);

    // Read before the second touch, since the expected step depends on the rotation at that
    // moment. Because switching on has turned the button, the step back of 0.1 does not end at the
    // starting point.
    Quat turned = a.GetTransform().Rotation();
    Send(a, msg::OnTouch);  // off: moves along its axes as they are now
    Vec3 expected = Vec3(0.1f, 0, 0) + turned * Vec3(0, 0, -0.1f);
    EXPECT_LT(glm::length(a.GetTransform().Position() - expected), 1e-5f);
}

TEST_F(TouchControlsTest, ButtonSwitchLinkedPassesOnChangesOnly) {
    ButtonSwitchLinked& s = scene.CreateObject("Relay").AddBehaviour<ButtonSwitchLinked>();
    s.touchListeners = Listeners();
    scene.RunFrame(0.25f);
    // The relay starts off, so the first true is a change and the second is not; five messages
    // shrink to three.
    for (bool on : {true, true, false, false, true})
        Send(s.Owner(), msg::OnLinkedTouch, on);
    EXPECT_EQ(ear->heard, (Heard{"on@0.25", "off@0.25", "on@0.25"}));

    // The relay is on here. Switching off still goes through and makes four entries; the switch on
    // after it is refused, and the relay stays off.
    s.singleShot = true;
    Send(s.Owner(), msg::OnLinkedTouch, false);
    Send(s.Owner(), msg::OnLinkedTouch, true);
    EXPECT_EQ(ear->heard.size(), 4u);
    EXPECT_FALSE(s.isOn);
}

TEST_F(TouchControlsTest, SwitchesStopWhenTheirPartComesLoose) {
    ButtonSwitch& button = scene.CreateObject("Button").AddBehaviour<ButtonSwitch>();
    button.touchListeners = Listeners();
    ButtonSwitchLinked& relay = scene.CreateObject("Relay").AddBehaviour<ButtonSwitchLinked>();
    relay.touchListeners = Listeners();
    ButtonSlideSwitch& slide = scene.CreateObject("Slide").AddBehaviour<ButtonSlideSwitch>();
    slide.onDistance = 0.8f;
    slide.offDistance = 0.2f;
    slide.touchListeners = Listeners();
    scene.RunFrame(0.25f);

    // Switches the slide on, because only a slide that is on has an "off" to report later.
    Send(slide.Owner(), msg::OnLinkedMovement, 0.9f);
    ear->heard.clear();
    // Loosening blocks the buttons; only the part's coming off blocks the slide, which
    // first goes back to 0.
    Send(button.Owner(), msg::OnLinkedDisassemble, DisassembleState::InProgress);
    Send(relay.Owner(), msg::OnLinkedDisassemble, DisassembleState::InProgress);
    Send(slide.Owner(), msg::OnLinkedDisassemble, DisassembleState::InProgress);
    Send(button.Owner(), msg::OnTouch);
    Send(relay.Owner(), msg::OnLinkedTouch, true);
    EXPECT_EQ(ear->heard, Heard{});
    // Leaves the slide on at 0.9. The list is then emptied so that the next comparison holds only
    // what the coming off causes.
    Send(slide.Owner(), msg::OnLinkedMovement, 0.1f);
    Send(slide.Owner(), msg::OnLinkedMovement, 0.9f);
    ear->heard.clear();
    Send(slide.Owner(), msg::OnLinkedDisassemble, DisassembleState::Disassembled);
    // The distance 0 is passed on first; being below 0.2, it then switches the slide off.
    EXPECT_EQ(ear->heard, (Heard{"d0.0", "off@0.25"}));
    Send(slide.Owner(), msg::OnLinkedMovement, 0.9f);
    // Once the part is off, not even the distance is passed on.
    EXPECT_EQ(ear->heard.size(), 2u);
    EXPECT_FALSE(button.canOn || relay.canOn || slide.canOn);
}

// ---- ButtonSlideSwitch: the states after each distance and what the listeners hear

struct SlideCase {
    const char* name;
    friend void PrintTo(const SlideCase& c, std::ostream* os) { *os << c.name; }
    float onDistance;
    float offDistance;
    std::vector<float> distances;
    // One state for each distance, read right after that distance was sent.
    std::vector<bool> states;
    Heard heard;
};

class SlideSwitchTest : public TouchControlsTest,
                        public ::testing::WithParamInterface<SlideCase> {};

TEST_P(SlideSwitchTest, Sequence) {
    const SlideCase& c = GetParam();
    ButtonSlideSwitch& s = scene.CreateObject("Slide").AddBehaviour<ButtonSlideSwitch>();
    s.onDistance = c.onDistance;
    s.offDistance = c.offDistance;
    s.touchListeners = Listeners();
    // This single frame puts the game time at 0.25, the time in the expected switch messages.
    scene.RunFrame(0.25f);
    std::vector<bool> states;
    for (float d : c.distances) {
        Send(s.Owner(), msg::OnLinkedMovement, d);
        states.push_back(s.isOn);
    }
    EXPECT_EQ(states, c.states);
    EXPECT_EQ(ear->heard, c.heard);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlideSwitchTest,
    ::testing::Values(
        SlideCase{"HoldBand",
                  0.8f,
                  0.2f,
                  {0.5f, 0.9f, 0.5f, 0.1f},
                  {false, true, true, false},
                  {"d0.5", "d0.9", "on@0.25", "d0.5", "d0.1", "off@0.25"}},
        // Only past a threshold: exactly at onDistance it stays off, at offDistance on.
        SlideCase{"AtTheThresholds",
                  0.8f,
                  0.2f,
                  {0.8f, 0.9f, 0.2f},
                  {false, true, true},
                  {"d0.8", "d0.9", "on@0.25", "d0.2"}},
        // Thresholds the wrong way round: a distance between them is no change at all.
        SlideCase{"CrossedThresholds",
                  0.2f,
                  0.8f,
                  {0.5f, 0.9f, 0.5f, 0.1f},
                  {false, true, false, false},
                  {"d0.5", "d0.9", "on@0.25", "d0.5", "off@0.25", "d0.1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Comparisons with NaN are false, so thresholds alone would not stop it. The refusal comes before
// the distance is passed on, and the log names the object by its path.
TEST_F(TouchControlsTest, SlideSwitchRefusesADistanceThatIsNotANumber) {
    ButtonSlideSwitch& s = scene.CreateObject("Slide").AddBehaviour<ButtonSlideSwitch>();
    s.onDistance = 0.8f;
    s.touchListeners = Listeners();
    scene.RunFrame(0.25f);
    Send(s.Owner(), msg::OnLinkedMovement, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(ear->heard, Heard{});
    EXPECT_EQ(Log::Count("ButtonSlideSwitch on /Slide: distance nan refused", true), 1u);
}

TEST_F(TouchControlsTest, ClicksOnlyWithBothClips) {
    auto clip = std::make_shared<AudioClip>();
    clip->samples.assign(4410, 0);  // a tenth of a second
    ButtonSwitch& button = scene.CreateObject("Button").AddBehaviour<ButtonSwitch>();
    button.GetTransform().SetPosition(Vec3(1, 2, 3));
    button.onSoundClip = {"on.wav", clip};
    scene.RunFrame(0.25f);
    // With just one of the two clips set, switching on makes no sound object.
    Send(button.Owner(), msg::OnTouch);
    EXPECT_EQ(scene.Find("Button sound"), nullptr);

    // The button is on by now, so this second touch switches it off and the sound comes from that.
    button.offSoundClip = {"off.wav", clip};
    Send(button.Owner(), msg::OnTouch);
    SceneObject* sound = scene.Find("Button sound");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->GetTransform().Position(), Vec3(1, 2, 3));
    // One frame of 0.25 seconds outlasts the clip's 0.1.
    scene.RunFrame(0.25f);  // gone after the clip's length
    EXPECT_EQ(scene.Find("Button sound"), nullptr);
}

}  // namespace
}  // namespace tf
