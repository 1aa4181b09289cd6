/*
 * Replays short scripts through Input and checks what the game reads from its named axes and
 * buttons. A script is loaded, the scene runs a frame at a time, and the smoothed and raw values
 * are read after each frame. The expected numbers follow from the frame length, so changing kFrame
 * means working them out again. Further tests replace the inputs of an axis and a button and look
 * up names, counting the log messages for unknown ones; that is why the fixture empties the log
 * first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input/input.h"
#include "platform/scene/log.h"

namespace tf {
namespace {

constexpr float kFrame = 0.125f;  // with the default sensitivity and gravity of 3: steps of 0.375

class InputAxesTest : public testing::Test {
protected:
    void SetUp() override {
        Log::SetEcho(false);
        Log::Clear();
    }
    void TearDown() override { Log::SetEcho(true); }

    // Plays the script and returns the axis after each frame, as (smoothed, raw).
    std::vector<std::pair<float, float>> Axis(const InputScript& script, const char* axis,
                                              int frames) {
        // Frame 1 of the script is played by the first RunFrame after this call, so entry 0 of the
        // result belongs to script frame 1.
        input.ReplayText(script.Text());
        std::vector<std::pair<float, float>> out;
        for (int f = 0; f < frames; ++f) {
            scene.RunFrame(kFrame);
            // Both values are read after the same frame. Raw jumps to where the keys point, while
            // the smoothed value moves there in steps.
            out.emplace_back(input.GetAxis(axis), input.GetAxisRaw(axis));
        }
        return out;
    }

    Scene scene;
    Input& input = scene.Service<Input>();
};

using Steps = std::vector<std::pair<float, float>>;

TEST_F(InputAxesTest, KeysMoveTheAxisTowardTheirSideAndGravityBringsItBack) {
    // The length of expected also sets how many frames are run, so a longer list is all it takes
    // to watch an axis for longer.
    struct Case {
        const char* name;
        InputScript script;
        const char* axis;
        Steps expected;
    };
    std::vector<Case> cases;
    // Three steps of 0.375 would give 1.125, so the third frame is clamped to 1. On the way back
    // 0.25 is less than a step, and the axis stops at 0 without crossing to the other side.
    cases.push_back({"d held three frames, then let go",
                     InputScript().Key(1, "d", 3),
                     "Horizontal",
                     {{0.375f, 1}, {0.75f, 1}, {1, 1}, {0.625f, 0}, {0.25f, 0}, {0, 0}}});
    // Two keys for the same side give a raw value of -1, not -2, and do not speed up the smoothing
    // either.
    cases.push_back({"left arrow and a together count once",
                     InputScript().Key(1, "a", 2).Key(1, "left", 2),
                     "Horizontal",
                     {{-0.375f, -1}, {-0.75f, -1}, {-0.375f, 0}}});
    // At 0.75 a plain step to the left would give 0.375. The value is instead dropped to zero
    // first and then stepped, which gives -0.375 in the very frame of the change.
    cases.push_back({"the other way snaps through zero",
                     InputScript().Key(1, "right", 2).Key(3, "left", 1),
                     "Horizontal",
                     {{0.375f, 1}, {0.75f, 1}, {-0.375f, -1}, {0, 0}}});
    // With both sides held the target is 0, so the 0.375 from frame 1 is taken back in a single
    // step.
    cases.push_back({"both ways at once cancel",
                     InputScript().Key(1, "w").Key(2, "w").Key(2, "s"),
                     "Vertical",
                     {{0.375f, 1}, {0, 0}}});
    cases.push_back({"down arrow", InputScript().Key(1, "down"), "Vertical", {{-0.375f, -1}}});
    // In frame 1 the stick's 0.6 beats the keys' 0.375. In frame 2 the stick is at rest and the
    // keys stand at 0.75, two full steps: their smoothing went on beneath the stick.
    cases.push_back({"a stick further out than the keys wins",
                     InputScript().Key(1, "d", 2).ControllerAxes(1, {0.6f, 0, 0, 0, 0, 0}),
                     "Horizontal",
                     {{0.6f, 1}, {0.75f, 1}}});
    cases.push_back({"a stick inside its dead zone counts nothing",
                     InputScript().ControllerAxes(1, {0, -0.1f, 0, 0, 0, 0}),
                     "Vertical",
                     {{0, 0}}});
    // Thirty pixels to the left give -3, a tenth for each pixel, with no steps and no frame time
    // in it. The position in frame 1 gives the movement a starting point.
    cases.push_back({"mouse movement is raw",
                     InputScript().Mouse(1, {0, 0}).Mouse(2, {-30, 5}),
                     "Mouse X",
                     {{0, 0}, {-3, -3}, {0, 0}}});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One Input serves all the cases, so the previous script is stopped before the next is
        // loaded.
        input.StopReplay();
        Steps got = Axis(c.script, c.axis, static_cast<int>(c.expected.size()));
        for (std::size_t i = 0; i < got.size(); ++i) {
            // The smoothed value is a sum of float steps and gets a tolerance; the raw one is
            // compared exactly.
            EXPECT_NEAR(got[i].first, c.expected[i].first, 1e-5f) << "frame " << i + 1;
            EXPECT_EQ(got[i].second, c.expected[i].second) << "frame " << i + 1;
        }
    }
}

TEST_F(InputAxesTest, AxesAndButtonsCanBeConfigured) {
    AxisSettings zoom;
    zoom.name = "Zoom";
    zoom.negative = {Key::Minus};
    zoom.positive = {Key::Equals};
    // A step is 1000 times an eighth of a second, 125, which the limit of 1 cuts off in the first
    // frame.
    zoom.sensitivity = 1000;  // jumps to its target
    input.SetAxis(zoom);
    // SetButton replaces the built-in list of Jump. The unknown name is reported and left out, and
    // the two good ones still work.
    input.SetButton("Jump", {"j", "mouse 1", "warp drive"});
    EXPECT_EQ(Log::Count("'warp drive'", true), 1u);

    input.ReplayText(
        InputScript().Key(1, "=").Key(2, "j").MouseButton(3, 1).Key(4, "space").Text());
    scene.RunFrame(kFrame);
    EXPECT_FLOAT_EQ(input.GetAxis("Zoom"), 1.0f);
    scene.RunFrame(kFrame);
    EXPECT_TRUE(input.GetButtonDown("Jump"));
    scene.RunFrame(kFrame);
    EXPECT_TRUE(input.GetButton("Jump"));
    EXPECT_FALSE(input.GetButtonDown("Jump"));  // another of its inputs, still the same press
    scene.RunFrame(kFrame);
    EXPECT_FALSE(input.GetButton("Jump"));  // space is no longer one of them
    EXPECT_TRUE(input.GetButtonUp("Jump"));
}

TEST_F(InputAxesTest, InputNamesResolveAndUnknownOnesAreReportedOnce) {
    // A comma separates keys in a script, so the comma key is spelled out here, while GetKey below
    // finds it as ",".
    input.ReplayText("1: keys left shift, 7, f12, comma; buttons 2; pad 19\n");
    scene.RunFrame(kFrame);
    for (const char* held : {"left shift", "7", "f12", ",", "mouse 2", "joystick button 19"})
        EXPECT_TRUE(input.GetKey(held)) << held;
    EXPECT_TRUE(input.GetButton("Fire3"));
    // Asked three times, an unknown name answers false or zero each time but leaves one message,
    // so a query made in every frame does not flood the log.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(input.GetKey("joystick button 20"));
        EXPECT_FALSE(input.GetButton("Warp"));
        EXPECT_EQ(input.GetAxis("Throttle"), 0.0f);
    }
    EXPECT_EQ(Log::Count("'joystick button 20'", true), 1u);
    EXPECT_EQ(Log::Count("'Warp'", true), 1u);
    EXPECT_EQ(Log::Count("'Throttle'", true), 1u);
    // Starts at 1, leaving out the key with value 0. Since each name must lead back to its own
    // key, this also fails when two keys share a name.
    for (int k = 1; k < kKeyCount; ++k) {
        auto key = static_cast<Key>(k);
        EXPECT_EQ(KeyFromName(KeyName(key)), key) << KeyName(key);
    }
}

}  // namespace
}  // namespace tf
