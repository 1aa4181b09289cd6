/*
 * Sends linked values to behaviours as messages and checks how their objects are posed, what they
 * pass on and which errors they log. The usual order is to set the fields, run one frame and then
 * send values, reading the transform straight after a send. LinkedMovement works on the change
 * between values, so its first accepted value is a reference and moves nothing, while
 * LinkedMovementCurve and LinkedScale pose from the value itself. LinkedMover produces values over
 * time, so its tests run quarter-second frames and compare what a recording listener heard. The
 * log is shared state, which the fixture clears before a test so that error counts start from
 * zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "messaging/button_switch.h"
#include "messaging/linked_movement.h"
#include "messaging/linked_movement_curve.h"
#include "messaging/linked_mover.h"
#include "messaging/linked_scale.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "platform/scene/log.h"
#include "platform/scene/scene.h"
#include "platform/scenes/scene_loader.h"

namespace tf {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Signed degrees of a rotation that turns only about `axis` (unit length).
float TurnAbout(Quat q, Vec3 axis) {
    // For a turn of a degrees the vector part is axis * sin(a/2) and w is cos(a/2), so atan2 gives
    // the signed half angle. A quarter turn has 0.707 in both, which gives 45, doubled to 90. The
    // result can lie outside -180 to 180, because q and -q are the same rotation but read 360
    // degrees apart.
    return 2.0f * std::atan2(glm::dot(Vec3(q.x, q.y, q.z), axis), q.w) * kRad2Deg;
}

class LinkedMotionTest : public ::testing::Test {
protected:
    // Several tests provoke errors on purpose, so echoing is off while they run, and old lines are
    // cleared so that ErrorCount covers this test alone.
    void SetUp() override {
        Log::SetEcho(false);
        Log::Clear();
    }
    // Echo is a static setting that outlives the fixture, so it is put back for whatever runs
    // next.
    void TearDown() override { Log::SetEcho(true); }
    SceneObject& Object(const char* name) { return scene.CreateObject(name); }
    // A quarter second is exact in binary, so sums of frames come out exact and a run reaches 1.0
    // rather than a value just beside it.
    void Frame(float dt = 0.25f) { scene.RunFrame(dt); }
    Scene scene;
};

// ---- LinkedMovement: the angle it has turned its object after each value

struct FollowCase {
    const char* name;
    // GoogleTest finds this through the argument's type and prints the case name instead of the
    // raw bytes of the struct.
    friend void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }
    float rotateThreshold;
    float angleOffset;
    float rotateDelay;
    Vec3 linkedRotationDirection;
    // `turned` is read at the same index as each value, so it needs at least as many entries. The
    // rows fill the fields by position, so their order matters too.
    std::vector<float> values;
    std::vector<float> turned;  // degrees about +y after each value
};

class LinkedMovementFollowTest : public LinkedMotionTest,
                                 public ::testing::WithParamInterface<FollowCase> {};

TEST_P(LinkedMovementFollowTest, TurnsByTheAppliedChanges) {
    const FollowCase& c = GetParam();
    LinkedMovement& gear = Object("Gear").AddBehaviour<LinkedMovement>();
    gear.rotateThreshold = c.rotateThreshold;
    gear.angleOffset = c.angleOffset;
    gear.rotateDelay = c.rotateDelay;
    gear.linkedRotationDirection = c.linkedRotationDirection;
    Frame();
    for (std::size_t i = 0; i < c.values.size(); ++i) {
        Send(gear.Owner(), msg::OnLinkedRotation, c.values[i]);
        // The turn is the total since the start, not the last step, so an error in an early step
        // shows in the later rows as well.
        EXPECT_NEAR(TurnAbout(gear.GetTransform().LocalRotation(), kUp), c.turned[i], 1e-3f)
            << "after value " << i << " (" << c.values[i] << ")";
    }
    EXPECT_EQ(Log::ErrorCount(), 0u);
}

// A row reads threshold, offset, delay, direction, values, expected turns. In DoubleRatio, 10
// turns 10 x 2 = 20, then 4 is a change of -6 and turns -12, leaving 8. In ThresholdAccumulates, 8
// is still pending under 10, and 12 is then applied whole. In DelayedFirstStep, 7 passes the delay
// of 5 and is applied although the threshold is 20; 25 leaves 18 pending, and 35 makes it 28,
// which is applied. The names become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Sequences, LinkedMovementFollowTest,
    ::testing::Values(
        FollowCase{"FirstValueOnlyRecords", 0, 0, 0, {0, 1, 0}, {30, 30, 35}, {0, 0, 5}},
        FollowCase{"DoubleRatio", 0, 0, 0, {0, 2, 0}, {0, 10, 4}, {0, 20, 8}},
        FollowCase{"HalfRatioOtherWay", 0, 0, 0, {0, -0.5f, 0}, {0, 10, 4}, {0, -5, -2}},
        FollowCase{"ThresholdAccumulates", 10, 0, 0, {0, 1, 0}, {0, 4, 8, 12}, {0, 0, 0, 12}},
        FollowCase{"ThresholdBothWays", 10, 0, 0, {0, 1, 0}, {0, -6, -11, -5}, {0, 0, -11, -11}},
        // Values inside the dead zone are not even recorded: 14 is compared with 10.
        FollowCase{"DeadZone", 0, 5, 0, {0, 1, 0}, {10, -4.9f, 4.9f, 14}, {0, 0, 0, 4}},
        FollowCase{"DeadZoneBeforeTheFirstValue", 0, 5, 0, {0, 1, 0}, {2, 7, 9}, {0, 0, 2}},
        // One first step once the change passes the delay, then the threshold as usual.
        FollowCase{
            "DelayedFirstStep", 20, 0, 5, {0, 1, 0}, {0, 3, 7, 10, 25, 35}, {0, 0, 7, 7, 7, 35}},
        FollowCase{"DelayedFirstStepBackwards", 0, 0, 5, {0, 2, 0}, {0, -6, -7}, {0, -12, -14}}),
    [](const auto& info) { return std::string(info.param.name); });

// One accepted message drives both the translation and the scale, since both vectors are set.
TEST_F(LinkedMotionTest, LinkedMovementModeSelectsTheMessageAndTheVectorsWhatMoves) {
    SceneObject& o = Object("Cover");
    o.GetTransform().SetLocalRotation(AngleAxis(90, kUp));  // own +z is world +x
    LinkedMovement& m = o.AddBehaviour<LinkedMovement>();
    m.linkedMovementMode = LinkedMovementMode::Translation;
    m.linkedTranslationDirection = Vec3(0, 0, 2);
    m.linkedScaleDirection = Vec3(0, 1, 0);
    Frame();
    // Taken as the reference, so it moves nothing.
    Send(o, msg::OnLinkedMovement, 1.0f);
    // If this were accepted, the reference would become 5 and the next value would count as a
    // change of -3.5 instead of 0.5.
    Send(o, msg::OnLinkedRotation, 5.0f);  // not this mode's message
    Send(o, msg::OnLinkedMovement, 1.5f);
    Vec3 p = o.GetTransform().Position();
    EXPECT_NEAR(p.x, 1.0f, 1e-5f);  // 0.5 x 2 along own z
    EXPECT_NEAR(p.z, 0.0f, 1e-5f);
    // The start scale of 1 plus the change of 0.5 times 1.
    EXPECT_NEAR(o.GetTransform().LocalScale().y, 1.5f, 1e-5f);
}

TEST_F(LinkedMotionTest, LinkedMovementTurnsAboutItsPivotInThePivotsAxes) {
    SceneObject& pivot = Object("Hinge");
    pivot.GetTransform().SetLocalRotation(AngleAxis(90, kForward));  // pivot's x is world y
    pivot.GetTransform().SetLocalPosition(Vec3(0, 0, 1));
    SceneObject& door = Object("Door");
    door.GetTransform().SetLocalPosition(Vec3(1, 0, 1));
    LinkedMovement& m = door.AddBehaviour<LinkedMovement>();
    // One degree for each unit of the value, about the pivot's own x. Were the axis read in world
    // or door space, the door would tip instead of swinging.
    m.linkedRotationDirection = Vec3(1, 0, 0);
    m.linkedRotationParent = &pivot;
    Frame();
    Send(door, msg::OnLinkedRotation, 0.0f);
    Send(door, msg::OnLinkedRotation, 90.0f);
    // A quarter turn about world up through (0, 0, 1) takes +x round to -z.
    Vec3 p = door.GetTransform().Position();
    // The door starts at (1, 0, 0) from the hinge. Turned, that offset is (0, 0, -1), and added to
    // the hinge at (0, 0, 1) it gives the origin.
    EXPECT_NEAR(p.x, 0.0f, 1e-5f);
    EXPECT_NEAR(p.z, 0.0f, 1e-5f);
    EXPECT_NEAR(TurnAbout(door.GetTransform().Rotation(), kUp), 90.0f, 1e-3f);
}

// The rotation follows the message as a whole and not its change: 60 x 0.5 gives 30, where
// applying differences from the first message would give 10. The translation, by contrast, does go
// by the change in angle.
TEST_F(LinkedMotionTest, LinkedMovementCopiesAFreeRotationWithItsAngleScaled) {
    SceneObject& o = Object("Ball");
    LinkedMovement& m = o.AddBehaviour<LinkedMovement>();
    m.linkedMovementMode = LinkedMovementMode::FreeRotation;
    m.linkedRotationDirection = Vec3(0, 0.5f, 0);      // only its length counts
    m.linkedTranslationDirection = Vec3(0, 0, 0.01f);  // along the turning axis
    Frame();
    Send(o, msg::OnLinkedRotationFree, AngleAxis(40, kForward));
    Send(o, msg::OnLinkedRotationFree, AngleAxis(60, kForward));
    EXPECT_NEAR(TurnAbout(o.GetTransform().LocalRotation(), kForward), 30.0f, 1e-3f);
    // The angle is tracked as a value too: 40 only recorded, then 20 more.
    EXPECT_NEAR(o.GetTransform().Position().z, 0.2f, 1e-4f);
    Send(o, msg::OnLinkedRotation, 500.0f);  // not this mode's message
    EXPECT_NEAR(TurnAbout(o.GetTransform().LocalRotation(), kForward), 30.0f, 1e-3f);
}

// Both rounds add a Lever to the same scene, so the checks go through the reference `o` and not
// through a lookup by name.
TEST_F(LinkedMotionTest, LinkedMovementStopsWithItsPartUnlessToldToKeepGoing) {
    for (bool keepGoing : {false, true}) {
        SceneObject& o = Object("Lever");
        Disassemble& part = o.AddBehaviour<Disassemble>();
        // The part is already off before the first frame, so the movement has to respect a state
        // it did not see change.
        part.disassembleState = DisassembleState::Disassembled;
        part.isOptional = true;
        LinkedMovement& m = o.AddBehaviour<LinkedMovement>();
        m.linkedRotationDirection = kUp;
        m.moveWhenDisassembled = keepGoing;
        Frame();
        Send(o, msg::OnLinkedRotation, 0.0f);
        Send(o, msg::OnLinkedRotation, 20.0f);
        EXPECT_NEAR(TurnAbout(o.GetTransform().LocalRotation(), kUp), keepGoing ? 20.0f : 0.0f,
                    1e-3f);
    }
}

// The NaN at the front arrives before any reference exists, and it must not become one: a
// difference from NaN is NaN, and it would spoil every later step. The 0 is then the reference,
// the next three are refused, and 10 turns by 10.
TEST_F(LinkedMotionTest, LinkedMovementRefusesValuesThatAreNotNumbers) {
    LinkedMovement& m = Object("Gear").AddBehaviour<LinkedMovement>();
    m.linkedRotationDirection = kUp;
    Frame();
    for (float v : {kNaN, 0.0f, kNaN, kInf, -kInf, 10.0f}) {
        Send(m.Owner(), msg::OnLinkedRotation, v);
    }
    // The reference and the pending change stay numbers: the last value turns from 0.
    EXPECT_EQ(m.prevangle, 10.0f);
    EXPECT_EQ(m.deltaangle, 0.0f);
    EXPECT_NEAR(TurnAbout(m.GetTransform().LocalRotation(), kUp), 10.0f, 1e-3f);
    // One line for each run of refused values.
    EXPECT_EQ(Log::Count("LinkedMovement on /Gear: value", true), 2u);
    EXPECT_EQ(Log::ErrorCount(), 2u);

    // A step too large for a float leaves the pose as it was.
    m.linkedRotationDirection = Vec3(0, 3e38f, 0);
    Send(m.Owner(), msg::OnLinkedRotation, 20.0f);
    EXPECT_TRUE(IsFinite(m.GetTransform().LocalRotation()));
    // The refused step does not advance the reference either, so it remains the last value whose
    // step was applied.
    EXPECT_EQ(m.prevangle, 10.0f);
    EXPECT_EQ(Log::ErrorCount(), 3u);
}

// ---- LinkedMovementCurve

class DefaultCurveTest : public LinkedMotionTest,
                         public ::testing::WithParamInterface<std::pair<float, float>> {};

// The first value poses the object at once, with no reference step. Infinite inputs are held at
// the curve's ends and log nothing, unlike in LinkedMovement, which refuses them.
TEST_P(DefaultCurveTest, EasesFromZeroToOneAndHoldsOutside) {
    auto [input, output] = GetParam();
    SceneObject& o = Object("Tray");
    LinkedMovementCurve& c = o.AddBehaviour<LinkedMovementCurve>();
    c.linkedMovementMode = LinkedMovementMode::Translation;
    c.linkedTranslationDirection = kForward;
    Frame();
    Send(o, msg::OnLinkedMovement, input);
    EXPECT_NEAR(o.GetTransform().LocalPosition().z, output, 1e-5f);
    EXPECT_EQ(Log::ErrorCount(), 0u);
}

// The inner points fit 3t^2 - 2t^3: at 0.25 that is 0.1875 - 0.03125 = 0.15625. Beyond 0 and 1 the
// end values hold.
INSTANTIATE_TEST_SUITE_P(Points, DefaultCurveTest,
                         ::testing::Values(std::pair{-1.0f, 0.0f}, std::pair{0.0f, 0.0f},
                                           std::pair{0.25f, 0.15625f}, std::pair{0.5f, 0.5f},
                                           std::pair{1.0f, 1.0f}, std::pair{2.0f, 1.0f},
                                           std::pair{kInf, 1.0f}, std::pair{-kInf, 0.0f}));

// The input is divided by scaleX, put through the curve and multiplied by scaleY, and the result
// is added to the start pose. The last value gives 0.75 / 1.5 = 0.5, then 0.5, then 0.1. Adding up
// all three values would put z near 3.32.
TEST_F(LinkedMotionTest, LinkedMovementCurvePosesFromItsStartPoseOnly) {
    SceneObject& o = Object("Tray");
    o.GetTransform().SetLocalPosition(Vec3(1, 2, 3));
    o.GetTransform().SetLocalScale(Vec3(2));
    LinkedMovementCurve& c = o.AddBehaviour<LinkedMovementCurve>();
    c.linkedMovementMode = LinkedMovementMode::Translation;
    c.linkedTranslationDirection = Vec3(0, 0, 1);
    c.linkedScaleDirection = Vec3(1, 0, 0);
    c.scaleX = 1.5f;
    c.scaleY = 0.2f;
    Frame();
    for (float v : {1.5f, 0.3f, 0.75f}) {
        Send(o, msg::OnLinkedMovement, v);
    }
    EXPECT_NEAR(o.GetTransform().LocalPosition().z, 3.1f, 1e-5f);  // half way: 0.5 x 0.2
    EXPECT_NEAR(o.GetTransform().LocalPosition().x, 1.0f, 1e-6f);
    // The start scale of 2 plus the same 0.1, so scale is offset by addition and not multiplied.
    EXPECT_NEAR(o.GetTransform().LocalScale().x, 2.1f, 1e-5f);
    Send(o, msg::OnLinkedRotation, 1.5f);  // not this mode's message
    EXPECT_NEAR(o.GetTransform().LocalPosition().z, 3.1f, 1e-5f);
}

// The size of the turn comes from the curve's output and its direction from the sign of the input.
// For 0.5 the output is -0.5, and the turn is 0.5 x 10 = +5; using the output as it stands would
// turn -5.
TEST_F(LinkedMotionTest, LinkedMovementCurveTurnsTheWayTheInputGoes) {
    SceneObject& o = Object("Knob");
    LinkedMovementCurve& c = o.AddBehaviour<LinkedMovementCurve>();
    c.linkedRotationDirection = Vec3(0, 10, 0);
    c.curve = AnimationCurve::Linear(-1, 1, 1, -1);  // output of the other sign
    Frame();
    Send(o, msg::OnLinkedRotation, 0.5f);  // output -0.5
    EXPECT_NEAR(TurnAbout(o.GetTransform().LocalRotation(), kUp), 5.0f, 1e-3f);
    Send(o, msg::OnLinkedRotation, -0.5f);  // output 0.5
    EXPECT_NEAR(TurnAbout(o.GetTransform().LocalRotation(), kUp), -5.0f, 1e-3f);
}

TEST_F(LinkedMotionTest, LinkedMovementCurveStopsForGoodWhenItsPartIsOff) {
    SceneObject& o = Object("Flap");
    LinkedMovementCurve& c = o.AddBehaviour<LinkedMovementCurve>();
    c.linkedRotationDirection = Vec3(0, 90, 0);
    Frame();
    // A part that is still coming off does not stop the curve, so the next value turns it the full
    // 90.
    Send(o, msg::OnLinkedDisassemble, DisassembleState::InProgress);
    Send(o, msg::OnLinkedRotation, 1.0f);
    EXPECT_NEAR(TurnAbout(o.GetTransform().LocalRotation(), kUp), 90.0f, 1e-3f);
    Send(o, msg::OnLinkedDisassemble, DisassembleState::Disassembled);
    // Reporting the part assembled again does not restart the curve. If it did, the 0 that follows
    // would turn the flap back to its start.
    Send(o, msg::OnLinkedDisassemble, DisassembleState::Assembled);
    Send(o, msg::OnLinkedRotation, 0.0f);
    EXPECT_NEAR(TurnAbout(o.GetTransform().LocalRotation(), kUp), 90.0f, 1e-3f);
}

// scaleX is a divisor, so 0 would give NaN for an input of 0 and infinity for the others, which
// the curve would quietly hold at its end. The values are refused instead, with a single line for
// the three of them.
TEST_F(LinkedMotionTest, LinkedMovementCurveRefusesAScaleXOfZeroUntilItIsMended) {
    SceneObject& o = Object("Tray");
    o.GetTransform().SetLocalPosition(Vec3(0, 0, 5));
    LinkedMovementCurve& c = o.AddBehaviour<LinkedMovementCurve>();
    c.linkedMovementMode = LinkedMovementMode::Translation;
    c.linkedTranslationDirection = kForward;
    c.scaleX = 0;
    Frame();
    for (float v : {0.0f, 0.5f, 1.0f}) {
        Send(o, msg::OnLinkedMovement, v);
    }
    EXPECT_EQ(o.GetTransform().LocalPosition(), Vec3(0, 0, 5));
    EXPECT_EQ(Log::Count("LinkedMovementCurve on /Tray: scaleX 0 refused", true), 1u);
    Send(o, msg::OnLinkedMovement, kNaN);
    EXPECT_EQ(o.GetTransform().LocalPosition(), Vec3(0, 0, 5));

    // The field is read again for each value, so mending it is enough: 1 / 2 = 0.5 gives 0.5 on
    // the curve, added to the start z of 5.
    c.scaleX = 2;
    Send(o, msg::OnLinkedMovement, 1.0f);
    EXPECT_NEAR(o.GetTransform().LocalPosition().z, 5.5f, 1e-5f);
    Send(o, msg::OnLinkedMovement, kNaN);
    EXPECT_NEAR(o.GetTransform().LocalPosition().z, 5.5f, 1e-5f);
    // Five messages were refused in all, but repeats do not add lines.
    EXPECT_EQ(Log::ErrorCount(), 2u);
}

// The tray of the level format's example, loaded from level text: a button starts a mover
// whose count eases the tray out and, at the next touch, back.
TEST_F(LinkedMotionTest, AButtonSlidesATrayOutAndBackFromLevelData) {
    // The touch goes from button to mover to tray. scaleX equals the mover's duration, so the
    // curve is crossed exactly once in a run, and scaleY is the length of the slide.
    constexpr const char* kLevel = R"({"objects": [
        {"name": "Button", "behaviours": [
            {"type": "ButtonSwitch", "touchListeners": ["/Mover"]}]},
        {"name": "Mover", "behaviours": [
            {"type": "LinkedMover", "duration": 1.5, "listeners": ["/Tray"]}]},
        {"name": "Tray", "position": [0, 0, 1], "behaviours": [
            {"type": "LinkedMovementCurve", "linkedMovementMode": "Translation",
             "scaleX": 1.5, "scaleY": 0.2, "linkedTranslationDirection": [0, 0, 1]}]}]})";
    // An assertion and not an expectation, because the tray found below is dereferenced without a
    // null check.
    ASSERT_EQ(LoadSceneText(scene, kLevel, "tray.json"), 0);
    Frame();
    SceneObject* tray = scene.Find("Tray");
    Send(scene.Find("Button"), msg::OnTouch);
    std::vector<float> z;
    // Eight frames make 2 s, longer than the 1.5 s run, so the tray has come to rest by the last
    // sample.
    for (int i = 0; i < 8; ++i) {
        Frame();
        z.push_back(tray->GetTransform().LocalPosition().z);
    }
    // Index 2 is the third frame after the touch. 0.75 / 1.5 = 0.5 on the curve, times 0.2, is 0.1
    // beyond the start z of 1.
    EXPECT_NEAR(z[2], 1.1f, 1e-5f);  // half way at 0.75 s
    EXPECT_NEAR(z.back(), 1.2f, 1e-6f);
    for (std::size_t i = 1; i < z.size(); ++i)
        EXPECT_GE(z[i], z[i - 1]);
    Send(scene.Find("Button"), msg::OnTouch);
    for (int i = 0; i < 8; ++i)
        Frame();
    EXPECT_NEAR(tray->GetTransform().LocalPosition().z, 1.0f, 1e-6f);
}

// ---- LinkedScale

TEST_F(LinkedMotionTest, LinkedScaleScalesFromOneAndStopsOnceItsPartMoves) {
    // The start scale of 3 is discarded: the result is 1 plus value times direction, so 2 x 0.5
    // gives y = 2 and the other axes become 1.
    SceneObject& o = Object("Bellows");
    o.GetTransform().SetLocalScale(Vec3(3));
    LinkedScale& s = o.AddBehaviour<LinkedScale>();
    s.linkedScaleDirection = Vec3(0, 0.5f, 0);
    Frame();
    Send(o, msg::OnLinkedMovement, 2.0f);
    EXPECT_EQ(o.GetTransform().LocalScale(), Vec3(1, 2, 1));
    Send(o, msg::OnLinkedMovement, kInf);
    EXPECT_EQ(o.GetTransform().LocalScale(), Vec3(1, 2, 1));
    EXPECT_EQ(Log::ErrorCount(), 1u);
    // InProgress is already enough to stop the scale, where LinkedMovementCurve goes on until
    // Disassembled. The 4 that follows would otherwise give y = 3.
    Send(o, msg::OnLinkedDisassemble, DisassembleState::InProgress);
    Send(o, msg::OnLinkedMovement, 4.0f);
    EXPECT_EQ(o.GetTransform().LocalScale(), Vec3(1, 2, 1));
}

// ---- LinkedMover on a clock of quarter seconds

// Writes down the frame's game time with each value it hears.
class MoverEar : public Behaviour {
public:
    // Both kinds share one list, so the order in which a distance and its angle arrive can be
    // checked.
    std::vector<std::string> heard;
    void OnLinkedMovement(float v) { Write("m", v); }
    void OnLinkedRotation(float v) { Write("r", v); }
    static void Reflect(TypeBuilder& t) {
        t.Handler<&MoverEar::OnLinkedMovement>(msg::OnLinkedMovement);
        t.Handler<&MoverEar::OnLinkedRotation>(msg::OnLinkedRotation);
    }

private:
    void Write(const char* what, float v) {
        // Rounding to whole hundredths makes the entries comparable as text: 0.25 heard as
        // movement becomes m25, and -0.25 becomes m-25.
        heard.push_back(std::string(what) + std::to_string(static_cast<int>(std::lround(v * 100))));
    }
};

class LinkedMoverTest : public LinkedMotionTest {
protected:
    void SetUp() override {
        // This override replaces the base version, so the log is only cleared if it is called
        // here.
        LinkedMotionTest::SetUp();
        ear = &Object("Tray").AddBehaviour<MoverEar>();
        mover = &Object("Mover").AddBehaviour<LinkedMover>();
        mover->duration = 1;
        // The empty reference comes first on purpose: the mover has to pass over it and still
        // reach the tray.
        mover->listeners = {Ref<SceneObject>(), Ref<SceneObject>(&ear->Owner())};
        Frame();
    }
    void Switch(bool on) { Send(mover->Owner(), msg::OnLinkedTouch, on); }
    // The movement values heard over `frames` frames, in hundredths.
    std::vector<std::string> Run(int frames) {
        // Clearing first makes the result cover these frames alone, whatever was heard before.
        ear->heard.clear();
        for (int i = 0; i < frames; ++i)
            Frame();
        std::vector<std::string> moves;
        for (std::size_t i = 0; i < ear->heard.size(); ++i) {
            // The marker is cut off, so m25 is returned as 25, and the angle entries are left out.
            if (ear->heard[i][0] == 'm') moves.push_back(ear->heard[i].substr(1));
        }
        return moves;
    }
    using V = std::vector<std::string>;
    MoverEar* ear = nullptr;
    LinkedMover* mover = nullptr;
};

TEST_F(LinkedMoverTest, RunsOutAndBackWithTheLastValueUnclamped) {
    Switch(true);
    ear->heard.clear();
    Frame();
    EXPECT_EQ(ear->heard, (V{"m25", "r25"}));  // distance then angle, to each listener
    Switch(true);                              // repeats the state: ignored
    // The run ends in the frame that goes past the duration, not the one that reaches it, and that
    // frame's value is sent as it is: 1.25. The fifth frame is silent.
    EXPECT_EQ(Run(5), (V{"50", "75", "100", "125"}));
    EXPECT_FALSE(mover->isMoving);
    // The stored time is held to the duration although 1.25 was sent, so the way back starts from
    // 1 and its first value is 0.75.
    EXPECT_EQ(mover->time, 1.0f);

    Switch(false);
    EXPECT_EQ(Run(6), (V{"75", "50", "25", "0", "-25"}));
    EXPECT_EQ(mover->time, 0.0f);
    Switch(false);
    EXPECT_EQ(Run(2), V{});
}

// The elapsed time survives a change of direction and is only read the other way. After 0.25 s
// out, the next frame has 0.5 s elapsed and sends 1 - 0.5 = 0.5, so the value jumps up before it
// falls.
TEST_F(LinkedMoverTest, TurnedRoundMidRunGoesOnFromTheMirroredPoint) {
    Switch(true);
    EXPECT_EQ(Run(1), (V{"25"}));
    Switch(false);  // the run keeps its start: a quarter second out is three quarters back
    EXPECT_EQ(Run(4), (V{"50", "25", "0", "-25"}));
    EXPECT_FALSE(mover->isMoving);
    Switch(true);
    EXPECT_EQ(Run(3), (V{"25", "50", "75"}));
    Switch(false);
    Switch(true);  // back and forth between two frames: the run goes on as it was
    EXPECT_EQ(Run(2), (V{"100", "125"}));
    EXPECT_EQ(mover->time, 1.0f);
}

// The first frame already passes a duration of 0, so one value is sent, a quarter either way, and
// the stored time is held to 0.
TEST_F(LinkedMoverTest, ZeroDurationRunsEndInTheirFirstFrame) {
    mover->duration = 0;
    Switch(true);
    EXPECT_EQ(Run(2), (V{"25"}));
    EXPECT_EQ(mover->time, 0.0f);
    Switch(false);
    EXPECT_EQ(Run(2), (V{"-25"}));
    // With canOn off the switch is refused outright: nothing is sent and isOn keeps its value.
    mover->canOn = false;
    Switch(true);
    EXPECT_EQ(Run(2), V{});
    EXPECT_FALSE(mover->isOn);
}

}  // namespace
}  // namespace tf
