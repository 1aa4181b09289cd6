/*
 * Moves objects under this one when other parts report progress. The plate counts releases down in
 * state, and the last one also rewrites the limits of the Disassemble beside it. The rod needs a
 * single slide report and then ignores the rest.
 */
#include "parts/jigsaw.h"

#include "messaging/messages.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(JigsawPlate);
TF_BEHAVIOUR(JigsawRod);

void JigsawPlate::Reflect(TypeBuilder& t) {
    t.Field<&JigsawPlate::state>("state");
    t.Field<&JigsawPlate::roller>("roller");
    t.Handler<&JigsawPlate::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

void JigsawPlate::Start() {
    dis = Ref<Disassemble>(GetBehaviour<Disassemble>());
}

// A message may arrive before the start hook.
Disassemble* JigsawPlate::Part() {
    if (!dis) dis = Ref<Disassemble>(GetBehaviour<Disassemble>());
    return dis.Get();
}

void JigsawPlate::OnLinkedDisassemble(DisassembleState partState) {
    Disassemble* part = Part();
    // An exploded part neither counts the release nor takes the roller.
    if (part && part->isExploded) return;
    Log::Trace(Owner().Name() + " reparenter recv");
    if (partState != DisassembleState::Disassembled) return;
    // With state 2, the first release sees 2 and the second sees 1 and goes on; a third sees 0 and
    // stops below.
    int before = state--;
    SceneObject* held = roller.Get();
    if (before != 1 || !held) return;
    held->SetParent(&Owner(), true);
    if (!part) return;
    part->rotationDirection = Vec3(0);
    part->rotationAngle = 0;
    part->constrainDirection = Vec3(0, 0, 1);
    part->constrainMandatory = true;
    part->constrainDistance = 1;
    part->disassembleOnExceedConstraint = true;
}

void JigsawRod::Reflect(TypeBuilder& t) {
    t.Field<&JigsawRod::attachedObjects>("attachedObjects");
    t.Field<&JigsawRod::threshold>("threshold");
    t.Handler<&JigsawRod::OnLinkedMovement>(msg::OnLinkedMovement);
}

void JigsawRod::OnLinkedMovement(float distance) {
    // Written as a negation so that a NaN distance is refused too.
    if (done || !(distance > threshold)) return;
    done = true;
    for (const Ref<SceneObject>& entry : attachedObjects) {
        if (SceneObject* object = entry.Get()) object->SetParent(&Owner(), true);
    }
}

}  // namespace tf
