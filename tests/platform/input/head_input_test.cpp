// The inputs of head-mounted play: the orientation sensor behind the head pose, the
// controller's triggers as buttons and the named buttons of the input-settings file.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/input/input.h"
#include "platform/scene/log.h"

namespace tf {
namespace {

// Log state is shared by the whole process, so echo is switched off and old lines are dropped
// before a test, and echo comes back afterwards. Without the clearing, Logged could find a message
// from an earlier test.
class HeadInputTest : public testing::Test {
protected:
    void SetUp() override {
        Log::SetEcho(false);
        Log::Clear();
    }
    void TearDown() override { Log::SetEcho(true); }
    // Plain substring search over the lines logged since the last Clear, so a test names the
    // telling part of a message and not its full wording.
    static bool Logged(const std::string& part) {
        for (const LogLine& l : Log::Lines()) {
            if (l.text.find(part) != std::string::npos) return true;
        }
        return false;
    }

    // The scene must be declared before the reference below: members are initialised in
    // declaration order, and the input is fetched from this scene.
    Scene scene;
    Input& input = scene.Service<Input>();
};

TEST_F(HeadInputTest, TheSensorIsAbsentUntilAScriptTurnsTheHead) {
    HeadPoseSource& head = input.HeadPose();
    EXPECT_FALSE(head.Available());
    head.SetTracking(true);
    EXPECT_FALSE(head.Rotation());
    // A frame without an attitude leaves the rotation empty, so asking for tracking does not by
    // itself make a sensor appear.
    scene.RunFrame(0.02f);
    EXPECT_FALSE(head.Rotation());

    InputScript script;
    // The quaternion has length 1 and is scaled to 3 here. Script frames count from the start of
    // the replay, so frame 1 is the next RunFrame, although the scene has already run one.
    script.Attitude(1, Quat(0.5f, 0.5f, -0.5f, -0.5f) * 3.0f, Vec3(0, -1, 0));
    input.ReplayText(script.Text());
    scene.RunFrame(0.02f);
    ASSERT_TRUE(head.Available());
    ASSERT_TRUE(head.Rotation());
    // A scaled attitude is the same turn: straight ahead, level.
    EXPECT_NEAR(glm::dot(*head.Rotation() * kForward, kForward), 1, 1e-5f);
    // The direction check does not cover the length. This one shows that the factor of 3 is gone
    // from what callers get.
    EXPECT_NEAR(glm::length(*head.Rotation()), 1, 1e-5f);
    // Switching tracking off empties the rotation at once, without waiting for another frame.
    head.SetTracking(false);
    EXPECT_FALSE(head.Rotation());
}

// Attitudes as a phone reports them to where the camera then looks.
TEST_F(HeadInputTest, AttitudesTurnIntoTheGamesAxes) {
    struct Case {
        Quat attitude;  // w, x, y, z
        Vec3 forward;
    };
    // Half the square root of two, the cosine and sine of 45 degrees: a quaternion with h in w and
    // in one axis is a quarter turn about that axis and has length 1.
    const float h = 0.70710678f;
    const Case cases[] = {
        {Quat(1, 0, 0, 0), Vec3(0, -1, 0)},
        {Quat(0.5f, 0.5f, -0.5f, -0.5f), Vec3(0, 0, 1)},
        {Quat(0, 0, h, h), Vec3(1, 0, 0)},
        {Quat(h, h, 0, 0), Vec3(-1, 0, 0)},
        {Quat(0.5f, 0.5f, 0.5f, 0.5f), Vec3(0, 0, -1)},
        {Quat(0, 0, 0, 0), Vec3(0, 0, 1)},  // no attitude: no turn
    };
    for (const Case& c : cases) {
        // Just the direction of view is compared. The first row shows that the axes really change:
        // an identity attitude looks straight down, not ahead.
        const Vec3 f = SensorAttitudeToRotation(c.attitude) * kForward;
        // A failure prints the attitude as x y z w, while the table is written with w first.
        EXPECT_NEAR(glm::distance(f, c.forward), 0, 1e-5f)
            << c.attitude.x << " " << c.attitude.y << " " << c.attitude.z << " " << c.attitude.w;
    }
}

TEST_F(HeadInputTest, TheRightTriggerAndTheSettingsFileWorkTheNamedButtons) {
    // Loading succeeds although three entries are faulty. A bad value costs its own entry or name:
    // TopTrigger keeps joystick button 10 beside the unknown key, and both triggers take effect.
    ASSERT_TRUE(input.LoadSettingsText(R"({"buttons": {
        "MainTrigger": ["right trigger", "o"],
        "TopTrigger": ["joystick button 10", "no such key"],
        "WeaponLeft": "joystick button 13",
        "WeaponRight": [14]}})",
                                       "settings.json"));
    // A bare string and a list holding a number are both refused with the same message, and the
    // button keeps the inputs it had.
    EXPECT_TRUE(Logged("button 'WeaponLeft' is not a list of input names"));
    EXPECT_TRUE(Logged("button 'WeaponRight' is not a list of input names"));
    EXPECT_TRUE(Logged("Unknown input name 'no such key'"));

    // The trigger is an analogue axis read as a button: 0.3 in frame 1 must not count as a press,
    // 0.8 in frame 2 must. The braces set the other axes to zero.
    std::array<float, kControllerAxisCount> pulled{};
    pulled[static_cast<int>(ControllerAxis::RightTrigger)] = 0.8f;
    std::array<float, kControllerAxisCount> touched{};
    touched[static_cast<int>(ControllerAxis::RightTrigger)] = 0.3f;
    InputScript script;
    script.ControllerAxes(1, touched)
        .ControllerAxes(2, pulled)
        .ControllerAxes(3, pulled)
        .ControllerButton(4, 10)
        .Key(5, "o")
        .ControllerButton(6, 13);
    input.ReplayText(script.Text());
    struct Frame {
        bool mainHeld, mainDown, mainUp, topDown, leftDown;
    };
    // One row for each script frame. In frame 4 the trigger is back at rest, so MainTrigger goes
    // up while button 10 presses TopTrigger; in frame 5 the key "o" presses MainTrigger again, and
    // in frame 6 it goes up as button 13 goes down.
    const Frame frames[] = {
        {false, false, false, false, false}, {true, true, false, false, false},
        {true, false, false, false, false},  {false, false, true, true, false},
        {true, true, false, false, false},   {false, false, true, false, true},
    };
    // Rows count from 0 and script frames from 1, hence the i + 1 in the trace.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        scene.RunFrame(0.02f);
        EXPECT_EQ(input.GetButton("MainTrigger"), frames[i].mainHeld);
        EXPECT_EQ(input.GetButtonDown("MainTrigger"), frames[i].mainDown);
        EXPECT_EQ(input.GetButtonUp("MainTrigger"), frames[i].mainUp);
        EXPECT_EQ(input.GetButtonDown("TopTrigger"), frames[i].topDown);
        // Not replaced by the file: the d-pad as built in.
        EXPECT_EQ(input.GetButtonDown("WeaponLeft"), frames[i].leftDown);
    }
}

