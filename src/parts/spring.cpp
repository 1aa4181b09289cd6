/*
 * Resets the local scale to 1 on a Disassembled report; other states are ignored and repeats
 * change nothing.
 */
#include "parts/spring.h"

#include "messaging/messages.h"

namespace tf {

TF_BEHAVIOUR(Spring);

void Spring::Reflect(TypeBuilder& t) {
    t.Handler<&Spring::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

void Spring::OnLinkedDisassemble(DisassembleState partState) {
    if (partState == DisassembleState::Disassembled) GetTransform().SetLocalScale(Vec3(1));
}

}  // namespace tf
