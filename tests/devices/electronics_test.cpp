// The disc player, the clock, the hard disk and the keypads, on the part fixture's model.
#include <gtest/gtest.h>

#include <string>

#include "devices/device_fixture.h"
#include "devices/electronics.h"
#include "messaging/linked_movement_curve.h"
#include "messaging/motor.h"
#include "platform/audio/audio.h"
#include "platform/display/local_time.h"
#include "platform/ui/ui_graphics.h"

namespace tf::testing {
namespace {

// Drives small electronic devices by message and simulated time, then reads back their public
// fields, the text they write, the objects in the scene and the lines they log. A test sets fields
// on the behaviours first, because references and limits are checked on loading, then sends
// messages and runs frames. Two derived fixtures build a fully wired disc player and a fully wired
// clock, while the hard disk and keypad tests put their own parts together. Times in the tests are
// chosen to fall just before or just after an expected event, so a change to a delay or a clip
// length moves them too.
class ElectronicsTest : public DeviceTest {
protected:
    TextMesh& AddText(const std::string& name) {
        return scene.CreateObject(name).AddBehaviour<TextMesh>();
    }
    // Looks at root objects only, adding one for each matching name, so a sound is counted only if
    // it was spawned without a parent.
    int Objects(const std::string& name) {
        int n = 0;
        for (const SceneObject* o : scene.Roots())
            n += o->Name() == name;
        return n;
    }
};

// ---- disc player ---------------------------------------------------------------------------

class DiscPlayerTest : public ElectronicsTest {
protected:
    void SetUp() override {
        ElectronicsTest::SetUp();
        tray = &AddPart("Tray", Vec3(0, 0.5f, 0));
        // The length of this slide equals trayTravel below. The tray test checks both the z
        // position and the distance moved against 0.12, so the two values must change together.
        LinkedMovementCurve& slide = tray->Owner().AddBehaviour<LinkedMovementCurve>();
        slide.linkedMovementMode = LinkedMovementMode::Translation;
        slide.linkedTranslationDirection = Vec3(0, 0, 0.12f);
        door = &AddPart("Door", Vec3(0, 0.6f, 0));
        head = &AddPart("Head", Vec3(0, 0.4f, 0));
        SceneObject& o = scene.CreateObject("Player");
        o.AddBehaviour<AudioSource>().playOnAwake = false;
        player = &o.AddBehaviour<DVDPlayer>();
        player->trayTravel = 0.12f;
        player->dvdTray = tray;
        player->dvdDoor = door;
        player->dvdHead = head;
        player->dvdMotor = &scene.CreateObject("Drive").AddBehaviour<Motor>();
        player->dvdDisc = &scene.CreateObject("Disc").AddBehaviour<Motor>();
        player->dvdDisplay = &AddText("Display");
    }
    void Press(const char* button) { Send(player->Owner(), MessageName(button)); }
    // Both directions share one message and the bool tells them apart, while the other buttons
    // send no argument.
    void Power(bool on) { Send(player->Owner(), MessageName("OnPowerButton"), on); }
    const std::string& Shown() const { return player->dvdDisplay->text; }
    // Tests compare this with a reading taken while the tray is shut, since the absolute value
    // depends on where the part was placed.
    float TrayZ() const { return tray->GetTransform().LocalPosition().z; }

