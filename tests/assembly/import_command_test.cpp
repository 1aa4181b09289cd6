// The import as a person runs it: the binary's import command on the demo gearbox, and the
// bundled level it made, taken apart by the self-player through the game's input.
#include <gtest/gtest.h>

#include "play/play_fixture.h"

namespace tf {
namespace {

using ImportCommandTest = GameTest;

TEST_F(ImportCommandTest, ImportsTheGearboxAndSaysTheSelfPlayerCompletesIt) {
    const fs::path model = fs::path(TINKERFALL_SOURCE_DIR) / "tests/assembly/fixtures/gearbox.gltf";
    fs::create_directories(dir_ / "levels");
    GameRun run = Game("import " + Quote(model.string()) + " --out " +
                       Quote((dir_ / "levels" / "gearbox").string()));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("10 parts"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("turn, then slide"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Self-play: completes, 10 of 10 parts off"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Optional parts: none"), std::string::npos) << run.out;
    for (const char* file : {"scene.json", "model.gltf", "imported.txt"})
        EXPECT_TRUE(fs::exists(dir_ / "levels" / "gearbox" / file)) << file;
    // Only the level went in; no temporary folder is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "levels"), fs::directory_iterator()), 1);

    run = Game("--check-level " + Quote((dir_ / "levels" / "gearbox" / "scene.json").string()));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
}

TEST_F(ImportCommandTest, TheBundledGearboxIsTakenApartWhole) {
    const fs::path report = dir_ / "report.json";
    GameRun run = Game("--autoplay --level gearbox --report " + Quote(report.string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string json = Slurp(report);
    EXPECT_EQ(ReportValue(json, "completed"), "true") << json << run.out;
    EXPECT_EQ(ReportValue(json, "partsLeft"), "0") << json;
    EXPECT_EQ(UnexpectedErrors(json), "") << json;
}

}  // namespace
}  // namespace tf
