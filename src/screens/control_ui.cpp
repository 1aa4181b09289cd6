/*
 * Combines a pointer press and an optional key into one held state, and Update sends the listeners
 * its duration every frame; the pointer handlers only set the flag that Update reads.
 */
#include "screens/control_ui.h"

#include "platform/input/input.h"
#include "platform/ui/ui_controls.h"

namespace tf {

TF_BEHAVIOUR(ControlUI);

void ControlUI::Reflect(TypeBuilder& t) {
    BaseUI::Reflect(t);
    t.Field<&ControlUI::buttonName>("buttonName");
    t.Field<&ControlUI::buttonKeyCode>("buttonKeyCode");
    t.Field<&ControlUI::listeners>("listeners");
}

UiEventMask ControlUI::HandledUiEvents() const {
    return UiEventBit(UiEventKind::PointerDown) | UiEventBit(UiEventKind::PointerUp) |
           UiEventBit(UiEventKind::PointerExit);
}

void ControlUI::Update() {
    bool held = pressed_;
    if (!held && !buttonKeyCode.empty()) held = GetScene().Service<Input>().GetKey(buttonKeyCode);
    float now = static_cast<float>(GetScene().GetTime().time);
    float heldFor = 0;
    if (held) {
        // Only the first held frame stores the time: a press begun at 12.0 reports 0, then 0.5 at
        // 12.5.
        if (buttonTime == 0) buttonTime = now;
        heldFor = now - buttonTime;
    } else {
        buttonTime = 0;
    }
    SendUiMessage(listeners, "On" + buttonName, heldFor);
}

}  // namespace tf