    Disassemble* tray = nullptr;
    Disassemble* door = nullptr;
    Disassemble* head = nullptr;
    DVDPlayer* player = nullptr;
};

// The state is written directly, one button is sent and the result is read with no frame in
// between, so only the message handler itself is tested. The rows share one player and nothing but
// the state is reset, so motors or movement started by one row are still there in the next.
TEST_F(DiscPlayerTest, EachButtonByState) {
    struct Row {
        const char* from;
        const char* button;  // a message, or "on"/"off" for the power switch
        const char* to;
    };
    // Equal first and last names mean the button is ignored in that state: the tray does not open
    // during PLAY. Power remembers an open tray, so OPEN goes to OFFOPEN and back to OPEN, but
    // switching off a second time gives plain OFF.
    const Row rows[] = {
        {"STOP", "OnOpenButton", "OPEN"},
        {"OPEN", "OnOpenButton", "CLOSE"},
        {"PLAY", "OnOpenButton", "PLAY"},
        {"OFF", "OnOpenButton", "OFF"},
        {"STOP", "OnPlayButton", "PLAY"},
        {"PREV", "OnPlayButton", "PLAY"},
        {"NEXT", "OnPlayButton", "PLAY"},
        {"PAUSE", "OnPlayButton", "PLAY"},
        {"CLOSE", "OnPlayButton", "PLAY"},
        {"OPEN", "OnPlayButton", "OPEN"},
        {"OFF", "OnPlayButton", "OFF"},
        {"PAUSE", "OnPauseButton", "PLAY"},
        {"PLAY", "OnPauseButton", "PAUSE"},
        {"PREV", "OnPauseButton", "PAUSE"},
        {"NEXT", "OnPauseButton", "PAUSE"},
        {"STOP", "OnPauseButton", "STOP"},
        {"PLAY", "OnStopButton", "STOP"},
        {"PREV", "OnStopButton", "STOP"},
        {"PAUSE", "OnStopButton", "STOP"},
        {"OPEN", "OnStopButton", "OPEN"},
        {"PLAY", "OnPrevButton", "PREV"},
        {"NEXT", "OnPrevButton", "PREV"},
        {"PAUSE", "OnPrevButton", "PAUSE"},
        {"PLAY", "OnNextButton", "NEXT"},
        {"PREV", "OnNextButton", "NEXT"},
        {"STOP", "OnNextButton", "STOP"},
        {"OFFOPEN", "on", "OPEN"},
        {"OFF", "on", "STOP"},
        {"PLAY", "on", "STOP"},
        {"OPEN", "off", "OFFOPEN"},
        {"PLAY", "off", "OFF"},
        {"OFFOPEN", "off", "OFF"},
    };
    Load();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.from) + " " + row.button);
        player->state = row.from;
        // Made a std::string so that == compares characters; on the const char* it would compare
        // addresses.
        const std::string button = row.button;
        if (button == "on" || button == "off")
            Power(button == "on");
        else
            Press(row.button);
        EXPECT_EQ(player->state, row.to);
    }
}

// The motors are read straight after each message, because the handler switches them itself and
// does not wait for a frame.
TEST_F(DiscPlayerTest, PlayRunsTheMotorsAndStopOrPowerOffHaltsThem) {
    Load();
    Press("OnPlayButton");
    EXPECT_TRUE(player->dvdMotor->on);
    EXPECT_TRUE(player->dvdDisc->on);
    Press("OnPlayButton");  // already playing: ignored, still on
    EXPECT_TRUE(player->dvdMotor->on);
    RunFor(3);
    // Disc time starts only after the head has moved in, so it lags well behind the three seconds
    // run here. The low bound proves that it counts without fixing the length of that lead-in.
    EXPECT_GT(player->discTime, 0.5f);
    Press("OnStopButton");
    EXPECT_FALSE(player->dvdMotor->on);
    EXPECT_FALSE(player->dvdDisc->on);
    EXPECT_EQ(player->discTime, 0);
    Press("OnPlayButton");
    Power(false);
    EXPECT_FALSE(player->dvdMotor->on);
    EXPECT_FALSE(player->dvdDisc->on);
    // The display is read after a frame, which shows that the regular update does not write text
    // again while the power is off.
    Frame();
    EXPECT_EQ(Shown(), "");
}

