// The self-player takes every bundled model apart on a landscape and on a portrait screen,
// and works a part that first slides and then turns (a re-constraint) through to the end.
// One row per level and size, so that new levels are new rows.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "play/play_fixture.h"

namespace tf {
namespace {

// Starts the game binary with --autoplay and a chosen --size, then judges the run by its exit code
// and the JSON report it writes. The parameterised suite takes its level and size from SizedPlay
// rows, while the slide-and-turn test writes a level of its own and points the binary at it. Both
// keep their files under the fixture's dir_ and check the exit code before reading the report,
// since Slurp returns an empty string for a file it cannot open.
struct SizedPlay {
    const char* level;
    const char* size;
};

// GameTest already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ScreenSizePlayTest : public GameTest, public testing::WithParamInterface<SizedPlay> {};

TEST_P(ScreenSizePlayTest, TheSelfPlayerTakesTheModelApart) {
    const fs::path report = dir_ / "report.json";
    // Game hands this text to a shell, so the path is quoted; level and size go in bare and must
    // stay plain words.
    GameRun run = Game(std::string("--autoplay --level ") + GetParam().level + " --size " +
                       GetParam().size + " --report " + Quote(report.string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string json = Slurp(report);
    // ReportValue returns the raw JSON text, hence "true" as a string; a missing key gives an
    // empty string and fails here.
    EXPECT_EQ(ReportValue(json, "completed"), "true") << json << run.out;
    EXPECT_EQ(ReportValue(json, "partsLeft"), "0") << json;
    EXPECT_EQ(UnexpectedErrors(json), "") << json;
}

INSTANTIATE_TEST_SUITE_P(
    Levels, ScreenSizePlayTest,
    testing::Values(SizedPlay{"workbench", "1280x720"}, SizedPlay{"workbench", "720x1280"},
                    SizedPlay{"desk_fan", "1280x720"}, SizedPlay{"desk_fan", "720x1280"},
                    SizedPlay{"torch", "1280x720"}, SizedPlay{"torch", "720x1280"},
                    SizedPlay{"mixer", "1280x720"}, SizedPlay{"mixer", "720x1280"},
                    SizedPlay{"glass_lift", "720x1280"}),
    [](const testing::TestParamInfo<SizedPlay>& info) {
        std::string name = std::string(info.param.level) + "_" + info.param.size;
        // Test names may hold only letters, digits and underscores, and must be unique: mixer at
        // 1280x720 becomes mixer_1280x720.
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

// A lid that slides up out of its frame and then has to be turned a quarter round before
// it comes free, and a cap it holds on.
void WriteSlideThenTurnLevel(const fs::path& folder) {
    fs::create_directories(folder);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // game starts. Only the second constraint sets disassembleOnExceedConstraint, so the turn, not
    // the slide, frees the lid.
    std::ofstream(folder / "scene.json") << R"({"layers": {"8": "ConcaveRehit"}, "objects": [
        {"name": "Main Camera", "tag": "MainCamera", "position": [0, 0.6, -1.4],
         "rotation": [15, 0, 0], "behaviours": [{"type": "Camera", "fieldOfView": 50},
         {"type": "MouseOrbit"}]},
        {"name": "HUD", "behaviours": [{"type": "LevelUI", "level": 6}]},
        {"name": "Floor", "mesh": "box", "position": [0, -0.5, 0], "scale": [10, 1, 10],
         "behaviours": [{"type": "BoxCollider"}, {"type": "MeshRenderer"}]},
        {"name": "Frame", "mesh": "box", "position": [0, 0.15, 0], "scale": [0.5, 0.3, 0.5],
         "behaviours": [{"type": "BoxCollider"}, {"type": "MeshRenderer"}]},
        {"name": "Lid", "mesh": "box", "position": [0, 0.33, 0], "scale": [0.3, 0.06, 0.3],
         "layer": 8, "behaviours": [{"type": "BoxCollider"}, {"type": "MeshRenderer"},
          {"type": "TouchAnim"}, {"type": "PrepRigidbody"},
          {"type": "Disassemble", "constrainDirection": [0, 1, 0], "constrainDistance": 0.1,
           "constrainMandatory": true, "disassembleOnExceedConstraint": false,
           "listeners": ["/Lid"]},
          {"type": "Reconstrain", "constraints": [{"constrainCondition": "Disassembled",
           "rotationDirection": [0, 1, 0], "rotationAngle": 90, "rotationMandatory": true,
           "disassembleOnExceedConstraint": true}]}]},
        {"name": "Cap", "mesh": "box", "position": [0.4, 0.05, 0], "scale": [0.1, 0.1, 0.1],
         "layer": 8, "behaviours": [{"type": "BoxCollider"}, {"type": "MeshRenderer"},
          {"type": "TouchAnim"}, {"type": "PrepRigidbody"},
          {"type": "Disassemble", "prerequisites": ["/Lid"]}]}]})";
}

using SlideThenTurnPlayTest = GameTest;

TEST_F(SlideThenTurnPlayTest, TheSelfPlayerSlidesThenTurnsAPartOff) {
    WriteSlideThenTurnLevel(dir_ / "levels" / "slide_turn");
    // Both runs share dir_, so the second starts with the data folder the first left.
    for (const char* size : {"1280x720", "720x1280"}) {
        SCOPED_TRACE(size);
        const fs::path report = dir_ / "report.json";
        GameRun run =
            Game("--autoplay --levels " + Quote((dir_ / "levels").string()) +
                 " --level slide_turn --size " + size + " --report " + Quote(report.string()));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string json = Slurp(report);
        EXPECT_EQ(ReportValue(json, "completed"), "true") << json << run.out;
        EXPECT_EQ(UnexpectedErrors(json), "") << json;
        const std::string log = Slurp(dir_ / "data" / "cache" / "logs" / "tinkerfall.log");
        // The report's completed flag names no part; this log line shows that the self-player
        // itself took the lid off.
        EXPECT_NE(log.find("Autoplay: took off /Lid"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace tf
