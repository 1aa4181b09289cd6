/*
 * Turns pointer events into the state of buttons, toggles, sliders, scrollbars and scroll views,
 * and reports changes to callbacks. Handlers of the clickable controls check that they may react,
 * then pass the new state to one setter, which stores it, updates the visuals and only then
 * notifies: first the callback, then the message to the listeners. Toggle, Slider and Scrollbar
 * also compare their public value with the last one shown in LateUpdate, so direct writes become
 * visible without a report. Sliders and scrollbars show their value through the anchors of their
 * handle or fill, so the next layout moves them. ScrollView moves its content's anchoredPosition
 * and exchanges positions with its scrollbars in AfterLayout, which needs the rects of a finished
 * layout.
 */
#include "platform/ui/ui_controls.h"

#include <algorithm>
#include <cmath>

namespace tf {

TF_BEHAVIOUR(Button);
TF_BEHAVIOUR(Toggle);
TF_BEHAVIOUR(ToggleGroup);
TF_BEHAVIOUR(Slider);
TF_BEHAVIOUR(Scrollbar);
TF_BEHAVIOUR(ScrollView);

namespace {

// The events behind hover, press and selection. Button, Toggle, Slider and Scrollbar add their own
// bits to this set.
constexpr UiEventMask kSelectableEvents =
    UiEventBit(UiEventKind::PointerEnter) | UiEventBit(UiEventKind::PointerExit) |
    UiEventBit(UiEventKind::PointerDown) | UiEventBit(UiEventKind::PointerUp) |
    UiEventBit(UiEventKind::Select) | UiEventBit(UiEventKind::Deselect);

// Gives the index into a Vec2: 0 for x, 1 for y.
int AxisOf(SliderDirection d) {
    return d == SliderDirection::LeftToRight || d == SliderDirection::RightToLeft ? 0 : 1;
}

// Values grow against the screen's axes (leftwards, or upwards since y is down).
bool ReversedOf(SliderDirection d) {
    return d == SliderDirection::RightToLeft || d == SliderDirection::BottomToTop;
}

// Accepts null, and returns null when the object has no parent or the parent has no UiRect.
UiRect* ParentRect(const UiRect* r) {
    SceneObject* p = r ? r->Owner().Parent() : nullptr;
    return p ? p->GetBehaviour<UiRect>() : nullptr;
}

// Where a screen point falls along a rect, 0 at its start and 1 at its end, value-wise.
bool FractionAlong(const UiRect& track, Vec2 screen, int axis, bool reversed, float& out) {
    Vec2 local;
    if (!track.ScreenPointToLocal(screen, local)) return false;
    const UiBox& r = track.Rect();
    float length = r.Size()[axis];
    // Written as a negated comparison so that a NaN length is rejected together with zero.
    if (!(std::abs(length) > 0)) return false;
    float f = (local[axis] - r.Min()[axis]) / length;
    out = reversed ? 1 - f : f;
    return true;
}

}  // namespace

// Sends nothing for an empty message. The list is copied first because a handler may change the
// control's listeners while the loop runs, and each reference is resolved just before its send, so
// an object destroyed by an earlier handler is skipped.
void SendUiMessage(const std::vector<Ref<SceneObject>>& listeners, const std::string& message,
                   const MessageValue& value) {
    if (message.empty()) return;
    auto snapshot = listeners;
    for (const Ref<SceneObject>& l : snapshot)
        if (SceneObject* o = l.Get()) Send(o, std::string_view(message), value);
}

// ---- Selectable -----------------------------------------------------------------------------

void Selectable::Reflect(TypeBuilder& t) {
    t.Field<&Selectable::interactable>("interactable");
    t.Field<&Selectable::targetGraphic>("targetGraphic");
    t.Field<&Selectable::normalColor>("normalColor");
    t.Field<&Selectable::highlightedColor>("highlightedColor");
    t.Field<&Selectable::pressedColor>("pressedColor");
    t.Field<&Selectable::disabledColor>("disabledColor");
}

// Walks from the own object up to the root; a single live, enabled CanvasGroup with interactable
// off is enough to block the control. It does not look at whether the control itself is enabled,
// so the click and drag handlers test IsActiveAndEnabled as well.
bool Selectable::IsInteractable() const {
    if (!interactable) return false;
    for (const SceneObject* o = &Owner(); o; o = o->Parent()) {
        for (const auto& b : o->Behaviours()) {
            auto* g = dynamic_cast<const CanvasGroup*>(b.get());
            if (g && b->IsAlive() && b->Enabled() && !g->interactable) return false;
        }
    }
    return true;
}

UiEventMask Selectable::HandledUiEvents() const {
    return kSelectableEvents;
}

void Selectable::OnPointerEnter(PointerEventData&) {
    hovered_ = true;
    ApplyTint();
}

void Selectable::OnPointerExit(PointerEventData&) {
    hovered_ = false;
    ApplyTint();
}

void Selectable::OnPointerDown(PointerEventData&) {
    if (!IsInteractable()) return;
    pressed_ = true;
    if (auto* events = GetScene().FindService<EventSystem>()) events->SetSelected(&Owner());
    ApplyTint();
}

// Clears the press without asking IsInteractable, unlike OnPointerDown: a control blocked while
// held down would otherwise stay pressed.
void Selectable::OnPointerUp(PointerEventData&) {
    pressed_ = false;
    ApplyTint();
}

// The assigned graphic wins; without one, a graphic on the control's own object is tinted.
UiGraphic* Selectable::Target() const {
    if (UiGraphic* g = targetGraphic.Get()) return g;
    return GetBehaviour<UiGraphic>();
}

// The order of the tests sets the priority: disabled beats everything, and pressed needs the
// pointer over the control. Holding the button and sliding off shows the normal colour, and coming
// back shows the pressed one again. Only `tint` is written, so the graphic's own colour is kept.
void Selectable::ApplyTint() {
    UiGraphic* g = Target();
    if (!g) return;
    if (!IsInteractable())
        g->tint = disabledColor;
    else if (pressed_ && hovered_)
        g->tint = pressedColor;
    else if (hovered_)
        g->tint = highlightedColor;
    else
        g->tint = normalColor;
}

// ---- Button ---------------------------------------------------------------------------------

void Button::Reflect(TypeBuilder& t) {
    Selectable::Reflect(t);
    t.Field<&Button::listeners>("listeners");
    t.Field<&Button::message>("message");
}

UiEventMask Button::HandledUiEvents() const {
    return Selectable::HandledUiEvents() | UiEventBit(UiEventKind::PointerClick);
}

// Does not check for interactability, so code can press a blocked button; OnPointerClick makes the
// check for pointers. The callback may destroy the button, hence the reference tested before the
// members are used again.
void Button::Press() {
    Ref<Button> self(this);
    onClick.Invoke();
    if (self) SendUiMessage(listeners, message);
}

void Button::OnPointerClick(PointerEventData&) {
    if (IsActiveAndEnabled() && IsInteractable()) Press();
}

// ---- Toggle and ToggleGroup -----------------------------------------------------------------

void Toggle::Reflect(TypeBuilder& t) {
    Selectable::Reflect(t);
    t.Field<&Toggle::isOn>("isOn");
    t.Field<&Toggle::group>("group");
    t.Field<&Toggle::graphic>("graphic");
    t.Field<&Toggle::listeners>("listeners");
    t.Field<&Toggle::message>("message");
}

UiEventMask Toggle::HandledUiEvents() const {
    return Selectable::HandledUiEvents() | UiEventBit(UiEventKind::PointerClick);
}

// Registers here rather than in Start because ToggleGroup::Start already works on the list of
// members. Copying isOn keeps LateUpdate from taking the initial state for a direct write.
void Toggle::Created() {
    if (ToggleGroup* g = group.Get()) g->Register(*this);
    shownOn_ = isOn;
}

void Toggle::Start() {
    Selectable::Start();
    ShowGraphic();
}

void Toggle::LateUpdate() {
    Selectable::LateUpdate();
    if (isOn != shownOn_) {  // written directly: shown, not reported
        shownOn_ = isOn;
        ShowGraphic();
    }
}

void Toggle::Destroyed() {
    if (ToggleGroup* g = group.Get()) g->Unregister(*this);
}

// Leaves the old group before joining the new one. A toggle that arrives switched on wins: the
// others of the new group are turned off, and they report it.
void Toggle::SetGroup(ToggleGroup* g) {
    if (ToggleGroup* old = group.Get()) old->Unregister(*this);
    group = Ref<ToggleGroup>(g);
    if (g) {
        g->Register(*this);
        if (isOn && IsActiveAndEnabled()) g->TurnOthersOff(*this);
    }
}

void Toggle::SetIsOn(bool on) {
    Set(on, true);
}

void Toggle::SetIsOnWithoutNotify(bool on) {
    Set(on, false);
}

// All switching through the setters and clicks ends here. A group without allowSwitchOff refuses
// to let its last toggle go off; otherwise the state is stored, the graphic updated, the rest of
// the group turned off and the change reported.
void Toggle::Set(bool on, bool notify) {
    ToggleGroup* g = group.Get();
    // Register ignores known members, so this only matters when `group` was assigned directly and
    // the toggle has not joined yet.
    if (g) g->Register(*this);
    // Nothing to report, but the graphic is refreshed in case isOn was written directly since the
    // last LateUpdate.
    if (isOn == on) {
        shownOn_ = isOn;
        ShowGraphic();
        return;
    }
    if (!on && isOn && g && !g->allowSwitchOff && g->IsActiveAndEnabled()) {
        bool another = false;
        for (Toggle* t : g->ActiveToggles())
            another = another || t != this;
        if (!another) return;  // the last one on stays on
    }
    // The state must be stored before TurnOthersOff. If A is on and B is switched on, A's own
    // Set(false) looks for another toggle that is on; it finds B only because B's isOn is already
    // true, and would otherwise refuse to go off.
    isOn = on;
    shownOn_ = on;
    ShowGraphic();
    // Callbacks of the other toggles, and then this one's own, may destroy this toggle, so the
    // reference is tested after each of them.
    Ref<Toggle> self(this);
    if (on && g) g->TurnOthersOff(*this);  // their callbacks run before this one's
    if (!self || !notify) return;
    onValueChanged.Invoke(on);
    if (self) SendUiMessage(listeners, message, on);
}

void Toggle::ShowGraphic() {
    if (UiGraphic* g = graphic.Get()) g->SetEnabled(isOn);
}

void Toggle::OnPointerClick(PointerEventData&) {
    if (IsActiveAndEnabled() && IsInteractable()) SetIsOn(!isOn);
}

void ToggleGroup::Reflect(TypeBuilder& t) {
    t.Field<&ToggleGroup::allowSwitchOff>("allowSwitchOff");
}

// Drops dead references on the way and adds each toggle once, so repeated calls are harmless. The
// list keeps the order of registration, which ToggleGroup::Start relies on to pick the first.
void ToggleGroup::Register(Toggle& t) {
    std::erase_if(toggles_, [](const Ref<Toggle>& r) { return !r; });
    for (const Ref<Toggle>& r : toggles_)
        if (r.Get() == &t) return;
    toggles_.emplace_back(&t);
}

void ToggleGroup::Unregister(Toggle& t) {
    std::erase_if(toggles_, [&t](const Ref<Toggle>& r) { return !r || r.Raw() == &t; });
}

// Lists the toggles that are on, in order of registration; whether they are enabled is not
// considered. The check of `group` leaves out toggles that were pointed at another group directly
// and are still in this list.
std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
    std::vector<Toggle*> out;
    for (const Ref<Toggle>& r : toggles_)
        if (Toggle* t = r.Get(); t && t->isOn && t->group.Get() == this) out.push_back(t);
    return out;
}