// Fractions are cut, not rounded, so 65.9 still shows 05 seconds. 3725 is 1 * 3600 + 2 * 60 + 5,
// and 356400 is 99 * 3600, where the hours wrap to 00.
TEST_F(DiscPlayerTest, TheTimeShowsHoursMinutesAndSecondsModulo99Hours) {
    EXPECT_EQ(DVDPlayer::TimeText(65), "00 : 01 : 05");
    EXPECT_EQ(DVDPlayer::TimeText(65.9f), "00 : 01 : 05");
    EXPECT_EQ(DVDPlayer::TimeText(3725), "01 : 02 : 05");
    EXPECT_EQ(DVDPlayer::TimeText(356400), "00 : 00 : 00");
}

TEST_F(DiscPlayerTest, TheDisplayFollowsPlayNextAndPause) {
    Load();
    Frame();
    EXPECT_EQ(Shown(), "S T O P");
    Press("OnPlayButton");
    RunFor(1);
    EXPECT_EQ(Shown(), "P L A Y");
    EXPECT_EQ(player->discTime, 0) << "the head moves in first";
    // This makes 3.1 seconds since play was pressed. A display of one second therefore puts the
    // lead-in at somewhere between about 1.1 and 2.1 seconds.
    RunFor(2.1);
    EXPECT_EQ(Shown(), "00 : 00 : 01");
    Press("OnNextButton");
    const float before = player->discTime;
    RunFor(1);
    EXPECT_EQ(Shown(), "N E X T");
    EXPECT_NEAR(player->discTime, before + 1, 0.05f) << "the time runs on during next";
    // Next is still shown after one second and has fallen back to PLAY by 2.1 seconds, without
    // another button.
    RunFor(1.1);
    EXPECT_EQ(player->state, "PLAY");
    // Pause freezes the time; pause again plays on at once, without "P L A Y".
    Press("OnPauseButton");
    const float paused = player->discTime;
    RunFor(3);
    EXPECT_EQ(player->discTime, paused);
    EXPECT_EQ(Shown(), DVDPlayer::TimeText(paused));
    Press("OnPauseButton");
    // One frame is enough: if resuming began a new lead-in, the display would now read "P L A Y"
    // and the time would not have moved.
    Frame();
    EXPECT_NE(Shown(), "P L A Y");
    EXPECT_GT(player->discTime, paused);
}

// Follows the tray through a full opening, a close that is broken off and a close that completes.
// Positions are offsets from the shut reading, so 0 is shut and 0.12 is fully open.
TEST_F(DiscPlayerTest, TheTrayOpensFullyAndAReversalGoesOnFromWhereItIs) {
    Load();
    const float shut = TrayZ();
    Press("OnOpenButton");
    RunFor(1.5);
    EXPECT_EQ(Shown(), "O P E N");
    EXPECT_NEAR(TrayZ() - shut, 0.12f, 1e-5f) << "the last step lands on fully open";
    EXPECT_NEAR(tray->GetDistanceMoved(), 0.12f, 1e-5f);

    // Shut it, and open it again part way: it goes out from where it was.
    Press("OnOpenButton");
    // Short enough to catch the tray between its ends; the two bounds below make sure of that, as
    // otherwise the reversal would prove nothing.
    RunFor(0.3);
    const float halfway = TrayZ() - shut;
    EXPECT_GT(halfway, 0.02f);
    EXPECT_LT(halfway, 0.1f);
    // The state is forced because the open button starts an opening from STOP. The tray's position
    // is left alone, which is what the new movement has to pick up.
    player->state = "STOP";  // as if the close had played and stopped
    Press("OnOpenButton");
    Frame();
    EXPECT_NEAR(TrayZ() - shut, halfway, 0.005f) << "no jump back to shut or to fully open";
    // Together with the check above, this allows one frame's travel outward and none inward, so
    // the old close must no longer be pulling on the tray.
    EXPECT_GT(TrayZ() - shut, halfway - 1e-5f);

    // A close ends in play.
    RunFor(1.5);
    Press("OnOpenButton");
    RunFor(1.2);
    EXPECT_NEAR(TrayZ(), shut, 1e-5f);
    EXPECT_EQ(player->state, "PLAY");
    EXPECT_TRUE(player->dvdMotor->on);
}

