// The self-player smashes a level with the weapon bar through the screens: slots picked
// with their keys, weapons tapped onto the model, the HUD's Detonate button, slow motion,
// parts thrown off and the score in the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "play/play_fixture.h"

namespace tf {
namespace {

// Every bundled level with parts: each includes the weapon bar from levels/common.
std::vector<std::string> LevelsWithParts() {
    std::vector<std::string> levels;
    for (const auto& entry : fs::directory_iterator(BundledLevels())) {
        const fs::path scene = entry.path() / "scene.json";
        if (fs::is_regular_file(scene) && Slurp(scene).find("\"Disassemble\"") != std::string::npos)
            levels.push_back(entry.path().filename().string());
    }
    std::sort(levels.begin(), levels.end());
    return levels;
}

class SmashEveryLevelTest : public GameTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(SmashEveryLevelTest, TheSelfPlayerBlowsItApartWithTheWeaponBar) {
    const std::string level = GetParam();
    const fs::path report = dir_ / "report.json";
    GameRun run = Game("--smash --level " + level + " --report " + Quote(report.string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string json = Slurp(report);
    EXPECT_EQ(UnexpectedErrors(json), "") << json;
    // The summary names the parts still on when it does not complete.
    EXPECT_NE(run.out.find("Autoplay: smashed: "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Autoplay: smashed: 0 parts"), std::string::npos) << run.out;
    EXPECT_EQ(ReportValue(json, "completed"), "true") << run.out;
    EXPECT_EQ(ReportValue(json, "partsLeft"), "0") << json;
    const std::string log = Slurp(dir_ / "data" / "cache" / "logs" / "tinkerfall.log");
    EXPECT_NE(log.find("preloading weapons done"), std::string::npos);
    EXPECT_NE(log.find("Total explosion "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Levels, SmashEveryLevelTest, ::testing::ValuesIn(LevelsWithParts()),
                         [](const auto& info) { return info.param; });

using SmashPlayTest = GameTest;

// The urn by the stack shatters: one cut of the urn into at most four pieces (two planes),
// then each of those cut once more, and no piece of a piece is cut again.
void ExpectTheUrnShattered(const std::string& log) {
    const std::regex line("Urn shattered into ([0-9]+) pieces");
    std::vector<int> cuts;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
         ++it)
        cuts.push_back(std::stoi((*it)[1].str()));
    ASSERT_FALSE(cuts.empty()) << log;
    for (int pieces : cuts) {
        EXPECT_GE(pieces, 1);
        EXPECT_LE(pieces, 4);
    }
    EXPECT_LE(static_cast<int>(cuts.size()), 1 + cuts.front()) << "two generations at most";
}

TEST_F(SmashPlayTest, TheCratesAreBlownApartAndScored) {
    const fs::path report = dir_ / "report.json";
    const CountedParts counted = CountParts("crates");
    GameRun run = Game("--smash --level crates --report " + Quote(report.string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string json = Slurp(report);
    EXPECT_EQ(ReportValue(json, "completed"), "true") << json << run.out;
    EXPECT_EQ(ReportValue(json, "partsLeft"), "0") << json;
    // The pieces of the urn score their own vertices on top of the parts.
    EXPECT_GT(std::stoi(ReportValue(json, "score")), counted.vertices) << json;
    EXPECT_EQ(UnexpectedErrors(json), "") << json;
    EXPECT_NE(
        run.out.find("Autoplay: smashed: " + std::to_string(counted.parts) + " parts thrown off"),
        std::string::npos)
        << run.out;
    const std::string log = Slurp(dir_ / "data" / "cache" / "logs" / "tinkerfall.log");
    for (const char* line : {"preloading weapons done", "setbombprefab: C4", "Total explosion ",
                             "bomb ground distance: "})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    ExpectTheUrnShattered(log);
}

TEST_F(SmashPlayTest, TheGreenhouseGlassBurstsItsPlanksBreakAndItsRoofComesDown) {
    const fs::path report = dir_ / "report.json";
    GameRun run = Game("--smash --level greenhouse --report " + Quote(report.string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string json = Slurp(report);
    EXPECT_EQ(UnexpectedErrors(json), "") << json;
    EXPECT_NE(run.out.find("Autoplay: smashed: "), std::string::npos) << run.out;
    const std::string log = Slurp(dir_ / "data" / "cache" / "logs" / "tinkerfall.log");
    for (const char* line : {"PaneFrontLeft glass burst", "PaneFrontRight glass burst",
                             "breakable explode", "Roof collapse", "Statue shattered into",
                             "Total explosion "})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(SmashPlayTest, TheLaunchersShootTheCratesOffWithEveryRoundTheyCarry) {
    // The self-player steps a slot through the guns and launchers with the bar's arrows,
    // stands each on the yard where its shot meets the crates, and fires them with Bomb.
    const fs::path report = dir_ / "report.json";
    const CountedParts counted = CountParts("crates");
    GameRun run = Game("--launchers --level crates --report " + Quote(report.string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string json = Slurp(report);
    EXPECT_EQ(UnexpectedErrors(json), "") << json;
    int off = 0, rounds = 0, shots = 0, score = 0;
    const std::size_t at = run.out.find("Autoplay: smashed: ");
    ASSERT_NE(at, std::string::npos) << run.out;
    ASSERT_EQ(std::sscanf(run.out.c_str() + at,
                          "Autoplay: smashed: %d parts thrown off in %d rounds, %d shots fired, "
                          "score %d",
                          &off, &rounds, &shots, &score),
              4)
        << run.out;
    // At least a ball from the cannon, three rockets, a burst of twelve and three shells;
    // a second round fires what can still be stood where its shot meets a part.
    EXPECT_GE(shots, 19) << run.out;
    EXPECT_GE(off, 4) << run.out;
    EXPECT_EQ(ReportValue(json, "partsLeft"), std::to_string(counted.parts - off)) << json;
    EXPECT_EQ(ReportValue(json, "score"), std::to_string(score)) << json;
    EXPECT_GT(score, 0);
    const std::string log = Slurp(dir_ / "data" / "cache" / "logs" / "tinkerfall.log");
    for (const char* line : {"setbombprefab: Cannon", "setbombprefab: Rockets",
                             "setbombprefab: Gun", "setbombprefab: Tank", "Total explosion "})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(SmashPlayTest, ARecordedSmashReplaysThroughTheBarKeysAndTheDetonateButton) {
    // A recording of the smash self-player (--smash --record): keys 3, 4 and 5 pick the
    // charge, the dynamite and the big bomb, a tap places each, a tap on Detonate sets them
    // off. A change to the bar's layout or to placing can make it miss; record it again then.
    const fs::path script = fs::path(TINKERFALL_SOURCE_DIR) / "tests/play/crates_smash.input";
    const fs::path report = dir_ / "report.json";
    GameRun run = Game("--level crates --frames 300 --input " + Quote(script.string()) +
                       " --report " + Quote(report.string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string json = Slurp(report);
    EXPECT_EQ(ReportValue(json, "completed"), "true") << json;
    EXPECT_GT(std::stoi(ReportValue(json, "score")), CountParts("crates").vertices) << json;
    EXPECT_EQ(UnexpectedErrors(json), "") << json;
    const std::string log = Slurp(dir_ / "data" / "cache" / "logs" / "tinkerfall.log");
    for (const char* line : {"setbombprefab: C4", "setbombprefab: Dynamite",
                             "setbombprefab: BigBomb", "Total explosion "})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    ExpectTheUrnShattered(log);
}

}  // namespace
}  // namespace tf
