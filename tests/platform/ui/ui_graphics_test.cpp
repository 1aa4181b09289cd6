/*
 * Builds draw lists and text layouts and checks their geometry against hand-worked numbers or the
 * font's own metrics. Area and Bounds reduce a list to the area its triangles cover and the box
 * around its vertices, so most image checks do not depend on how the mesh is cut up. The image
 * tests call Build on a fixed rect without a canvas, and the font tests compare Layout with
 * Measure and Advance. The widget tests go through the scene, so they need a LayoutNow or a frame
 * before a draw list is read.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/font.h"
#include "platform/ui/ui_graphics.h"
#include "ui_fixture.h"

namespace tf {
namespace {

using testing::UiTest;

// Adds half the cross product of two edges for each index triple: the two halves of a 100 x 50
// rect give 2500 each. The absolute value makes winding irrelevant. Overlapping triangles count
// twice, so drawing a part double shows up as too large an area.
float Area(const UiDrawList& list) {
    float area = 0;
    for (std::size_t i = 0; i + 2 < list.indices.size(); i += 3) {
        Vec2 a = list.vertices[list.indices[i]].position;
        Vec2 b = list.vertices[list.indices[i + 1]].position;
        Vec2 c = list.vertices[list.indices[i + 2]].position;
        area += std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5f;
    }
    return area;
}

// Looks at the vertices alone, including any that no triangle uses. An empty list gives a width
// and height of about -2e9, so callers make sure that something was drawn.
UiBox Bounds(const UiDrawList& list) {
    Vec2 lo(1e9f), hi(-1e9f);
    for (const UiVertex& v : list.vertices) {
        lo = glm::min(lo, v.position);
        hi = glm::max(hi, v.position);
    }
    return UiBox{lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

TEST(UiImageTest, AFilledImageCoversItsFillAmount) {
    struct Case {
        FillMethod method;
        int origin;
        bool clockwise;
        float amount;
        float areaFraction;
        UiBox bounds;  // of a 100 x 50 rect; width 0: not checked
    };
    // Origin 0 fills from the left or the bottom and origin 1 from the right or the top: 0.4 of a
    // height of 50 is 20, which from the bottom starts at y 30. For radial fills 0 is the bottom
    // and 2 the top, so a clockwise quarter from the top covers the top right, {50, 0, 50, 25}.
    // Radial amounts are quarter turns, whose share of the area equals the amount by symmetry. An
    // amount of 1.5 counts as 1.
    const Case cases[] = {
        {FillMethod::Horizontal, 0, true, 0.3f, 0.3f, {0, 0, 30, 50}},
        {FillMethod::Horizontal, 1, true, 0.3f, 0.3f, {70, 0, 30, 50}},
        {FillMethod::Vertical, 0, true, 0.4f, 0.4f, {0, 30, 100, 20}},
        {FillMethod::Vertical, 1, true, 0.4f, 0.4f, {0, 0, 100, 20}},
        {FillMethod::Radial360, 2, true, 0.25f, 0.25f, {50, 0, 50, 25}},
        {FillMethod::Radial360, 0, true, 0.5f, 0.5f, {0, 0, 50, 50}},
        {FillMethod::Radial360, 1, false, 0.75f, 0.75f, {}},
        {FillMethod::Radial360, 3, true, 1.0f, 1.0f, {0, 0, 100, 50}},
        {FillMethod::Horizontal, 0, true, 0.0f, 0.0f, {}},
        {FillMethod::Vertical, 0, true, 1.5f, 1.0f, {0, 0, 100, 50}},
    };
    Scene scene;
    Image& image = scene.CreateObject("Bar").AddBehaviour<Image>();
    image.type = ImageType::Filled;
    const UiBox rect{0, 0, 100, 50};
    for (const Case& c : cases) {
        image.fillMethod = c.method;
        image.fillOrigin = c.origin;
        image.fillClockwise = c.clockwise;
        image.fillAmount = c.amount;
        // A new list for each case keeps earlier meshes out of the sums.
        UiDrawList list;
        UiMeshBuilder out(list, UiMatrix(1));
        image.Build(out, rect, Color{1, 1, 1, 1});
        std::string label = "method " + std::to_string(static_cast<int>(c.method)) + " origin " +
                            std::to_string(c.origin) + " amount " + std::to_string(c.amount);
        // The full rect is 100 x 50 = 5000, so a fraction of 0.3 must cover 1500.
        EXPECT_NEAR(Area(list), c.areaFraction * 5000, 1e-2f) << label;
        // An empty box in the table has width 0 and skips this check, which also keeps Bounds away
        // from the mesh with nothing in it.
        if (c.bounds.width > 0) {
            UiBox b = Bounds(list);
            EXPECT_NEAR(b.x, c.bounds.x, 1e-3f) << label;
            EXPECT_NEAR(b.y, c.bounds.y, 1e-3f) << label;
            EXPECT_NEAR(b.width, c.bounds.width, 1e-3f) << label;
            EXPECT_NEAR(b.height, c.bounds.height, 1e-3f) << label;
        }
    }
    // The picture is cut with the geometry, not squeezed.
    image.fillMethod = FillMethod::Horizontal;
    image.fillOrigin = 0;
    image.fillAmount = 0.3f;
    UiDrawList list;
    UiMeshBuilder out(list, UiMatrix(1));
    image.Build(out, rect, Color{1, 1, 1, 1});
    float uvRight = 0;
    for (const UiVertex& v : list.vertices)
        uvRight = std::max(uvRight, v.uv.x);
    // The whole picture spans 0 to 1, so a fill of 0.3 must end at 0.3. A squeezed picture would
    // still reach 1 at its right edge.
    EXPECT_NEAR(uvRight, 0.3f, 1e-6f);
}

TEST(UiImageTest, ASlicedImageKeepsItsBorders) {
    Scene scene;
    Image& image = scene.CreateObject("Panel").AddBehaviour<Image>();
    image.type = ImageType::Sliced;
    image.SetSprite(Texture::Solid(30, 30, 0xffffffff));
    image.border = Vec4(10);
    UiDrawList list;
    UiMeshBuilder out(list, UiMatrix(1));
    image.Build(out, UiBox{0, 0, 100, 50}, Color{1, 1, 1, 1});
    // Three by three patches of two triangles, with three indices each, make 54.
    ASSERT_EQ(list.indices.size(), 9u * 6);
    EXPECT_EQ(list.vertices[0].position, Vec2(0, 0));
    EXPECT_EQ(list.vertices[2].position, Vec2(10, 10));  // the corner keeps 10 units
    // The border is 10 of the sprite's 30 texels, a third of the picture, although 10 units are
    // just a tenth of the rect's width.
    EXPECT_NEAR(list.vertices[2].uv.x, 1.0f / 3, 1e-6f);
    // The nine patches must add up to the whole rect, with no gap or overlap.
    EXPECT_NEAR(Area(list), 5000, 1e-2f);
}

TEST(UiTextTest, CodePointsDecodeAndMalformedBytesAreReplaced) {
    struct Case {
        std::string bytes;
        char32_t first;
        // How far the position moves. A malformed sequence moves it by one byte, so decoding picks
        // up again at the very next byte.
        std::size_t advance;
    };
    // The overlong pair C0 AF would otherwise decode to a slash, and ED A0 80 to the surrogate
    // D800. In the last case one byte is skipped, which leaves the 28 after it to be read as an
    // ordinary "(".
    const Case cases[] = {
        {"A", U'A', 1},
        {"\xC3\xA9", U'\u00E9', 2},
        {"\xE2\x82\xAC", U'\u20AC', 3},
        {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
        {"\xC3", 0xFFFD, 1},          // cut short
        {"\x80x", 0xFFFD, 1},         // a continuation byte alone
        {"\xC0\xAF", 0xFFFD, 1},      // overlong
        {"\xED\xA0\x80", 0xFFFD, 1},  // a surrogate
        {"\xE2\x28\xA1", 0xFFFD, 1},  // a bad continuation
    };
    for (const Case& c : cases) {
        std::size_t pos = 0;
        EXPECT_EQ(NextCodePoint(c.bytes, pos), c.first) << c.bytes;
        EXPECT_EQ(pos, c.advance) << c.bytes;
    }
}

class UiFontTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use the font without
    // checking it.
    void SetUp() override { ASSERT_NE(font, nullptr); }
    std::shared_ptr<Font> font = Font::Default();
};

TEST_F(UiFontTest, MeasuringAddsAdvancesAndLines) {
    float width = 0;
    char32_t previous = 0;
    for (char c : std::string("Hello")) {
        // The advance takes the character before as well, since spacing can depend on the pair; 0
        // means there is none.
        width += font->Advance(static_cast<char32_t>(c), previous, 20);
        previous = static_cast<char32_t>(c);
    }
    Vec2 size = font->Measure("Hello", 20);
    // Guards the comparison below, which would also hold if both widths were zero.
    EXPECT_GT(width, 40);
    EXPECT_FLOAT_EQ(size.x, width);
    EXPECT_FLOAT_EQ(size.y, font->LineHeight(20));
    EXPECT_GT(font->LineHeight(20), 20);
    Vec2 two = font->Measure("Hello\nHi", 20);
    // The width is that of the longest line, so the shorter "Hi" does not change it.
    EXPECT_FLOAT_EQ(two.x, width);
    EXPECT_FLOAT_EQ(two.y, 2 * font->LineHeight(20));
    EXPECT_NEAR(font->Measure("Hello", 40).x, 2 * width, 1e-3f);
    // The literal is split because a hex escape takes in all hex digits after it: an "e" straight
    // after 9F would become part of the escape.
    EXPECT_GT(font->Measure("Gr\xC3\xB6\xC3\x9F"
                            "e",
                            20)
                  .x,
              0);  // UTF-8
}

TEST_F(UiFontTest, LayoutWrapsAtSpacesAndInsideWordsTooLongForALine) {
    const std::string text = "the quick brown fox jumps over the lazy dog";
    TextLayoutSettings s;
    s.fontSize = 20;
    // The height of 0 does not limit the number of lines; wrapping looks at the width.
    s.box = Vec2(120, 0);
    TextLayout layout = font->Layout(text, s);
    ASSERT_GT(layout.lines.size(), 2u);
    std::string joined;
    for (const TextLine& line : layout.lines) {
        // Lines are byte ranges of the original text. The space at a break belongs to neither
        // line, so joining the parts with single spaces must give the text back.
        std::string part = text.substr(line.firstByte, line.byteCount);
        EXPECT_LE(line.width, 120) << part;
        EXPECT_NE(part.front(), ' ') << part;
        EXPECT_NE(part.back(), ' ') << part;
        joined += (joined.empty() ? "" : " ") + part;
    }
    EXPECT_EQ(joined, text);  // whole words, every one of them
    EXPECT_FLOAT_EQ(layout.size.y, layout.lines.size() * font->LineHeight(20));
    // Two units more than the box, since a glyph's picture may reach past the advance that line
    // widths are summed from.
    for (const GlyphQuad& q : layout.quads)
        EXPECT_LE(q.max.x, 122);

    // With no space to break at, the word has to be cut between letters to stay within 60.
    TextLayout word = font->Layout("Supercalifragilistic",
                                   TextLayoutSettings{20, 1, TextAnchor::UpperLeft, true, {60, 0}});
    EXPECT_GT(word.lines.size(), 2u);
    for (const TextLine& line : word.lines)
        EXPECT_LE(line.width, 60);

    s.wrap = false;
    EXPECT_EQ(font->Layout(text, s).lines.size(), 1u);
    // The newline at the end opens a third, empty line.
    EXPECT_EQ(font->Layout("one\ntwo\n", s).lines.size(), 3u);
}

TEST_F(UiFontTest, AlignmentPlacesLinesInTheBox) {
    TextLayoutSettings s;
    s.fontSize = 20;
    s.box = Vec2(200, 100);
    s.alignment = TextAnchor::LowerRight;
    TextLayout right = font->Layout("Hi", s);
    s.alignment = TextAnchor::MiddleCenter;
    TextLayout centre = font->Layout("Hi", s);
    s.alignment = TextAnchor::UpperLeft;
    TextLayout left = font->Layout("Hi", s);
    ASSERT_EQ(left.quads.size(), 2u);
    float w = left.size.x, h = left.size.y;
    // Comparing with the upper left layout cancels the glyphs' own offsets, so what remains is the
    // spare room: half of it when centred, all of it at the lower right.
    EXPECT_NEAR(centre.quads[0].min.x - left.quads[0].min.x, (200 - w) / 2, 1e-3f);
    EXPECT_NEAR(centre.quads[0].min.y - left.quads[0].min.y, (100 - h) / 2, 1e-3f);
    EXPECT_NEAR(right.quads[1].max.x - left.quads[1].max.x, 200 - w, 1e-3f);
    EXPECT_NEAR(right.quads[0].min.y - left.quads[0].min.y, 100 - h, 1e-3f);
    // Quads point into the atlas, which now holds their glyphs.
    const GlyphQuad& q = left.quads[0];
    EXPECT_LT(q.uvMin.x, q.uvMax.x);
    EXPECT_LT(q.uvMin.y, q.uvMax.y);
    // The layout records the atlas generation its texture coordinates were made for, and no newer
    // one has come since.
    EXPECT_EQ(left.generation, font->Generation());
}

class UiTextWidgetTest : public UiTest {};

TEST_F(UiTextWidgetTest, TextDrawsInsideItsRectAndBestFitShrinksToFit) {
    UiRect& r = Element("Caption", Vec2(100, 50), Vec2(120, 40));
    Text& text = r.Owner().AddBehaviour<Text>();
    text.text = "Demolished the toaster in record time";
    text.fontSize = 20;
    scene.Service<UiSystem>().LayoutNow();
    const UiDrawList& list = canvas->DrawList();
    ASSERT_FALSE(list.commands.empty());
    EXPECT_EQ(list.commands[0].texture, text.GetFont()->Atlas());
    UiBox b = Bounds(list);
    EXPECT_GE(b.x, 100);
    // The rect ends at x 220; two more are allowed for glyph edges.
    EXPECT_LE(b.x + b.width, 222);
    EXPECT_GT(b.y + b.height, 90);  // three lines of 20 do not fit in 40 and show below

    text.bestFit = true;
    text.minSize = 6;
    text.maxSize = 30;
    scene.Service<UiSystem>().LayoutNow();
    // Size 20 ran out of the rect above, so the fitted size has to be smaller, but not below the
    // minimum.
    EXPECT_LT(text.UsedFontSize(), 20);
    EXPECT_GE(text.UsedFontSize(), 6);
    const TextLayout& fitted = text.LayoutFor(r.Rect(), 1);
    EXPECT_LE(fitted.size.y, 40);
    // The rect ends at y 90, again with two to spare.
    EXPECT_LE(Bounds(canvas->DrawList()).y + Bounds(canvas->DrawList()).height, 92);
    // One size up would not fit.
    TextLayoutSettings s;
    s.fontSize = text.UsedFontSize() + 1;
    s.box = Vec2(120, 40);
    // The size alone is wanted here, so no glyph quads are asked for.
    s.quads = false;
    Vec2 bigger = text.GetFont()->Layout(text.text, s).size;
    // With the fitting checks above, this shows that the size in use is the largest whole one that
    // fits. Failing in either direction is enough.
    EXPECT_TRUE(bigger.y > 40 || bigger.x > 120);
    // A text reports its size to layout groups.
    EXPECT_FLOAT_EQ(r.PreferredSize().x, text.GetFont()->Measure(text.text, 20).x);
}

TEST_F(UiTextWidgetTest, A3DTextIsAWorldListAroundItsAnchor) {
    SceneObject& sign = scene.CreateObject("Sign");
    sign.GetTransform().SetPosition(Vec3(0, 1, 0));
    TextMesh& mesh = sign.AddBehaviour<TextMesh>();
    mesh.text = "AB";
    mesh.anchor = TextAnchor::MiddleCenter;
    mesh.characterSize = 1;
    // Runs the frame directly because the pointer helpers would empty the queue. The fixture's
    // canvas has nothing to draw, so the sign's list is alone in it.
    scene.RunFrame(1.0f / 60);
    const auto& lists = scene.Service<UiDrawQueue>().Lists();
    ASSERT_EQ(lists.size(), 1u);
    const UiDrawList& list = *lists[0];
    EXPECT_TRUE(list.worldSpace);
    // Two glyphs of four vertices each.
    ASSERT_EQ(list.vertices.size(), 8u);
    UiBox b = Bounds(list);
    Vec2 size = Font::Default()->Measure("AB", 32);
    // Vertices are in font pixels around the anchor, so a centred text reaches half its size to
    // each side, with one pixel of slack.
    EXPECT_GE(b.x, -size.x / 2 - 1);
    EXPECT_LE(b.x + b.width, size.x / 2 + 1);
    EXPECT_GE(b.y, -size.y / 2);
    // Ten font pixels to a world unit, y up in the world.
    Vec3 p = Vec3(list.localToWorld * Vec4(10, 10, 0, 1));
    // List y points down: from the sign at (0, 1, 0), ten pixels right and ten down come to one
    // unit right and one lower, (1, 0, 0).
    EXPECT_NEAR(glm::length(p - Vec3(1, 0, 0)), 0, 1e-5f);
}

}  // namespace
}  // namespace tf
