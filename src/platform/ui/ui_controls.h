// Controls: buttons, toggles, sliders, scrollbars and scroll views. Each reports to C++
// callbacks and, for level data, sends a named message to a listener list. Value
// callbacks run only when the value really changes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "platform/ui/ui_events.h"

namespace tf {

// C++ listeners of a control; run in the order added, over a snapshot (a listener may add
// or clear listeners). Run-time state: clones start without listeners.
template <class... Args>
class UiCallbacks {
public:
    void Add(std::function<void(Args...)> fn) { fns_.push_back(std::move(fn)); }
    void Clear() { fns_.clear(); }
    std::size_t Count() const { return fns_.size(); }
    void Invoke(Args... args) const {
        auto snapshot = fns_;
        for (auto& fn : snapshot)
            if (fn) fn(args...);
    }

private:
    std::vector<std::function<void(Args...)>> fns_;
};

// Sends `message` (a name from level data; no handler anywhere means nobody hears it) to
// every listener that still exists, in order.
void SendUiMessage(const std::vector<Ref<SceneObject>>& listeners, const std::string& message,
                   const MessageValue& value = {});

// Base of the controls: interactable flag, selection and a colour tint of its graphic for
// the normal, highlighted, pressed and disabled states.
class Selectable : public Behaviour, public UiEventHandler {
public:
    bool interactable = true;
    Ref<UiGraphic> targetGraphic;  // tinted; none: the graphic on this object
    Color normalColor{1, 1, 1, 1};
    Color highlightedColor{0.96f, 0.96f, 0.96f, 1};
    Color pressedColor{0.78f, 0.78f, 0.78f, 1};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};

    // Own flag and every CanvasGroup above.
    bool IsInteractable() const;
    bool IsHovered() const { return hovered_; }
    bool IsPressed() const { return pressed_; }

    UiEventMask HandledUiEvents() const override;
    void OnPointerEnter(PointerEventData&) override;
    void OnPointerExit(PointerEventData&) override;
    void OnPointerDown(PointerEventData&) override;
    void OnPointerUp(PointerEventData&) override;
    void OnSelect(PointerEventData&) override {}
    void OnDeselect(PointerEventData&) override {}
    void LateUpdate() override { ApplyTint(); }
    void Start() override { ApplyTint(); }
    static void Reflect(TypeBuilder& t);

protected:
    void ApplyTint();
    UiGraphic* Target() const;

private:
    bool hovered_ = false;
    bool pressed_ = false;
};

class Button : public Selectable {
public:
    UiCallbacks<> onClick;
    std::vector<Ref<SceneObject>> listeners;
    std::string message;  // sent to the listeners on a click, without a value

    // A click from code: the callbacks, then the message.
    void Press();
    UiEventMask HandledUiEvents() const override;
    void OnPointerClick(PointerEventData&) override;
    static void Reflect(TypeBuilder& t);
};

class ToggleGroup;

// A switch. In a group, turning one on turns the others off first, so the callback of the
// toggle that turns on runs last.
class Toggle : public Selectable {
public:
    bool isOn = false;
    Ref<ToggleGroup> group;
    Ref<UiGraphic> graphic;  // shown (enabled) while on
    UiCallbacks<bool> onValueChanged;
    std::vector<Ref<SceneObject>> listeners;
    std::string message;  // sent with the new state as a flag

    // Switches and reports a change; a toggle that is the last one on in a group that
    // does not allow switching off stays on.
    void SetIsOn(bool on);
    void SetIsOnWithoutNotify(bool on);
    void SetGroup(ToggleGroup* g);

    UiEventMask HandledUiEvents() const override;
    void OnPointerClick(PointerEventData&) override;
    void Created() override;
    void Start() override;
    void LateUpdate() override;
    void Destroyed() override;
    static void Reflect(TypeBuilder& t);

private:
    friend class ToggleGroup;
    void Set(bool on, bool notify);
    void ShowGraphic();
    bool shownOn_ = false;
};

class ToggleGroup : public Behaviour {
public:
    bool allowSwitchOff = false;  // whether all toggles may be off

    bool AnyTogglesOn() const;
    std::vector<Toggle*> ActiveToggles() const;  // the ones that are on
    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    friend class Toggle;
    void Register(Toggle& t);
    void Unregister(Toggle& t);
    void TurnOthersOff(Toggle& on);
    std::vector<Ref<Toggle>> toggles_;
};

enum class SliderDirection { LeftToRight, RightToLeft, TopToBottom, BottomToTop };
template <>
struct EnumNames<SliderDirection> {
    static constexpr std::string_view names[] = {"LeftToRight", "RightToLeft", "TopToBottom",
                                                 "BottomToTop"};
};

// What the slider and the scrollbar share: a value moved by a handle along a direction,
// reported to callbacks and to a listener list (as `message` with the value) only when it
// really changes.
class ValueControl : public Selectable {
public:
    Ref<UiRect> handleRect;
    SliderDirection direction = SliderDirection::LeftToRight;
    float value = 0;
    UiCallbacks<float> onValueChanged;
    std::vector<Ref<SceneObject>> listeners;
    std::string message;  // sent with the new value as a number

