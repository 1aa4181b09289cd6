// The self-player smashes a level with the weapon bar through the screens: slots picked
// with their keys, weapons tapped onto the model, the HUD's Detonate button, slow motion,
// parts thrown off and the score in the report.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "play/play_fixture.h"

namespace tf {
namespace {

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
