// Automatic layout: groups that place their children in a row, a column or a grid, sizes
// that elements ask for, and fitters that size an element to its content or an aspect
// ratio. Each layout works out min, preferred and flexible sizes bottom-up, then places
// rects top-down; a child placed by a group ignores its own anchors for that layout.
#pragma once

#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/ui.h"

namespace tf {

struct UiPadding {
    float left = 0, right = 0, top = 0, bottom = 0;
    float Horizontal() const { return left + right; }
    float Vertical() const { return top + bottom; }
    static void Reflect(RecordBuilder& r);
};

// Overrides the sizes an element reports to its parent's group; negative: not set.
class LayoutElement : public Behaviour {
public:
    bool ignoreLayout = false;  // the parent's group leaves it where its anchors put it
    float minWidth = -1, minHeight = -1;
    float preferredWidth = -1, preferredHeight = -1;
    float flexibleWidth = -1, flexibleHeight = -1;  // shares of the space left over
    static void Reflect(TypeBuilder& t);
};

// What every group has: padding inside its rect, and where a block smaller than the rect
// sits (TextAnchor reads as the nine positions of the block).
class LayoutGroup : public Behaviour {
public:
    UiPadding padding;
    TextAnchor childAlignment = TextAnchor::UpperLeft;

    // Sizes (min, preferred, flexible) of this group from its children's.
    virtual void CalculateSizes(const std::vector<UiRect*>& children, UiRect& self, Vec2& min,
                                Vec2& preferred, Vec2& flexible) const = 0;
    // Positions (top left, relative to the rect's top left) and sizes of the children.
    virtual void Arrange(const std::vector<UiRect*>& children, const UiBox& rect,
                         std::vector<UiBox>& out) const = 0;
    static void Reflect(TypeBuilder& t);

protected:
    float StartOffset(int axis, float required, const UiBox& rect) const;
};

// A row or a column. With childControl* the group sets the children's sizes from their
// min, preferred and flexible sizes; otherwise each keeps its sizeDelta. With
// childForceExpand* every child counts as flexible (at least 1).
class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
public:
    float spacing = 0;
    bool childControlWidth = false;
    bool childControlHeight = false;
    bool childForceExpandWidth = true;
    bool childForceExpandHeight = true;

    void CalculateSizes(const std::vector<UiRect*>& children, UiRect& self, Vec2& min,
                        Vec2& preferred, Vec2& flexible) const override;
    void Arrange(const std::vector<UiRect*>& children, const UiBox& rect,
                 std::vector<UiBox>& out) const override;
    static void Reflect(TypeBuilder& t);

protected:
    explicit HorizontalOrVerticalLayoutGroup(bool vertical) : vertical_(vertical) {}

private:
    void ChildSizes(const UiRect& child, int axis, float& min, float& preferred,
                    float& flexible) const;
    void Totals(const std::vector<UiRect*>& children, Vec2& min, Vec2& preferred,
                Vec2& flexible) const;
    bool vertical_;
};

class HorizontalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
public:
    HorizontalLayoutGroup() : HorizontalOrVerticalLayoutGroup(false) {}
};

class VerticalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
public:
    VerticalLayoutGroup() : HorizontalOrVerticalLayoutGroup(true) {}
};

enum class GridCorner { UpperLeft, UpperRight, LowerLeft, LowerRight };
template <>
struct EnumNames<GridCorner> {
    static constexpr std::string_view names[] = {"UpperLeft", "UpperRight", "LowerLeft",
                                                 "LowerRight"};
};
enum class GridAxis { Horizontal, Vertical };
template <>
struct EnumNames<GridAxis> {
    static constexpr std::string_view names[] = {"Horizontal", "Vertical"};
};
enum class GridConstraint { Flexible, FixedColumnCount, FixedRowCount };
template <>
struct EnumNames<GridConstraint> {
    static constexpr std::string_view names[] = {"Flexible", "FixedColumnCount", "FixedRowCount"};
};

// Cells of one size, filled from `startCorner` along `startAxis`.
class GridLayoutGroup : public LayoutGroup {
public:
    Vec2 cellSize{100, 100};
    Vec2 spacing{0};
    GridCorner startCorner = GridCorner::UpperLeft;
    GridAxis startAxis = GridAxis::Horizontal;
    GridConstraint constraint = GridConstraint::Flexible;
    int constraintCount = 2;

    void CalculateSizes(const std::vector<UiRect*>& children, UiRect& self, Vec2& min,
                        Vec2& preferred, Vec2& flexible) const override;
    void Arrange(const std::vector<UiRect*>& children, const UiBox& rect,
                 std::vector<UiBox>& out) const override;
    static void Reflect(TypeBuilder& t);
};

enum class FitMode { Unconstrained, MinSize, PreferredSize };
template <>
struct EnumNames<FitMode> {
    static constexpr std::string_view names[] = {"Unconstrained", "MinSize", "PreferredSize"};
};

// Sizes its element to the element's own min or preferred size (a list that grows with its
// entries), keeping the pivot where the anchors put it.
class ContentSizeFitter : public Behaviour {
public:
    FitMode horizontalFit = FitMode::Unconstrained;
    FitMode verticalFit = FitMode::Unconstrained;
    static void Reflect(TypeBuilder& t);
};

enum class AspectMode {
    None,
    WidthControlsHeight,
    HeightControlsWidth,
    FitInParent,
    EnvelopeParent
};
template <>
struct EnumNames<AspectMode> {
    static constexpr std::string_view names[] = {
        "None", "WidthControlsHeight", "HeightControlsWidth", "FitInParent", "EnvelopeParent"};
};

// Keeps its element at width / height = aspectRatio. Fit and envelope centre the element
// on the parent (at its pivot) and ignore the anchors.
class AspectRatioFitter : public Behaviour {
public:
    AspectMode aspectMode = AspectMode::None;
    float aspectRatio = 1;
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf
