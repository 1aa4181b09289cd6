// Doors and lifts: the lift door's gear and buttons, the automatic door's states, the lift,
// the drawer's and the safe's clicks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "devices/doors.h"
#include "messaging/button_switch.h"
#include "messaging/message_filter.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "platform/audio/audio.h"
#include "platform/physics/collider.h"
#include "platform/render/animation.h"
#include "platform/scene/log.h"
#include "support/scene_fixture.h"

namespace tf {
namespace {

// Seconds per frame; the tolerances on angles and positions below are sized by what one such step
// moves.
constexpr float kFrame = 0.02f;

// Makes a constant-valued clip of the given length at 8000 samples a second, so 0.2 s is 1600
// samples. Tests that count sound objects ask for 5 s, so that earlier ones are still there to be
// counted.
AssetRef<AudioClip> Clip(std::string name, float seconds = 0.2f) {
    auto clip = std::make_shared<AudioClip>();
    clip->name = name;
    clip->sampleRate = 8000;
    clip->samples.assign(static_cast<std::size_t>(seconds * 8000), 1000);
    return AssetRef<AudioClip>{std::move(name), std::move(clip)};
}

// Writes down the door messages it hears.
class DoorLog : public Behaviour {
public:
    // Kept in order of arrival, so tests can check the sequence as well as the number.
    std::vector<std::string> heard;
    float lastRotation = 0;
    void OnOpen() { heard.push_back("open"); }
    void OnClose() { heard.push_back("close"); }
    void OnLinkedRotation(float a) { lastRotation = a; }
    // Ties the messages to the methods; a message without a line here would not reach its method.
    static void Reflect(TypeBuilder& t) {
        t.Handler<&DoorLog::OnOpen>(msg::OnOpen);
        t.Handler<&DoorLog::OnClose>(msg::OnClose);
        t.Handler<&DoorLog::OnLinkedRotation>(msg::OnLinkedRotation);
    }
};
TF_BEHAVIOUR(DoorLog);

class DoorsTest : public SceneFixture {
protected:
    void Frame() { scene.RunFrame(kFrame); }
    // Steps whole frames until the time has passed, so it can overshoot by part of a frame. The
    // small margin keeps rounding in the clock from adding one: 0.5 s is 25 frames. Zero seconds
    // runs none.
    void RunFor(double seconds) {
        double until = scene.GetTime().time + seconds;
        while (scene.GetTime().time < until - 1e-6)
            Frame();
    }
    double Now() const { return scene.GetTime().time; }
    // Looks at root objects only, so a sound object parented to something else would not be
    // counted.
    int CountObjects(std::string_view name) const {
        int n = 0;
        for (SceneObject* o : scene.Roots())
            n += o->Name() == name;
        return n;
    }

