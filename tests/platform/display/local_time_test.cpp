// The device's local time: read and written as text, set for a play, running on from there.
#include <gtest/gtest.h>

#include <string>

#include "platform/display/local_time.h"
#include "platform/scene/scene.h"

namespace tf {
namespace {

TEST(LocalTime, ReadsTheTwoFormsAndRefusesTheRest) {
    auto at = ParseLocalDateTime("2026-12-25 14:59:50");
    ASSERT_TRUE(at);
    EXPECT_EQ(at->year, 2026);
    EXPECT_EQ(at->month, 12);
    EXPECT_EQ(at->day, 25);
    EXPECT_EQ(at->hour, 14);
    EXPECT_EQ(at->minute, 59);
    EXPECT_EQ(at->second, 50);
    // A T may replace the space, and 29 February is valid because 2024 is a leap year.
    EXPECT_TRUE(ParseLocalDateTime("2024-02-29T00:00:00"));
    at = ParseLocalDateTime("23:05:09");
    ASSERT_TRUE(at);
    // Packs the time into one number: 23 * 10000 + 5 * 100 + 9 = 230509.
    EXPECT_EQ(at->hour * 10000 + at->minute * 100 + at->second, 230509);
    // 2025 has no 29 February, trailing text isn't ignored, and a time without seconds is refused.
    for (const char* bad : {"", "noon", "24:00:00", "12:60:00", "12:00:61", "2025-02-29 10:00:00",
                            "2026-13-01 10:00:00", "2026-12-25 10:00:00 extra", "12:00"}) {
        EXPECT_FALSE(ParseLocalDateTime(bad)) << bad;
    }
}

TEST(LocalTime, FormatsItsPattern) {
    LocalDateTime at{2026, 3, 7, 0, 5, 9, 0};
    EXPECT_EQ(FormatLocalDateTime(at, "yyyy-MM-dd HH:mm:ss"), "2026-03-07 00:05:09");
    // On the 12-hour clock hour 0 is written as 12 AM; below, 15 becomes 03 PM.
    EXPECT_EQ(FormatLocalDateTime(at, "h:mm tt"), "12:05 AM");
    at.hour = 15;
    EXPECT_EQ(FormatLocalDateTime(at, "hh:mm tt 'at' H"), "03:05 PM at 15");
    // Quoted letters are copied as they stand, so HH isn't replaced by the hour.
    EXPECT_EQ(FormatLocalDateTime(at, "'HH' x"), "HH x");
}

TEST(LocalTime, ASetTimeRunsOnWithTheScenesRealTime) {
    Scene scene;
    SetLocalTime(scene, *ParseLocalDateTime("2026-12-31 23:59:58"));
    LocalDateTime now = LocalNow(scene);
    EXPECT_EQ(now.second, 58);
    // 150 * 0.02 = 3 s takes 23:59:58 over midnight, and the carry runs through to the year.
    for (int i = 0; i < 150; ++i)
        scene.RunFrame(0.02f);  // 3 s
    now = LocalNow(scene);
    EXPECT_EQ(now.year, 2027);
    EXPECT_EQ(now.month, 1);
    EXPECT_EQ(now.day, 1);
    EXPECT_EQ(now.hour, 0);
    EXPECT_EQ(now.minute, 0);
    EXPECT_EQ(now.second, 1);
    // Slow motion does not slow the wall clock.
    scene.SetTimeScale(0.1f);
    for (int i = 0; i < 50; ++i)
        scene.RunFrame(0.02f);
    // 50 frames are 1 s of real time but 0.1 s of game time, so the second moves from 1 to 2.
    EXPECT_EQ(LocalNow(scene).second, 2);
    // Without a set time it is the system's.
    scene.Service<LocalClock>().FollowSystem();
    // The real date varies, so a lower bound is all that can be checked.
    EXPECT_GE(LocalNow(scene).year, 2024);
}

}  // namespace
}  // namespace tf
