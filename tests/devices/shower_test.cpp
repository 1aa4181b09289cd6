// The shower's outlet as its pipework comes apart, its button and pump, and the hose held
// by its two clamps.
#include <gtest/gtest.h>

#include "devices/device_fixture.h"
#include "devices/shower.h"
#include "platform/audio/audio.h"
#include "platform/physics/joint.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/particles.h"

namespace tf::testing {
namespace {

// Checks which piece of a four-part water pipe sprays, how the button drives the pump, and how two
// clamps hold a hose. Both fixtures build and load their scene in SetUp, so tests start with
// running devices and change part states, joints or clamp positions directly. The button picks its
// outlet again when it is pressed or told of a broken joint; changing a part's state does not by
// itself move the water, so a message or call has to follow. The hose keeps a count of clamps
// still closed and a separate count of joints still whole.
class ShowerTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        for (const char* name : {"Arm", "Elbow", "Hose", "Head"}) {
            Disassemble& part = AddPart(name, Vec3(0, 0.5f, 0));
            ParticleSystem& jet =
                scene.CreateObject("Jet", &part.Owner()).AddBehaviour<ParticleSystem>();
            jet.playOnAwake = false;
            // The order is the order along the pipe, from the arm at 0 to the head at 3, and the
            // tests and the routing both work with these indices.
            targets.push_back(&part);
        }
        // Just the elbow and the head carry a fixed joint, the two whose loss the routing cases
        // try out.
        for (Disassemble* joined : {targets[1], targets[3]})
            joined->Owner().AddBehaviour<FixedJoint>();
        cover = &AddPart("Cover", Vec3(0.5f, 0, 0));
        button = &scene.CreateObject("Button").AddBehaviour<ShowerButton>();
        for (Disassemble* t : targets)
            button->showerTargets.push_back(Ref<Disassemble>(t));
        button->prereqShowers = {Ref<Disassemble>(cover)};
        button->pumpSoundClip = TestClip("pump", 1);
        button->onSoundClip = TestClip("on", 0.1f);
        button->offSoundClip = TestClip("off", 0.1f);
        Load();
    }
    bool Jet(int i) const {
        return targets[i]->Owner().FindChild("Jet")->GetBehaviour<ParticleSystem>()->IsPlaying();
    }
    std::vector<Disassemble*> targets;
    Disassemble* cover = nullptr;
    ShowerButton* button = nullptr;
};

TEST_F(ShowerTest, TheWaterComesOutOfThePieceStillConnected) {
    using S = DisassembleState;
    struct Case {
        const char* what;
        S hose, head;                // the states of targets 2 and 3
        bool elbowJoint, headJoint;  // the fixed joints of targets 1 and 3
        int outlet;
    };
    // The order of the rows matters. States are written anew for each row, but a destroyed joint
    // is not put back, so the rows that lose joints come last and the last one builds on the one
    // before.
    const Case cases[] = {
        {"all in place: the head", S::Assembled, S::Assembled, true, true, 3},
        {"the head being pulled: the hose", S::Assembled, S::InProgress, true, true, 2},
        {"the hose off: the elbow", S::Disassembled, S::InProgress, true, true, 1},
        {"the head's joint gone: the hose", S::Assembled, S::Assembled, true, false, 2},
        {"the elbow's joint gone as well: the arm", S::Assembled, S::Assembled, false, false, 0},
    };
    Send(button->Owner(), msg::OnTouch);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        targets[2]->disassembleState = c.hose;
        targets[3]->disassembleState = c.head;
        for (auto [part, keep] : {std::pair{targets[1], c.elbowJoint}, {targets[3], c.headJoint}})
            if (FixedJoint* j = part->Owner().GetBehaviour<FixedJoint>(); j && !keep)
                scene.Destroy(*j);
        Frame();
        // The water is already running, so this call stands for the event that makes the button
        // choose its outlet again from the states and joints set above.
        button->OnJointBreak(1);
        Frame();
        ASSERT_EQ(button->ShowerTarget(), targets[c.outlet]);
        // All four jets are checked, so a piece that went on spraying after the water moved would
        // fail too.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Jet(i), i == c.outlet) << i;
    }
}

TEST_F(ShowerTest, TheButtonRunsThePumpAndAMissingCoverShutsItForGood) {
    ASSERT_NE(button->Pump(), nullptr);
    EXPECT_EQ(button->Pump()->Owner().Name(), "Shower sound");
    EXPECT_TRUE(button->Pump()->loop);
    Send(button->Owner(), msg::OnTouch);
    EXPECT_TRUE(button->isOn);
    EXPECT_TRUE(Jet(3));
    EXPECT_NE(scene.Find("Shower Button sound"), nullptr);
    EXPECT_FALSE(button->Pump()->IsPlaying()) << "a quarter second later";
    // The pump follows the button after a quarter of a second, so 0.3 s is just enough to see it
    // start, and below to see it stop.
    RunFor(0.3);
    EXPECT_TRUE(button->Pump()->IsPlaying());
    Send(button->Owner(), msg::OnTouch);
    EXPECT_FALSE(Jet(3));
    RunFor(0.3);
    EXPECT_FALSE(button->Pump()->IsPlaying());
    Send(button->Owner(), msg::OnTouch);
    // The state is set before the message is sent, since the message does not say which part came
    // off. The button has to look through its prerequisites and find the cover gone.
    cover->disassembleState = DisassembleState::Disassembled;
    Send(button->Owner(), msg::OnLinkedDisassemble, DisassembleState::Disassembled);
    EXPECT_FALSE(button->isOn);
    EXPECT_FALSE(Jet(3));
    Send(button->Owner(), msg::OnTouch);
    EXPECT_FALSE(button->isOn) << "for good";
    EXPECT_EQ(Log::Count("ShowerButton", true), 0u);
}

