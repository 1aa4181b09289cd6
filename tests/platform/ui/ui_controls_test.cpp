/*
 * Drives slider, toggle, scroll view and scrollbar behaviours with simulated pointer input and
 * checks the values, callbacks and screen rectangles that result. Each fixture's SetUp builds a
 * small control tree on top of UiTest and ends with Idle, which starts the behaviours and lays
 * them out; the scrollbar test builds its own tree in the test body. Tests then press, move,
 * release or turn the wheel, and run Idle again before reading a rectangle that depends on a
 * changed value. Coordinates are screen units with y growing downwards, so the expected numbers
 * follow from the positions and sizes given to Element.
 */
#include <gtest/gtest.h>

#include "platform/ui/ui_controls.h"
#include "platform/ui/ui_graphics.h"
#include "ui_fixture.h"

namespace tf {
namespace {

using Journal = std::vector<std::string>;
using testing::UiTest;

// A screen that hears a control's message with its value.
class VolumeListener : public Behaviour {
public:
    std::vector<float> heard;
    void OnVolume(float v) { heard.push_back(v); }
    // Registers the handler under a string; the slider's message field must hold the same string
    // for the call to arrive here.
    static void Reflect(TypeBuilder& t) { t.Handler<&VolumeListener::OnVolume>("OnVolume"); }
};

class SliderTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The track spans x 100 to 300, so with the default range a pointer at x maps to (x - 100)
        // / 200.
        UiRect& r = Element("Volume", Vec2(100, 100), Vec2(200, 20));
        r.Owner().AddBehaviour<Image>();
        slider = &r.Owner().AddBehaviour<Slider>();
        UiRect& fill = Stretched("Fill", r.Owner());
        fill.Owner().AddBehaviour<Image>();
        UiRect& area = Stretched("Handle Area", r.Owner());
        UiRect& handle = Element("Handle", Vec2(0), Vec2(20, 20), &area.Owner());
        // With the pivot at half its width, the handle's centre, not its left edge, sits at the
        // value's position.
        handle.pivot = Vec2(0.5f, 0);
        handle.Owner().AddBehaviour<Image>();
        slider->fillRect = Ref<UiRect>(&fill);
        slider->handleRect = Ref<UiRect>(&handle);
        // The values arrive by two routes, this callback and the named message to the listener
        // object, so a test can compare both records.
        slider->onValueChanged.Add([this](float v) { values.push_back(v); });
        SceneObject& screen = scene.CreateObject("Settings");
        listener = &screen.AddBehaviour<VolumeListener>();
        slider->listeners.emplace_back(&screen);
        slider->message = "OnVolume";
        // Logs clicks on the slider in the shared journal as "Volume:click", which lets a test
        // tell a click from a drag.
        Listen(r.Owner(), UiEventBit(UiEventKind::PointerClick));
        Idle();  // starts the slider and lays it out
    }
    UiRect& Stretched(const std::string& name, SceneObject& parent) {
        UiRect& r = scene.CreateObject(name, &parent).AddBehaviour<UiRect>();
        r.StretchToParent();
        return r;
    }
    Slider* slider = nullptr;
    VolumeListener* listener = nullptr;
    std::vector<float> values;
};

