/*
 * Counts clamps and lets the piece go at zero. Opened clamps and loosened parts lower count,
 * closed clamps raise it; on reaching zero, Release destroys the joints and starts TakeOff, which
 * waits for a physics step before it takes the part off.
 */
#include "messaging/linked_joint.h"

#include "messaging/messages.h"
#include "parts/disassemble.h"
#include "platform/physics/joint.h"
#include "platform/scene/log.h"

namespace tf {

TF_BEHAVIOUR(LinkedJoint);

void LinkedJoint::Reflect(TypeBuilder& t) {
    t.Field<&LinkedJoint::count>("count");
    t.Field<&LinkedJoint::joints>("joints");
    t.Field<&LinkedJoint::isDisconnected>("isDisconnected");
    t.Handler<&LinkedJoint::OnClampOpen>(msg::OnClampOpen);
    t.Handler<&LinkedJoint::OnClampClose>(msg::OnClampClose);
    t.Handler<&LinkedJoint::OnLinkedDisassemble>(msg::OnLinkedDisassemble);
}

void LinkedJoint::OnClampOpen() {
    // Only the step from 1 to 0 releases the piece, so a count that starts at 0 never does.
    if (isDisconnected || count <= 0) return;
    Log::Trace("clamp open");
    if (--count == 0) Release();
}

void LinkedJoint::OnLinkedDisassemble(DisassembleState state) {
    if (state == DisassembleState::Assembled) return;
    OnClampOpen();
}

void LinkedJoint::OnClampClose() {
    if (isDisconnected || count < 0) return;
    Log::Trace("clamp close");
    ++count;
}

void LinkedJoint::Release() {
    // Set first, so that clamp messages are ignored from here on, also while TakeOff waits.
    isDisconnected = true;
    // A joint that broke on its own is already gone and reads as empty.
    for (const Ref<Joint>& joint : joints) {
        if (Joint* j = joint.Get()) GetScene().Destroy(*j);
    }
    joints.clear();
    StartSequence(TakeOff());
}

Sequence LinkedJoint::TakeOff() {
    co_await next_physics_step();
    if (Disassemble* part = GetBehaviour<Disassemble>()) {
        part->OnDisassemble();
        part->OnDisassemble();
    }
    co_await next_frame();
}

}  // namespace tf
