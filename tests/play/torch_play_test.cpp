// The torch demo level played whole by the self-player: the tail cap is unscrewed and pulled,
// the batteries drop out by themselves, the head comes apart bezel, lens, bulb holder, and
// the lanyard is pulled off by its cord.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "play/play_fixture.h"

namespace tf {
namespace {

using TorchPlayTest = GameTest;

TEST_F(TorchPlayTest, TakenApartWholeWithoutErrors) {
    const fs::path report = dir_ / "report.json";
    GameRun run = Game("--autoplay --level torch --frames 6000 --report " + Quote(report.string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string json = Slurp(report);
    EXPECT_EQ(ReportValue(json, "completed"), "true") << json << run.out;
    EXPECT_EQ(ReportValue(json, "partsLeft"), "0") << json;
    EXPECT_EQ(UnexpectedErrors(json), "") << json;
    // The batteries are never touched: they leave once the cap is off.
    const std::string log = Slurp(dir_ / "data" / "cache" / "logs" / "tinkerfall.log");
    EXPECT_NE(log.find("auto disassemble /Torch/Battery1"), std::string::npos);
    EXPECT_NE(log.find("auto disassemble /Torch/Battery2"), std::string::npos);
    // The lanyard is taken by one of its cords, and the drag works the whole lanyard.
    EXPECT_NE(log.find("hit valid Grip Grip"), std::string::npos);
    EXPECT_NE(log.find("hitrigiddrag: Lanyard"), std::string::npos);
    EXPECT_NE(log.find("Autoplay: took off /Torch/Lanyard"), std::string::npos);
}

}  // namespace
}  // namespace tf
