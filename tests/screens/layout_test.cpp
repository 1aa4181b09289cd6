// The screens fit a landscape window, a small one and a portrait phone, also when the
// window changes size while they show: the interface's own rectangles lie inside the
// screen and the pieces shown together do not cover one another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messaging/messages.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_controls.h"
#include "platform/ui/ui_graphics.h"
#include "screen_fixture.h"
#include "screens/level_ui.h"

namespace tf {
namespace {

struct Size {
    int width, height;
};
// The sizes are applied in this order to one running scene, so each step after the first is a live
// window change, ending with the turn from landscape to portrait.
constexpr Size kSizes[] = {{1280, 720}, {800, 600}, {720, 1280}};

class LayoutTest : public testing::ScreenTest {
protected:
    // Changes the display under the running scene, then runs frames so that the boxes read
    // afterwards belong to the new size.
    void Resize(Size s) {
        Display& d = scene.Service<Display>();
        d.width = s.width;
        d.height = s.height;
        Frames(3);
    }
    // A missing object fails the test but yields an empty box, so the remaining checks still run
    // without touching a null pointer.
    UiBox Box(const std::string& path) const {
        const SceneObject* o = scene.Find(path);
        EXPECT_NE(o, nullptr) << path;
        const UiRect* r = o ? o->GetBehaviour<UiRect>() : nullptr;
        return r ? r->ScreenRect() : UiBox{};
    }
    // Every listed piece that shows lies inside `outer`, and no two of them overlap.
    void Fits(const std::vector<std::string>& paths, UiBox outer, const std::string& what,
              std::size_t atLeast = 2) {
        // Holds the pieces already checked. Comparing each new piece only with these tests every
        // pair once.
        std::vector<std::pair<std::string, UiBox>> shown;
        for (const std::string& path : paths) {
            if (!Active(path)) continue;
            const UiBox b = Box(path);
            // Half a pixel of slack absorbs rounding: on a 1280 wide screen a right edge at 1280.5
            // passes and one at 1281 fails.
            EXPECT_GE(b.x, outer.x - 0.5f) << what << ": " << path;
            EXPECT_GE(b.y, outer.y - 0.5f) << what << ": " << path;
            EXPECT_LE(b.x + b.width, outer.x + outer.width + 0.5f) << what << ": " << path;
            EXPECT_LE(b.y + b.height, outer.y + outer.height + 0.5f) << what << ": " << path;
            for (const auto& [other, ob] : shown) {
                const UiBox both = b.Intersect(ob);
                // Both sides of the intersection must exceed half a pixel, so neighbours that
                // merely share an edge pass, while a 2 x 2 overlap fails.
                EXPECT_FALSE(both.width > 0.5f && both.height > 0.5f)
                    << what << ": " << path << " covers " << other;
            }
            shown.emplace_back(path, b);
        }
        // Hidden pieces are skipped without a failure, so this minimum keeps a list of which
        // nothing shows from passing unchecked.
        EXPECT_GE(shown.size(), atLeast) << what;
    }
    // Reads the display at the time of the call, so it must follow Resize.
    UiBox Screen() {
        const Display& d = scene.Service<Display>();
        return {0, 0, static_cast<float>(d.width), static_cast<float>(d.height)};
    }
};

TEST_F(LayoutTest, TheLevelHudAndItsDialogsFitEverySize) {
    ASSERT_EQ(LoadLevel(scene, "workbench"), 0);
    Frames(3);
    LevelUI* hud = scene.FindFirst<LevelUI>();
    ASSERT_NE(hud, nullptr);
    const std::string c = "/HUD/HUD Canvas/";
    const std::string bar = c + "Bottom Panel/Bottom Bar/";
    // The same HUD goes through all sizes, so each pass has to undo its selection and hide its
    // panels before the next.
    for (Size s : kSizes) {
        const std::string what = std::to_string(s.width) + "x" + std::to_string(s.height);
        Resize(s);
        Fits({c + "Score Panel", c + "Records Panel", c + "Parts Panel", c + "Menu Button",
              c + "Movement Pad", bar + "Bomb Locked", bar + "Detonate", bar + "Photo", bar + "3D"},
             Screen(), what + " HUD");
        // A red selection says what holds it, clear of the top row.
        hud->mouseOrbit->target = scene.Find("/Radio/Handle");
        // The message goes to the object just made the camera's target; the frame after it lets
        // the HUD react.
        Send(hud->mouseOrbit->target, msg::OnSelected);
        Frames(1);
        ASSERT_TRUE(Active(c + "Held Panel"));
        EXPECT_EQ(scene.Find(c + "Held Panel/Held")->GetBehaviour<Text>()->text, "Held by Antenna");
        Fits({c + "Score Panel", c + "Records Panel", c + "Parts Panel", c + "Menu Button",
              c + "Held Panel"},
             Screen(), what + " HUD with what holds a part");
        // Sent through the target, so it has to come before the target is cleared.
        Send(hud->mouseOrbit->target, msg::OnDeselected);
        hud->mouseOrbit->target = {};

        // The panels are opened one at a time and hidden again, so none is measured with another
        // still open.
        for (const Ref<SceneObject>* panel :
             {&hud->exitPanel, &hud->completePanel, &hud->screenShotPanel}) {
            (*panel)->SetActive(true);
            Frames(2);
            const std::string path = (*panel)->Path();
            // One path is listed, so the default minimum of two could not be met.
            Fits({path + "/Box"}, Screen(), what + " " + path, 1);
            std::vector<std::string> buttons;
            // Only direct children of the box are gathered; a button nested deeper would not be
            // checked.
            for (const SceneObject* child : scene.Find(path + "/Box")->Children()) {
                if (child->GetBehaviour<Button>()) buttons.push_back(child->Path());
            }
            // The buttons are held to the box instead of the screen, and the default minimum
            // requires at least two of them to show.
            Fits(buttons, Box(path + "/Box"), what + " buttons of " + path);
            (*panel)->SetActive(false);
        }
    }
}

TEST_F(LayoutTest, TheTitleAndTheMainMenuFitEverySize) {
    ASSERT_EQ(LoadLevel(scene, "startup"), 0);
    // Gives the start-up scene time to bring up the title, which the next line requires.
    Frames(45);
    ASSERT_TRUE(Active("/Title"));
    for (Size s : kSizes) {
        Resize(s);
        Fits({"/Title/GameTitle", "/Title/Play", "/Title/Settings", "/Title/Exit"}, Screen(),
             std::to_string(s.width) + "x" + std::to_string(s.height) + " title");
    }
    // The window is still at the last size, 720 x 1280, so the menu opens in portrait and its
    // first check follows a change back to landscape.
    Send(scene.Find("/Title"), "OnMainMenuButton");
    Frames(2);
    ASSERT_TRUE(Active("/MainMenu"));
    for (Size s : kSizes) {
        Resize(s);
        Fits({"/MainMenu/Heading", "/MainMenu/Back", "/MainMenu/Settings", "/MainMenu/DemoPack"},
             Screen(), std::to_string(s.width) + "x" + std::to_string(s.height) + " main menu");
    }
}

}  // namespace
}  // namespace tf
