// The title screen's attract mode: the self-player takes over after 30 s of real time on
// the title without device input and hands back at the first device event.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "core/game_manager.h"
#include "platform/input/input.h"
#include "platform/scene/log.h"
#include "screen_fixture.h"
#include "screens/attract_mode.h"
#include "screens/level_ui.h"
#include "screens/title_ui.h"

namespace tf {
namespace {

SDL_Event KeyEvent(Uint32 type, SDL_Scancode code) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    return e;
}

class AttractModeTest : public testing::ScreenTest {
protected:
    // The start-up scene with the title showing; the fixture has no window, so the attract
    // mode is switched on by hand when `on`.
    TitleUI& ShowTitle(bool on) {
        EXPECT_EQ(LoadLevel(scene, "startup"), 0);
        Frames(45);
        TitleUI* title = scene.FindFirst<TitleUI>();
        EXPECT_NE(title, nullptr);
        EXPECT_TRUE(Active("/Title"));
        title->attractMode = on;
        return *title;
    }
    void Seconds(double seconds) { Frames(static_cast<int>(seconds * 60 + 0.5)); }
    void Key(SDL_Scancode code) {
        Input& input = scene.Service<Input>();
        SDL_Event down = KeyEvent(SDL_KEYDOWN, code);
        SDL_Event up = KeyEvent(SDL_KEYUP, code);
        input.HandleSdlEvent(&down);
        input.HandleSdlEvent(&up);
    }
    AttractMode& Attract() { return scene.Service<AttractMode>(); }
};

TEST_F(AttractModeTest, StartsAfterThirtyIdleSecondsPlaysTheMenusAndAKeyEndsIt) {
    ShowTitle(true);
    Seconds(29.5);
    EXPECT_FALSE(Attract().Running());
    Seconds(1);
    ASSERT_TRUE(Attract().Running());

    // It goes through the menus as a person would, into the first level.
    for (int frame = 0; frame < 600 && !scene.FindFirst<LevelUI>(); ++frame)
        Frames(1);
    ASSERT_NE(scene.FindFirst<LevelUI>(), nullptr) << "the level came up";
    EXPECT_FALSE(Active("/Title"));
    Seconds(3);  // the self-player takes a part or two off
    ASSERT_TRUE(Attract().Running());

    Key(SDL_SCANCODE_SPACE);
    Frames(1);
    EXPECT_FALSE(Attract().Running());
    // The game is the person's again, back on the title screen as it was: the half-played
    // level is gone with its score and its clock.
    for (int frame = 0; frame < 300 && !Active("/Title"); ++frame)
        Frames(1);
    Frames(1);
    EXPECT_TRUE(Active("/Title"));
    EXPECT_FALSE(Active("/MainMenu"));
    EXPECT_FALSE(Attract().Returning());
    EXPECT_TRUE(GameManager::GetInstance().IsLevelDestroyed());
    for (const LevelUI* hud : scene.FindAll<LevelUI>())
        EXPECT_FALSE(hud->Owner().ActiveInHierarchy());
    // The wait starts again from there.
    EXPECT_LT(Attract().IdleSeconds(), 6);
}

TEST_F(AttractModeTest, EverySecondShowSmashesTheLevel) {
    ShowTitle(true);
    Seconds(30.5);
    ASSERT_TRUE(Attract().Running());
    EXPECT_FALSE(Attract().Smashing()) << "the first show takes the level apart";
    Key(SDL_SCANCODE_SPACE);
    for (int frame = 0; frame < 300 && !Active("/Title"); ++frame)
        Frames(1);
    Frames(1);
    ASSERT_TRUE(Active("/Title"));

    Seconds(30.5);
    ASSERT_TRUE(Attract().Running());
    EXPECT_TRUE(Attract().Smashing());
    EXPECT_EQ(Attract().Shows(), 2);
    // Through the menus into the level, where weapons from the bar blow it apart.
    const auto blownUp = [] {
        for (const LogLine& line : Log::Lines())
            if (line.text.rfind("Total explosion ", 0) == 0) return true;
        return false;
    };
    for (int frame = 0; frame < 1200 && !blownUp(); ++frame)
        Frames(1);
    EXPECT_TRUE(blownUp());
    Frames(30);
    EXPECT_GT(GameManager::GetInstance().GetScore(), 0) << "parts were thrown off";
    Key(SDL_SCANCODE_SPACE);
    Frames(1);
    EXPECT_FALSE(Attract().Running());
}

TEST_F(AttractModeTest, DeviceInputOnTheTitleRestartsTheWait) {
    ShowTitle(true);
    Seconds(20);
    Key(SDL_SCANCODE_A);
    Seconds(20);
    EXPECT_FALSE(Attract().Running()) << "20 s since the key";
    EXPECT_NEAR(Attract().IdleSeconds(), 20, 0.1);
    Seconds(11);
    EXPECT_TRUE(Attract().Running());
}

TEST_F(AttractModeTest, WithoutAWindowTheTitleWaitsForEver) {
    ShowTitle(false);
    Seconds(45);
    EXPECT_FALSE(Attract().Running());
    EXPECT_TRUE(Active("/Title"));
}

}  // namespace
}  // namespace tf
