/*
 * Drives the event system through whole frames with a scripted pointer and compares what the
 * widgets hear with an expected journal. The fixture's "Ok" button covers x 100 to 300 and y 100
 * to 150, counted from the top left. A step such as Press stores a pointer state and runs one
 * frame, in which listeners append "name:event" strings and the button runs its click callback.
 * Hits go by the latest layout, so elements added later need an Idle or LayoutNow before a pointer
 * can find them. The last test reaches handlers by name, from code and from scene text.
 */
#include <gtest/gtest.h>

#include "platform/scenes/scene_loader.h"
#include "platform/ui/ui_controls.h"
#include "platform/ui/ui_graphics.h"
#include "ui_fixture.h"

namespace tf {
namespace {

using Journal = std::vector<std::string>;
using testing::UiTest;

class UiEventsTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        UiRect& r = Element("Ok", Vec2(100, 100), Vec2(200, 50));
        r.Owner().AddBehaviour<Image>();
        button = &r.Owner().AddBehaviour<Button>();
        // Counts clicks apart from the journal, so the button's own callback and the event its
        // listener hears are checked separately.
        button->onClick.Add([this] { ++clicks; });
        Listen(r.Owner());
        // With no earlier pointer, this frame puts the mouse at (-100, -100), off the button, so a
        // test starts with an empty journal.
        Idle();  // pointers hit what the last frame laid out
    }
    Button* button = nullptr;
    int clicks = 0;
};

TEST_F(UiEventsTest, APressAndReleaseOnAButtonEntersPressesReleasesAndClicks) {
    // Off the button, so this frame adds nothing to the journal; the enter comes from the next
    // move.
    Move(Vec2(10, 10));
    Move(Vec2(150, 120));
    Press(Vec2(150, 120));
    // One pixel from the press in each direction is still a click, not a drag.
    Release(Vec2(151, 121));
    EXPECT_EQ(journal, (Journal{"Ok:enter", "Ok:down", "Ok:up", "Ok:click"}));
    EXPECT_EQ(clicks, 1);
    Move(Vec2(500, 500));
    EXPECT_EQ(journal.back(), "Ok:exit");
}

TEST_F(UiEventsTest, ReleasingOutsideTheButtonDoesNotClick) {
    Move(Vec2(150, 120));
    Press(Vec2(150, 120));
    // The exit is heard on this move, while the button is still held. The later up goes to the
    // object that was pressed, though the pointer is no longer over it.
    Move(Vec2(150, 300));
    Release(Vec2(150, 300));
    EXPECT_EQ(journal, (Journal{"Ok:enter", "Ok:down", "Ok:exit", "Ok:up"}));
    EXPECT_EQ(clicks, 0);
    // Pressing outside and releasing on it does not click either.
    journal.clear();
    Press(Vec2(150, 300));
    // The pointer arrives and lifts in one frame. The arrival is journaled as an enter, but no up
    // or click follows because the press did not land on the button.
    Release(Vec2(150, 120));
    EXPECT_EQ(journal, (Journal{"Ok:enter"}));
    EXPECT_EQ(clicks, 0);
}

TEST_F(UiEventsTest, ATouchEntersOnPressAndExitsWhenItLifts) {
    PointerState t;
    t.id = 0;
    t.isTouch = true;
    t.position = Vec2(120, 110);
    // No hovering frame comes before a touch, so enter and down must both come from this one.
    t.pressed = t.held = true;
    pointers->frame = {t};
    scene.RunFrame(1.0f / 60);
    t.pressed = t.held = false;
    t.released = true;
    // The script holds a copy of the state, so the changed flags have to be stored again.
    pointers->frame = {t};
    scene.RunFrame(1.0f / 60);
    // A lifted touch has no place to hover, so the exit follows the click in the same frame,
    // without any move.
    EXPECT_EQ(journal, (Journal{"Ok:enter", "Ok:down", "Ok:up", "Ok:click", "Ok:exit"}));
    EXPECT_EQ(clicks, 1);
}

TEST_F(UiEventsTest, TheTopmostTargetIsHitAndRaycastTargetsAndGroupsLetPointersThrough) {
    UiRect& cover = Element("Cover", Vec2(0, 0), Vec2(400, 400));  // drawn after the button
    Image& coverImage = cover.Owner().AddBehaviour<Image>();
    // The raycast below runs without a frame in between, so the new cover has to be laid out by
    // hand first.
    scene.Service<UiSystem>().LayoutNow();
    EventSystem& events = scene.Service<EventSystem>();
    auto hits = events.RaycastAll(Vec2(150, 120));
    ASSERT_EQ(hits.size(), 2u);
    // Hits are ordered from the topmost down: the cover, drawn later, comes before the button
    // under it.
    EXPECT_EQ(hits[0].object.Get(), &cover.Owner());
    EXPECT_EQ(hits[1].object.Get(), &button->Owner());

    Move(Vec2(150, 120));
    Press(Vec2(150, 120));
    Release(Vec2(150, 120));
    EXPECT_EQ(clicks, 0);  // the cover took it

    coverImage.raycastTarget = false;
    Press(Vec2(150, 120));
    Release(Vec2(150, 120));
    EXPECT_EQ(clicks, 1);

    // Switched back on, so that the group alone accounts for the second click.
    coverImage.raycastTarget = true;
    cover.Owner().AddBehaviour<CanvasGroup>().blocksRaycasts = false;
    Press(Vec2(150, 120));
    Release(Vec2(150, 120));
    EXPECT_EQ(clicks, 2);
}