bool ToggleGroup::AnyTogglesOn() const {
    return !ActiveToggles().empty();
}

// Works on a copy because the callbacks set off by SetIsOn may register or remove toggles. The
// state is read again at each step, so a toggle already switched off by an earlier callback is
// passed over.
void ToggleGroup::TurnOthersOff(Toggle& on) {
    auto snapshot = toggles_;
    for (const Ref<Toggle>& r : snapshot) {
        Toggle* t = r.Get();
        if (t && t != &on && t->isOn && t->group.Get() == this) t->SetIsOn(false);
    }
}

void ToggleGroup::Start() {
    // Without switching off, one toggle is always on: the first one when none is.
    std::erase_if(toggles_, [](const Ref<Toggle>& r) { return !r; });
    if (allowSwitchOff || toggles_.empty()) return;
    std::vector<Toggle*> on = ActiveToggles();
    if (on.empty()) {
        toggles_.front()->SetIsOnWithoutNotify(true);
    } else {
        // Keeps the first toggle that is on. It stays on throughout the loop, so the rule in
        // Toggle::Set that protects the last one does not stop the others from going off. Nothing
        // is reported, as this only settles the initial state.
        for (std::size_t i = 1; i < on.size(); ++i)
            on[i]->SetIsOnWithoutNotify(false);
    }
}

