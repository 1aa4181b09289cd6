// The small screen pieces: hold buttons, the folding panel and the preview gallery's fit.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/ui_events.h"
#include "screen_fixture.h"
#include "screens/control_ui.h"
#include "screens/expander_ui.h"
#include "screens/item_pack_ui.h"

namespace tf {
namespace {

class HeldListener : public Behaviour {
public:
    std::vector<float> held;
    void OnForwardArrow(float seconds) { held.push_back(seconds); }
    static void Reflect(TypeBuilder& t) {
        t.Handler<&HeldListener::OnForwardArrow>("OnForwardArrow");
    }
};
TF_BEHAVIOUR(HeldListener);

class ControlsTest : public testing::ScreenTest {
protected:
    ControlUI& Button() {
        ControlUI& c = scene.CreateObject("Forward").AddBehaviour<ControlUI>();
        c.buttonName = "ForwardArrow";
        c.buttonKeyCode = "up";
        c.listeners = {&listenerObject};
        return c;
    }
    SceneObject& listenerObject = scene.CreateObject("Car");
    HeldListener& listener = listenerObject.AddBehaviour<HeldListener>();
    PointerEventData pointer;
};

TEST_F(ControlsTest, HoldButtonSendsTheHeldTimeAndZeroWhenReleased) {
    ControlUI& c = Button();
    Frames(1);
    c.OnPointerDown(pointer);
    Frames(3);
    c.OnPointerExit(pointer);
    Frames(2);
    const float dt = 1.0f / 60.0f;
    ASSERT_EQ(listener.held.size(), 6u);
    EXPECT_EQ(listener.held[0], 0);
    EXPECT_EQ(listener.held[1], 0);  // first frame of the press
    EXPECT_NEAR(listener.held[2], dt, 1e-4);
    EXPECT_NEAR(listener.held[3], 2 * dt, 1e-4);
    EXPECT_EQ(listener.held[4], 0);
    EXPECT_EQ(listener.held[5], 0);
    EXPECT_EQ(c.buttonTime, 0);
}

TEST_F(ControlsTest, KeyAndPointerTogetherAreOnePress) {
    ControlUI& c = Button();
    // The key goes down a frame before the pointer and stays down a frame after it.
    scene.Service<Input>().ReplayRecords(InputScript().Key(1, "up", 4).Records());
    Frames(1);
    c.OnPointerDown(pointer);
    Frames(2);
    c.OnPointerUp(pointer);
    Frames(2);
    const float dt = 1.0f / 60.0f;
    ASSERT_EQ(listener.held.size(), 5u);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(listener.held[i], i * dt, 1e-4) << i;
    EXPECT_EQ(listener.held[4], 0);
}

TEST_F(ControlsTest, ExpanderFoldsInATenthOfARealSecondAndAtOnceWhenPaused) {
    SceneObject& panel = scene.CreateObject("Panel");
    panel.GetTransform().SetLocalScale({1, 0, 1});
    ExpanderUI& expander = scene.CreateObject("Expander").AddBehaviour<ExpanderUI>();
    expander.expanderPanelRect = &panel;
    expander.OnExpandButton();
    EXPECT_TRUE(expander.isExpanding);
    scene.SetTimeScale(0.1f);  // slow motion does not slow it
    Frames(3);
    EXPECT_NEAR(panel.GetTransform().LocalScale().y, 0.5f, 1e-3);
    Frames(3);
    EXPECT_EQ(panel.GetTransform().LocalScale(), Vec3(1, 1, 1));
    scene.SetTimeScale(0);
    expander.OnExpandButton();
    Frames(1);
    EXPECT_EQ(panel.GetTransform().LocalScale(), Vec3(1, 0, 1));
}

TEST(PreviewFit, CellsFitTheViewport) {
    struct Case {
        Vec2 viewport, cell;
        float aspect;
        Vec2 preferred;
        float contentY;
    };
    for (const Case& c : {
             // Taller cell than the viewport: the viewport's height, 800 x 400.
             Case{{1000, 400}, {900, 450}, 2, {800, 400}, 200},
             // Wider cell than a tall viewport: its width.
             Case{{300, 800}, {400, 200}, 2, {300, 150}, 75},
             // Fits both ways: the standard 256 high.
             Case{{1000, 800}, {200, 100}, 2, {512, 256}, 128},
             // No usable aspect: square.
             Case{{1000, 400}, {900, 450}, 0, {400, 400}, 200},
         }) {
        ItemPreviewUI::CellFit fit = ItemPreviewUI::FitCell(c.viewport, c.cell, c.aspect);
        EXPECT_EQ(fit.preferred, c.preferred);
        EXPECT_EQ(fit.contentY, c.contentY);
    }
}

}  // namespace
}  // namespace tf
