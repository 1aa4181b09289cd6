// The main menu of the start-up scene: its item pack lists every bundled level with its
// picture, the Imported pack the levels made by the import, and the mouse wheel scrolls the
// row of levels.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/input/input_script.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_controls.h"
#include "platform/ui/ui_graphics.h"
#include "screen_fixture.h"
#include "screens/item_pack_ui.h"
#include "screens/title_ui.h"

namespace tf {
namespace {

// Opens the start-up scene's main menu through the title's own button and checks what its level
// packs hold and how the row scrolls. Each test calls OpenMenu first, then reads the live packs,
// buttons and pictures from the fixture's scene. Rectangles are asked for again after each scroll,
// so a test can compare a button before and after it moves. Log lines gather from the fixture's
// SetUp on, so the closing log checks cover the start-up as well.
class MainMenuTest : public testing::ScreenTest {
protected:
    // Loads the start-up scene, waits for the title, presses its menu button and returns the first
    // pack found, which the tests expect to be the bundled one. The checks are EXPECT because
    // ASSERT returns without a value and would not compile in a function returning a reference.
    ItemPackUI& OpenMenu() {
        EXPECT_EQ(LoadLevel(scene, "startup"), 0);
        // 45 frames of 1/60 s make 0.75 s, longer than the half second the loader's status stays
        // up.
        Frames(45);  // the loader's status line, then the title
        TitleUI* title = scene.FindFirst<TitleUI>();
        EXPECT_NE(title, nullptr);
        if (title) title->OnMainMenuButton();
        Frames(2);
        EXPECT_TRUE(Active("/MainMenu"));
        ItemPackUI* pack = scene.FindFirst<ItemPackUI>();
        EXPECT_NE(pack, nullptr);
        return *pack;
    }
    // A button's rectangle on the screen, pixels from the top left.
    static UiBox Box(const Button& button) { return button.GetBehaviour<UiRect>()->ScreenRect(); }
};

TEST_F(MainMenuTest, ThePackListsEveryBundledLevelWithItsPicture) {
    ItemPackUI& pack = OpenMenu();
    struct Entry {
        const char* levelName;
        const char* title;
    };
    // Compared by index, so the order counts too: a level added to the pack needs its row here at
    // the same position.
    const Entry expected[] = {{"workbench", "Workbench radio"},
                              {"torch", "Torch"},
                              {"desk_fan", "Desk fan"},
                              {"mixer", "Food mixer"},
                              {"toy_car", "Toy car"},
                              {"runway_plane", "Airplane"},
                              {"lift_lobby", "Lift lobby"},
                              {"kitchen_counter", "Kitchen counter"},
                              {"espresso_machine", "Espresso machine"},
                              {"crates", "Crates to smash"},
                              {"electronics_desk", "Electronics desk"},
                              {"greenhouse", "Greenhouse"},
                              {"garden_pond", "Garden pond"},
                              {"glass_lift", "Glass lift"}};
    // Both sizes stop the test when they differ, since the loop below indexes the two vectors by
    // the table's length.
    ASSERT_EQ(pack.levels.size(), std::size(expected));
    ASSERT_EQ(pack.levelButtons.size(), std::size(expected));
    const std::filesystem::path levels = std::filesystem::path(TINKERFALL_SOURCE_DIR) / "levels";
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].levelName);
        EXPECT_EQ(pack.levels[i].levelName, expected[i].levelName);
        EXPECT_TRUE(std::filesystem::exists(levels / expected[i].levelName / "scene.json"));
        const Button* button = pack.levelButtons[i].Get();
        ASSERT_NE(button, nullptr);
        const Text* label = button->Owner().GetBehaviourInChildren<Text>(true);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text, expected[i].title);
        const SceneObject* picture = button->Owner().FindChild("Picture");
        ASSERT_NE(picture, nullptr);
        const Image* image = picture->GetBehaviour<Image>();
        ASSERT_NE(image, nullptr);
        EXPECT_NE(image->MainTexture(), nullptr) << "the picture " << pack.levels[i].picture;
    }
    // An Error line logged since SetUp fails the test and prints its own text.
    for (const LogLine& line : Log::Lines())
        EXPECT_NE(line.level, LogLevel::Error) << line.text;
}