// ---- ValueControl ------------------------------------------------------------------------

void ValueControl::Reflect(TypeBuilder& t) {
    Selectable::Reflect(t);
    t.Field<&ValueControl::handleRect>("handleRect");
    t.Field<&ValueControl::direction>("direction");
    t.Field<&ValueControl::value>("value");
    t.Field<&ValueControl::listeners>("listeners");
    t.Field<&ValueControl::message>("message");
}

// A change is measured against shown_, the last cleaned value, not against `value`. A direct write
// followed by a setter call with the same number is therefore still reported, while an input that
// cleans to the shown value is not. The visuals are updated even without a change, since the range
// or handle size may differ by now.
void ValueControl::Set(float v, bool notify) {
    v = Clean(v);
    bool changed = v != shown_;
    value = v;
    shown_ = v;
    UpdateVisuals();
    if (!changed || !notify) return;
    Ref<ValueControl> self(this);
    onValueChanged.Invoke(v);
    if (self) SendUiMessage(listeners, message, v);
}

// A NaN also counts as different from shown_; Clean replaces it with a finite value, so the
// comparison settles.
void ValueControl::LateUpdate() {
    Selectable::LateUpdate();
    if (value != shown_) SetValueWithoutNotify(value);  // written directly: not reported
}

// ---- Slider ------------------------------------------------------------------------------