    // A lift door with its gear, two rods on nuts and two buttons that ask the door to
    // serve them through a filter, as a scene wires it.
    ElevatorDoor& MakeElevator(Quat gearRest = Identity(), float openAngle = 125) {
        SceneObject& root = scene.CreateObject("Lift");
        SceneObject& gear = scene.CreateObject("Gear", &root);
        // Set before the first frame, because the open pose is measured from this closed one.
        gear.GetTransform().SetLocalRotation(gearRest);
        // The nuts hang on the gear and turn with it, while the rods hang on the root and have to
        // follow the nuts by angle.
        SceneObject& nut1 = scene.CreateObject("Nut1", &gear);
        nut1.GetTransform().SetLocalPosition(Vec3(0.1f, 0, 0));
        SceneObject& nut2 = scene.CreateObject("Nut2", &gear);
        nut2.GetTransform().SetLocalPosition(Vec3(-0.1f, 0, 0));
        SceneObject& rod1 = scene.CreateObject("Rod1", &root);
        rod1.GetTransform().SetPosition(Vec3(0.3f, -0.5f, 0));
        SceneObject& rod2 = scene.CreateObject("Rod2", &root);
        rod2.GetTransform().SetPosition(Vec3(-0.3f, 0.5f, 0));

        ElevatorDoor& door = root.AddBehaviour<ElevatorDoor>();
        door.mainGear = Ref<SceneObject>(&gear);
        door.gearRotationAxis = Vec3(0, 0, 1);
        door.pushRod1 = Ref<SceneObject>(&rod1);
        door.pushRod2 = Ref<SceneObject>(&rod2);
        door.pushRod1Nut = Ref<SceneObject>(&nut1);
        door.pushRod2Nut = Ref<SceneObject>(&nut2);
        door.openAngle = openAngle;
        door.doorOpeningDuration = 2;
        door.doorTimeout = 5;
        door.elevatorDoorListeners = {Ref<SceneObject>(&scene.CreateObject("Follower"))};
        log = &door.elevatorDoorListeners[0]->AddBehaviour<DoorLog>();

        SceneObject& wiring = scene.CreateObject("Wiring");
        // The path of a press: the button reports a touch to this object, and the filter passes it
        // on to the door as ProcessDoorButtons.
        MessageFilter& filter = wiring.AddBehaviour<MessageFilter>();
        filter.allowMessages = {"OnLinkedTouch"};
        filter.translateMessages = {"ProcessDoorButtons"};
        filter.listeners = {Ref<SceneObject>(&root)};
        // Adds a button that reports its touches to the filter. Both buttons send the same
        // message, so the door has to look at isOn to tell them apart.
        auto button = [&](const char* name) {
            ButtonSwitch& b = scene.CreateObject(name).AddBehaviour<ButtonSwitch>();
            b.touchListeners = {Ref<SceneObject>(&wiring)};
            return Ref<ButtonSwitch>(&b);
        };
        door.doorOpenButton = button("Open button");
        door.doorCloseButton = button("Close button");
        // One frame runs with everything wired, so tests receive a door that has already been set
        // up.
        Frame();
        return door;
    }
    // Set by MakeElevator; after an Unload it points at a removed object until MakeElevator runs
    // again.
    DoorLog* log = nullptr;
};

// ---- the lift door ----------------------------------------------------------------------

TEST_F(DoorsTest, LiftDoorOpensOnItsButtonTimesOutAndCloses) {
    ElevatorDoor& door = MakeElevator();
    door.doorOpenButton->OnTouch();  // the player presses "open"
    EXPECT_EQ(door.doorState, ElevatorDoorState::Opening);
    RunFor(1.0);
    // One of the two seconds gives half of 125. A frame turns the gear by 1.25 degrees, which the
    // tolerance just covers.
    EXPECT_NEAR(door.GearAngle(), 62.5f, 1.5f);
    EXPECT_NEAR(log->lastRotation, door.GearAngle(), 1e-4f);
    // Passes the 2 s mark with a few frames to spare; the waits below allow the same margin over
    // the timeout of 5 s and the closing time.
    RunFor(1.1);
    EXPECT_EQ(door.doorState, ElevatorDoorState::Open);
    EXPECT_FLOAT_EQ(door.GearAngle(), 125);
    EXPECT_NEAR(Angle(door.mainGear->GetTransform().LocalRotation(), AngleAxis(125, kForward)), 0,
                0.05f);
    RunFor(5.1);
    EXPECT_EQ(door.doorState, ElevatorDoorState::Closing);
    RunFor(2.1);
    EXPECT_EQ(door.doorState, ElevatorDoorState::Closed);
    EXPECT_FLOAT_EQ(door.GearAngle(), 0);
    EXPECT_EQ(Log::ErrorCount(), 0u) << "the rods always find their angle";
}

TEST_F(DoorsTest, ReversalTakesTheRestOfTheWay) {
    struct Case {
        ElevatorDoorState moving;
        float angle;  // where the gear is when the other button comes
        float expected;
    };
    // A reversal costs only the part already moved: closing has got from 125 down to 100, a fifth
    // of the way, so reopening takes 0.4 of the 2 s. The last row gives a duration of 0.
    const Case cases[] = {
        {ElevatorDoorState::Closing, 62.5f, 1.0f},  // half of 2 s
        {ElevatorDoorState::Opening, 62.5f, 1.0f},
        {ElevatorDoorState::Closing, 100.0f, 0.4f},
        {ElevatorDoorState::Opening, 0.0f, 0.0f},  // reversed at the very end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.moving));
        scene.Unload();
        ElevatorDoor& door = MakeElevator();
        // Bring the gear to the angle by moving for the matching time.
        bool closing = c.moving == ElevatorDoorState::Closing;
        if (closing) {
            door.OpenDoor();
            RunFor(2.1);
            door.CloseDoor();
            // Closing from fully open down to 100 takes 25 / 125 x 2 = 0.4 s.
            RunFor((125 - c.angle) / 125 * 2);
        } else {
            door.OpenDoor();
            // The row with angle 0 runs no frame at all, so the reversal arrives before the gear
            // has moved.
            RunFor(c.angle / 125 * 2);
        }
        ASSERT_NEAR(door.GearAngle(), c.angle, 2.6f);
        // Frames rarely land exactly on the wanted angle, so the exact duration is checked against
        // the angle really reached.
        const float at = door.GearAngle();
        if (closing) {
            // Sets the flag directly rather than by a touch, which would ask the door to serve it
            // at once. The button is then on when the reopening comes and has to be switched off.
            door.doorCloseButton->isOn = true;
            door.doorOpenButton->OnTouch();  // reopen: the close button is pressed off
            EXPECT_FALSE(door.doorCloseButton->isOn);
            EXPECT_EQ(door.doorState, ElevatorDoorState::Opening);
            EXPECT_NEAR(door.doorMoveDuration, 2 * (1 - at / 125), 1e-5f);
        } else {
            door.doorCloseButton->OnTouch();
            EXPECT_EQ(door.doorState, ElevatorDoorState::Closing);
            EXPECT_NEAR(door.doorMoveDuration, 2 * at / 125, 1e-5f);
        }
        // The angle may be off by 2.6 degrees, which is about 0.04 s of travel.
        EXPECT_NEAR(door.doorMoveDuration, c.expected, 0.05f);
        Frame();
        // With a duration of 0, working out progress as time over duration could give NaN, which
        // would then stay in the gear's pose.
        EXPECT_TRUE(std::isfinite(door.GearAngle()));
        RunFor(c.expected + 0.05);
        EXPECT_EQ(door.doorState, closing ? ElevatorDoorState::Open : ElevatorDoorState::Closed);
    }
}

TEST_F(DoorsTest, OpenPoseIsMeasuredFromTheClosedPose) {
    // A gear mounted turned, opening further than half a turn, still arrives.
    const Quat rest = Euler(0, 90, 30);
    ElevatorDoor& door = MakeElevator(rest, 200);
    door.OpenDoor();
    RunFor(2.1);
    EXPECT_EQ(door.doorState, ElevatorDoorState::Open);
    // The angle is held as a plain number of degrees. As a rotation, 200 equals -160, so it could
    // not be read back from the pose, and blending between the two poses would go the short way
    // round.
    EXPECT_FLOAT_EQ(door.GearAngle(), 200);
    // The turn is multiplied on the right, so it goes about the gear's own axis and not the
    // parent's.
    const Quat expected = rest * AngleAxis(200, kForward);
    EXPECT_NEAR(Angle(door.mainGear->GetTransform().LocalRotation(), expected), 0, 0.05f);
}

TEST_F(DoorsTest, ClosingOntoSomethingReopens) {
    ElevatorDoor& door = MakeElevator();
    door.OpenDoor();
    RunFor(2.1);
    door.doorCloseButton->OnTouch();  // served: the door closes
    EXPECT_EQ(door.doorState, ElevatorDoorState::Closing);
    // Half a second closes 31.25 degrees, so reopening takes another half second and the 0.6 s
    // below is enough.
    RunFor(0.5);
    // The record is empty: the contact itself makes the door reopen, whatever was touched.
    Send(door.Owner(), events::ContactBegin, CollisionRecord{});
    EXPECT_EQ(door.doorState, ElevatorDoorState::Opening);
    // Left on, the button would still be asking for the door to close.
    EXPECT_FALSE(door.doorCloseButton->isOn);
    RunFor(0.6);
    EXPECT_EQ(door.doorState, ElevatorDoorState::Open);
}

TEST_F(DoorsTest, ButtonsServedFromInsideTheirOwnReleaseFoldIntoOnePass) {
    ElevatorDoor& door = MakeElevator();
    // Both buttons on while shut: the close request is served off (its release calls back
    // into the door) and the open request is honoured once.
    door.doorCloseButton->isOn = true;
    door.doorOpenButton->OnTouch();
    EXPECT_EQ(door.doorState, ElevatorDoorState::Opening);
    EXPECT_FALSE(door.doorCloseButton->isOn);
    // The open button stays lit while the door moves and goes off only when it is served with the
    // door open.
    EXPECT_TRUE(door.doorOpenButton->isOn);
    RunFor(2.1);
    ASSERT_EQ(door.doorState, ElevatorDoorState::Open);
    door.ProcessDoorButtons();  // the open request is served now
    EXPECT_FALSE(door.doorOpenButton->isOn);
    EXPECT_EQ(door.doorState, ElevatorDoorState::Open);
}

TEST_F(DoorsTest, RodWithoutASolutionIsLoggedAndLeftStraight) {
    ElevatorDoor& door = MakeElevator();
    // The rod's pivot sits on the nut's height line far below: no triangle closes.
    door.pushRod1->GetTransform().SetPosition(door.pushRod1Nut->GetTransform().Position() +
                                              Vec3(0, -2, 0));
    // Moves the nut's stored closed position by hand, so that the lengths worked from it no longer
    // fit the rod's real place.
    door.pushRod1NutClosePos = Vec3(0, 5, 0);
    door.OpenDoor();
    Frame();
    // At least one, since the angle is worked out again on later frames and may be logged again.
    EXPECT_GE(Log::Count("CalculatePushRodAngle: no solution", true), 1u);
    // The rod keeps a plain unturned pose instead of taking an angle that does not exist.
    EXPECT_NEAR(Angle(door.pushRod1->GetTransform().LocalRotation(), Identity()), 0, 1e-3f);
}

TEST_F(DoorsTest, LooseLiftDoorFreezes) {
    ElevatorDoor& door = MakeElevator();
    door.OpenDoor();
    RunFor(0.5);
    // Work on the part having begun is enough to stop the door; it need not be off yet.
    Send(door.Owner(), msg::OnLinkedDisassemble, DisassembleState::InProgress);
    const float at = door.GearAngle();
    RunFor(1);
    EXPECT_FLOAT_EQ(door.GearAngle(), at);
}

// ---- the automatic door -----------------------------------------------------------------

class AutomaticDoorTest : public DoorsTest {
protected:
    void SetUp() override {
        DoorsTest::SetUp();
        SceneObject& o = scene.CreateObject("Entrance");
        door = &o.AddBehaviour<AutomaticDoor>();
        // The curve gives each leaf's shift along x over time, and its length is the time the door
        // takes: half a unit in one second.
        door->doorAnimationX = AnimationCurve::Linear(0, 0, 1, 0.5f);  // one second
        door->openSound = Clip("open");
        door->closeSound = Clip("close");
        door->doorCloseTimeout = 5;
        left = &scene.CreateObject("Left", &o);
        left->GetTransform().SetLocalPosition(Vec3(-0.5f, 0, 0));
        right = &scene.CreateObject("Right", &o);
        right->GetTransform().SetLocalPosition(Vec3(0.5f, 0, 0));
        door->doorL = Ref<SceneObject>(left);
        door->doorR = Ref<SceneObject>(right);
        SceneObject& listener = scene.CreateObject("Listener");
        log = &listener.AddBehaviour<DoorLog>();
        // Goes through the listeners list, as the door's messages are sent there and not to its
        // own object.
        door->listeners = {Ref<SceneObject>(&listener)};
        visitor = &scene.CreateObject("Visitor").AddBehaviour<SphereCollider>();
        // Lets the clock run on before a test starts, so that a time set to now cannot be confused
        // with a starting value near 0.
        RunFor(2);
    }
    // False also when the door has no audio source at all, so it can be asked before the first
    // sound.
    bool Sounding() const {
        AudioSource* s = door->GetBehaviour<AudioSource>();
        return s && s->IsPlaying();
    }
    AutomaticDoor* door = nullptr;
    SceneObject* left = nullptr;
    SceneObject* right = nullptr;
    Collider* visitor = nullptr;
};

TEST_F(AutomaticDoorTest, EveryStateChangeSetsItsTimesSoundsAndMessages) {
    using S = ElevatorDoorState;
    struct Case {
        S from, to;
        double since;  // seconds since the phase time of `from`
        // Expected times as offsets from now (NaN: unchanged); sound; message.
        double openingTime, closingTime, openTime;
        bool sound;
        const char* message;
    };
    const double keep = std::nan("");
    // Reversals shift the phase time so that the leaves go on from where they are. Closing for 0.3
    // s of 1 leaves the door 70 % open, so opening counts as begun 0.7 s ago. Setting the state
    // Closed again sends its message once more, without a sound, and the pairs that are no real
    // step change nothing but the state.
    const Case cases[] = {
        {S::Closed, S::Opening, 0, 0, keep, keep, true, ""},
        {S::Closing, S::Opening, 0.3, -0.7, keep, keep, true, ""},
        {S::Opening, S::Closing, 0.4, keep, -0.6, keep, true, ""},
        {S::Opening, S::Open, 1.2, keep, keep, 0, false, "open"},
        {S::Open, S::Closing, 6, keep, 0, keep, true, ""},
        {S::Closing, S::Closed, 1.2, keep, keep, keep, false, "close"},
        {S::Closed, S::Closed, 0, keep, keep, keep, false, "close"},
        {S::Closed, S::Closing, 0, keep, keep, keep, false, ""},
        {S::Opening, S::Opening, 0.5, keep, keep, keep, false, ""},
        {S::Open, S::Opening, 0.5, keep, keep, keep, false, ""},
        {S::Closing, S::Closing, 0.5, keep, keep, keep, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.from)) + " to " +
                     std::to_string(static_cast<int>(c.to)));
        // Silences the sound of the previous row, which would otherwise count for this one.
        if (AudioSource* s = door->GetBehaviour<AudioSource>()) s->Stop();
        log->heard.clear();
        const double now = Now();
        door->state = c.from;
        // The three times start out equal, so a time that should stay as it was can be checked
        // against a single value.
        door->openingTime = door->closingTime = door->openTime = now - c.since;
        const double before = now - c.since;
        door->ChangeState(c.to);
        EXPECT_EQ(door->state, c.to);
        auto check = [&](double got, double want) {
            // NaN marks an unchanged time and needs isnan, because NaN never compares equal, even
            // to itself.
            EXPECT_NEAR(got, std::isnan(want) ? before : now + want, 1e-9);
        };
        check(door->openingTime, c.openingTime);
        check(door->closingTime, c.closingTime);
        check(door->openTime, c.openTime);
        EXPECT_EQ(Sounding(), c.sound);
        EXPECT_EQ(log->heard, std::string(c.message).empty() ? std::vector<std::string>{}
                                                             : std::vector<std::string>{c.message});
    }
}