// The text is checked at once and again after three seconds. That is longer than the lead-in, so a
// play still running would have written a time by then.
TEST_F(DiscPlayerTest, TakenOffItGoesDarkForGood) {
    Load();
    Press("OnPlayButton");
    Frame();
    Send(player->Owner(), msg::OnLinkedDisassemble, DisassembleState::Disassembled);
    EXPECT_EQ(Shown(), "");
    EXPECT_FALSE(player->dvdMotor->on);
    RunFor(3);
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(CountLines("DVDPlayer", LogLevel::Error), 0);
}

// ---- clock ---------------------------------------------------------------------------------

class ClockTest : public ElectronicsTest {
protected:
    // Wires every reference the clock uses, so that a test can take one away and see what its
    // absence does. The clip lengths matter: the hour chime lasts 1 second and the bong 0.5, and
    // the strike tests work out their times from both.
    void SetUp() override {
        ElectronicsTest::SetUp();
        SceneObject& o = scene.CreateObject("Clock");
        o.AddBehaviour<AudioSource>().playOnAwake = false;
        clock = &o.AddBehaviour<Clock>();
        clock->hourHand = &AddPart("Hour", Vec3(0, 0.5f, 0)).Owner();
        clock->minuteHand = &AddPart("Minute", Vec3(0, 0.5f, 0)).Owner();
        clock->secondHand = &AddPart("Second", Vec3(0, 0.5f, 0)).Owner();
        clock->textMesh = &AddText("Digits");
        // The order is the meaning: slots count from 0, so cutting the list to two loses slots 2
        // and 3, the three quarters and the hour.
        for (const char* name : {"quarter", "half", "three quarters", "hour"})
            clock->chimes.push_back(TestClip(name, 1));
        bell = &AddPart("Bell", Vec3(0.5f, 0.5f, 0));
        // One bell serves the chimes and the strikes, so taking it off silences both.
        clock->chimeBells = {Ref<SceneObject>(&bell->Owner())};
        clock->bigBell = &bell->Owner();
        clock->bong = TestClip("bong", 0.5f);
    }
    // The parsed result is dereferenced unchecked, so the text must be a valid time. The clock
    // then runs on from there as frames pass.
    void At(const char* time) { SetLocalTime(scene, *ParseLocalDateTime(time)); }
    // Counts since the log was last cleared, so a test that checks several hours has to clear it
    // in between.
    int Strikes() { return CountLines("clock: strike, ", LogLevel::Trace); }

    Clock* clock = nullptr;
    Disassemble* bell = nullptr;
};

TEST_F(ClockTest, HandsAndDisplayShowTheLocalTime) {
    clock->format = "HH:mm:ss";
    At("15:30:20");
    Load();
    EXPECT_EQ(clock->textMesh->text, "15:30:20");
    // Gives only the size of the turn, whatever its axis, so the expected values are plain clock
    // angles.
    auto angle = [](SceneObject* hand) {
        return glm::degrees(glm::angle(hand->GetTransform().LocalRotation()));
    };
    // 3 * 30 + 30 * 0.5 = 105, with the hour taken from 15 to 3. The 20 seconds would add about
    // 0.17 degrees, more than the tolerance, so the hour hand does not follow seconds.
    EXPECT_NEAR(angle(clock->hourHand.Get()), 105, 0.01f);  // half past three
    // 30 * 6 + 20 * 0.1 = 182: the minute hand creeps on with the seconds.
    EXPECT_NEAR(angle(clock->minuteHand.Get()), 182, 0.01f);
    EXPECT_NEAR(angle(clock->secondHand.Get()), 120, 0.01f);
}