TEST_F(SliderTest, ADragMovesTheValueAndDoesNotClick) {
    Press(Vec2(150, 110));  // beside the handle: the value jumps there
    EXPECT_FLOAT_EQ(slider->value, 0.25f);
    Move(Vec2(250, 110));
    EXPECT_FLOAT_EQ(slider->value, 0.75f);
    Release(Vec2(250, 110));
    EXPECT_TRUE(journal.empty());  // no click after a drag
    EXPECT_EQ(values, (std::vector<float>{0.25f, 0.75f}));
    EXPECT_EQ(listener->heard, values);

    // ScreenRect is read after a layout pass: 0.75 of 200 puts the centre at 100 + 150 = 250 and
    // makes the fill 150 wide.
    Idle();  // the handle follows the value
    EXPECT_FLOAT_EQ(slider->handleRect->ScreenRect().Center().x, 250);
    EXPECT_FLOAT_EQ(slider->fillRect->ScreenRect().width, 150);

    // Grabbing the handle off its centre does not move the value; dragging past the end
    // stops at the maximum, and a value that stays put reports nothing.
    Press(Vec2(253, 110));
    // The handle covers 240 to 260, so a press at 253 grabs it 3 off centre. Without keeping that
    // offset the value would jump to 0.765.
    EXPECT_FLOAT_EQ(slider->value, 0.75f);
    Move(Vec2(400, 110));
    Move(Vec2(420, 110));
    Release(Vec2(420, 110));
    EXPECT_FLOAT_EQ(slider->value, 1);
    EXPECT_EQ(values, (std::vector<float>{0.25f, 0.75f, 1.0f}));

    // A press and release without moving still clicks.
    Press(Vec2(120, 110));
    Release(Vec2(120, 110));
    // The journal was still empty before this press, so the single entry also shows that neither
    // earlier drag produced a click.
    EXPECT_EQ(journal, (Journal{"Volume:click"}));
}

TEST_F(SliderTest, WholeNumbersAndDirectionsShapeTheValue) {
    slider->minValue = 0;
    slider->maxValue = 4;
    slider->wholeNumbers = true;
    // The value now grows from x = 300 leftwards: 160 is 140 of 200 along, and 0.7 of the range 0
    // to 4 gives 2.8.
    slider->direction = SliderDirection::RightToLeft;
    Press(Vec2(160, 110));  // 30 % from the right end: 2.8 rounds to 3
    Release(Vec2(160, 110));
    EXPECT_FLOAT_EQ(slider->value, 3);
    slider->SetValue(7);
    EXPECT_FLOAT_EQ(slider->value, 4);
    // 7 was clamped to 4, so setting 4 again changes nothing and must add no entry to values.
    slider->SetValue(4);
    EXPECT_EQ(values, (std::vector<float>{3, 4}));
}

class ToggleGroupTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        SceneObject& group = scene.CreateObject("Options", canvasObject);
        groupBehaviour = &group.AddBehaviour<ToggleGroup>();
        for (int i = 0; i < 3; ++i) {
            std::string name(1, static_cast<char>('A' + i));
            // Rows are 40 apart and 30 high, leaving a gap of 10 between them; Click relies on
            // this spacing.
            UiRect& r = Element(name, Vec2(0, 40.0f * i), Vec2(100, 30), &group);
            r.Owner().AddBehaviour<Image>();
            UiRect& check = Element("Check", Vec2(5), Vec2(20), &r.Owner());
            Image& mark = check.Owner().AddBehaviour<Image>();
            // Keeps the mark out of raycasts, so the row's own image is what a pointer hits there.
            mark.raycastTarget = false;
            Toggle& t = r.Owner().AddBehaviour<Toggle>();
            t.graphic = Ref<UiGraphic>(&mark);
            // Only A starts on. The callback is added later, so the starting state leaves nothing
            // in the journal.
            t.isOn = i == 0;
            t.SetGroup(groupBehaviour);
            // The name is captured by value because the string dies at the end of the loop pass,
            // while the callback runs later.
            t.onValueChanged.Add(
                [this, name](bool on) { journal.push_back(name + (on ? ":on" : ":off")); });
            toggles.push_back(&t);
        }
        Idle();
    }
    void Click(int i) {
        // Aims at the vertical middle of row i, for example y = 55 for row 1, which spans 40 to
        // 70.
        Press(Vec2(50, 40.0f * i + 15));
        Release(Vec2(50, 40.0f * i + 15));
    }
    ToggleGroup* groupBehaviour = nullptr;
    std::vector<Toggle*> toggles;
};