TEST_F(AutomaticDoorTest, OpensOnEntryStaysWhileSomeoneIsThereAndReversesMidway) {
    Send(door->Owner(), events::TriggerEnter, Ref<Collider>(visitor));
    RunFor(0.5);
    // Halfway through the second the curve gives 0.25, added on the right and taken away on the
    // left.
    EXPECT_NEAR(right->GetTransform().LocalPosition().x, 0.5f + 0.25f, 0.02f);
    EXPECT_NEAR(left->GetTransform().LocalPosition().x, -0.5f - 0.25f, 0.02f);
    RunFor(0.6);
    EXPECT_EQ(door->state, ElevatorDoorState::Open);
    EXPECT_EQ(log->heard, std::vector<std::string>{"open"});
    // Someone lingers in the zone for 8 s: it never times out.
    for (int i = 0; i < 400; ++i) {
        // 400 frames are 8 s, longer than the timeout of 5, so the door stays open only because
        // these messages keep renewing its time.
        Send(door->Owner(), events::TriggerStay, Ref<Collider>(visitor));
        Frame();
    }
    EXPECT_EQ(door->state, ElevatorDoorState::Open);
    // The timeout counts from the last of those messages, not from when the door opened.
    RunFor(5.1);
    ASSERT_EQ(door->state, ElevatorDoorState::Closing);
    // Measured from the door's own closing time, since the wait above does not tell on which frame
    // the closing began.
    while (Now() - door->closingTime < 0.3 - 1e-6)  // 30 % of the way shut
        Frame();
    const float at = right->GetTransform().LocalPosition().x;
    Send(door->Owner(), events::TriggerEnter, Ref<Collider>(visitor));
    Frame();
    EXPECT_NEAR(right->GetTransform().LocalPosition().x, at, 0.02f) << "reverses from there";
    // With the frame above this makes 0.22 s of the 0.3 needed, so the door is still moving.
    RunFor(0.2);
    EXPECT_EQ(door->state, ElevatorDoorState::Opening);
    RunFor(0.15);
    // the remaining 30 % of the second, and a frame
    EXPECT_EQ(door->state, ElevatorDoorState::Open);
    // Entered again while open: back to opening, and open again at once.
    Send(door->Owner(), events::TriggerEnter, Ref<Collider>(visitor));
    // Going from open to opening leaves the opening time as it was. That lies more than a second
    // back, so the next frame finds the movement finished and opens again.
    EXPECT_EQ(door->state, ElevatorDoorState::Opening);
    // Drops the earlier messages, so the one below can only come from this second opening.
    log->heard.clear();
    Frame();
    EXPECT_EQ(door->state, ElevatorDoorState::Open);
    EXPECT_EQ(log->heard, std::vector<std::string>{"open"});
}