// A player in code holds controller buttons as a script does, with no device attached.
TEST_F(HeadInputTest, AFeederHoldsControllerButtons) {
    int frame = 0;
    // Bit 0 stands for controller button 0 and is set in the second call alone, so three frames
    // show button 0 at rest, pressed and released through the built-in MainTrigger.
    input.SetFeeder([&](InputRecord& r) {
        r.controllerButtons = ++frame == 2 ? 1u : 0u;
        return true;
    });
    scene.RunFrame(0.02f);
    EXPECT_FALSE(input.GetButton("MainTrigger"));
    scene.RunFrame(0.02f);
    EXPECT_TRUE(input.GetButtonDown("MainTrigger"));
    scene.RunFrame(0.02f);
    EXPECT_TRUE(input.GetButtonUp("MainTrigger"));
    // The feeder holds a reference to the local frame counter, while the input lives on in the
    // fixture until after the test body. Removing it keeps a later call from touching a dead
    // variable.
    input.SetFeeder({});
}

TEST_F(HeadInputTest, ASettingsFileThatIsNoneLoadsNothing) {
    // In turn: empty text, a list at the top level, buttons that are not an object, no buttons at
    // all, and JSON cut off in the middle.
    for (const char* text : {"", "[1, 2]", "{\"buttons\": 3}", "{\"axes\": {}}", "{\"buttons\""}) {
        SCOPED_TRACE(text);
        // Cleared for each text, so that the message found below comes from this text and not from
        // the one before.
        Log::Clear();
        EXPECT_FALSE(input.LoadSettingsText(text, "bad.json"));
        EXPECT_TRUE(Logged("Input settings bad.json")) << text;
    }
    EXPECT_FALSE(input.LoadSettings("/nonexistent/input_settings.json"));
    // The built-in buttons are still there.
    Log::Clear();
    // An unknown button also answers false, so the answer alone proves little. The missing log
    // message shows that the name is still known.
    EXPECT_FALSE(input.GetButton("MainTrigger"));
    EXPECT_FALSE(Logged("Unknown input button"));
}

}  // namespace
}  // namespace tf
