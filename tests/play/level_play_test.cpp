// Every bundled level played whole by the self-player in the game binary: it comes apart
// completely, scores what its counted parts show, logs no error it should not, keeps its
// results for the next start and passes the level check. A new level gets a row in
// kLevelPlays; a level folder with parts and no row fails below.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "play/play_fixture.h"

namespace tf {
namespace {

// A bundled level and what its play shows beyond what every play shows.
struct LevelPlay {
    const char* level;
    // Fragments of lines the game logs (to its log file) during the play, in any order.
    std::vector<std::string> logLines = {};
    // The score: the vertices of every counted part as the level holds it, plus those of
    // `alsoScored` (optional parts that come off as well, pieces a part takes along before
    // it comes off), less those of `handedOn` (pieces a part gives away first).
    std::vector<std::string> alsoScored = {};
    std::vector<std::string> handedOn = {};
    friend void PrintTo(const LevelPlay& p, std::ostream* os) { *os << p.level; }
};

const LevelPlay kLevelPlays[] = {
    // The guard's clips, the guard, the spinner that holds the blade, the back cover and
    // its latch.
    {.level = "desk_fan",
     .alsoScored = {"/Fan/Blade"},       // optional, free once the guard is off
     .handedOn = {"/Fan/Guard/Badge"}},  // the guard leaves its badge on the fan body
    // A tap on the power switch runs it (see mixer_play_test.cpp); here it is taken apart.
    {.level = "mixer"},
    // The tail cap is unscrewed and pulled; the batteries are never touched: they drop out
    // by themselves once the cap is off. The head comes apart bezel, lens, bulb holder. The
    // lanyard is taken by one of its cords, and the drag works the whole lanyard.
    {.level = "torch",
     .logLines = {"auto disassemble /Torch/Battery1", "auto disassemble /Torch/Battery2",
                  "hit valid Grip Grip", "hitrigiddrag: Lanyard",
                  "Autoplay: took off /Torch/Lanyard"},
     .alsoScored = {"/Torch/Reflector", "/Torch/Bulb"}},  // pulled out with the bulb holder
    {.level = "workbench"},
    // Driven, flown and opened in devices_play_test.cpp; here they are taken apart.
    {.level = "toy_car"},
    {.level = "runway_plane"},
    {.level = "lift_lobby"},
    // The toaster's shell lifts off first, which frees the levers and the knob; the
    // blender's jar frees its knob; the rice cooker's hinge pin unlatches the lid, which
    // turned right up lets the pot out. The apple and the rice stay optional.
    {.level = "kitchen_counter",
     .alsoScored = {"/Kitchen/Blender/Jar/Apple"}},  // lifted out with the jar
    // The cup and its tray first; the portafilter turns and then pulls down; the top cover
    // frees the valve knobs; the side panel frees the steam wand.
    {.level = "espresso_machine"},
    // Made by `tinkerfall import` from the gearbox model (tests/assembly/fixtures).
    {.level = "gearbox"},
    // Built to be smashed (see smash_play_test.cpp); taken apart top crate first.
    {.level = "crates"},
    // The hard disk's arm is swung aside before the platter comes out; the safe stays shut
    // without its code (its door, handle and keys are optional), see electronics_play_test.cpp.
    {.level = "electronics_desk",
     .logLines = {"Autoplay: took off /Desk/HardDisk/Platter",
                  "Autoplay: took off /Clock/HourHand"}},
    // The panes crash on the lawn when pulled out, a plank splits into its pieces as it is
    // worked loose, and the roof comes down once three of its four posts are gone.
    {.level = "greenhouse",
     .logLines = {"PaneFrontLeft glass burst", "PaneSideRight glass burst",
                  "/Greenhouse/Roof collapse", "Autoplay: took off /Greenhouse/Plank1"}},
    // The shower and its barrel run in garden_pond_play_test.cpp; here the clamps slide off
    // the hose before it lifts off.
    {.level = "garden_pond", .logLines = {"clamp open", "Autoplay: took off /Garden/Hose"}},
    // Taken apart while the cabin rides up and down the tower with the camera inside; the
    // loose case rides along in the cabin's zone until it is taken off.
    {.level = "glass_lift"},
};

class LevelPlayTest : public GameTest, public ::testing::WithParamInterface<LevelPlay> {};

TEST_P(LevelPlayTest, TakenApartWholeAndTheNextStartReadsTheResults) {
    const LevelPlay& play = GetParam();
    const std::string level = play.level;
    std::vector<std::string> paths = play.alsoScored;
    paths.insert(paths.end(), play.handedOn.begin(), play.handedOn.end());
    const CountedParts counted = CountParts(level, paths);
    long long expected = counted.vertices;
    for (std::size_t i = 0; i < counted.at.size(); ++i)
        expected += i < play.alsoScored.size() ? counted.at[i] : -counted.at[i];
    const std::string score = std::to_string(expected);
    const fs::path report = dir_ / "report.json";
    GameRun run = Game("--autoplay --level " + level + " --report " + Quote(report.string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string json = Slurp(report);
    EXPECT_EQ(ReportValue(json, "completed"), "true") << json << run.out;
    EXPECT_EQ(ReportValue(json, "partsLeft"), "0") << json;
    EXPECT_EQ(ReportValue(json, "score"), score) << json;
    EXPECT_EQ(UnexpectedErrors(json), "") << json;
    EXPECT_NE(run.out.find("Autoplay: complete"), std::string::npos) << run.out;
    const std::string log = Slurp(dir_ / "data" / "cache" / "logs" / "tinkerfall.log");
    for (const std::string& line : play.logLines)
        EXPECT_NE(log.find(line), std::string::npos) << line;
    const std::string time = ReportValue(json, "time");

    // The preference file holds the level's results...
    const std::string prefs = Slurp(dir_ / "data" / "config" / "preferences.json");
    for (const char* key : {"\"HiScores\"", "\"BestTimes\"", "\"LevelsCompleted\""})
        EXPECT_NE(prefs.find(key), std::string::npos) << key << "\n" << prefs;

    // ... and a second start shows them before anything is taken off.
    run = Game("--level " + level + " --frames 5 --report " + Quote(report.string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    json = Slurp(report);
    EXPECT_EQ(ReportValue(json, "hiScore"), score) << json;
    EXPECT_EQ(ReportValue(json, "bestTime"), time) << json;
    EXPECT_EQ(ReportValue(json, "completed"), "false") << json;
    EXPECT_EQ(ReportValue(json, "errors"), "0") << json;

    const std::string file = (BundledLevels() / level / "scene.json").string();
    run = Game("--check-level " + Quote(file));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, file + ": ok\n");
    EXPECT_EQ(run.err.find("[error]"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelPlayTest, ::testing::ValuesIn(kLevelPlays),
                         [](const auto& info) { return std::string(info.param.level); });

TEST(LevelPlays, EveryLevelWithPartsHasARow) {
    std::vector<std::string> missing;
    for (const auto& entry : fs::directory_iterator(BundledLevels())) {
        if (!fs::is_regular_file(entry.path() / "scene.json")) continue;
        const std::string level = entry.path().filename().string();
        const bool listed = std::any_of(std::begin(kLevelPlays), std::end(kLevelPlays),
                                        [&](const LevelPlay& p) { return level == p.level; });
        if (!listed && CountParts(level).parts > 0) missing.push_back(level);
    }
    EXPECT_EQ(missing, std::vector<std::string>{})
        << "each level with parts needs its row in kLevelPlays (tests/play/level_play_test.cpp)";
}

}  // namespace
}  // namespace tf
