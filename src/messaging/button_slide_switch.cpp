#include "messaging/button_slide_switch.h"

#include "messaging/button_switch.h"
#include "messaging/linked_values.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"

namespace tf {

TF_BEHAVIOUR(ButtonSlideSwitch);

void ButtonSlideSwitch::Reflect(TypeBuilder& t) {
    t.Field<&ButtonSlideSwitch::isOn>("isOn");
    t.Field<&ButtonSlideSwitch::canOn>("canOn");
    t.Field<&ButtonSlideSwitch::onSoundClip>("onSoundClip");
    t.Field<&ButtonSlideSwitch::offSoundClip>("offSoundClip");
    t.Field<&ButtonSlideSwitch::touchListeners>("touchListeners");
    t.Field<&ButtonSlideSwitch::onDistance>("onDistance");
    t.Field<&ButtonSlideSwitch::offDistance>("offDistance");
    t.Handler<&ButtonSlideSwitch::OnLinkedMovement>(msg::OnLinkedMovement);
    t.Handler<&ButtonSlideSwitch::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

void ButtonSlideSwitch::Start() {
    dis = GetBehaviour<Disassemble>();
}

void ButtonSlideSwitch::OnLinkedMovement(float distance) {
    if ((dis && dis->GetDisassembled()) || !canOn) return;
    if (!IsFinite(distance)) {
        RefuseLinkedValue(*this, refusing_, "distance " + LinkedNumberText(distance),
                          "not a number");
        return;
    }
    refusing_ = false;
    bool was = isOn;
    if (!isOn && distance > onDistance) isOn = true;
    if (isOn && distance < offDistance) isOn = false;
    // Compared with the state before: with onDistance below offDistance a distance between
    // them turns on and off again in one call, which is no change.
    bool changed = isOn != was;
    if (changed) PlayButtonClick(*this, isOn, onSoundClip, offSoundClip);
    // By index, with a handle per step: a listener may change the list.
    for (std::size_t i = 0; i < touchListeners.size(); ++i) {
        Ref<SceneObject> target = touchListeners[i];
        if (!target) continue;
        Send(target, msg::OnLinkedMovement, distance);
        if (changed) Send(target, msg::OnLinkedTouch, isOn);
    }
}

void ButtonSlideSwitch::OnLinkedDisassemble(DisassembleState state) {
    if (state != DisassembleState::Disassembled) return;
    OnLinkedMovement(0);  // does nothing when its own part is the one that came off
    canOn = false;
}

}  // namespace tf