TEST_F(ToggleGroupTest, TheToggleThatTurnsOnReportsLast) {
    Click(1);
    EXPECT_EQ(journal, (Journal{"A:off", "B:on"}));
    EXPECT_FALSE(toggles[0]->isOn);
    // The mark's enabled state must follow isOn, also for a toggle that the group switched off
    // rather than the user.
    EXPECT_FALSE(toggles[0]->graphic->Enabled());
    EXPECT_TRUE(toggles[1]->graphic->Enabled());

    journal.clear();
    Click(1);  // the last one on stays on
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(toggles[1]->isOn);

    Click(2);
    EXPECT_EQ(journal, (Journal{"B:off", "C:on"}));

    journal.clear();
    // With this set, clicking the toggle that is on turns it off, and its own report is the sole
    // entry since no other toggle changes.
    groupBehaviour->allowSwitchOff = true;
    Click(2);
    EXPECT_EQ(journal, (Journal{"C:off"}));
    EXPECT_FALSE(groupBehaviour->AnyTogglesOn());
}

class ScrollViewTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        UiRect& list = Element("List", Vec2(100, 100), Vec2(200, 100));
        list.Owner().AddBehaviour<Image>();
        view = &list.Owner().AddBehaviour<ScrollView>();
        view->horizontal = false;
        UiRect& content = scene.CreateObject("Content", &list.Owner()).AddBehaviour<UiRect>();
        // Anchored across the top edge with its pivot there: the content takes the list's width,
        // is 400 high and starts at the list's top. With a viewport of 100 that leaves 300 to
        // scroll.
        content.anchorMin = Vec2(0, 0);
        content.anchorMax = Vec2(1, 0);
        content.pivot = Vec2(0, 0);
        content.sizeDelta = Vec2(0, 400);
        view->content = Ref<UiRect>(&content);
        UiRect& row = Element("Last Row", Vec2(0, 350), Vec2(200, 50), &content.Owner());
        row.Owner().AddBehaviour<Image>();
        lastRow = &row.Owner();

        UiRect& bar = Element("Bar", Vec2(300, 100), Vec2(10, 100));
        bar.Owner().AddBehaviour<Image>();
        scrollbar = &bar.Owner().AddBehaviour<Scrollbar>();
        // Makes value 0 the top and 1 the bottom, matching the direction of the view's normalized
        // position.
        scrollbar->direction = SliderDirection::TopToBottom;
        UiRect& handle = scene.CreateObject("Handle", &bar.Owner()).AddBehaviour<UiRect>();
        handle.StretchToParent();
        handle.Owner().AddBehaviour<Image>();
        scrollbar->handleRect = Ref<UiRect>(&handle);
        view->verticalScrollbar = Ref<Scrollbar>(scrollbar);
        view->onValueChanged.Add([this](Vec2) { ++changes; });
        Idle();
    }
    // Gives 100 when unscrolled and falls as the view scrolls down, to 100 - 300 = -200 at the
    // end.
    float ContentTop() const { return view->content->ScreenRect().y; }
    ScrollView* view = nullptr;
    Scrollbar* scrollbar = nullptr;
    SceneObject* lastRow = nullptr;
    int changes = 0;
};

TEST_F(ScrollViewTest, TheWheelScrollsTheContentWithinItsBounds) {
    EventSystem& events = scene.Service<EventSystem>();
    // The last row lies below the viewport: clipped, so not hit.
    auto hits = events.RaycastAll(Vec2(150, 470));
    // The row lies at y 450 to 500, so 470 would hit it if the list, which ends at 200, did not
    // clip its children.
    EXPECT_TRUE(hits.empty());
    // The view sets the bar's size to the visible share of the content, 100 / 400.
    EXPECT_FLOAT_EQ(scrollbar->size, 0.25f);

    Mouse(Vec2(150, 150), false, false, Vec2(0, -1));  // one notch towards the user
    Idle();
    // One notch scrolls by 20, taking the top from 100 to 80.
    EXPECT_FLOAT_EQ(ContentTop(), 80);
    EXPECT_NEAR(view->NormalizedPosition().y, 20.0f / 300, 1e-5f);
    EXPECT_EQ(changes, 1);

    Mouse(Vec2(150, 150), false, false, Vec2(0, -100));  // far past the end
    Idle();
    EXPECT_FLOAT_EQ(ContentTop(), -200);
    EXPECT_FLOAT_EQ(view->NormalizedPosition().y, 1);
    EXPECT_FLOAT_EQ(scrollbar->value, 1);
    // At the end the last row covers y 150 to 200, inside the viewport, so it can be hit and comes
    // first in the list.
    hits = events.RaycastAll(Vec2(150, 170));
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].object.Get(), lastRow);

    Mouse(Vec2(150, 150), false, false, Vec2(0, 1));
    Idle();
    EXPECT_FLOAT_EQ(ContentTop(), -180);
    // Three wheel turns, three reports: moving the scrollbar to match the content does not come
    // back as a further change.
    EXPECT_EQ(changes, 3);

    // The scrollbar moves the content back to the top.
    scrollbar->SetValue(0);
    Idle();
    EXPECT_FLOAT_EQ(ContentTop(), 100);
}