void Slider::Reflect(TypeBuilder& t) {
    ValueControl::Reflect(t);
    t.Field<&Slider::fillRect>("fillRect");
    t.Field<&Slider::minValue>("minValue");
    t.Field<&Slider::maxValue>("maxValue");
    t.Field<&Slider::wholeNumbers>("wholeNumbers");
}

UiEventMask Slider::HandledUiEvents() const {
    return Selectable::HandledUiEvents() | UiEventBit(UiEventKind::InitializePotentialDrag) |
           UiEventBit(UiEventKind::Drag);
}

// Non-finite input becomes minValue. The bounds are sorted first because clamping needs them in
// order, and minValue may be the larger one.
float Slider::Clean(float v) const {
    if (!IsFinite(v)) v = minValue;
    v = Clamp(v, std::min(minValue, maxValue), std::max(minValue, maxValue));
    return wholeNumbers ? std::round(v) : v;
}

// Also works for a range that runs downwards: from 10 to 0, the value 4 gives (4 - 10) / (0 - 10)
// = 0.6. An empty range would divide by zero and gives 0.
float Slider::NormalizedValue() const {
    if (maxValue == minValue) return 0;
    return Clamp01((value - minValue) / (maxValue - minValue));
}

void Slider::UpdateVisuals() {
    const int axis = AxisOf(direction);
    const bool reversed = ReversedOf(direction);
    const float n = NormalizedValue();
    if (UiRect* fill = fillRect.Get()) {
        fill->anchorMin[axis] = reversed ? 1 - n : 0;
        fill->anchorMax[axis] = reversed ? 1 : n;
    }
    if (UiRect* handle = handleRect.Get()) {
        handle->anchorMin[axis] = handle->anchorMax[axis] = reversed ? 1 - n : n;
    }
}

