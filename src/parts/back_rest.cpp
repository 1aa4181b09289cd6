/*
 * Frees a hinged piece by rewriting the settings that its own Disassemble and PrepRigidbody use
 * later; it releases nothing itself.
 */
#include "parts/back_rest.h"

#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "parts/prep_rigidbody.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(BackRest);

void BackRest::Reflect(TypeBuilder& t) {
    t.Handler<&BackRest::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

void BackRest::OnLinkedDisassemble(DisassembleState partState) {
    Log::Trace("backrest recv");
    // A part that is only loosened still leaves the hinge in place.
    if (partState != DisassembleState::Disassembled) return;
    if (Disassemble* part = GetBehaviour<Disassemble>()) {
        part->rotationMandatory = false;
        part->rotationDirection = Vec3(0);
        part->rotationAngle = 0;
        // StopDrag now releases the piece unless a mandatory slide is still short of its distance.
        part->disassembleOnExceedConstraint = true;
    }
    if (PrepRigidbody* prep = GetBehaviour<PrepRigidbody>()) {
        prep->freezePosition = FreezeAxes{};
        prep->freezeRotation = FreezeAxes{};
    }
}

}  // namespace tf
