// Attachment helpers on a small model: brackets that hand pieces on, plates and rods that
// change how they are held, springs, hinges that come loose, uprighters, triggers, shadows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "parts/back_rest.h"
#include "parts/collider_trigger.h"
#include "parts/jigsaw.h"
#include "parts/part_fixture.h"
#include "parts/reparenter.h"
#include "parts/shadow.h"
#include "parts/spring.h"
#include "parts/uprighter.h"

namespace tf {
namespace {

using testing::PartTest;

// Allowed error for positions, scales and directions once they have passed through float transform
// maths. The checks that compare whole rotations use angle limits of their own.
constexpr float kEps = 1e-3f;

// Counts the "OnDetach" messages its object hears.
class DetachRecorder : public Behaviour {
public:
    int detached = 0;
    void OnDetach() { ++detached; }
    static void Reflect(TypeBuilder& t) { t.Handler<&DetachRecorder::OnDetach>(msg::OnDetach); }
};

// Compares addresses, so an equal name or position does not count as a match. An empty Ref yields
// no address and cannot match, because `object` is a reference to a real object.
bool Holds(const std::vector<Ref<SceneObject>>& list, const SceneObject& object) {
    return std::any_of(list.begin(), list.end(),
                       [&](const Ref<SceneObject>& r) { return r.Get() == &object; });
}

// Joins the logged errors into one text, so that comparing it with "" checks for no errors and a
// failure prints the unexpected lines themselves. Messages containing "too fast" are left out,
// because a test that empties its level within a few frames provokes them.
std::string ErrorLines() {
    std::string out;
    for (const LogLine& line : Log::Lines()) {
        if (line.level == LogLevel::Error && line.text.find("too fast") == std::string::npos)
            out += line.text + "\n";
    }
    return out;
}

// Takes an assembled part right off: the first call only moves it to InProgress, the second
// releases it. No frame runs in between, so listeners hear both changes in the same instant.
void TakeOff(Disassemble& part) {
    part.OnDisassemble();
    part.OnDisassemble();
}

// Puts one limit on the length of the difference, not on each axis. An error of 0.0008 on both x
// and y gives about 0.00113 and fails, although either axis alone would pass.
void ExpectNear(Vec3 actual, Vec3 expected, const std::string& what) {
    EXPECT_NEAR(glm::length(actual - expected), 0, kEps)
        << what << ": (" << actual.x << ", " << actual.y << ", " << actual.z << ")";
}

// Tests on this fixture build their parts first and then call Load, which runs a frame and has the
// game state count the parts. A part added after that is missing from Parts().
class HelpersTest : public PartTest {
protected:
    // A part under `parent` whose listener list also holds `hearer`.
    Disassemble& AddFastener(const std::string& name, SceneObject& parent, SceneObject& hearer) {
        Disassemble& part = AddPart(name, Vec3(0, 0.1f, 0), &parent);
        // Appended, not assigned, so the fixture's empty entry and recording listener stay in
        // place. `hearer` becomes the third entry.
        part.listeners.emplace_back(&hearer);
        return part;
    }
};

// ---- Reparenter

TEST_F(HelpersTest, BracketHandsItsFreePiecesUpAtTheFourthReleaseAndFallsOff) {
    // A second Reparenter above the bracket, on the model. It gives the bracket's free pieces a
    // new holder whose list can be checked at the end.
    Reparenter& upper = model->AddBehaviour<Reparenter>();
    Disassemble& bracket = AddPart("Bracket", Vec3(0, 0.3f, 0));
    SceneObject& bracketObject = bracket.Owner();
    bracket.listeners.emplace_back(&bracketObject);  // hears its own part too
    Reparenter& reparenter = bracketObject.AddBehaviour<Reparenter>();
    DetachRecorder& recorder = bracketObject.AddBehaviour<DetachRecorder>();
    SceneObject& cover = scene.CreateObject("Cover", &bracketObject);
    cover.GetTransform().SetLocalPosition(Vec3(0.5f, 0, 0));
    SceneObject& clip = scene.CreateObject("Clip", &bracketObject);
    // The clip is listed as attached and the cover is not. That difference decides what happens at
    // the detach: the listed clip stays on the bracket, the unlisted cover goes up to the model.
    reparenter.attachedObjects = {Ref<SceneObject>(&clip)};
    std::vector<Disassemble*> screws;
    for (const char* name : {"Screw1", "Screw2", "Screw3", "Screw4"})
        screws.push_back(&AddFastener(name, bracketObject, bracketObject));
    Load();
    // The bracket and its four screws. Cover and Clip are plain objects without a Disassemble, so
    // they do not count.
    ASSERT_EQ(Parts(), 5);
    // World position, (0.5, 0.3, 0), read while the bracket still holds the cover. The later
    // change of parent must not alter it.
    Vec3 coverAt = cover.GetTransform().Position();

    // Loosening sends InProgress first; only releases count down.
    // Its own release, which it hears as well, counts past 0 without acting again.
    const std::vector<int> stateAfter{3, 2, 1, -1};
    // Each screw lowers the count by one, and the fourth takes it from 1 to 0, which sets the
    // bracket free. The bracket's own release then comes back to its Reparenter and leaves -1, so
    // the last expected value skips 0.
    for (std::size_t i = 0; i < screws.size(); ++i) {
        TakeOff(*screws[i]);
        EXPECT_EQ(reparenter.state, stateAfter[i]) << "screw " << i + 1;
        bool last = i + 1 == screws.size();
        EXPECT_EQ(cover.Parent(), last ? model : &bracketObject) << "screw " << i + 1;
        EXPECT_EQ(bracket.GetDisassembled(), last) << "screw " << i + 1;
    }
    ExpectNear(cover.GetTransform().Position(), coverAt, "cover keeps its place");
    // Changing the parent is not enough: the cover must also be entered in the list of the
    // Reparenter that receives it.
    EXPECT_TRUE(Holds(upper.attachedObjects, cover));
    EXPECT_EQ(clip.Parent(), &bracketObject);
    // One detach in spite of the extra count below 0. Acting on "0 or less" instead of on reaching
    // 0 would send the message twice.
    EXPECT_EQ(recorder.detached, 1);
    EXPECT_EQ(Parts(), 0);
    // The level is complete in no time, which the game state reports as too fast.
    EXPECT_EQ(ErrorLines(), "");
}

TEST_F(HelpersTest, BracketThrownOffByABlastCountsNothing) {
    Disassemble& bracket = AddPart("Bracket", Vec3(0, 0.3f, 0));
    Reparenter& reparenter = bracket.Owner().AddBehaviour<Reparenter>();
    // One release short of detaching, so the single screw below would set the cover free if the
    // blast flag did not prevent it.
    reparenter.state = 1;
    SceneObject& cover = scene.CreateObject("Cover", &bracket.Owner());
    Disassemble& screw = AddFastener("Screw", bracket.Owner(), bracket.Owner());
    Load();
    // The flag is set on the bracket, which does the counting, and not on the screw. It has to be
    // set before the screw's release is heard.
    bracket.isExploded = true;
    TakeOff(screw);
    EXPECT_EQ(reparenter.state, 1);
    EXPECT_EQ(cover.Parent(), &bracket.Owner());
}

TEST_F(HelpersTest, DetachWithoutFallingOffOnlyHandsOverTheChildren) {
    Disassemble& bracket = AddPart("Bracket", Vec3(0, 0.3f, 0));
    Reparenter& reparenter = bracket.Owner().AddBehaviour<Reparenter>();
    // Separates the two halves of a detach: the children still go up to the model, but the bracket
    // itself stays assembled and in place.
    reparenter.disassembleOnDetach = false;
    SceneObject& cover = scene.CreateObject("Cover", &bracket.Owner());
    Load();
    // Called directly, so neither screws nor a countdown are involved.
    reparenter.Detach();
    EXPECT_EQ(cover.Parent(), model);
    EXPECT_EQ(bracket.disassembleState, DisassembleState::Assembled);
    EXPECT_EQ(bracket.Owner().Parent(), model);
}

// ---- JigsawPlate and JigsawRod

TEST_F(HelpersTest, PlateTakesItsRollerAndBecomesASlideWhenBothScrewsAreOut) {
    Disassemble& plate = AddPart("Plate", Vec3(0, 0.3f, 0));
    plate.rotationDirection = Vec3(0, 1, 0);
    plate.rotationAngle = 30;
    // The plate starts as a hinge of 30 degrees that does not come off at its limit. These values
    // differ from the ones expected after the second screw, so a setting that was not rewritten
    // shows up.
    plate.rotationMandatory = true;
    plate.disassembleOnExceedConstraint = false;
    plate.listeners.emplace_back(&plate.Owner());
    JigsawPlate& jigsaw = plate.Owner().AddBehaviour<JigsawPlate>();
    SceneObject& roller = scene.CreateObject("Roller");
    roller.GetTransform().SetPosition(Vec3(0.2f, 0.5f, 0));
    jigsaw.roller = Ref<SceneObject>(&roller);
    // Both screws are children of the model and merely report to the plate, so the plate's later
    // slide does not carry them.
    Disassemble& first = AddFastener("ScrewA", *model, plate.Owner());
    Disassemble& second = AddFastener("ScrewB", *model, plate.Owner());
    Load();

    TakeOff(first);
    // With one of two screws out nothing may have changed yet: the roller is still a root object
    // and the hinge keeps its 30 degrees.
    EXPECT_EQ(roller.Parent(), nullptr);
    EXPECT_FLOAT_EQ(plate.rotationAngle, 30);
    TakeOff(second);
    EXPECT_EQ(jigsaw.state, 0);
    EXPECT_EQ(roller.Parent(), &plate.Owner());
    EXPECT_FLOAT_EQ(plate.rotationAngle, 0);
    ExpectNear(plate.rotationDirection, Vec3(0), "no turning axis");
    ExpectNear(plate.constrainDirection, Vec3(0, 0, 1), "slide axis");
    EXPECT_TRUE(plate.constrainMandatory);
    EXPECT_FLOAT_EQ(plate.constrainDistance, 1);
    EXPECT_TRUE(plate.disassembleOnExceedConstraint);

    // The plate now slides out along +z, taking the roller with it, and comes off at 1 m.
    Vec3 from = plate.GetTransform().Position() + Vec3(0, 0.1f, 0);
    Vec3 rollerAt = roller.GetTransform().Position();
    // 0.5 m lies within the slide and 1.2 m beyond its limit of 1 m. The drag is left open so that
    // the plate can be checked before it is let go.
    ASSERT_TRUE(Drag(plate, from, {from + Vec3(0, 0, 0.5f), from + Vec3(0, 0, 1.2f)}, false));
    EXPECT_TRUE(plate.GetDisassembled());
    // It has begun to fall since, with the plate.
    Vec3 rollerNow = roller.GetTransform().Position();
    EXPECT_NEAR(rollerNow.x, rollerAt.x, kEps);
    // The roller has moved 1 m, not the 1.2 m of the hand: the slide is held to its limit before
    // the part comes off. Height is not compared because of the fall.
    EXPECT_NEAR(rollerNow.z, rollerAt.z + 1, kEps);
    plate.StopDrag();
}

TEST_F(HelpersTest, RodTakesItsPiecesAlongOncePastItsThreshold) {
    Disassemble& rod = AddPart("Rod", Vec3(0, 0.3f, 0));
    rod.constrainDirection = Vec3(1, 0, 0);
    rod.constrainDistance = 0.5f;
    rod.constrainMandatory = true;
    rod.listeners.emplace_back(&rod.Owner());
    JigsawRod& jigsaw = rod.Owner().AddBehaviour<JigsawRod>();
    jigsaw.threshold = 0.1f;
    SceneObject& gear = scene.CreateObject("Gear");
    gear.GetTransform().SetPosition(Vec3(0, 0.6f, 0));
    // The empty entry comes first, to show that it is skipped without keeping the gear behind it
    // from being taken.
    jigsaw.attachedObjects = {Ref<SceneObject>(), Ref<SceneObject>(&gear)};
    Load();
    Vec3 from = rod.GetTransform().Position() + Vec3(0, 0.1f, 0);

    struct Step {
        float slide;
        bool carried;
        float gearX;
    };
    // The slide must exceed 0.1, so exactly 0.1 does not yet carry the gear. At 0.2 the rod has
    // already moved when it takes the gear, which therefore stays at x = 0. From there to 0.4 the
    // gear follows for the remaining 0.2.
    const std::vector<Step> steps{
        {0.05f, false, 0}, {0.1f, false, 0}, {0.2f, true, 0}, {0.4f, true, 0.2f}};
    ASSERT_TRUE(rod.StartDrag(from));
    rod.DoDrag(from);
    for (const Step& s : steps) {
        Frame();
        rod.DoDrag(from + Vec3(s.slide, 0, 0));
        EXPECT_EQ(gear.Parent() == &rod.Owner(), s.carried) << "slide " << s.slide;
        EXPECT_NEAR(gear.GetTransform().Position().x, s.gearX, kEps) << "slide " << s.slide;
    }
    rod.StopDrag();

    // Once only: a piece taken off the rod stays off.
    gear.SetParent(nullptr, true);
    // 0.45 is well past the threshold, so only the rod's memory of having taken its pieces can
    // keep the gear free.
    Send(rod.Owner(), msg::OnLinkedMovement, 0.45f);
    EXPECT_EQ(gear.Parent(), nullptr);
}

// ---- Spring and BackRest

TEST_F(HelpersTest, SpringComesBackToItsSizeWhenItsBatteryIsOut) {
    SceneObject& spring = scene.CreateObject("Spring", model);
    spring.GetTransform().SetLocalScale(Vec3(1, 0.3f, 1));
    spring.AddBehaviour<Spring>();
    Disassemble& battery = AddFastener("Battery", *model, spring);
    Load();
    // The two steps of a release are called one by one here, because the spring must stay pressed
    // after loosening and relax only at the release.
    battery.OnDisassemble();
    ExpectNear(spring.GetTransform().LocalScale(), Vec3(1, 0.3f, 1), "still pressed");
    battery.OnDisassemble();
    ExpectNear(spring.GetTransform().LocalScale(), Vec3(1), "relaxed");
}

TEST_F(HelpersTest, BackRestLosesItsHingeAndFreezesOnceItsScrewIsOut) {
    Disassemble& back = AddPart("Back", Vec3(0, 0.5f, 0));
    back.rotationDirection = Vec3(1, 0, 0);
    back.rotationAngle = 20;
    back.rotationMandatory = true;
    back.disassembleOnExceedConstraint = false;
    PrepRigidbody& prep = *back.Owner().GetBehaviour<PrepRigidbody>();
    // Five of the six freezes are set. All of them must be gone from the body at the end, or the
    // loose back would hang in the air or refuse to tumble.
    prep.freezePosition = {true, true, true};
    prep.freezeRotation = {true, false, true};
    back.Owner().AddBehaviour<BackRest>();
    Disassemble& screw = AddFastener("Screw", *model, back.Owner());
    Load();

    screw.OnDisassemble();
    EXPECT_FLOAT_EQ(back.rotationAngle, 20);
    screw.OnDisassemble();
    EXPECT_FALSE(back.rotationMandatory);
    EXPECT_FLOAT_EQ(back.rotationAngle, 0);
    ExpectNear(back.rotationDirection, Vec3(0), "no hinge");
    EXPECT_TRUE(back.disassembleOnExceedConstraint);

    // A tap now takes it off, with a body free to fall and tumble.
    Vec3 at = back.GetTransform().Position();
    // With no points the drag is a single step at the starting place, so no movement past a limit
    // is involved in taking the part off.
    ASSERT_TRUE(Drag(back, at, {}));
    ASSERT_TRUE(back.GetDisassembled());
    const Rigidbody& body = *back.GetBehaviour<Rigidbody>();
    EXPECT_FALSE(body.freezePositionX || body.freezePositionY || body.freezePositionZ ||
                 body.freezeRotationX || body.freezeRotationY || body.freezeRotationZ);
}

// ---- Uprighter

TEST_F(HelpersTest, UprighterTurnsItsAxisOntoTheTarget) {
    struct Case {
        const char* name;
        Vec3 from, to;
        bool inFrame;  // toDirection in the frame object's axes
        Vec3 expected;
    };
    // In the third case the frame is turned 90 degrees about y, which takes its forward axis to
    // the world's right. The same toDirection without a frame would give forward.
    const std::vector<Case> cases{
        {"upright in the world", kUp, kUp, false, kUp},
        {"forward to the right", kForward, kRight, false, kRight},
        {"forward in a frame turned 90 degrees", kForward, kForward, true, kRight},
        {"zero axes keep the world rotation", Vec3(0), Vec3(0), false, kUp},
    };
    SceneObject& frame = scene.CreateObject("Frame");
    frame.GetTransform().SetRotation(Euler(0, 90, 0));
    SceneObject& holder = scene.CreateObject("Holder");
    // The tilted parent makes the test meaningful: an Uprighter that worked in local axes would
    // leave its needle 40 degrees off.
    holder.GetTransform().SetRotation(Euler(0, 0, 40));
    for (const Case& c : cases) {
        SceneObject& needle = scene.CreateObject(c.name, &holder);
        Uprighter& up = needle.AddBehaviour<Uprighter>();
        up.fromDirection = c.from;
        up.toDirection = c.to;
        if (c.inFrame) up.toTransform = Ref<SceneObject>(&frame);
        Frame();
        // A zero vector has no direction to measure, so that case follows the needle's up axis
        // instead.
        Vec3 axis = c.from == Vec3(0) ? kUp : c.from;
        ExpectNear(needle.GetTransform().TransformDirection(axis), c.expected, c.name);
    }
}

TEST_F(HelpersTest, UprighterStopsForGoodWhenItsPartStartsToComeLoose) {
    SceneObject& lamp = scene.CreateObject("Lamp", model);
    Uprighter& up = lamp.AddBehaviour<Uprighter>();
    up.fromDirection = kUp;
    up.toDirection = kUp;
    // A message that reports Assembled must not switch the Uprighter off; the tilt of the model
    // that follows proves it still works.
    Send(lamp, msg::OnLinkedDisassemble, DisassembleState::Assembled);
    model->GetTransform().SetRotation(Euler(30, 0, 0));
    Frame();
    ExpectNear(lamp.GetTransform().Up(), kUp, "still upright");

    Send(lamp, msg::OnLinkedDisassemble, DisassembleState::InProgress);
    EXPECT_FALSE(up.canOn);
    // Taken after the stop. If this local rotation stays the same while the model turns, the lamp
    // is riding along with the model.
    Quat local = lamp.GetTransform().LocalRotation();
    model->GetTransform().SetRotation(Euler(0, 0, 90));
    Frame();
    // It now turns with the model.
    EXPECT_LT(Angle(lamp.GetTransform().LocalRotation(), local), 0.1f);
    // The counterpart in world space: the lamp's up must have left the vertical. An Uprighter
    // still at work would hold it there.
    EXPECT_GT(Angle(lamp.GetTransform().Up(), kUp), 10);
}

// ---- ColliderTrigger and Shadow

TEST_F(HelpersTest, ColliderTriggerKeepsItsColliderATrigger) {
    SceneObject& zone = scene.CreateObject("Zone");
    BoxCollider& box = zone.AddBehaviour<BoxCollider>();
    zone.AddBehaviour<ColliderTrigger>();
    // Adding the component changes nothing yet; the collider becomes a trigger during the next
    // frame.
    EXPECT_FALSE(box.isTrigger);
    Frame();
    EXPECT_TRUE(box.isTrigger);
    box.isTrigger = false;  // a release switches colliders back on as solid
    Frame();
    EXPECT_TRUE(box.isTrigger);
}

TEST_F(HelpersTest, ShadowHoversAboveItsParentLookingDown) {
    struct Case {
        Vec3 parentAt;
        Vec3 parentTurn;  // Euler degrees
        Vec3 up;          // the shadow's up: the parent's forward
    };
    const std::vector<Case> cases{
        {Vec3(1, 2, 3), Vec3(0, 90, 0), kRight},
        {Vec3(-2, 0, 0), Vec3(0), kForward},
        {Vec3(0, 5, 0), Vec3(0, 0, 45), kForward},  // a roll does not move the forward
    };
    SceneObject& car = scene.CreateObject("Car");
    SceneObject& shadow = scene.CreateObject("Shadow", &car);
    // An offset that must have no effect: the shadow's place is worked out from the parent's
    // position in every frame.
    shadow.GetTransform().SetLocalPosition(Vec3(0.3f, -1, 0));
    shadow.AddBehaviour<Shadow>();
    for (const Case& c : cases) {
        car.GetTransform().SetPose(c.parentAt, Euler(c.parentTurn));
        Frame();
        const Transform& t = shadow.GetTransform();
        // The height is added along the world's up and ignores the parent's turn. A car at (1, 2,
        // 3) has its shadow at (1, 10.246965, 3).
        ExpectNear(t.Position(), c.parentAt + Vec3(0, 8.246965f, 0), "position");
        ExpectNear(t.Forward(), -kUp, "looks down");
        ExpectNear(t.Up(), c.up, "up");
    }
}

}  // namespace
}  // namespace tf