void Slider::Start() {
    Selectable::Start();
    // Cleans the loaded value against the range and places fill and handle, without a report.
    SetValueWithoutNotify(value);
}

// The pointer has to be measured against the rect the anchors refer to, which is the parent of the
// handle or, without a handle, of the fill.
UiRect* Slider::Track() const {
    if (UiRect* r = ParentRect(handleRect.Get())) return r;
    if (UiRect* r = ParentRect(fillRect.Get())) return r;
    return GetBehaviour<UiRect>();
}

// A press on the handle only remembers where it was gripped; a press elsewhere moves the value to
// the pointer at once. The offset is reset first so that a grip from an earlier drag does not
// shift this one.
void Slider::OnPointerDown(PointerEventData& data) {
    Selectable::OnPointerDown(data);
    if (!IsInteractable()) return;
    offset_ = Vec2(0);
    UiRect* handle = handleRect.Get();
    Vec2 local;
    if (handle && handle->ContainsScreenPoint(data.position) &&
        handle->ScreenPointToLocal(data.position, local)) {
        offset_ = local - handle->Rect().Center();  // grabbing the handle does not jump
        return;
    }
    UpdateDrag(data);
}

void Slider::OnInitializePotentialDrag(PointerEventData& data) {
    data.useDragThreshold = false;
}

void Slider::OnDrag(PointerEventData& data) {
    if (IsActiveAndEnabled() && IsInteractable()) UpdateDrag(data);
}

// Takes the grip offset off the pointer before turning it into a fraction. On a track from -100 to
// 100, a pointer at 20 gripped 10 right of the handle's centre gives (10 + 100) / 200 = 0.55, or
// 0.45 when reversed. A pointer beyond the ends is clamped.
void Slider::UpdateDrag(PointerEventData& data) {
    UiRect* track = Track();
    if (!track) return;
    Vec2 local;
    if (!track->ScreenPointToLocal(data.position, local)) return;
    local -= offset_;
    const int axis = AxisOf(direction);
    const UiBox& r = track->Rect();
    float length = r.Size()[axis];
    if (!(std::abs(length) > 0)) return;
    float n = Clamp01((local[axis] - r.Min()[axis]) / length);
    SetNormalizedValue(ReversedOf(direction) ? 1 - n : n);
}

// ---- Scrollbar --------------------------------------------------------------------------

void Scrollbar::Reflect(TypeBuilder& t) {
    ValueControl::Reflect(t);
    t.Field<&Scrollbar::size>("size");
    t.Field<&Scrollbar::numberOfSteps>("numberOfSteps");
}

UiEventMask Scrollbar::HandledUiEvents() const {
    return Selectable::HandledUiEvents() | UiEventBit(UiEventKind::InitializePotentialDrag) |
           UiEventBit(UiEventKind::BeginDrag) | UiEventBit(UiEventKind::Drag);
}

bool Scrollbar::Vertical() const {
    return AxisOf(direction) == 1;
}

bool Scrollbar::Reversed() const {
    return ReversedOf(direction);
}

float Scrollbar::Clean(float v) const {
    if (!IsFinite(v)) v = 0;
    v = Clamp01(v);
    if (numberOfSteps > 1) v = std::round(v * (numberOfSteps - 1)) / (numberOfSteps - 1);
    return v;
}

void Scrollbar::SetSize(float s) {
    size = Clamp01(IsFinite(s) ? s : 1);
    UpdateVisuals();
}

// The handle takes up `size` of the track, so the value covers only the remaining 1 - size. With
// size 0.2 and value 0.25 the handle starts at 0.2 and ends at 0.4; reversed, it spans 0.6 to 0.8.
void Scrollbar::UpdateVisuals() {
    UiRect* handle = handleRect.Get();
    if (!handle) return;
    const int axis = Vertical() ? 1 : 0;
    float s = Clamp01(size);
    float start = value * (1 - s);
    handle->anchorMin[axis] = Reversed() ? 1 - start - s : start;
    handle->anchorMax[axis] = Reversed() ? 1 - start : start + s;
}