// ---- the lift, drawers and the safe -------------------------------------------------------

TEST_F(DoorsTest, LiftRidesWhileItsDoorIsShutAndFreezesWhenLoose) {
    SceneObject& cab = scene.CreateObject("Cab");
    AnimationPlayer& player = cab.AddBehaviour<AnimationPlayer>();
    // Starts switched off, so that the first check shows the lift turning it on.
    player.SetEnabled(false);
    EiffelTowerLift& lift = cab.AddBehaviour<EiffelTowerLift>();
    SceneObject& doorObject = scene.CreateObject("Cab door");
    DoorLog& doorLog = doorObject.AddBehaviour<DoorLog>();
    lift.liftDoorController = Ref<SceneObject>(&doorObject);
    // Entering shuts the door and starts the ride; stopping ends the ride and opens the door.
    Send(cab, msg::OnLiftEnter);
    EXPECT_TRUE(player.Enabled());
    Send(cab, msg::OnStop);
    EXPECT_FALSE(player.Enabled());
    Send(cab, msg::OnLinkedDisassemble, DisassembleState::Disassembled);
    // Once the lift is off its mount this is ignored: the player stays off and the door hears no
    // second "close".
    Send(cab, msg::OnLiftEnter);
    EXPECT_FALSE(player.Enabled());
    EXPECT_EQ(doorLog.heard, (std::vector<std::string>{"close", "open"}));
}

