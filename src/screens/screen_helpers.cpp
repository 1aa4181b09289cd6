/*
 * Takes scrollbars out of the scroll views beside them and converts points between canvas and
 * screen space. Both conversions scale about the canvas's anchored position: the first multiplies
 * by the canvas scale and flips y at the end, the second divides by it and flips y before and
 * after.
 */
#include "screens/screen_helpers.h"

#include "platform/ui/ui.h"
#include "platform/ui/ui_controls.h"

namespace tf {

TF_BEHAVIOUR(ScrollbarUI);
TF_BEHAVIOUR(iPhoneXInset);

void ScrollbarUI::Start() {
    Scrollbar* own = GetBehaviour<Scrollbar>();
    if (SceneObject* parent = Owner().Parent()) {
        for (SceneObject* sibling : std::vector<SceneObject*>(parent->Children())) {
            ScrollView* view = sibling->GetBehaviour<ScrollView>();
            if (!view || !own) continue;
            // Cleared only where the view points at this very scrollbar, so another bar of the
            // same view stays connected.
            if (view->verticalScrollbar.Get() == own) view->verticalScrollbar.Reset();
            if (view->horizontalScrollbar.Get() == own) view->horizontalScrollbar.Reset();
        }
    }
    Owner().SetActive(false);
}

void iPhoneXInset::Reflect(TypeBuilder& t) {
    t.Field<&iPhoneXInset::inset>("inset");
    t.Field<&iPhoneXInset::sizeDelta>("sizeDelta");
}

Vec2 ScreenPointUtility::WorldToRealScreenPoint(const UiRect& canvasRect, Vec2 canvasScale,
                                                Vec3 world, float screenHeight) {
    Vec2 a = canvasRect.anchoredPosition;
    // With the anchor at (100, 50), scale 2 and height 600, the point (110, 60) becomes (120, 70)
    // and is returned as (120, 530).
    Vec2 v = (Vec2(world.x, world.y) - a) * canvasScale + a;
    return {v.x, screenHeight - v.y};
}

Vec2 ScreenPointUtility::MouseToRealMousePoint(const UiRect& canvasRect, Vec2 canvasScale,
                                               Vec2 mouse, float screenHeight) {
    Vec2 a = canvasRect.anchoredPosition;
    Vec2 m{mouse.x, screenHeight - mouse.y};
    // A zero scale component would divide by zero: that axis stays as it is.
    Vec2 scale{canvasScale.x != 0 ? canvasScale.x : 1, canvasScale.y != 0 ? canvasScale.y : 1};
    Vec2 v = (m - a) / scale + a;
    return {v.x, screenHeight - v.y};
}

}  // namespace tf