TEST_F(ShowerTest, FewerThanFourTargetsAreLoggedAndStillRouted) {
    ShowerButton& small = scene.CreateObject("Small").AddBehaviour<ShowerButton>();
    small.showerTargets = {Ref<Disassemble>(targets[0]), Ref<Disassemble>(targets[1])};
    Frame();
    EXPECT_EQ(Log::Count("ShowerButton /Small: 2 shower targets, the routing needs 4", true), 1u);
    Send(small.Owner(), msg::OnTouch);
    // With two targets the last one is the outlet, so the routing must not reach for indices 2 and
    // 3.
    EXPECT_EQ(small.ShowerTarget(), targets[1]);
    // A piece being pulled off moves the water back along the pipe.
    targets[1]->disassembleState = DisassembleState::InProgress;
    Send(small.Owner(), msg::OnTouch);
    EXPECT_EQ(small.ShowerTarget(), targets[0]);
    ShowerButton& none = scene.CreateObject("None").AddBehaviour<ShowerButton>();
    Frame();
    Send(none.Owner(), msg::OnTouch);
    // With no targets at all a press must leave the outlet null instead of indexing an empty list.
    EXPECT_EQ(none.ShowerTarget(), nullptr);
}

// ---- the hose ----------------------------------------------------------------------------

class HoseTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        hosePart = &AddPart("Hose", Vec3(0, 0.3f, 0));
        // The hose starts locked. It is the clamps that change this flag as they open and close.
        hosePart->canDisassemble = false;
        hose = &hosePart->Owner().AddBehaviour<Hose>();
        for (const char* name : {"ClampA", "ClampB"}) {
            HoseClamp& c = scene.CreateObject(name).AddBehaviour<HoseClamp>();
            c.hose = Ref<Disassemble>(hosePart);
            c.openSoundClip = TestClip("open", 0.1f);
            clamps.push_back(&c);
        }
        Load();
    }
    Disassemble* hosePart = nullptr;
    Hose* hose = nullptr;
    std::vector<HoseClamp*> clamps;
};

TEST_F(HoseTest, BothClampsOpenFreeTheHoseAndOneClosedHoldsIt) {
    struct Step {
        int clamp;
        float slid;
        int count;
        bool free;
    };
    // The steps build on each other. A clamp slid 0.1 is still closed and at 0.15 it is open; 0.2
    // on the same clamp must not be counted a second time. The hose is free only at a count of 0,
    // and closing clamp 1 again locks it.
    const Step steps[] = {{0, 0.1f, 2, false}, {0, 0.15f, 1, false}, {0, 0.2f, 1, false},
                          {1, 0.16f, 0, true}, {1, 0.05f, 1, false}, {1, 0.15f, 0, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.clamp) + " at " + std::to_string(s.slid));
        Send(clamps[s.clamp]->Owner(), msg::OnLinkedMovement, s.slid);
        EXPECT_EQ(hose->count, s.count);
        EXPECT_EQ(hosePart->canDisassemble, s.free);
    }
    // Changes are logged, not messages: six messages give three openings, one by clamp 0 and two
    // by clamp 1, and a single closing.
    EXPECT_EQ(Log::Count("clamp open"), 3u);
    EXPECT_EQ(Log::Count("clamp close"), 1u);
    EXPECT_NE(scene.Find("HoseClamp sound"), nullptr);
}

TEST_F(HoseTest, TwoBrokenJointsTearTheHoseOffAndALooseHoseIgnoresItsClamps) {
    Rigidbody& rb = hosePart->Owner().AddBehaviour<Rigidbody>();
    // A kinematic body is not moved by gravity, so the hose stays put while its joints are broken
    // by hand.
    rb.isKinematic = true;
    Frame();
    hose->OnJointBreak(10);
    EXPECT_EQ(hose->jointCount, 1);
    EXPECT_EQ(hosePart->GetDisassembleState(), DisassembleState::Assembled);
    // jointCount goes from 1 to 0 here. The first break left the hose assembled; it is the loss of
    // the last joint that starts taking it off.
    hose->OnJointBreak(10);
    EXPECT_EQ(hose->jointCount, 0);
    EXPECT_NE(hosePart->GetDisassembleState(), DisassembleState::Assembled) << "one stage on";
    // Looked up again instead of using rb, so the check does not depend on the part having kept
    // the same body.
    Rigidbody* body = hosePart->Owner().GetBehaviour<Rigidbody>();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->freezePositionY);
    EXPECT_TRUE(body->freezeRotationX);
    hosePart->OnDisassemble();
    ASSERT_TRUE(hosePart->GetDisassembled());
    const int before = hose->count;
    Send(clamps[0]->Owner(), msg::OnLinkedMovement, 0.3f);
    EXPECT_EQ(hose->count, before);
}

}  // namespace
}  // namespace tf::testing
