/*
 * Turns the head arm's angle into two effects around the same 25-degree limit: the ramp swings
 * aside, and the platter's permission to come out is switched on or off.
 */
#include "devices/electronics.h"
#include "messaging/messages.h"
#include "parts/disassemble.h"

namespace tf {

TF_BEHAVIOUR(HardDiskPark);
TF_BEHAVIOUR(HardDiskPlatterHead);

void HardDiskPark::Reflect(TypeBuilder& t) {
    t.Field<&HardDiskPark::linkedRotationDirection>("linkedRotationDirection");
    t.Handler<&HardDiskPark::OnLinkedRotation>(msg::OnLinkedRotation);
}

void HardDiskPark::Start() {
    dis = GetBehaviour<Disassemble>();
}

void HardDiskPark::OnLinkedRotation(float angle) {
    if (!IsFinite(angle) || (dis && dis->GetDisassembled())) return;
    if (angle < HardDiskPlatterHead::kParkedAngle) {
        GetTransform().SetLocalRotation(Identity());
        return;
    }
    // The first angle past the limit is just recorded; later changes turn the ramp by the excess,
    // so 40 degrees gives 25 - 40 = -15 about kForward.
    if (!init) {
        init = true;
    } else if (angle != prevangle && linkedRotationDirection != Vec3(0)) {
        GetTransform().SetLocalRotation(
            AngleAxis(HardDiskPlatterHead::kParkedAngle - angle, kForward));
    }
    prevangle = angle;
}

void HardDiskPlatterHead::Reflect(TypeBuilder& t) {
    t.Handler<&HardDiskPlatterHead::OnLinkedRotation>(msg::OnLinkedRotation);
}

void HardDiskPlatterHead::Start() {
    dis = GetBehaviour<Disassemble>();
}

void HardDiskPlatterHead::OnLinkedRotation(float angle) {
    Disassemble* part = dis.Get();
    if (!part || part->GetDisassembled() || !IsFinite(angle)) return;
    // Set anew by each message, so moving the arm back locks the platter again.
    part->canDisassemble = angle >= kParkedAngle;
}

}  // namespace tf