TEST_F(ClockTest, TheHourIsStruckOnTheTwelveHourDial) {
    struct Row {
        const char* time;
        int strikes;
    };
    for (Row row : {Row{"00:00:00", 12}, Row{"12:00:00", 12}, Row{"15:00:00", 3}}) {
        SCOPED_TRACE(row.time);
        Log::Clear();
        // All rows fall on minute 0, so the minute remembered from the row before is cleared to
        // let the hour chime again.
        clock->lastChimeMinute = -1;
        At(row.time);
        Frame();
        // The number of strikes is fixed in the frame that meets the hour, well before the first
        // one sounds.
        EXPECT_EQ(clock->bongs, row.strikes);
        RunFor(5.9);  // the hour's chime (1 s), then 5 s
        EXPECT_EQ(Strikes(), 0);
        // The first strike is due at 6 seconds and the rest follow 0.5 apart. For twelve, the last
        // comes at 11.5 and this run ends at 12.9; for three, the last comes at 7 and the run ends
        // at 8.4.
        RunFor(row.strikes * 0.5 + 1);
        EXPECT_EQ(Strikes(), row.strikes);
        EXPECT_FALSE(clock->IsInvoking("BingBong"));
        RunFor(2);
        EXPECT_EQ(Strikes(), row.strikes) << "no more than the hour";
    }
}

TEST_F(ClockTest, QuartersChimeOnceWhileABellIsInPlace) {
    At("09:14:59");
    Load();
    EXPECT_EQ(CountLines("clock: chime", LogLevel::Trace), 0);
    // Carries the clock from 09:14:59 just past 09:15:00.
    RunFor(1.1);
    EXPECT_EQ(CountLines("clock: chime 15", LogLevel::Trace), 1) << "quarter past";
    // Still within minute 15, so a clock that tested only the minute would chime again on each
    // frame.
    RunFor(2);
    EXPECT_EQ(CountLines("clock: chime 15", LogLevel::Trace), 1) << "once";
    // Without its bell, the half hour is silent.
    bell->disassembleState = DisassembleState::Disassembled;
    At("09:30:00");
    RunFor(1);
    EXPECT_EQ(CountLines("clock: chime 30", LogLevel::Trace), 0);
}

// On a full hour both a chime and three strikes would be due, so each missing clip matters here.
TEST_F(ClockTest, MissingClipsAreLoggedAndNothingRepeatsWithoutAPeriod) {
    clock->bong = {};
    clock->chimes.resize(2);
    clock->secondHand = {};
    At("03:00:00");
    Load();
    EXPECT_EQ(CountLines("no bong clip", LogLevel::Error), 1);
    EXPECT_EQ(CountLines("no chime 2", LogLevel::Error), 1);
    EXPECT_EQ(CountLines("no chime 3", LogLevel::Error), 1);
    EXPECT_EQ(CountLines("no secondHand", LogLevel::Error), 1);
    EXPECT_FALSE(clock->IsInvoking("BingBong")) << "a strike with no clip has no period";
    // With clips, the strikes would have come at 6, 6.5 and 7 seconds, all inside this run.
    RunFor(8);
    EXPECT_EQ(Strikes(), 0);
    EXPECT_EQ(Objects("Chime sound"), 0);
    EXPECT_NE(clock->textMesh->text, "") << "the clock still runs";
}

TEST_F(ClockTest, TakenOffTheBellStopsTheStrikes) {
    At("05:00:00");
    Load();
    // Strikes fall at 6 and 6.5 seconds. The first 0.5 second sound has ended by 6.6, which is why
    // only one sound object is left.
    RunFor(6.6);  // two strikes
    EXPECT_EQ(Strikes(), 2);
    EXPECT_EQ(Objects("Chime sound"), 1) << "the last strike still sounds";
    bell->disassembleState = DisassembleState::Disassembled;
    // Long enough for the three strikes still owed at five o'clock.
    RunFor(3);
    EXPECT_EQ(Strikes(), 2);
    EXPECT_FALSE(clock->IsInvoking("BingBong"));
}

// ---- hard disk -----------------------------------------------------------------------------

