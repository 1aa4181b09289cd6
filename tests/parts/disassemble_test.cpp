/*
 * Drives the Disassemble behaviour through the PartTest fixture and checks how a part is loosened,
 * worked along its slide or turn, and finally taken off. A part goes from Assembled to InProgress
 * when a drag starts or a first OnDisassemble arrives, and to Disassembled on release, at the end
 * of its slide or turn, or on a second OnDisassemble. The tests set up the part's fields, usually
 * call Load, and then feed it touch points. Results are read from the part itself, from what the
 * fixture's listener recorded, from the Parts and Score totals, and from the log.
 */
#include "parts/disassemble.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "parts/part_fixture.h"

namespace tf {
namespace {

using testing::PartTest;

// Tolerance for lengths and positions. Angles are compared in degrees with 0.01, or 0.05 for free
// turns.
constexpr float kEps = 1e-3f;

// A point on the horizontal circle of radius 1 around `centre`, `degrees` from +z towards +x.
Vec3 OnCircle(Vec3 centre, float degrees) {
    // Sine goes to x and cosine to z, so 0 degrees is +z and 90 is +x. That is a positive turn
    // about +y, the same sense as Yaw, so a finger moved from 0 to 30 should turn the part by 30.
    float r = degrees * kDegToRad;
    return centre + Vec3(std::sin(r), 0, std::cos(r));
}

// Reads the local turn by default, so a turned model does not add to the result. Pass world = true
// for a part that has left the model or is compared with the model's own turn.
float Yaw(const Transform& t, bool world = false) {
    return EulerAngles(world ? t.Rotation() : t.LocalRotation()).y;
}

// ---- the default part

TEST_F(PartTest, DefaultTapLoosensAtStartReleasesAtStopAndScoresOnce) {
    Disassemble& screw = AddPart("Screw", Vec3(0, 0.2f, 0));
    AudioSource& dragSound = screw.Owner().AddBehaviour<AudioSource>();
    // With playOnAwake off, a sound heard after StartDrag can only come from the drag.
    dragSound.playOnAwake = false;
    auto clip = std::make_shared<AudioClip>();
    clip->samples.assign(4410, 0);  // 0.1 s
    dragSound.clip = {"drag", clip};
    screw.disassembleSound = {"loose", clip};
    Load();
    ASSERT_EQ(Parts(), 1);
    Vec3 at = screw.GetTransform().Position();

    ASSERT_TRUE(screw.StartDrag(at));
    EXPECT_EQ(screw.disassembleState, DisassembleState::InProgress);
    EXPECT_TRUE(screw.IsDragging());
    EXPECT_TRUE(dragSound.IsPlaying());
    // The loosening sound shows up as a scene object of its own, apart from the drag sound on the
    // screw.
    EXPECT_NE(scene.Find("Disassemble sound"), nullptr);
    // Without constraints it leaves the model at once, keeping its place, with a body.
    EXPECT_EQ(screw.Owner().Parent(), nullptr);
    EXPECT_NEAR(glm::length(screw.GetTransform().Position() - at), 0, kEps);
    ASSERT_NE(screw.GetBehaviour<Rigidbody>(), nullptr);
    // A loose part still counts as on the model; the total drops when the drag stops.
    EXPECT_EQ(Parts(), 1);

    Frame();
    screw.StopDrag();
    EXPECT_TRUE(screw.GetDisassembled());
    EXPECT_FALSE(screw.IsDragging());
    EXPECT_FALSE(dragSound.IsPlaying());
    Rigidbody& body = *screw.GetBehaviour<Rigidbody>();
    EXPECT_FALSE(body.isKinematic);
    EXPECT_TRUE(body.useGravity);
    EXPECT_EQ(Parts(), 0);
    // One box part is worth as many points as its mesh has vertices.
    EXPECT_EQ(Score(), BoxVertices());
    EXPECT_TRUE(screw.GetDisassembleCounted());
    // The order matters: at both changes the tracker hears first, then the state is reported, then
    // the start or stop event.
    EXPECT_EQ(listener->events,
              (std::vector<std::string>{"tracker:Screw", "state=InProgress", "start",
                                        "tracker:Screw", "state=Disassembled", "stop"}));
    // The helper object is looked up one frame later, which gives a destroy that is carried out
    // with the frame time to happen.
    Frame();
    EXPECT_EQ(scene.Find("Progress Transform"), nullptr);

    // Later calls change nothing and report nothing.
    screw.OnDisassemble();
    Send(screw.Owner(), msg::OnDisassemble);
    EXPECT_EQ(Parts(), 0);
    EXPECT_EQ(Score(), BoxVertices());
    // A second count would leave a log line with "counted" and the running number, as
    // CountingTwiceIsLogged shows.
    EXPECT_EQ(Log::Count("counted", true), 0u);
}

TEST_F(PartTest, TwoMessagesTakeAPartOffCompletely) {
    Disassemble& cap = AddPart("Cap", Vec3(0, 0.2f, 0));
    Load();
    // No drag is involved: the first message loosens the cap and the second takes it off, so one
    // message alone leaves it InProgress.
    Send(cap.Owner(), msg::OnDisassemble);
    EXPECT_EQ(cap.disassembleState, DisassembleState::InProgress);
    Send(cap.Owner(), msg::OnDisassemble);
    EXPECT_TRUE(cap.GetDisassembled());
    EXPECT_EQ(Parts(), 0);
}

TEST_F(PartTest, AlreadyCountedOffIsNotReportedAgain) {
    Disassemble& panel = AddPart("Panel", Vec3(0, 0.2f, 0));
    Load();
    // An explosion throws it off and the game state counts it then.
    panel.isExploded = true;
    // The game state does the counting here while the part itself is still Assembled, so its own
    // state and the total disagree until the two calls below.
    GameManager::GetInstance().OnDisassemble(panel);
    ASSERT_EQ(Parts(), 0);
    // The score is taken after the explosion, so the test holds whether or not exploded parts earn
    // points.
    int score = Score();
    // The part still walks through both states, but must notice that it has been counted and leave
    // totals and log alone.
    panel.OnDisassemble();
    panel.OnDisassemble();
    EXPECT_TRUE(panel.GetDisassembled());
    EXPECT_EQ(Score(), score);
    EXPECT_EQ(Log::Count("disassemble counted", true), 0u);
}

TEST_F(PartTest, CountingTwiceIsLogged) {
    Disassemble& part = AddPart("Lid", Vec3(0, 0.2f, 0));
    // The first count is silent. The second one logs the number 2, and the assemble and
    // disassemble counters run separately, so two calls on each give one line each.
    part.SetAssembleCounted();
    EXPECT_EQ(Log::Count("counted", true), 0u);
    part.SetAssembleCounted();
    part.SetDisassembleCounted();
    part.SetDisassembleCounted();
    EXPECT_EQ(Log::Count("Part /Model/Lid assemble counted 2", true), 1u);
    EXPECT_EQ(Log::Count("Part /Model/Lid disassemble counted 2", true), 1u);
    EXPECT_TRUE(part.GetAssembleCounted());
}

// ---- sliding

struct SlideCase {
    const char* name;
    // When true, the part comes off only at the end of its slide; when false, letting go anywhere
    // releases it.
    bool mandatory;
    std::vector<float> drags;  // slide offset of each drag; 0: a tap without movement
    DisassembleState state;
    float distance;  // slide position after the last drag (while still in progress)
    // Lets gtest print the case name in its messages instead of the raw bytes of the struct.
    friend void PrintTo(const SlideCase& c, std::ostream* os) { *os << c.name; }
};

class SlideTest : public PartTest, public ::testing::WithParamInterface<SlideCase> {};

TEST_P(SlideTest, SlidesAlongItsAxisAcrossDrags) {
    const SlideCase& c = GetParam();
    Disassemble& drawer = AddPart("Drawer", Vec3(0, 0.2f, 0));
    // The length of 2 is deliberate. The expected distances hold only if the direction is brought
    // to unit length; used as it stands, it would distort the measured offset.
    drawer.constrainDirection = Vec3(0, 0, 2);  // normalised when it starts
    drawer.constrainDistance = 0.5f;
    drawer.constrainMandatory = c.mandatory;
    Load();
    Collider& collider = *drawer.GetBehaviour<Collider>();

    for (float offset : c.drags) {
        if (drawer.GetDisassembled()) break;
        // The touch point is taken afresh from where the drawer now stands, so each offset adds to
        // the last: 0.3 and then 0.1 ends at 0.4. Touching 0.05 beside the pivot checks that the
        // grab point does not shift the part.
        Vec3 from = drawer.GetTransform().Position() + Vec3(0.05f, 0, 0);
        if (offset == 0) {  // a tap: no drag step at all
            ASSERT_TRUE(drawer.StartDrag(from));
            Frame();
            drawer.StopDrag();
            continue;
        }
        // The final false keeps the drag open after the last point, so the collider can be looked
        // at in mid-drag. StopDrag below then ends it.
        ASSERT_TRUE(Drag(drawer, from, {from + Vec3(0, 0, offset)}, false));
        // A mandatory slide leaves its body-carrying parent without touching it.
        if (drawer.disassembleState == DisassembleState::InProgress) {
            EXPECT_EQ(collider.Enabled(), !c.mandatory);
        }
        drawer.StopDrag();
    }
    EXPECT_EQ(drawer.disassembleState, c.state);
    // Whatever happened during the drags, the collider must be on again once the finger is up.
    EXPECT_TRUE(collider.Enabled());
    if (c.state == DisassembleState::InProgress) {
        // The drawer starts at local z = 0, so the distance it reports and its local z must be the
        // same number.
        EXPECT_NEAR(drawer.GetDistanceMoved(), c.distance, kEps);
        EXPECT_NEAR(drawer.GetTransform().LocalPosition().z, c.distance, kEps);
        EXPECT_EQ(drawer.Owner().Parent(), model);
        EXPECT_EQ(Parts(), 1);
    } else {
        EXPECT_EQ(Parts(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlideTest,
    ::testing::Values(
        SlideCase{"MandatoryStopsAtPointThree", true, {0.3f}, DisassembleState::InProgress, 0.3f},
        SlideCase{"MandatoryContinuesFromPointThree",
                  true,
                  {0.3f, 0.1f},
                  DisassembleState::InProgress,
                  0.4f},
        SlideCase{"MandatoryTapKeepsItsPlace",
                  true,
                  {0.3f, 0.0f, 0.0f},
                  DisassembleState::InProgress,
                  0.3f},
        SlideCase{
            "MandatoryReleasedAtTheEnd", true, {0.3f, 0.2f}, DisassembleState::Disassembled, 0.5f},
        SlideCase{"MandatoryPastTheEnd", true, {0.8f}, DisassembleState::Disassembled, 0.5f},
        SlideCase{
            "NotMandatoryReleasedOnStop", false, {0.3f}, DisassembleState::Disassembled, 0.3f}),
    [](const ::testing::TestParamInfo<SlideCase>& info) { return std::string(info.param.name); });

TEST_F(PartTest, SlideStaysWithinItsRange) {
    Disassemble& plunger = AddPart("Plunger", Vec3(0, 0.2f, 0));
    plunger.constrainDirection = Vec3(0, 0, 1);
    // A negative minimum lets the plunger be pushed back past its starting place as well as pulled
    // out.
    plunger.constrainMinDistance = -0.2f;
    plunger.constrainDistance = 0.5f;
    // With this off, the end of the range stops the part instead of releasing it, and letting go
    // does not release it either.
    plunger.disassembleOnExceedConstraint = false;
    Load();
    Vec3 from = plunger.GetTransform().Position() + Vec3(0, 0, 0.1f);
    std::vector<float> offsets{-0.5f, -0.2f, 0.0f, 0.3f, 0.7f, 0.5f, -1.0f, 0.1f};
    std::vector<Vec3> points;
    for (float d : offsets)
        points.push_back(from + Vec3(0, 0, d));
    ASSERT_TRUE(Drag(plunger, from, points));

    // Each value is the offset limited to -0.2 to 0.5. Overshoot is not carried along: after -1.0
    // has been held at -0.2, the offset 0.1 gives 0.1 again, because steps are measured from the
    // first touch.
    std::vector<float> expected{-0.2f, -0.2f, 0.0f, 0.3f, 0.5f, 0.5f, -0.2f, 0.1f};
    // A step that is cut short is still reported, so 0.7 and 0.5 give two entries of 0.5.
    ASSERT_EQ(listener->movements.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(listener->movements[i], expected[i], kEps) << "step " << i;
    EXPECT_EQ(plunger.disassembleState, DisassembleState::InProgress);
    EXPECT_NEAR(plunger.GetTransform().LocalPosition().z, 0.1f, kEps);
}

TEST_F(PartTest, ResetStartsTheSlideAfresh) {
    Disassemble& tray = AddPart("Tray", Vec3(0, 0.2f, 0));
    tray.constrainDirection = Vec3(0, 0, 1);
    tray.constrainDistance = 0.5f;
    tray.constrainMandatory = true;
    Load();
    Vec3 from = tray.GetTransform().Position() + Vec3(0.05f, 0, 0);
    ASSERT_TRUE(Drag(tray, from, {from + Vec3(0, 0, 0.3f)}));
    // Resetting makes the place reached the new zero without moving the tray back, so the slide is
    // measured again from local z = 0.3.
    tray.ResetProgressTransform();
    from = tray.GetTransform().Position() + Vec3(0.05f, 0, 0);
    // The first point equals the touch and so moves nothing. The second reports 0.1 from the new
    // zero, while the tray itself ends at 0.3 + 0.1 = 0.4.
    ASSERT_TRUE(Drag(tray, from, {from, from + Vec3(0, 0, 0.1f)}));
    EXPECT_NEAR(listener->movements.back(), 0.1f, kEps);
    EXPECT_NEAR(tray.GetTransform().LocalPosition().z, 0.4f, kEps);
    EXPECT_EQ(tray.disassembleState, DisassembleState::InProgress);
}

// ---- turning

struct TurnStep {
    float finger;                   // degrees around the knob
    std::optional<float> reported;  // "OnLinkedRotation", none when held
    float knob;                     // the knob's turn afterwards
};

TEST_F(PartTest, KnobHeldAtItsEndUntilTheFingerComesBack) {
    Disassemble& knob = AddPart("Knob", Vec3(0, 0.2f, 0));
    knob.rotationDirection = Vec3(0, 1, 0);
    knob.rotationAngle = 90;
    knob.disassembleOnExceedConstraint = false;
    Load();
    Vec3 centre = knob.GetTransform().Position();
    ASSERT_TRUE(knob.StartDrag(OnCircle(centre, 0)));
    // A first step without movement. Whatever it reports is dropped, since the loop clears the
    // list before each step.
    knob.DoDrag(OnCircle(centre, 0));

    // The knob stays held until the finger is back near the direction of its end. The steps at 20
    // and 17 degrees lie on either side of that limit. Once it follows again, finger and knob
    // agree exactly: 80 gives 80, with nothing left over from the overshoot.
    const std::vector<TurnStep> steps{
        {30, 30, 30},
        {60, 60, 60},
        {85, 85, 85},
        {100, 90, 90},            // held at the end
        {130, std::nullopt, 90},  // 40 degrees off the held direction
        {110, std::nullopt, 90},  // 20 degrees: still held
        {107, 90, 90},            // 17 degrees: follows again, still at the end
        {80, 80, 80},
        {60, 60, 60},
    };
    for (const TurnStep& s : steps) {
        // Clearing the list per step shows whether this very step was reported; a held knob must
        // stay silent, not repeat its last value.
        listener->rotations.clear();
        Frame();
        knob.DoDrag(OnCircle(centre, s.finger));
        if (s.reported) {
            // ASSERT rather than EXPECT, because the next line reads the first entry.
            ASSERT_EQ(listener->rotations.size(), 1u) << "finger " << s.finger;
            EXPECT_NEAR(listener->rotations[0], *s.reported, 0.01f) << "finger " << s.finger;
        } else {
            EXPECT_TRUE(listener->rotations.empty()) << "finger " << s.finger;
        }
        EXPECT_NEAR(Yaw(knob.GetTransform()), s.knob, 0.01f) << "finger " << s.finger;
    }
    knob.StopDrag();
    EXPECT_EQ(knob.disassembleState, DisassembleState::InProgress);
    // The net turn from the start, not the length of the way there and back.
    EXPECT_NEAR(knob.GetDistanceRotated(), 60, 0.01f);
}

// A re-constraint resets a knob that is held at the end of its old turn; the drag goes on
// under the new one, and the hold at the old end must not stop it after 18 degrees.
TEST_F(PartTest, ResetAtATurnsEndLetsTheDragTurnOnFreely) {
    Disassemble& knob = AddPart("Knob", Vec3(0, 0.2f, 0));
    knob.rotationDirection = Vec3(0, 1, 0);
    knob.rotationAngle = 90;
    knob.disassembleOnExceedConstraint = false;
    Load();
    Vec3 centre = knob.GetTransform().Position();
    ASSERT_TRUE(knob.StartDrag(OnCircle(centre, 0)));
    // The finger goes 10 degrees past the end, which leaves the knob held at 90 with its hold in
    // force when the reset comes.
    for (float finger : {0.0f, 45.0f, 85.0f, 100.0f}) {
        Frame();
        knob.DoDrag(OnCircle(centre, finger));
    }
    EXPECT_NEAR(Yaw(knob.GetTransform()), 90, 0.01f);  // held at its end

    // The reset comes in the middle of a drag, with no StopDrag and StartDrag around it, so the
    // same touch must carry on under the new limit.
    knob.ResetProgressTransform();
    knob.rotationAngle = 180;  // the new constraint
    // The step at 100 sets the finger's new starting direction. Moving on to 140 is then a turn of
    // 40 from the reset, and the knob goes from 90 to 130.
    for (float finger : {100.0f, 140.0f}) {
        listener->rotations.clear();
        Frame();
        knob.DoDrag(OnCircle(centre, finger));
    }
    ASSERT_EQ(listener->rotations.size(), 1u);
    EXPECT_NEAR(listener->rotations[0], 40, 0.01f);
    EXPECT_NEAR(Yaw(knob.GetTransform()), 130, 0.01f);
    knob.StopDrag();
    EXPECT_NEAR(knob.GetDistanceRotated(), 40, 0.01f);
    // Turning must not leak into the slide distance, which is kept apart from the turn.
    EXPECT_NEAR(knob.GetDistanceMoved(), 0, 1e-6f);
}

TEST_F(PartTest, TurnsBeyondHalfACircleAddUp) {
    Disassemble& dial = AddPart("Dial", Vec3(0, 0.2f, 0));
    dial.rotationDirection = Vec3(0, 1, 0);
    dial.rotationAngle = 360;
    dial.rotationMandatory = true;
    Load();
    Vec3 centre = dial.GetTransform().Position();
    std::vector<Vec3> points;
    // The angle between two directions never exceeds 180 degrees, so 240 measured straight from
    // the start would look like 120 the other way. The steps of at most 60 degrees have to be
    // added up instead.
    for (float a : {60.0f, 120.0f, 180.0f, 240.0f, 300.0f, 350.0f})
        points.push_back(OnCircle(centre, a));
    ASSERT_TRUE(Drag(dial, OnCircle(centre, 0), points));

    std::vector<float> expected{60, 120, 180, 240, 300, 350};
    ASSERT_EQ(listener->rotations.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(listener->rotations[i], expected[i], 0.01f) << "step " << i;
    EXPECT_NEAR(Yaw(dial.GetTransform()), 350, 0.01f);
    EXPECT_NEAR(dial.GetDistanceRotated(), 350, 0.01f);
    // Mandatory: 350 of 360 degrees is not yet off. The next drag finishes the turn.
    EXPECT_EQ(dial.disassembleState, DisassembleState::InProgress);
    // The finger crosses the zero direction, from 350 to 20, which is 30 more degrees. The total
    // would be 380, past the limit of 360, so the dial comes off during the drag, before StopDrag.
    ASSERT_TRUE(Drag(dial, OnCircle(centre, 350), {OnCircle(centre, 20)}, false));
    EXPECT_TRUE(dial.GetDisassembled());
    dial.StopDrag();
}

TEST_F(PartTest, TurnReleasedAtItsEndKeepsItsWorldTurn) {
    // The model's own turn makes local and world angles differ by 45, so mixing the two up would
    // show in the result.
    model->GetTransform().SetLocalRotation(Euler(0, 45, 0));
    Disassemble& valve = AddPart("Valve", Vec3(0, 0.2f, 0));
    valve.rotationDirection = Vec3(0, 1, 0);
    valve.rotationAngle = 90;
    Load();
    Vec3 centre = valve.GetTransform().Position();
    // The finger turns 100 degrees, which is cut to the limit of 90. With the model's 45 the world
    // yaw is 135, and the valve must keep it when it loses its parent.
    ASSERT_TRUE(Drag(valve, OnCircle(centre, 45), {OnCircle(centre, 145)}, false));
    EXPECT_TRUE(valve.GetDisassembled());
    EXPECT_EQ(valve.Owner().Parent(), nullptr);
    EXPECT_NEAR(Yaw(valve.GetTransform(), true), 135, 0.01f);
    valve.StopDrag();
}

TEST_F(PartTest, SlideReleaseEndsTheTurnOfTheSameStep) {
    model->GetTransform().SetLocalRotation(Euler(0, 45, 0));
    Disassemble& bolt = AddPart("Bolt", Vec3(0, 0.2f, 0));
    bolt.constrainDirection = Vec3(0, 0, 1);
    bolt.constrainDistance = 0.5f;
    bolt.rotationDirection = Vec3(0, 1, 0);
    bolt.rotationAngle = 90;
    Load();
    Transform& t = bolt.GetTransform();
    // Points are given in the bolt's own directions because the model is turned by 45 degrees.
    Vec3 from = t.Position() + t.TransformDirection(Vec3(0, 0, 1));
    // Along the slide the finger moves from 1 to 1.6, and 0.6 exceeds the limit of 0.5, so the
    // bolt comes off. The sideways 0.3 would also turn it by about 10.6 degrees, but after the
    // release that turn must be neither applied nor reported, and the yaw stays at 45.
    ASSERT_TRUE(
        Drag(bolt, from, {t.Position() + t.TransformDirection(Vec3(0.3f, 0, 1.6f))}, false));
    EXPECT_TRUE(bolt.GetDisassembled());
    EXPECT_TRUE(listener->rotations.empty());
    EXPECT_NEAR(Yaw(t, true), 45, 0.01f);
    bolt.StopDrag();
}

TEST_F(PartTest, TouchOnTheTurningAxisIsSkipped) {
    Disassemble& knob = AddPart("Knob", Vec3(0, 0.2f, 0));
    knob.rotationDirection = Vec3(0, 1, 0);
    knob.rotationAngle = 90;
    knob.disassembleOnExceedConstraint = false;
    Load();
    Vec3 centre = knob.GetTransform().Position();
    // This point lies straight above the centre, on the turning axis. It has no direction in the
    // turning plane, and normalising its zero-length projection would give NaN, hence the IsFinite
    // check below.
    ASSERT_TRUE(Drag(knob, OnCircle(centre, 0), {centre + Vec3(0, 1, 0)}, false));
    EXPECT_TRUE(listener->rotations.empty());
    EXPECT_TRUE(IsFinite(knob.GetTransform().LocalRotation()));
    EXPECT_NEAR(Angle(knob.GetTransform().LocalRotation(), Identity()), 0, 0.01f);
    Frame();
    // The skipped step must not disturb the starting direction: the next touch at 40 still counts
    // as 40 from the first one at 0.
    knob.DoDrag(OnCircle(centre, 40));
    ASSERT_EQ(listener->rotations.size(), 1u);
    EXPECT_NEAR(listener->rotations[0], 40, 0.01f);
    knob.StopDrag();
}

TEST_F(PartTest, FreeTurnIsClampedToItsAngle) {
    Disassemble& ball = AddPart("Ball", Vec3(0, 0.2f, 0));
    // No rotationDirection is set, as the axis follows from the finger's path. The finger moves on
    // a horizontal circle, so the turn is about the up axis.
    ball.freeRotation = true;
    ball.rotationAngle = 90;
    ball.disassembleOnExceedConstraint = false;
    Load();
    Vec3 centre = ball.GetTransform().Position();
    // The step to 135 is cut to 90 about the same axis.
    ASSERT_TRUE(Drag(ball, OnCircle(centre, 0), {OnCircle(centre, 60), OnCircle(centre, 135)}));
    ASSERT_EQ(listener->freeRotations.size(), 2u);
    // The angle between the two rotations is near zero only if both axis and amount match, so a
    // wrong axis fails as well.
    EXPECT_NEAR(Angle(listener->freeRotations[0], AngleAxis(60, kUp)), 0, 0.05f);
    EXPECT_NEAR(Angle(listener->freeRotations[1], AngleAxis(90, kUp)), 0, 0.05f);
    EXPECT_NEAR(Angle(ball.GetTransform().LocalRotation(), AngleAxis(90, kUp)), 0, 0.05f);
    EXPECT_NEAR(ball.GetDistanceRotated(), 90, 0.05f);
}

// ---- who may be dragged

enum class Prerequisite { None, Assembled, Disassembled, Destroyed, NotAPart };

struct DragCase {
    const char* name;
    Prerequisite prerequisite;
    // When false, the part can be worked to its end without coming off, which is what lets it move
    // while a prerequisite is still in place.
    bool releaseAtEnd;  // disassembleOnExceedConstraint
    float slide;        // constrainDistance
    float turn;         // rotationAngle
    bool selected;
    bool canDrag;
    friend void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }
};

class CanDragTest : public PartTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(CanDragTest, FollowsTheRules) {
    const DragCase& c = GetParam();
    Disassemble& cover = AddPart("Cover", Vec3(0, 0.2f, 0));
    Disassemble& latch = AddPart("Latch", Vec3(0.5f, 0.2f, 0));
    // An object without a Disassemble behaviour, for the case where a prerequisite points at
    // something that can never be taken off.
    SceneObject& plain = scene.CreateObject("Plain", model);
    latch.disassembleOnExceedConstraint = c.releaseAtEnd;
    latch.constrainDirection = Vec3(0, 0, 1);
    latch.constrainDistance = c.slide;
    latch.rotationDirection = Vec3(0, 0, 1);
    latch.rotationAngle = c.turn;
    switch (c.prerequisite) {
        case Prerequisite::None:
            break;
        case Prerequisite::Assembled:
            latch.prerequisites = {Ref<SceneObject>(&cover.Owner())};
            break;
        case Prerequisite::Disassembled:
            latch.prerequisites = {Ref<SceneObject>(&cover.Owner())};
            // Two calls are needed: after the first one the cover is merely loose, and the
            // prerequisite asks for it to be off.
            cover.OnDisassemble();
            cover.OnDisassemble();
            break;
        case Prerequisite::Destroyed:
            latch.prerequisites = {Ref<SceneObject>(&cover.Owner())};
            scene.Destroy(cover.Owner());
            break;
        case Prerequisite::NotAPart:
            latch.prerequisites = {Ref<SceneObject>(&plain)};
            break;
    }
    // Parts from AddPart can be dragged without being selected first, so this case has to take the
    // selection away.
    if (!c.selected) latch.GetBehaviour<TouchAnim>()->OnDeselected();
    Load();
    // Asked before StartDrag, which changes the state. Both must give the same answer.
    EXPECT_EQ(latch.CanDrag(), c.canDrag);

    Vec3 from = latch.GetTransform().Position();
    EXPECT_EQ(latch.StartDrag(from), c.canDrag);
    // A refused drag is logged once and must leave the part Assembled and not dragging.
    EXPECT_EQ(Log::Count("Can't drag /Model/Latch"), c.canDrag ? 0u : 1u);
    EXPECT_EQ(latch.IsDragging(), c.canDrag);
    EXPECT_EQ(latch.disassembleState,
              c.canDrag ? DisassembleState::InProgress : DisassembleState::Assembled);
    if (c.canDrag) latch.StopDrag();
}

// A part whose prerequisite is still on can be dragged only if it has a slide or a turn and does
// not release at its end. So a slide of 0.5 is refused with releaseAtEnd and allowed without it,
// and no slide and no turn is refused either way. A prerequisite that is destroyed or is no part
// does not block.
INSTANTIATE_TEST_SUITE_P(
    Cases, CanDragTest,
    ::testing::Values(
        DragCase{"Free", Prerequisite::None, true, 0, 0, true, true},
        DragCase{"NotSelected", Prerequisite::None, true, 0, 0, false, false},
        DragCase{"WaitsForItsPrerequisite", Prerequisite::Assembled, true, 0.5f, 0, true, false},
        DragCase{"WorkedAlongWhileWaiting", Prerequisite::Assembled, false, 0.5f, 0, true, true},
        DragCase{"TurnedWhileWaiting", Prerequisite::Assembled, false, 0, 90, true, true},
        DragCase{"NothingToWorkWhileWaiting", Prerequisite::Assembled, false, 0, 0, true, false},
        DragCase{"PrerequisiteOff", Prerequisite::Disassembled, true, 0, 0, true, true},
        DragCase{"PrerequisiteDestroyed", Prerequisite::Destroyed, true, 0, 0, true, true},
        DragCase{"PrerequisiteWithoutPart", Prerequisite::NotAPart, true, 0, 0, true, true}),
    [](const ::testing::TestParamInfo<DragCase>& info) { return std::string(info.param.name); });

TEST_F(PartTest, WaitingPartIsWorkedButNotReleased) {
    Disassemble& cover = AddPart("Cover", Vec3(0, 0.2f, 0));
    Disassemble& latch = AddPart("Latch", Vec3(0.5f, 0.2f, 0));
    latch.prerequisites = {Ref<SceneObject>(&cover.Owner())};
    latch.constrainDirection = Vec3(0, 0, 1);
    latch.constrainDistance = 0.5f;
    latch.disassembleOnExceedConstraint = false;
    Load();
    Vec3 from = latch.GetTransform().Position() + Vec3(0.05f, 0, 0);
    // Pulled 0.7 along a slide of 0.5, the latch stops at 0.5. Neither the end of the slide nor
    // letting go releases it, so both parts still count.
    ASSERT_TRUE(Drag(latch, from, {from + Vec3(0, 0, 0.7f)}));
    ASSERT_FALSE(listener->movements.empty());
    EXPECT_NEAR(listener->movements.back(), 0.5f, kEps);
    EXPECT_EQ(latch.disassembleState, DisassembleState::InProgress);
    EXPECT_EQ(Parts(), 2);
}

TEST_F(PartTest, DisassembledPartCanBeDraggedFreely) {
    Disassemble& nut = AddPart("Nut", Vec3(0, 0.2f, 0));
    nut.canDisassemble = false;
    Load();
    EXPECT_FALSE(nut.CanDrag());
    // canDisassemble stops the user's drag but not a direct OnDisassemble, so the nut can still be
    // taken off by code. Once off, it can be dragged in spite of the flag.
    nut.OnDisassemble();
    nut.OnDisassemble();
    EXPECT_TRUE(nut.CanDrag());
    EXPECT_FALSE(nut.HasConstraints());
}

// ---- releasing what hangs on a part

TEST_F(PartTest, NestedBodiesAreReleasedAndScoredOnTheirOwn) {
    Disassemble& housing = AddPart("Housing", Vec3(0, 0.2f, 0));
    Disassemble& gear = AddPart("Gear", Vec3(0, 0.1f, 0), &housing.Owner());
    Rigidbody& gearBody = gear.Owner().AddBehaviour<Rigidbody>();
    gearBody.isKinematic = true;
    // The pin hangs on the gear, which hangs on the housing, so the release has to pass through
    // more than one level.
    Disassemble& pin = AddPart("Pin", Vec3(0, 0.1f, 0), &gear.Owner());
    pin.Owner().AddBehaviour<Rigidbody>().isKinematic = true;
    Load();
    ASSERT_EQ(Parts(), 3);

    Vec3 from = housing.GetTransform().Position();
    // An empty list of points makes this a plain tap on the housing, and that alone takes off all
    // three parts.
    ASSERT_TRUE(Drag(housing, from, {}));
    for (Disassemble* part : {&housing, &gear, &pin}) {
        EXPECT_TRUE(part->GetDisassembled()) << part->Owner().Name();
        EXPECT_EQ(part->Owner().Parent(), nullptr) << part->Owner().Name();
        EXPECT_TRUE(part->GetDisassembleCounted()) << part->Owner().Name();
    }
    EXPECT_FALSE(gearBody.isKinematic);
    EXPECT_TRUE(gearBody.useGravity);
    EXPECT_EQ(Parts(), 0);
    EXPECT_EQ(Score(), 3 * BoxVertices());
    // The pin is below both the gear and the housing. Were it reached through each of them, it
    // would be counted twice.
    EXPECT_EQ(Log::Count("counted 2", true), 0u);
}

TEST_F(PartTest, LooseningBreaksTheParentsJointsOnThePart) {
    Disassemble& arm = AddPart("Arm", Vec3(0, 0.2f, 0));
    Rigidbody& armBody = arm.Owner().AddBehaviour<Rigidbody>();
    armBody.isKinematic = true;
    SceneObject& other = scene.CreateObject("Other");
    other.AddBehaviour<BoxCollider>();
    Rigidbody& otherBody = other.AddBehaviour<Rigidbody>();
    // Both joints sit on the model and differ only in the body they hold, so the test shows that
    // the joint is chosen by its connected body.
    FixedJoint& holdsArm = model->AddBehaviour<FixedJoint>();
    holdsArm.connectedBody = Ref<Rigidbody>(&armBody);
    FixedJoint& holdsOther = model->AddBehaviour<FixedJoint>();
    holdsOther.connectedBody = Ref<Rigidbody>(&otherBody);
    Load();

    // One call merely loosens the arm, yet that already breaks its joint and hands the body over
    // to physics.
    arm.OnDisassemble();
    EXPECT_FALSE(holdsArm.IsAlive());
    EXPECT_TRUE(holdsOther.IsAlive());
    EXPECT_FALSE(armBody.isKinematic);
    EXPECT_TRUE(armBody.useGravity);
}

TEST_F(PartTest, SlideLooseningFreezesTurning) {
    Disassemble& rod = AddPart("Rod", Vec3(0, 0.2f, 0));
    rod.constrainDirection = Vec3(1, 0, 0);
    rod.constrainDistance = 0.3f;
    Rigidbody& body = rod.Owner().AddBehaviour<Rigidbody>();
    Load();
    // Loosening a part with a slide keeps it in the model and freezes its body's rotation; the
    // second call lifts the freeze and lets it leave.
    rod.OnDisassemble();
    EXPECT_EQ(rod.Owner().Parent(), model);  // constrained parts stay in the model
    EXPECT_TRUE(body.freezeRotationX && body.freezeRotationY && body.freezeRotationZ);
    rod.OnDisassemble();
    EXPECT_FALSE(body.freezeRotationX || body.freezeRotationY || body.freezeRotationZ);
    EXPECT_EQ(rod.Owner().Parent(), nullptr);
}

TEST_F(PartTest, JointChainThatLoopsBackEnds) {
    Disassemble& frame = AddPart("Frame", Vec3(0, 0.2f, 0));
    frame.Owner().AddBehaviour<Rigidbody>().isKinematic = true;
    // A child part held by a joint hangs on the frame: it goes with physics, not off.
    Disassemble& strut = AddPart("Strut", Vec3(0, 0.1f, 0), &frame.Owner());
    SceneObject& brace = scene.CreateObject("Brace");
    brace.AddBehaviour<BoxCollider>();
    std::vector<Rigidbody*> bodies;
    for (SceneObject* o : {&strut.Owner(), &brace}) {
        Rigidbody& b = o->AddBehaviour<Rigidbody>();
        b.isKinematic = true;
        b.useGravity = false;
        b.SetFreezePosition(true, true, true);
        bodies.push_back(&b);
    }
    // The joint is added to the first object and points at the body of the second, so each call
    // makes a one-way link.
    auto join = [](SceneObject& from, Rigidbody& to) {
        from.AddBehaviour<FixedJoint>().connectedBody = Ref<Rigidbody>(&to);
    };
    Rigidbody& frameBody = *frame.GetBehaviour<Rigidbody>();
    // The links run from frame to strut to brace and back to the frame, with another from brace to
    // strut. Following them without noticing bodies already met would never end.
    join(frame.Owner(), *bodies[0]);
    join(strut.Owner(), *bodies[1]);
    join(brace, frameBody);  // back to the start
    join(brace, *bodies[0]);
    Load();

    frame.OnDisassemble();
    frame.OnDisassemble();
    EXPECT_TRUE(frame.GetDisassembled());
    // Both bodies, the brace two links away included, must be freed in full: not kinematic, with
    // gravity, and no longer fixed in position.
    for (Rigidbody* b : bodies) {
        EXPECT_FALSE(b->isKinematic) << b->Owner().Name();
        EXPECT_TRUE(b->useGravity) << b->Owner().Name();
        EXPECT_FALSE(b->freezePositionX) << b->Owner().Name();
    }
    // Unlike the nested parts above, the strut is held by a joint. Its body is freed, but it does
    // not count as taken off.
    EXPECT_EQ(strut.disassembleState, DisassembleState::Assembled);
    Frame();
}

// ---- prepared bodies and level data

TEST_F(PartTest, PreparedBodyIsMadeOnceFromItsSettings) {
    SceneObject& o = scene.CreateObject("Crate");
    o.AddBehaviour<BoxCollider>();
    PrepRigidbody& prep = o.AddBehaviour<PrepRigidbody>();
    prep.mass = 3;
    prep.drag = 0.5f;
    prep.isKinematic = true;
    prep.freezeRotation.y = true;
    prep.centerOfMass = Vec3(0, -0.25f, 0);
    Rigidbody& body = prep.CreateRigidbody();
    // A second call must hand back the same body and add no other, so callers need not check
    // whether one exists.
    EXPECT_EQ(&prep.CreateRigidbody(), &body);
    EXPECT_EQ(o.GetBehaviours<Rigidbody>().size(), 1u);
    EXPECT_FLOAT_EQ(body.mass, 3);
    EXPECT_FLOAT_EQ(body.drag, 0.5f);
    // angularDrag, useGravity and maxDepenetrationVelocity were not set above, so these checks pin
    // down the defaults that prep passes on.
    EXPECT_FLOAT_EQ(body.angularDrag, 0.05f);
    EXPECT_FALSE(body.useGravity);
    EXPECT_TRUE(body.isKinematic);
    EXPECT_FLOAT_EQ(body.maxDepenetrationVelocity, 1);
    EXPECT_TRUE(body.freezeRotationY);
    EXPECT_FALSE(body.freezeRotationX || body.freezePositionY);
    EXPECT_NEAR(body.CenterOfMass().y, -0.25f, kEps);
}

TEST_F(PartTest, FieldsAreReflectedWithTheirDefaults) {
    // The fields are looked up by their text names, so renaming a member together with its
    // reflected name fails here.
    const TypeInfo& type = TypeOf<Disassemble>();
    for (const char* name : {"disassembleState",
                             "autoDisassemble",
                             "canDisassemble",
                             "constrainDirection",
                             "constrainMandatory",
                             "constrainDistance",
                             "constrainMinDistance",
                             "freeRotation",
                             "rotationDirection",
                             "rotationMandatory",
                             "rotationAngle",
                             "rotationMinAngle",
                             "disassembleOnExceedMinConstraint",
                             "disassembleOnExceedConstraint",
                             "renableCollisionsOnDisassemble",
                             "prerequisites",
                             "listeners",
                             "disassembleSound",
                             "finishSound",
                             "canExplode",
                             "isExploded",
                             "isOptional",
                             "isScoring",
                             "breakJoints",
                             "collisionThreshold",
                             "rigidbodyDieTime",
                             "selfDestruct",
                             "outOfBoundsDestroy",
                             "redirectDrag"}) {
        EXPECT_NE(type.FindField(name), nullptr) << name;
    }
    EXPECT_NE(BehaviourRegistry::Get().Find("Disassemble"), nullptr);
    EXPECT_NE(BehaviourRegistry::Get().Find("PrepRigidbody"), nullptr);
    // Added directly rather than through AddPart, so the values seen are the defaults of the type
    // and not something the fixture has set.
    Disassemble& fresh = scene.CreateObject("Fresh").AddBehaviour<Disassemble>();
    EXPECT_TRUE(std::isinf(fresh.collisionThreshold));
    EXPECT_FLOAT_EQ(fresh.rigidbodyDieTime, 10);
    EXPECT_TRUE(fresh.outOfBoundsDestroy && fresh.disassembleOnExceedConstraint);
}

}  // namespace
}  // namespace tf
