/*
 * Passes the movement of a driving part on to a target Disassemble. All three messages are
 * registered, but each handler compares linkedDisassembleMode with its own message and returns
 * unless they match. Slides and turns share Moved, while the end of a drag has its own path
 * without a threshold. A target still in place is freed or taken off; one already off is woken.
 */
#include "parts/linked_disassemble.h"

#include <cmath>

#include "messaging/messages.h"
#include "parts/prep_rigidbody.h"
#include "platform/physics/rigidbody.h"

namespace tf {

TF_BEHAVIOUR(LinkedDisassemble);

void LinkedDisassemble::Reflect(TypeBuilder& t) {
    t.Field<&LinkedDisassemble::linkedDisassembleMode>("linkedDisassembleMode");
    t.Field<&LinkedDisassemble::thresholdDistance>("thresholdDistance");
    t.Field<&LinkedDisassemble::fullDisassemble>("fullDisassemble");
    t.Field<&LinkedDisassemble::dis>("dis");
    t.Handler<&LinkedDisassemble::OnLinkedMovement>(msg::OnLinkedMovement);
    t.Handler<&LinkedDisassemble::OnLinkedRotation>(msg::OnLinkedRotation);
    t.Handler<&LinkedDisassemble::OnDragStop>(msg::OnDragStop);
}

void LinkedDisassemble::Start() {
    Target();
}

// Messages may come before the start hook; the target is looked up then too.
Disassemble* LinkedDisassemble::Target() {
    // A target set in the scene wins; the part on this object is just the fallback.
    if (!dis) dis = Ref<Disassemble>(GetBehaviour<Disassemble>());
    return dis.Get();
}

void LinkedDisassemble::OnLinkedMovement(float distance) {
    if (linkedDisassembleMode == msg::OnLinkedMovement.Text()) Moved(distance);
}

void LinkedDisassemble::OnLinkedRotation(float degrees) {
    if (linkedDisassembleMode == msg::OnLinkedRotation.Text()) Moved(degrees);
}

void LinkedDisassemble::Moved(float value) {
    Disassemble* target = Target();
    if (!target) return;
    const bool beyond = std::abs(value) > thresholdDistance;
    if (!target->GetDisassembled()) {
        if (!fullDisassemble) {
            // Assigned on every report, so it can be withdrawn: with a threshold of 0.5, -0.6
            // allows removal and a later 0.2 forbids it again.
            target->canDisassemble = beyond;
        } else if (beyond) {
            target->OnDisassemble();
            target->OnDisassemble();
        }
        return;
    }
    if (!beyond) return;
    // A loose target put to rest gets its body back and its rest timer restarted.
    if (!target->GetBehaviour<Rigidbody>()) {
        // Without prepared settings no body is made, but the target is still woken.
        if (PrepRigidbody* prep = target->GetBehaviour<PrepRigidbody>()) {
            Rigidbody& body = prep->CreateRigidbody();
            body.isKinematic = false;
            body.useGravity = true;
        }
    }
    target->WakeUp();
}

void LinkedDisassemble::OnDragStop() {
    if (linkedDisassembleMode != msg::OnDragStop.Text()) return;
    Disassemble* target = Target();
    if (!target) return;
    if (target->GetDisassembled()) {
        if (!target->GetBehaviour<Rigidbody>()) {
            if (PrepRigidbody* prep = target->GetBehaviour<PrepRigidbody>()) {
                Rigidbody& body = prep->CreateRigidbody();
                // Unlike in Moved, the new body follows the target's paused state, so a paused
                // target gets a kinematic one.
                body.isKinematic = target->GetRigidPaused();
                body.useGravity = true;
            }
        }
        target->WakeUp();
    } else if (fullDisassemble) {
        target->OnDisassemble();
        target->OnDisassemble();
    } else {
        // Nothing in this mode takes the permission back.
        target->canDisassemble = true;
    }
}

}  // namespace tf