void Scrollbar::Start() {
    Selectable::Start();
    size = Clamp01(size);
    SetValueWithoutNotify(value);
}

UiRect* Scrollbar::Track() const {
    if (UiRect* r = ParentRect(handleRect.Get())) return r;
    return GetBehaviour<UiRect>();
}

// Returns 0 on failure, which is also a valid position, so callers must test `ok`.
float Scrollbar::Along(Vec2 screen, bool& ok) const {
    float f = 0;
    UiRect* track = Track();
    ok = track && FractionAlong(*track, screen, Vertical() ? 1 : 0, Reversed(), f);
    return f;
}

// On the handle, the grip is kept as a distance from its start, in fractions of the track. Beside
// it, the value moves by s / (1 - s), which shifts the handle by its own length: with size 0.2 a
// page is 0.25, and 0.25 * 0.8 = 0.2 of the track. A full-size handle would divide by zero and
// uses 1.
void Scrollbar::OnPointerDown(PointerEventData& data) {
    Selectable::OnPointerDown(data);
    if (!IsInteractable()) return;
    bool ok;
    float p = Along(data.position, ok);
    if (!ok) return;
    float s = Clamp01(size), start = value * (1 - s);
    onHandle_ = p >= start && p <= start + s;
    if (onHandle_) {
        offset_ = p - start;
    } else {
        // Beside the handle: one page towards the pointer.
        float page = s < 1 ? s / (1 - s) : 1;
        SetValue(value + (p < start ? -page : page));
    }
}

void Scrollbar::OnInitializePotentialDrag(PointerEventData& data) {
    data.useDragThreshold = false;
}

void Scrollbar::OnBeginDrag(PointerEventData&) {
    if (!onHandle_) {  // a drag that began beside the handle takes it by the middle
        offset_ = Clamp01(size) * 0.5f;
        onHandle_ = true;
    }
}

void Scrollbar::OnDrag(PointerEventData& data) {
    if (!IsActiveAndEnabled() || !IsInteractable()) return;
    bool ok;
    float p = Along(data.position, ok);
    if (!ok) return;
    float s = Clamp01(size);
    // Reverses start = value * (1 - s). With size 0.2, a pointer at 0.55 and a grip of 0.05, the
    // value is 0.5 / 0.8 = 0.625. A handle that fills the track has nowhere to go, so the value is
    // 0.
    SetValue(s < 1 ? (p - offset_) / (1 - s) : 0);
}

// ---- ScrollView ----------------------------------------------------------------------------

void ScrollView::Reflect(TypeBuilder& t) {
    t.Field<&ScrollView::content>("content");
    t.Field<&ScrollView::viewport>("viewport");
    t.Field<&ScrollView::horizontal>("horizontal");
    t.Field<&ScrollView::vertical>("vertical");
    t.Field<&ScrollView::movementType>("movementType");
    t.Field<&ScrollView::scrollSensitivity>("scrollSensitivity");
    t.Field<&ScrollView::horizontalScrollbar>("horizontalScrollbar");
    t.Field<&ScrollView::verticalScrollbar>("verticalScrollbar");
}

UiEventMask ScrollView::HandledUiEvents() const {
    return UiEventBit(UiEventKind::InitializePotentialDrag) | UiEventBit(UiEventKind::BeginDrag) |
           UiEventBit(UiEventKind::Drag) | UiEventBit(UiEventKind::EndDrag) |
           UiEventBit(UiEventKind::Scroll);
}

UiRect* ScrollView::Viewport() const {
    if (UiRect* v = viewport.Get()) return v;
    return GetBehaviour<UiRect>();
}

