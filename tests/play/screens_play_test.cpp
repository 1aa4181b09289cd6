// A whole play through the screens, in the game's own process: from the start-up scene,
// Play on the title, the workbench radio from the main menu, the loading screen, the radio
// taken apart by a scripted play, the completion panel, back to the menu and the level once
// more, which finds the results kept. And the same road taken by the self-player in the
// game binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/game_manager.h"
#include "platform/audio/audio.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/input/input_script.h"
#include "platform/scene/log.h"
#include "platform/scenes/scene_loader.h"
#include "platform/storage/preferences.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_controls.h"
#include "platform/ui/ui_graphics.h"
#include "play/play_fixture.h"
#include "screens/item_pack_ui.h"
#include "screens/level_ui.h"
#include "screens/loading_ui.h"
#include "screens/main_menu_ui.h"
#include "screens/scene_loads.h"
#include "screens/title_ui.h"
#include "support/scene_fixture.h"

namespace tf {
namespace {

class ScreensPlayTest : public SceneFixture {
protected:
    void TearDown() override {
        MainMenuUI::Instance.Reset();
        SceneFixture::TearDown();
    }

    // Runs frames until `done` holds, at most `limit`; false when it never did.
    bool RunUntil(const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            scene.RunFrame(kFrameStep);
        }
        return done();
    }
    bool Shown(std::string_view path) const {
        const SceneObject* o = scene.Find(path);
        return o && o->ActiveInHierarchy();
    }
    // A left click in the middle of the button, through the input path: the mouse moves
    // there, the button goes down for a frame and comes up.
    void Click(const Button& button) {
        const Vec2 centre = button.GetBehaviour<UiRect>()->ScreenRect().Center();
        const Vec2 at(centre.x, static_cast<float>(scene.Service<Display>().height) - centre.y);
        scene.Service<Input>().ReplayRecords(
            InputScript().Mouse(1, at).MouseButton(2, 0).Records());
        for (int i = 0; i < 4; ++i)
            scene.RunFrame(kFrameStep);
    }
    // The first level button of the main menu's pack: the workbench radio.
    const Button& WorkbenchButton() const {
        const ItemPackUI* pack = scene.FindFirst<ItemPackUI>();
        EXPECT_NE(pack, nullptr);
        EXPECT_FALSE(pack->levelButtons.empty());
        EXPECT_EQ(pack->levels.front().levelName, "workbench");
        return *pack->levelButtons.front().Get();
    }
    // Runs the loading screen until the level load is about to run, then runs it between
    // frames, so that the level's first frame is the next one.
    bool LoadThroughTheLoadingScreen() {
        if (!Shown("/LoadingScreen")) return false;
        SceneLoads& loads = scene.Service<SceneLoads>();
        if (!RunUntil([&] { return loads.Pending(); }, 10)) return false;
        loads.RunPending();
        return CurrentLevelName(scene) == "workbench";
    }
};

TEST_F(ScreensPlayTest, TitleMenuLevelCompletionMenuAndTheLevelAgain) {
    ASSERT_EQ(LoadLevel(scene, "startup"), 0);
    ASSERT_TRUE(RunUntil([&] { return Shown("/Title"); }, 120)) << "the loader hands over";
    const TitleUI* title = scene.FindFirst<TitleUI>();
    ASSERT_NE(title, nullptr);
    const Button* play = nullptr;
    for (const Button* b : title->Owner().GetBehavioursInChildren<Button>())
        if (b->message == "OnMainMenuButton") play = b;
    ASSERT_NE(play, nullptr);
    Click(*play);
    ASSERT_TRUE(Shown("/MainMenu"));
    EXPECT_FALSE(Shown("/Title"));

    Click(WorkbenchButton());
    ASSERT_TRUE(LoadThroughTheLoadingScreen());
    // The radio is taken apart by a recorded play of it, from the level's first frame on.
    const fs::path script = fs::path(TINKERFALL_SOURCE_DIR) / "tests/play/workbench.input";
    ASSERT_TRUE(scene.Service<Input>().Replay(script));
    LevelUI* hud = nullptr;
    ASSERT_TRUE(RunUntil(
        [&] {
            hud = scene.FindFirst<LevelUI>();
            return hud && hud->CompletePanelShown();
        },
        3000))
        << "parts left: " << GameManager::GetInstance().GetParts();
    EXPECT_FALSE(Shown("/MainMenu"));
    EXPECT_EQ(scene.Find("/LoadingScreen"), nullptr);

    GameManager& game = GameManager::GetInstance();
    const int score = game.GetScore();
    const float time = game.GetTime();
    const std::string bestTime = game.GetBestTimeString();
    EXPECT_GT(score, 0);
    EXPECT_TRUE(game.IsLevelCompleted());
    EXPECT_TRUE(game.HasLevelBeenCompleted());
    EXPECT_EQ(game.GetHiScore(), score);
    EXPECT_FLOAT_EQ(game.GetBestTime(), time);
    ASSERT_NE(hud->completeBestTimeText.Get(), nullptr);
    EXPECT_EQ(hud->completeBestTimeText->text, bestTime + "  New!");
    EXPECT_EQ(hud->completeHighScoreText->text, std::to_string(score) + "  New!");

    // Back to the menu with the panel's button, and into the level again.
    const Button* menuButton = nullptr;
    for (const Button* b : hud->completePanel->GetBehavioursInChildren<Button>())
        if (b->message == "OnMainMenu") menuButton = b;
    ASSERT_NE(menuButton, nullptr);
    Click(*menuButton);
    ASSERT_TRUE(RunUntil([&] { return Shown("/MainMenu"); }, 10));
    EXPECT_EQ(scene.FindFirst<LevelUI>(), nullptr);

    Click(WorkbenchButton());
    ASSERT_TRUE(LoadThroughTheLoadingScreen());
    scene.RunFrame(kFrameStep);
    hud = scene.FindFirst<LevelUI>();
    ASSERT_NE(hud, nullptr);
    EXPECT_FALSE(hud->CompletePanelShown());
    EXPECT_GT(game.GetParts(), 0) << "a fresh radio";
    EXPECT_EQ(game.GetScore(), 0);
    EXPECT_TRUE(game.HasLevelBeenCompleted());
    EXPECT_EQ(game.GetHiScore(), score);
    EXPECT_EQ(game.GetBestTimeString(), bestTime);
    // The HUD shows the records while the level is played again.
    ASSERT_NE(hud->recordsText.Get(), nullptr);
    EXPECT_EQ(hud->recordsText->text, "Best " + std::to_string(score) + "   " + bestTime);

    // The results are in the preference store: a game state read afresh has them.
    EXPECT_EQ(LoggedUnexpectedErrors(), "");
    const std::size_t level = static_cast<std::size_t>(hud->level);
    GameManager::ResetInstance();
    const GameSave& saved = GameManager::GetInstance().Save();
    ASSERT_GT(saved.hiScores.size(), level);
    EXPECT_TRUE(saved.levelsCompleted[level]);
    EXPECT_EQ(saved.hiScores[level], score);
    EXPECT_FLOAT_EQ(saved.bestTimes[level], time);
}

using ScreensGameTest = GameTest;

TEST_F(ScreensGameTest, TheSelfPlayerGoesThroughTheMenusIntoTheWorkbenchAndBack) {
    const fs::path report = dir_ / "report.json";
    GameRun run = Game("--autoplay --report " + Quote(report.string()));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string json = Slurp(report);
    EXPECT_EQ(ReportValue(json, "level"), "\"workbench\"") << json;
    EXPECT_EQ(ReportValue(json, "completed"), "true") << json << run.out;
    EXPECT_NE(json.find(R"("screens": ["title", "menu", "loading", "hud", "completion", "menu"])"),
              std::string::npos)
        << json;
    EXPECT_EQ(UnexpectedErrors(json), "") << json;
}

}  // namespace
}  // namespace tf
