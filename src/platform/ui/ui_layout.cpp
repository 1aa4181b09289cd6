/*
 * Works out how much room rows, columns and grids of children need, and where in a given rect each
 * child goes. CalculateSizes folds the children into min, preferred and flexible sizes; Arrange
 * turns a rect into one box per child, in the children's order. Both are const and store no
 * results in the group, so the row and column code adds up its totals again in Arrange, through
 * the same ChildSizes. Axis 0 is horizontal and axis 1 vertical throughout. StartOffset does the
 * alignment for all group kinds, while the fitters and LayoutElement only register their fields
 * here.
 */
#include "platform/ui/ui_layout.h"

#include <algorithm>
#include <cmath>

namespace tf {

// LayoutGroup and HorizontalOrVerticalLayoutGroup are not in this list because neither can be
// created on its own: the first has pure virtual methods, the second a protected constructor.
TF_BEHAVIOUR(LayoutElement);
TF_BEHAVIOUR(HorizontalLayoutGroup);
TF_BEHAVIOUR(VerticalLayoutGroup);
TF_BEHAVIOUR(GridLayoutGroup);
TF_BEHAVIOUR(ContentSizeFitter);
TF_BEHAVIOUR(AspectRatioFitter);

void UiPadding::Reflect(RecordBuilder& r) {
    r.Field<&UiPadding::left>("left");
    r.Field<&UiPadding::right>("right");
    r.Field<&UiPadding::top>("top");
    r.Field<&UiPadding::bottom>("bottom");
}

void LayoutElement::Reflect(TypeBuilder& t) {
    t.Field<&LayoutElement::ignoreLayout>("ignoreLayout");
    t.Field<&LayoutElement::minWidth>("minWidth");
    t.Field<&LayoutElement::minHeight>("minHeight");
    t.Field<&LayoutElement::preferredWidth>("preferredWidth");
    t.Field<&LayoutElement::preferredHeight>("preferredHeight");
    t.Field<&LayoutElement::flexibleWidth>("flexibleWidth");
    t.Field<&LayoutElement::flexibleHeight>("flexibleHeight");
}

void LayoutGroup::Reflect(TypeBuilder& t) {
    t.Field<&LayoutGroup::padding>("padding");
    t.Field<&LayoutGroup::childAlignment>("childAlignment");
}

// Finds where a block of length `required` (without padding) begins on one axis. The space left
// after block and padding is split by the alignment's fraction: in a rect 200 wide with padding 10
// and 10, a block of 80 leaves 100, so a fraction of 0.5 starts it at 10 + 50 = 60. A block too
// big for the rect gives a negative surplus, and any fraction above 0 then moves its start back
// before the padding edge.
float LayoutGroup::StartOffset(int axis, float required, const UiBox& rect) const {
    float pad = axis == 0 ? padding.Horizontal() : padding.Vertical();
    float surplus = rect.Size()[axis] - (required + pad);
    return (axis == 0 ? padding.left : padding.top) +
           surplus * AnchorFraction(childAlignment)[axis];
}

// ---- rows and columns ---------------------------------------------------------------------

void HorizontalOrVerticalLayoutGroup::Reflect(TypeBuilder& t) {
    // The base registers padding and childAlignment. The row and column classes declare no Reflect
    // of their own and inherit this one, so a field added here belongs to both.
    LayoutGroup::Reflect(t);
    t.Field<&HorizontalOrVerticalLayoutGroup::spacing>("spacing");
    t.Field<&HorizontalOrVerticalLayoutGroup::childControlWidth>("childControlWidth");
    t.Field<&HorizontalOrVerticalLayoutGroup::childControlHeight>("childControlHeight");
    t.Field<&HorizontalOrVerticalLayoutGroup::childForceExpandWidth>("childForceExpandWidth");
    t.Field<&HorizontalOrVerticalLayoutGroup::childForceExpandHeight>("childForceExpandHeight");
}

// The one place that decides what a child asks for on an axis. Totals and Arrange must both go
// through it, or the lengths handed out would no longer add up to the totals they are derived
// from.
void HorizontalOrVerticalLayoutGroup::ChildSizes(const UiRect& child, int axis, float& min,
                                                 float& preferred, float& flexible) const {
    bool control = axis == 0 ? childControlWidth : childControlHeight;
    bool expand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
    if (control) {
        min = child.MinSize()[axis];
        preferred = child.PreferredSize()[axis];
        flexible = child.FlexibleSize()[axis];
    } else {
        // An uncontrolled child has a fixed size, so min and preferred are equal and it neither
        // shrinks nor grows. Force-expand below can still give it a larger slot, inside which it
        // keeps its own size.
        min = preferred = child.sizeDelta[axis];
        flexible = 0;
    }
    // Raises the share to at least 1 but keeps a larger one, so children asking for 0 and 3 share
    // the spare space 1 to 3.
    if (expand) flexible = std::max(flexible, 1.0f);
}

// The group's own rect is left unnamed because the result depends on the children and the settings
// alone, unlike in the grid.
void HorizontalOrVerticalLayoutGroup::CalculateSizes(const std::vector<UiRect*>& children, UiRect&,
                                                     Vec2& min, Vec2& preferred,
                                                     Vec2& flexible) const {
    Totals(children, min, preferred, flexible);
}

void HorizontalOrVerticalLayoutGroup::Totals(const std::vector<UiRect*>& children, Vec2& min,
                                             Vec2& preferred, Vec2& flexible) const {
    for (int axis = 0; axis < 2; ++axis) {
        float pad = axis == 0 ? padding.Horizontal() : padding.Vertical();
        // True on the axis the children do not follow: vertical for a row, horizontal for a
        // column. There the largest child decides; along the other axis the sizes add up.
        bool cross = vertical_ != (axis == 1);
        float totalMin = pad, totalPreferred = pad, totalFlexible = 0;
        for (const UiRect* c : children) {
            float cmin, cpref, cflex;
            ChildSizes(*c, axis, cmin, cpref, cflex);
            if (cross) {
                totalMin = std::max(cmin + pad, totalMin);
                totalPreferred = std::max(cpref + pad, totalPreferred);
                totalFlexible = std::max(cflex, totalFlexible);
            } else {
                totalMin += cmin + spacing;
                totalPreferred += cpref + spacing;
                totalFlexible += cflex;
            }
        }
        // The loop added a spacing after each child, but gaps lie only between them, so one is
        // taken off. Three children of 50 with spacing 10 and padding 20 in all give 20 + 180 - 10
        // = 190. With no children nothing was added, and the total stays at the padding.
        if (!cross && !children.empty()) {
            totalMin -= spacing;
            totalPreferred -= spacing;
        }
        min[axis] = totalMin;
        // Keeps preferred from falling below min, which Arrange needs when it blends from one to
        // the other.
        preferred[axis] = std::max(totalMin, totalPreferred);
        flexible[axis] = totalFlexible;
    }
}

// Handles each axis by itself, since x and width never depend on y and height. One axis runs
// across the children and places each alone; the other lays them end to end and shares out the
// space.
void HorizontalOrVerticalLayoutGroup::Arrange(const std::vector<UiRect*>& children,
                                              const UiBox& rect, std::vector<UiBox>& out) const {
    out.assign(children.size(), UiBox{});
    Vec2 totalMin, totalPreferred, totalFlexible;
    Totals(children, totalMin, totalPreferred, totalFlexible);
    const Vec2 align = AnchorFraction(childAlignment);
    for (int axis = 0; axis < 2; ++axis) {
        bool control = axis == 0 ? childControlWidth : childControlHeight;
        float size = rect.Size()[axis];
        float pad = axis == 0 ? padding.Horizontal() : padding.Vertical();
        auto place = [&](std::size_t i, float pos, float length) {
            if (axis == 0) {
                out[i].x = pos;
                out[i].width = length;
            } else {
                out[i].y = pos;
                out[i].height = length;
            }
        };
        if (vertical_ != (axis == 1)) {  // across the row or column
            float inner = size - pad;
            for (std::size_t i = 0; i < children.size(); ++i) {
                float cmin, cpref, cflex;
                ChildSizes(*children[i], axis, cmin, cpref, cflex);
                // A child with a flexible share takes the whole inner length, as `size` is no
                // smaller than `inner` unless padding is negative; one without stops at its
                // preferred size. Neither goes below its min, even if it then sticks out of the
                // rect.
                float required = Clamp(inner, cmin, cflex > 0 ? size : cpref);
                float start = StartOffset(axis, required, rect);
                if (control) {
                    place(i, start, required);
                } else {
                    float own = children[i]->sizeDelta[axis];
                    // The child keeps its own size and is aligned inside its slot. With size 100,
                    // padding 10 and 10, own size 40, force-expand and a fraction of 0.5, the slot
                    // is 80 long from 10, and the child starts at 10 + 40 * 0.5 = 30.
                    place(i, start + (required - own) * align[axis], own);
                }
            }
            continue;
        }
        float pos = axis == 0 ? padding.left : padding.top;
        float surplus = size - totalPreferred[axis];
        float perFlexible = 0;
        // Space beyond the preferred total goes to one use only. If no child is flexible, the
        // block moves as a whole by the alignment; the padding is taken off first because
        // StartOffset adds it again. Otherwise the flexible children absorb it: 300 of room for a
        // preferred total of 200, with shares 1 and 3, makes 25 per share, so they grow by 25 and
        // 75.
        if (surplus > 0) {
            if (totalFlexible[axis] == 0)
                pos = StartOffset(axis, totalPreferred[axis] - pad, rect);
            else
                perFlexible = surplus / totalFlexible[axis];
        }
        // How far all children move from min towards preferred, by the same fraction. Totals of
        // 100 and 200 in a rect of 150 give 0.5, so a child with min 20 and preferred 60 gets 40.
        // Below the min total it clamps to 0 and the children overflow. The check avoids dividing
        // by zero when both totals are equal.
        float minToPreferred = 0;
        if (totalMin[axis] != totalPreferred[axis])
            minToPreferred =
                Clamp01((size - totalMin[axis]) / (totalPreferred[axis] - totalMin[axis]));
        for (std::size_t i = 0; i < children.size(); ++i) {
            float cmin, cpref, cflex;
            ChildSizes(*children[i], axis, cmin, cpref, cflex);
            float length = Lerp(cmin, cpref, minToPreferred) + cflex * perFlexible;
            if (control) {
                place(i, pos, length);
            } else {
                float own = children[i]->sizeDelta[axis];
                place(i, pos + (length - own) * align[axis], own);
            }
            // Advances by the slot's length, not the child's own, so that an uncontrolled child in
            // a wide slot still leaves the next one at the right place.
            pos += length + spacing;
        }
    }
}

// ---- grid -----------------------------------------------------------------------------

void GridLayoutGroup::Reflect(TypeBuilder& t) {
    LayoutGroup::Reflect(t);
    t.Field<&GridLayoutGroup::cellSize>("cellSize");
    t.Field<&GridLayoutGroup::spacing>("spacing");
    t.Field<&GridLayoutGroup::startCorner>("startCorner");
    t.Field<&GridLayoutGroup::startAxis>("startAxis");
    t.Field<&GridLayoutGroup::constraint>("constraint");
    t.Field<&GridLayoutGroup::constraintCount>("constraintCount");
}

namespace {

// Number of lines of `b` cells that `a` items fill, counting a last partial one: 7 items by 3 give
// 9 / 3 = 3.
int CeilDiv(int a, int b) {
    return b > 0 ? (a + b - 1) / b : a;
}

}  // namespace

// The width is derived from the child count and the constraint, while the height of a flexible
// grid also depends on how many columns fit the element's present width. That width must therefore
// be settled before the height computed here is relied on.
void GridLayoutGroup::CalculateSizes(const std::vector<UiRect*>& children, UiRect& self, Vec2& min,
                                     Vec2& preferred, Vec2& flexible) const {
    const int n = static_cast<int>(children.size());
    const int count = std::max(1, constraintCount);
    int minColumns = 1, preferredColumns = 1;
    if (constraint == GridConstraint::FixedColumnCount) {
        minColumns = preferredColumns = count;
    } else if (constraint == GridConstraint::FixedRowCount) {
        minColumns = preferredColumns = CeilDiv(n, count);
    } else {
        // Without a constraint a single column is the least, and a roughly square grid is
        // preferred: 7 children ask for 3 columns, as the root of 7 is about 2.65.
        preferredColumns = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(n))));
    }
    // Each column is counted with a gap and the one gap too many is taken off: 3 columns of 100
    // with spacing 10 need 330 - 10 = 320, plus padding.
    min.x = padding.Horizontal() + (cellSize.x + spacing.x) * minColumns - spacing.x;
    preferred.x = padding.Horizontal() + (cellSize.x + spacing.x) * preferredColumns - spacing.x;
    int rows;
    if (constraint == GridConstraint::FixedColumnCount) {
        rows = CeilDiv(n, count);
    } else if (constraint == GridConstraint::FixedRowCount) {
        rows = count;
    } else {
        float width = self.Rect().width;
        // Adding one spacing makes up for the last column having no gap after it, and 0.001 stops
        // an exact fit from rounding down. A width of 320 without padding, with cells of 100 and
        // spacing 10, gives 330.001 / 110, hence 3 columns.
        int columns = std::max(
            1, static_cast<int>(std::floor((width - padding.Horizontal() + spacing.x + 0.001f) /
                                           (cellSize.x + spacing.x))));
        rows = CeilDiv(n, columns);
    }
    min.y = preferred.y = padding.Vertical() + (cellSize.y + spacing.y) * rows - spacing.y;
    // A grid never asks for a share of spare space, as its cells have a fixed size.
    flexible = Vec2(0);
}

