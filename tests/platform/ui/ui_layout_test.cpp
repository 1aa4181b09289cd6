/*
 * Lays out rects, layout groups, fitters and a world canvas, and compares the resulting boxes with
 * hand-worked positions. The tables reuse one scene: a case sets its fields, LayoutNow computes
 * the rects at once without a frame, and ScreenRect reads them back in pixels from the top left.
 * The last two tests run frames, because they look at the draw list a canvas builds and at how
 * often it rebuilds it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/ui_graphics.h"
#include "platform/ui/ui_layout.h"
#include "ui_fixture.h"

namespace tf {
namespace {

using testing::UiTest;

// The label names the table row in a failure, since all rows share these lines.
void ExpectBox(const UiBox& actual, const UiBox& expected, const std::string& label) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3f) << label;
    EXPECT_NEAR(actual.y, expected.y, 1e-3f) << label;
    EXPECT_NEAR(actual.width, expected.width, 1e-3f) << label;
    EXPECT_NEAR(actual.height, expected.height, 1e-3f) << label;
}

class UiLayoutTest : public UiTest {
protected:
    // Lays out again at once, so a rect read afterwards already fits the new screen.
    void Screen(int width, int height) {
        Display& d = scene.Service<Display>();
        d.width = width;
        d.height = height;
        scene.Service<UiSystem>().LayoutNow();
    }
};

TEST_F(UiLayoutTest, AnchorsAndPivotsPlaceRectsAsTheScreenChanges) {
    struct Case {
        const char* label;
        Vec2 screen;
        // Which side sets the canvas scale: 0 takes the screen width over the reference width, 1
        // the heights, and values between blend the two.
        float match;
        // The size is added to the span between the anchors: with anchors at both ends of an 800
        // wide canvas, -20 leaves 780. With equal anchors the span is 0 and the size is the full
        // size.
        Vec2 anchorMin, anchorMax, pivot, position, size;
        UiBox expected;  // screen pixels
    };
    // Positions and sizes are in canvas units. On the 1600 x 600 screen with the width matched,
    // the scale is 2 and the canvas is 800 x 300 units. The rect ends 10 short of the bottom
    // right, at (790, 290), and starts at (690, 240), which is (1380, 480) in pixels with a size
    // of 200 x 100. At 1024 x 768 both ratios are 1.28, so 200 x 100 becomes 256 x 128.
    const Case cases[] = {
        {"top left", {800, 600}, 0, {0, 0}, {0, 0}, {0, 0}, {10, 20}, {100, 50}, {10, 20, 100, 50}},
        {"top left, twice the size",
         {1600, 1200},
         0,
         {0, 0},
         {0, 0},
         {0, 0},
         {10, 20},
         {100, 50},
         {20, 40, 200, 100}},
        {"bottom right",
         {800, 600},
         0,
         {1, 1},
         {1, 1},
         {1, 1},
         {-10, -10},
         {100, 50},
         {690, 540, 100, 50}},
        {"bottom right, wide screen, width matched",
         {1600, 600},
         0,
         {1, 1},
         {1, 1},
         {1, 1},
         {-10, -10},
         {100, 50},
         {1380, 480, 200, 100}},
        {"stretched with margins",
         {800, 600},
         0,
         {0, 0},
         {1, 1},
         {0.5f, 0.5f},
         {0, 0},
         {-20, -20},
         {10, 10, 780, 580}},
        {"stretched, wide screen, height matched",
         {1600, 600},
         1,
         {0, 0},
         {1, 1},
         {0.5f, 0.5f},
         {0, 0},
         {-20, -20},
         {10, 10, 1580, 580}},
        {"centred, half matched",
         {1024, 768},
         0.5f,
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0, 0},
         {200, 100},
         {384, 320, 256, 128}},
        {"bar along the top",
         {800, 600},
         0,
         {0, 0},
         {1, 0},
         {0.5f, 0},
         {0, 5},
         {0, 40},
         {0, 5, 800, 40}},
    };
    canvas->scaleMode = CanvasScaleMode::ScaleWithScreenSize;
    canvas->referenceResolution = Vec2(800, 600);
    // One rect serves all rows, so each row has to set every field it depends on.
    UiRect& r = Element("Panel", Vec2(0), Vec2(0));
    for (const Case& c : cases) {
        canvas->matchWidthOrHeight = c.match;
        r.anchorMin = c.anchorMin;
        r.anchorMax = c.anchorMax;
        r.pivot = c.pivot;
        r.anchoredPosition = c.position;
        r.sizeDelta = c.size;
        Screen(static_cast<int>(c.screen.x), static_cast<int>(c.screen.y));
        ExpectBox(r.ScreenRect(), c.expected, c.label);
    }
    // A child sits in its parent's rect; scale and turn act about its pivot.
    r.anchorMin = r.anchorMax = r.pivot = Vec2(0);
    r.anchoredPosition = Vec2(100, 100);
    r.sizeDelta = Vec2(200, 100);
    canvas->matchWidthOrHeight = 0;
    UiRect& child = Element("Icon", Vec2(0), Vec2(20, 10), &r.Owner());
    // Puts the child's centre on the parent's, at (200, 150). Doubled in width it is 40 x 10 and
    // starts at (180, 145); turned by 90 degrees it is 10 x 20 and starts at (195, 140).
    child.anchorMin = child.anchorMax = child.pivot = Vec2(0.5f);
    child.Owner().GetTransform().SetLocalScale(Vec3(2, 1, 1));
    Screen(800, 600);
    ExpectBox(child.ScreenRect(), {180, 145, 40, 10}, "scaled child");
    // Undoes the scale, so the next check sees the turn alone.
    child.Owner().GetTransform().SetLocalScale(Vec3(1));
    child.Owner().GetTransform().SetLocalEulerAngles(Vec3(0, 0, 90));
    Screen(800, 600);
    ExpectBox(child.ScreenRect(), {195, 140, 10, 20}, "turned child");
}

TEST_F(UiLayoutTest, LayoutGroupsPlaceTheirChildren) {
    enum class Kind { Row, Column, Grid };
    struct Case {
        const char* label;
        Kind kind;
        Vec2 parent;
        // Sets up the group once it exists. The table holds groups of different types, so it takes
        // the common base.
        std::function<void(LayoutGroup&)> set;
        std::vector<UiBox> expected;  // relative to the parent's top left
    };
    auto rowOrColumn = [](auto f) {
        // The cast is not checked at run time: a row's kind must match the type its setter
        // expects. The setter is captured by copy because the returned function outlives this
        // call.
        return [f](LayoutGroup& g) { f(static_cast<HorizontalOrVerticalLayoutGroup&>(g)); };
    };
    auto grid = [](auto f) { return [f](LayoutGroup& g) { f(static_cast<GridLayoutGroup&>(g)); }; };
    // In the first row the children take 50 + 60 + 70 = 180 of 300. The 120 left are split into 40
    // for each child's slot, so they start at 0, 90 and 190 and keep their own sizes.
    const Case cases[] = {
        {"row, sizes kept, expanded",
         Kind::Row,
         {300, 100},
         rowOrColumn([](auto&) {}),
         {{0, 0, 50, 20}, {90, 0, 60, 30}, {190, 0, 70, 40}}},
        {"row, centred with padding and spacing",
         Kind::Row,
         {300, 100},
         rowOrColumn([](HorizontalOrVerticalLayoutGroup& g) {
             // The content is 180 plus two gaps of 5, or 190, in the 280 left inside the padding.
             // Half of the spare 90 plus the padding of 10 gives the start at 55. Downwards each
             // child is centred on its own: (80 - 20) / 2 + 10 = 40 for the first.
             g.childForceExpandWidth = g.childForceExpandHeight = false;
             g.childAlignment = TextAnchor::MiddleCenter;
             g.padding = {10, 10, 10, 10};
             g.spacing = 5;
         }),
         {{55, 40, 50, 20}, {110, 35, 60, 30}, {175, 30, 70, 40}}},
        {"row, sized by preferred and flexible widths",
         Kind::Row,
         {300, 100},
         rowOrColumn([](HorizontalOrVerticalLayoutGroup& g) {
             // The preferred widths take 180 of 300. The spare 120 is shared by the flexible
             // weights 0, 1 and 2, adding 0, 40 and 80, so the widths become 50, 100 and 150.
             // Heights come from the preferred 20 instead of the children's own.
             g.childControlWidth = g.childControlHeight = true;
             g.childForceExpandWidth = g.childForceExpandHeight = false;
         }),
         {{0, 0, 50, 20}, {50, 0, 100, 20}, {150, 0, 150, 20}}},
        {"column, widths controlled",
         Kind::Column,
         {100, 300},
         rowOrColumn([](HorizontalOrVerticalLayoutGroup& g) {
             // Expanding the width is left on, so the children fill all 100 instead of keeping
             // their preferred widths. Heights are not controlled and stay 20, 30 and 40; with
             // gaps of 10 the tops are at 0, 30 and 70.
             g.childControlWidth = true;
             g.childForceExpandHeight = false;
             g.spacing = 10;
         }),
         {{0, 0, 100, 20}, {0, 30, 100, 30}, {0, 70, 100, 40}}},
        {"grid, two columns",
         Kind::Grid,
         {300, 300},
         grid([](GridLayoutGroup& g) {
             // Cells of 100 x 50 with gaps of 10 put the columns at 0 and 110 and the rows at 0,
             // 60 and 120.
             g.constraint = GridConstraint::FixedColumnCount;
             g.constraintCount = 2;
         }),
         {{0, 0, 100, 50},
          {110, 0, 100, 50},
          {0, 60, 100, 50},
          {110, 60, 100, 50},
          {0, 120, 100, 50}}},
        {"grid, flexible, from the top right",
         Kind::Grid,
         {300, 300},
         grid([](GridLayoutGroup& g) { g.startCorner = GridCorner::UpperRight; }),
         {{110, 0, 100, 50},
          {0, 0, 100, 50},
          {110, 60, 100, 50},
          {0, 60, 100, 50},
          {110, 120, 100, 50}}},
        {"grid, two rows, down first, centred",
         Kind::Grid,
         {300, 300},
         grid([](GridLayoutGroup& g) {
             // Five children in two rows need three columns, 320 wide in a parent of 300, so
             // centring starts them at -10. The two rows are 110 high and start at (300 - 110) / 2
             // = 95. Filling goes down a column before it moves right.
             g.constraint = GridConstraint::FixedRowCount;
             g.constraintCount = 2;
             g.startAxis = GridAxis::Vertical;
             g.childAlignment = TextAnchor::MiddleCenter;
         }),
         {{-10, 95, 100, 50},
          {-10, 155, 100, 50},
          {100, 95, 100, 50},
          {100, 155, 100, 50},
          {210, 95, 100, 50}}},
    };
    const Vec2 sizes[] = {{50, 20}, {60, 30}, {70, 40}, {10, 10}, {10, 10}};
    // Just the first three children get these values; the guard on the index below keeps the
    // grids' fourth and fifth from reading past the end.
    const float preferred[] = {50, 60, 70};
    const float flexible[] = {0, 1, 2};
    int n = 0;
    for (const Case& c : cases) {
        // Groups sit at the canvas's top left, so a child's screen rect equals its place relative
        // to the parent.
        UiRect& parent = Element("Group" + std::to_string(n++), Vec2(0), c.parent);
        LayoutGroup* g = nullptr;
        if (c.kind == Kind::Row) g = &parent.Owner().AddBehaviour<HorizontalLayoutGroup>();
        if (c.kind == Kind::Column) g = &parent.Owner().AddBehaviour<VerticalLayoutGroup>();
        if (c.kind == Kind::Grid) {
            auto& grid = parent.Owner().AddBehaviour<GridLayoutGroup>();
            // When the column count is flexible, two cells and a gap take 210 of the 300, and a
            // third would need 320. Starting from the upper right swaps the order within a row, so
            // the first child is at 110.
            grid.cellSize = Vec2(100, 50);
            grid.spacing = Vec2(10, 10);
            g = &grid;
        }
        c.set(*g);
        std::vector<UiRect*> children;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            // Starts far from any expected place, so a child the group failed to move would be
            // noticed.
            UiRect& child = Element("Child", Vec2(500), sizes[i], &parent.Owner());
            if (i < 3) {
                LayoutElement& e = child.Owner().AddBehaviour<LayoutElement>();
                e.preferredWidth = preferred[i];
                e.preferredHeight = 20;
                e.flexibleWidth = flexible[i];
            }
            children.push_back(&child);
        }
        // Switched-off children and ones that ignore layout take no place.
        Element("Hidden", Vec2(0), Vec2(10), &parent.Owner()).Owner().SetActive(false);
        Element("Free", Vec2(7), Vec2(10), &parent.Owner())
            .Owner()
            .AddBehaviour<LayoutElement>()
            .ignoreLayout = true;
        scene.Service<UiSystem>().LayoutNow();
        for (std::size_t i = 0; i < children.size(); ++i)
            ExpectBox(children[i]->ScreenRect(), c.expected[i],
                      std::string(c.label) + ", child " + std::to_string(i));
        // Switches the finished group off before the next one is laid out over the same spot.
        parent.Owner().SetActive(false);
    }
}

TEST_F(UiLayoutTest, FittersSizeToContentAndAspect) {
    // Starts with no height, so the height checked below has to come from the fitter.
    UiRect& list = Element("List", Vec2(0), Vec2(100, 0));
    auto& column = list.Owner().AddBehaviour<VerticalLayoutGroup>();
    column.childForceExpandHeight = false;
    column.padding.top = 5;
    column.spacing = 10;
    list.Owner().AddBehaviour<ContentSizeFitter>().verticalFit = FitMode::PreferredSize;
    for (float h : {20.0f, 30.0f, 40.0f})
        Element("Row", Vec2(0), Vec2(100, h), &list.Owner());

    UiRect& frame = Element("Frame", Vec2(400, 0), Vec2(300, 100));
    UiRect& picture = Element("Picture", Vec2(0), Vec2(10), &frame.Owner());
    // With the pivot in the middle, spare or overhanging size is split evenly between the two
    // sides.
    picture.pivot = Vec2(0.5f);
    auto& aspect = picture.Owner().AddBehaviour<AspectRatioFitter>();
    aspect.aspectRatio = 2;
    aspect.aspectMode = AspectMode::FitInParent;
    scene.Service<UiSystem>().LayoutNow();
    // Top padding 5, rows of 20 + 30 + 40 and two gaps of 10 make 115.
    EXPECT_FLOAT_EQ(list.ScreenRect().height, 115);
    // At an aspect of 2 the frame's height of 100 allows a width of 200, and the 100 left over
    // puts the picture 50 in from x 400.
    ExpectBox(picture.ScreenRect(), {450, 0, 200, 100}, "fit");
    aspect.aspectMode = AspectMode::EnvelopeParent;
    scene.Service<UiSystem>().LayoutNow();
    // Covering the frame takes its full width of 300 and so a height of 150, which sticks out 25
    // above and below.
    ExpectBox(picture.ScreenRect(), {400, -25, 300, 150}, "envelope");
    aspect.aspectMode = AspectMode::WidthControlsHeight;
    // Here the width is an input and the height follows from it: 60 / 2 = 30.
    picture.sizeDelta = Vec2(60, 0);
    scene.Service<UiSystem>().LayoutNow();
    EXPECT_FLOAT_EQ(picture.ScreenRect().height, 30);
}

TEST_F(UiLayoutTest, AWorldCanvasLiesInItsObjectsPlane) {
    canvas->renderMode = CanvasRenderMode::WorldSpace;
    // The fixture adds just a Canvas to this object, which brings the rect along. In world space
    // the test sets its size instead of leaving it to the screen.
    UiRect& root = *canvasObject->GetBehaviour<UiRect>();
    root.sizeDelta = Vec2(200, 100);
    canvasObject->GetTransform().SetPosition(Vec3(1, 2, 3));
    // A hundredth of a world unit per canvas unit makes the canvas 2 x 1, centred on (1, 2, 3): x
    // runs from 0 to 2 and y from 1.5 to 2.5.
    canvasObject->GetTransform().SetLocalScale(Vec3(0.01f));
    UiRect& panel = Element("Panel", Vec2(0), Vec2(200, 100));
    panel.Owner().AddBehaviour<Image>();
    scene.RunFrame(1.0f / 60);
    auto corners = panel.WorldCorners();
    EXPECT_NEAR(glm::length(corners[0] - Vec3(0, 2.5f, 3)), 0, 1e-5f);  // top left
    EXPECT_NEAR(glm::length(corners[2] - Vec3(2, 1.5f, 3)), 0, 1e-5f);  // bottom right
    const UiDrawList& list = canvas->DrawList();
    ASSERT_TRUE(list.worldSpace);
    // A plain image is a single quad. Its first vertex is the top left corner, which the list's
    // matrix must take to the same world point as WorldCorners.
    ASSERT_EQ(list.vertices.size(), 4u);
    Vec3 first = Vec3(list.localToWorld * Vec4(list.vertices[0].position, 0, 1));
    EXPECT_NEAR(glm::length(first - Vec3(0, 2.5f, 3)), 0, 1e-5f);

    // A pointer reaches it through the camera's screen ray.
    scene.Service<UiSystem>().screenRay = [](Vec2 screen) {
        return std::optional<Ray>(
            Ray{Vec3(screen.x / 400, 2 - (screen.y - 300) / 400, -5), Vec3(0, 0, 1)});
    };
    auto hits = scene.Service<EventSystem>().RaycastAll(Vec2(400, 300));  // at (1, 2)
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].object.Get(), &panel.Owner());
    EXPECT_NEAR(hits[0].distance, 8, 1e-4f);
}

TEST_F(UiLayoutTest, ACanvasRebuildsItsListOnlyWhenItsLookChanges) {
    UiRect& r = Element("Score", Vec2(10), Vec2(200, 40));
    Text& text = r.Owner().AddBehaviour<Text>();
    text.text = "Score 10";
    UiDrawQueue& queue = scene.Service<UiDrawQueue>();
    scene.RunFrame(1.0f / 60);
    ASSERT_EQ(queue.Lists().size(), 1u);
    EXPECT_EQ(queue.Lists()[0], &canvas->DrawList());
    EXPECT_EQ(canvas->Rebuilds(), 1);
    // Frames run directly here, so the test empties the queue itself; otherwise the next count
    // would include the list from the first frame.
    queue.Clear();
    // Nothing has changed since the last frame, so the canvas submits the list it already has.
    scene.RunFrame(1.0f / 60);
    EXPECT_EQ(canvas->Rebuilds(), 1);
    EXPECT_EQ(queue.Lists().size(), 1u);  // submitted every frame all the same
    text.text = "Score 20";
    scene.RunFrame(1.0f / 60);
    EXPECT_EQ(canvas->Rebuilds(), 2);
    // Moving a rect changes the picture as much as new text does, so it costs one rebuild as well.
    r.anchoredPosition.x = 20;
    scene.RunFrame(1.0f / 60);
    EXPECT_EQ(canvas->Rebuilds(), 3);
    // Hiding the last visible widget also counts as a change: one more rebuild leaves the list
    // empty instead of keeping the old text.
    r.Owner().SetActive(false);
    scene.RunFrame(1.0f / 60);
    EXPECT_EQ(canvas->Rebuilds(), 4);
    EXPECT_TRUE(canvas->DrawList().commands.empty());
}

}  // namespace
}  // namespace tf