// Gives the viewport's rect and the box around the content's corners, both in the viewport's local
// units. Fails without a viewport or content, before the content's first layout, and when the
// viewport's matrix cannot be inverted, as with a zero scale.
bool ScrollView::Bounds(UiBox& view, UiBox& box) const {
    UiRect* v = Viewport();
    UiRect* c = content.Get();
    if (!v || !c || !c->GetCanvas() || std::abs(glm::determinant(v->LocalToList())) < 1e-12f)
        return false;
    view = v->Rect();
    UiMatrix toView = glm::inverse(v->LocalToList());
    auto corners = c->ListCorners();
    Vec2 lo = Apply(toView, corners[0]), hi = lo;
    for (const Vec2& p : corners) {
        Vec2 q = Apply(toView, p);
        lo = glm::min(lo, q);
        hi = glm::max(hi, q);
    }
    // Moves since the last layout shift the content by as much.
    lo += c->anchoredPosition - laidOutPosition_;
    hi += c->anchoredPosition - laidOutPosition_;
    box = UiBox{lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
    return true;
}

// Returns the correction to add to the content's position so that no gap shows, and zero for other
// movement types or disabled axes. With a view of 0 to 100 and content from -250 to 50, the end
// falls short by 50, so the offset is 50 and the content ends at 100.
Vec2 ScrollView::ClampOffset() const {
    UiBox view, box;
    if (movementType != ScrollMovement::Clamped || !Bounds(view, box)) return Vec2(0);
    Vec2 offset(0);
    for (int axis = 0; axis < 2; ++axis) {
        if (!(axis == 0 ? horizontal : vertical)) continue;
        float vMin = view.Min()[axis], vMax = view.Max()[axis];
        float cMin = box.Min()[axis], cMax = box.Max()[axis];
        if (cMax - cMin <= vMax - vMin)
            offset[axis] = vMin - cMin;  // smaller than the view: at its start
        else if (cMin > vMin)
            offset[axis] = vMin - cMin;
        else if (cMax < vMax)
            offset[axis] = vMax - cMax;
    }
    return offset;
}

// 0 shows the content's left or top end, 1 its right or bottom end. With a view of 0 to 100 and
// content from -50 to 250, the travel is 200 and the position 50 / 200 = 0.25. An axis whose
// content fits gives 0.
Vec2 ScrollView::NormalizedPosition() const {
    UiBox view, box;
    if (!Bounds(view, box)) return Vec2(0);
    Vec2 n(0);
    for (int axis = 0; axis < 2; ++axis) {
        float travel = box.Size()[axis] - view.Size()[axis];
        if (travel > 0) n[axis] = Clamp01((view.Min()[axis] - box.Min()[axis]) / travel);
    }
    return n;
}

void ScrollView::SetNormalizedPosition(Vec2 n) {
    UiBox view, box;
    UiRect* c = content.Get();
    if (!c || !Bounds(view, box)) return;
    for (int axis = 0; axis < 2; ++axis) {
        if (!(axis == 0 ? horizontal : vertical)) continue;
        float travel = std::max(0.0f, box.Size()[axis] - view.Size()[axis]);
        float target = view.Min()[axis] - Clamp01(n[axis]) * travel;
        // Adds the difference instead of assigning the target, because the target is in viewport
        // units while anchoredPosition is relative to the content's anchors.
        c->anchoredPosition[axis] += target - box.Min()[axis];
    }
    Moved();
}

// Reports only when the normalized position differs from the last one. Real positions lie between
// 0 and 1, so a negative lastNormalized_ can mark that none has been recorded yet.
void ScrollView::Moved() {
    Vec2 n = NormalizedPosition();
    if (n == lastNormalized_) return;
    bool first = lastNormalized_.x < 0;  // the first layout is no change
    lastNormalized_ = n;
    if (first) return;
    onValueChanged.Invoke(n);
}

// Leaves the drag threshold as it is, where Slider and Scrollbar switch it off.
void ScrollView::OnInitializePotentialDrag(PointerEventData&) {}

void ScrollView::OnBeginDrag(PointerEventData& data) {
    UiRect* v = Viewport();
    UiRect* c = content.Get();
    // From the press on, so that the content stays under the finger.
    dragging_ = v && c && v->ScreenPointToLocal(data.pressPosition, dragStartPointer_);
    if (dragging_) dragStartContent_ = c->anchoredPosition;
}

// Computes the position from the start of the drag rather than from the previous event, so
// clamping does not add up: after pulling past an end, the content moves again only once the
// pointer has come back that far. A disabled axis keeps its current position.
void ScrollView::OnDrag(PointerEventData& data) {
    UiRect* v = Viewport();
    UiRect* c = content.Get();
    Vec2 local;
    if (!dragging_ || !v || !c || !v->ScreenPointToLocal(data.position, local)) return;
    Vec2 position = dragStartContent_ + (local - dragStartPointer_);
    if (!horizontal) position.x = c->anchoredPosition.x;
    if (!vertical) position.y = c->anchoredPosition.y;
    c->anchoredPosition = position;
    c->anchoredPosition += ClampOffset();
    Moved();
}

void ScrollView::OnEndDrag(PointerEventData&) {
    dragging_ = false;
}

void ScrollView::OnScroll(PointerEventData& data) {
    UiRect* c = content.Get();
    if (!c) return;
    // Wheel away from the user shows what is above (or to the left).
    Vec2 move(-data.scrollDelta.x, data.scrollDelta.y);
    if (vertical && !horizontal) {
        // A view that scrolls on one axis also accepts the other wheel axis when that moved
        // further, so an ordinary vertical wheel can scroll a horizontal view.
        if (std::abs(data.scrollDelta.x) > std::abs(data.scrollDelta.y))
            move.y = -data.scrollDelta.x;
        move.x = 0;
    } else if (horizontal && !vertical) {
        if (std::abs(data.scrollDelta.y) > std::abs(data.scrollDelta.x))
            move.x = data.scrollDelta.y;
        move.y = 0;
    }
    c->anchoredPosition += move * scrollSensitivity;
    c->anchoredPosition += ClampOffset();
    Moved();
}

// Brings content and scrollbars into agreement after a layout: bar movements go to the content
// first, then the content is clamped, then the result is written back to the bars. Returns true
// when the content was moved, in which case the rects just laid out no longer match its position.
bool ScrollView::AfterLayout() {
    UiRect* c = content.Get();
    if (!c) return false;
    // Must come before any call of Bounds, which adds the movement since this position to the
    // laid-out corners.
    laidOutPosition_ = c->anchoredPosition;
    bool moved = false;
    // A scrollbar moved by the player moves the content.
    Scrollbar* bars[2] = {horizontal ? horizontalScrollbar.Get() : nullptr,
                          vertical ? verticalScrollbar.Get() : nullptr};
    float* last[2] = {&lastHorizontalBar_, &lastVerticalBar_};
    for (int axis = 0; axis < 2; ++axis) {
        // A negative last value means the bar has not been synchronized yet; its initial value
        // then does not move the content.
        if (bars[axis] && *last[axis] >= 0 && bars[axis]->value != *last[axis]) {
            Vec2 n = NormalizedPosition();
            n[axis] = bars[axis]->value;
            Vec2 before = c->anchoredPosition;
            SetNormalizedPosition(n);
            moved = moved || c->anchoredPosition != before;
        }
    }
    Vec2 offset = ClampOffset();
    if (offset != Vec2(0)) {
        c->anchoredPosition += offset;
        moved = true;
    }
    UiBox view, box;
    if (Bounds(view, box)) {
        Vec2 n = NormalizedPosition();
        for (int axis = 0; axis < 2; ++axis) {
            if (!bars[axis]) continue;
            float extent = box.Size()[axis];
            // The handle shows the visible share of the content: a view of 100 over content of 400
            // gives 0.25. Content without extent fills the bar.
            bars[axis]->SetSize(extent > 0 ? Clamp01(view.Size()[axis] / extent) : 1);
            // Set without notice, as the bar follows here. The value is then read back from the
            // bar because steps may have rounded it: if 0.3 became 0.25, remembering 0.3 would
            // look like a movement by the player at the next layout.
            bars[axis]->SetValueWithoutNotify(n[axis]);
            *last[axis] = bars[axis]->value;
        }
    }
    Moved();
    return moved;
}

}  // namespace tf
