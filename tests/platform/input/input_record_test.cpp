// Recording a play and replaying the recording give the same input, frame by frame.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/scene/log.h"
#include "platform/storage/storage.h"

namespace tf {
namespace {

namespace fs = std::filesystem;
constexpr float kFrame = 1.0f / 60.0f;

// Everything the game can read from Input in a frame, as text, so that a mismatch shows.
std::string Snapshot(const Input& in) {
    // The raw record comes first, then the values Input derives from it, such as deltas, edges and
    // smoothed axes. A replay that restored the record but not the derived state would still show
    // as a difference.
    std::string s = FormatInputRecord(in.CurrentRecord());
    for (const Touch& t : in.Touches()) {
        s += " | touch " + std::to_string(t.fingerId) + " d " + std::to_string(t.deltaPosition.x) +
             "," + std::to_string(t.deltaPosition.y) + " dt " + std::to_string(t.deltaTime);
    }
    s +=
        " | mouse d " + std::to_string(in.MouseDelta().x) + "," + std::to_string(in.MouseDelta().y);
    // Presses and releases are written out by number, as "down0" or "up0"; the tests below search
    // for these very words.
    for (int b = 0; b < kMouseButtonCount; ++b) {
        if (in.GetMouseButtonDown(b)) s += " down" + std::to_string(b);
        if (in.GetMouseButtonUp(b)) s += " up" + std::to_string(b);
    }
    for (int k = 1; k < kKeyCount; ++k) {
        auto key = static_cast<Key>(k);
        if (in.GetKeyDown(key)) s += " down " + std::string(KeyName(key));
        if (in.GetKeyUp(key)) s += " up " + std::string(KeyName(key));
    }
    for (const char* axis : {"Horizontal", "Vertical", "Mouse X", "Mouse Y", "Mouse ScrollWheel"})
        s += " " + std::string(axis) + "=" + std::to_string(in.GetAxis(axis));
    // Just the frame of the press is marked, with an exclamation mark, so "Fire1!" does not appear
    // again while the button is held.
    for (const char* button : {"Fire1", "Jump", "Cancel", "MainTrigger"})
        s += in.GetButtonDown(button) ? std::string(" ") + button + "!" : "";
    return s;
}

// Gives each test a folder of its own, named after the test, and runs plays that are recorded
// there. Play is the common path for live input and for replays, so both go through the same
// frames and snapshots and can be compared directly.
class InputRecordTest : public testing::Test {
protected:
    void SetUp() override {
        Log::SetEcho(false);
        Log::Clear();
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = fs::path(testing::TempDir()) / ("input-record-" + name);
        // Clears what an interrupted run may have left, so a test cannot read a file it did not
        // write.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        fs::remove_all(dir_);
        Log::SetEcho(true);
    }

    // Runs `frames` frames of a fresh scene, recording into `file`; `beforeFrame` plays the
    // window and the game.
    std::vector<std::string> Play(int frames, const fs::path& file,
                                  const std::function<void(Scene&, Input&, int)>& beforeFrame) {
        // A new scene for each play: the file on disk is then what carries the input from one play
        // to the next, not state left in an Input.
        Scene scene;
        // The window size must be the same in every play, because finger positions are fractions
        // of it: 0.5 of 800 by 600 is pixel 400, 300.
        scene.Service<Display>().width = 800;
        scene.Service<Display>().height = 600;
        Input& input = scene.Service<Input>();
        // Recording starts before the first frame, so frame 1 is in the file.
        input.Record(file);
        std::vector<std::string> states;
        for (int f = 1; f <= frames; ++f) {
            // Called before the frame runs, so what it sets up is seen in frame f, which counts
            // from 1. The state of that frame lands at index f - 1.
            beforeFrame(scene, input, f);
            scene.RunFrame(kFrame);
            states.push_back(Snapshot(input));
        }
        // Finishes the file before the caller reads it or replays it.
        input.StopRecording();
        return states;
    }

    // Replays one file while recording into another, so a test can compare both the states and the
    // two files.
    std::vector<std::string> Replay(int frames, const fs::path& from, const fs::path& to) {
        return Play(frames, to, [&](Scene&, Input& input, int f) {
            // The replay can start no earlier than here, because Play creates the Input itself. It
            // still comes ahead of the first RunFrame, so script frame 1 meets scene frame 1.
            if (f == 1) {
                EXPECT_TRUE(input.Replay(from));
            }
            // Enabling the sensor is the game's doing, so the replay has to repeat it in the same
            // frame. Plays of fewer than 20 frames never get here.
            if (f == 20) input.Sensor().enabled = true;  // as the game did while recording
        });
    }

