// A whole play of the electronics desk: taps on the disc player's open button open and
// shut its tray and start the disc; the clock, set to ten seconds before three, chimes the
// hour and strikes three; the safe's code typed after a wrong digit opens it; the phone
// shows what is typed; the hard disk's arm is swung aside before its platter comes out;
// then the self-player takes the desk apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "camera/autoplay.h"
#include "core/game_manager.h"
#include "devices/electronics.h"
#include "messaging/motor.h"
#include "parts/disassemble.h"
#include "platform/display/local_time.h"
#include "platform/input/input.h"
#include "platform/input/input_script.h"
#include "platform/render/camera.h"
#include "platform/scene/log.h"
#include "platform/scenes/scene_loader.h"
#include "platform/ui/ui_graphics.h"
#include "play/play_fixture.h"
#include "support/scene_fixture.h"

namespace tf {
namespace {

class ElectronicsPlayTest : public SceneFixture {
protected:
    Vec2 ScreenOf(Vec3 world) {
        Vec3 at = Camera::Main(scene)->WorldToScreenPoint(world);
        EXPECT_GT(at.z, 0);
        return Vec2(at);
    }
    // Taps on each object in turn, half a second apart.
    void Tap(const std::vector<std::string>& paths) {
        InputScript taps;
        int frame = 1;
        for (const std::string& path : paths) {
            SceneObject* o = scene.Find(path);
            EXPECT_NE(o, nullptr) << path;
            if (!o) continue;
            const Vec2 at = ScreenOf(o->GetTransform().Position());
            taps.Touch(frame, 0, at, TouchPhase::Began).Touch(frame + 2, 0, at, TouchPhase::Ended);
            frame += 30;  // apart enough not to count as a double tap
        }
        scene.Service<Input>().ReplayRecords(taps.Records());
        RunFor(frame * kFrameStep + 0.1);
    }
    static int Lines(const std::string& fragment) {
        return static_cast<int>(std::count_if(
            Log::Lines().begin(), Log::Lines().end(),
            [&](const LogLine& l) { return l.text.find(fragment) != std::string::npos; }));
    }
};

TEST_F(ElectronicsPlayTest, ItsMechanismsWorkThenTheDeskIsTakenApart) {
    SetLocalTime(scene, *ParseLocalDateTime("2026-12-25 14:59:50"));
    ASSERT_EQ(LoadLevel(scene, "electronics_desk"), 0);
    RunFor(0.5);  // the weapon bar preloads its weapons, one a frame
    const std::string p = "/Desk/Player/";
    DVDPlayer& player = On<DVDPlayer>("/Desk/Player");
    Disassemble& tray = On<Disassemble>(p + "Tray");
    const float shut = tray.GetTransform().Position().z;
    EXPECT_EQ(On<TextMesh>(p + "Display").text, "S T O P");

    // The open button: the door swings in and the tray comes out towards the viewer.
    Tap({p + "Open"});
    ASSERT_EQ(player.state, "OPEN") << "the tap reached the button";
    RunFor(1.2);
    EXPECT_NEAR(tray.GetTransform().Position().z, shut - 0.12f, 1e-3f);
    EXPECT_EQ(On<TextMesh>(p + "Display").text, "O P E N");
    // Again: it shuts and plays.
    Tap({p + "Open"});
    RunFor(1.2);
    EXPECT_NEAR(tray.GetTransform().Position().z, shut, 1e-3f);
    EXPECT_EQ(player.state, "PLAY");
    EXPECT_TRUE(On<Motor>(p + "Tray/Disc").on) << "the disc spins";
    RunFor(3);
    EXPECT_EQ(On<TextMesh>(p + "Display").text.substr(0, 8), "00 : 00 ");

    // Its power switch: off goes dark and stops the disc, on again stands by.
    Tap({p + "Power"});
    EXPECT_EQ(player.state, "OFF");
    EXPECT_FALSE(On<Motor>(p + "Tray/Disc").on);
    EXPECT_EQ(On<TextMesh>(p + "Display").text, "");
    RunFor(1);
    Tap({p + "Power"});
    EXPECT_EQ(player.state, "STOP");

    // The phone shows the keys typed.
    const std::string f = "/Desk/Phone/";
    Tap({f + "Key5", f + "Key5", f + "Key1", f + "Key2"});
    EXPECT_EQ(On<TextMesh>(f + "Screen").text, "5512");

    // The safe opens on its code, typed after a wrong digit.
    const std::string k = "/Desk/Safe/Door/";
    Disassemble& door = On<Disassemble>("/Desk/Safe/Door");
    EXPECT_FALSE(door.canDisassemble);
    Tap({k + "Key9", k + "Key2", k + "Key4", k + "Key6", k + "Key8"});
    EXPECT_EQ(Lines("unlocked combination"), 1);
    EXPECT_TRUE(door.canDisassemble);
    EXPECT_TRUE(On<Disassemble>(k + "Handle").canDisassemble);

    // Three o'clock: the hour's chime, then three strikes on the bell.
    Clock& clock = On<Clock>("/Clock");
    while (LocalNow(scene).minute != 0)
        RunFor(0.5);
    RunFor(0.2);
    EXPECT_EQ(clock.bongs, 3);
    RunFor(2 + 5 + 3 * 1.2 + 0.5);
    EXPECT_EQ(Lines("clock: strike, "), 3);
    EXPECT_EQ(clock.bongs, 0);

    // The platter is held until the head arm is parked.
    const std::string h = "/Desk/HardDisk/";
    Disassemble& platter = On<Disassemble>(h + "Platter");
    Disassemble& arm = On<Disassemble>(h + "Arm");
    EXPECT_FALSE(platter.CanDrag());
    scene.Service<Input>().StopReplay();
    {
        Autoplay autoplay(scene);
        bool platterMoved = false;
        for (int i = 0; i < 60 * 240 && !autoplay.Finished(); ++i) {
            scene.RunFrame(kFrameStep);
            if (!platterMoved && platter.GetDisassembleState() != DisassembleState::Assembled) {
                platterMoved = true;
                EXPECT_GE(arm.GetDistanceRotated(), HardDiskPlatterHead::kParkedAngle)
                    << "the platter came out with the arm over it";
            }
        }
        EXPECT_TRUE(platterMoved);
        EXPECT_TRUE(autoplay.Completed()) << autoplay.Summary();
    }
    EXPECT_EQ(GameManager::GetInstance().GetParts(), 0);
    EXPECT_TRUE(platter.GetDisassembled());
    EXPECT_FALSE(player.canOn) << "the cover came off: the player is off for good";
    EXPECT_EQ(LoggedUnexpectedErrors(), "");
}

// The game's --local-time starts the desk's clock at a set time: two seconds before three,
// so the run hears the hour and three strikes, logged as it goes.
class ElectronicsGameTest : public GameTest {};

TEST_F(ElectronicsGameTest, TheClockStrikesAtTheTimeTheGameIsStartedWith) {
    GameRun run = Game("--level electronics_desk --local-time '2026-12-25 14:59:58' --frames 900");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string log = Slurp(dir_ / "data" / "cache" / "logs" / "tinkerfall.log");
    EXPECT_NE(log.find("clock: the hour, 3 strikes"), std::string::npos) << log;
    EXPECT_NE(log.find("clock: strike, 0 to go"), std::string::npos) << log;
    EXPECT_EQ(log.find("[error]"), std::string::npos) << log;

    run = Game("--level electronics_desk --local-time 25:00:00 --frames 1");
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("expected YYYY-MM-DD HH:MM:SS or HH:MM:SS"), std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace tf
