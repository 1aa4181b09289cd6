/*
 * Folds a panel by its vertical scale: the button handler flips the direction and the icon at
 * once, and Update moves the scale a step per frame toward 1 or 0.
 */
#include "screens/expander_ui.h"

#include <algorithm>

namespace tf {

TF_BEHAVIOUR(ExpanderUI);

void ExpanderUI::Reflect(TypeBuilder& t) {
    t.Field<&ExpanderUI::dropdownSprite>("dropdownSprite");
    t.Field<&ExpanderUI::dropupSprite>("dropupSprite");
    t.Field<&ExpanderUI::expanderPanelRect>("expanderPanelRect");
    t.Field<&ExpanderUI::expanderIcon>("expanderIcon");
    t.Field<&ExpanderUI::isExpanding>("isExpanding");
    t.Handler<&ExpanderUI::OnExpandButton>("OnExpandButton");
}

void ExpanderUI::OnExpandButton() {
    isExpanding = !isExpanding;
    if (Image* icon = expanderIcon.Get())
        icon->sprite = isExpanding ? dropdownSprite : dropupSprite;
}

void ExpanderUI::Update() {
    SceneObject* panel = expanderPanelRect.Get();
    if (!panel) return;
    // Dividing by timeScale undoes slow motion: at 0.5, a deltaTime of 0.01 counts as 0.02 s, a
    // step of 0.2.
    const Time& time = GetScene().GetTime();
    // Ten units a second of real time; all at once while the game is paused.
    float step = time.timeScale > 0 ? 10 * (time.deltaTime / time.timeScale) : 10;
    Transform& t = panel->GetTransform();
    Vec3 s = t.LocalScale();
    if (isExpanding && s.y < 1) {
        // The clamp stops overshoot: steps of 0.3 go 0.3, 0.6, 0.9, then 1.
        t.SetLocalScale({s.x, std::min(s.y + step, 1.0f), s.z});
    } else if (!isExpanding && s.y > 0) {
        t.SetLocalScale({s.x, std::max(s.y - step, 0.0f), s.z});
    }
}

}  // namespace tf
