// The settings screen played through the real input path: from the title, clicks change
// sound, slow motion, a viewing mode, the guide dots, the camera-look help, the focus and the
// graphics quality; after a restart (the preference file read afresh, the start-up scene
// loaded again) the screen shows every change, and the about screen opens a web link.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/game_manager.h"
#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/input/input_script.h"
#include "platform/scene/log.h"
#include "platform/scenes/scene_loader.h"
#include "platform/storage/preferences.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_controls.h"
#include "platform/ui/ui_graphics.h"
#include "screens/main_menu_ui.h"
#include "screens/settings_ui.h"
#include "screens/title_ui.h"
#include "support/scene_fixture.h"

namespace tf {
namespace {

class SettingsPlayTest : public SceneFixture {
protected:
    void TearDown() override {
        MainMenuUI::Instance.Reset();
        SceneFixture::TearDown();
    }
    bool RunUntil(const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            scene.RunFrame(kFrameStep);
        }
        return done();
    }
    // A left click at a point of a control (0..1 across and down it), through the input path.
    void Click(const Behaviour& control, Vec2 where = Vec2(0.5f)) {
        const UiBox r = control.GetBehaviour<UiRect>()->ScreenRect();
        const Vec2 p(r.x + r.width * where.x, r.y + r.height * where.y);
        const Vec2 at(p.x, static_cast<float>(scene.Service<Display>().height) - p.y);
        scene.Service<Input>().ReplayRecords(
            InputScript().Mouse(1, at).MouseButton(2, 0).Records());
        for (int i = 0; i < 4; ++i)
            scene.RunFrame(kFrameStep);
    }
    const Button& ButtonWith(const SceneObject& root, std::string_view message) {
        for (const Button* b : root.GetBehavioursInChildren<Button>()) {
            if (b->message == message) return *b;
        }
        ADD_FAILURE() << "no button sends " << message;
        static Button none;
        return none;
    }
    // From a fresh start-up scene to the settings screen.
    SettingsUI* OpenSettings() {
        scene.Unload();
        MainMenuUI::Instance.Reset();
        EXPECT_EQ(LoadLevel(scene, "startup"), 0);
        const TitleUI* title = nullptr;
        if (!RunUntil(
                [&] {
                    title = scene.FindFirst<TitleUI>();
                    return title && title->Owner().ActiveInHierarchy();
                },
                120))
            return nullptr;
        Click(ButtonWith(title->Owner(), "OnSettingsButton"));
        return scene.FindFirst<SettingsUI>();
    }

    Scene scene;
};

TEST_F(SettingsPlayTest, ClickedChangesAreSavedAndShownAgainAfterARestart) {
    SettingsUI* ui = OpenSettings();
    ASSERT_NE(ui, nullptr);
    ASSERT_TRUE(ui->soundOnOffToggle->isOn);
    EXPECT_EQ(ui->slowMotionText->text, "5 %");
    EXPECT_TRUE(ui->graphicsLowToggle->isOn);
    EXPECT_FALSE(ui->graphicsRestartText->Owner().ActiveSelf());
    EXPECT_TRUE(ui->wiggleToggle->isOn);  // the saved mode at first
    EXPECT_TRUE(ui->wiggleText->Owner().ActiveSelf());

    Click(*ui->soundOnOffToggle);
    Click(*ui->crossEyeToggle);
    Click(*ui->guideDotsToggle);
    Click(*ui->showControlsHelpToggle);
    Click(*ui->focusOnSelectedToggle);
    Click(*ui->graphicsHighToggle);
    Click(*ui->slowMotionBar, Vec2(1.0f, 0.5f));  // the far end: 100 %

    PreferenceStore& store = Preferences();
    EXPECT_EQ(store.GetInt("SoundOn", 1), 0);
    EXPECT_EQ(store.GetInt("ViewingMode3D", -1), 1);
    EXPECT_EQ(store.GetInt("GraphicsQuality", -1), 2);
    EXPECT_NEAR(store.GetFloat("SlowMotion"), 1.0f, 0.02f);
    EXPECT_TRUE(ui->graphicsRestartText->Owner().ActiveSelf());
    EXPECT_TRUE(ui->crossEyeText->Owner().ActiveSelf());
    EXPECT_FALSE(ui->wiggleText->Owner().ActiveSelf());
    EXPECT_FALSE(ui->guideDotsText->Owner().ActiveSelf());
    EXPECT_TRUE((Log::Count("gm set cross")) > 0);
    const bool dots = GameManager::GetInstance().GetGuideDots3D();
    const bool help = GameManager::GetInstance().GetShowCameraLookHelp();
    const bool focus = GameManager::GetInstance().GetFocusOnSelected();

    // A restart: the preference file read again by a new game state.
    OpenPreferences(prefs);
    GameManager::ResetInstance();
    ui = OpenSettings();
    ASSERT_NE(ui, nullptr);
    EXPECT_FALSE(ui->soundOnOffToggle->isOn);
    EXPECT_TRUE(ui->crossEyeToggle->isOn);
    EXPECT_FALSE(ui->wiggleToggle->isOn);
    EXPECT_EQ(ui->guideDotsToggle->isOn, dots);
    EXPECT_EQ(ui->showControlsHelpToggle->isOn, help);
    EXPECT_EQ(ui->focusOnSelectedToggle->isOn, focus);
    EXPECT_TRUE(ui->graphicsHighToggle->isOn);
    EXPECT_FALSE(ui->graphicsLowToggle->isOn);
    EXPECT_EQ(ui->currentIndex, 2);
    EXPECT_EQ(ui->slowMotionText->text, "100 %");

    // Going back to the level the game started with saves it again and needs no restart.
    Click(*ui->graphicsLowToggle);
    EXPECT_EQ(Preferences().GetInt("GraphicsQuality", -1), 0);
    EXPECT_TRUE(ui->graphicsRestartText->Owner().ActiveSelf());
    Click(*ui->graphicsHighToggle);
    EXPECT_EQ(Preferences().GetInt("GraphicsQuality", -1), 2);
    EXPECT_FALSE(ui->graphicsRestartText->Owner().ActiveSelf());

    // The about screen, and a link out of it.
    Click(ButtonWith(ui->Owner(), "OnAboutButton"));
    const AboutUI* about = scene.FindFirst<AboutUI>();
    ASSERT_NE(about, nullptr);
    Click(ButtonWith(about->Owner(), "OnWebsiteButton"));
    EXPECT_TRUE((Log::Count("Opening link " + about->WEBSITEURL)) > 0);
}

TEST(SettingsLabels, SlowMotionShowsWholePercent) {
    EXPECT_EQ(SettingsUI::SlowMotionLabel(0.05f), "5 %");
    EXPECT_EQ(SettingsUI::SlowMotionLabel(0.5f), "50 %");
    EXPECT_EQ(SettingsUI::SlowMotionLabel(1.0f), "100 %");
}

}  // namespace
}  // namespace tf
