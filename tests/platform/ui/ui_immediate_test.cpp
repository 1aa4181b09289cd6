/*
 * Runs an immediate-mode callback through mouse events and repaints, and checks what it sees, when
 * its button reports a click and what it draws. The callback is called once per event, so `seen`
 * and `clicks` build up over the frames of a test. It is registered with an owning behaviour and
 * stops when that is destroyed.
 */
#include <gtest/gtest.h>

#include "platform/ui/ui_immediate.h"
#include "ui_fixture.h"

namespace tf {
namespace {

using testing::UiTest;

class ImmediateGuiTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        gui = &scene.Service<ImmediateGui>();
        // Any behaviour will do as owner; this one has no journal and an empty mask, so it stays
        // silent.
        owner = &scene.CreateObject("Debug").AddBehaviour<testing::EventJournal>();
        gui->Add(*owner, [this](ImmediateGui& g) {
            GuiEvent& e = g.Current();
            // Repaints are left out because they come from drawing, not from the mouse.
            if (e.type != GuiEventType::Repaint) seen.push_back(static_cast<int>(e.type));
            if (g.Button(UiBox{10, 10, 100, 30}, "Go")) ++clicks;
            g.Label(UiBox{10, 50, 200, 20}, "frame");
        });
    }
    ImmediateGui* gui = nullptr;
    Behaviour* owner = nullptr;
    std::vector<int> seen;
    int clicks = 0;
};

TEST_F(ImmediateGuiTest, CallbacksSeeMouseEventsAndButtonsClickOnARelease) {
    // The first position gives no event: the two moves leave a single MouseMove in `seen`.
    Move(Vec2(5, 5));
    Move(Vec2(20, 20));
    Press(Vec2(20, 20));
    // With the button held, a move arrives as a drag. It stays within the button, which ends at
    // (110, 40), so the release still clicks.
    Move(Vec2(25, 22));
    Release(Vec2(25, 22));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(seen, (std::vector<int>{static_cast<int>(GuiEventType::MouseMove),
                                      static_cast<int>(GuiEventType::MouseDown),
                                      static_cast<int>(GuiEventType::MouseDrag),
                                      static_cast<int>(GuiEventType::MouseUp)}));
    // A press that ends outside the button does not click.
    Press(Vec2(20, 20));
    Release(Vec2(300, 300));
    EXPECT_EQ(clicks, 1);

    // Drawn each frame into one screen list, submitted over the canvases.
    scene.RunFrame(1.0f / 60);
    const auto& lists = scene.Service<UiDrawQueue>().Lists();
    // The release above emptied the queue and the canvas has nothing to draw, so this is the GUI's
    // list alone.
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0], &gui->DrawList());
    EXPECT_FALSE(lists[0]->worldSpace);
    EXPECT_GE(lists[0]->commands.size(), 2u);  // boxes, then glyphs

    // Gone with its owner.
    scene.Destroy(owner->Owner());
    scene.RunFrame(1.0f / 60);
    scene.Service<UiDrawQueue>().Clear();
    scene.RunFrame(1.0f / 60);
    EXPECT_TRUE(gui->DrawList().commands.empty());
}

}  // namespace
}  // namespace tf