TEST_F(DoorsTest, DrawerClicksEachTimeItIsPushedShut) {
    SceneObject& o = scene.CreateObject("Drawer");
    Drawer& drawer = o.AddBehaviour<Drawer>();
    drawer.closeSoundClip = Clip("click", 5);
    Frame();
    // The distance pulled out, with the clicks so far. 0.02 adds none because the drawer is still
    // shut from 0.05; only after 0.5 has pulled it open can 0.1 click again.
    const std::pair<float, int> steps[] = {{0.05f, 1}, {0.02f, 1}, {0.5f, 1}, {0.1f, 2}};
    for (auto [d, clicks] : steps) {
        Send(o, msg::OnLinkedMovement, d);
        EXPECT_EQ(CountObjects("Drawer close sound"), clicks) << d;
    }
}

TEST_F(DoorsTest, SafeDoorCloseClicksBothWays) {
    SceneObject& o = scene.CreateObject("Lid");
    SafeDoorClose& lid = o.AddBehaviour<SafeDoorClose>();
    // In this mode the lid follows movement, so the rotation of 0 below must not click although it
    // would mean shut.
    lid.linkedMovementMode = LinkedMovementMode::Translation;
    lid.doorCloseSound = Clip("shut", 5);
    lid.doorOpenSound = Clip("open", 5);
    Frame();
    Send(o, msg::OnLinkedRotation, 0.0f);  // not its mode
    EXPECT_EQ(CountObjects("Door close sound"), 0);
    // Moves that leave the lid in the state it already has make no sound, so five of them give
    // only two clicks for shutting and one for opening.
    for (float v : {0.0f, 0.05f, -0.3f, 0.5f, 0.1f})
        Send(o, msg::OnLinkedMovement, v);
    EXPECT_EQ(CountObjects("Door close sound"), 2);
    EXPECT_EQ(CountObjects("Door open sound"), 1);
}

