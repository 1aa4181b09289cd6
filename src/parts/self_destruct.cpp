/*
 * Destroys its object once a released part has outlasted `selfDestructTime`.
 */
#include "parts/self_destruct.h"

#include "parts/disassemble.h"

namespace tf {

TF_BEHAVIOUR(SelfDestruct);

void SelfDestruct::Reflect(TypeBuilder& t) {
    t.Field<&SelfDestruct::selfDestructTime>("selfDestructTime");
}

void SelfDestruct::Start() {
    dis = Ref<Disassemble>(GetBehaviour<Disassemble>());
}

void SelfDestruct::FixedUpdate() {
    if (selfDestructTime <= 0) return;
    const Disassemble* part = dis.Get();
    // Dragging delays removal but does not restart a count already begun.
    if (!part || !part->GetDisassembled() || part->IsDragging()) return;
    const double now = GetScene().GetTime().time;
    if (timer == 0) {
        // Zero means not begun, so a start at time 0 is stored as 1e-9.
        timer = now > 0 ? now : 1e-9;
        return;
    }
    if (now - timer > selfDestructTime) GetScene().Destroy(Owner());
}

}  // namespace tf