TEST_F(MainMenuTest, TheWheelScrollsTheRowOfLevelsToTheLastAndBack) {
    ItemPackUI& pack = OpenMenu();
    ASSERT_GT(pack.levelButtons.size(), 4u) << "more levels than fit the row";
    const UiRect* view = scene.Find("/MainMenu/DemoPack/Levels")->GetBehaviour<UiRect>();
    // A copy that stays fixed while the row moves, so it serves as the yardstick for every later
    // Box call.
    const UiBox viewport = view->ScreenRect();
    const Button& first = *pack.levelButtons.front().Get();
    const Button& last = *pack.levelButtons.back().Get();
    EXPECT_NEAR(Box(first).x, viewport.x, 1);
    EXPECT_GT(Box(last).Max().x, viewport.Max().x) << "the last level starts out of view";

    // The mouse over the row, origin bottom-left; a notch towards the user shows what lies
    // to the right, and far past the end stops at the last level.
    const float height = static_cast<float>(scene.Service<Display>().height);
    // ScreenRect counts y from the top and the mouse from the bottom, hence the flip. With a
    // viewport at y 200 on the 720-pixel display, the point is 720 - 220 = 500, which is 20 pixels
    // inside the top edge.
    const Vec2 over(viewport.x + viewport.width * 0.5f, height - (viewport.y + 20));
    InputScript script;
    // The leading numbers place the records in frames: the first Frames(3) plays the mouse move
    // and the single notch, the next Frames(3) the turn by 500. Running more frames before the
    // first reading would mix the two.
    script.Mouse(1, over).Wheel(2, Vec2(0, -1)).Wheel(4, Vec2(0, -500));
    scene.Service<Input>().ReplayRecords(script.Records());
    Frames(3);
    const float afterOneNotch = Box(first).x;
    // Moving the row to show what lies to the right takes the first button left, by more than the
    // one pixel allowed for rounding elsewhere.
    EXPECT_LT(afterOneNotch, viewport.x - 1);
    Frames(3);
    EXPECT_LT(Box(first).x, afterOneNotch);
    EXPECT_NEAR(Box(last).Max().x, viewport.Max().x, 1) << "clamped at the end of the row";

    // A new script counts from 1 again, so it places the mouse once more before turning the wheel
    // the other way.
    scene.Service<Input>().ReplayRecords(
        InputScript().Mouse(1, over).Wheel(2, Vec2(0, 500)).Records());
    Frames(4);
    EXPECT_NEAR(Box(first).x, viewport.x, 1) << "back at the start";
}

TEST_F(MainMenuTest, TheImportedPackListsImportedLevelsWithTheirTitleAndPicture) {
    OpenMenu();
    // Reached by its path, because OpenMenu returns the other pack.
    const SceneObject* packObject = scene.Find("/MainMenu/ImportedPack");
    ASSERT_NE(packObject, nullptr);
    const ItemPackUI* pack = packObject->GetBehaviour<ItemPackUI>();
    ASSERT_NE(pack, nullptr);
    // The bundled levels carry no import marker except the gearbox.
    ASSERT_EQ(pack->levels.size(), 1u);
    EXPECT_EQ(pack->levels[0].levelName, "gearbox");
    EXPECT_EQ(pack->levels[0].title, "Gearbox");
    ASSERT_EQ(pack->levelButtons.size(), 1u);
    const SceneObject* picture = pack->levelButtons[0]->Owner().FindChild("Picture");
    ASSERT_NE(picture, nullptr);
    const Image* image = picture->GetBehaviour<Image>();
    ASSERT_NE(image, nullptr);
    EXPECT_NE(image->MainTexture(), nullptr);
    // With one level listed, the pack's Empty object must not be showing.
    EXPECT_FALSE(Active("/MainMenu/ImportedPack/Levels/Empty"));
    for (const LogLine& line : Log::Lines())
        EXPECT_NE(line.level, LogLevel::Error) << line.text;
}

}  // namespace
}  // namespace tf
