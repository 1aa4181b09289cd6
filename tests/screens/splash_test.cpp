// Which splash picture the title screen shows for a screen size.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ui/ui_graphics.h"
#include "screen_fixture.h"
#include "screens/title_ui.h"

namespace tf {
namespace {

using Info = TitleUI::SplashImageInfo;

// Runs the choice on plain numbers, with no scene or display. An exact size wins; otherwise the
// smallest difference in width / height does.
TEST(SplashChoice, ExactSizeThenNearestAspectLaterOnATie) {
    const std::vector<Info> infos = TitleUI::DefaultSplashImages();
    struct Case {
        int width, height;
        const char* expected;
    };
    for (const Case& c : {
             // The tie case below is exact in binary: 1451 / 1024 is 1.4169921875, which is
             // 0.0830078125 from both 1.5 and 1.333984375, so rounding cannot decide it. For
             // 1280x720 the ratio equals that of 2560x1440, a difference of 0. A zero side gives
             // that same picture.
             Case{1920, 1200, "Title1920x1200"},  // exact
             Case{1200, 1920, "Title1200x1920"},  // exact, portrait
             Case{2400, 1080, "Title2436x1125"},  // 2.22: nearest is 2.17
             Case{1080, 2400, "Title1125x2436"},
             // 1451 / 1024 lies exactly between 1920x1280 (1.5) and 2732x2048
             // (1.333984375): the later entry wins.
             Case{1451, 1024, "Title2732x2048"},
             Case{1280, 720, "Title2560x1440"},
             Case{0, 0, "Title2560x1440"},  // no area, no aspect
             Case{1920, 0, "Title2560x1440"},
             Case{0, 1080, "Title2560x1440"},
         }) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(TitleUI::ChooseSplash(infos, c.width, c.height).Filename(), c.expected);
    }
}

TEST(SplashChoice, EveryListedPictureIsBundled) {
    const std::vector<Info> infos = TitleUI::DefaultSplashImages();
    // Stops the test before the list is indexed. Positions matter because the later entry wins a
    // tie.
    ASSERT_EQ(infos.size(), 10u);
    EXPECT_EQ(infos[1], Info(1200, 1920));
    for (const Info& info : infos) {
        // Filename() has no extension, so the .png is added here.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(TINKERFALL_SOURCE_DIR) /
                                                     "levels/startup" / (info.Filename() + ".png")))
            << info.Filename();
    }
}

class TitleScreenTest : public testing::ScreenTest {};

// The picture is chosen again when either side of the screen changes.
TEST_F(TitleScreenTest, AResizeRefitsTheSplash) {
    SceneObject& title = scene.CreateObject("Title");
    TitleUI& ui = title.AddBehaviour<TitleUI>();
    // The title shows its splash on this child's RawImage; no level is loaded.
    RawImage& picture = scene.CreateObject("Splash", &title).AddBehaviour<RawImage>();
    Display& display = scene.Service<Display>();
    // Reads the texture anew on each call, giving "none" while there is no picture.
    auto shown = [&] { return picture.texture.data ? picture.texture.data->name : "none"; };

    display.width = 1920;
    display.height = 1200;
    Frames(1);
    EXPECT_EQ(shown(), "Title1920x1200");
    display.height = 1280;  // same width
    Frames(1);
    EXPECT_EQ(shown(), "Title1920x1280");
    // Both sides change before the next frame, so the title sees one step from 1920x1280 to
    // portrait.
    display.width = 1280;
    display.height = 1920;
    Frames(1);
    EXPECT_EQ(shown(), "Title1280x1920");
    EXPECT_EQ(ui.screenWidth, 1280);
    EXPECT_EQ(Log::ErrorCount(), 0u);
}

}  // namespace
}  // namespace tf
