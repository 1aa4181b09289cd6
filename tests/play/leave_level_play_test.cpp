// A level started on its own (--level) leaves through its leave dialog for the menus: the
// start-up scene comes up at the main menu, with the title under it for the back key.
#include <gtest/gtest.h>

#include "platform/scenes/scene_loader.h"
#include "screens/level_ui.h"
#include "screens/main_menu_ui.h"
#include "support/scene_fixture.h"

namespace tf {
namespace {

class LeaveLevelPlayTest : public SceneFixture {
protected:
    void TearDown() override {
        MainMenuUI::Instance.Reset();
        SceneFixture::TearDown();
    }
    bool Shown(std::string_view path) const {
        const SceneObject* o = scene.Find(path);
        return o && o->ActiveInHierarchy();
    }
};

TEST_F(LeaveLevelPlayTest, MainMenuFromALevelStartedOnItsOwnOpensTheMainMenu) {
    ASSERT_EQ(LoadLevel(scene, "torch"), 0);
    RunFor(0.5);
    LevelUI* hud = scene.FindFirst<LevelUI>();
    ASSERT_NE(hud, nullptr);
    hud->OnExit();
    hud->OnMainMenu();
    for (int i = 0; i < 600 && !Shown("/MainMenu"); ++i)
        scene.RunFrame(kFrameStep);
    EXPECT_TRUE(Shown("/MainMenu"));
    EXPECT_FALSE(Shown("/Title"));
    EXPECT_EQ(CurrentLevelName(scene), "startup");
    // Back goes to the title.
    MainMenuUI* menu = scene.FindFirst<MainMenuUI>();
    ASSERT_NE(menu, nullptr);
    menu->OnBackButton();
    RunFor(0.1);
    EXPECT_TRUE(Shown("/Title"));
    EXPECT_FALSE(Shown("/MainMenu"));
}

}  // namespace
}  // namespace tf
