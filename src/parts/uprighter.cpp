/*
 * Recomputes the object's world rotation from two directions on every update, until a loosening
 * report clears `canOn`.
 */
#include "parts/uprighter.h"

#include "messaging/messages.h"

namespace tf {

TF_BEHAVIOUR(Uprighter);

void Uprighter::Reflect(TypeBuilder& t) {
    t.Field<&Uprighter::toDirection>("toDirection");
    t.Field<&Uprighter::toTransform>("toTransform");
    t.Field<&Uprighter::fromDirection>("fromDirection");
    t.Field<&Uprighter::canOn>("canOn");
    t.Handler<&Uprighter::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

void Uprighter::Update() {
    if (!canOn) return;
    Vec3 target = toDirection;
    // Read anew on each update, so the target direction turns with the frame object.
    if (const SceneObject* frame = toTransform.Get())
        target = frame->GetTransform().TransformDirection(toDirection);
    GetTransform().SetRotation(FromToRotation(fromDirection, target));
}

void Uprighter::OnLinkedDisassemble(DisassembleState partState) {
    // Nothing here sets `canOn` again, so reassembling the part does not restart the turning.
    if (partState != DisassembleState::Assembled) canOn = false;
}

}  // namespace tf