TEST_F(UiEventsTest, IsPointerOverUiFollowsThePointer) {
    Move(Vec2(150, 120));
    EventSystem& events = scene.Service<EventSystem>();
    EXPECT_TRUE(events.IsPointerOverUi(-1));
    EXPECT_FALSE(events.IsPointerOverUi(3));       // no such pointer
    // No frame runs after this change, so a false answer cannot come from what the last event pass
    // remembered.
    pointers->frame[0].position = Vec2(700, 500);  // asked before the next event pass
    EXPECT_FALSE(events.IsPointerOverUi(-1));
}

TEST_F(UiEventsTest, PressingAButtonSelectsItAndPressingElsewhereDeselects) {
    // A second journal on the same object, with its own mask. Both write to one list, so the
    // pointer events are mixed in and the checks below count entries instead of comparing the
    // whole journal.
    Listen(button->Owner(), UiEventBit(UiEventKind::Select) | UiEventBit(UiEventKind::Deselect));
    Press(Vec2(150, 120));
    Release(Vec2(150, 120));
    EXPECT_EQ(scene.Service<EventSystem>().Selected(), &button->Owner());
    Press(Vec2(700, 500));
    Release(Vec2(700, 500));
    EXPECT_EQ(scene.Service<EventSystem>().Selected(), nullptr);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "Ok:select"), 1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "Ok:deselect"), 1);
}

TEST_F(UiEventsTest, ADragBeginsPastTheThresholdAndEndsWithADropOnTheTarget) {
    UiRect& card = Element("Card", Vec2(400, 100), Vec2(100, 100));
    card.Owner().AddBehaviour<Image>();
    // The click is in the mask so that one would be journaled if it were sent; its absence at the
    // end then means something.
    constexpr UiEventMask kDrag = UiEventBit(UiEventKind::BeginDrag) |
                                  UiEventBit(UiEventKind::Drag) | UiEventBit(UiEventKind::EndDrag) |
                                  UiEventBit(UiEventKind::PointerClick);
    Listen(card.Owner(), kDrag);
    UiRect& slot = Element("Slot", Vec2(400, 300), Vec2(100, 100));
    slot.Owner().AddBehaviour<Image>();
    Listen(slot.Owner(), UiEventBit(UiEventKind::Drop));
    Idle();
    Press(Vec2(450, 150));
    Move(Vec2(455, 150));  // within the 10 pixel threshold
    EXPECT_TRUE(journal.empty());
    // Now 50 pixels from the press: begin-drag and the first drag come in this one frame. The next
    // move adds the second drag. The release stays where that move ended and adds no third, just
    // the drop on the slot and then the end on the card.
    Move(Vec2(450, 200));
    Move(Vec2(450, 350));
    Release(Vec2(450, 350));
    EXPECT_EQ(journal, (Journal{"Card:begin-drag", "Card:drag", "Card:drag", "Slot:drop",
                                "Card:end-drag"}));  // and no click
}

// A behaviour of the game that takes clicks by message name.
class ClickCounter : public Behaviour {
public:
    int clicks = 0;
    void OnPointerClick() { ++clicks; }
    static void Reflect(TypeBuilder& t) {
        // Ties the method to a text name. The class is no UiEventHandler, so this name is how a
        // click finds it.
        t.Handler<&ClickCounter::OnPointerClick>("OnPointerClick");
    }
};

// The screen a menu's quit button talks to.
class UiQuitListener : public Behaviour {
public:
    int quits = 0;
    void OnQuit() { ++quits; }
    static void Reflect(TypeBuilder& t) { t.Handler<&UiQuitListener::OnQuit>("OnQuit"); }
};
// Registers the type under its name, which the scene text below uses to create it.
TF_BEHAVIOUR(UiQuitListener);

TEST_F(UiEventsTest, NamedHandlersTakeEventsAndButtonsFromLevelDataSendTheirMessage) {
    UiRect& panel = Element("Panel", Vec2(500, 0), Vec2(300, 300));
    panel.Owner().AddBehaviour<Image>();
    ClickCounter& counter = panel.Owner().AddBehaviour<ClickCounter>();
    // Placed relative to the panel, so on the screen it covers x 510 to 560 and y 10 to 60.
    UiRect& label = Element("Label", Vec2(10, 10), Vec2(50, 50), &panel.Owner());
    label.Owner().AddBehaviour<Image>();
    Idle();
    Press(Vec2(520, 20));  // on the label: the nearest click handler is the panel
    Release(Vec2(520, 20));
    EXPECT_EQ(counter.clicks, 1);

    // Anchors and pivot of (0, 1) pin the button to the bottom left: y grows downwards, so it
    // covers x 0 to 100 and y 560 to 600. The listener is given by its path from the scene root,
    // and the message must match the name registered in Reflect.
    int problems = LoadSceneText(scene, R"({"objects": [
        {"name": "Hud", "behaviours": [{"type": "UiQuitListener"}]},
        {"name": "Menu", "behaviours": [{"type": "Canvas", "sortOrder": 5}], "children": [
            {"name": "Quit", "behaviours": [
                {"type": "UiRect", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1],
                 "anchoredPosition": [0, 0], "sizeDelta": [100, 40]},
                {"type": "Image", "color": [1, 0, 0]},
                {"type": "Button", "listeners": ["/Hud"], "message": "OnQuit"}]}]}]})",
                                 "menu.json");
    EXPECT_EQ(problems, 0);
    // Lays out the loaded canvas, so that the press has something to hit.
    Idle();
    Press(Vec2(50, 580));  // the bottom-left corner of the screen
    Release(Vec2(50, 580));
    EXPECT_EQ(scene.Find("Hud")->GetBehaviour<UiQuitListener>()->quits, 1);
}

}  // namespace
}  // namespace tf
