// The movie recorder's keys and states on a bare scene (no weapon bar, no HUD): which key a
// sample keeps, one sample played a frame, the states that exclude each other, saving.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "capture/movie_recorder.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/input/input_script.h"
#include "platform/render/camera.h"
#include "platform/scene/log.h"
#include "screens/level_ui.h"

namespace tf {
namespace {

namespace fs = std::filesystem;

// The recorder and a camera tagged as the main one are the only objects the fixture creates. The
// process id and the test name go into the cache folder's name, so tests running side by side do
// not share files.
class MovieRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetEcho(false);
        // The tests count log lines, so those of an earlier test must be gone.
        Log::Clear();
        cache_ = fs::temp_directory_path() /
                 ("tf_recorder_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The folder is removed but not made again: the recorder has to cope with a cache folder
        // that does not exist yet.
        fs::remove_all(cache_);
        scene_.Service<GameFolders>().folders.cache = cache_;
        SceneObject& cam = scene_.CreateObject("Main Camera");
        cam.SetTag("MainCamera");
        camera_ = &cam.AddBehaviour<Camera>();
        recorder_ = &scene_.CreateObject("MovieRecorder").AddBehaviour<MovieRecorder>();
    }
    void TearDown() override {
        fs::remove_all(cache_);
        Log::SetEcho(true);
    }
    // Script frames count from this call, not from the start of the test, so a second script may
    // use frame 1 again. A test can also go on with the same script by calling RunFrame itself.
    void Run(const InputScript& script, int frames) {
        scene_.Service<Input>().ReplayRecords(script.Records());
        for (int i = 0; i < frames; ++i)
            scene_.RunFrame(1.0f / 60);
    }
    // Each sample can be told from the others by its result: sample i puts the camera at x = i and
    // sets a time scale of 0.1 * (i + 1). Of five samples the last gives x = 4 and 0.5.
    static std::vector<MovieRecorderData> Samples(int n) {
        std::vector<MovieRecorderData> out;
        for (int i = 0; i < n; ++i)
            out.emplace_back(i / 60.0f, 0.1f * (i + 1), Vec3(i, 0, 0), Quat(1, 0, 0, 0),
                             MovieKey::None);
        return out;
    }

    Scene scene_;
    fs::path cache_;
    // Both pointers refer to behaviours owned by objects of scene_, and are valid as long as those
    // objects are.
    Camera* camera_ = nullptr;
    MovieRecorder* recorder_ = nullptr;
};

// The keys of one case are pressed in the same frame, so one sample has to choose between them. Of
// 3 and 7 it keeps 7, B beats 9, and Return beats B. The digit 0 is not a recorded key and gives
// None, just like x.
TEST_F(MovieRecorderTest, ASampleKeepsReturnThenBThenTheHighestDigit) {
    struct Case {
        std::vector<const char*> keys;
        MovieKey kept;
    };
    const Case cases[] = {{{"3", "7"}, MovieKey::Alpha7}, {{"b", "return"}, MovieKey::Return},
                          {{"b", "9"}, MovieKey::B},      {{"1"}, MovieKey::Alpha1},
                          {{"0", "x"}, MovieKey::None},   {{}, MovieKey::None}};
    InputScript script;
    script.Key(1, "r");  // recording from frame 2
    int frame = 3;
    for (const Case& c : cases) {
        for (const char* k : c.keys)
            script.Key(frame, k);
        // One frame for the press and one for the release, so that the keys of neighbouring cases
        // never meet in a sample. Sample 0 belongs to frame 2, so case 1, pressed in frame 5 and
        // released in frame 6, is found in sample 4.
        frame += 2;
    }
    Run(script, frame + 1);
    ASSERT_TRUE(recorder_->isRecording);
    // The bare scene has no weapon bar, which is reported once and not again for every digit or
    // frame.
    EXPECT_EQ(Log::Count("Warning: WeaponGUI not found"), 1u);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Keys held in frame 3 + 2i are released in the next, the (2 + 2i)th sample.
        const std::size_t sample = 2 + 2 * i;
        ASSERT_LT(sample, recorder_->data.size());
        EXPECT_EQ(recorder_->data[sample].keyCode, cases[i].kept) << i;
    }
    // Sample times count from the start of the recording, not of the scene, which had already run
    // a frame by then.
    EXPECT_EQ(recorder_->data[0].time, 0);
    EXPECT_NEAR(recorder_->data[3].time, 3 / 60.0f, 1e-4f);
}

