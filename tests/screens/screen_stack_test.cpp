// The screen stack: back-links of template and resident pushes and pops, and the start-up
// flow from the loader through the title and the menus, back to quitting.
#include <gtest/gtest.h>

#include "messaging/messages.h"
#include "platform/ui/ui_controls.h"
#include "platform/ui/ui_graphics.h"
#include "screen_fixture.h"
#include "screens/base_ui.h"
#include "screens/item_pack_ui.h"
#include "screens/loading_ui.h"
#include "screens/music_player.h"
#include "screens/title_ui.h"

namespace tf {
namespace {

// A template screen that counts the "InitGUI" it hears.
class InitCounter : public BaseUI {
public:
    int inits = 0;
    void InitGUI() { ++inits; }
    static void Reflect(TypeBuilder& t) {
        BaseUI::Reflect(t);
        t.Handler<&InitCounter::InitGUI>(msg::InitGUI);
    }
};
TF_BEHAVIOUR(InitCounter);

class ScreenStackTest : public testing::ScreenTest {
protected:
    BaseUI& Screen(const std::string& name, bool active = true) {
        SceneObject& o = scene.CreateObject(name);
        o.SetActive(active);
        return o.AddBehaviour<BaseUI>();
    }
    SceneObject& Template(const std::string& name) {
        SceneObject& t = scene.CreateTemplate(name);
        t.AddBehaviour<InitCounter>();
        return t;
    }
};

// Push kinds with and without a covered screen; each pushed screen is then popped twice.
TEST_F(ScreenStackTest, PushesAndPopsFollowTheBackLinkOnce) {
    struct Case {
        const char* name;
        bool resident;
        bool withPrevious;
    };
    for (const Case& c :
         {Case{"template, covering", false, true}, Case{"template, nothing covered", false, false},
          Case{"resident, covering", true, true}, Case{"resident, nothing covered", true, false}}) {
        SCOPED_TRACE(c.name);
        BaseUI& cover = Screen("Cover");
        BaseUI& pusher = Screen("Pusher");
        SceneObject* old = c.withPrevious ? &cover.Owner() : nullptr;
        SceneObject* shown = nullptr;
        if (c.resident) {
            BaseUI& resident = Screen("Resident", false);
            pusher.PushActiveGUI(old, &resident.Owner());
            shown = &resident.Owner();
        } else {
            SceneObject& t = Template("Panel");
            shown = pusher.PushGUI(old, &t);
            ASSERT_NE(shown, nullptr);
            EXPECT_FALSE(shown->IsTemplate());
            EXPECT_EQ(shown->GetBehaviour<InitCounter>()->inits, 1);
        }
        BaseUI* ui = shown->GetBehaviour<BaseUI>();
        EXPECT_TRUE(shown->ActiveSelf());
        EXPECT_EQ(ui->previousGui.Get(), old);
        EXPECT_EQ(pusher.previousGui.Get(), old);
        EXPECT_EQ(cover.Owner().ActiveSelf(), !c.withPrevious);

        c.resident ? ui->PopActiveGUI() : ui->PopGUI();
        if (c.withPrevious) {
            EXPECT_TRUE(cover.Owner().ActiveSelf());
            EXPECT_EQ(ui->previousGui.Get(), nullptr);
            EXPECT_EQ(shown->IsAlive(), c.resident);
            if (c.resident) {
                EXPECT_FALSE(shown->ActiveSelf());
            }
        } else {
            // Nothing to go back to: the screen stays.
            EXPECT_TRUE(shown->IsAlive());
            EXPECT_TRUE(shown->ActiveSelf());
        }
        // A second pop has no link left to follow.
        cover.Owner().SetActive(false);
        if (shown->IsAlive()) c.resident ? ui->PopActiveGUI() : ui->PopGUI();
        EXPECT_FALSE(cover.Owner().ActiveSelf());
        Frames(1);
        scene.Unload();
    }
}

// A screen that pushes over itself keeps its own back-link, so the chain still leads home.
TEST_F(ScreenStackTest, OneArgumentPushKeepsTheScreensOwnBackLink) {
    BaseUI& title = Screen("Title");
    BaseUI& menu = Screen("Menu", false);
    title.PushActiveGUI(&menu.Owner());
    EXPECT_EQ(title.previousGui.Get(), nullptr);
    EXPECT_EQ(menu.previousGui.Get(), &title.Owner());

    SceneObject* settings = menu.PushGUI(&Template("Settings"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(menu.previousGui.Get(), &title.Owner());
    EXPECT_FALSE(menu.Owner().ActiveSelf());

    // A template screen that pushes another one and is popped afterwards does not come
    // back to itself.
    BaseUI* panel = settings->GetBehaviour<BaseUI>();
    SceneObject* help = panel->PushGUI(&Template("Help"));
    EXPECT_EQ(panel->previousGui.Get(), &menu.Owner());
    help->GetBehaviour<BaseUI>()->PopGUI();
    EXPECT_TRUE(settings->ActiveSelf());
    panel->PopGUI();
    EXPECT_FALSE(settings->IsAlive());
    EXPECT_TRUE(menu.Owner().ActiveSelf());
    menu.PopActiveGUI();
    EXPECT_TRUE(title.Owner().ActiveSelf());
    EXPECT_FALSE(menu.Owner().ActiveSelf());
}

TEST_F(ScreenStackTest, SwitchReplacesTheScreenWithoutABackLink) {
    BaseUI& menu = Screen("Menu");
    BaseUI& panel = Screen("Panel");
    panel.previousGui = &menu.Owner();
    SceneObject* next = panel.SwitchGUI(&Template("Next"));
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(panel.IsAlive());
    EXPECT_EQ(next->GetBehaviour<BaseUI>()->previousGui.Get(), nullptr);
    EXPECT_EQ(next->GetBehaviour<InitCounter>()->inits, 1);
}

TEST_F(ScreenStackTest, PanelsSwitchOneFrameLaterAndGoneOnesAreSkipped) {
    BaseUI& screen = Screen("Screen");
    SceneObject& a = scene.CreateObject("A");
    SceneObject& b = scene.CreateObject("B");
    SceneObject& c = scene.CreateObject("C");
    c.SetActive(false);
    screen.SetInactiveNextFrame({&a, &b});
    screen.SetActiveNextFrame({&c});
    scene.Destroy(b);
    EXPECT_TRUE(a.ActiveSelf());
    EXPECT_FALSE(c.ActiveSelf());
    Frames(1);
    EXPECT_FALSE(a.ActiveSelf());
    EXPECT_TRUE(c.ActiveSelf());
}

TEST_F(ScreenStackTest, MusicCallsWithoutAPlayerWarnAndEmptyLoadsDoNothing) {
    BaseUI& screen = Screen("Screen");
    screen.PauseMusic();
    screen.ResumeMusic();
    EXPECT_EQ(Log::Count("Warning: MusicPlayer not found"), 2u);
    screen.LoadLevel();
    Frames(2);
    EXPECT_TRUE(screen.IsAlive());
    EXPECT_EQ(screen.loadProgress, nullptr);
}

// The load handle is shared by the asking screen, its waiting sequence and the loads
// service; each lets go exactly once, whether the wait ends or its screen goes while it
// waits (as the loading screen does when the load unloads it).
TEST_F(ScreenStackTest, TheLoadHandleIsReleasedOncePerHolder) {
    struct Case {
        const char* name;
        bool destroyScreen;
        long holdersAfter;  // besides the test's own: the screen's loadProgress, if it is left
    };
    for (const Case& c : {Case{"wait ends", false, 1}, Case{"screen goes", true, 0}}) {
        SCOPED_TRACE(c.name);
        BaseUI& screen = Screen("Loading");
        screen.loadingLevel = "no-such-level";
        screen.LoadLevel();
        Frames(1);  // the load begins at the end of this frame
        std::shared_ptr<const SceneLoad> held = screen.loadProgress;
        ASSERT_NE(held, nullptr);
        if (c.destroyScreen) scene.Destroy(screen.Owner());
        Frames(3);
        EXPECT_TRUE(held->isDone);
        EXPECT_EQ(held.use_count(), 1 + c.holdersAfter);
        if (!c.destroyScreen) scene.Destroy(screen.Owner());
        Frames(1);
        EXPECT_EQ(held.use_count(), 1);
    }
}

// The start-up scene as the game runs it.
class StartupTest : public testing::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        bool parsed = false;
        ASSERT_EQ(LoadLevel(scene, "startup", &parsed), 0);
        ASSERT_TRUE(parsed);
        Frames(60);  // the loader's status shows half a second
    }
    MusicPlayer* Music() const {
        SceneObject* o = scene.Find("/MusicPlayer");
        return o ? o->GetBehaviour<MusicPlayer>() : nullptr;
    }
};

TEST_F(StartupTest, LoaderHandsOverToTheTitleAndTheMusic) {
    EXPECT_EQ(scene.Find("/Loader"), nullptr);
    EXPECT_TRUE(Active("/Title"));
    EXPECT_FALSE(Active("/MainMenu"));
    ASSERT_NE(Music(), nullptr);
    EXPECT_TRUE(Music()->IsPlaying());
    EXPECT_EQ(Log::Count("OBB available, starting main title"), 1u);
    EXPECT_EQ(Log::ErrorCount(), 0u);
}

TEST_F(StartupTest, BackLeadsFromTheSettingsToTheMenuToTheTitleAndThenQuits) {
    Send(scene.Find("/Title"), "OnMainMenuButton");
    Frames(1);
    EXPECT_TRUE(Active("/MainMenu"));
    EXPECT_FALSE(Active("/Title"));
    EXPECT_EQ(MainMenuUI::Instance.Get(), scene.Find("/MainMenu"));

    Send(scene.Find("/MainMenu"), "OnSettingsButton");
    Frames(1);
    EXPECT_TRUE(Active("/Settings"));
    EXPECT_FALSE(Active("/MainMenu"));

    PressBack();  // the settings pop
    EXPECT_EQ(scene.Find("/Settings"), nullptr);
    EXPECT_TRUE(Active("/MainMenu"));
    PressBack();  // the menu pops to the title, which does not quit on the same release
    EXPECT_TRUE(Active("/Title"));
    EXPECT_FALSE(Active("/MainMenu"));
    EXPECT_FALSE(scene.Service<Display>().quitRequested);
    PressBack();
    EXPECT_TRUE(scene.Service<Display>().quitRequested);
}

TEST_F(StartupTest, SoundSettingDrivesTheMusic) {
    Send(scene.Find("/Title"), "OnSettingsButton");
    Frames(1);
    SceneObject* settings = scene.Find("/Settings");
    ASSERT_NE(settings, nullptr);
    Send(settings, "OnSoundOnOff", false);
    EXPECT_FALSE(Music()->IsPlaying());
    settings->GetBehaviour<BaseUI>()->ResumeMusic();  // the setting is off: stays silent
    EXPECT_FALSE(Music()->IsPlaying());
    Send(settings, "OnSoundOnOff", true);
    EXPECT_TRUE(Music()->IsPlaying());
    EXPECT_TRUE(GameManager::GetInstance().GetSoundOn());
}

TEST_F(StartupTest, ALevelButtonLoadsTheLevelAndKeepsTheMenus) {
    Send(scene.Find("/Title"), "OnMainMenuButton");
    Frames(1);
    SceneObject* pack = scene.Find("/MainMenu/DemoPack");
    ASSERT_NE(pack, nullptr);
    SceneObject* button = scene.Find("/MainMenu/DemoPack/Levels/Row/workbench");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(scene.Find("/MainMenu/DemoPack/Levels/Row/mixer"), nullptr);
    button->GetBehaviour<Button>()->Press();
    EXPECT_FALSE(Music()->IsPlaying());
    SceneObject* loading = scene.Find("/LoadingScreen");
    ASSERT_NE(loading, nullptr);
    EXPECT_FALSE(Active("/MainMenu"));
    EXPECT_EQ(loading->GetBehaviour<LoadingUI>()->previousGui.Get(), scene.Find("/MainMenu"));

    Frames(1);  // the bar shows 0 until the load has begun at the end of this frame
    EXPECT_EQ(scene.Find("/LoadingScreen/Bar/Fill")->GetBehaviour<Image>()->fillAmount, 0);
    Frames(2);
    EXPECT_EQ(scene.Find("/LoadingScreen"), nullptr);
    EXPECT_NE(scene.Find("/Radio"), nullptr);
    EXPECT_NE(scene.Find("/MainMenu"), nullptr);
    EXPECT_NE(scene.Find("/Title"), nullptr);
    EXPECT_NE(scene.Find("/MusicPlayer"), nullptr);
    EXPECT_EQ(MainMenuUI::Instance.Get(), scene.Find("/MainMenu"));
    // The kept menu can start another level: its templates were kept with it.
    EXPECT_NE(scene.FindTemplate("LoadingScreen"), nullptr);
    EXPECT_NE(scene.FindTemplate("LevelButton"), nullptr);
}

TEST_F(StartupTest, AMissingLevelReturnsToTheMenu) {
    Send(scene.Find("/Title"), "OnMainMenuButton");
    Frames(1);
    scene.Find("/MainMenu/DemoPack")->GetBehaviour<ItemPackUI>()->OnItemButton("no-such-level");
    Frames(4);
    EXPECT_EQ(Log::Count("Scene not found: \"no-such-level\"", true), 1u);
    EXPECT_EQ(scene.Find("/LoadingScreen"), nullptr);
    EXPECT_TRUE(Active("/MainMenu"));
    EXPECT_TRUE(Music()->IsPlaying());
}

TEST_F(StartupTest, PreviewShowsThePacksPicturesAndBackReturnsToTheMenu) {
    Send(scene.Find("/Title"), "OnMainMenuButton");
    Frames(1);
    Send(scene.Find("/MainMenu/DemoPack"), "OnPreviewButton");
    Frames(1);
    SceneObject* preview = scene.Find("/ItemPreview");
    ASSERT_NE(preview, nullptr);
    EXPECT_FALSE(Active("/MainMenu"));
    EXPECT_EQ(scene.Find("/ItemPreview/Title")->GetBehaviour<Text>()->text, "Demo models");
    SceneObject* row = scene.Find("/ItemPreview/Viewport/Content");
    ASSERT_EQ(row->Children().size(), 5u);
    for (const SceneObject* cell : row->Children())
        EXPECT_NE(cell->GetBehaviour<RawImage>()->texture.data, nullptr) << cell->Name();
    EXPECT_TRUE(row->Children()[0]->Children().front()->ActiveSelf());
    EXPECT_FALSE(row->Children()[4]->Children().front()->ActiveSelf());  // no caption
    PressBack();
    EXPECT_EQ(scene.Find("/ItemPreview"), nullptr);
    EXPECT_TRUE(Active("/MainMenu"));
    EXPECT_EQ(Log::ErrorCount(), 0u);
}

}  // namespace
}  // namespace tf
