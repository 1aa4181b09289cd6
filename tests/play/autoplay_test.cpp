// Whole plays beyond the bundled levels' own (level_play_test.cpp): a recorded play
// replayed, and levels of our own that hide a part or hold one for good.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "play/play_fixture.h"

namespace tf {
namespace {

using AutoplayTest = GameTest;

TEST_F(AutoplayTest, APlayRecordedFromTheSelfPlayerReplaysToTheSameEnd) {
    // A scripted play: every tap and drag goes in through the input file. The file is a
    // recording of the self-player (--autoplay --record); a change to how parts move or
    // fall can make it miss, and then it is recorded again.
    const fs::path script = fs::path(TINKERFALL_SOURCE_DIR) / "tests/play/workbench.input";
    const fs::path report = dir_ / "report.json";
    GameRun run = Game("--level workbench --frames 1000 --input " + Quote(script.string()) +
                       " --report " + Quote(report.string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string json = Slurp(report);
    EXPECT_EQ(ReportValue(json, "completed"), "true") << json;
    EXPECT_EQ(ReportValue(json, "partsLeft"), "0") << json;
    EXPECT_EQ(ReportValue(json, "score"), std::to_string(CountParts("workbench").vertices));
    EXPECT_EQ(UnexpectedErrors(json), "") << json;
}

// A level of our own: the camera starts facing away from the model and one counted part
// sits behind a fixed housing; when `stuck`, that part waits for a lock that never comes off.
// `orbit` adds settings to the camera's MouseOrbit.
void WriteHiddenLevel(const fs::path& folder, bool stuck, const std::string& orbit = "") {
    fs::create_directories(folder);
    auto part = [](const std::string& name, const std::string& position,
                   const std::string& settings) {
        return R"({"name": ")" + name + R"(", "mesh": "box", "position": )" + position +
               R"(, "scale": [0.2, 0.2, 0.2], "layer": 8, "behaviours": [{"type": "BoxCollider"},
                {"type": "TouchAnim"}, {"type": "PrepRigidbody"},
                {"type": "Disassemble")" +
               settings + "}]}";
    };
    std::ofstream(folder / "scene.json")
        << R"({"layers": {"8": "ConcaveRehit"}, "objects": [
        {"name": "Main Camera", "tag": "MainCamera", "position": [0, 0.3, -2],
         "rotation": [0, 180, 0], "behaviours": [{"type": "Camera", "fieldOfView": 50},
         {"type": "MouseOrbit", "strafeSpeed": 0.15)"
        << orbit << R"(}]},
        {"name": "HUD", "behaviours": [{"type": "LevelUI", "level": 5}]},
        {"name": "Housing", "mesh": "box", "position": [0, 0.3, 0], "scale": [1, 0.6, 0.1],
         "layer": 8, "behaviours": [{"type": "BoxCollider"}]},
        )"
        << part("Front", "[0.7, 0.3, -0.2]", "") << ",\n"
        << part("Lock", "[-0.7, 0.3, -0.2]", R"(, "canDisassemble": false, "isOptional": true)")
        << ",\n"
        << part("Behind", "[0, 0.3, 0.3]", stuck ? R"(, "prerequisites": ["/Lock"])" : "") << "]}";
}

TEST_F(AutoplayTest, TurnsAndMovesTheCameraToFindHiddenParts) {
    // The level's own look speed, and ones far slower and faster: the player's strokes
    // turn the view as far as it means them to whatever degrees a pixel the camera turns.
    for (const char* orbit : {"", R"(, "touchLookSpeed": 0.05)", R"(, "touchLookSpeed": 1.5)"}) {
        SCOPED_TRACE(orbit);
        fs::remove_all(dir_ / "levels");
        fs::remove_all(dir_ / "data");
        WriteHiddenLevel(dir_ / "levels" / "hidden", false, orbit);
        const fs::path report = dir_ / "report.json";
        GameRun run = Game("--autoplay --levels " + Quote((dir_ / "levels").string()) +
                           " --level hidden --report " + Quote(report.string()));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string json = Slurp(report);
        EXPECT_EQ(ReportValue(json, "completed"), "true") << json << run.out;
        EXPECT_EQ(UnexpectedErrors(json), "") << json;
    }
}

TEST_F(AutoplayTest, StopsAndSaysWhatHoldsThePartsLeft) {
    WriteHiddenLevel(dir_ / "levels" / "stuck", true);
    const fs::path report = dir_ / "report.json";
    GameRun run = Game("--autoplay --levels " + Quote((dir_ / "levels").string()) +
                       " --level stuck --report " + Quote(report.string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string json = Slurp(report);
    EXPECT_EQ(ReportValue(json, "completed"), "false") << json;
    EXPECT_EQ(ReportValue(json, "partsLeft"), "1") << json;
    EXPECT_NE(run.out.find("Autoplay: stopped with 1 part left:\n  /Behind: held by /Lock"),
              std::string::npos)
        << run.out;
    const std::string printed = run.out + run.err;  // once, not once more as a trace line
    EXPECT_EQ(printed.find("stopped with"), printed.rfind("stopped with")) << printed;
    // It gave up at once rather than playing on to the frame limit.
    EXPECT_LT(std::stoi(ReportValue(json, "frames")), 3000) << json;
}

}  // namespace
}  // namespace tf
