/*
 * Checks the text form of input from both ends: records are formatted and parsed back, and scripts
 * are replayed to see what Input reports in each frame. A line names a frame and its fields;
 * frames without a line carry on what was held. The fixture replays text into a scene and steps
 * it, while the format tests need no scene and call the parser directly. Expected touch times
 * depend on kFrame, and the error checks count log messages by the source name given to the
 * parser.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/scene/log.h"
#include "platform/storage/storage.h"

namespace tf {
namespace {

// Frames of a quarter second, so that touch times add up exactly.
constexpr float kFrame = 0.25f;

class InputScriptTest : public testing::Test {
protected:
    void SetUp() override {
        Log::SetEcho(false);
        Log::Clear();
    }
    void TearDown() override { Log::SetEcho(true); }

    Scene scene;
    Input& input = scene.Service<Input>();
};

// No scene is needed, as formatting and parsing work on plain records.
TEST(InputRecordFormat, EveryFieldReadsBackExactly) {
    InputRecord full;
    full.frame = 42;
    // Very small, very large and uneven numbers need enough digits and an exponent in the text;
    // the comparison below is exact and allows no rounding.
    full.touches = {{0, Vec2(0.1f, 719.9f), TouchPhase::Began},
                    {3, Vec2(-1e-7f, 3e5f), TouchPhase::Canceled}};
    full.mouse = Vec2(640.5f, 1.0f / 3.0f);
    // Buttons 0 and 2, with a gap between them, so the bits must be written as button numbers in
    // the right place.
    full.mouseButtons = 0b101;
    full.wheel = Vec2(0, -1.5f);
    // The semicolon and the comma also separate fields and keys in a line, so these two keys test
    // that their written names do not break it up.
    full.keys = {Key::W, Key::Space, Key::LeftShift, Key::Semicolon, Key::Comma};
    // Button 0 and button 19, the last one that has a name.
    full.controllerButtons = (1u << 0) | (1u << 19);
    full.controllerAxes = std::array<float, kControllerAxisCount>{0.5f, -1, 0, 0.25f, 1, 0};
    full.attitude = Quat(0.9f, 0.1f, -0.2f, 0.3f);
    full.gravity = Vec3(0, -0.98f, 0.1f);
    // Has nothing but a frame number: fields that were never set must come back as unset, not as
    // zeros.
    InputRecord empty;
    empty.frame = 7;

    for (const InputRecord& r : {full, empty}) {
        std::string line = FormatInputRecord(r);
        std::vector<InputRecord> back = ParseInputScript(line, "round trip");
        ASSERT_EQ(back.size(), 1u) << line;
        EXPECT_EQ(back[0], r) << line;
    }
    EXPECT_EQ(Log::Count("round trip", true), 0u);
}

TEST(InputRecordFormat, BuilderWritesEveryFrameUpToOnePastTheLast) {
    InputScript script;
    // Calls need not come in frame order: the touch in frame 1 is added after the key in frame 2.
    script.Key(2, "w", 2).Touch(1, 0, Vec2(10, 20), TouchPhase::Began).Mouse(3, Vec2(5, 6));
    std::vector<InputRecord> records = ParseInputScript(script.Text(), "builder");
    // The key covers frames 2 and 3, so the last frame in use is 3, and one more is written to let
    // everything go.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records, script.Records());
    EXPECT_TRUE(records[0].keys.empty());
    EXPECT_EQ(records[1].keys, std::vector<Key>{Key::W});
    EXPECT_EQ(records[2].keys, std::vector<Key>{Key::W});
    EXPECT_TRUE(records[3].keys.empty());  // released after its last frame
    EXPECT_EQ(records[2].mouse, Vec2(5, 6));
}

TEST_F(InputScriptTest, MalformedLinesAreReportedWithTheirNumberAndSkipped) {
    const char* text =
        "# a comment, then a good line\n"  // 1
        "1: touch 0 1 2 began\n"           // 2
        "2: touch 0 x 2 moved\n"           // 3 not a number
        "two: keys w\n"                    // 4 no frame number
        "3: keys w, hyper\n"               // 5 unknown key
        "3: jump 1\n"                      // 6 unknown field
        "1: keys a\n"                      // 7 frame does not grow
        "4: touch 0 5 5 sideways\n"        // 8 unknown phase
        "5: buttons 7\n"                   // 9 no such mouse button
        "5: mouse 1 2 3\n"                 // 10 too many numbers
        "\n"                               // 11 blank
        "6: keys w; mouse 10 20\n";        // 12
    // The name given here is what the messages carry, followed by the line number.
    input.ReplayText(text, "play.txt");
    // One message for each bad line and eight in total, so the comment and the blank line are
    // counted in the numbering but not reported.
    for (int line : {3, 4, 5, 6, 7, 8, 9, 10})
        EXPECT_EQ(Log::Count("play.txt:" + std::to_string(line) + ":", true), 1u) << line;
    EXPECT_EQ(Log::Count("play.txt:", true), 8u);

    // The good lines still play in their frames.
    scene.RunFrame(kFrame);
    ASSERT_EQ(input.TouchCount(), 1);
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Began);
    for (int f = 2; f <= 6; ++f)
        scene.RunFrame(kFrame);
    // Being pressed just now, in frame 6, means w was not down before: the line with the unknown
    // key was dropped whole, including its good "keys w".
    EXPECT_TRUE(input.GetKeyDown("w"));
    EXPECT_EQ(input.MousePosition(), Vec2(10, 20));
    EXPECT_EQ(input.GetTouch(0).phase, TouchPhase::Stationary);  // still down, never lifted
}

TEST_F(InputScriptTest, ReplayedTouchesKeepPhasesDeltasAndTheEndedTouchsLastFrame) {
    // Frames 3 and 7 have no line. The first follows fingers that are down, the second follows the
    // last finger being cancelled.
    input.ReplayText(
        "1: touch 0 100 200 began\n"
        "2: touch 0 110 195 moved; touch 1 400 300 began\n"
        "4: touch 0 130 195 moved\n"
        "5: touch 0 130 195 ended; touch 1 420 300 moved\n"
        "6: touch 1 420 300 canceled\n");

    struct Expected {
        int id;
        Vec2 position;
        Vec2 delta;
        float deltaTime;
        TouchPhase phase;
    };
    using P = TouchPhase;
    // The time of a touch is counted from its own last sample, not from the last frame. Finger 0
    // moves in frames 2 and 4, which gives 0.5; finger 1 begins in frame 2 and moves in frame 5,
    // which gives 0.75.
    const std::vector<std::vector<Expected>> frames = {
        {{0, {100, 200}, {0, 0}, 0, P::Began}},
        {{0, {110, 195}, {10, -5}, 0.25f, P::Moved}, {1, {400, 300}, {0, 0}, 0, P::Began}},
        // No line: fingers stay down and still; the last sample's time is kept.
        {{0, {110, 195}, {0, 0}, 0.25f, P::Stationary}, {1, {400, 300}, {0, 0}, 0, P::Stationary}},
        {{0, {130, 195}, {20, 0}, 0.5f, P::Moved}, {1, {400, 300}, {0, 0}, 0, P::Stationary}},
        {{0, {130, 195}, {0, 0}, 0.25f, P::Ended}, {1, {420, 300}, {20, 0}, 0.75f, P::Moved}},
        {{1, {420, 300}, {0, 0}, 0.25f, P::Canceled}},  // the ended touch is gone
        {},
    };
    for (std::size_t f = 0; f < frames.size(); ++f) {
        scene.RunFrame(kFrame);
        SCOPED_TRACE("frame " + std::to_string(f + 1));
        // Asserted first, since the loop below reads touches by index. Touches are expected in the
        // order in which they went down.
        ASSERT_EQ(input.TouchCount(), static_cast<int>(frames[f].size()));
        for (std::size_t i = 0; i < frames[f].size(); ++i) {
            const Expected& e = frames[f][i];
            Touch t = input.GetTouch(static_cast<int>(i));
            EXPECT_EQ(t.fingerId, e.id);
            EXPECT_EQ(t.position, e.position);
            EXPECT_EQ(t.deltaPosition, e.delta);
            EXPECT_FLOAT_EQ(t.deltaTime, e.deltaTime);
            EXPECT_EQ(t.phase, e.phase);
        }
    }
    EXPECT_TRUE(input.ReplayFinished());
}

TEST_F(InputScriptTest, ReplayedKeysAndButtonsPressAndReleaseByFrame) {
    InputScript script;
    // By frame: controller button 3 in 1, space in 2 and 3, wheel in 2, mouse button 0 in 3. The
    // mouse position is given for 1 and 2 and then stays.
    script.Key(2, "space", 2).MouseButton(3, 0).Mouse(1, Vec2(10, 10)).Mouse(2, Vec2(14, 7));
    script.Wheel(2, Vec2(0, 2)).ControllerButton(1, 3);
    input.ReplayText(script.Text());

    scene.RunFrame(kFrame);                    // 1
    EXPECT_EQ(input.MouseDelta(), Vec2(0));    // a replay starts without a jump
    EXPECT_TRUE(input.GetButtonDown("Jump"));  // joystick button 3
    scene.RunFrame(kFrame);                    // 2
    EXPECT_TRUE(input.GetKeyDown(Key::Space));
    EXPECT_FALSE(input.GetButtonDown("Jump"));  // already held through the controller
    EXPECT_TRUE(input.GetControllerButtonUp(3));
    // From 10, 10 to 14, 7. The axis below takes a tenth of the four pixels.
    EXPECT_EQ(input.MouseDelta(), Vec2(4, -3));
    EXPECT_FLOAT_EQ(input.GetAxis("Mouse X"), 0.4f);
    EXPECT_EQ(input.MouseScrollDelta(), Vec2(0, 2));
    scene.RunFrame(kFrame);  // 3
    EXPECT_TRUE(input.GetKey("space"));
    EXPECT_FALSE(input.GetKeyDown("space"));
    EXPECT_TRUE(input.GetMouseButtonDown(0));
    EXPECT_TRUE(input.GetButtonDown("Fire1"));
    // The wheel is movement within a frame and falls back to zero, unlike the mouse position,
    // which is kept.
    EXPECT_EQ(input.MouseScrollDelta(), Vec2(0));
    EXPECT_EQ(input.MouseDelta(), Vec2(0));
    scene.RunFrame(kFrame);  // 4
    EXPECT_TRUE(input.GetKeyUp(Key::Space));
    EXPECT_TRUE(input.GetMouseButtonUp(0));
    EXPECT_FALSE(input.AnyKey());
}

#ifdef TINKERFALL_SOURCE_DIR
TEST_F(InputScriptTest, TheFormatPagesExampleReadsWithoutErrors) {
    // A page that cannot be read becomes empty text, which the search below then reports as not
    // found.
    std::string page =
        ReadFile(std::string(TINKERFALL_SOURCE_DIR) + "/docs/input-format.md").value_or("");
    // The example is the last code block that opens with a comment line. Searching from the end
    // passes over earlier blocks of the same kind.
    std::size_t start = page.rfind("```\n# ");
    ASSERT_NE(start, std::string::npos);
    // The 4 skips the three backticks and the line break. The closing fence is looked for from
    // there on, or the opening one would be found again.
    std::string example = page.substr(start + 4, page.find("```", start + 4) - start - 4);
    std::vector<InputRecord> records = ParseInputScript(example, "example");
    EXPECT_EQ(Log::Count("example", true), 0u);
    // Ten lines reach up to frame 23, so the parser keeps the gaps and does not fill them with
    // records.
    ASSERT_EQ(records.size(), 10u);
    EXPECT_EQ(records.back().frame, 23);
}
#endif

TEST_F(InputScriptTest, ReplayFileThatCannotBeReadIsReported) {
    // A failed load must also leave no replay running, or the window's input would be shut out.
    EXPECT_FALSE(input.Replay("/nonexistent/input.txt"));
    EXPECT_FALSE(input.Replaying());
    EXPECT_GE(Log::Count("/nonexistent/input.txt", true), 1u);
}

}  // namespace
}  // namespace tf