void GridLayoutGroup::Arrange(const std::vector<UiRect*>& children, const UiBox& rect,
                              std::vector<UiBox>& out) const {
    const int n = static_cast<int>(children.size());
    out.assign(children.size(), UiBox{});
    // Must come before the clamps below: std::clamp with a low bound of 1 and a high bound of 0 is
    // undefined.
    if (n == 0) return;
    const int count = std::max(1, constraintCount);
    int columns = 1, rows = 1;
    if (constraint == GridConstraint::FixedColumnCount) {
        columns = count;
        rows = CeilDiv(n, columns);
    } else if (constraint == GridConstraint::FixedRowCount) {
        rows = count;
        columns = CeilDiv(n, rows);
    } else {
        auto fit = [](float space, float cell, float gap) {
            // A cell and gap that add up to nothing or less count as one line, which avoids a
            // division by zero or a negative count.
            return cell + gap <= 0 ? 1
                                   : std::max(1, static_cast<int>(std::floor(
                                                     (space + gap + 0.001f) / (cell + gap))));
        };
        columns = fit(rect.width - padding.Horizontal(), cellSize.x, spacing.x);
        rows = fit(rect.height - padding.Vertical(), cellSize.y, spacing.y);
    }
    const bool byRow = startAxis == GridAxis::Horizontal;
    // Cells in one line along the start axis before the next line begins; the index arithmetic in
    // the loop divides by it, and it is at least 1 in each branch above.
    int perLine = byRow ? columns : rows;
    int actualColumns, actualRows;
    // Counts only the columns and rows in use, so that a partly filled grid is aligned by its
    // visible block. With 3 children and room for 5 columns, filling by row, the block is 3
    // columns and 1 row.
    if (byRow) {
        actualColumns = std::clamp(columns, 1, n);
        actualRows = std::clamp(rows, 1, CeilDiv(n, perLine));
    } else {
        actualRows = std::clamp(rows, 1, n);
        actualColumns = std::clamp(columns, 1, CeilDiv(n, perLine));
    }
    Vec2 required(actualColumns * cellSize.x + (actualColumns - 1) * spacing.x,
                  actualRows * cellSize.y + (actualRows - 1) * spacing.y);
    Vec2 start(StartOffset(0, required.x, rect), StartOffset(1, required.y, rect));
    const bool fromRight =
        startCorner == GridCorner::UpperRight || startCorner == GridCorner::LowerRight;
    const bool fromBottom =
        startCorner == GridCorner::LowerLeft || startCorner == GridCorner::LowerRight;
    for (int i = 0; i < n; ++i) {
        int column = byRow ? i % perLine : i / perLine;
        int row = byRow ? i / perLine : i % perLine;
        // Starting at the right or bottom mirrors the index within the block in use: of 3 columns,
        // column 0 becomes 2. The block itself stays where the alignment put it.
        if (fromRight) column = actualColumns - 1 - column;
        if (fromBottom) row = actualRows - 1 - row;
        out[i] = UiBox{start.x + (cellSize.x + spacing.x) * column,
                       start.y + (cellSize.y + spacing.y) * row, cellSize.x, cellSize.y};
    }
}

// ---- fitters ----------------------------------------------------------------------------

void ContentSizeFitter::Reflect(TypeBuilder& t) {
    t.Field<&ContentSizeFitter::horizontalFit>("horizontalFit");
    t.Field<&ContentSizeFitter::verticalFit>("verticalFit");
}

void AspectRatioFitter::Reflect(TypeBuilder& t) {
    t.Field<&AspectRatioFitter::aspectMode>("aspectMode");
    t.Field<&AspectRatioFitter::aspectRatio>("aspectRatio");
}

}  // namespace tf
