// A hinged piece (a seat back, a lid) that turns about its hinge while its fasteners hold it
// and, once a part it listens to is released, loses the hinge: it comes off at the end of
// its next drag and its body is made without freeze flags.
#pragma once

#include "parts/disassemble_state.h"
#include "platform/scene/scene.h"

namespace tf {

class BackRest : public Behaviour {
public:
    void OnLinkedDisassemble(DisassembleState partState);
    static void Reflect(TypeBuilder& t);
};

}  // namespace tf
