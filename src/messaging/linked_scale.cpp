/*
 * Derives the object's local scale from the latest linked distance alone, so nothing accumulates
 * from one value to the next. A value must pass the part state, the canOn switch and a finiteness
 * test before it reaches the transform.
 */
#include "messaging/linked_scale.h"

#include "messaging/linked_values.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"

namespace tf {

TF_BEHAVIOUR(LinkedScale);

void LinkedScale::Reflect(TypeBuilder& t) {
    t.Field<&LinkedScale::linkedScaleDirection>("linkedScaleDirection");
    t.Field<&LinkedScale::canOn>("canOn");
    t.Handler<&LinkedScale::OnLinkedMovement>(msg::OnLinkedMovement);
    t.Handler<&LinkedScale::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

void LinkedScale::Start() {
    // Whichever comes first, the engine's call or a message, does the lookup; later calls change
    // nothing.
    if (setUp_) return;
    setUp_ = true;
    dis = GetBehaviour<Disassemble>();
}

void LinkedScale::OnLinkedMovement(float distance) {
    Start();  // a value may arrive before the behaviour has started
    if ((dis && dis->GetDisassembled()) || !canOn) return;
    // With a direction of (0, 0.5, 0), a distance of 2 gives the scale (1, 2, 1) and a distance of
    // 0 gives back (1, 1, 1).
    Vec3 scale = Vec3(1) + distance * linkedScaleDirection;
    if (!IsFinite(scale)) {
        RefuseLinkedValue(*this, refusing_, "value " + LinkedNumberText(distance),
                          "the scale is not finite");
        return;
    }
    refusing_ = false;
    GetTransform().SetLocalScale(scale);
}

void LinkedScale::OnLinkedDisassemble(DisassembleState state) {
    if (state != DisassembleState::Assembled) canOn = false;
}

}  // namespace tf