    void SetValue(float v) { Set(v, true); }  // cleaned first; reports a real change
    void SetValueWithoutNotify(float v) { Set(v, false); }
    void LateUpdate() override;
    static void Reflect(TypeBuilder& t);

protected:
    void Set(float v, bool notify);
    virtual float Clean(float v) const = 0;  // the value as the control can hold it
    virtual void UpdateVisuals() = 0;

private:
    float shown_ = 0;  // the value the visuals and callbacks last saw
};

// A value between minValue and maxValue set by dragging. The fill stretches from the start
// to the value, the handle sits at the value (both by their anchors, along the direction).
class Slider : public ValueControl {
public:
    Ref<UiRect> fillRect;
    float minValue = 0;
    float maxValue = 1;
    bool wholeNumbers = false;

    float NormalizedValue() const;
    void SetNormalizedValue(float n) { SetValue(minValue + (maxValue - minValue) * n); }

    UiEventMask HandledUiEvents() const override;
    void OnPointerDown(PointerEventData&) override;
    void OnInitializePotentialDrag(PointerEventData&) override;
    void OnDrag(PointerEventData&) override;
    void Start() override;
    static void Reflect(TypeBuilder& t);

protected:
    float Clean(float v) const override;
    void UpdateVisuals() override;

private:
    void UpdateDrag(PointerEventData& data);
    UiRect* Track() const;  // the rect the value runs along
    Vec2 offset_{0};        // pointer from the handle centre at the press, local units
};

// A handle of `size` (a fraction of the track) at `value` 0 to 1, dragged along the track
// (the handle's parent); a press beside the handle pages by one handle size.
class Scrollbar : public ValueControl {
public:
    float size = 0.2f;
    int numberOfSteps = 0;  // 0 or 1: continuous

    void SetSize(float s);

    UiEventMask HandledUiEvents() const override;
    void OnPointerDown(PointerEventData&) override;
    void OnBeginDrag(PointerEventData&) override;
    void OnDrag(PointerEventData&) override;
    void OnInitializePotentialDrag(PointerEventData&) override;
    void Start() override;
    static void Reflect(TypeBuilder& t);

protected:
    float Clean(float v) const override;
    void UpdateVisuals() override;

private:
    UiRect* Track() const;
    bool Vertical() const;
    bool Reversed() const;
    float Along(Vec2 screen, bool& ok) const;  // pointer along the track, 0 to 1, value-wise
    float offset_ = 0;  // pointer from the handle's start edge at the press, track fractions
    bool onHandle_ = false;
};

enum class ScrollMovement { Unrestricted, Clamped };
template <>
struct EnumNames<ScrollMovement> {
    static constexpr std::string_view names[] = {"Unrestricted", "Clamped"};
};

// Content larger than its viewport, moved by dragging, by the wheel or by scrollbars.
// Everything below the viewport is clipped to it. The content is a direct child of the
// viewport; its anchoredPosition is what scrolls. Normalized position (0, 0) shows the
// content's top-left corner, (1, 1) its bottom-right corner.
class ScrollView : public Behaviour, public UiEventHandler {
public:
    Ref<UiRect> content;
    Ref<UiRect> viewport;  // none: this element
    bool horizontal = true;
    bool vertical = true;
    ScrollMovement movementType = ScrollMovement::Clamped;
    float scrollSensitivity = 20;  // units per wheel notch
    Ref<Scrollbar> horizontalScrollbar;
    Ref<Scrollbar> verticalScrollbar;  // use TopToBottom for a value that matches
    UiCallbacks<Vec2> onValueChanged;

    Vec2 NormalizedPosition() const;
    void SetNormalizedPosition(Vec2 n);
    UiRect* Viewport() const;

    UiEventMask HandledUiEvents() const override;
    void OnInitializePotentialDrag(PointerEventData&) override;
    void OnBeginDrag(PointerEventData&) override;
    void OnDrag(PointerEventData&) override;
    void OnEndDrag(PointerEventData&) override;
    void OnScroll(PointerEventData&) override;
    static void Reflect(TypeBuilder& t);

    // After each layout: keeps the content in bounds (true when it moved it) and brings
    // the scrollbars up to date.
    bool AfterLayout();

private:
    bool Bounds(UiBox& view, UiBox& contentBox) const;  // in viewport local units
    Vec2 ClampOffset() const;
    void Moved();
    Vec2 laidOutPosition_{0};  // content's anchoredPosition at the last layout
    Vec2 dragStartContent_{0};
    Vec2 dragStartPointer_{0};
    bool dragging_ = false;
    Vec2 lastNormalized_{-1};
    float lastHorizontalBar_ = -1, lastVerticalBar_ = -1;
};

}  // namespace tf
