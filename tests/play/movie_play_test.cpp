// The movie recorder played whole: a flight through the crates with a charge chosen,
// placed and set off is recorded through the keyboard (R, 3, Return, B, R) and saved with
// K; a second run of the level loads it (L) and plays it (P), and the camera follows the
// recorded path frame by frame while the charge is chosen, placed and set off again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "capture/movie_recorder.h"
#include "platform/input/input.h"
#include "platform/input/input_script.h"
#include "platform/render/camera.h"
#include "platform/scene/log.h"
#include "platform/scenes/scene_loader.h"
#include "screens/level_ui.h"
#include "screens/main_menu_ui.h"
#include "support/scene_fixture.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

struct Pose {
    Vec3 position;
    Quat rotation;
};

class MoviePlayTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        cache_ = fs::path(::testing::TempDir()) / ("tf-movie-" + std::to_string(::getpid()));
        fs::remove_all(cache_);
    }
    void TearDown() override {
        MainMenuUI::Instance.Reset();
        fs::remove_all(cache_);
        SceneFixture::TearDown();
    }
    // Loads the crates into `scene`, replays `script` and keeps the camera's pose after every
    // frame (index 0: after frame 1).
    std::vector<Pose> Play(Scene& scene, const InputScript& script, int frames) {
        scene.Service<GameFolders>().folders.cache = cache_;
        EXPECT_EQ(LoadLevel(scene, "crates"), 0);
        scene.Service<Input>().ReplayRecords(script.Records());
        std::vector<Pose> poses;
        for (int i = 0; i < frames; ++i) {
            scene.RunFrame(kFrameStep);
            const Camera* cam = Camera::Main(scene);
            poses.push_back({cam->GetTransform().Position(), cam->GetTransform().Rotation()});
        }
        return poses;
    }
    fs::path cache_;
};

TEST_F(MoviePlayTest, ARecordedSmashPlaysBackAlongTheSamePath) {
    InputScript record;
    record
        .Key(5, "r")        // recording from frame 6 (the release)
        .Key(10, "w", 30)   // fly in
        .Key(45, "3")       // the charge
        .Key(50, "return")  // placed below the camera
        .Key(55, "d", 25)   // strafe
        .Key(85, "b")       // set off, in the recording only
        .Key(90, "r")       // stopped at frame 91: frames 6 to 90 recorded
        .Key(95, "k");
    std::vector<Pose> first;
    {
        Scene scene;
        first = Play(scene, record, 100);
    }
    EXPECT_EQ(Log::Count("stop recording"), 1u);
    EXPECT_EQ(Log::Count("recording"), 3u);  // "recording", "stop recording", "save recording"
    EXPECT_EQ(Log::Count("save recording"), 1u);
    EXPECT_EQ(Log::Count("saved 85 data points"), 1u);
    std::ifstream saved(cache_ / MovieRecorder::kFileName);
    int lines = 0;
    for (std::string line; std::getline(saved, line);)
        ++lines;
    EXPECT_EQ(lines, 85);
    ASSERT_GT(glm::length(first[89].position - first[5].position), 0.2f) << "the camera flew";

    Log::Clear();
    InputScript replay;
    replay.Key(5, "l").Key(10, "p");  // playback from frame 11: samples 0 to 84 in 11 to 95
    Scene scene;
    std::vector<Pose> second = Play(scene, replay, 110);
    EXPECT_EQ(Log::Count("load recording"), 1u);
    EXPECT_EQ(Log::Count("playback"), 1u) << "it stops by itself, without a key";
    // Sample i was taken in frame 6 + i, before the camera moved in that frame.
    for (int i = 0; i < 85; ++i) {
        const Pose& want = first[static_cast<std::size_t>(4 + i)];
        const Pose& got = second[static_cast<std::size_t>(10 + i)];
        ASSERT_LT(glm::length(got.position - want.position), 1e-3f) << "sample " << i;
        ASSERT_GT(std::abs(glm::dot(got.rotation, want.rotation)), 0.99999f) << "sample " << i;
    }
    // After the last sample the camera stays where the recording ended.
    EXPECT_LT(glm::length(second.back().position - first[88].position), 1e-3f);
    const MovieRecorder* recorder = scene.FindFirst<MovieRecorder>();
    ASSERT_NE(recorder, nullptr);
    EXPECT_FALSE(recorder->isPlayback);
    EXPECT_EQ(recorder->playbackIdx, 0);
    // After playback began: the charge chosen, placed and set off.
    std::vector<std::string> after;
    bool playing = false;
    for (const LogLine& l : Log::Lines()) {
        if (playing) after.push_back(l.text);
        playing = playing || l.text == "playback";
    }
    auto seen = [&](std::string_view start) {
        return std::any_of(after.begin(), after.end(),
                           [&](const std::string& t) { return t.rfind(start, 0) == 0; });
    };
    EXPECT_TRUE(seen("setbombprefab: C4"));
    EXPECT_TRUE(seen("bomb ground distance: "));
    EXPECT_TRUE(seen("Total explosion ")) << "the replayed B set the charge off";
}

}  // namespace
}  // namespace tf