TEST_F(ScrollViewTest, DraggingTheContentScrollsItAndDoesNotClickWhatWasPressed) {
    Button& button = lastRow->AddBehaviour<Button>();
    int clicks = 0;
    // The counter is a local captured by reference, so this callback must not run after the test
    // body ends.
    button.onClick.Add([&clicks] { ++clicks; });
    UiRect& first = Element("First Row", Vec2(0, 0), Vec2(200, 50), &view->content->Owner());
    first.Owner().AddBehaviour<Image>();
    Button& firstButton = first.Owner().AddBehaviour<Button>();
    firstButton.onClick.Add([&clicks] { ++clicks; });
    Idle();
    Press(Vec2(150, 130));  // on the first row
    Move(Vec2(150, 90));
    Move(Vec2(150, 50));
    Release(Vec2(150, 50));
    Idle();
    // The content moves by the whole distance from the press, 130 - 50 = 80, so the first move is
    // not lost in starting the drag.
    EXPECT_FLOAT_EQ(ContentTop(), 20);
    EXPECT_EQ(clicks, 0);
}

// Adds nothing to UiTest; it gives the test below its own suite name.
class ScrollbarTest : public UiTest {};

TEST_F(ScrollbarTest, FollowsItsHandleAndPagesBesideIt) {
    UiRect& track = Element("Time", Vec2(100, 300), Vec2(200, 20));
    track.Owner().AddBehaviour<Image>();
    Scrollbar& bar = track.Owner().AddBehaviour<Scrollbar>();
    UiRect& handle = scene.CreateObject("Handle", &track.Owner()).AddBehaviour<UiRect>();
    handle.StretchToParent();
    handle.Owner().AddBehaviour<Image>();
    bar.handleRect = Ref<UiRect>(&handle);
    bar.size = 0.2f;
    std::vector<float> values;
    bar.onValueChanged.Add([&values](float v) { values.push_back(v); });
    Idle();
    Idle();
    EXPECT_FLOAT_EQ(handle.ScreenRect().width, 40);

    Press(Vec2(110, 310));  // on the handle, 10 from its start
    Move(Vec2(190, 310));   // 80 of the 160 it can travel
    Release(Vec2(190, 310));
    // The grab offset of 10 is kept, so the handle starts at 180, and (180 - 100) / 160 = 0.5.
    EXPECT_FLOAT_EQ(bar.value, 0.5f);
    Idle();
    EXPECT_FLOAT_EQ(handle.ScreenRect().x, 180);

    Press(Vec2(290, 310));  // beside the handle: one page on
    Release(Vec2(290, 310));
    // A page moves the handle by its own length: 40 of the 160 it can travel is 0.25, not the size
    // of 0.2. Jumping to the pointer would have ended at 1 instead.
    EXPECT_FLOAT_EQ(bar.value, 0.75f);
    ASSERT_EQ(values.size(), 2u);  // reported once for each change
    EXPECT_FLOAT_EQ(values[1], 0.75f);
}

}  // namespace
}  // namespace tf
