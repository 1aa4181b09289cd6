// A piece held by clamps (a hose on two hose clamps): every clamp opened counts down, every
// clamp closed counts up, and at zero the joints that hold the piece go and it falls free.
#pragma once

#include <vector>

#include "parts/disassemble_state.h"
#include "platform/scene/scene.h"

namespace tf {

class Joint;

class LinkedJoint : public Behaviour {
public:
    int count = 2;                   // clamps still closed; below 0 the clamps are ignored
    std::vector<Ref<Joint>> joints;  // what holds the piece; broken ones are skipped
    bool isDisconnected = false;     // released, for good

    void OnClampOpen();
    void OnClampClose();
    void OnLinkedDisassemble(DisassembleState state);

    static void Reflect(TypeBuilder& t);

private:
    void Release();
    Sequence TakeOff();
};

}  // namespace tf