TEST_F(MovieRecorderTest, NSamplesPlayInNFramesAndRecordingAndPlaybackExcludeEachOther) {
    recorder_->data = Samples(5);
    InputScript script;
    script.Key(1, "p").Key(3, "r");  // playback from frame 2; R ignored while it plays
    Run(script, 2);
    EXPECT_TRUE(recorder_->isPlayback);
    EXPECT_EQ(camera_->GetTransform().Position(), Vec3(0, 0, 0));
    // Sample i plays in frame 2 + i, so the fifth plays in frame 6 and playback ends within that
    // same frame. The R pressed in frame 3 must not start a recording in any of them.
    for (int frame = 3; frame <= 6; ++frame) {
        scene_.RunFrame(1.0f / 60);
        EXPECT_EQ(recorder_->isPlayback, frame < 6) << frame;
        EXPECT_FALSE(recorder_->isRecording);
    }
    EXPECT_EQ(camera_->GetTransform().Position(), Vec3(4, 0, 0));
    EXPECT_FLOAT_EQ(scene_.GetTime().timeScale, 0.5f) << "the last sample's time scale stays";
    EXPECT_EQ(recorder_->playbackIdx, 0);
    EXPECT_FALSE(scene_.Service<Display>().cursorLocked);

    // While recording, P does nothing.
    scene_.SetTimeScale(1);
    InputScript record;
    // Neither scroll lock nor P ends the recording, and P does not start playback beside it.
    record.Key(1, "r").Key(3, "scroll lock").Key(4, "p");
    Run(record, 6);
    EXPECT_TRUE(recorder_->isRecording);
    EXPECT_FALSE(recorder_->isPlayback);
}

TEST_F(MovieRecorderTest, PlaybackWithoutSamplesStaysOffAndAnIndexPastTheEndStartsOver) {
    InputScript script;
    script.Key(1, "p").Key(3, "k");
    Run(script, 5);
    EXPECT_FALSE(recorder_->isPlayback);
    EXPECT_EQ(Log::Count("stop playback"), 1u);
    EXPECT_EQ(Log::Count("save recording"), 0u) << "K with nothing recorded does nothing";
    // A recording shorter than where the last playback stopped.
    recorder_->data = Samples(3);
    // Index 10 is past the end of three samples, so playback falls back to sample 0 and then moves
    // on to 1. The camera would be at the origin even if nothing had played; the index is what
    // proves that a sample did.
    recorder_->playbackIdx = 10;
    InputScript again;
    again.Key(1, "p");
    Run(again, 2);
    EXPECT_EQ(camera_->GetTransform().Position(), Vec3(0, 0, 0));
    EXPECT_EQ(recorder_->playbackIdx, 1);
}

TEST_F(MovieRecorderTest, SavingClearsTheSamplesOnlyWhenTheFileWasWritten) {
    recorder_->data = Samples(4);
    // A file where the cache folder should be: nothing can be saved, nothing is lost.
    fs::create_directories(cache_.parent_path());
    // The stream is a temporary, so the file is written and closed by the end of the statement. A
    // regular file at this path keeps a folder of that name from being made.
    std::ofstream(cache_) << "in the way";
    EXPECT_FALSE(recorder_->Save());
    EXPECT_EQ(recorder_->data.size(), 4u);
    EXPECT_GE(Log::ErrorCount(), 1u);
    fs::remove(cache_);
    // With the file gone there is no cache folder at all, so this save must also create it.
    EXPECT_TRUE(recorder_->Save());
    EXPECT_TRUE(recorder_->data.empty());
    EXPECT_EQ(Log::Count("saved 4 data points"), 1u);
    // Nothing to play until it is loaded again.
    InputScript script;
    script.Key(1, "p").Key(3, "l").Key(5, "p");
    Run(script, 3);
    EXPECT_FALSE(recorder_->isPlayback);
    // This script replaces the rest of the one before, whose P in frame 5 is never reached. P in
    // frame 4 starts playback in frame 5, so with four samples it is still running when the frames
    // end.
    Run(InputScript().Key(2, "l").Key(4, "p"), 5);
    EXPECT_EQ(recorder_->data.size(), 4u);
    EXPECT_TRUE(recorder_->isPlayback);
}

}  // namespace
}  // namespace tf
