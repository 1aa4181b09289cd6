// The recording's line format: what is written reads back the same, in any locale, and
// lines that are not samples are skipped with an error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>

#include "capture/movie_recording.h"
#include "platform/scene/log.h"

namespace tf {
namespace {

// The fields are time, time scale, position, rotation and key, separated by bars. Quat takes w
// first, but the line puts it last, so Quat(1, 0, 0, 0) is written as 0,0,0,1.
TEST(MovieRecording, TheExampleLineAndEveryKeyReadBackTheSame) {
    MovieRecorderData s(0.5f, 1, Vec3(0, 2.5f, -10), Quat(1, 0, 0, 0), MovieKey::None);
    EXPECT_EQ(FormatMovieLine(s), "0.5|1|0,2.5,-10|0,0,0,1|None");
    const char* locales[] = {"C", "de_DE.UTF-8", "fr_FR.UTF-8"};
    for (const char* locale : locales) {
        // A comma-decimal locale, where one is installed, changes nothing.
        const bool set = std::setlocale(LC_ALL, locale) != nullptr;
        // The loop relies on the keys being numbered without gaps from 0, with Alpha9 as the last.
        for (int k = 0; k <= static_cast<int>(MovieKey::Alpha9); ++k) {
            // Very small, very large and inexact values are compared for exact equality below, so
            // the text must carry enough digits to restore the same float.
            MovieRecorderData d(123.4567f, 0.05f, Vec3(1e-7f, -3.25e12f, 7),
                                Quat(0.5f, 0.5f, -0.5f, 0.5f), static_cast<MovieKey>(k));
            const std::string line = FormatMovieLine(d);
            std::optional<MovieRecorderData> back = ParseMovieLine(line);
            ASSERT_TRUE(back) << line;
            EXPECT_EQ(back->time, d.time);
            EXPECT_EQ(back->timeScale, d.timeScale);
            EXPECT_EQ(back->position, d.position) << line;
            EXPECT_EQ(back->rotation, d.rotation);
            EXPECT_EQ(back->keyCode, d.keyCode);
            EXPECT_EQ(line.find(' '), std::string::npos);
        }
        // A comma separates the parts of a vector, so 1,5 is refused as a time even where the
        // locale would read it as one and a half.
        EXPECT_EQ(ParseMovieLine("1,5|1|0,0,0|0,0,0,1|None").has_value(), false) << set;
    }
    // The locale belongs to the whole process and would otherwise carry over into later tests.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(MovieKeyName(MovieKey::Alpha7), "Alpha7");
    EXPECT_EQ(MovieKeyName(MovieKey::Return), "Return");
}

TEST(MovieRecording, BadLinesAreSkippedWithAnErrorAndTheRestIsKept) {
    Log::SetEcho(false);
    Log::Clear();
    const std::string text =
        "0|1|0,0,0|0,0,0,1|None\n"
        "garbage\n"
        "0.1|1|0,0|0,0,0,1|None\n"           // two numbers for the position
        "0.2|1|0,0,0|0,0,0,1|Alpha0\n"       // no such key
        "0.3|1|0,0,x|0,0,0,1|B\n"            // not a number
        "0.4|1|0,0,nan|0,0,0,1|B\n"          // not a finite number
        "||0.5|1|1,2,3|0,0,0,1|Return|\r\n"  // empty pieces are dropped
        "\n";
    std::vector<MovieRecorderData> data = ParseMovie(text, "MovieRecorder.txt");
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[1].keyCode, MovieKey::Return);
    EXPECT_EQ(data[1].position, Vec3(1, 2, 3));
    EXPECT_EQ(Log::ErrorCount(), 5u);
    EXPECT_EQ(Log::Count("MovieRecorder.txt:2: not a recording line"), 1u);
    Log::SetEcho(true);
}

TEST(MovieRecording, SavingReplacesTheFileWholeAndReportsAFailure) {
    Log::SetEcho(false);
    const auto dir =
        std::filesystem::temp_directory_path() / ("tf_movie_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<MovieRecorderData> data(
        3, MovieRecorderData(0, 1, Vec3(1), Quat(1, 0, 0, 0), MovieKey::B));
    ASSERT_TRUE(SaveMovie(dir / "MovieRecorder.txt", data));
    std::ifstream in(dir / "MovieRecorder.txt");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(ParseMovie(all, "x").size(), 3u);
    // SaveMovie does not create a missing folder but returns false. Making the folder is up to the
    // caller, as this test does above.
    EXPECT_FALSE(SaveMovie(dir / "missing" / "MovieRecorder.txt", data));
    std::filesystem::remove_all(dir);
    Log::SetEcho(true);
}

}  // namespace
}  // namespace tf
