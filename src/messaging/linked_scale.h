// Scales its object from one by the latest linked distance times a direction vector.
#pragma once

#include "parts/disassemble_state.h"
#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace tf {

class Disassemble;

class LinkedScale : public Behaviour {
public:
    // ---- settings (level data)
    Vec3 linkedScaleDirection{0};  // scale added to (1, 1, 1) per unit of the value
    bool canOn = true;             // cleared for good once this object's part leaves Assembled

    // ---- run-time state (fresh in clones)
    Ref<Disassemble> dis;

    void OnLinkedMovement(float distance);
    void OnLinkedDisassemble(DisassembleState state);

    void Start() override;
    static void Reflect(TypeBuilder& t);

private:
    bool setUp_ = false;
    bool refusing_ = false;
};

}  // namespace tf