    // An unreadable file gives a marker text, which then shows in the failed comparison.
    static std::string Read(const fs::path& file) { return ReadFile(file).value_or("<missing>"); }

    fs::path dir_;
};

// SDL gives finger positions as fractions of the window with y growing downwards. The braces zero
// the event, so fields not set here have a known value.
SDL_Event Finger(Uint32 type, SDL_FingerID finger, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = finger;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

// Inside this namespace the function hides the enum Key from here on. Snapshot needs the enum and
// must therefore stay above.
SDL_Event Key(Uint32 type, SDL_Scancode code) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    return e;
}

// SDL_Event is a union, and motion and button events keep their coordinates in different members,
// so the type decides which one is filled.
SDL_Event Mouse(Uint32 type, int x, int y, Uint8 button = 0) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.button = button;
        e.button.x = x;
        e.button.y = y;
    }
    return e;
}

TEST_F(InputRecordTest, AWindowPlayReplaysIntoTheSameStateAndTheSameFile) {
    // Frame -> events handed over by the window's pump.
    std::vector<std::vector<SDL_Event>> events(40);
    // Index 2 is handed over in frame 3, since the pump below takes entry f - 1.
    events[2] = {Finger(SDL_FINGERDOWN, 11, 0.5f, 0.5f), Key(SDL_KEYDOWN, SDL_SCANCODE_D)};
    // The drag from 0.5, 0.5 to 0.52, 0.49 is 16 pixels to the right and 6 up: y is turned over,
    // from 294 below the top edge to 306 above the bottom one.
    events[3] = {Finger(SDL_FINGERMOTION, 11, 0.52f, 0.49f),
                 Finger(SDL_FINGERDOWN, 12, 0.1f, 0.9f)};
    // D is let go and A pressed in the same frame, so the replay must also reproduce an axis
    // changing sides.
    events[5] = {Finger(SDL_FINGERMOTION, 11, 0.6f, 0.4f), Key(SDL_KEYUP, SDL_SCANCODE_D),
                 Key(SDL_KEYDOWN, SDL_SCANCODE_A)};
    events[6] = {Finger(SDL_FINGERUP, 11, 0.6f, 0.4f), Finger(SDL_FINGERUP, 12, 0.1f, 0.9f)};
    events[8] = {Mouse(SDL_MOUSEMOTION, 300, 200),
                 Mouse(SDL_MOUSEBUTTONDOWN, 300, 200, SDL_BUTTON_LEFT),
                 Mouse(SDL_MOUSEBUTTONUP, 300, 200, SDL_BUTTON_LEFT),  // a click in one frame
                 Key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE), Key(SDL_KEYUP, SDL_SCANCODE_ESCAPE)};
    events[9] = {Mouse(SDL_MOUSEMOTION, 333, 180), Key(SDL_KEYUP, SDL_SCANCODE_A)};
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.preciseY = -1;
    // No device with id 2 was ever announced; the stick and button events name it directly. The
    // stick is pushed to 20000 of 32767, about 0.61.
    SDL_Event stick{};
    stick.type = SDL_CONTROLLERAXISMOTION;
    stick.caxis.which = 2;
    stick.caxis.axis = SDL_CONTROLLER_AXIS_LEFTX;
    stick.caxis.value = 20000;
    SDL_Event button{};
    button.type = SDL_CONTROLLERBUTTONDOWN;
    button.cbutton.which = 2;
    button.cbutton.button = SDL_CONTROLLER_BUTTON_A;
    events[12] = {wheel, stick, button};
    // A tap within one frame. The touch begins in frame 15 and ends in frame 16, as the checks on
    // indexes 14 and 15 show.
    events[14] = {Finger(SDL_FINGERDOWN, 13, 0.25f, 0.25f), Finger(SDL_FINGERUP, 13, 0.25f, 0.25f)};

    fs::path live = dir_ / "live.txt", again = dir_ / "again.txt";
    auto played = Play(40, live, [&](Scene&, Input& input, int f) {
        // The pump is called later, from inside RunFrame, so it takes f by value: the parameter is
        // gone by then. The event lists outlive the play and are taken by reference.
        input.SetEventPump([&input, &events, f] {
            for (const SDL_Event& e : events[static_cast<std::size_t>(f - 1)])
                input.HandleSdlEvent(&e);
        });
        if (f == 20) input.Sensor().enabled = true;
        // Live play sets the attitude by hand; the replay has no such line and must get the same
        // value from the file.
        if (f == 21) input.Sensor().attitude = AngleAxis(30, kUp);
    });
    auto replayed = Replay(40, live, again);

    // An assertion, because the loop below indexes both lists with the same number.
    ASSERT_EQ(played.size(), replayed.size());
    for (std::size_t f = 0; f < played.size(); ++f)
        EXPECT_EQ(played[f], replayed[f]) << "frame " << f + 1;
    // Recording the replay must give the very text that was replayed, so nothing is lost or
    // rounded further on a second pass.
    EXPECT_EQ(Read(live), Read(again));
    // The play did what it was meant to: a touch, a drag, a click, a key, the stick.
    EXPECT_NE(played[2].find("touch 0 400 300 began"), std::string::npos) << played[2];
    // Pressed and released in one frame, the click is spread over two: down in frame 9, up in
    // frame 10.
    EXPECT_NE(played[8].find("down0"), std::string::npos) << played[8];
    EXPECT_NE(played[9].find("up0"), std::string::npos) << played[9];
    EXPECT_NE(played[12].find("Fire1!"), std::string::npos) << played[12];
    EXPECT_NE(played[14].find("began"), std::string::npos) << played[14];
    EXPECT_NE(played[15].find("ended"), std::string::npos) << played[15];
    EXPECT_NE(played[21].find("attitude"), std::string::npos) << played[21];
    EXPECT_EQ(Log::Count("", true), 0u);
}