TEST_F(DoorsTest, SafeUnlocksItsContentsPastNinetyEitherWay) {
    // Makes a part that starts locked, so a later true in canDisassemble can only come from the
    // safe.
    auto part = [&](const char* name) {
        Disassemble& d = scene.CreateObject(name).AddBehaviour<Disassemble>();
        d.canDisassemble = false;
        return Ref<Disassemble>(&d);
    };
    SceneObject& o = scene.CreateObject("Safe door");
    SafeDoor& safe = o.AddBehaviour<SafeDoor>();
    safe.door = part("Door");
    safe.backPanel = part("Back panel");
    safe.doorOpenSound = Clip("creak", 5);
    // One degree short of the limit, so nothing unlocks yet.
    Send(o, msg::OnLinkedRotation, -89.0f);
    EXPECT_FALSE(safe.door->canDisassemble);
    // The size of the angle counts and not its sign. The 120 that follows is past the limit too,
    // yet must not repeat the sound or the log line.
    Send(o, msg::OnLinkedRotation, -95.0f);
    Send(o, msg::OnLinkedRotation, 120.0f);
    EXPECT_TRUE(safe.door->canDisassemble);
    EXPECT_TRUE(safe.backPanel->canDisassemble);
    EXPECT_EQ(CountObjects("Door open sound"), 1) << "once per level";
    EXPECT_EQ(Log::Count("door open"), 1u);

    // A safe whose back panel is missing says so and still unlocks its door.
    SceneObject& other = scene.CreateObject("Other safe");
    SafeDoor& broken = other.AddBehaviour<SafeDoor>();
    broken.door = part("Door 2");
    // The door is unlocked even though the reference to the back panel is null; that one is only
    // reported.
    Send(other, msg::OnLinkedRotation, 100.0f);
    EXPECT_TRUE(broken.door->canDisassemble);
    EXPECT_EQ(Log::Count("no backPanel", true), 1u);
}

TEST_F(DoorsTest, SafeHandleComesLooseWhenItsPartIsOff) {
    SceneObject& o = scene.CreateObject("Handle");
    Disassemble& part = o.AddBehaviour<Disassemble>();
    part.canDisassemble = false;
    o.AddBehaviour<SafeDoorHandle>();
    Frame();
    // Unlike the lift door, the handle waits until its support is fully off; work in progress
    // changes nothing.
    Send(o, msg::OnLinkedDisassemble, DisassembleState::InProgress);
    EXPECT_EQ(part.GetDisassembleState(), DisassembleState::Assembled);
    Send(o, msg::OnLinkedDisassemble, DisassembleState::Disassembled);
    EXPECT_TRUE(part.canDisassemble);
    // Being unlocked is not all: the handle's own removal has also begun, without the player
    // touching it.
    EXPECT_EQ(part.GetDisassembleState(), DisassembleState::InProgress);
}

}  // namespace
}  // namespace tf
