// Parts tied to other parts: a linked release that frees or takes off a target, and a
// sequence of constraints that replace each other as the part is worked.
#include "parts/reconstrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "parts/linked_disassemble.h"
#include "parts/part_fixture.h"
#include "platform/scenes/scene_loader.h"

namespace tf {
namespace {

using testing::PartTest;

// Tolerance for positions and slide distances worked out in float arithmetic; the angle checks
// below allow 0.1 degrees instead.
constexpr float kEps = 1e-3f;

// A point on the horizontal circle of radius 1 around `centre`, `degrees` from +z towards +x.
Vec3 OnCircle(Vec3 centre, float degrees) {
    // The sine goes to x and the cosine to z, so 0 degrees gives the offset (0, 0, 1) and 90
    // degrees gives (1, 0, 0). The height stays that of `centre`.
    float r = degrees * kDegToRad;
    return centre + Vec3(std::sin(r), 0, std::cos(r));
}

// One message to the linked release: a name and, for the linked values, the value.
struct Drive {
    const char* name;
    float value = 0;
};

// One row of the linked release table: how the link is set up, the messages driven into it in
// order, and what the target must look like afterwards.
struct LinkCase {
    const char* name;
    // Name of the message the link acts on. A message with another name must leave the target
    // alone, however large its value.
    const char* mode;
    // The value has to go beyond this in either direction: with 720, both 730 and -730 free the
    // part, while exactly 720 does not. Drag stop carries no value, so the threshold has no say
    // there.
    float threshold;
    // True takes the target off once the link fires; false leaves it on and just switches its
    // canDisassemble flag.
    bool full;
    bool onOwnObject;  // no target set: the part on the behaviour's own object
    std::vector<Drive> drives;
    DisassembleState state;
    bool canDisassemble;  // of the target afterwards (it starts false)
    // GoogleTest finds this friend by argument-dependent lookup and prints the case name in
    // failure output instead of the raw bytes of the struct.
    friend void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }
};

class LinkTest : public PartTest, public ::testing::WithParamInterface<LinkCase> {};

// Sets up one part and one link from the table row, sends the row's messages in order, then checks
// the state, the flag and the number of parts left.
TEST_P(LinkTest, DrivingPartFreesOrTakesOffItsTarget) {
    const LinkCase& c = GetParam();
    Disassemble& lid = AddPart("Lid", Vec3(0, 0.2f, 0));
    // Starts locked, so that a link that frees the part shows up as a change of this flag.
    lid.canDisassemble = false;
    SceneObject& holder = c.onOwnObject ? lid.Owner() : scene.CreateObject("Link");
    LinkedDisassemble& link = holder.AddBehaviour<LinkedDisassemble>();
    link.linkedDisassembleMode = c.mode;
    link.thresholdDistance = c.threshold;
    link.fullDisassemble = c.full;
    // Left unset for the own-object case, where the link has to find the part on the object it
    // sits on.
    if (!c.onOwnObject) link.dis = Ref<Disassemble>(&lid);
    Load();

    for (const Drive& d : c.drives) {
        // Drag stop goes out without a value, so the value of the Drive is not used here. The
        // other messages are sent by name with their float.
        if (d.name == msg::OnDragStop.Text()) {
            Send(holder, msg::OnDragStop);
        } else {
            Send(&holder, std::string_view(d.name), d.value);
        }
    }
    EXPECT_EQ(lid.disassembleState, c.state);
    EXPECT_EQ(lid.canDisassemble, c.canDisassemble);
    // A part that came off no longer counts, so the single lid gives 0 when taken off and 1 when
    // it is merely freed or still locked.
    EXPECT_EQ(Parts(), c.state == DisassembleState::Disassembled ? 0 : 1);
}

const char* const kRot = "OnLinkedRotation";
const char* const kMove = "OnLinkedMovement";
const char* const kStop = "OnDragStop";
constexpr auto kOn = DisassembleState::Assembled;
constexpr auto kOff = DisassembleState::Disassembled;

// The rows with two messages show that the order matters: 730 then 700 frees the part and locks it
// again, since 700 is back under 720, while 700 then 721 takes it off at the second message. A
// full release leaves canDisassemble at false, as it does not go through that flag.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkTest,
    ::testing::Values(
        LinkCase{"TurnedBeyondFrees", kRot, 720, false, false, {{kRot, 730}}, kOn, true},
        LinkCase{
            "TurnedBeyondTheOtherWayFrees", kRot, 720, false, false, {{kRot, -730}}, kOn, true},
        LinkCase{
            "TurnedBackLocks", kRot, 720, false, false, {{kRot, 730}, {kRot, 700}}, kOn, false},
        LinkCase{
            "AtTheThresholdStaysLocked", kMove, 0.2f, false, false, {{kMove, 0.2f}}, kOn, false},
        LinkCase{"FullTakesOffOnceBeyond",
                 kRot,
                 720,
                 true,
                 false,
                 {{kRot, 700}, {kRot, 721}},
                 kOff,
                 false},
        LinkCase{"FullBelowStays", kRot, 720, true, false, {{kRot, 720}}, kOn, false},
        LinkCase{
            "OtherMessagesIgnored", kMove, 0.1f, true, false, {{kRot, 800}, {kStop}}, kOn, false},
        LinkCase{"DragStopTakesOff", kStop, 5, true, false, {{kMove, 9}, {kStop}}, kOff, false},
        LinkCase{"DragStopFrees", kStop, 5, false, false, {{kStop}}, kOn, true},
        LinkCase{"OwnPartWithoutTarget", kMove, 0.1f, true, true, {{kMove, 0.3f}}, kOff, false}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// Runs the link from a real drag instead of hand-sent messages: the latch reports its slide to the
// link, which takes the door off once the slide passes 0.25. The link's mode is not set, so the
// test also relies on the default mode reacting to a slide.
TEST_F(PartTest, SlidingLatchReleasesTheDoorItHolds) {
    Disassemble& latch = AddPart("Latch", Vec3(0, 0.2f, 0));
    latch.constrainDirection = Vec3(1, 0, 0);
    latch.constrainDistance = 0.3f;
    // The last drag step reaches the latch's limit of 0.3; with this off, the latch stays on and
    // ends as InProgress.
    latch.disassembleOnExceedConstraint = false;
    Disassemble& door = AddPart("Door", Vec3(0.5f, 0.2f, 0));
    // The door comes off although this prerequisite is still unmet, so the linked release does not
    // wait for prerequisites.
    door.prerequisites = {Ref<SceneObject>(&latch.Owner())};  // never taken off
    LinkedDisassemble& link = scene.CreateObject("Link").AddBehaviour<LinkedDisassemble>();
    link.thresholdDistance = 0.25f;
    link.dis = Ref<Disassemble>(&door);
    // The link sits on an object of its own, so the latch must list that object as a listener for
    // its slide to reach the link.
    latch.listeners.emplace_back(&link.Owner());
    Load();
    Vec3 from = latch.GetTransform().Position() + Vec3(0, 0, 0.05f);
    // A slide of 0.2 stays below the threshold of 0.25, so the door must still be on. The same
    // drag is carried on below by DoDrag, without a new start.
    ASSERT_TRUE(Drag(latch, from, {from + Vec3(0.2f, 0, 0)}, false));
    EXPECT_EQ(door.disassembleState, DisassembleState::Assembled);
    Frame();
    latch.DoDrag(from + Vec3(0.3f, 0, 0));
    EXPECT_TRUE(door.GetDisassembled());
    EXPECT_EQ(latch.disassembleState, DisassembleState::InProgress);
    // The latch is the one part left; the door no longer counts.
    EXPECT_EQ(Parts(), 1);
}

// A part that is already off and has lost its Rigidbody must get a new one when the link fires,
// and that body must fall freely: not kinematic, with gravity on.
TEST_F(PartTest, LinkedReleaseGivesARestingTargetItsBodyBack) {
    Disassemble& flap = AddPart("Flap", Vec3(0, 0.2f, 0));
    LinkedDisassemble& link = scene.CreateObject("Link").AddBehaviour<LinkedDisassemble>();
    link.linkedDisassembleMode = "OnDragStop";
    link.dis = Ref<Disassemble>(&flap);
    Load();
    flap.OnDisassemble();
    flap.OnDisassemble();
    scene.Destroy(*flap.GetBehaviour<Rigidbody>());  // as the rest timer does
    Frame();
    Send(link.Owner(), msg::OnDragStop);
    Rigidbody* body = flap.GetBehaviour<Rigidbody>();
    // Stops the test here if there is no body, since the next lines dereference the pointer.
    ASSERT_NE(body, nullptr);
    EXPECT_FALSE(body->isKinematic);
    EXPECT_TRUE(body->useGravity);
}

// ---- re-constraints

class ReconstrainTest : public PartTest {
protected:
    // A part that slides 0.2 along z (or back to -0.1) and turns up to 30 degrees, with a
    // re-constraint list on itself.
    Reconstrain& Prepare(Disassemble& part, std::vector<Constraint> entries) {
        // These limits are what the condition cases below measure against: the slide ends at 0.2
        // and -0.1, the turn at 30 degrees.
        part.constrainDirection = Vec3(0, 0, 1);
        part.constrainDistance = 0.2f;
        part.constrainMinDistance = -0.1f;
        part.rotationDirection = Vec3(0, 1, 0);
        part.rotationAngle = 30;
        // Reaching an end must leave the part on, so that the next entry of the list can take
        // over.
        part.disassembleOnExceedConstraint = false;
        // The part lists its own object as a listener, so the messages from its drag reach the
        // Reconstrain added to that same object.
        part.listeners.emplace_back(&part.Owner());
        Reconstrain& re = part.Owner().AddBehaviour<Reconstrain>();
        re.constraints = std::move(entries);
        return re;
    }
    // Builds an entry that just turns. The slide fields keep their defaults, so applying it also
    // ends the slide: the tests expect a constrainDistance of 0 afterwards.
    static Constraint Turn(float angle, ConstraintCondition when) {
        Constraint c;
        c.constrainCondition = when;
        c.rotationDirection = Vec3(0, 1, 0);
        c.rotationAngle = angle;
        c.disassembleOnExceedConstraint = false;
        return c;
    }
    // Builds an entry that just slides, along x where Prepare uses z, so a copied direction can be
    // told from the old one. The turn fields keep their defaults, which brings the part's
    // rotationAngle to 0.
    static Constraint Slide(float distance, ConstraintCondition when) {
        Constraint c;
        c.constrainCondition = when;
        c.constrainDirection = Vec3(1, 0, 0);
        c.constrainDistance = distance;
        c.disassembleOnExceedConstraint = false;
        return c;
    }
};

struct ConditionCase {
    const char* name;
    ConstraintCondition condition;
    MessageName message;
    // Must hold the type the message carries: a float for a slide or turn, a DisassembleState for
    // a linked part, and nothing for a detach.
    MessageValue value;
    bool applied;
    friend void PrintTo(const ConditionCase& c, std::ostream* os) { *os << c.name; }
};

// Derives from ReconstrainTest to reach its protected Prepare and Turn helpers.
class ConditionTest : public ReconstrainTest,
                      public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(ConditionTest, EntryIsAppliedAtTheEndOfTheFrameWhenItsConditionIsMet) {
    const ConditionCase& c = GetParam();
    Disassemble& bulb = AddPart("Bulb", Vec3(0, 0.2f, 0));
    Reconstrain& re = Prepare(bulb, {Turn(45, c.condition)});
    Load();
    Send(bulb.Owner(), c.message, c.value);
    EXPECT_EQ(re.GetConstraintIndex(), 0);  // not before the frame ends
    Frame();
    EXPECT_EQ(re.GetConstraintIndex(), c.applied ? 1 : 0);
    EXPECT_EQ(bulb.rotationAngle, c.applied ? 45 : 30);
    EXPECT_EQ(bulb.constrainDistance, c.applied ? 0 : 0.2f);
    // The list has one entry, so applying it moves the index from 0 to 1, past the end, and no
    // current constraint is left.
    EXPECT_EQ(re.GetCurrentConstraint() == nullptr, c.applied);
}

using CC = ConstraintCondition;

// Either end of the slide counts, 0.2 as well as -0.1, but 0.15 between them does not. Each
// condition also gets a message that must not meet it, such as a detach while an end is awaited.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConditionTest,
    ::testing::Values(
        ConditionCase{"SlideEnd", CC::Disassembled, msg::OnLinkedMovement, 0.2f, true},
        ConditionCase{"SlideShortOfItsEnd", CC::Disassembled, msg::OnLinkedMovement, 0.15f, false},
        ConditionCase{"SlideOtherEnd", CC::Disassembled, msg::OnLinkedMovement, -0.1f, true},
        ConditionCase{"TurnEnd", CC::Disassembled, msg::OnLinkedRotation, 30.0f, true},
        ConditionCase{"TurnShortOfItsEnd", CC::Disassembled, msg::OnLinkedRotation, 29.0f, false},
        ConditionCase{"DetachWhenWaitingForAnEnd", CC::Disassembled, msg::OnDetach, {}, false},
        ConditionCase{"Detach", CC::Detach, msg::OnDetach, {}, true},
        ConditionCase{"SlideEndWhenWaitingForDetach", CC::Detach, msg::OnLinkedMovement, 0.2f,
                      false},
        ConditionCase{"PartOff", CC::LinkedDisassemble, msg::OnLinkedDisassemble,
                      DisassembleState::Disassembled, true},
        ConditionCase{"PartOnlyLoosened", CC::LinkedDisassemble, msg::OnLinkedDisassemble,
                      DisassembleState::InProgress, false}),
    [](const ::testing::TestParamInfo<ConditionCase>& info) {
        // GoogleTest builds the test name from this, so the case names must be unique and hold no
        // spaces or punctuation.
        return std::string(info.param.name);
    });

// Both messages meet the waiting condition within one frame. Were an entry applied for each, the
// index would reach 2 and the angle 60; it must stop at 1 with the slide of 0.5 in force.
TEST_F(ReconstrainTest, SlideEndAndTurnEndInOneStepApplyOneEntry) {
    Disassemble& knob = AddPart("Knob", Vec3(0, 0.2f, 0));
    Reconstrain& re = Prepare(knob, {Slide(0.5f, CC::Disassembled), Turn(60, CC::Disassembled)});
    Load();
    Send(knob.Owner(), msg::OnLinkedMovement, 0.2f);
    Send(knob.Owner(), msg::OnLinkedRotation, 30.0f);
    Frame();
    EXPECT_EQ(re.GetConstraintIndex(), 1);
    EXPECT_EQ(knob.constrainDistance, 0.5f);
    EXPECT_EQ(knob.rotationAngle, 0);

    // The second entry waits for the end of the first one's slide.
    Frame();
    // A frame without messages must not advance the list: the ends reported earlier are used up.
    EXPECT_EQ(re.GetConstraintIndex(), 1);
    Send(knob.Owner(), msg::OnLinkedMovement, 0.5f);
    Frame();
    EXPECT_EQ(re.GetConstraintIndex(), 2);
    EXPECT_EQ(knob.rotationAngle, 60);
}

TEST_F(ReconstrainTest, SlideThatBecomesATurnStartsItsTurnAtZero) {
    Disassemble& drawer = AddPart("Drawer", Vec3(0, 0.2f, 0));
    Reconstrain& re = Prepare(drawer, {Turn(90, CC::Disassembled)});
    // Has to follow Prepare, which sets 30 degrees.
    drawer.rotationAngle = 0;  // slides only
    Load();
    Vec3 from = drawer.GetTransform().Position() + Vec3(0, 0, 0.5f);
    // The pull asks for 0.3 but the slide is limited to 0.2, so the drawer stops there, and
    // reaching that end brings in the turn entry.
    ASSERT_TRUE(Drag(drawer, from, {from + Vec3(0, 0, 0.3f)}, false));
    EXPECT_EQ(re.GetConstraintIndex(), 1);
    EXPECT_EQ(drawer.constrainDistance, 0);
    EXPECT_NEAR(drawer.GetTransform().LocalPosition().z, 0.2f, kEps);
    // Baseline for the check after the turn, which compares against yaw + 40 rather than an
    // absolute angle.
    float yaw = EulerAngles(drawer.GetTransform().LocalRotation()).y;

    // The same drag turns it now, measured from its present place.
    Vec3 centre = drawer.GetTransform().Position();
    // The first step at 0 degrees gives the turn its starting point, so the step to 40 degrees
    // must report 40 and carry nothing over from the slide.
    drawer.DoDrag(OnCircle(centre, 0));
    Frame();
    drawer.DoDrag(OnCircle(centre, 40));
    ASSERT_FALSE(listener->rotations.empty());
    EXPECT_NEAR(listener->rotations.back(), 40, 0.1f);
    Frame();
    drawer.StopDrag();
    EXPECT_NEAR(drawer.GetDistanceRotated(), 40, 0.1f);
    // The slide count is back at 0 although the drawer still stands at z 0.2: the new constraint
    // measures from the present place.
    EXPECT_NEAR(drawer.GetDistanceMoved(), 0, kEps);
    EXPECT_NEAR(EulerAngles(drawer.GetTransform().LocalRotation()).y, yaw + 40, 0.1f);
    EXPECT_NEAR(drawer.GetTransform().LocalPosition().z, 0.2f, kEps);
    EXPECT_EQ(drawer.disassembleState, DisassembleState::InProgress);
}

TEST_F(ReconstrainTest, PartWaitingForAnEntryCannotBeDragged) {
    Disassemble& screw = AddPart("Screw", Vec3(0.5f, 0.2f, 0));
    Disassemble& cap = AddPart("Cap", Vec3(0, 0.2f, 0));
    // While the screw is on, the cap may not come off, which is the situation in which the waiting
    // entry decides whether it can be dragged.
    cap.prerequisites = {Ref<SceneObject>(&screw.Owner())};
    Reconstrain& re = Prepare(cap, {Slide(0.3f, CC::LinkedDisassemble)});
    Load();
    // Waiting for a part to come off, it may be worked along its constraint.
    EXPECT_TRUE(cap.CanDrag());
    // Changes the waiting entry in place after loading; CanDrag must follow it at once, without a
    // frame in between.
    re.constraints.front().constrainCondition = CC::Disassembled;
    EXPECT_FALSE(cap.CanDrag());
    EXPECT_FALSE(cap.StartDrag(cap.GetTransform().Position()));

    // Once it may come off, it is dragged whatever waits.
    screw.OnDisassemble();
    // The second call takes the screw off, which meets the cap's prerequisite.
    screw.OnDisassemble();
    EXPECT_TRUE(cap.CanDrag());
}

// Calls SetDisassemble directly, so the Detach conditions play no part. The first entry carries a
// state and a sound without their set flags, which must be left out; the second sets both flags
// and must bring them over.
TEST_F(ReconstrainTest, EntryCopiesItsFieldsAndTheSetOnesOnly) {
    Disassemble& lever = AddPart("Lever", Vec3(0, 0.2f, 0));
    auto clip = std::make_shared<AudioClip>();
    Constraint keep = Slide(0.4f, CC::Detach);
    keep.constrainMandatory = true;
    keep.disassembleState = DisassembleState::Disassembled;  // without its set flag
    keep.disassembleSound = {"click", clip};
    keep.canDisassemble = false;
    Constraint set = Turn(20, CC::Detach);
    set.setDisassembleState = true;
    set.disassembleState = DisassembleState::InProgress;
    set.setDisassembleSound = true;
    set.disassembleSound = {"clack", clip};
    Reconstrain& re = Prepare(lever, {keep, set});
    Load();

    re.SetDisassemble(re.constraints[0]);
    EXPECT_EQ(lever.constrainDirection, Vec3(1, 0, 0));
    EXPECT_EQ(lever.constrainDistance, 0.4f);
    // Prepare had set -0.1, so fields the entry leaves at their default are copied too, not
    // skipped.
    EXPECT_EQ(lever.constrainMinDistance, 0);
    EXPECT_EQ(lever.rotationAngle, 0);
    EXPECT_TRUE(lever.constrainMandatory);
    EXPECT_FALSE(lever.canDisassemble);
    EXPECT_EQ(lever.disassembleState, DisassembleState::Assembled);
    EXPECT_FALSE(lever.disassembleSound);

    // Applied on top of the first entry: the slide of 0.4 goes back to 0 and the turn becomes 20.
    re.SetDisassemble(re.constraints[1]);
    EXPECT_EQ(lever.disassembleState, DisassembleState::InProgress);
    EXPECT_EQ(lever.disassembleSound.name, "clack");
    EXPECT_EQ(lever.constrainDistance, 0);
    EXPECT_EQ(lever.rotationAngle, 20);
}

TEST_F(PartTest, BothBehavioursAreReadFromLevelData) {
    const char* json = R"({"objects": [
        {"name": "Screw", "behaviours": [{"type": "Disassemble"}]},
        {"name": "Bulb", "behaviours": [
            {"type": "Disassemble"},
            {"type": "LinkedDisassemble", "linkedDisassembleMode": "OnLinkedRotation",
             "thresholdDistance": 720, "fullDisassemble": false, "dis": "Screw"},
            {"type": "Reconstrain", "constraints": [
                {"constrainCondition": "Detach", "rotationDirection": [0, 1, 0],
                 "rotationAngle": 90, "setDisassembleState": true,
                 "disassembleState": "InProgress"}]}]}]})";
    // A scene of its own, so that what it holds comes from the text alone and not from the
    // fixture.
    Scene loaded;
    ASSERT_EQ(LoadSceneText(loaded, json, "test.json"), 0);
    SceneObject* bulb = loaded.Find("Bulb");
    ASSERT_NE(bulb, nullptr);
    const LinkedDisassemble* link = bulb->GetBehaviour<LinkedDisassemble>();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->linkedDisassembleMode, "OnLinkedRotation");
    EXPECT_EQ(link->thresholdDistance, 720);
    EXPECT_FALSE(link->fullDisassemble);
    // The text gives just the object name "Screw"; loading must resolve it to the Disassemble
    // behaviour on that object.
    EXPECT_EQ(link->dis.Get(), loaded.Find("Screw")->GetBehaviour<Disassemble>());
    const Reconstrain* re = bulb->GetBehaviour<Reconstrain>();
    ASSERT_NE(re, nullptr);
    // Guards the access to entry 0 below.
    ASSERT_EQ(re->constraints.size(), 1u);
    const Constraint& entry = re->constraints[0];
    EXPECT_EQ(entry.constrainCondition, CC::Detach);
    EXPECT_EQ(entry.rotationAngle, 90);
    EXPECT_TRUE(entry.setDisassembleState);
    EXPECT_EQ(entry.disassembleState, DisassembleState::InProgress);
    EXPECT_TRUE(entry.disassembleOnExceedConstraint);  // a default kept
}

}  // namespace
}  // namespace tf