TEST_F(ElectronicsTest, ThePlatterComesOutOnlyWithTheArmParked) {
    Disassemble& platter = AddPart("Platter", Vec3(0, 0.5f, 0));
    platter.canDisassemble = false;
    platter.Owner().AddBehaviour<HardDiskPlatterHead>();
    Disassemble& ramp = AddPart("Ramp", Vec3(0.3f, 0.5f, 0));
    HardDiskPark& park = ramp.Owner().AddBehaviour<HardDiskPark>();
    park.linkedRotationDirection = Vec3(0, 0, 1);
    Load();
    struct Row {
        float angle;
        bool free;
        float rampTurn;  // degrees about its z
    };
    // The first angle past 25 is only remembered; later ones swing the ramp aside.
    for (Row row : {Row{24.9f, false, 0}, Row{25, true, 0}, Row{30, true, -5}, Row{24.9f, false, 0},
                    Row{40, true, -15}}) {
        SCOPED_TRACE(row.angle);
        Send(platter.Owner(), msg::OnLinkedRotation, row.angle);
        Send(ramp.Owner(), msg::OnLinkedRotation, row.angle);
        EXPECT_EQ(platter.canDisassemble, row.free);
        EXPECT_LT(Angle(ramp.GetTransform().LocalRotation(), AngleAxis(row.rampTurn, kForward)),
                  1e-3f);
    }
    // Taken out, the platter stays as it is.
    platter.disassembleState = DisassembleState::Disassembled;
    // Angle 0 would lock a platter still in place; here the freedom left by the last row has to
    // survive.
    Send(platter.Owner(), msg::OnLinkedRotation, 0.0f);
    EXPECT_TRUE(platter.canDisassemble);
}

// ---- keypads -------------------------------------------------------------------------------

TEST_F(ElectronicsTest, ThePhoneKeepsItsLastDigitsAndRefusesANoDigitLimit) {
    TextMesh& screen = AddText("Screen");
    std::vector<PhoneKeypad*> keys;
    for (int i = 0; i < 10; ++i) {
        Disassemble& key = AddPart("Key" + std::to_string(i), Vec3(0.1f * i, 0.5f, 0));
        PhoneKeypad& k = key.Owner().AddBehaviour<PhoneKeypad>();
        k.myNumber = std::to_string(i);
        k.screenText = &screen;
        k.beepSoundClip = TestClip("beep", 0.1f);
        k.clearScreenOnDisassemble = true;
        k.listeners = {Ref<SceneObject>(listenerObject)};
        keys.push_back(&k);
    }
    // Set before loading, since that is when a limit below one is refused and replaced by 8.
    keys[3]->digitLimit = 0;
    keys[4]->digitLimit = -2;
    Load();
    EXPECT_EQ(CountLines("digitLimit 0 refused; 8 kept", LogLevel::Error), 1);
    EXPECT_EQ(CountLines("digitLimit -2 refused; 8 kept", LogLevel::Error), 1);
    EXPECT_EQ(keys[3]->digitLimit, 8);
    for (PhoneKeypad* k : keys)
        Send(k->Owner(), msg::OnTouch);
    // Ten digits were typed in order and the limit of 8 drops the oldest two.
    EXPECT_EQ(screen.text, "23456789");
    // Key 0 was touched first yet reports the whole number, so the digits are shared between the
    // keys and not kept by each.
    EXPECT_EQ(keys[0]->currentCombination(), "23456789");
    EXPECT_EQ(CountLines("currentCombination: 23456789", LogLevel::Trace), 1);
    // No frame has run since the first touch, so no beep has had time to end.
    EXPECT_EQ(Objects("Beep sound"), 10);
    keys[5]->digitLimit = 3;  // this key keeps fewer
    // The limit of the touched key decides: 23456789 with 5 added is cut to its last three digits.
    Send(keys[5]->Owner(), msg::OnTouch);
    EXPECT_EQ(screen.text, "895");

    // A key coming loose stops, clears the screen and tells its listeners.
    listener->events.clear();
    // Starting to come loose is enough; the key does not wait until it is fully off.
    Send(keys[1]->Owner(), msg::OnLinkedDisassemble, DisassembleState::InProgress);
    EXPECT_EQ(screen.text, "");
    EXPECT_EQ(listener->events, std::vector<std::string>{"state=InProgress"});
    Send(keys[1]->Owner(), msg::OnTouch);
    EXPECT_EQ(screen.text, "");
}

