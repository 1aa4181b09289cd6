// A compressed spring: its object is scaled down in the level data and springs back to its
// natural size (scale 1) when a part it listens to is released.
#pragma once

#include "parts/disassemble_state.h"
#include "platform/scene/scene.h"

namespace tf {

class Spring : public Behaviour {
public:
    void OnLinkedDisassemble(DisassembleState partState);
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf
