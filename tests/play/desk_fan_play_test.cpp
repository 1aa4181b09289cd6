// The desk fan demo level played whole by the self-player: the guard's clips, the guard,
// the spinner that holds the blade, the back cover and its latch.
#include <gtest/gtest.h>

#include <string>

#include "play/play_fixture.h"

namespace tf {
namespace {

using DeskFanPlayTest = GameTest;

TEST_F(DeskFanPlayTest, TakenApartWholeWithoutErrors) {
    const fs::path report = dir_ / "report.json";
    GameRun run =
        Game("--autoplay --level desk_fan --frames 6000 --report " + Quote(report.string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string json = Slurp(report);
    EXPECT_EQ(ReportValue(json, "completed"), "true") << json << run.out;
    EXPECT_EQ(ReportValue(json, "partsLeft"), "0") << json;
    EXPECT_EQ(UnexpectedErrors(json), "") << json;
}

}  // namespace
}  // namespace tf