TEST_F(InputRecordTest, AScriptsRecordingReplaysLikeTheScript) {
    // A sparse hand-written script: frames without a line repeat the one before.
    fs::path script = dir_ / "script.txt", first = dir_ / "first.txt", second = dir_ / "second.txt";
    ASSERT_TRUE(WriteFileAtomically(script,
                                    "2: touch 0 10 10 began; keys w\n"
                                    "5: touch 0 30 12 moved; keys w, space; mouse 50 60\n"
                                    "6: touch 0 30 12 ended; buttons 1; wheel 0 1\n"
                                    "9: stick 0.5 0 0 0 0 0; pad 0 11\n"));
    // Twelve frames run although the last line is for frame 9, so the state after the end of the
    // script is compared too.
    auto fromScript = Replay(12, script, first);
    auto fromRecording = Replay(12, first, second);
    EXPECT_EQ(fromScript, fromRecording);
    // The two recordings are compared with each other and not with the script, whose missing
    // frames and hand-written form they need not share.
    EXPECT_EQ(Read(first), Read(second));
    // The held key carried through frames 3 and 4 and smoothed the axis up.
    EXPECT_NE(fromScript[3].find("keys w"), std::string::npos) << fromScript[3];
    // Index 3 is frame 4, which has no line: w is carried over as held and must not count as
    // pressed again.
    EXPECT_EQ(fromScript[3].find("down w"), std::string::npos) << fromScript[3];
}

TEST_F(InputRecordTest, ALongRecordingIsOnDiskBeforeItEnds) {
    fs::path file = dir_ / "long.txt";
    Scene scene;
    Input& input = scene.Service<Input>();
    input.Record(file);
    EXPECT_TRUE(fs::exists(file));        // written at once, so a bad path shows early
    for (int f = 0; f < 6 * 60 + 1; ++f)  // six seconds
        scene.RunFrame(kFrame);
    std::string text = Read(file);
    // After 361 frames the file must already hold frame 300, so a crash would cost the latest
    // stretch and not the whole play. The line break in the search pins the number to the start of
    // a line.
    EXPECT_NE(text.find("\n300:"), std::string::npos);
    input.StopRecording();
    // Stopping writes the rest, down to the last frame run.
    EXPECT_NE(Read(file).find("\n361:"), std::string::npos);

    // The folder does not exist, so recording fails with one message, and the game goes on without
    // it.
    input.Record(dir_ / "missing-folder" / "x.txt");
    EXPECT_EQ(Log::Count("x.txt", true), 1u);
    scene.RunFrame(kFrame);  // carries on
}

}  // namespace
}  // namespace tf