// Door, handle and keys all begin locked, so whatever is free at the end was freed by the code.
TEST_F(ElectronicsTest, TheSafeOpensOnItsLastFourDigits) {
    Disassemble& door = AddPart("Door", Vec3(0, 0.5f, 0));
    door.canDisassemble = false;
    Disassemble& handle = AddPart("Handle", Vec3(0.1f, 0, -0.1f), &door.Owner());
    handle.canDisassemble = false;
    std::vector<SafeKeypad*> keys;
    for (int i = 0; i < 10; ++i) {
        Disassemble& key =
            AddPart("Key" + std::to_string(i), Vec3(0.02f * i, 0, -0.1f), &door.Owner());
        key.canDisassemble = false;
        SafeKeypad& k = key.Owner().AddBehaviour<SafeKeypad>();
        k.myNumber = i;
        k.combination = 4711;
        k.safeDoorHandle = &handle;
        k.beepSoundClip = TestClip("beep", 0.1f);
        k.unlockSoundClip = TestClip("unlock", 0.5f);
        keys.push_back(&k);
    }
    Load();
    // Each character picks the key at that index, so only the digits 0 to 9 may be passed.
    auto type = [&](const std::string& digits) {
        for (char c : digits)
            Send(keys[static_cast<std::size_t>(c - '0')]->Owner(), msg::OnTouch);
    };
    type("98047");
    EXPECT_EQ(keys[0]->currentCombination(), 8047) << "the last four";
    EXPECT_FALSE(door.canDisassemble);
    // The window of four slides over 0470, 4704, 7047 and 0471, none of them the code. One more 1
    // then makes 4711, so no reset or enter key is needed between tries.
    type("0471");
    EXPECT_EQ(CountLines("unlocked combination", LogLevel::Trace), 0);
    type("1");
    EXPECT_EQ(keys[0]->currentCombination(), 4711);
    EXPECT_EQ(CountLines("unlocked combination", LogLevel::Trace), 1);
    EXPECT_TRUE(handle.canDisassemble);
    EXPECT_FALSE(handle.disassembleOnExceedConstraint);
    EXPECT_TRUE(door.canDisassemble);
    // The keys are released along with the door, not only the one that was touched last.
    for (SafeKeypad* k : keys)
        EXPECT_TRUE(k->GetBehaviour<Disassemble>()->canDisassemble);
    EXPECT_EQ(Objects("Unlock sound"), 0);
    RunFor(0.55);
    EXPECT_EQ(Objects("Unlock sound"), 1) << "half a second after the last beep";
    // Open, the keys type nothing more.
    type("12");
    EXPECT_EQ(keys[0]->currentCombination(), 4711);
}

// Both faults are logged on loading. The touch afterwards must add nothing, as a two-digit number
// would shift the window of four out of step.
TEST_F(ElectronicsTest, ASafeKeyThatIsNoDigitIsRefused) {
    Disassemble& key = AddPart("Key", Vec3(0, 0.5f, 0));
    key.canDisassemble = false;
    SafeKeypad& k = key.Owner().AddBehaviour<SafeKeypad>();
    k.myNumber = 12;
    k.combination = 123456;
    Load();
    EXPECT_EQ(CountLines("myNumber 12 is not a digit", LogLevel::Error), 1);
    EXPECT_EQ(CountLines("combination 123456 is not a four-digit code", LogLevel::Error), 1);
    Send(key.Owner(), msg::OnTouch);
    EXPECT_EQ(k.currentCombination(), 0);
}

}  // namespace
}  // namespace tf::testing
