/*
 * Replays scripted mouse and touch input through the event system's own module and counts the
 * clicks a button receives. No module is set here, so the whole path from Input to the button is
 * used, including the turn from bottom-left to top-left coordinates.
 */
#include <gtest/gtest.h>

#include "platform/display/display.h"
#include "platform/input/input.h"
#include "platform/ui/ui_controls.h"
#include "platform/ui/ui_graphics.h"

namespace tf {
namespace {

// The standard module reads Input (pixels from the bottom left) and hands the event
// system pointers from the top left.
TEST(UiInputModuleTest, TheMouseAndTouchesOfInputClickButtons) {
    Scene scene;
    Display& display = scene.Service<Display>();
    display.width = 800;
    display.height = 600;
    Input& input = scene.Service<Input>();
    SceneObject& root = scene.CreateObject("Canvas");
    root.AddBehaviour<Canvas>();
    SceneObject& o = scene.CreateObject("Ok", &root);
    UiRect& r = o.AddBehaviour<UiRect>();
    r.anchorMin = r.anchorMax = r.pivot = Vec2(0);
    r.anchoredPosition = Vec2(100, 100);
    r.sizeDelta = Vec2(200, 50);
    o.AddBehaviour<Image>();
    int clicks = 0;
    o.AddBehaviour<Button>().onClick.Add([&clicks] { ++clicks; });

    // The button covers y 100 to 150 from the top; 120 from the top is 480 from the bottom.
    const Vec2 onButton(150, 600 - 120);
    InputScript script;
    // Each step starts with its frame: the mouse reaches the button at 1, clicks at 2 and leaves
    // at 4. The touch begins at 5 and ends at 6, which makes the second click.
    script.Mouse(1, onButton).MouseButton(2, 0).Mouse(4, Vec2(700, 100));
    script.Touch(5, 0, onButton, TouchPhase::Began).Touch(6, 0, onButton, TouchPhase::Ended);
    input.ReplayRecords(script.Records());
    EventSystem& events = scene.Service<EventSystem>();
    bool overAtFirst = false;
    for (int frame = 0; frame < 8; ++frame) {
        scene.RunFrame(1.0f / 60);
        scene.Service<UiDrawQueue>().Clear();
        // Asked while the mouse is still on the button, since it has left by the end of the loop.
        if (frame == 2) overAtFirst = events.IsPointerOverUi(-1);
    }
    EXPECT_TRUE(overAtFirst);
    EXPECT_FALSE(events.IsPointerOverUi(-1));
    EXPECT_EQ(clicks, 2);
}

}  // namespace
}  // namespace tf
